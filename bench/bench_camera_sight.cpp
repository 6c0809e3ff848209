// The drawn layer of the camera view: the circle sight with both crosshairs and
// 20 circles plus 64 detection boxes with their labels, drawn on a 1920 x 1080
// ARGB32 layer as DrawSightCircles does. Target: at most 15 ms per drawing.
#include "CameraSight.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

void BM_DrawSightCircles(benchmark::State &state)
{
    QImage layer(1920, 1080, QImage::Format_ARGB32);
    std::array<THoleDetection, 64> boxes{};
    for (int i = 0; i < 64; ++i)
        boxes[i] = {float(60 + (i % 16) * 115), float(80 + (i / 16) * 250), 40, 40, 0.5f + i / 200.0f};
    zrm::TSightScene scene;
    scene.ShowSight = true;
    scene.Settings.Count = 20;
    scene.Settings.Distance = 50;
    scene.Settings.Thickness = 2;
    scene.Detections = boxes.data();
    scene.DetectionCount = 64;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zrm::DrawSightLayer(layer, scene);
        benchmark::DoNotOptimize(layer.constBits());
        const double dt =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(dt);
        state.SetIterationTime(dt / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], worst = ms.back();
    state.counters["ms_median"] = median;
    state.counters["ms_max"] = worst;
    std::printf("DrawSightCircles 1920x1080, 20 circles, 64 boxes: median %.2f ms, max %.2f ms (target <= 15 "
                "ms): %s\n",
                median, worst, median <= 15.0 ? "met" : "MISSED");
}
BENCHMARK(BM_DrawSightCircles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
