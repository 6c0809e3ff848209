// SnapToCameraHole on drawn camera frames: noisy discs, the circle nearest the
// centre, the radius range, boards with pads and traces beside the holes (only
// a hole is found, or none), frames without a hole and refused arguments.
#include "KorelinTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using korelintest::Mat;

namespace
{

struct Disc {
    double cx, cy, r;
};

// A grey frame (top row first): dark discs (level 50) on a light ground (190),
// their edges anti-aliased by 4 x 4 samples a pixel, plus Gaussian noise.
Mat cameraFrame(int cols, int rows, const std::vector<Disc> &discs, double noise, unsigned seed = 7,
                int disc = 50, int ground = 190)
{
    Mat m(CreateMat(rows, cols, KORELIN_MAT_GREY));
    TMatInfo info{};
    if (!m || !GetMatInfo(m.get(), &info))
        return nullptr;
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // Sixteenths of the pixel inside a disc: counted only near an edge.
            int inside = 0;
            for (const Disc &d : discs) {
                const double dist = std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy);
                if (dist <= d.r - 1) {
                    inside = 16;
                } else if (dist < d.r + 1) {
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double px = x + (sx + 0.5) / 4 - d.cx, py = y + (sy + 0.5) / 4 - d.cy;
                            inside += px * px + py * py <= d.r * d.r;
                        }
                }
                if (inside)
                    break;
            }
            double v = ground + (disc - ground) * inside / 16.0;
            if (noise > 0)
                v += gauss(rng);
            GetMatData(m.get())[int64_t(info.Step) * y + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    return m;
}

// Disc centres are given in pixel-edge coordinates: the pixel (x, y) covers
// x..x+1, so the centre of pixel (x, y) is (x + 0.5, y + 0.5).
struct Found {
    int32_t result, x, y;
};
Found snap(const Mat &m, int kernel, int threshold, int minR, int maxR)
{
    Found f{0, -1, -1};
    f.result = SnapToCameraHole(m.get(), &f.x, &f.y, kernel, threshold, minR, maxR);
    return f;
}

TEST(KorelinHoleSnap, NoisyDiscsAreFoundWithinOnePixel)
{
    struct Case {
        Disc disc;
        double noise;
        int kernel;
    };
    const Case cases[] = {
        {{320.5, 240.5, 12}, 25, 5}, {{331.3, 228.8, 9}, 25, 5}, {{305.7, 251.2, 17}, 35, 7},
        {{318.2, 244.6, 14}, 20, 3}, {{322.9, 236.1, 11}, 0, 1},
    };
    for (const Case &c : cases) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.disc.cx << ", " << c.disc.cy << " seed " << seed);
            const Mat frame = cameraFrame(640, 480, {c.disc}, c.noise, seed);
            const Found f = snap(frame, c.kernel, 20, 5, 25);
            ASSERT_NE(f.result, 0);
            // The centre of the pixel found is within a pixel of the disc's centre.
            EXPECT_LE(std::fabs(f.x + 0.5 - c.disc.cx), 1.0);
            EXPECT_LE(std::fabs(f.y + 0.5 - c.disc.cy), 1.0);
        }
    }
}

TEST(KorelinHoleSnap, SearchesAgainAlikeAndLeavesTheFrameAsItIs)
{
    const Mat frame = cameraFrame(400, 300, {{140.5, 100.5, 12}}, 20);
    TMatInfo info{};
    ASSERT_TRUE(GetMatInfo(frame.get(), &info));
    const std::vector<uint8_t> before(GetMatData(frame.get()),
                                      GetMatData(frame.get()) + int64_t(info.Step) * info.Rows);
    for (int kernel : {3, 9, 15}) {
        const Found first = snap(frame, kernel, 20, 5, 25);
        ASSERT_NE(first.result, 0) << kernel;
        const Found again = snap(frame, kernel, 20, 5, 25);
        EXPECT_EQ(again.x, first.x) << kernel;
        EXPECT_EQ(again.y, first.y) << kernel;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), GetMatData(frame.get()))) << kernel;
    }
}

