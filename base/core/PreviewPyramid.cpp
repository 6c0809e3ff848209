/*
 * Halves a grey image repeatedly, each averaged level being computed from the one before it and
 * not from the source. Build works in a local list and installs it only when every level is
 * complete, so a cancelled or failed run leaves none. Rebuild follows the same chain for a changed
 * rectangle, and expects a source of the size that Build was given.
 */
#include "PreviewPyramid.h"

#include "BackgroundRelease.h"
#include "LargeImage.h"

#include <algorithm>
#include <thread>

namespace zrm
{

namespace
{

// One reduced row: output row y of dst from rows 2y and 2y+1 of src.
void reduceRow(const QImage &src, QImage &dst, int y, int x0, int x1)
{
    const int w = src.width();
    const int h = src.height();
    const uchar *r0 = src.constScanLine(2 * y);
    // With an odd height the last row is paired with itself: h = 5, y = 2 reads row 4 twice.
    const uchar *r1 = src.constScanLine(std::min(2 * y + 1, h - 1));
    uchar *out = dst.scanLine(y);
    const int full = std::min(x1, w / 2); // output columns with two source columns
    int x = x0;
    for (; x < full; ++x) {
        const int c = 2 * x;
        // Adding 2 before the shift rounds to nearest: 10, 11, 11, 12 sum to 44, and 46 >> 2 is
        // 11.
        out[x] = uchar((unsigned(r0[c]) + r0[c + 1] + r1[c] + r1[c + 1] + 2) >> 2);
    }
    for (; x < x1; ++x) { // the last column of an odd width
        const int c = std::min(2 * x, w - 1);
        out[x] = uchar((unsigned(r0[c]) + r1[c] + 1) >> 1);
    }
}

QSize reducedSize(const QSize &s)
{
    // Rounds up so that an odd last column or row keeps a pixel: 5 x 4 becomes 3 x 2.
    return QSize((s.width() + 1) / 2, (s.height() + 1) / 2);
}

} // namespace

bool TPreviewPyramid::Build(const QImage &source, const std::atomic<bool> &cancel, int threads)
{
    m_levels.clear();
    if (source.format() != QImage::Format_Grayscale8 || source.isNull())
        return false;
    if (threads <= 0)
        threads = LargeImageThreads();
    std::vector<QImage> levels;
    const QImage *below = &source;
    // A non-null source gets a first level even when it is already small, unless it is a single
    // pixel.
    while (levels.empty() || std::max(below->width(), below->height()) > kSmallestSide) {
        if (below->width() < 2 && below->height() < 2)
            break;
        const QSize size = reducedSize(below->size());
        QImage level = NewLargeImage(size.width(), size.height(), QImage::Format_Grayscale8);
        if (level.isNull())
            return false;
        // Rows in bands handed out to the threads; each band checks for cancel.
        std::atomic<int> next{0};
        constexpr int band = 16;
        auto work = [&] {
            for (;;) {
                if (cancel.load(std::memory_order_relaxed))
                    return;
                const int y0 = next.fetch_add(band);
                if (y0 >= size.height())
                    return;
                const int y1 = std::min(size.height(), y0 + band);
                for (int y = y0; y < y1; ++y)
                    reduceRow(*below, level, y, 0, size.width());
            }
        };
        // One thread per two million output pixels, this one included; the 64-bit product keeps
        // large sizes from overflowing.
        const int n = std::clamp(int(qint64(size.width()) * size.height() / 2'000'000), 1, threads);
        std::vector<std::thread> pool;
        for (int t = 1; t < n; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread &t : pool)
            t.join();
        // Checked after the join, because cancelled workers leave rows uncomputed.
        if (cancel.load())
            return false;
        levels.push_back(std::move(level));
        // Taken anew after each push_back, which may have moved the earlier images.
        below = &levels.back();
    }
    m_levels = std::move(levels);
    return true;
}

void TPreviewPyramid::Rebuild(const QImage &source, const QRect &region)
{
    QRect r = region.intersected(source.rect());
    const QImage *below = &source;
    for (QImage &level : m_levels) {
        if (r.isEmpty())
            return;
        // Halving the inclusive corners covers every touched pair: columns 3 to 6 become 1 to 3.
        const QRect out = QRect(QPoint(r.left() / 2, r.top() / 2), QPoint(r.right() / 2, r.bottom() / 2))
                              .intersected(level.rect());
        for (int y = out.top(); y <= out.bottom(); ++y)
            reduceRow(*below, level, y, out.left(), out.right() + 1);
        r = out;
        below = &level;
    }
}

int TPreviewPyramid::LevelFor(double sourcePixelsPerScreenPixel) const
{
    int best = -1;
    for (int k = 0; k < LevelCount(); ++k)
        if (Factor(k) <= sourcePixelsPerScreenPixel)
            best = k;
    return best;
}

void TPreviewPyramid::GiveBackPages()
{
    for (QImage &level : m_levels)
        detail::GiveBackPages(level);
}

} // namespace zrm
