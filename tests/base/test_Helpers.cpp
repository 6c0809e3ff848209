/*
 * Pins down the edge cases of number rounding, printf-style formatting and the limit on image
 * size. Formatting either succeeds completely or hands back the pattern untouched. The image limit
 * reads a budget shared by the whole process, so its test sets the override before each group of
 * checks and ends with it at zero.
 */
#include "Format.h"
#include "Round.h"

#include <gtest/gtest.h>

#include <limits>

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values beyond the integer range
// stop at its limits, and NaN gives 0.
TEST(Round, HalvesGoToEven)
{
    struct Case {
        double in;
        int64_t out;
    } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                 {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7, 7},  {1e300, std::numeric_limits<int64_t>::max()},
                 {-1e300, std::numeric_limits<int64_t>::min()}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case &c : cases)
        EXPECT_EQ(zrm::Round(c.in), c.out) << c.in;
    EXPECT_EQ(zrm::Round(2.5f), 2);
    EXPECT_EQ(zrm::Round(3.5f), 4);
    EXPECT_EQ(zrm::Round32(1e12), std::numeric_limits<int32_t>::max());
}

TEST(Format, MatchingPatterns)
{
    using zrm::Format;
    EXPECT_EQ(Format("Holes: %d Offset X: %d Y: %d", {12, -3, 4}), "Holes: 12 Offset X: -3 Y: 4");
    EXPECT_EQ(Format("Speed %.2f mm/s", {12.345}), "Speed 12.35 mm/s");
    EXPECT_EQ(Format("%s - %s", {"a", QString::fromUtf8("ы")}), QString::fromUtf8("a - ы"));
    EXPECT_EQ(Format("100%% %5d|%-4s|%x|%X|%u", {7, "ab", 255, 255, 3u}), "100%     7|ab  |ff|FF|3");
    EXPECT_EQ(Format("%g %e", {0.5, 1500.0}), "0.5 1.500000e+03");
    EXPECT_EQ(Format("%f", {2}), "2.000000"); // an integer is a fine number for %f
    EXPECT_EQ(Format("no args", {}), "no args");
}

TEST(Format, MismatchShowsPatternUnformatted)
{
    using zrm::Format;
    const char *patterns[] = {"%d", "%s %s", "%d %d", "%q", "%", "%.f%", "%5000d"};
    // Starts as true, so the false checked below must have been written by Format.
    bool ok = true;
    EXPECT_EQ(Format("%d", {}, &ok), "%d");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Format("%s", {1}), "%s");
    EXPECT_EQ(Format("%d", {"text"}), "%d");
    EXPECT_EQ(Format("%f", {"1.5"}), "%f");
    EXPECT_EQ(Format("%d", {1, 2}), "%d");   // too many
    EXPECT_EQ(Format("%d %d", {1}), "%d %d"); // too few
    for (const char *p : patterns)
        EXPECT_EQ(Format(p, {"x"}), QString(p)) << p;
}

#include "ImageCap.h"

TEST(ImageCap, PixelAndMemoryRules)
{
    // With a budget of 1000 bytes, 10×100×1 fits exactly and 10×101×1 = 1010 does not. The factor
    // 2.5 turns 500 bytes into 1250, which is refused.
    zrm::ImageCapBudgetOverride() = 1000;
    EXPECT_TRUE(zrm::ImageFitsCap(10, 100, 1));
    EXPECT_FALSE(zrm::ImageFitsCap(10, 101, 1));
    EXPECT_FALSE(zrm::ImageFitsCap(10, 50, 1, 2.5)); // working copies count
    EXPECT_FALSE(zrm::ImageFitsCap(0, 10, 1));
    EXPECT_FALSE(zrm::ImageFitsCap(10, -1, 1));
    // An unlimited budget leaves only the pixel rule: 46340×46340 = 2147395600 is just under 2^31.
    // The product of the largest 64-bit width and 2 must be refused, not wrap round.
    zrm::ImageCapBudgetOverride() = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(zrm::ImageFitsCap(1000000, 1000000, 1)); // 2^31 pixels or more never fit
    EXPECT_FALSE(zrm::ImageFitsCap(std::numeric_limits<std::int64_t>::max(), 2, 1));
    EXPECT_TRUE(zrm::ImageFitsCap(46340, 46340, 1));
    zrm::ImageCapBudgetOverride() = 0;
    EXPECT_GT(zrm::ImageCapAvailableBytes(), 0u);
}
