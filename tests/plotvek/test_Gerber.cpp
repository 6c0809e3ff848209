// Gerber reading and drawing, probed pixel by pixel at 1000 dpi (1 px = 1 mil).
#include "PlotvekTest.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace plotvek;
using namespace plotvek::test;

namespace {

// Leading zeros omitted, absolute positions, four decimals, inch: X10000 is 1 in, or 1000 px.
// Cases that test the format or unit commands themselves write their own header instead.
const std::string H = "%FSLAX24Y24*%\n%MOIN*%\n";

// One Gerber text and the points that tell a right drawing from a likely wrong one, usually a
// black probe just inside an edge and a white one just outside.
struct FeatureCase {
    const char *name;
    // A complete file. In the macro case BOX,0.05X0.1 the text sets $3 to 0.05 x 2 = 0.1 and the
    // height to (0.1 + 0.05) / 1.5 = 0.1, so a square of 0.1 in is expected.
    std::string text;
    // Positions are in inch even when the text uses millimetres. The polygon P,0.2X4 shows how
    // they are picked: its corners lie 0.1 from the centre but its sides just 0.0707, so (0.09, 0)
    // is black while (0.06, 0.06), at a distance of 0.085, is white.
    std::vector<Probe> probes;
};

// Each case draws one construct; the probes sit at least 5 px from any edge.
const std::vector<FeatureCase> &featureCases()
{
    // Several cases hinge on drawing order. In the overlapping step and repeat, the first copy
    // clears a dot at x 0; the second copy's pad spans x -0.05 to 0.25 and paints over that dot
    // before clearing its own at 0.1. Drawing all pads first and all dots afterwards would leave x
    // 0 white. In the aperture block case, LPC turns the block's dark square clear and its clear
    // dot dark, so on the large pad (3, 1) stays black and (3.08, 1.08) becomes white.
    static const std::vector<FeatureCase> cases = {
        {"circle flash", H + "%ADD10C,0.1*%\nD10*\nX10000Y10000D03*\nM02*\n",
         {{1, 1, true}, {1.04, 1, true}, {1.06, 1, false}, {1, 0.955, true}}},
        {"trailing zeros omitted", "%FSTAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\nD10*\nX01Y005D03*\nM02*\n",
         {{1, 0.5, true}, {1.07, 0.5, false}}},
        {"incremental format", "%FSLIX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\nD10*\nX5000Y5000D02*\nX5000Y0D03*\nM02*\n",
         {{1, 0.5, true}, {0.5, 0.5, false}}},
        {"G91 incremental", H + "%ADD10C,0.1*%\nD10*\nX5000Y5000D02*\nG91*\nX5000Y0D03*\nM02*\n",
         {{1, 0.5, true}, {0.5, 0.5, false}}},
        {"millimetres", "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,2.54*%\nD10*\nX25400Y25400D03*\nM02*\n",
         {{1, 1, true}, {1.045, 1, true}, {1.055, 1, false}}},
        {"G70 and G71 switch units",
         H + "G71*\n%ADD10C,2.54*%\nD10*\nX254000Y0D03*\nG70*\nX20000Y0D03*\nM02*\n",
         {{1, 0, true}, {2, 0, true}, {1.5, 0, false}}},
        {"clear polarity erases what lies below",
         H + "%ADD10R,0.2X0.2*%\n%ADD11C,0.1*%\nD10*\nX0Y0D03*\n%LPC*%\nD11*\nX0Y0D03*\n%LPD*%\nM02*\n",
         {{0, 0, false}, {0.09, 0.09, true}}},
        {"a hole shows what lies below",
         H + "%ADD10R,0.3X0.3*%\n%ADD11C,0.2X0.1*%\nD10*\nX0Y0D03*\nD11*\nX10000Y0D03*\nX0Y0D03*\nM02*\n",
         {{1, 0, false}, {1.075, 0, true}, {0, 0, true}}},
        {"rectangle with a rectangular hole", H + "%ADD10R,0.2X0.2X0.1X0.04*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0, 0, false}, {0.045, 0, false}, {0, 0.03, true}, {0.08, 0, true}}},
        {"obround", H + "%ADD10O,0.2X0.1*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.09, 0, true}, {-0.09, 0, true}, {0.09, 0.04, false}, {0, 0.045, true}}},
        {"polygon", H + "%ADD10P,0.2X4*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.09, 0, true}, {0, 0.09, true}, {0.06, 0.06, false}}},
        {"rotated polygon", H + "%ADD10P,0.2X4X45*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.06, 0.06, true}, {0.09, 0, false}, {0, 0.065, true}, {0, 0.076, false}}},
        {"macro variables and expressions",
         H + "%AMBOX*\n$3=$1x2*\n21,1,$3,($2+0.05)/1.5,0,0,0*%\n%ADD10BOX,0.05X0.1*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.045, 0.045, true}, {0.055, 0, false}, {0, 0.055, false}}},
        {"macro primitive rotated about the origin",
         H + "%AMROT*\n21,1,0.2,0.02,0.1,0,90*%\n%ADD10ROT*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0, 0.19, true}, {0, 0.02, true}, {0.1, 0, false}}},
        {"macro circle, vector line and lower-left line",
         H + "%AMMIX*\n1,1,0.1,0.5,0*\n20,1,0.02,0,0,0,0.5,0*\n22,1,0.1,0.05,-0.3,0,0*%\n%ADD10MIX*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.54, 0, true}, {0, 0.49, true}, {0, 0.51, false}, {-0.29, 0.04, true}, {-0.29, -0.01, false}}},
        {"macro outline", H + "%AMTRI*\n4,1,3,0,0,0.2,0,0,0.2,0,0,0*%\n%ADD10TRI*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.05, 0.05, true}, {0.12, 0.12, false}, {0.01, 0.18, true}}},
        {"macro polygon", H + "%AMHEX*\n5,1,6,0.1,0,0.2,0*%\n%ADD10HEX*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.195, 0, true}, {0.1, 0.08, true}, {0.1, 0.095, false}}},
        {"macro thermal", H + "%AMTH*\n7,0,0,0.2,0.1,0.02,0*%\n%ADD10TH*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.053, 0.053, true}, {0.075, 0, false}, {0, 0, false}, {0, 0.075, false}}},
        {"macro moire", H + "%AMMO*\n6,0,0,0.5,0.04,0.025,2,0.01,0.55,0*%\n%ADD10MO*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0.27, 0, true}, {0.23, 0.02, true}, {0.2, 0.02, false}, {0.17, 0.02, true}, {0.1, 0.03, false}}},
        {"macro exposure off cuts only the macro",
         H + "%AMCUT*\n1,1,0.2,0,0*\n1,0,0.1,0,0*%\n%ADD10R,0.05X0.05*%\n%ADD11CUT*%\nD10*\nX0Y0D03*\nD11*\nX0Y0D03*\nX10000Y0D03*\nM02*\n",
         {{0, 0, true}, {1, 0, false}, {1.075, 0, true}, {0.035, 0, false}}},
        {"round stroke", H + "%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n",
         {{0.5, 0.045, true}, {0.5, 0.055, false}, {1.045, 0, true}, {-0.045, 0, true}}},
        {"rectangular stroke keeps square corners", H + "%ADD10R,0.1X0.1*%\nD10*\nX0Y0D02*\nX10000Y10000D01*\nM02*\n",
         {{0.53, 0.47, true}, {1.04, 1.04, true}, {-0.04, -0.04, true}, {0.5, 0.62, false}}},
        {"modal coordinates repeat D01 and G54 selects",
         H + "%ADD10C,0.02*%\nG54D10*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000*\nM02*\n",
         {{0.5, 0, true}, {1, 0.5, true}, {0.5, 0.5, false}}},
        {"full circle in multi quadrant mode", H + "%ADD10C,0.02*%\nD10*\nG75*\nX5000Y0D02*\nG03X5000Y0I-5000J0D01*\nM02*\n",
         {{0.5, 0, true}, {-0.5, 0, true}, {0, 0.5, true}, {0, -0.5, true}, {0, 0, false}}},
        {"clockwise arc in multi quadrant mode",
         H + "%ADD10C,0.02*%\nD10*\nG75*\nX5000Y0D02*\nG02X-5000Y0I-5000J0D01*\nM02*\n",
         {{0, -0.5, true}, {0, 0.5, false}, {0.3536, -0.3536, true}}},
        {"single quadrant arc", H + "%ADD10C,0.02*%\nD10*\nG74*\nX5000Y0D02*\nG03X0Y5000I5000J0D01*\nM02*\n",
         {{0.3536, 0.3536, true}, {-0.3536, -0.3536, false}, {0.5, 0.5, false}}},
        {"zero-length arc in single quadrant mode is a dot",
         H + "%ADD10C,0.1*%\nD10*\nG74*\nX0Y0D02*\nG02X0Y0I5000D01*\nM02*\n",
         {{0, 0, true}, {0.5, 0.5, false}, {1, 0, false}}},
        {"region with a cut-in hole",
         H + "G36*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nX5000Y10000D01*\nX5000Y7000D01*\nX6000Y7000D01*\n"
             "X6000Y3000D01*\nX4000Y3000D01*\nX4000Y7000D01*\nX5000Y7000D01*\nX5000Y10000D01*\nX0Y10000D01*\n"
             "X0Y0D01*\nG37*\nM02*\n",
         {{0.2, 0.2, true}, {0.5, 0.5, false}, {0.8, 0.8, true}, {0.5, 0.2, true}}},
        {"region with arcs and several contours",
         H + "G75*\nG36*\nX0Y0D02*\nX10000Y0D01*\nG03X0Y0I-5000J0D01*\nG01*\nX20000Y0D02*\nX30000Y0D01*\n"
             "X30000Y10000D01*\nX20000Y0D01*\nG37*\nM02*\n",
         {{0.5, 0.45, true}, {0.5, -0.05, false}, {0.05, 0.3, false}, {2.9, 0.5, true}, {2.1, 0.5, false}}},
        {"step and repeat", H + "%ADD10C,0.1*%\n%SRX3Y2I0.5J0.3*%\nD10*\nX0Y0D03*\n%SR*%\nM02*\n",
         {{0, 0, true}, {1, 0.3, true}, {0.5, 0.3, true}, {1.5, 0, false}, {0, 0.6, false}}},
        {"each step and repeat copy is drawn whole before the next",
         H + "%ADD10R,0.3X0.3*%\n%ADD11C,0.05*%\n%SRX2Y1I0.1J0*%\nD10*\nX0Y0D03*\n%LPC*%\nD11*\nX0Y0D03*\n"
             "%LPD*%\n%SR*%\nM02*\n",
         {{0, 0, true}, {0.1, 0, false}, {0.2, 0.1, true}}},
        {"aperture block keeps its polarities and LPC toggles them",
         H + "%ADD10R,0.2X0.2*%\n%ADD11C,0.1*%\n%ADD12R,1X1*%\n%ABD20*%\nD10*\nX0Y0D03*\n%LPC*%\nD11*\nX0Y0D03*\n"
             "%LPD*%\n%AB*%\nD20*\nX10000Y10000D03*\nD12*\nX30000Y10000D03*\n%LPC*%\nD20*\nX30000Y10000D03*\nM02*\n",
         {{1, 1, false}, {1.08, 1.08, true}, {3, 1, true}, {3.08, 1.08, false}, {3.3, 1.3, true}}},
        {"aperture rotation", H + "%ADD10R,0.2X0.1*%\n%LR90*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0, 0.09, true}, {0.09, 0, false}}},
        {"aperture scaling", H + "%ADD10C,0.1*%\n%LS2*%\nD10*\nX0Y0D03*\nX0Y0D02*\nX10000Y0D01*\nM02*\n",
         {{0.09, 0, true}, {0, 0.095, true}, {0.5, 0.095, true}, {0.5, 0.105, false}}},
        {"aperture mirroring", H + "%AMOFF*\n21,1,0.1,0.1,0.2,0,0*%\n%ADD10OFF*%\n%LMX*%\nD10*\nX0Y0D03*\nM02*\n",
         {{-0.2, 0, true}, {0.2, 0, false}}},
        {"negative image", H + "%IPNEG*%\n%ADD10C,0.1*%\n%ADD11C,0.02*%\nD10*\nX0Y0D03*\nD11*\nX10000Y0D03*\nM02*\n",
         {{0, 0, false}, {0.5, 0.03, true}, {1, 0, false}}},
        {"image offset", H + "%OFA1.0B0.5*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n", {{1, 0.5, true}, {0, 0, false}}},
        {"scale factor", H + "%SFA2B1*%\n%ADD10C,0.1*%\nD10*\nX5000Y5000D03*\nM02*\n",
         {{1, 0.5, true}, {0.5, 0.5, false}}},
        {"a % in a comment does not end the block",
         H + "G04 covers 50% of the pad*\nG04 two %% signs and a star-less % line*\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n",
         {{0, 0, true}}},
        {"attributes, names and parameters in one block are read",
         "%FSLAX24Y24*MOIN*%\n%TF.FileFunction,Copper,L1,Top*%\n%TF.Comment,copper with spaces, and commas*%\n"
         "%INboard*%\n%LNtop*%\n%TA.AperFunction,SMDPad,CuDef*%\n%ADD10C,0.1*%\n%TD*%\n%TO.N,GND*%\nD10*\n"
         "X0Y0D03*\n%TD.N*%\nM02*\n",
         {{0, 0, true}}},
    };
    // The reference stays valid until the program ends, because the table is static; the tests and
    // the name generator share it.
    return cases;
}

// Parameterised by index, so that each construct is reported as a test of its own.
class GerberFeature : public ::testing::TestWithParam<size_t> {};

// Draws the case once and checks each probe without stopping at the first mismatch, so one run
// shows the whole pattern of wrong points.
TEST_P(GerberFeature, DrawsWhereExpected)
{
    const FeatureCase &c = featureCases()[GetParam()];
    // Adds the readable case name to any failure, since the test's own name has its punctuation
    // replaced.
    SCOPED_TRACE(c.name);
    Raster r = gerber(c.text);
    for (const Probe &p : c.probes)
        EXPECT_EQ(blackAt(r, p.x, p.y), p.black) << "at " << p.x << ", " << p.y;
}

// Range leaves out its upper end, so the indices run from 0 to size() - 1 and a case added to the
// table is picked up without further changes.
INSTANTIATE_TEST_SUITE_P(Cases, GerberFeature, ::testing::Range<size_t>(0, featureCases().size()),
                         [](const auto &info) {
                             // Every character other than a letter or digit becomes an underscore,
                             // as gtest demands. Keep case names distinct after that replacement,
                             // because duplicate test names are refused.
                             std::string n;
                             for (char ch : std::string(featureCases()[info.param].name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(GerberFrame, BoundingBoxSnapsToTheOriginGrid)
{
    // A 0.1 in circle at (1, 1) covers device x and y 950..1050 exactly.
    Raster r = gerber(H + "%ADD10C,0.1*%\nD10*\nX10000Y10000D03*\nM02*\n");
    EXPECT_EQ(r.frame.width, 100);
    EXPECT_EQ(r.frame.height, 100);
    // The origin is given as a pixel position inside the image: it lies 950 columns left of the
    // first one, hence the minus sign.
    EXPECT_EQ(r.frame.originX, -950);
    // Rows run downwards from the top edge at y 1050, so the origin is 1050 rows below it.
    EXPECT_EQ(r.frame.originY, 1050);

    // A rectangle from (0, 0) to (0.1, 0.05): every pixel black, origin at the
    // bottom-left corner.
    Raster full = gerber(H + "%ADD10R,0.1X0.05*%\nD10*\nX500Y250D03*\nM02*\n");
    // X500Y250 is (0.05, 0.025) in, exactly half the pad's size, which puts its lower-left corner
    // on the origin.
    ASSERT_EQ(full.frame.width, 100);
    ASSERT_EQ(full.frame.height, 50);
    EXPECT_EQ(full.frame.originX, 0);
    // The origin is the image's bottom edge: row 50, one past the last row, 49.
    EXPECT_EQ(full.frame.originY, 50);
    // A pad whose edges fall on pixel borders must fill its frame without losing a row or column.
    EXPECT_EQ(blackCount(full.bitmap), 100 * 50);

    // Off the grid: a 0.0105 in pad at 0.00025 in spans device 0.25 - 5.25 .. 0.25 + 5.25,
    // so columns -5 .. 5 of the grid, 11 px.
    Raster off = gerber("%FSLAX25Y25*%\n%MOIN*%\n%ADD10R,0.0105X0.0105*%\nD10*\nX25Y25D03*\nM02*\n");
    // With five decimals, 25 is 0.00025 in, a quarter of a pixel. The box runs from -5 to 5.5 and
    // its upper end is rounded outwards to 6.
    EXPECT_EQ(off.frame.width, 11);
    EXPECT_EQ(off.frame.originX, 5);
    // The top edge at 5.5 rounds up to 6, while the left edge falls exactly on -5; that is why the
    // two origins differ.
    EXPECT_EQ(off.frame.originY, 6);
}

TEST(GerberFrame, ImageIsTheSameWhateverTheBandCount)
{
    // A drawing with clear objects across band borders, rendered with one
    // thread and with many, must come out identical.
    std::string text = H + "%ADD10C,0.05*%\n%ADD11C,0.03*%\n";
    // Each step moves 25 px right and 37 px up, and the height wraps at 900 px, so the pairs of
    // dots spread over the whole image and meet many rows. Both apertures are selected again in
    // each round because the other one was in use.
    for (int i = 0; i < 40; ++i) {
        text += "D10*\nX" + std::to_string(i * 250) + "Y" + std::to_string((i * 37) % 900 * 10) + "D03*\n";
        // The clear dot sits 10 px right of the dark one and removes part of it, so a band that
        // drew its objects in another order would give a different picture. LPD restores dark for
        // the next round.
        text += "%LPC*%\nD11*\nX" + std::to_string(i * 250 + 100) + "Y" + std::to_string((i * 37) % 900 * 10) +
                "D03*\n%LPD*%\n";
    }
    text += "M02*\n";
    Limits one = testLimits();
    // Everything but the thread count is the same in the two runs, so a difference can come from
    // the splitting alone.
    one.threads = 1;
    Limits many = testLimits();
    many.threads = 16;
    Raster a = rasterGerber(text, 1000, one);
    Raster b = rasterGerber(text, 1000, many);
    // The sizes must agree before the bytes are compared, because memcmp takes its length from the
    // first image and would read past a smaller second one.
    ASSERT_EQ(a.bitmap.width, b.bitmap.width);
    ASSERT_EQ(a.bitmap.height, b.bitmap.height);
    // This compares full rows including any unused bits at their ends, so those must come out the
    // same for every thread count too.
    EXPECT_EQ(0, std::memcmp(a.bitmap.bits.get(), b.bitmap.bits.get(),
                             static_cast<size_t>(a.bitmap.stride * a.bitmap.height)));
    // Two blank images would also be identical; this makes sure that something was drawn.
    EXPECT_GT(blackCount(a.bitmap), 0);
}

// A text that must be refused, with the code it must give. The name appears in the failure
// message, so it need not be a valid test name.
struct ErrorCase {
    const char *name;
    std::string text;
    int code;
};

TEST(GerberErrors, MalformedInputGivesACode)
{
    // The binary case gives its length, 16, because the literal contains zero bytes. The broken
    // aperture case first draws with an intact one: a malformed definition is an error once it is
    // drawn with, while the dialect tests accept one that stays unused. The step and repeat case
    // asks for 10^12 copies of a single flash, which has to be refused by its count.
    const std::vector<ErrorCase> cases = {
        {"nothing drawn", H + "M02*\n", NoImage},
        {"coordinates before the format", "%MOIN*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"undefined aperture", H + "D11*\nX0Y0D03*\nM02*\n", GerberError},
        {"undefined macro", H + "%ADD10NOPE,1*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"unterminated extended command", H + "%ADD10C,0.1*\nD10*\nX0Y0D03*\n", GerberError},
        {"block without its star", H + "%ADD10C,0.1*%\nD10*\nX0Y0D03", GerberError},
        {"bad polygon", H + "%ADD10P,0.1X2*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"bad macro expression", H + "%AMBAD*\n1,1,(0.1*%\n%ADD10BAD*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"bad number", H + "%ADD10C,0.1*%\nD10*\nX1-2Y0D03*\nM02*\n", GerberError},
        {"flash in a region", H + "%ADD10C,0.1*%\nD10*\nG36*\nX0Y0D03*\nG37*\nM02*\n", GerberError},
        {"unknown word", H + "%ADD10C,0.1*%\nD10*\nQ5*\nM02*\n", GerberError},
        {"binary noise", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), GerberError},
        {"image rotation off the right angles", H + "%IR45*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"unknown axis select", H + "%ASAXBX*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"include file in a drawing read from memory", H + "%IFpad.gbr*%\nM02*\n", GerberError},
        {"a broken aperture definition that is used",
         H + "%ADD10C,0.1X0.0.5*%\n%ADD11C,0.1*%\nD11*\nX0Y0D03*\nD10*\nX0Y0D03*\nM02*\n", GerberError},
        {"step and repeat beyond the object limit",
         H + "%ADD10C,0.1*%\n%SRX1000000Y1000000I0.1J0.1*%\nD10*\nX0Y0D03*\n%SR*%\nM02*\n", MemoryError},
        {"nested blocks beyond the object limit",
         H + "%ADD10C,0.001*%\n%ABD11*%\nD10*\n" + [] {
             // The lambda is called on the spot to build 1000 flashes, which become the contents
             // of block D11.
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += "X" + std::to_string(i) + "Y0D03*\n";
             return s;
         }() + "%AB*%\n%ABD12*%\nD11*\n" + [] {
             // Block D12 flashes D11 1000 times. A single flash of D12 then stands for 1000 x 1000
             // = 1,000,000 objects, although the text holds little more than 2000 flashes, so the
             // limit has to count objects after expansion.
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += "X0Y" + std::to_string(i) + "D03*\n";
             return s;
         }() + "%AB*%\nD12*\nX0Y0D03*\nM02*\n",
         MemoryError},
    };
    Limits small = testLimits();
    // Low enough for the nested blocks to exceed it tenfold, yet far above what the other small
    // cases need, so they still fail for their own reasons.
    small.maxObjects = 100000;
    // EXPECT lets the loop go on, so one run reports every case with a wrong code.
    for (const ErrorCase &c : cases)
        EXPECT_EQ(codeOf([&] { rasterGerber(c.text, 1000, small); }), c.code) << c.name;
}

TEST(GerberErrors, ImageBeyondTheLimitIsRefusedBeforeAllocating)
{
    // Two pads 40 in apart at 100000 dpi: 4e6 px square, far beyond any limit.
    std::string text = H + "%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX400000Y400000D03*\nM02*\n";
    // The same Limits object serves all the calls below; from the second on, maxImageBytes is the
    // field that changes.
    Limits l = testLimits();
    EXPECT_EQ(codeOf([&] { rasterGerber(text, 100000, l); }), MemoryError);
    // And an explicit small limit applies to an ordinary image.
    l.maxImageBytes = 1000;
    // At 100 dpi the image is about 4000 px square, near 2 MB at one bit per pixel and thus far
    // above 1000 bytes.
    EXPECT_EQ(codeOf([&] { rasterGerber(text, 100, l); }), MemoryError);
    // 4 << 20 is 4 MiB, enough for those 2 MB. That the same text now succeeds shows that the size
    // limit alone caused the refusal before.
    l.maxImageBytes = 4 << 20;
    EXPECT_EQ(codeOf([&] { rasterGerber(text, 100, l); }), Ok);
}

} // namespace
