#pragma once
// The hand-drawing tool of the print view, without widgets: the pen stamp on the
// 8-bit print image, the pen cursor's drawn items, and the parameter block and
// labels of the image-effect bars.
//
// Pen geometry. Size 1 stamps one pixel. Any other size stamps a shape
// 2 * (size / 2) pixels across (integer division: sizes 2h and 2h + 1 stamp the
// same shape) from (x - h, y - h) to (x + h, y + h), right and bottom edges
// exclusive. The square covers that box; the round pen covers the pixels of the
// box whose centres lie inside the circle inscribed in it.
#include "LayerModel.h"
#include "PrintImageEffects.h"

#include <QPoint>
#include <QRect>
#include <QVector>

#include <array>
#include <cstdint>

namespace zrm
{

inline constexpr int kPenSizeMin = 1;
inline constexpr int kPenSizeMax = 999;
inline constexpr std::uint8_t kPenBlack = 0;
inline constexpr std::uint8_t kPenWhite = 255;

// The box the pen covers at (x, y), before clipping to the image.
QRect PenStampBox(int x, int y, int size);

// Stamps the pen at (x, y) (bitmap pixels, Y from the top) into a Grayscale8
// image, writing its bytes in place, clipped to the image. Returns the rectangle
// of pixels written; empty when (x, y) lies outside the image, the image is not
// Grayscale8 or the size is below 1. The caller detaches shared pixels first.
QRect StampPen(QImage &image, int x, int y, int size, bool round, std::uint8_t colour);

// The pen cursor drawn as overlay items in a box of (size + 1) x (size + 1) at
// 0, 0: red at 100 of 255 where the pen shape is (one pixel for size 1, else the
// square or the inscribed ellipse of size x size).
QVector<TOverlayItem> PenCursorItems(int size, bool round);
inline constexpr int kPenCursorAlpha = 100;

// Where the pen cursor layer stands while the mouse is over bitmap pixel (x, y).
inline QPoint PenCursorPos(int x, int y, int size)
{
    return QPoint(x - size / 2, y - size / 2);
}

// The kernel sizes shown for the noise-reduction positions 0..5.
inline constexpr std::array<int, 6> NoiseReductionKernels{0, 3, 5, 7, 9, 11};
// The kernel size of a noise position, clamped to 0..5.
int NoiseReductionKernel(int position);

// The effect block for the three bars: the thickness positions negated, the
// noise position itself (not its kernel size), and 1.
inline TEffectParams ImageEffectParams(int dilateX, int dilateY, int noise)
{
    return {-dilateX, -dilateY, noise, 1};
}

} // namespace zrm
