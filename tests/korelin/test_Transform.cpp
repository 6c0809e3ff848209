// The affine correction and the effects, through the C interface (and the tile
// size of the engine).
#include "ImageCap.h"
#include "KorelinTest.h"
#include "KorelinTransform.h"
#include "KorelinTransformPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using korelintest::Mat;

namespace
{

constexpr double kPi = 3.14159265358979323846;
// The codes the transform accepts; 5, -1 and -13, just outside these two runs, are tested as
// refusals further down.
const int32_t kCodes[] = {0, 1, 2, 3, 4, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12};

// A grey matrix of the size, white, bottom row first, painted through the callback.
Mat greyImage(int cols, int rows, const std::function<uint8_t(int, int)> &value)
{
    // The argument order turns round here: this helper takes columns first, CreateMat takes rows
    // first.
    Mat m(CreateMat(rows, cols, KORELIN_MAT_GREY));
    TMatInfo info{};
    if (!m || !GetMatInfo(m.get(), &info))
        return nullptr;
    // The callback runs once per pixel, row by row from row 0 and left to right. Painters that
    // draw from a random generator depend on this order for a repeatable picture.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            GetMatData(m.get())[int64_t(info.Step) * r + c] = value(c, r);
    return m;
}

// There is no range check, so callers must keep c and r inside the matrix. Step is used for the
// row offset because a row may be longer than its pixels.
uint8_t at(void *m, int c, int r)
{
    TMatInfo info{};
    GetMatInfo(m, &info);
    return GetMatData(m)[int64_t(info.Step) * r + c];
}

TMatInfo infoOf(void *m)
{
    TMatInfo info{};
    GetMatInfo(m, &info);
    return info;
}

// Machine = diag(sx, sy) * R(angle) * (mirror) * pixel + (tx, ty), rounded to machine units.
TPos toMachine(TPos p, double sx, double sy, double deg, bool mirrored, double tx, double ty)
{
    // The mirror negates X before the rotation, and the scales act after it. With sx 1, sy 1.3 and
    // 3 degrees, pixel (100, 0) gives 99.86 and 6.80, rounded to (100, 7).
    const double a = deg * kPi / 180, x = mirrored ? -p.X : p.X, y = p.Y;
    return {int32_t(std::lround(sx * (std::cos(a) * x - std::sin(a) * y) + tx)),
            int32_t(std::lround(sy * (std::sin(a) * x + std::cos(a) * y) + ty))};
}

// The ratio is sy over sx, so the Y scale of a case is sx * ratio.
struct Case {
    int32_t code;
    double sx, ratio, deg;
    bool mirrored;
};

// The property: dots drawn at the three image points of the markers are found in
// the print image where the conversions put the machine points:
//   x = (X + shiftX) * F,  r = (Y / ratio + shiftY) * F.
TEST(KorelinTransform, MarkerDotsLandWhereTheConversionsPutTheMachinePoints)
{
    // The fixed seed gives the same cases in each run, so a failure can be repeated. Each code
    // gets three random maps, the third of them mirrored.
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> angle(-5, 5), ratio(0.5, 2), scale(0.8, 1.6);
    std::vector<Case> cases;
    for (int32_t code : kCodes)
        for (int k = 0; k < 3; ++k)
            cases.push_back({code, scale(rng), ratio(rng), angle(rng), k == 2});

    // Each dot lies whole inside the matrix, the farthest ones reaching column 280 and row 220, so
    // no centre of gravity is shifted by clipping.
    const int cols = 300, rows = 240, radius = 20;
    const TPos img[3] = {{40, 40}, {260, 40}, {40, 200}};
    Mat in = greyImage(cols, rows, [&](int c, int r) {
        for (const TPos &p : img)
            if ((c - p.X) * (c - p.X) + (r - p.Y) * (r - p.Y) <= radius * radius)
                return uint8_t(0);
        return uint8_t(255);
    });
    ASSERT_TRUE(in);

    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "code " << k.code << " sx " << k.sx << " ratio " << k.ratio
                                        << " angle " << k.deg << (k.mirrored ? " mirrored" : ""));
        const double sy = k.sx * k.ratio;
        TAix points{};
        points.A = {img[0], img[1], img[2]};
        TPos machine[3];
        // The offset puts the machine points far from the origin, with negative Y, so a wrong or
        // missing shift cannot go unnoticed.
        for (int i = 0; i < 3; ++i)
            machine[i] = toMachine(img[i], k.sx, sy, k.deg, k.mirrored, 5000, -3000);
        points.B = {machine[0], machine[1], machine[2]};

