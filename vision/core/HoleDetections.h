#pragma once
// The last result of the continuous hole detection, shared by the hole search
// (which fills it) and the camera sight (which draws its boxes).
#include "sorvane.h"

#include <array>

namespace zrm
{

// The most records a search hands back.
constexpr int kMaxHoleDetections = 64;

struct THoleDetections {
    std::array<THoleDetection, kMaxHoleDetections> FDetections{};
    int FFoundCount = 0; // 0 to kMaxHoleDetections valid records at the front
};

} // namespace zrm
