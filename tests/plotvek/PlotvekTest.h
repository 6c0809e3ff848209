// Helpers of the rasteriser tests: render text in memory and probe pixels by
// file coordinates.
#pragma once

#include "Convert.h"

#include <cmath>
#include <string>
#include <vector>

namespace plotvek::test {

inline Limits testLimits()
{
    Limits l;
    l.threads = 3; // several bands run in parallel even on small images
    return l;
}

inline Raster gerber(const std::string &text, double dpi = 1000)
{
    return rasterGerber(text, dpi, testLimits());
}

inline Raster excellon(const std::string &text, double dpi = 1000, const ExcellonOptions &o = {}, double margin = 0,
                       bool invert = false)
{
    return rasterExcellon(text, dpi, o, margin, invert, testLimits());
}

// The result code of a conversion (0 when it succeeds).
template <class F> int codeOf(F &&f)
{
    try {
        f();
        return Ok;
    } catch (const Failure &e) {
        return e.code();
    }
}

// Colour of the pixel that holds the point (x, y) in file units scaled to inch
// (`perInch` file units per inch: 1 for inch, 25.4 for mm). Outside the image
// counts as white.
inline bool blackAt(const Raster &r, double x, double y, double dpi = 1000, double perInch = 1)
{
    double px = x / perInch * dpi + static_cast<double>(r.frame.originX);
    double py = static_cast<double>(r.frame.originY) - y / perInch * dpi;
    auto col = static_cast<int64_t>(std::floor(px));
    auto row = static_cast<int64_t>(std::floor(py));
    if (col < 0 || row < 0 || col >= r.bitmap.width || row >= r.bitmap.height)
        return false;
    return r.bitmap.black(col, row);
}

struct Probe {
    double x, y;
    bool black;
};

inline int64_t blackCount(const Bitmap &b)
{
    int64_t n = 0;
    for (int64_t y = 0; y < b.height; ++y)
        for (int64_t x = 0; x < b.width; ++x)
            n += b.black(x, y);
    return n;
}

} // namespace plotvek::test
