/*
 * Rasterises a drawing into a one-bit image and writes it as a BMP file. The frame computed from
 * the drawing's bounds fixes the image size and the offset from device coordinates to pixels, and
 * rendering relies on that same frame. Rendering sorts the objects into horizontal bands, lets
 * several threads paint whole bands, and receives the spans of each shape through a sink that sets
 * or clears bits. Rows are kept top first in memory, with the BMP row padding already in place,
 * and are written out in reverse.
 */
#include "Raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <unistd.h>

namespace plotvek {

// Objects that erase count as well, since o.dark is not looked at; empty shapes add nothing.
Box Drawing::bounds() const
{
    Box b;
    for (const Object &o : objects) {
        const Box &s = shapes[o.shape]->box();
        if (s.empty())
            continue;
        b.add(Pt{s.x0 + o.dx, s.y0 + o.dy});
        b.add(Pt{s.x1 + o.dx, s.y1 + o.dy});
    }
    return b;
}

// Rows are padded to a multiple of 4 bytes, as BMP requires: width 33 gives 64 / 32 * 4 = 8 bytes.
int64_t bmpStride(int64_t width) { return (width + 31) / 32 * 4; }

namespace {
constexpr uint64_t kBmpHeader = 14 + 40 + 8;
// The BMP header stores the file size in 32 bits, so pixel data plus header must fit in that.
constexpr uint64_t kBmpMax = 0xFFFFFFFFull - kBmpHeader;
constexpr int kBandRows = 32;
} // namespace

// Half the physical memory, or 1 GiB when the system does not report it, and in no case more than
// a BMP can hold.
uint64_t defaultImageLimit()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGE_SIZE);
    uint64_t half = (pages > 0 && page > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2
                                            : (1ull << 30);
    return std::min(half, kBmpMax);
}

Frame frameFor(const Drawing &d, int64_t margin, const Limits &limits)
{
    Box b = d.bounds();
    if (b.empty())
        throw Failure(NoImage, "nothing drawn");
    constexpr double lim = 4e9;
    // Written as a negated "less than" so that NaN is refused too; the bound also keeps the casts
    // to int64_t below in range.
    if (!(std::fabs(b.x0) < lim && std::fabs(b.x1) < lim && std::fabs(b.y0) < lim && std::fabs(b.y1) < lim))
        throw Failure(MemoryError, "drawing too large");
    // Snap outward to whole device pixels; a hair of tolerance keeps an edge that
    // lies on a pixel border (up to rounding) from adding an empty column.
    constexpr double eps = 1e-6;
    auto left = static_cast<int64_t>(std::floor(b.x0 + eps));
    auto right = static_cast<int64_t>(std::ceil(b.x1 - eps));
    auto bottom = static_cast<int64_t>(std::floor(b.y0 + eps));
    auto top = static_cast<int64_t>(std::ceil(b.y1 - eps));
    // A drawing without extent, such as x from 5 to 5, still gets one pixel column.
    if (right <= left)
        right = left + 1;
    if (top <= bottom)
        top = bottom + 1;
    Frame f;
    f.width = right - left + 2 * margin;
    f.height = top - bottom + 2 * margin;
    // Puts device x = left at column margin. For x from 2.3 to 7.6 and margin 1, left is 2, right
    // is 8, the width is 8 and originX is -1.
    f.originX = -left + margin;
    f.originY = top + margin;
    constexpr int64_t i32 = 0x7FFFFFFF;
    // A limit of 0 selects the default; an explicit limit is still capped by the BMP format.
    uint64_t cap = limits.maxImageBytes ? std::min<uint64_t>(limits.maxImageBytes, kBmpMax) : defaultImageLimit();
    if (f.width > i32 || f.height > i32 || std::llabs(f.originX) > i32 || std::llabs(f.originY) > i32 ||
        static_cast<double>(bmpStride(f.width)) * static_cast<double>(f.height) > static_cast<double>(cap))
        throw Failure(MemoryError, "image too large");
    return f;
}

