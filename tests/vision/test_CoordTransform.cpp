// Camera pixels to machine positions: the scale from a training and the target
// of a move, with the rounding, the untrained axes and the targets that must
// not go out.
#include "CoordTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace zrm;

namespace
{

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// CalcScale divides the machine distance between the two training positions by the pixel distance,
// one axis at a time. For "trained", X is (1500 - 1000) / (200 - 100) = 5 and Y is (1800 - 2000) /
// (50 - 100) = 4. The sign stays when an axis runs the other way, and an axis without any pixel
// distance gets 0, the value that stands for untrained.
TEST(CoordTransform, CalcScaleFromTheTwoPositions)
{
    struct Case {
        const char *what;
        TIntPair camA, camB, machA, machB;
        double scaleX, scaleY;
    };
    const Case cases[] = {
        {"trained", {100, 100}, {200, 50}, {1000, 2000}, {1500, 1800}, 5.0, 4.0},
        {"image against the machine", {10, 10}, {20, 20}, {0, 0}, {-30, 70}, -3.0, 7.0},
        {"same column: X untrained", {50, 10}, {50, 30}, {0, 0}, {900, 40}, 0.0, 2.0},
        {"no pixel offset at all", {7, 7}, {7, 7}, {0, 0}, {100, 100}, 0.0, 0.0},
        // 32-bit differences would wrap here.
        {"extremes", {kMin, 0}, {kMax, 1}, {kMin, 0}, {kMax, 1}, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        TCoordTransform t;
        t.CamA = c.camA;
        t.CamB = c.camB;
        t.MachA = c.machA;
        t.MachB = c.machB;
        t.CalcScale();
        EXPECT_DOUBLE_EQ(t.ScaleX, c.scaleX) << c.what;
        EXPECT_DOUBLE_EQ(t.ScaleY, c.scaleY) << c.what;
    }
}

// The target is DstBase + (SrcPoint - SrcBase) * scale, rounded per axis. In "drag" X is 1000 + 10
// * 5 = 1050 and Y is 2000 - 10 * 4 = 1960.
TEST(CoordTransform, MapPointRoundsHalvesToEvenAndRefusesTargetsOutsideInt32)
{
    struct Case {
        const char *what;
        TIntPair dstBase, srcBase, srcPoint;
        double scaleX, scaleY;
        bool sendable;
        TIntPair dst;
    };
    // In every false row both axes fall back to DstBase, even if only one left the int32 range. An
    // untrained row returns true with the same fallback, so it stands for a move to where the
    // machine already is. The last row's offset is 4294967295 pixels, times 1e-9 about 4.29, hence
    // 4; a 32-bit difference would wrap to -1 and give 0.
    const Case cases[] = {
        {"drag", {1000, 2000}, {320, 240}, {330, 230}, 5.0, 4.0, true, {1050, 1960}},
        {"halves to even", {0, 0}, {0, 0}, {1, 1}, 2.5, 3.5, true, {2, 4}},
        {"negative halves", {0, 0}, {0, 0}, {-1, -1}, 2.5, 3.5, true, {-2, -4}},
        {"zero delta", {5, 6}, {40, 40}, {40, 40}, 5.0, 4.0, true, {5, 6}},
        {"X untrained blocks both", {1000, 2000}, {0, 0}, {10, 10}, 0.0, 4.0, true, {1000, 2000}},
        {"Y untrained blocks both", {1000, 2000}, {0, 0}, {10, 10}, 5.0, 0.0, true, {1000, 2000}},
        {"not finite counts as untrained", {1, 2}, {0, 0}, {10, 10}, kInf, 4.0, true, {1, 2}},
        {"NaN counts as untrained", {1, 2}, {0, 0}, {10, 10}, 1.0, std::nan(""), true, {1, 2}},
        {"up to the limit", {kMax - 10, kMin + 10}, {0, 0}, {10, -10}, 1.0, 1.0, true, {kMax, kMin}},
        {"one past the limit", {kMax - 10, 0}, {0, 0}, {11, 0}, 1.0, 1.0, false, {kMax - 10, 0}},
        {"below the limit", {0, kMin}, {0, 0}, {0, 1}, 1.0, -1.0, false, {0, kMin}},
        {"a huge scale", {0, 0}, {0, 0}, {1, 1}, 1e300, 1.0, false, {0, 0}},
        {"pixel offset wider than int32", {0, 0}, {kMin, 0}, {kMax, 0}, 1e-9, 1.0, true, {4, 0}},
    };
    for (const Case &c : cases) {
        TCoordTransform t;
        t.DstBase = c.dstBase;
        t.SrcBase = c.srcBase;
        t.SrcPoint = c.srcPoint;
        t.ScaleX = c.scaleX;
        t.ScaleY = c.scaleY;
        // A value that no row expects, so the check of DstPoint fails if MapPoint returns without
        // writing it.
        t.DstPoint = {123, 456};
        EXPECT_EQ(t.MapPoint(), c.sendable) << c.what;
        EXPECT_EQ(t.DstPoint, c.dst) << c.what;
    }
}

} // namespace