        void *raw = nullptr;
        TTransformationResult res{};
        ASSERT_TRUE(ProcessTransformWithMat(in.get(), &raw, &points, &res, k.code));
        // From here the Mat owns the result, so it is released at the end of the pass even when a
        // later assertion leaves the test.
        Mat out(raw);
        const TMatInfo info = infoOf(out.get());
        double f = 0;
        ASSERT_TRUE(KorelinInterpolationFactor(k.code, &f));
        // For codes 2, 3 and 4 the print width must be a whole multiple of the code.
        if (k.code >= 2) {
            EXPECT_EQ(info.Cols % k.code, 0);
        }

        // The tolerance covers the rounding of machine points to whole units. At the smallest
        // scales the 160 rows between two markers become 160 * 0.8 * 0.5 = 64 units, so an error
        // of one unit is already about 1.6 percent.
        EXPECT_NEAR(res.scaleX, k.sx, 0.02 * k.sx);
        EXPECT_NEAR(res.scaleYtoXRatio, k.ratio, 0.02 * k.ratio);
        // A mirrored map turns the image's X axis to the opposite direction, so k.deg is no longer
        // the angle to expect there.
        if (!k.mirrored) {
            EXPECT_NEAR(res.angleRotation, k.deg, 0.5);
            EXPECT_NEAR(res.horAngle, k.deg, 0.5);
        }

        // Dividing Y by the ratio cancels the unequal scales, so one radius serves both
        // directions.
        const double dotRadius = radius * k.sx * f; // in print pixels, round on the board
        for (const TPos &m : machine) {
            // The expected place is computed from the reported shifts and ratio, not from the
            // case's own values, so the result record and the picture must agree with each other.
            const double ex = (m.X + double(res.shiftX)) * f;
            const double er = (m.Y / res.scaleYtoXRatio + double(res.shiftY)) * f;
            // The window holds the whole dot with some room for error, yet stays clear of the
            // other markers, which are at least 160 source pixels away against a reach of about
            // 30. The loops clamp it to the matrix, as the pixel reader checks no range.
            const int reach = int(std::ceil(dotRadius * 1.5)) + 3;
            double sw = 0, swx = 0, swr = 0;
            for (int r = std::max(0, int(er) - reach); r <= std::min(info.Rows - 1, int(er) + reach); ++r)
                for (int c = std::max(0, int(ex) - reach); c <= std::min(info.Cols - 1, int(ex) + reach);
                     ++c) {
                    // Darkness is the weight: white adds nothing and grey edge pixels count in
                    // part, which gives the centre to a fraction of a pixel.
                    const double w = 255 - at(out.get(), c, r);
                    sw += w;
                    swx += w * c;
                    swr += w * r;
                }
            // This also guards the divisions below against a window that is entirely white.
            ASSERT_GT(sw, 0) << "no dot near (" << ex << ", " << er << ")";
            EXPECT_NEAR(swx / sw, ex, 0.75);
            EXPECT_NEAR(swr / sw, er, 0.75);
        }
    }
}

// Tiles of 16 pixels: a vertical line across many seams stays whole, and the
// picture equals the one made in large tiles up to the warp's fixed-point rounding.
TEST(KorelinTransform, TileSeamsLeaveNoMark)
{
    const int cols = 120, rows = 160;
    Mat in = greyImage(cols, rows, [](int c, int) { return uint8_t(c == 60 || c == 61 ? 0 : 255); });
    TAix points{};
    points.A = {{0, 0}, {100, 0}, {0, 100}};
    // The machine points are whole numbers: (0, 0), (100, 7) and (-5, 130). The slight tilt makes
    // the line drift across columns, so it meets tile borders in both directions.
    points.B = {toMachine({0, 0}, 1, 1.3, 3, false, 0, 0), toMachine({100, 0}, 1, 1.3, 3, false, 0, 0),
                toMachine({0, 100}, 1, 1.3, 3, false, 0, 0)};
    TTransformationResult res{};
    void *big = nullptr, *small = nullptr;
    // The tile size is a setting of the engine and not an argument, so it is set before each run
    // and put back to 0 afterwards for the tests that follow.
    korelin::SetTileSize(0);
    ASSERT_TRUE(ProcessTransformWithMat(in.get(), &big, &points, &res, 2));
    korelin::SetTileSize(16);
    ASSERT_TRUE(ProcessTransformWithMat(in.get(), &small, &points, &res, 2));
    korelin::SetTileSize(0);
    Mat a(big), b(small);
    const TMatInfo info = infoOf(a.get());
    // Equal sizes must be certain before the loop reads both pictures with the same coordinates.
    ASSERT_EQ(info.Cols, infoOf(b.get()).Cols);
    ASSERT_EQ(info.Rows, infoOf(b.get()).Rows);
    int maxDiff = 0, rowsWithLine = 0;
    for (int r = 0; r < info.Rows; ++r) {
        int darkest = 255;
        for (int c = 0; c < info.Cols; ++c) {
            maxDiff = std::max(maxDiff, std::abs(int(at(a.get(), c, r)) - int(at(b.get(), c, r))));
            // Only the picture made of small tiles is searched for the line. A gap at a seam would
            // leave a row with no dark pixel.
            darkest = std::min<int>(darkest, at(b.get(), c, r));
        }
        // Rows the line crosses: the tilted image edges stay within 20 rows of the ends.
        if (r >= 20 && r < info.Rows - 20) {
            ++rowsWithLine;
            EXPECT_LT(darkest, 100) << "row " << r;
        }
    }
    // This keeps the test from passing on a picture so short that hardly any row was examined.
    EXPECT_GT(rowsWithLine, 250);
    EXPECT_LE(maxDiff, 8);
}

