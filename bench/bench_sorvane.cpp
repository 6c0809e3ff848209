// The two hole searches on a 1920 x 1080 camera frame:
//   - DeepSearchAll with a conv stack of about 3.7 GFLOP (random weights), on
//     8 threads, letterbox and decoding included: target <= 100 ms;
//   - SnapToCameraHole with a median blur: target <= 150 ms.
// After the benchmarks a table gives the median of 15 runs of each against its
// target.
#include "TestModels.h"
#include "korelin.h"
#include "sorvane.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kThreads = 8;

// A board under the camera: a mottled copper-like ground with dark drilled holes
// every 160 pixels, and sensor noise.
std::vector<uint8_t> greyFrame()
{
    std::vector<uint8_t> px(size_t(kWidth) * kHeight);
    // A fixed seed gives the same noise on each run, so timings from different runs compare like
    // with like.
    std::mt19937 rng(1080);
    std::normal_distribution<double> noise(0, 12);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Distance to the hole centre within a 160-pixel cell. The centres lie off the pixel
            // grid, at 80.3 and 79.6, and the frame holds 12 columns by 7 rows of whole holes.
            const double gx = std::fmod(x, 160.0) - 80.3, gy = std::fmod(y, 160.0) - 79.6;
            const double ground = 170 + 20 * std::sin(x * 0.013) * std::cos(y * 0.017);
            const double v = (gx * gx + gy * gy <= 12 * 12 ? 45 : ground) + noise(rng);
            // Noise can push a value outside 0..255, where the cast to a byte would wrap, so it is
            // clamped first. The L suffixes match the long that lround returns, as std::clamp
            // needs a single type.
            px[size_t(y) * kWidth + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    return px;
}

// The same frame as the program hands it to the neural search: 24-bit, bottom-up.
std::vector<uint8_t> bgrFrame(const std::vector<uint8_t> &grey)
{
    // 5760 bytes, already a multiple of four, so the rows need no padding.
    const int stride = kWidth * 3;
    std::vector<uint8_t> px(size_t(stride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Image row 0 goes to the last row in memory, 1079. The bytes are in blue, green, red
            // order: a grey of 170 becomes 85, 127, 170, a copper tone.
            uint8_t *p = px.data() + size_t(kHeight - 1 - y) * stride + 3 * x;
            const uint8_t g = grey[size_t(y) * kWidth + x];
            p[0] = uint8_t(g / 2), p[1] = uint8_t(g * 3 / 4), p[2] = g;
        }
    return px;
}

struct Setup {
    // bgr is computed from grey in the constructor's initialiser list. Members are initialised in
    // declaration order, so grey must stay first.
    std::vector<uint8_t> grey, bgr;
    void *mat = nullptr;
    double gflop = 0;
    bool ready = false;
    std::string message;

    Setup() : grey(greyFrame()), bgr(bgrFrame(grey))
    {
        cv::setNumThreads(kThreads);
        // The process id keeps two runs at the same time from sharing a directory and deleting
        // each other's model.
        const fs::path dir = fs::temp_directory_path() / ("bench_sorvane_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string model = (dir / "conv_stack.onnx").string();
        double flop = 0;
        onnxw::WriteFile(model, onnxw::ConvStack(3600, &flop));
        gflop = flop / 1e9;
        char buf[512];
        ready = InitDeepEngine(model.c_str(), buf, sizeof buf) == SORVANE_OK;
        // Kept whether loading worked or not: main prints it as the model's description, and
        // BM_DeepSearchAll gives it as the reason for skipping.
        message = buf;
        fs::remove_all(dir);

        // Copied row by row because the matrix may pad its rows: Step, not kWidth, leads from one
        // row to the next.
        mat = CreateMat(kHeight, kWidth, KORELIN_MAT_GREY);
        TMatInfo info{};
        if (mat && GetMatInfo(mat, &info))
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(grey.data() + size_t(y) * kWidth, kWidth,
                            GetMatData(mat) + int64_t(info.Step) * y);
    }
    ~Setup() { ReleaseMat(mat); }
};

// Built on the first call. main calls it before the benchmarks run, so making the frames and
// loading the model fall outside the timings.
Setup &setup()
{
    static Setup s;
    return s;
}

int32_t searchAll()
{
    // The length of this array and the 64 passed to the call belong together; change both or
    // neither.
    THoleDetection found[64];
    int32_t count = 0;
    DeepSearchAll(setup().bgr.data(), kWidth, kHeight, kWidth * 3, 0.5, 64, found, &count);
    return count;
}

// The position found is dropped; only the result is returned, and main reads a nonzero one as
// found.
int32_t snapHole(int kernel)
{
    int32_t x = 0, y = 0;
    // The vision profile's defaults: threshold 15, radius 4..20.
    return SnapToCameraHole(setup().mat, &x, &y, kernel, 15, 4, 20);
}

void BM_DeepSearchAll(benchmark::State &state)
{
    if (!setup().ready) {
        state.SkipWithError(setup().message.c_str());
        return;
    }
    // Assigned inside the loop so that the last search's result is still there for the counter.
    int32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = searchAll());
    state.counters["GFLOP"] = setup().gflop;
    state.counters["holes"] = count;
}
BENCHMARK(BM_DeepSearchAll)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SnapToCameraHole(benchmark::State &state)
{
    const int kernel = int(state.range(0));
    int32_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = snapHole(kernel));
    state.counters["found"] = found;
}
BENCHMARK(BM_SnapToCameraHole)->Arg(1)->Arg(3)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(2);

// nth_element puts the eighth smallest of the 15 times at index 7, with seven on either side,
// which is the exact median without a full sort.
template <class F> double medianMs(F f)
{
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(ms.begin(), ms.begin() + 7, ms.end());
    return ms[7];
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const Setup &s = setup();
    std::printf("model: %s (%.2f GFLOP), OpenCV threads: %d\n", s.message.c_str(), s.gflop,
                cv::getNumThreads());
    // An untimed check for each blur size, so that a fast time can be told apart from a search
    // that found nothing.
    for (int kernel : {1, 3, 5, 9})
        std::printf("SnapToCameraHole, blur %d: %s\n", kernel, snapHole(kernel) ? "found" : "nothing found");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // -1 stands for a model that did not load. The deep >= 0 test below is needed because -1 would
    // otherwise pass as under 100 ms.
    const double deep = setup().ready ? medianMs(searchAll) : -1;
    const double snap = medianMs([] { snapHole(5); });
    const bool deepMet = deep >= 0 && deep <= 100, snapMet = snap <= 150;
    std::printf("\nmedian of 15 runs, 1920 x 1080:\n");
    std::printf("  DeepSearchAll, %d threads: %7.1f ms (target <= 100 ms): %s\n", kThreads, deep,
                deepMet ? "met" : "NOT met");
    std::printf("  SnapToCameraHole, blur 5:  %7.1f ms (target <= 150 ms): %s\n", snap,
                snapMet ? "met" : "NOT met");
    // The exit code is 1 when either target is missed, so a script can act on the result.
    return deepMet && snapMet ? 0 : 1;
}
