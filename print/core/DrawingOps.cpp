/*
 * Works out the pen's shape in integers and writes it into the grey image as horizontal runs.
 * StampPen takes the box from PenStampBox, clips it, narrows each row for the round pen and
 * returns the union of the runs written.
 */
#include "DrawingOps.h"

#include <algorithm>
#include <cstring>

namespace zrm
{

QRect PenStampBox(int x, int y, int size)
{
    if (size < kPenSizeMin)
        return QRect();
    if (size == 1)
        return QRect(x, y, 1, 1);
    // Size 5 gives h = 2, hence a box 4 pixels wide starting at x - 2.
    const int h = size / 2;
    return QRect(x - h, y - h, 2 * h, 2 * h);
}

QRect StampPen(QImage &image, int x, int y, int size, bool round, std::uint8_t colour)
{
    if (image.format() != QImage::Format_Grayscale8 || size < kPenSizeMin || x < 0 || y < 0 ||
        x >= image.width() || y >= image.height())
        return QRect();
    const QRect box = PenStampBox(x, y, size);
    const QRect clipped = box.intersected(image.rect());
    if (clipped.isEmpty())
        return QRect();
    const int h = size / 2;
    QRect written;
    for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
        int from = clipped.left(), to = clipped.right(); // inclusive
        if (round && size > 1) {
            // Pixel centres (px + 0.5, row + 0.5) inside the circle of radius h about (x, y),
            // in integers: (2 (px - x) + 1)^2 + (2 (row - y) + 1)^2 <= 4 h^2.
            const long long dy = 2LL * (row - y) + 1;
            // What the row leaves for the horizontal term. For h = 2 the row y has dy = 1 and rest
            // = 15, so d = 3 and the run is x - 2 to x + 1; row y + 1 has rest = 7, so d = 1 and
            // the run is x - 1 to x.
            const long long rest = 4LL * h * h - dy * dy;
            if (rest < 0)
                continue;
            // Largest d >= 0 with d^2 <= rest, d = |2 (px - x) + 1| odd.
            long long d = 0;
            while ((d + 1) * (d + 1) <= rest)
                ++d;
            // A pixel centre gives an odd d, so an even root is lowered to the odd value below it.
            if (d % 2 == 0)
                --d;
            if (d < 1)
                continue;
            // 2 (px - x) + 1 in [-d, d]  =>  px in [x - (d + 1) / 2, x + (d - 1) / 2].
            from = std::max(from, int(x - (d + 1) / 2));
            // The max and min against the clipped edges keep the run inside the image.
            to = std::min(to, int(x + (d - 1) / 2));
            if (from > to)
                continue;
        }
        std::memset(image.scanLine(row) + from, colour, size_t(to - from + 1));
        // Uniting with the initial null rectangle simply gives the first run.
        written |= QRect(from, row, to - from + 1, 1);
    }
    return written;
}

QVector<TOverlayItem> PenCursorItems(int size, bool round)
{
    size = std::clamp(size, kPenSizeMin, kPenSizeMax);
    const QColor red(255, 0, 0, kPenCursorAlpha);
    const QRectF box = size == 1 ? QRectF(0, 0, 1, 1) : QRectF(0, 0, size, size);
    TOverlayItem item = round && size > 1 ? TOverlayItem::MakeEllipse(box, Qt::transparent, 0, red)
                                          : TOverlayItem::MakeBand(box, red);
    item.Antialiased = false;
    return {item};
}

int NoiseReductionKernel(int position)
{
    return NoiseReductionKernels[size_t(std::clamp(position, 0, int(NoiseReductionKernels.size()) - 1))];
}

} // namespace zrm
