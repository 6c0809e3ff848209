// Excellon reading: number formats, units, hits, slots, routes and options.
#include "PlotvekTest.h"

#include <gtest/gtest.h>

using namespace plotvek;
using namespace plotvek::test;

namespace {

// One drill program with what it must draw. The text is read as a complete file, so each case
// carries its own header and units.
struct DrillCase {
    const char *name;
    std::string text;
    // For metric cases this is 25.4, so a probe at x 25.4 stands for 1 in, or device x 1000.
    double perInch; // file units of the probes per inch
    // A slot or a routed path counts once however many segments it has, and a repeat code counts
    // each copy: one hit followed by R3 makes 4.
    int holes;
    std::vector<Probe> probes;
};

// The table is a static inside the function, so it is built on first use and the returned
// reference stays valid for the whole run.
const std::vector<DrillCase> &drillCases()
{
    // With TZ the digits count from the right: X2500 in 2.4 is 0.25 in. With LZ they count from
    // the left: X0025 is filled up to 002500, again 0.25 in. FILE_FORMAT=4:2 makes 2540 read as
    // 25.40 mm. The clockwise arc from (0, 0) to (0.25, 0.25) with radius 0.25 has its centre at
    // (0.25, 0), so its middle lies at 0.25 - 0.1768 = 0.0732 in x and 0.1768 in y. In the last
    // case the hit after M30 must not be drawn.
    static const std::vector<DrillCase> cases = {
        {"inch, leading zeros left out, digits not stated (2.4)", "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX2500Y5000\nM30\n",
         1, 1, {{0.25, 0.5, true}, {0.25, 0.56, false}}},
        {"inch, trailing zeros left out", "M48\nINCH,LZ\nT1C0.05\n%\nT1\nX0025Y005\nM30\n", 1, 1,
         {{0.25, 0.5, true}}},
        {"metric with the digits in the header", "M48\nMETRIC,TZ,000.000\nT1C1.0\n%\nT1\nX25400Y12700\nM30\n", 25.4,
         1, {{25.4, 12.7, true}, {25.4, 13.3, false}}},
        {"metric, trailing zeros left out", "M48\nMETRIC,LZ,000.000\nT1C1.0\n%\nT1\nX0254Y0127\nM30\n", 25.4, 1,
         {{25.4, 12.7, true}}},
        {"decimal points need no format", "M48\nMETRIC\nT1C1.0\n%\nT1\nX25.4Y-12.7\nM30\n", 25.4, 1,
         {{25.4, -12.7, true}}},
        {"signed numbers with all digits", "M48\nINCH\nT01C0.05\n%\nT01\nX+002500Y-005000\nM30\n", 1, 1,
         {{0.25, -0.5, true}}},
        {"FILE_FORMAT comment gives the digits", "M48\n;FILE_FORMAT=4:2\nMETRIC,TZ\nT1C1.0\n%\nT1\nX2540Y1270\nM30\n",
         25.4, 1, {{25.4, 12.7, true}}},
        {"Format comment gives the digits",
         "; Format  : 2.4 / Absolute / MM / Leading\nM48\nMETRIC,TZ\nT1C1.0\n%\nT1\nX254000Y127000\nM30\n", 25.4, 1,
         {{25.4, 12.7, true}}},
        {"M71 and M72 switch units in the body", "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX2500Y0\nM71\nX25400Y0\nM30\n", 1, 2,
         {{0.25, 0, true}, {1, 0, true}}},
        {"modal axes and G91 increments",
         "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX1000Y1000\nX2000\nG91\nX1000Y1000\nM30\n", 1, 3,
         {{0.1, 0.1, true}, {0.2, 0.1, true}, {0.3, 0.2, true}}},
        {"repeat code", "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX1000Y1000\nR3X1000Y0\nM30\n", 1, 4,
         {{0.1, 0.1, true}, {0.4, 0.1, true}, {0.5, 0.1, false}}},
        {"G85 slot", "M48\nINCH,TZ\nT1C0.1\n%\nT1\nX0Y0G85X5000Y0\nM30\n", 1, 1,
         {{0.25, 0.045, true}, {0.25, 0.055, false}, {0.545, 0, true}}},
        {"routed path, tool lifted between paths",
         "M48\nMETRIC,TZ\nFMAT,2\nT5C1.0\n%\nM71\nG90\nG93X0Y0\nT05\nG00X10000Y0\nM15\nG01Y10000\nX20000\nM16\n"
         "G00X30000Y0\nM15\nG01X40000\nM16\nM30\n",
         25.4, 2, {{10, 5, true}, {15, 10, true}, {20, 5, false}, {25, 0, false}, {35, 0, true}}},
        {"arc routes with a radius and with a centre",
         "M48\nINCH,TZ\nT1C0.02\n%\nG90\nT1\nG00X0Y0\nG02X2500Y2500A2500\nG00X10000Y0\nG03X10000Y0I-2500J0\nM30\n",
         1, 2, {{0.0732, 0.1768, true}, {0.1768, 0.0732, false}, {0.5, 0, true}, {0.75, 0.25, true}, {0.75, 0, false}}},
        {"G93 moves the zero", "M48\nINCH,TZ\nT1C0.05\n%\nG93X10000Y0\nT1\nX0Y0\nM30\n", 1, 1, {{1, 0, true}}},
        {"tools defined in the body, T0 and M30", "M48\nINCH,TZ\n%\nT2C0.1\nX0Y0\nT3C0.02\nX5000Y0\nM30\nX9000Y0\n", 1,
         2, {{0.045, 0, true}, {0.5, 0, true}, {0.5, 0.015, false}, {0.9, 0, false}}},
    };
    return cases;
}

// The parameter is an index into drillCases(), from which both the test body and the name
// generator look up the case.
class DrillFeature : public ::testing::TestWithParam<size_t> {};

TEST_P(DrillFeature, DrawsWhereExpected)
{
    const DrillCase &c = drillCases()[GetParam()];
    SCOPED_TRACE(c.name);
    Raster r = excellon(c.text);
    EXPECT_EQ(r.holes, c.holes);
    // The 1000 must match the resolution at which the raster was drawn, or the probes would land
    // on other pixels.
    for (const Probe &p : c.probes)
        EXPECT_EQ(blackAt(r, p.x, p.y, 1000, c.perInch), p.black) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(Cases, DrillFeature, ::testing::Range<size_t>(0, drillCases().size()),
                         [](const auto &info) {
                             // gtest accepts letters, digits and underscores in a test name, and
                             // names must be unique. Two cases that differ just in punctuation
                             // would collide here. The cast is needed because isalnum is undefined
                             // for negative char values.
                             std::string n;
                             for (char ch : std::string(drillCases()[info.param].name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(DrillOptions, UnitsOfAFileThatStatesNone)
{
    // The decimal points settle the digits, so the unit is the one thing left open; it governs the
    // tool diameter as well as the positions.
    const std::string text = "M48\nT1C1.0\n%\nT1\nX10.0Y0.0\nX11.0Y0.0\nM30\n";
    ExcellonOptions inch, mm;
    mm.metricByDefault = true;
    Raster a = excellon(text, 100, inch);
    Raster b = excellon(text, 100, mm);
    EXPECT_EQ(a.frame.width, 200); // 9.5 .. 11.5 in at 100 dpi
    EXPECT_EQ(b.frame.width, 9);   // 9.5 .. 11.5 mm: device 37.4 .. 45.3, columns 37 .. 45
}

TEST(DrillOptions, UniformDiameterReplacesTheTools)
{
    // One tool is smaller and one larger than the uniform size, so a tool size still in use would
    // show at either hole.
    const std::string text = "M48\nINCH,TZ\nT1C0.01\nT2C0.2\n%\nT1\nX0Y0\nT2\nX10000Y0\nM30\n";
    ExcellonOptions o;
    o.uniform = true;
    o.uniformDiameter = 2.54; // mm: 0.1 in
    Raster r = excellon(text, 1000, o);
    // T1's own radius is 0.005 in and would leave this point white.
    EXPECT_TRUE(blackAt(r, 0.045, 0));
    // T2's own radius is 0.1 in and would make this point black.
    EXPECT_FALSE(blackAt(r, 1.055, 0));
    EXPECT_TRUE(blackAt(r, 1.045, 0));
    o.uniformInMillimetres = false;
    o.uniformDiameter = 0.05; // inch
    Raster s = excellon(text, 1000, o);
    // Both holes lie on y 0, so the image is as tall as one hole: 0.05 in, or 50 px.
    EXPECT_EQ(s.frame.height, 50);
}

TEST(DrillOptions, MarginGrowsTheImageAndInvertTurnsItOver)
{
    const std::string text = "M48\nINCH,TZ\nT1C0.1\n%\nT1\nX0Y0\nM30\n";
    Raster plain = excellon(text, 1000);
    ASSERT_EQ(plain.frame.width, 100);
    // The margin is added on both sides, giving 100 + 2 * 20 = 140 px.
    Raster framed = excellon(text, 1000, {}, 20.4, true); // rounds to 20 px
    EXPECT_EQ(framed.frame.width, 140);
    EXPECT_EQ(framed.frame.height, 140);
    // The image starts 20 px further left and higher, which moves the origin by the same amount
    // within it.
    EXPECT_EQ(framed.frame.originX, plain.frame.originX + 20);
    EXPECT_EQ(framed.frame.originY, plain.frame.originY + 20);
    EXPECT_FALSE(blackAt(framed, 0, 0));      // the hole is white
    // 65 px from the centre lies between the hole's edge at 50 and the image's edge at 70.
    EXPECT_TRUE(blackAt(framed, 0.065, 0));   // the margin is black
    EXPECT_TRUE(framed.bitmap.black(0, 0));
    // Inverting must swap exactly the pixels of the plain hole, so the two black counts add up to
    // the whole framed area.
    EXPECT_EQ(blackCount(framed.bitmap), 140 * 140 - blackCount(plain.bitmap));
}

TEST(DrillErrors, MalformedInputGivesACode)
{
    // The binary case passes its length, 4 characters of text plus 3 bytes, because the string
    // would otherwise end at the zero byte. A valid header without hits gives NoImage, not
    // ExcellonError.
    const std::vector<std::pair<std::string, int>> cases = {
        {"M48\nINCH,TZ\n%\nT1\nX0Y0\nM30\n", ExcellonError},       // tool without a diameter
        {"M48\nINCH,TZ\nT1C0.1\n%\nM30\n", NoImage},               // no holes
        {"hello, this is not a drill file\n", ExcellonError},      // nothing recognisable
        {std::string("M48\n\0\x01\x02", 7), ExcellonError},        // binary
        {"M48\nINCH\nT1C0.1\n%\nT1\nX1234567890123456789Y0\n", ExcellonError},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(codeOf([&] { excellon(text); }), code) << text;
}

} // namespace
