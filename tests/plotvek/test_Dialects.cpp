// What CAD tools write beyond the plain format: one tiny fixture per construct
// (tests/plotvek/fixtures), drawn at 1000 dpi (1 px = 1 mil) and probed in inch.
#include "PlotvekTest.h"

#include <gtest/gtest.h>

using namespace plotvek;
using namespace plotvek::test;

namespace
{

const std::string kFolder = ZRM_SOURCE_DIR "/tests/plotvek/fixtures";

Raster gerberFixture(const std::string &name)
{
    Limits l = testLimits();
    std::string text = readFile((kFolder + "/" + name).c_str(), l);
    return rasterGerber(text, 1000, l, &kFolder);
}

Raster drillFixture(const std::string &name)
{
    Limits l = testLimits();
    std::string text = readFile((kFolder + "/" + name).c_str(), l);
    return rasterExcellon(text, 1000, {}, 0, false, l);
}

struct FixtureCase {
    const char *file;
    int holes; // drill files only
    std::vector<Probe> probes;
};

std::string testName(const char *file)
{
    std::string n;
    for (const char *c = file; *c && *c != '.'; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// Each probe lies at least 5 px from an edge.
const std::vector<FixtureCase> &drillCases()
{
    static const std::vector<FixtureCase> cases = {
        // No header: the sizes come from ";T1 Holesize 1. = 40 ... MILS" and "... MM" comments.
        {"allegro-holesize-comments.drl",
         3,
         {{0.1, 0.1, true},
          {0.115, 0.1, true},
          {0.125, 0.1, false},
          {1, 0.5, true},
          {1.045, 0.5, true},
          {1.055, 0.5, false}}},
        // Lines ended by CR alone and by CR LF in one file: no hole lost.
        {"bare-cr-line-ends.drl",
         3,
         {{0.1, 0.1, true}, {0.3, 0.1, true}, {0.5, 0.1, true}, {0.2, 0.1, false}}},
        // M48 never closed: the bare tool select starts the body.
        {"header-never-closed.drl",
         2,
         {{0.1, 0.1, true}, {0.5, 0.1, true}, {0.545, 0.1, true}, {0.13, 0.1, false}}},
        // A tool table without units, M71 in the body: 1.0 and 0.5 are millimetres, not inch.
        {"unit-first-in-body.drl",
         2,
         {{10, 9.65, true}, {10, 9.35, false}, {20.1, 10, true}, {20.4, 10, false}}},
        // Zeros not declared, numbers that keep their leading zeros: read from the left.
        {"leading-zeros-undeclared.drl", 2, {{0.25, 0.5, true}, {1, 0.5, true}, {0.0025, 0.0005, false}}},
        // "M71,TZ" reads as METRIC,TZ: leading zeros left out, 3.3 digits.
        {"m71-tz-one-line.drl", 2, {{1, 2, true}, {10, 2, true}, {10, 1.4, false}}},
        // T0 with its own size is a real tool.
        {"t0-with-a-size.drl",
         2,
         {{0.1, 0.1, true}, {0.12, 0.1, true}, {0.13, 0.1, false}, {0.545, 0.1, true}}},
    };
    return cases;
}

class DrillDialect : public ::testing::TestWithParam<size_t>
{
};

TEST_P(DrillDialect, ReadsRight)
{
    const FixtureCase &c = drillCases()[GetParam()];
    Raster r = drillFixture(c.file);
    EXPECT_EQ(r.holes, c.holes);
    // unit-first-in-body and m71-tz-one-line probe in millimetres.
    const std::string f = c.file;
    const double perInch = f == "unit-first-in-body.drl" || f == "m71-tz-one-line.drl" ? 25.4 : 1;
    for (const Probe &p : c.probes)
        EXPECT_EQ(blackAt(r, p.x, p.y, 1000, perInch), p.black) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DrillDialect, ::testing::Range<size_t>(0, drillCases().size()),
                         [](const auto &info) { return testName(drillCases()[info.param].file); });

const std::vector<FixtureCase> &gerberCases()
{
    static const std::vector<FixtureCase> cases = {
        // A 0.2 x 0.1 pad at (0.5, 0) turned 90 degrees about the origin: 0.1 x 0.2 at (0, 0.5).
        {"image-rotation-ir90.gbr",
         0,
         {{0, 0.5, true},
          {0, 0.59, true},
          {0.045, 0.5, true},
          {0.055, 0.5, false},
          {0, 0.61, false},
          {0.5, 0, false}}},
        // Mirrored in A: the pad at (0.5, 0.2) lands at (-0.5, 0.2).
        {"image-mirror-mi.gbr", 0, {{-0.5, 0.2, true}, {-0.59, 0.2, true}, {0.5, 0.2, false}}},
        // A takes Y, B takes X: the pad at (0.5, 0.2) lands at (0.2, 0.5), upright.
        {"axis-select-as.gbr",
         0,
         {{0.2, 0.5, true}, {0.2, 0.59, true}, {0.245, 0.5, true}, {0.26, 0.5, false}, {0.5, 0.2, false}}},
        {"image-offset-io.gbr", 0, {{0.5, 0.25, true}, {0.545, 0.25, true}, {0, 0, false}}},
        // Two pads at (1, 1) and (2, 1): the lower-left of their extent goes to the origin ...
        {"image-justify-lower-left.gbr", 0, {{0.05, 0.05, true}, {1.05, 0.05, true}, {1, 1, false}}},
        // ... to (0.1, 0.2) ...
        {"image-justify-offset.gbr", 0, {{0.15, 0.25, true}, {1.15, 0.25, true}, {0.05, 0.05, false}}},
        // ... or the centre of their extent to the origin.
        {"image-justify-centre.gbr", 0, {{-0.5, 0, true}, {0.5, 0, true}, {0, 0, false}, {1, 1, false}}},
        // The second layer turns 90 degrees; the first stays.
        {"layer-rotation-ro.gbr",
         0,
         {{0.5, 0, true}, {0.59, 0, true}, {0, 1, true}, {0, 1.09, true}, {0.06, 1, false}, {1, 0, false}}},
        // A clear rectangle beneath the pad that follows it.
        {"knockout-rectangle.gbr",
         0,
         {{0.1, 0.1, true}, {0.3, 0.3, false}, {0.75, 0.75, false}, {0.5, 0.5, true}, {0.9, 0.9, true}}},
        // The box of the following pads, widened by 0.05, cleared beneath them.
        {"knockout-border.gbr",
         0,
         {{0.4, 0.5, true},
          {0.6, 0.5, true},
          {0.5, 0.5, false},
          {0.32, 0.42, false},
          {0.5, 0.58, false},
          {0.25, 0.5, true},
          {0.5, 0.65, true}}},
        // Two pads from include/pad-row.gbr, one after the include.
        {"include-file.gbr", 0, {{0, 0, true}, {0.5, 0, true}, {0, 0.5, true}, {0.5, 0.5, false}}},
        // No I/J: the centre is the start point, so the move is a straight line, not a spiral.
        {"arc-centre-on-start.gbr",
         0,
         {{0.25, 0.25, true}, {0.45, 0.45, true}, {0.3, 0.2, false}, {0.2, 0.3, false}}},
        // Radii 0.5 and 0.1 about the given centre: the arc runs on the circle through
        // both end points centred nearest (0, 0), as a stroke and as a region's edge;
        // the white probes lie on the spiral between the two radii.
        {"arc-radii-differ.gbr",
         0,
         {{0.4266, 0.1443, true},
          {0.3949, 0.1336, false},
          {0.2843, 0.2217, true},
          {0.2613, 0.2037, false},
          {1.2823, 0.2119, true},
          {1.2863, 0.2315, false},
          {1.2, 0.05, true}}},
        // Malformed definitions of apertures that are never drawn with.
        {"broken-unused-aperture.gbr", 0, {{0, 0, true}, {0.045, 0, true}, {0.055, 0, false}}},
        // Empty modifiers are absent: "C,0.1X" is a plain 0.1 circle (flashed and drawn),
        // "R,0.1X0.05X" a 0.1 x 0.05 rectangle, "P,0.1X4X" a diamond, "C,0.1XX0.05" a
        // circle with a 0.05 hole.
        {"aperture-empty-modifiers.gbr",
         0,
         {{0, 0, true},
          {0.045, 0, true},
          {0.055, 0, false},
          {0.25, 0.5, true},
          {0.25, 0.56, false},
          {0.5, 0, true},
          {0.545, 0.02, true},
          {0.5, 0.03, false},
          {1, 0, true},
          {1.04, 0, true},
          {1.035, 0.035, false},
          {1.5, 0, false},
          {1.54, 0, true},
          {1.556, 0, false}}},
        // "%ADD11C,.1*X.04*%": the block after the misplaced '*' is the hole.
        {"aperture-modifier-after-star.gbr", 0, {{0, 0, false}, {0.035, 0, true}, {0, -0.035, true}, {0.056, 0, false}}},
        // Blocks that are no extended command are skipped: "Y0.05" leaves the 0.2 x 0.1
        // rectangle as it is, "12" changes nothing.
        {"stray-block-in-extended.gbr",
         0,
         {{0, 0, true}, {0.5, 0, true}, {0.59, 0.04, true}, {0.5, 0.06, false}, {0.61, 0, false}}},
    };
    return cases;
}

class GerberDialect : public ::testing::TestWithParam<size_t>
{
};

TEST_P(GerberDialect, ReadsRight)
{
    const FixtureCase &c = gerberCases()[GetParam()];
    Raster r = gerberFixture(c.file);
    for (const Probe &p : c.probes)
        EXPECT_EQ(blackAt(r, p.x, p.y), p.black) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GerberDialect, ::testing::Range<size_t>(0, gerberCases().size()),
                         [](const auto &info) { return testName(gerberCases()[info.param].file); });

TEST(GerberInclude, RefusesPathsOutsideTheFolderAndEndlessNesting)
{
    EXPECT_EQ(codeOf([] { gerberFixture("include-outside-folder.gbr"); }), GerberError);
    EXPECT_EQ(codeOf([] { gerberFixture("include-itself.gbr"); }), GerberError);
    const std::string pad = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\n";
    for (const char *name : {"/etc/passwd", "include/../../x.gbr", "C:\\board\\x.gbr", "..\\x.gbr"}) {
        std::string text = pad + "%IF" + name + "*%\nD10*\nX0Y0D03*\nM02*\n";
        EXPECT_EQ(codeOf([&] { rasterGerber(text, 1000, testLimits(), &kFolder); }), GerberError) << name;
    }
    // A path that steps out and back in stays inside; a missing file cannot be opened.
    std::string back = pad + "%IFinclude/../include/pad-row.gbr*%\nM02*\n";
    EXPECT_EQ(codeOf([&] { rasterGerber(back, 1000, testLimits(), &kFolder); }), Ok);
    std::string missing = pad + "%IFinclude/none.gbr*%\nM02*\n";
    EXPECT_EQ(codeOf([&] { rasterGerber(missing, 1000, testLimits(), &kFolder); }), CannotOpenFile);
}

} // namespace
