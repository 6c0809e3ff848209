/*
 * Joins the stages of a conversion: parse the text into a drawing, get a frame for it, render the
 * bitmap into that frame, then move the warnings out. File reading stands apart, so the
 * conversions work on text in memory.
 */
#include "Convert.h"

#include "Gerber.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace plotvek {

Raster rasterGerber(std::string_view text, double dpi, const Limits &limits, const std::string *folder)
{
    Drawing d = parseGerber(text, dpi, limits, folder);
    Raster r;
    r.frame = frameFor(d, 0, limits);
    r.bitmap = render(d, r.frame, false, limits.threads);
    r.warnings = std::move(d.warnings);
    return r;
}

Raster rasterExcellon(std::string_view text, double dpi, const ExcellonOptions &options, double margin, bool invert,
                      const Limits &limits)
{
    ExcellonDrawing e = parseExcellon(text, dpi, options, limits);
    // Stops before a frame is asked for. Holes of zero diameter are counted too, so they pass.
    if (e.holes == 0)
        throw Failure(NoImage, "no holes");
    Raster r;
    r.holes = e.holes;
    r.frame = frameFor(e.drawing, static_cast<int64_t>(std::nearbyint(margin)), limits);
    r.bitmap = render(e.drawing, r.frame, invert, limits.threads);
    r.warnings = std::move(e.drawing.warnings);
    return r;
}

std::string readFile(const char *path, const Limits &limits)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        throw Failure(CannotOpenFile, "cannot open the input");
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the append, so data never grows past the limit.
        if (data.size() + n > limits.maxInputBytes) {
            std::fclose(f);
            throw Failure(MemoryError, "input too large");
        }
        data.append(buf, n);
    }
    // The error flag has to be read before fclose() ends the stream.
    bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err)
        throw Failure(CannotOpenFile, "cannot read the input");
    return data;
}

} // namespace plotvek
