/*
 * Turns a click into an image pixel. The click is clamped first; with snapping, a grey crop around
 * that pixel goes through BitmapToMat to the pad search, and the crop position found is mapped
 * back to the image. A failing step leaves the clamped pixel as the answer, unsnapped.
 */
#include "CalibrationPick.h"

#include "BitmapMat.h"
#include "ImageCap.h"
#include "Round.h"

#include <algorithm>
#include <cstring>

namespace zrm
{

int GerberDpiFromText(const QString &text)
{
    bool ok = false;
    const int dpi = text.toInt(&ok);
    return ok ? dpi : 1024;
}

int PadSnapHalfSize(int dpi)
{
    // 600 dpi gives 58.59 before rounding; 200 dpi gives 19.5, which the clamp lifts to 30.
    const int h = Round32(double(dpi) / 2048.0 * 200.0);
    return std::clamp(h, kPadSnapMinHalfSize, kPadSnapMaxHalfSize);
}

QImage PadSnapCrop(const QImage &image, QPoint center, int h)
{
    if (h < 1 || image.isNull() || !ImageFitsCap(2 * std::int64_t(h), 2 * std::int64_t(h), 1))
        return {};
    QImage crop(2 * h, 2 * h, QImage::Format_Grayscale8);
    if (crop.isNull())
        return {};
    // A new QImage holds undefined bytes, so the part outside the image must be blacked here.
    crop.fill(0);
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // The window (x - h .. x + h - 1) clipped to the image.
    const int left = center.x() - h, top = center.y() - h;
    const int x0 = std::max(0, left), x1 = std::min(grey.width(), left + 2 * h);
    const int y0 = std::max(0, top), y1 = std::min(grey.height(), top + 2 * h);
    // A window wholly beside the image yields the black crop, not a null one.
    if (x0 >= x1 || y0 >= y1)
        return crop;
    // With the centre at x = 10 and h = 30, left is -20, so image column 0 lands in crop column
    // 20.
    for (int y = y0; y < y1; ++y)
        std::memcpy(crop.scanLine(y - top) + (x0 - left), grey.constScanLine(y) + x0, std::size_t(x1 - x0));
    return crop;
}

TCalibrationPick PickCalibrationPoint(const QImage &image, QPoint clicked, bool snap, int halfSize)
{
    TCalibrationPick pick;
    if (image.isNull())
        return pick;
    pick.Pixel =
        QPoint(std::clamp(clicked.x(), 0, image.width() - 1), std::clamp(clicked.y(), 0, image.height() - 1));
    if (!snap)
        return pick;
    const QImage crop = PadSnapCrop(image, pick.Pixel, halfSize);
    if (crop.isNull())
        return pick;
    TMatPtr mat = BitmapToMat(crop, false);
    if (!mat)
        return pick;
    int32_t dx = 0, dy = 0;
    if (SnapToGerberPad(mat.get(), &dx, &dy)) {
        // The crop's origin is Pixel - halfSize: for pixel 500, half-size 100 and dx 120 the
        // result is 520.
        pick.Pixel = QPoint(pick.Pixel.x() - halfSize + dx, pick.Pixel.y() - halfSize + dy);
        pick.Snapped = true;
    }
    return pick;
}

} // namespace zrm