namespace {

// Paints pixels c0 up to but not including c1, and needs c0 < c1. The leftmost pixel is the top
// bit of a byte, and dark means a cleared bit. For 3 to 6, m0 is 0x1F and m1 is 0xFC, so the mask
// 0x1C covers pixels 3, 4 and 5.
void fillBits(uint8_t *row, int64_t c0, int64_t c1, bool dark)
{
    int64_t b0 = c0 >> 3, b1 = (c1 - 1) >> 3;
    uint8_t m0 = static_cast<uint8_t>(0xFF >> (c0 & 7));
    uint8_t m1 = static_cast<uint8_t>(0xFF << (7 - ((c1 - 1) & 7)));
    if (b0 == b1) {
        uint8_t m = m0 & m1;
        row[b0] = dark ? (row[b0] & ~m) : (row[b0] | m);
        return;
    }
    row[b0] = dark ? (row[b0] & ~m0) : (row[b0] | m0);
    if (b1 > b0 + 1)
        std::memset(row + b0 + 1, dark ? 0x00 : 0xFF, static_cast<size_t>(b1 - b0 - 1));
    row[b1] = dark ? (row[b1] & ~m1) : (row[b1] | m1);
}

// Row k is counted from base, so the caller must set base, xoff and dark for each object before
// its shape reports spans.
class BandSink final : public RowSink {
public:
    uint8_t *base = nullptr;
    int64_t stride = 0;
    int64_t width = 0;
    double xoff = 0;
    bool dark = true;

    void row(int k, const Spans &spans) override
    {
        uint8_t *r = base + k * stride;
        for (const Span &s : spans) {
            // Pixel c is covered when its centre c + 0.5 lies in [a, b).
            double fa = std::ceil(s.a + xoff);
            // The same rounding at both ends lets spans that share an edge meet without a gap or
            // overlap. With xoff -0.5, a span from 2.5 to 4.5 covers pixels 2 and 3.
            double fb = std::ceil(s.b + xoff);
            // Clamped while still a double, so a far-off coordinate cannot overflow the cast.
            int64_t c0 = fa < 0 ? 0 : (fa > static_cast<double>(width) ? width : static_cast<int64_t>(fa));
            int64_t c1 = fb < 0 ? 0 : (fb > static_cast<double>(width) ? width : static_cast<int64_t>(fb));
            if (c0 < c1)
                fillBits(r, c0, c1, dark);
        }
    }
};

} // namespace

