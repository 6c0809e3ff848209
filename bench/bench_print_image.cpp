// The print image of a 30000 x 40000 calibration image (1.2 Gpx): the library's
// affine correction for markers of a 0.5 degree turn and a 1.2 Y/X ratio, code 1,
// on 8 cores, with the peak resident memory (input included); then the heaviest
// effects (thickness 30 both ways, median 11) and the whole generation step of the
// program (copy in, matrix, transform, bitmap back, queued answer). Prints the
// figures against the targets at the end.
#include "BitmapMat.h"
#include "KorelinTransformPlan.h"
#include "PrintImageGenerator.h"
#include "korelin.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 30000;
constexpr int kHeight = 40000;
constexpr int kCores = 8;

// The benchmarks write their results here and main prints them after the last one has run. A field
// still at -1 means its step was skipped or failed; report() then shows it as MISSED.
struct Figures {
    double transformSeconds = -1;
    double peakBytes = -1;
    double outputBytes = -1;
    double effectsSeconds = -1;
    double generationSeconds = -1;
    double generationPeakBytes = -1;
} figures;

// Resets the peak resident size of the process to the current one.
void resetPeak()
{
    // The temporary stream is closed at the end of this statement, so the kernel has the request
    // before the caller starts its work. Linux takes the value 5 as the order to set VmHWM back to
    // the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakResidentBytes()
{
    // VmHWM is the high-water mark since the last resetPeak(), in kB. substr(6) cuts off "VmHWM:",
    // stod skips the blanks and stops before the unit, and 1024 turns the figure into bytes.
    // Without such a line the result is -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return -1;
}

// The markers of a board turned by 0.5 degrees, 1.2 machine Y units to an X unit.
TAix markers()
{
    const double a = 0.5 * M_PI / 180;
    const TPos img[3] = {{1000, 1000}, {29000, 1000}, {1000, 39000}};
    TAix points{};
    // Each image marker is turned, its Y is stretched by 1.2, and both axes are shifted by 2000.
    // For (1000, 1000): X = 999.96 - 8.73 + 2000, rounded to 2991, and Y = 1.2 * (8.73 + 999.96) +
    // 2000, rounded to 3210.
    TPos cam[3];
    for (int i = 0; i < 3; ++i)
        cam[i] = {int32_t(std::lround(std::cos(a) * img[i].X - std::sin(a) * img[i].Y + 2000)),
                  int32_t(std::lround(1.2 * (std::sin(a) * img[i].X + std::cos(a) * img[i].Y) + 2000))};
    points.A = {img[0], img[1], img[2]};
    points.B = {cam[0], cam[1], cam[2]};
    return points;
}

// Board rows: white with a trace every 50 rows and columns and pads.
void boardRow(uint8_t *row, int y)
{
    if (y % 50 == 0) {
        std::fill(row, row + kWidth, uint8_t(0));
        return;
    }
    std::fill(row, row + kWidth, uint8_t(255));
    for (int x = 0; x < kWidth; x += 50)
        row[x] = 0;
    // Pads are 20 x 20 px on a 400 px pitch: rows 0 to 19, 400 to 419 and so on, at columns 200 to
    // 219, 600 to 619 up to 29800 to 29819. std::min keeps a pad inside the row should kWidth
    // change.
    if (y % 400 < 20)
        for (int x = 200; x < kWidth; x += 400)
            std::fill(row + x, row + std::min(kWidth, x + 20), uint8_t(0));
}

// Thread t fills rows t, t + 8, t + 16 and so on, so no two threads write the same row and no lock
// is needed. rowAt is called from all of the threads at once and must give each y its own kWidth
// writable bytes.
template <class Row> void fillRows(Row rowAt)
{
    std::vector<std::thread> pool;
    for (int t = 0; t < kCores; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < kHeight; y += kCores)
                boardRow(rowAt(y), y);
        });
    for (auto &th : pool)
        th.join();
}

// The grey input made by main and read by the transform and effects benchmarks. BM_GenerationStep
// releases it, so that one has to run last.
void *board = nullptr;

