// Any byte string given to the Gerber reader ends in an image or a result code,
// never in a crash, a hang or a leak.
#include "Convert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    plotvek::Limits limits;
    limits.threads = 2;
    limits.maxImageBytes = 256 << 10;
    limits.maxObjects = 20000;
    try {
        plotvek::rasterGerber(std::string_view(reinterpret_cast<const char *>(data), size), 200, limits);
    } catch (const plotvek::Failure &) {
    }
    return 0;
}
