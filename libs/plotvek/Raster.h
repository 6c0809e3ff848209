// Band-parallel scanline rasteriser into a packed 1-bit image, and its BMP writer.
#pragma once

#include "Drawing.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plotvek {

// Placement of the image on the device grid: pixel column i covers device x in
// [i - originX, i - originX + 1), row j (from the top) covers device y in
// [originY - j - 1, originY - j). The device grid is anchored at the file's origin,
// so layers of one board rendered at one resolution line up exactly.
struct Frame {
    int64_t width = 0;
    int64_t height = 0;
    int64_t originX = 0;
    int64_t originY = 0;
};

// Packed 1-bit rows, most significant bit first, 1 = white, 0 = black; each row
// padded to 4 bytes as a BMP row is.
struct Bitmap {
    int64_t width = 0;
    int64_t height = 0;
    int64_t stride = 0;
    std::unique_ptr<uint8_t[]> bits;

    bool black(int64_t x, int64_t y) const
    {
        return (bits[y * stride + (x >> 3)] & (0x80 >> (x & 7))) == 0;
    }
};

int64_t bmpStride(int64_t width);

// The image limit when Limits::maxImageBytes is 0: half the physical memory,
// and never more than a BMP file can hold.
uint64_t defaultImageLimit();

// The frame enclosing every object, grown by `margin` pixels on each side.
// Throws Failure(NoImage) for an empty drawing and Failure(MemoryError) when the
// image would exceed the limit (checked before anything is allocated).
Frame frameFor(const Drawing &d, int64_t margin, const Limits &limits);

// Draws every object in order into a new white bitmap of the frame's size.
// `invert` turns the result over at the end (also done for Drawing::negative).
Bitmap render(const Drawing &d, const Frame &f, bool invert, int threads);

// Writes a 1-bit BMP with a black/white palette; false on any I/O error.
bool writeBmp(const std::string &path, const Bitmap &b, double dpi);

} // namespace plotvek
