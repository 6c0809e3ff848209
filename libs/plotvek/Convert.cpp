#include "Convert.h"

#include "Gerber.h"
#include "plotvek.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace plotvek {

Raster rasterGerber(std::string_view text, double dpi, const Limits &limits)
{
    Drawing d = parseGerber(text, dpi, limits);
    Raster r;
    r.frame = frameFor(d, 0, limits);
    r.bitmap = render(d, r.frame, false, limits.threads);
    return r;
}

Raster rasterExcellon(std::string_view text, double dpi, const ExcellonOptions &options, double margin, bool invert,
                      const Limits &limits)
{
    ExcellonDrawing e = parseExcellon(text, dpi, options, limits);
    if (e.holes == 0)
        throw Failure(NoImage, "no holes");
    Raster r;
    r.holes = e.holes;
    r.frame = frameFor(e.drawing, static_cast<int64_t>(std::nearbyint(margin)), limits);
    r.bitmap = render(e.drawing, r.frame, invert, limits.threads);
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
        if (data.size() + n > limits.maxInputBytes) {
            std::fclose(f);
            throw Failure(MemoryError, "input too large");
        }
        data.append(buf, n);
    }
    bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err)
        throw Failure(CannotOpenFile, "cannot read the input");
    return data;
}

namespace {

bool validDpi(double dpi) { return std::isfinite(dpi) && dpi > 0 && dpi <= kMaxDpi; }

template <class F> int32_t guarded(F &&f)
{
    try {
        return f();
    } catch (const Failure &e) {
        return e.code();
    } catch (const std::bad_alloc &) {
        return MemoryError;
    } catch (...) {
        return UnknownError;
    }
}

// The largest margin that can still describe an image.
constexpr double kMaxMargin = 1e9;

} // namespace

} // namespace plotvek

using namespace plotvek;

extern "C" PLOTVEK_API int32_t processGerber(double dpi, int32_t reserved1, int32_t reserved2, double reserved3,
                                             bool reserved4, double reserved5, double reserved6, double reserved7,
                                             const char *outputPath, const char *inputPath, int32_t *offsetX,
                                             int32_t *offsetY)
{
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !outputPath || !inputPath || !offsetX || !offsetY)
        return InvalidParameters;
    if (reserved1 != 0 || reserved2 != 0 || reserved3 != 0.0 || reserved4 || reserved5 != 0.0 || reserved6 != 1.0 ||
        reserved7 != 1.0)
        return NotImplemented;
    return guarded([&]() -> int32_t {
        Limits limits;
        std::string text = readFile(inputPath, limits);
        Raster r = rasterGerber(text, dpi, limits);
        if (!writeBmp(outputPath, r.bitmap, dpi))
            return OutputError;
        *offsetX = static_cast<int32_t>(r.frame.originX);
        *offsetY = static_cast<int32_t>(r.frame.originY);
        return Ok;
    });
}

extern "C" PLOTVEK_API int32_t processExcellon(double dpi, bool useMetricFormat, double contourMargin,
                                               bool invertPolarity, double reserved1, double reserved2,
                                               double reserved3, bool uniformDrills, bool uniformDrillsMillimeters,
                                               double uniformDrillDiameter, const char *outputPath,
                                               const char *inputPath, int32_t *drillCount, int32_t *offsetX,
                                               int32_t *offsetY)
{
    if (drillCount)
        *drillCount = 0;
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !outputPath || !inputPath || !drillCount || !offsetX || !offsetY)
        return InvalidParameters;
    if (!(std::isfinite(contourMargin) && contourMargin >= 0 && contourMargin <= kMaxMargin))
        return InvalidParameters;
    if (uniformDrills && !(std::isfinite(uniformDrillDiameter) && uniformDrillDiameter > 0 &&
                           uniformDrillDiameter * (uniformDrillsMillimeters ? dpi / 25.4 : dpi) < 1e9))
        return InvalidParameters;
    if (reserved1 != 0.0 || reserved2 != 1.0 || reserved3 != 1.0)
        return NotImplemented;
    return guarded([&]() -> int32_t {
        Limits limits;
        std::string text = readFile(inputPath, limits);
        ExcellonOptions o;
        o.metricByDefault = useMetricFormat;
        o.uniform = uniformDrills;
        o.uniformInMillimetres = uniformDrillsMillimeters;
        o.uniformDiameter = uniformDrillDiameter;
        Raster r = rasterExcellon(text, dpi, o, contourMargin, invertPolarity, limits);
        if (!writeBmp(outputPath, r.bitmap, dpi))
            return OutputError;
        *drillCount = r.holes;
        *offsetX = static_cast<int32_t>(r.frame.originX);
        *offsetY = static_cast<int32_t>(r.frame.originY);
        return Ok;
    });
}