TEST(KorelinTransform, RefusalsLeaveEverythingAsItWas)
{
    Mat in = greyImage(50, 40, [](int, int) { return uint8_t(255); });
    // The good points are a plain shift by (10, 10), so each refusal below comes from the one part
    // that was replaced.
    const TAix good{{{0, 0}, {40, 0}, {0, 30}}, {{10, 10}, {50, 10}, {10, 40}}};
    struct Refusal {
        const char *what;
        TAix points;
        int32_t code;
        TKorelinPlanStatus status;
    } refusals[] = {
        {"image points on a line", {{{0, 0}, {20, 0}, {40, 0}}, good.B}, 1, KORELIN_PLAN_ON_ONE_LINE},
        {"machine points on a line", {good.A, {{0, 0}, {10, 10}, {20, 20}}}, 1, KORELIN_PLAN_ON_ONE_LINE},
        // Consecutive Fibonacci numbers: off a line by one in whole numbers, on it in doubles.
        {"machine points on a line in doubles",
         {good.A, {{0, 0}, {267914296, 165580141}, {165580141, 102334155}}},
         1,
         KORELIN_PLAN_ON_ONE_LINE},
        {"coinciding points", {{{5, 5}, {5, 5}, {0, 30}}, good.B}, 1, KORELIN_PLAN_ON_ONE_LINE},
        {"code 5", good, 5, KORELIN_PLAN_BAD_CODE},
        {"code -1", good, -1, KORELIN_PLAN_BAD_CODE},
        {"code -13", good, -13, KORELIN_PLAN_BAD_CODE},
        {"a side past 32 bits", {good.A, {{0, 0}, {2000000000, 0}, {0, 1500000000}}}, 1, KORELIN_PLAN_TOO_LARGE},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        TKorelinTransformPlan plan{};
        // An arbitrary marker: if a refused plan wrote the factor, the 9 would be gone.
        plan.Factor = 9;
        EXPECT_EQ(KorelinPlanTransformStatus(50, 40, &r.points, r.code, &plan), r.status);
        EXPECT_EQ(plan.Factor, 9); // untouched
        // Here the sizes are reported although the plan is refused. 2000000000 units over 40
        // pixels make 50000000 a pixel, so the width is 2450000001, past the int32 limit of
        // 2147483647, while the height of 1950000001 would still fit.
        if (r.status == KORELIN_PLAN_TOO_LARGE) {
            // 50 million machine units a pixel, over 49 columns and 39 rows of steps.
            EXPECT_EQ(plan.Cols, int64_t(49) * 50000000 + 1);
            EXPECT_EQ(plan.Rows, int64_t(39) * 50000000 + 1);
        }
        TTransformationResult res{};
        res.scaleX = 7;
        // The output starts as the input handle to show that it is cleared. The input must survive
        // each refusal, since the next pass uses it again.
        void *out = in.get();
        EXPECT_FALSE(ProcessTransformWithMat(in.get(), &out, &r.points, &res, r.code));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(res.scaleX, 7);
    }
    // A colour matrix is no calibration image.
    Mat colour(CreateMat(40, 50, KORELIN_MAT_BGR));
    TTransformationResult res{};
    void *out = nullptr;
    EXPECT_FALSE(ProcessTransformWithMat(colour.get(), &out, &good, &res, 1));
    EXPECT_EQ(out, nullptr);
}

