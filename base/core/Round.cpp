#include "Round.h"

#include <cmath>
#include <limits>

namespace zrm {

int64_t Round(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 as a double; anything at or beyond it cannot be represented.
    constexpr double lim = 9223372036854775808.0;
    if (x >= lim)
        return std::numeric_limits<int64_t>::max();
    if (x < -lim)
        return std::numeric_limits<int64_t>::min();
    // nearbyint honours the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; do it by hand so it never depends on that.
    double f = std::floor(x);
    double diff = x - f;
    double r;
    if (diff > 0.5)
        r = f + 1.0;
    else if (diff < 0.5)
        r = f;
    else
        r = (std::fmod(f, 2.0) == 0.0) ? f : f + 1.0;
    if (r >= lim)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
}

int64_t Round(float x) { return Round(static_cast<double>(x)); }

int32_t Round32(double x)
{
    int64_t v = Round(x);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace zrm