TEST(KorelinHoleSnap, TheCircleNearestTheCentreWins)
{
    // The nearer disc is the smaller one; a large disc farther off collects more votes.
    const Mat frame = cameraFrame(640, 480, {{200.5, 150.5, 20}, {350.5, 260.5, 10}}, 15);
    const Found f = snap(frame, 5, 20, 5, 25);
    ASSERT_NE(f.result, 0);
    EXPECT_NEAR(f.x, 350, 1);
    EXPECT_NEAR(f.y, 260, 1);
}

TEST(KorelinHoleSnap, TheRadiusRangeExcludesDiscs)
{
    const Mat frame = cameraFrame(640, 480, {{330.5, 245.5, 30}, {150.5, 120.5, 10}}, 15);
    const Found small = snap(frame, 5, 20, 5, 15);
    ASSERT_NE(small.result, 0);
    EXPECT_NEAR(small.x, 150, 1);
    EXPECT_NEAR(small.y, 120, 1);
    const Found large = snap(frame, 5, 20, 25, 40);
    ASSERT_NE(large.result, 0);
    EXPECT_NEAR(large.x, 330, 1);
    EXPECT_NEAR(large.y, 245, 1);
    EXPECT_EQ(snap(frame, 5, 20, 40, 60).result, 0);
}

TEST(KorelinHoleSnap, ALightDiscIsNoHole)
{
    // A pad: the circle is there, but it is light inside.
    const Mat frame = cameraFrame(640, 480, {{300.5, 200.5, 15}}, 10, 7, 220, 60);
    EXPECT_EQ(snap(frame, 5, 20, 5, 25).result, 0);
}

// A board under the camera, grey as the frame turns it: substrate (67), copper
// (165) and drilled holes (20); pads, traces and holes are drawn in that order,
// each pixel by the feature its centre lies in, then Gaussian noise.
struct Board {
    struct Round {
        double cx, cy, r;
    };
    struct Bar {
        double x0, y0, x1, y1, halfWidth;
    };
    std::vector<Round> pads, holes;
    std::vector<Bar> traces;

