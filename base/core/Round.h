#pragma once
// Rounding used everywhere a floating-point value becomes an integer:
// to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
#include <cstdint>

namespace zrm {

// Rounds x half-to-even. Values outside the int64 range saturate; NaN gives 0.
int64_t Round(double x);
int64_t Round(float x);

// The same, clamped to the int32 range.
int32_t Round32(double x);

} // namespace zrm