TEST(KorelinTransform, AResultOverTheCapIsRefusedBeforeItIsMade)
{
    Mat in = greyImage(50, 40, [](int, int) { return uint8_t(255); });
    const TAix points{{{0, 0}, {40, 0}, {0, 30}}, {{0, 0}, {400, 0}, {0, 300}}}; // ten machine units a pixel
    TKorelinTransformPlan plan;
    // The plan gives the result's size without making the picture, so the budget can be set to the
    // exact byte. The input already exists by then and is not affected by the budget.
    ASSERT_TRUE(KorelinPlanTransform(50, 40, &points, 4, &plan));
    EXPECT_EQ(plan.Cols % 4, 0);
    // A grey result takes one byte a pixel, so the pixel count is the byte count. The columns
    // include the widening to a multiple of 4.
    const uint64_t bytes = uint64_t(plan.Cols * plan.Rows);
    zrm::ImageCapBudgetOverride() = bytes - 1;
    TTransformationResult res{};
    res.scaleX = 7;
    void *out = nullptr;
    EXPECT_FALSE(ProcessTransformWithMat(in.get(), &out, &points, &res, 4));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(res.scaleX, 7);
    // One byte less was refused and the exact size must pass, so the limit is inclusive and the
    // plan must predict the real size.
    zrm::ImageCapBudgetOverride() = bytes;
    EXPECT_TRUE(ProcessTransformWithMat(in.get(), &out, &points, &res, 4));
    EXPECT_EQ(infoOf(out).Cols, plan.Cols);
    EXPECT_EQ(infoOf(out).Rows, plan.Rows);
    // The handle was not wrapped in a Mat, so it is released by hand.
    ReleaseMat(out);
    zrm::ImageCapBudgetOverride() = 0;
}

TEST(KorelinTransform, ARaisedCancelFlagStopsTheTiles)
{
    cv::Mat in(64, 64, CV_8UC1, cv::Scalar(255));
    const TAix points{{{0, 0}, {40, 0}, {0, 30}}, {{0, 0}, {40, 0}, {0, 30}}};
    // The flag is up before the call, so the outcome does not depend on timing or on a second
    // thread.
    std::atomic<bool> cancel{true};
    TTransformationResult res{};
    EXPECT_EQ(korelin::TransformImage(in, points, 1, &res, &cancel), nullptr);
    const int32_t params[4] = {-1, 0, 0, 1};
    EXPECT_EQ(korelin::OptimizeImage(in, params, &cancel), nullptr);
    // The same input and points now succeed, which proves that the null result above came from the
    // flag.
    cancel = false;
    EXPECT_NE(korelin::TransformImage(in, points, 1, &res, &cancel), nullptr);
}

// A 1-pixel vertical and a 1-pixel horizontal line, each short of the edges.
Mat crossImage()
{
    // The vertical line covers rows 10 to 49 of column 20, 40 pixels; the horizontal one covers
    // columns 40 to 69 of row 30, 30 pixels. They are far enough apart that the thickening tested
    // below does not join them.
    return greyImage(80, 60, [](int c, int r) {
        const bool vertical = c == 20 && r >= 10 && r < 50;
        const bool horizontal = r == 30 && c >= 40 && c < 70;
        return uint8_t(vertical || horizontal ? 0 : 255);
    });
}

// Dark pixels of a column or a row.
int darkInColumn(void *m, int c)
{
    int n = 0;
    for (int r = 0; r < infoOf(m).Rows; ++r)
        n += at(m, c, r) < 128;
    return n;
}
// The range is half open, c0 included and c1 not, so that a caller can leave the other line out of
// the count.
int darkInRow(void *m, int r, int c0, int c1)
{
    int n = 0;
    for (int c = c0; c < c1; ++c)
        n += at(m, c, r) < 128;
    return n;
}

