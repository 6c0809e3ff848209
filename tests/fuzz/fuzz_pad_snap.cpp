// Pad snapping on arbitrary crops: never a crash, and a found centre always lies
// inside the crop. The first two bytes give the width and height (1..64), the
// rest the grey levels row by row (missing pixels are light).
#include "korelin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int32_t cols = 1 + data[0] % 64, rows = 1 + data[1] % 64;
    void *m = CreateMat(rows, cols, KORELIN_MAT_GREY);
    TMatInfo info{};
    if (!m || !GetMatInfo(m, &info))
        std::abort();
    std::size_t next = 2;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
            GetMatData(m)[int64_t(info.Step) * y + x] = next < size ? data[next++] : 255;
    int32_t px = -1, py = -1;
    if (SnapToGerberPad(m, &px, &py) && (px < 0 || px >= cols || py < 0 || py >= rows))
        std::abort();
    ReleaseMat(m);
    return 0;
}
