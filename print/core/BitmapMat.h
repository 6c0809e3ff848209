#pragma once
// Bitmaps to image matrices of korelin and back.
//
//   QImage format                       matrix
//   Grayscale8, Indexed8 (grey palette)  1 channel (type 0)
//   BGR888                               3 channels (type 16), bytes B, G, R
//   RGB32, ARGB32                        4 channels (type 24), bytes B, G, R, A
//
// With bottomUp, matrix row 0 is the bitmap's bottom row (the library's order for
// the print image); without it, row 0 is the top row.
#include "korelin.h"

#include <QImage>

#include <memory>

namespace zrm
{

// Releases a korelin matrix handle.
struct TMatReleaser {
    void operator()(void *m) const { ReleaseMat(m); }
};
// A matrix owned by its holder: released on every path.
using TMatPtr = std::unique_ptr<void, TMatReleaser>;

// The bitmap as a new matrix; none (null) for another format, an Indexed8 image
// whose palette holds a colour that is not grey, an empty image, or a matrix the
// library refuses (size over the image cap). Indexed8 pixels become the grey
// level of their palette entry.
TMatPtr BitmapToMat(const QImage &bitmap, bool bottomUp);

// Replaces bitmap with the matrix' picture: 1 channel gives Grayscale8 (grey
// level i is the colour (i, i, i)), 3 channels BGR888, 4 channels ARGB32 with the
// fourth byte as alpha. False, with bitmap untouched, for a NULL matrix, a
// failing GetMatInfo, a size not above 0, another channel count, or an image
// over the cap.
bool MatToBitmap(void *matrix, QImage &bitmap, bool bottomUp);

} // namespace zrm