Bitmap render(const Drawing &d, const Frame &f, bool invert, int threads)
{
    Bitmap bm;
    bm.width = f.width;
    bm.height = f.height;
    bm.stride = bmpStride(f.width);
    const size_t bytes = static_cast<size_t>(bm.stride) * static_cast<size_t>(bm.height);
    bm.bits.reset(new (std::nothrow) uint8_t[bytes]);
    if (!bm.bits)
        throw Failure(MemoryError, "cannot allocate the image");

    const int64_t nBands = (f.height + kBandRows - 1) / kBandRows;
    const double oy = static_cast<double>(f.originY);
    // Objects of each band, in drawing order.
    std::vector<std::vector<uint32_t>> bins(static_cast<size_t>(nBands));
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const Object &o = d.objects[i];
        const Box &b = d.shapes[o.shape]->box();
        if (b.empty())
            continue;
        // Row j samples device y = originY - j - 0.5.
        double j0 = std::ceil(oy - 0.5 - (b.y1 + o.dy));
        double j1 = std::floor(oy - 0.5 - (b.y0 + o.dy));
        j0 = std::max(j0, 0.0);
        j1 = std::min(j1, static_cast<double>(f.height - 1));
        if (j0 > j1)
            continue;
        // An object is listed in each band it touches: rows 30 to 40 fall in bands 0 and 1.
        for (auto band = static_cast<int64_t>(j0) / kBandRows; band <= static_cast<int64_t>(j1) / kBandRows; ++band)
            bins[static_cast<size_t>(band)].push_back(static_cast<uint32_t>(i));
    }

    // Inversion and a negative drawing cancel each other out.
    const bool flip = invert != d.negative;
    std::atomic<int64_t> next{0};
    auto worker = [&]() {
        BandSink sink;
        sink.stride = bm.stride;
        sink.width = bm.width;
        for (;;) {
            // The counter gives each band to exactly one thread, so no two threads write the same
            // rows and the bitmap needs no lock.
            int64_t band = next.fetch_add(1);
            if (band >= nBands)
                break;
            const int64_t r0 = band * kBandRows;
            const int64_t r1 = std::min<int64_t>(r0 + kBandRows, f.height);
            uint8_t *bandBase = bm.bits.get() + r0 * bm.stride;
            // The buffer was allocated uninitialised; each band starts out white here before its
            // objects are painted in order, because a later one may erase an earlier one.
            std::memset(bandBase, 0xFF, static_cast<size_t>((r1 - r0) * bm.stride));
            for (uint32_t idx : bins[static_cast<size_t>(band)]) {
                const Object &o = d.objects[idx];
                const Shape &s = *d.shapes[o.shape];
                const Box &b = s.box();
                auto j0 = static_cast<int64_t>(std::max(std::ceil(oy - 0.5 - (b.y1 + o.dy)), static_cast<double>(r0)));
                auto j1 = static_cast<int64_t>(
                    std::min(std::floor(oy - 0.5 - (b.y0 + o.dy)), static_cast<double>(r1 - 1)));
                if (j0 > j1)
                    continue;
                sink.base = bm.bits.get() + j0 * bm.stride;
                sink.xoff = o.dx + static_cast<double>(f.originX) - 0.5;
                sink.dark = o.dark;
                // Passes the centre of row j0 in the shape's own coordinates. Several threads may
                // call this on one shape at once, so rows must not change shared state unguarded.
                s.rows(oy - static_cast<double>(j0) - 0.5 - o.dy, static_cast<int>(j1 - j0 + 1), sink);
            }
            if (flip) {
                uint8_t *p = bandBase;
                for (int64_t n = (r1 - r0) * bm.stride; n > 0; --n, ++p)
                    *p = static_cast<uint8_t>(~*p);
            }
        }
    };
    int n = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // More threads than bands would find nothing to do.
    n = static_cast<int>(std::min<int64_t>(n, nBands));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works as well.
    for (int t = 1; t < n; ++t)
        pool.emplace_back(worker);
    worker();
    // The workers refer to local variables here, so they must finish before the function returns.
    for (auto &t : pool)
        t.join();
    return bm;
}

namespace {
// Stores the low byte first, as BMP requires, whatever the byte order of the machine.
void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
} // namespace

bool writeBmp(const std::string &path, const Bitmap &b, double dpi)
{
    // Zeroed, so header fields not set below stay 0.
    uint8_t h[kBmpHeader] = {};
    const uint64_t image = static_cast<uint64_t>(b.stride) * static_cast<uint64_t>(b.height);
    if (image > kBmpMax)
        return false;
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(kBmpHeader + image));
    put32(h + 10, static_cast<uint32_t>(kBmpHeader));
    put32(h + 14, 40);
    put32(h + 18, static_cast<uint32_t>(b.width));
    put32(h + 22, static_cast<uint32_t>(b.height)); // positive: rows stored bottom-up
    put16(h + 26, 1);
    put16(h + 28, 1);
    put32(h + 34, static_cast<uint32_t>(image));
    // Pixels per metre, rounded half to even (the default rounding mode).
    double ppm = std::nearbyint(dpi / 0.0254);
    uint32_t res = ppm > 0 && ppm < 4e9 ? static_cast<uint32_t>(ppm) : 0;
    put32(h + 38, res);
    put32(h + 42, res);
    put32(h + 46, 2);
    put32(h + 50, 2);
    // Palette: index 0 black, index 1 white.
    h[58] = h[59] = h[60] = 0xFF;

    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    // Starts with the last row in memory, to match the positive height in the header.
    for (int64_t y = b.height - 1; ok && y >= 0; --y)
        ok = std::fwrite(b.bits.get() + y * b.stride, 1, static_cast<size_t>(b.stride), f) ==
             static_cast<size_t>(b.stride);
    // The close comes first in the expression so that it runs even after a failed write; it
    // flushes the buffer and can itself report an error.
    ok = (std::fclose(f) == 0) && ok;
    // A partly written file is not left behind.
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

} // namespace plotvek
