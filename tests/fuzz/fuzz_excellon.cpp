// Any byte string given to the Excellon reader ends in an image or a result
// code, never in a crash, a hang or a leak. The first byte picks the options.
#include "Convert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    plotvek::Limits limits;
    limits.threads = 2;
    limits.maxImageBytes = 256 << 10;
    limits.maxObjects = 20000;
    plotvek::ExcellonOptions o;
    o.metricByDefault = data[0] & 1;
    o.uniform = data[0] & 2;
    o.uniformInMillimetres = data[0] & 4;
    o.uniformDiameter = 0.5;
    const bool invert = data[0] & 8;
    const double margin = (data[0] >> 4) * 1.5;
    try {
        plotvek::rasterExcellon(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), 200, o,
                                margin, invert, limits);
    } catch (const plotvek::Failure &) {
    }
    return 0;
}
