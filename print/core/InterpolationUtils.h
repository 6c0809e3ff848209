#pragma once
// The interpolation codes of the print image: the item index of CBoxInterpol to
// its code, the code to the scale factor of the print image (TMarkerSet's
// ScaleImage) and to the short name of the print layer.
//
//   index  code     factor       name
//   0..3   4..1     4..1         "X4".."X1"
//   4..14  -2..-12  1/2..1/12    "D2".."D12"
//   other  0        1            ""
#include <QString>

#include <cstdint>

namespace zrm
{

inline constexpr int kInterpolationItems = 15;
inline constexpr int kInterpolationDefaultIndex = 3; // "X1"

int32_t InterpolationCodeFromIndex(int index);
// code > 0: the code; code < 0: 1 / -code; 0: 1.
double InterpolationFactor(int32_t code);
// 1..4: "X1".."X4"; -2..-12: "D2".."D12"; anything else: empty.
QString InterpolationName(int32_t code);

} // namespace zrm
