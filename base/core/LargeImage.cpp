/*
 * Builds large QImages on memory mapped directly from the system and fills them on several
 * threads. NewLargeImage works out the size, takes an aligned TMapping from mapAligned and gives
 * it to QImage with unmapInPieces as the cleanup, which also deletes the TMapping. Small and
 * indexed images skip this path.
 */
#include "LargeImage.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace zrm
{

namespace
{

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// About 8 ms of unmapping in small pages, microseconds in huge ones.
constexpr std::size_t kUnmapPiece = std::size_t(32) << 20;

struct TMapping {
    char *Base = nullptr;
    std::size_t Length = 0;
};

void unmapInPieces(void *info)
{
    auto *m = static_cast<TMapping *>(info);
    for (std::size_t done = 0; done < m->Length;) {
        const std::size_t n = std::min(kUnmapPiece, m->Length - done);
        munmap(m->Base + done, n);
        done += n;
    }
    delete m;
}

// A mapping of `bytes` (rounded up to whole huge pages) starting on a huge-page
// boundary, or nullptr.
TMapping *mapAligned(std::size_t bytes)
{
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // One extra huge page guarantees that an aligned stretch of full length lies inside. If the
    // mapping starts 1 MiB past a boundary, 1 MiB is given back in front and 1 MiB behind.
    void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    char *start = static_cast<char *>(raw);
    char *base = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) /
                                          kHugePage * kHugePage);
    if (base > start)
        munmap(start, std::size_t(base - start));
    if (char *end = start + length + kHugePage; end > base + length)
        munmap(base + length, std::size_t(end - (base + length)));
    // Only a hint: if it is refused, the mapping works with small pages.
    madvise(base, length, MADV_HUGEPAGE);
    return new TMapping{base, length};
}

} // namespace

QImage NewLargeImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const bool indexed = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                         format == QImage::Format_Indexed8;
    // Rows are padded to 4 bytes: 10001 pixels of 24 bits give (240024 + 31) >> 5 = 7501 words,
    // 30004 bytes.
    const qint64 bytesPerLine = ((qint64(width) * depth + 31) >> 5) << 2;
    const qint64 bytes = bytesPerLine * height;
    if (indexed || depth <= 0 || bytes < kLargeImageBytes)
        return QImage(width, height, format);
    TMapping *m = mapAligned(std::size_t(bytes));
    if (!m)
        return QImage();
    QImage image(reinterpret_cast<uchar *>(m->Base), width, height, qsizetype(bytesPerLine), format,
                 unmapInPieces, m);
    // A null image holds no mapping, so it is released here.
    if (image.isNull())
        unmapInPieces(m);
    return image;
}

void FillLargeImage(QImage &image, uchar value, int threads)
{
    if (image.isNull())
        return;
    if (threads <= 0)
        threads = LargeImageThreads();
    // Taken once here (bits() detaches); the threads write through the pointer.
    uchar *bits = image.bits();
    const std::size_t bytes = std::size_t(image.sizeInBytes());
    constexpr std::size_t kPiece = std::size_t(8) << 20;
    // One thread per started 8 MiB, within the limit: 20 MiB gives 3.
    const int n = int(std::clamp<std::size_t>((bytes + kPiece - 1) / kPiece, 1, std::size_t(threads)));
    const std::size_t share = (bytes + n - 1) / n;
    auto fill = [=](int t) {
        const std::size_t from = std::min(bytes, share * t);
        std::memset(bits + from, value, std::min(bytes, from + share) - from);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < n; ++t)
        pool.emplace_back(fill, t);
    // The calling thread does the first share itself.
    fill(0);
    for (std::thread &t : pool)
        t.join();
}

int LargeImageThreads()
{
    // The cores this process may run on, one of them left to the UI thread.
    int cores = int(std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
    // 4 cores give 3 threads; a single core still gives 1.
    return std::clamp(cores - 1, 1, 8);
}

} // namespace zrm
