#pragma once
// Our layered-image file: the image layers of one view (the project members
// "project2.ien", "project3.ien" and "project4.ien"). Overlay layers are not
// stored; they are the view's own drawing and are made again when needed.
//
// A stored format. All integers are little-endian; every count and size is
// checked against its bound before anything is allocated or decoded.
//
//   header, 16 bytes
//     0   8 bytes  magic "ZRMLAYR" followed by 0x1A
//     8   u16      version, 1
//     10  u16      0
//     12  u32      layer count, 1 .. kLayeredMaxLayers
//   then per layer, bottom layer first
//     u32          name length in bytes, 0 .. kLayeredMaxNameBytes
//     bytes        the name, UTF-8 (the layer-name encoding of the layer list)
//     i32 i32      PosX, PosY, each within +-kLayeredMaxCoord
//     i32 i32      display Width, Height, each 0 .. kLayeredMaxCoord
//     u8           visible: 0 or 1
//     u8           pixel format: 0 no image, 1 Grayscale8, 2 RGB888, 3 RGB32, 4 ARGB32
//     u8           alpha plane: 0 none, 1 an 8-bit plane of the image's size follows
//     u8           0
//     u32 u32      image width, height: 0 0 without an image, else both >= 1 and
//                  within the program's image cap (ImageCap.h)
//     u32          strip height, 1 .. kLayeredMaxStripRows (0 without an image)
//     the image's strips, then the alpha plane's strips, top strip first; each
//     u32          byte count, 1 .. kLayeredMaxStripBytes
//     bytes        a PNG of image width x the strip's rows (the strip height; the
//                  last strip the rows left). A grey strip of only 0 and 255 is a
//                  1-bit PNG; a grey strip or the alpha plane otherwise 8-bit grey,
//                  RGB888 and RGB32 strips 24-bit colour, ARGB32 strips 32-bit.
//
// The strips are encoded and decoded on all cores. A PNG's size is read from
// its header and compared with the strip's before its pixels are decoded.
#include "LayerModel.h"

#include <QByteArray>
#include <QVector>

#include <atomic>
#include <functional>

namespace zrm
{

inline constexpr quint32 kLayeredVersion = 1;
inline constexpr quint32 kLayeredMaxLayers = 4096;
inline constexpr quint32 kLayeredMaxNameBytes = 65536;
inline constexpr qint32 kLayeredMaxCoord = 1 << 30;
inline constexpr quint32 kLayeredMaxStripRows = 4096;
inline constexpr quint32 kLayeredMaxStripBytes = 256u << 20;

enum class TLayeredImageError {
    None,
    OldFormat, // no magic: a file of the old program's layered format (or anything else)
    Damaged,   // a field out of its bound, a short file, a PNG that does not match
    TooLarge,  // an image over the image cap
    Cancelled,
};

// The image layers of `layers` in the format above; empty when cancelled.
// threads 0: the machine's cores.
QByteArray WriteLayeredImage(const QVector<TLayer> &layers, const std::atomic<bool> *cancel = nullptr,
                             int threads = 0);

// Reads a file made by WriteLayeredImage into `layers` (image layers; their
// images in the stored pixel format). On an error `layers` is left as it was.
TLayeredImageError ReadLayeredImage(const QByteArray &data, QVector<TLayer> *layers,
                                    const std::atomic<bool> *cancel = nullptr, int threads = 0);

// Sets QImageReader's allocation limit (process-wide) to the image cap; call on
// the UI thread before any worker decodes. The strips of a layered file stay far
// below Qt's default limit unless an image row alone is larger.
void SetImageReaderLimitToCap();

// Runs fn(0) .. fn(count - 1) on up to `threads` threads (0: the machine's cores).
void ParallelFor(int count, int threads, const std::function<void(int)> &fn);

} // namespace zrm
