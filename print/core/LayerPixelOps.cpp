#include "LayerPixelOps.h"

#include "LargeImage.h"

#include <QColorSpace>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace zrm
{

namespace
{

int bytesPerPixel(QImage::Format f)
{
    switch (f) {
    case QImage::Format_Grayscale8:
        return 1;
    case QImage::Format_RGB888:
        return 3;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return 4;
    default:
        return 0;
    }
}

// What QImage's own operations give, for the formats not done here.
QImage byQImage(const QImage &image, TPixelOp op)
{
    switch (op) {
    case TPixelOp::Negative: {
        QImage out = image;
        out.invertPixels();
        return out;
    }
    case TPixelOp::MirrorX:
        return image.mirrored(true, false);
    case TPixelOp::MirrorY:
        return image.mirrored(false, true);
    case TPixelOp::Rotate90:
        break;
    }
    QTransform turn;
    turn.rotate(90);
    const QImage out = image.transformed(turn, Qt::FastTransformation);
    return out.format() == image.format() ? out : out.convertToFormat(image.format());
}

// As QImage's operations: the offset only for the copy a negative is made in.
void copyMetadata(QImage &to, const QImage &from, bool offset)
{
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    if (offset)
        to.setOffset(from.offset());
    to.setDevicePixelRatio(from.devicePixelRatio());
    for (const QString &key : from.textKeys())
        to.setText(key, from.text(key));
    if (from.colorSpace().isValid())
        to.setColorSpace(from.colorSpace());
}

// Runs work(first, last) over [0, count) in chunks of `chunk`, handed out to
// `threads` threads (this one among them).
template <class F> void inBands(int count, int chunk, int threads, const F &work)
{
    std::atomic<int> next{0};
    auto run = [&] {
        for (;;) {
            const int first = next.fetch_add(chunk);
            if (first >= count)
                return;
            work(first, std::min(count, first + chunk));
        }
    };
    const int n = std::clamp((count + chunk - 1) / chunk, 1, std::max(1, threads));
    std::vector<std::thread> pool;
    pool.reserve(size_t(n - 1));
    for (int t = 1; t < n; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread &t : pool)
        t.join();
}

void negateRow(const uchar *s, uchar *d, int width, int bpp)
{
    if (bpp == 4) {
        // The colour channels of a 0xAARRGGBB word; alpha stays.
        const auto *s32 = reinterpret_cast<const std::uint32_t *>(s);
        auto *d32 = reinterpret_cast<std::uint32_t *>(d);
        for (int x = 0; x < width; ++x)
            d32[x] = s32[x] ^ 0x00ffffffu;
        return;
    }
    const std::size_t n = std::size_t(width) * bpp;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + i, 8);
        v = ~v;
        std::memcpy(d + i, &v, 8);
    }
    for (; i < n; ++i)
        d[i] = uchar(~s[i]);
}

void mirrorRow(const uchar *s, uchar *d, int width, int bpp)
{
    switch (bpp) {
    case 1: {
        int x = 0;
        // Eight pixels at a time: the last eight of the source, byte-reversed, first.
        for (; x + 8 <= width; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, s + width - 8 - x, 8);
            v = __builtin_bswap64(v);
            std::memcpy(d + x, &v, 8);
        }
        for (; x < width; ++x)
            d[x] = s[width - 1 - x];
        break;
    }
    case 3:
        for (int x = 0; x < width; ++x)
            std::memcpy(d + 3 * x, s + 3 * (width - 1 - x), 3);
        break;
    default: {
        const auto *s32 = reinterpret_cast<const std::uint32_t *>(s);
        auto *d32 = reinterpret_cast<std::uint32_t *>(d);
        for (int x = 0; x < width; ++x)
            d32[x] = s32[width - 1 - x];
        break;
    }
    }
}

// Output rows [r0, r1) of the quarter turn: output row r is source column r read
// from the bottom row up. Tiles of 64 source rows keep the reads and writes in cache.
template <int B> void turnRows(const QImage &src, uchar *obits, qsizetype obpl, int r0, int r1)
{
    constexpr int kTile = 64;
    const int h = src.height();
    const uchar *sbits = src.constBits();
    const qsizetype sbpl = src.bytesPerLine();
    for (int c0 = 0; c0 < h; c0 += kTile) {
        const int c1 = std::min(h, c0 + kTile);
        for (int r = r0; r < r1; ++r) {
            uchar *o = obits + qsizetype(r) * obpl;
            const uchar *s = sbits + qsizetype(r) * B;
            for (int c = c0; c < c1; ++c) {
                const uchar *p = s + qsizetype(h - 1 - c) * sbpl;
                if constexpr (B == 1)
                    o[c] = *p;
                else if constexpr (B == 4)
                    reinterpret_cast<std::uint32_t *>(o)[c] = *reinterpret_cast<const std::uint32_t *>(p);
                else
                    std::memcpy(o + qsizetype(c) * B, p, B);
            }
        }
    }
}

} // namespace

QImage ApplyPixelOp(const QImage &image, TPixelOp op, int threads)
{
    if (image.isNull())
        return QImage();
    const int bpp = bytesPerPixel(image.format());
    if (bpp == 0)
        return byQImage(image, op);
    if (threads <= 0)
        threads = LargeImageThreads();
    // QImage mirrors a single pixel by sharing it.
    if ((op == TPixelOp::MirrorX || op == TPixelOp::MirrorY) && image.width() <= 1 && image.height() <= 1)
        return image;
    const int w = image.width(), h = image.height();
    const bool turn = op == TPixelOp::Rotate90;
    QImage out = NewLargeImage(turn ? h : w, turn ? w : h, image.format());
    if (out.isNull())
        return QImage();
    copyMetadata(out, image, op == TPixelOp::Negative);
    // Taken once here: the threads write through it, never through the QImage.
    uchar *const obits = out.bits();
    const qsizetype obpl = out.bytesPerLine();
    auto row = [obits, obpl](int y) { return obits + qsizetype(y) * obpl; };
    // Rows in chunks of about 1 MB.
    const int rowsPerChunk = std::max(1, int((1 << 20) / std::max<qsizetype>(1, image.bytesPerLine())));
    switch (op) {
    case TPixelOp::Negative:
        inBands(h, rowsPerChunk, threads, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                negateRow(image.constScanLine(y), row(y), w, bpp);
        });
        break;
    case TPixelOp::MirrorX:
        inBands(h, rowsPerChunk, threads, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                mirrorRow(image.constScanLine(y), row(y), w, bpp);
        });
        break;
    case TPixelOp::MirrorY:
        inBands(h, rowsPerChunk, threads, [&](int y0, int y1) {
            const std::size_t n = std::size_t(w) * bpp;
            for (int y = y0; y < y1; ++y)
                std::memcpy(row(y), image.constScanLine(h - 1 - y), n);
        });
        break;
    case TPixelOp::Rotate90:
        // Bands of output rows (source columns); 256 of them share each tile pass.
        inBands(w, 256, threads, [&](int r0, int r1) {
            switch (bpp) {
            case 1:
                turnRows<1>(image, obits, obpl, r0, r1);
                break;
            case 3:
                turnRows<3>(image, obits, obpl, r0, r1);
                break;
            default:
                turnRows<4>(image, obits, obpl, r0, r1);
                break;
            }
        });
        break;
    }
    return out;
}

} // namespace zrm