void BM_Transform(benchmark::State &state)
{
    const TAix points = markers();
    for (auto _ : state) {
        // The mark is reset while the input is already resident, so the peak counts the input as
        // well as what the transform adds. The reset stays outside the timed span.
        resetPeak();
        void *out = nullptr;
        TTransformationResult result{};
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = ProcessTransformWithMat(board, &out, &points, &result, 1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        if (!ok) {
            state.SkipWithError("transform refused");
            break;
        }
        // The size has to be read before ReleaseMat. Columns times rows gives the bytes of the
        // print image at one byte per pixel, which main uses to set the memory target.
        TMatInfo info{};
        GetMatInfo(out, &info);
        figures.transformSeconds = s;
        figures.peakBytes = peakResidentBytes();
        figures.outputBytes = double(info.Cols) * info.Rows;
        state.counters["cols"] = info.Cols;
        state.counters["rows"] = info.Rows;
        ReleaseMat(out);
    }
}

void BM_HeaviestEffects(benchmark::State &state)
{
    const int32_t params[4] = {-30, -30, 5, 1};
    for (auto _ : state) {
        void *out = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = ImageOptimizationWithMat(board, &out, params);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Only the library call is timed; releasing the result comes after the clock has been
        // read.
        state.SetIterationTime(s);
        if (!ok) {
            state.SkipWithError("effects refused");
            break;
        }
        figures.effectsSeconds = s;
        ReleaseMat(out);
    }
}

void BM_GenerationStep(benchmark::State &state)
{
    // The library's benchmarks are done: their image makes room for the program's.
    ReleaseMat(board);
    // Cleared so that nothing can reach the released image through the global.
    board = nullptr;
    for (auto _ : state) {
        QImage calibration(kWidth, kHeight, QImage::Format_Grayscale8);
        if (calibration.isNull()) {
            state.SkipWithError("not enough memory for the calibration image");
            break;
        }
        // The pixels are written before the peak is reset, so the filled image is part of the
        // starting size and the drawing threads are not measured. The image stays in scope for the
        // whole step and counts in the peak.
        fillRows([&](int y) { return calibration.scanLine(y); });
        resetPeak();
        zrm::TPrintImageGenerator generator;
        bool done = false, success = false;
        // The handler only sets flags. It must be in place before Start(), as the loop below ends
        // on nothing else.
        generator.OnComplete = [&](const zrm::TPrintImageOutcome &o) {
            done = true;
            success = o.Success;
        };
        zrm::TPrintImageRequest request;
        request.Calibration = calibration;
        request.Points = markers();
        request.Code = 1;
        const auto t0 = std::chrono::steady_clock::now();
        generator.Start(std::move(request));
        // The answer is delivered through the event loop, so events have to be processed here or
        // done would stay false. The measured time thus includes the delivery of the answer.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        if (!success) {
            state.SkipWithError("generation failed");
            break;
        }
        figures.generationSeconds = s;
        figures.generationPeakBytes = peakResidentBytes();
    }
}

void report(const char *what, double value, double target, const char *unit)
{
    // The lower bound makes the -1 of an unmeasured figure print MISSED, although it is below the
    // target.
    std::printf("  %-52s %9.2f %-3s target <= %7.2f %-3s %s\n", what, value, unit, target, unit,
                value >= 0 && value <= target ? "ok" : "MISSED");
}

void show(const char *what, double value, const char *unit)
{
    std::printf("  %-52s %9.2f %-3s\n", what, value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    // The target is for 8 cores: the process runs on the first 8 (OpenCV's pool follows).
    cpu_set_t set;
    // Threads inherit the CPU mask of the thread that creates them, so the mask is set before the
    // application, the row fillers and the library can start any. On a machine with fewer than 8
    // CPUs the loop stops at the last one.
    CPU_ZERO(&set);
    const int cpus = int(std::thread::hardware_concurrency());
    for (int i = 0; i < std::min(kCores, cpus); ++i)
        CPU_SET(i, &set);
    sched_setaffinity(0, sizeof set, &set);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Making a %d x %d grey calibration image...\n", kWidth, kHeight);
    // CreateMat takes the rows first, then the columns.
    board = CreateMat(kHeight, kWidth, KORELIN_MAT_GREY);
    TMatInfo info{};
    if (!board || !GetMatInfo(board, &info)) {
        std::fprintf(stderr, "not enough memory for the calibration image\n");
        return 1;
    }
    uint8_t *data = GetMatData(board);
    // Rows are addressed by Step, which may be larger than the width. The last row starts at least
    // 39999 * 30000 = 1199970000 bytes in, over half the range of a 32-bit int, hence the 64-bit
    // product.
    fillRows([&](int y) { return data + int64_t(info.Step) * y; });

    // Benchmarks run in the order of registration, and GenerationStep must stay last because it
    // frees the shared input. Manual time makes the library report the span given to
    // SetIterationTime, without the resets and releases around it.
    benchmark::RegisterBenchmark("Transform/code1", BM_Transform)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Effects/thickness30x30_median11", BM_HeaviestEffects)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GenerationStep/code1", BM_GenerationStep)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double gb = 1024.0 * 1024 * 1024;
    std::printf("\nPrint image of %d x %d px on %d cores:\n", kWidth, kHeight, std::min(kCores, cpus));
    report("transform, code 1 (s)", figures.transformSeconds, 3.0, "s");
    // The memory target follows the measured output: a print image of 1.5 GiB would allow a peak
    // of 3.75 GiB.
    report("peak resident during the transform (GiB)", figures.peakBytes / gb, 2.5 * figures.outputBytes / gb,
           "GiB");
    show("  of which the print image (GiB)", figures.outputBytes / gb, "GiB");
    show("heaviest effects: thickness -30/-30, median 11 (s)", figures.effectsSeconds, "s");
    show("whole generation step (s)", figures.generationSeconds, "s");
    show("peak resident during the generation step (GiB)", figures.generationPeakBytes / gb, "GiB");
    // A missed target shows only in the printed table; the exit code stays 0.
    return 0;
}