    Mat frame(int cols, int rows, double noise, unsigned seed) const
    {
        Mat m(CreateMat(rows, cols, KORELIN_MAT_GREY));
        TMatInfo info{};
        if (!m || !GetMatInfo(m.get(), &info))
            return nullptr;
        std::mt19937 rng(seed);
        std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double v = 67;
                for (const Round &p : pads)
                    if (std::hypot(px - p.cx, py - p.cy) <= p.r)
                        v = 165;
                for (const Bar &t : traces) {
                    const double dx = t.x1 - t.x0, dy = t.y1 - t.y0;
                    const double along =
                        std::clamp(((px - t.x0) * dx + (py - t.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                    if (std::hypot(px - t.x0 - along * dx, py - t.y0 - along * dy) <= t.halfWidth)
                        v = 165;
                }
                for (const Round &h : holes)
                    if (std::hypot(px - h.cx, py - h.cy) <= h.r)
                        v = 20;
                if (noise > 0)
                    v += gauss(rng);
                GetMatData(m.get())[int64_t(info.Step) * y + x] =
                    uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        return m;
    }
};

TEST(KorelinHoleSnap, OnABoardOnlyAHoleIsFoundNeverAPadOrATrace)
{
    // Around the frame's centre (320, 240): a through pad with its hole (r 20 in a
    // pad of r 40) a little off the centre, a trace leaving it, a via beside it,
    // a surface pad and a bare trace nearer the centre than either hole.
    Board b;
    b.pads = {{352.5, 262.5, 40}, {180.5, 120.5, 25}, {300.5, 215.5, 14}};
    b.holes = {{352.5, 262.5, 20}, {180.5, 120.5, 12.5}};
    b.traces = {{352.5, 262.5, 600, 262.5, 10}, {180.5, 120.5, 180.5, 400, 7}, {250, 180, 330, 180, 8}};
    const Board::Round &hole = b.holes[0];
    struct Settings {
        const char *what;
        int kernel, threshold, minR, maxR;
        bool mustFind; // the radius range holds the hole
    };
    const Settings settings[] = {
        {"the form's start values", 3, 5, 1, 5, false},
        {"the profile's defaults", 3, 15, 4, 20, false},
        {"tuned to the hole", 3, 15, 15, 25, true},
        {"a wide range", 5, 20, 5, 45, true},
    };
    for (const Settings &s : settings)
        for (double noise : {0.0, 8.0, 20.0})
            for (unsigned seed : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << s.what << ", noise " << noise << ", seed " << seed);
                const Found f = snap(b.frame(640, 480, noise, seed), s.kernel, s.threshold, s.minR, s.maxR);
                if (s.mustFind) {
                    ASSERT_NE(f.result, 0);
                }
                if (f.result == 0)
                    continue; // "no hole": never a pad or a trace
                // Whatever is found is one of the holes, to within a pixel and a half.
                double nearest = 1e9;
                for (const Board::Round &h : b.holes)
                    nearest = std::min(nearest, std::hypot(f.x + 0.5 - h.cx, f.y + 0.5 - h.cy));
                EXPECT_LE(nearest, 1.5) << f.x << ", " << f.y;
                if (s.mustFind) {
                    EXPECT_LE(std::hypot(f.x + 0.5 - hole.cx, f.y + 0.5 - hole.cy), 1.5) << "the nearer hole";
                }
            }
}

TEST(KorelinHoleSnap, ACircleInsideALargerDarkRegionIsNoHole)
{
    // Only circles far smaller than the hole are asked for: their ring lies in
    // the hole too, or across its edge.
    Board b;
    b.pads = {{320.5, 240.5, 60}};
    b.holes = {{320.5, 240.5, 30}};
    for (unsigned seed : {1u, 2u, 3u})
        EXPECT_EQ(snap(b.frame(640, 480, 12, seed), 3, 5, 1, 5).result, 0) << seed;
}

TEST(KorelinHoleSnap, FramesWithoutAHoleFindNothing)
{
    for (double noise : {0.0, 10.0}) {
        const Mat frame = cameraFrame(640, 480, {}, noise);
        const Found f = snap(frame, 5, 20, 5, 25);
        EXPECT_EQ(f.result, 0) << noise;
        EXPECT_EQ(f.x, -1);
        EXPECT_EQ(f.y, -1);
    }
}

TEST(KorelinHoleSnap, RefusesBadArguments)
{
    const Mat frame = cameraFrame(200, 160, {{100.5, 80.5, 12}}, 0);
    ASSERT_NE(snap(frame, 3, 20, 5, 25).result, 0);
    struct Case {
        const char *why;
        int kernel, threshold, minR, maxR;
    };
    const Case cases[] = {
        {"even kernel", 4, 20, 5, 25},       {"kernel 0", 0, 20, 5, 25},
        {"kernel 257", 257, 20, 5, 25},      {"threshold 0", 3, 0, 5, 25},
        {"negative minimum", 3, 20, -1, 25}, {"minimum above maximum", 3, 20, 26, 25},
        {"maximum 0", 3, 20, 0, 0},
    };
    for (const Case &c : cases) {
        const Found f = snap(frame, c.kernel, c.threshold, c.minR, c.maxR);
        EXPECT_EQ(f.result, 0) << c.why;
        EXPECT_EQ(f.x, -1) << c.why;
    }
    Mat colour(CreateMat(160, 200, KORELIN_MAT_BGR));
    int32_t x = 0, y = 0;
    EXPECT_EQ(SnapToCameraHole(colour.get(), &x, &y, 3, 20, 5, 25), 0);
    EXPECT_EQ(SnapToCameraHole(nullptr, &x, &y, 3, 20, 5, 25), 0);
    EXPECT_EQ(SnapToCameraHole(frame.get(), nullptr, &y, 3, 20, 5, 25), 0);
}

} // namespace
