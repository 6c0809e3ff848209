// Streams a whole board through the image printer in controller-sized chunks:
// a 300 x 400 mm board at 2540 dpi is a 30,000 x 40,000 pixel grey image.
// Reports the stream's bytes per second, the total time and how many heap
// allocations the stream made (the chunk buffer is the only one expected).
#include "uImagePrinter.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace
{

std::atomic<long> g_allocations{0};

constexpr int BoardWidth = 30000;
constexpr int BoardHeight = 40000;
constexpr int ChunkSize = 44;

// A board-like picture: runs of copper and gaps of varied length, with grey
// levels on both sides of the threshold, shifted from row to row.
QImage makeBoard(int width, int height)
{
    QImage img(width, height, QImage::Format_Grayscale8);
    if (img.isNull())
        return img;
    constexpr int Slack = 4096;
    std::vector<uint8_t> pattern(size_t(width + Slack));
    std::mt19937 rng(2540);
    const uint8_t levels[] = {0, 40, 128, 129, 200, 255};
    size_t i = 0;
    while (i < pattern.size()) {
        const size_t run = 1 + rng() % 160;
        const uint8_t level = levels[rng() % 6];
        for (size_t k = 0; k < run && i < pattern.size(); ++k)
            pattern[i++] = level;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(img.scanLine(y), pattern.data() + (size_t(y) * 131) % Slack, size_t(width));
    return img;
}

// The board at the machine's dot pitch, and the same board as an image three
// times coarser along the rows (every pixel repeated three times).
const QImage &boardImage(int repeat)
{
    static const QImage fine = makeBoard(BoardWidth, BoardHeight);
    static const QImage coarse = makeBoard(BoardWidth / 3, BoardHeight);
    return repeat == 1 ? fine : coarse;
}

void BM_StreamBoard(benchmark::State &state)
{
    const int repeat = int(state.range(0));
    const QImage &img = boardImage(repeat);
    if (img.isNull()) {
        state.SkipWithError("cannot allocate the board image");
        return;
    }
    zrm::TImagePrinter printer(img);
    printer.SetScale(1.0 / repeat);
    int64_t bytes = 0;
    int64_t chunks = 0;
    long allocations = 0;
    for (auto _ : state) {
        printer.Reset(img);
        const long before = g_allocations.load(std::memory_order_relaxed);
        while (printer.FillBuffer(ChunkSize)) {
            benchmark::DoNotOptimize(printer.Buffer().data());
            benchmark::ClobberMemory();
            bytes += ChunkSize;
            ++chunks;
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.SetBytesProcessed(bytes);
    state.counters["chunks"] = benchmark::Counter(double(chunks), benchmark::Counter::kAvgIterations);
    state.counters["allocations"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["stream_bytes"] = double((printer.StreamBits() + 7) / 8);
}

} // namespace

BENCHMARK(BM_StreamBoard)->Arg(1)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

// Counting allocator: every allocation of the program goes through here.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
