// The two exported C functions.
#include "Convert.h"
#include "plotvek.h"

#include <cmath>
#include <filesystem>
#include <new>

namespace plotvek {
namespace {

// Accepts 0 < dpi <= kMaxDpi. NaN and the infinities fail isfinite(), so the scale factors
// computed from dpi later on are finite and positive.
bool validDpi(double dpi) { return std::isfinite(dpi) && dpi > 0 && dpi <= kMaxDpi; }

// Runs the body and turns whatever it throws into a result code, so that no C++ exception crosses
// the extern "C" boundary. A Failure keeps its own code, a failed allocation becomes MemoryError
// and the rest UnknownError.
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

// The warnings of the calling thread's last conversion.
thread_local std::string t_warnings;

} // namespace

} // namespace plotvek

using namespace plotvek;

extern "C" PLOTVEK_API int32_t processGerber(double dpi, int32_t reserved1, int32_t reserved2, double reserved3,
                                             bool reserved4, double reserved5, double reserved6, double reserved7,
                                             const char *outputPath, const char *inputPath, int32_t *offsetX,
                                             int32_t *offsetY)
{
    // Cleared before the arguments are checked, so a rejected call does not leave the warnings of
    // the thread's previous conversion behind.
    t_warnings.clear();
    // The outputs are zeroed ahead of the checks, hence the separate null tests; a call that is
    // refused or fails to parse reports 0.
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !outputPath || !inputPath || !offsetX || !offsetY)
        return InvalidParameters;
    // The reserved arguments must hold their neutral values, 0, false or 1. Anything else, NaN
    // included, gets a code of its own rather than being ignored.
    if (reserved1 != 0 || reserved2 != 0 || reserved3 != 0.0 || reserved4 || reserved5 != 0.0 || reserved6 != 1.0 ||
        reserved7 != 1.0)
        return NotImplemented;
    return guarded([&]() -> int32_t {
        Limits limits;
        std::string text = readFile(inputPath, limits);
        const std::string folder = std::filesystem::path(inputPath).parent_path().string();
        Raster r = rasterGerber(text, dpi, limits, &folder);
        // The offsets are set after the bitmap has been written, so OutputError leaves them at 0.
        if (!writeBmp(outputPath, r.bitmap, dpi))
            return OutputError;
        *offsetX = static_cast<int32_t>(r.frame.originX);
        *offsetY = static_cast<int32_t>(r.frame.originY);
        t_warnings = r.warnings.text();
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
    t_warnings.clear();
    if (drillCount)
        *drillCount = 0;
    if (offsetX)
        *offsetX = 0;
    if (offsetY)
        *offsetY = 0;
    if (!validDpi(dpi) || !outputPath || !inputPath || !drillCount || !offsetX || !offsetY)
        return InvalidParameters;
    // The upper bound also keeps the margin within int64 when rasterExcellon() rounds it.
    if (!(std::isfinite(contourMargin) && contourMargin >= 0 && contourMargin <= kMaxMargin))
        return InvalidParameters;
    // The diameter is checked when uniform drills are asked for, and in pixels: 0.8 mm at 1000 dpi
    // is 0.8 * 1000 / 25.4, about 31.5.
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
        t_warnings = r.warnings.text();
        return Ok;
    });
}

extern "C" PLOTVEK_API const char *plotvekLastWarnings(void)
{
    // The pointer leads into the calling thread's own string. The next conversion on that thread
    // clears it, so a caller who needs the text longer must copy it first.
    return t_warnings.c_str();
}
