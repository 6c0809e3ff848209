#pragma once
// The pixel work of the layer operations (negative, mirror, rotate) on board-sized
// images: split by row bands over several threads, the result in a new image
// (NewLargeImage), the source left as it was.
//
// Each gives exactly the pixels QImage gives, and keeps the format and the
// metadata as QImage does (dots per metre, texts, colour space; the offset only
// with the negative):
//  - Negative: a copy with invertPixels() (colour inverted, alpha kept);
//  - MirrorX / MirrorY: mirrored(true, false) / mirrored(false, true);
//  - Rotate90: transformed(rotate(90), Qt::FastTransformation), a quarter turn
//    clockwise, width and height swapped.
// Grayscale8, RGB888, RGB32 and ARGB32 (the formats a layer holds) are done here;
// any other format goes to QImage itself.
#include <QImage>

namespace zrm
{

enum class TPixelOp { Negative, MirrorX, MirrorY, Rotate90 };

// The image after `op`, on `threads` threads (0: LargeImageThreads()); null for a
// null image or when out of memory.
QImage ApplyPixelOp(const QImage &image, TPixelOp op, int threads = 0);

} // namespace zrm