TEST(KorelinEffects, ThicknessGrowsAndShrinksAlongItsAxisOnly)
{
    Mat in = crossImage();
    // A negative value adds its size on both sides: -3 in X makes the width 1 + 2 * 3 = 7, and -2
    // in Y the length 40 + 2 * 2 = 44. A positive 1 takes a pixel from each side, which wipes out
    // a line one pixel wide, so width and length are both 0.
    struct Row {
        int px, py;
        int verticalWidth, verticalLength; // of the 1 x 40 vertical line
    } rows[] = {
        {-1, 0, 3, 40}, {-3, 0, 7, 40}, {0, -2, 1, 44}, {-2, -2, 5, 44}, {1, 0, 0, 0}, {0, 0, 1, 40},
    };
    for (const Row &t : rows) {
        SCOPED_TRACE(testing::Message() << "params " << t.px << ", " << t.py);
        const int32_t params[4] = {t.px, t.py, 0, 1};
        void *raw = nullptr;
        ASSERT_TRUE(ImageOptimizationWithMat(in.get(), &raw, params));
        Mat out(raw);
        EXPECT_EQ(infoOf(out.get()).Cols, 80);
        EXPECT_EQ(infoOf(out.get()).Rows, 60);
        int width = 0;
        // Row 25 crosses the vertical line only: even 2 pixels thicker, the horizontal line
        // reaches no lower than row 28.
        for (int c = 0; c < 40; ++c)
            width += at(out.get(), c, 25) < 128;
        EXPECT_EQ(width, t.verticalWidth);
        EXPECT_EQ(darkInColumn(out.get(), 20), t.verticalLength);
        // The horizontal line: X thickness lengthens it, Y thickness widens it.
        if (t.px <= 0) {
            // Starting at column 30 leaves out the vertical line, which reaches column 23 at most.
            // With -2 in both directions the horizontal line becomes 34 long and 5 wide.
            EXPECT_EQ(darkInRow(out.get(), 30, 30, 80), 30 + 2 * -t.px);
            EXPECT_EQ(darkInColumn(out.get(), 55), 1 + 2 * -t.py);
        }
    }
    // The source is not changed.
    EXPECT_EQ(at(in.get(), 20, 25), 0);
    EXPECT_EQ(at(in.get(), 21, 25), 255);
}

TEST(KorelinEffects, NoiseReductionRemovesSpecksAndGivesBlackAndWhite)
{
    Mat in = greyImage(60, 40, [](int c, int r) {
        if (c == 10 && r == 10)
            return uint8_t(0); // a speck
        // Neither 40 nor 230 is pure black or white, so the final check fails if the levels are
        // merely copied.
        if (c >= 30 && c < 50 && r >= 10 && r < 30)
            return uint8_t(40); // a pad in dark grey
        return uint8_t(230);
    });
    for (int index = 1; index <= 5; ++index) {
        SCOPED_TRACE(index);
        // Zero thickness in both directions leaves the noise step as the only effect at work.
        const int32_t params[4] = {0, 0, index, 1};
        void *raw = nullptr;
        ASSERT_TRUE(ImageOptimizationWithMat(in.get(), &raw, params));
        Mat out(raw);
        EXPECT_EQ(at(out.get(), 10, 10), 255);
        EXPECT_EQ(at(out.get(), 40, 20), 0);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 60; ++c)
                ASSERT_TRUE(at(out.get(), c, r) == 0 || at(out.get(), c, r) == 255);
    }
    // Noise indexes 6 and -1 lie just outside the accepted 0 to 5; the third set is refused for
    // its X thickness.
    const int32_t bad[][4] = {{0, 0, 6, 1}, {0, 0, -1, 1}, {1001, 0, 0, 1}};
    for (const auto &p : bad) {
        void *out = in.get();
        EXPECT_FALSE(ImageOptimizationWithMat(in.get(), &out, p));
        EXPECT_EQ(out, nullptr);
    }
}

// Bands of 8 rows give the very picture of one band.
TEST(KorelinEffects, BandsGiveThePictureOfTheWhole)
{
    std::mt19937 rng(7);
    Mat in = greyImage(70, 90, [&](int, int) { return uint8_t(rng() % 3 == 0 ? 0 : 255); });
    // Growing in X, shrinking in Y and noise reduction together make a pixel depend on its
    // neighbours, so a band that ignored the rows beyond its own edge would differ there.
    const int32_t params[4] = {-2, 3, 2, 1};
    // 1000 exceeds the 90 rows, so this run is a single band. With 8 there are eleven full bands
    // and a last one of 2 rows, which tests the short remainder too.
    korelin::SetTileSize(1000);
    void *whole = nullptr, *banded = nullptr;
    ASSERT_TRUE(ImageOptimizationWithMat(in.get(), &whole, params));
    korelin::SetTileSize(8);
    ASSERT_TRUE(ImageOptimizationWithMat(in.get(), &banded, params));
    korelin::SetTileSize(0);
    Mat a(whole), b(banded);
    for (int r = 0; r < 90; ++r)
        for (int c = 0; c < 70; ++c)
            ASSERT_EQ(at(a.get(), c, r), at(b.get(), c, r)) << c << ", " << r;
}

} // namespace
