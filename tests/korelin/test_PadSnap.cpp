// SnapToGerberPad on small synthetic crops: which region is taken, where its
// centre lies, and the crops that hold no pad.
#include "KorelinTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using korelintest::Crop;
using korelintest::Mat;

namespace
{

struct Point {
    int x, y;
};

struct Case {
    const char *name;
    Crop crop;
    std::optional<Point> centre; // none: no pad
    int tolerance = 0;
};

std::vector<Case> cases()
{
    // 60 x 60 crops; the clicked point is the crop's centre (30, 30).
    std::vector<Case> c;
    c.push_back({"disc under the centre, off the middle", Crop(60, 60).disc(36, 27, 8), Point{36, 27}});
    c.push_back({"square beside the centre", Crop(60, 60).rect(20, 35, 34, 49), Point{27, 42}});
    c.push_back(
        {"oblong pad: the middle of its long axis", Crop(60, 60).rect(18, 23, 48, 33), Point{33, 28}});
    // Without the hole filled, the deepest points would lie in the copper ring.
    c.push_back({"drilled pad", Crop(60, 60).disc(30, 30, 14).disc(30, 30, 5, 255), Point{30, 30}});
    c.push_back({"pad with a trace running out of the crop",
                 Crop(60, 60).disc(27, 32, 8).rect(27, 31, 59, 33), Point{27, 32}, 1});
    c.push_back(
        {"two pads: the one nearer the centre", Crop(60, 60).disc(18, 30, 6).disc(44, 30, 6), Point{18, 30}});
    c.push_back({"grey levels up to 128 are dark", Crop(60, 60).disc(30, 30, 6, 128).disc(30, 10, 9, 129),
                 Point{30, 30}});
    // The black fill of a crop that reaches past the image's left edge lies nearer
    // the centre than the pad, but is no pad.
    c.push_back({"edge fill and a pad", Crop(60, 60).rect(0, 0, 27, 59).disc(42, 30, 5), Point{42, 30}});
    c.push_back({"corner fill and a pad", Crop(60, 60).rect(0, 0, 24, 59).rect(0, 0, 59, 20).disc(40, 40, 5),
                 Point{40, 40}});
    c.push_back({"only edge fill", Crop(60, 60).rect(0, 0, 27, 59), std::nullopt});
    c.push_back({"empty crop", Crop(60, 60), std::nullopt});
    c.push_back({"all dark", Crop(60, 60).rect(0, 0, 59, 59, 40), std::nullopt});
    return c;
}

TEST(KorelinPadSnap, FindsThePadCentreOrNone)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Mat m = c.crop.matrix();
        ASSERT_NE(m, nullptr);
        int32_t x = -99, y = -99;
        const bool found = SnapToGerberPad(m.get(), &x, &y);
        ASSERT_EQ(found, c.centre.has_value());
        if (!found) {
            EXPECT_EQ(x, -99); // outputs untouched
            EXPECT_EQ(y, -99);
            continue;
        }
        EXPECT_LE(std::abs(x - c.centre->x), c.tolerance) << "x " << x;
        EXPECT_LE(std::abs(y - c.centre->y), c.tolerance) << "y " << y;
    }
}

TEST(KorelinPadSnap, RefusesMatricesThatAreNotGrey)
{
    Mat colour(CreateMat(20, 20, KORELIN_MAT_BGRA));
    int32_t x = 0, y = 0;
    EXPECT_FALSE(SnapToGerberPad(colour.get(), &x, &y));
}

} // namespace
