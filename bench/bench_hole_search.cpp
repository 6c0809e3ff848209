// The hole search of the main window on a 1920 x 1080 camera frame:
//   - a continuous-detection tick on the main thread (the private frame copy in
//     the library's layout and the hand-over to the worker): target <= 5 ms;
//   - neural Auto Center (the frame copy and DeepSearchHole with the bench's
//     conv-stack model): target <= 150 ms;
//   - classic Auto Center (the frame to grey, BitmapToMat, SnapToCameraHole, the
//     frame back to RGB): target <= 200 ms.
// After the benchmarks a table gives the median of 15 runs of each against its target.
#include "BitmapMat.h"
#include "HoleSearch.h"
#include "NeuralEngine.h"
#include "TestModels.h"
#include "korelin.h"
#include "sorvane.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace zrm;

namespace
{

constexpr int kWidth = 1920, kHeight = 1080;

// A board under the camera: a light ground with dark drilled holes every 160 pixels.
QImage cameraFrame()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB888);
    frame.fill(QColor(190, 170, 120));
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(45, 45, 45));
    for (int y = 80; y < kHeight; y += 160)
        for (int x = 80; x < kWidth; x += 160)
            p.drawEllipse(QPointF(x + 0.3, y - 0.4), 12, 12);
    return frame;
}

bool quickAll(const uint8_t *, int32_t, int32_t, int32_t, double, int32_t, THoleDetection *, int32_t *count)
{
    *count = 0;
    return false;
}

struct Setup {
    QImage frame = cameraFrame();
    TNeuralEngine neural; // the real library, linked in
    TNeuralEngine quick;  // a search that returns at once: the tick's own cost
    bool ready = false;
    QString message;
    Setup()
    {
        neural.SetEntryPoints(InitDeepEngine, DeepSearchHole, DeepSearchAll);
        quick.SetEntryPoints(InitDeepEngine, DeepSearchHole, quickAll);
        QTemporaryDir dir;
        const QString model = dir.filePath("conv_stack.onnx");
        onnxw::WriteFile(model.toStdString(), onnxw::ConvStack(3600));
        ready = neural.Init(model, &message) == 0;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The main thread's share of a tick; the worker's end is waited for outside the timing.
double tickMs()
{
    const auto t0 = std::chrono::steady_clock::now();
    TBgrFrame copy = MakeBgrFrame(setup().frame);
    setup().quick.StartSearchAll(std::move(copy), 0.5, [](const THoleDetections &) {});
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    setup().quick.WaitForSearch();
    return ms;
}

bool neuralCenter()
{
    const TBgrFrame buffer = MakeBgrFrame(setup().frame);
    double x = 0, y = 0, c = 0;
    return setup().neural.SearchHole(buffer, 0.5, &x, &y, &c);
}

bool classicCenter()
{
    const QImage grey = setup().frame.convertToFormat(QImage::Format_Grayscale8);
    bool found = false;
    if (TMatPtr mat = BitmapToMat(grey, false)) {
        int32_t x = 0, y = 0;
        found = SnapToCameraHole(mat.get(), &x, &y, 3, 15, 4, 20) != 0; // the profile's defaults
    }
    const QImage back = grey.convertToFormat(QImage::Format_RGB888);
    benchmark::DoNotOptimize(back.constBits());
    return found;
}

void BM_DetectionTick(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(tickMs() / 1000.0);
}
BENCHMARK(BM_DetectionTick)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_NeuralAutoCenter(benchmark::State &state)
{
    if (!setup().ready) {
        state.SkipWithError(setup().message.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(neuralCenter());
}
BENCHMARK(BM_NeuralAutoCenter)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ClassicAutoCenter(benchmark::State &state)
{
    bool found = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = classicCenter());
    state.counters["found"] = found;
}
BENCHMARK(BM_ClassicAutoCenter)->Unit(benchmark::kMillisecond)->MinTime(2);

template <class F> double medianMs(F f)
{
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i)
        ms.push_back(f());
    std::nth_element(ms.begin(), ms.begin() + 7, ms.end());
    return ms[7];
}

template <class F> double timed(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("model: %s\n", setup().message.toUtf8().constData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double tick = medianMs(tickMs);
    const double neural = setup().ready ? medianMs([] { return timed(neuralCenter); }) : -1;
    const double classic = medianMs([] { return timed(classicCenter); });
    const bool tickMet = tick <= 5, neuralMet = neural >= 0 && neural <= 150, classicMet = classic <= 200;
    std::printf("\nmedian of 15 runs, 1920 x 1080:\n");
    std::printf("  detection tick (main thread): %7.2f ms (target <= 5 ms): %s\n", tick,
                tickMet ? "met" : "NOT met");
    std::printf("  neural Auto Center:           %7.1f ms (target <= 150 ms): %s\n", neural,
                neuralMet ? "met" : "NOT met");
    std::printf("  classic Auto Center:          %7.1f ms (target <= 200 ms): %s\n", classic,
                classicMet ? "met" : "NOT met");
    return tickMet && neuralMet && classicMet ? 0 : 1;
}
