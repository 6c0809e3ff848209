// The marker set: geometry, coordinate conversions, the transform report, and
// marker.ini / .aix files with real round trips in a temporary folder.
#include "MarkerTypes.h"

#include "TestFiles.h"
#include "Translation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using zrm::TMarkerSet;

namespace
{

// Both ends of the int32 range feed the overflow cases below, where a difference or a sum leaves
// 32 bits.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// NaN compares unequal to itself, so it serves as input here and not as an expected value; the
// conversions it goes into return integers.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture object for each test, so `dir` is a fresh folder every time and
// is removed with the object. Files written by one test can't reach another, but the translation
// singleton is shared by them all.
class MarkerTypes : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The report test compares English text, which
    // is language 2, and the choice lives in a singleton: a test that switches the language has to
    // switch back to 2 before it ends.
    static void SetUpTestSuite()
    {
        zrm::TTranslation::Instance().LoadBuiltIn();
        zrm::TTranslation::Instance().SetActiveLanguage(2);
    }

    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // An ASSERT returns from this helper and not from the calling test, and it compiles here
    // because the function returns void. Opening without the Text flag keeps the "\r\n" in the
    // arguments as given, WriteOnly replaces an earlier file of that name, and the bytes are
    // flushed when `f` goes out of scope.
    void write(const QString &file, const QByteArray &text) const
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// A set in which every field holds a value of its own.
TMarkerSet sampleSet()
{
    TMarkerSet s;
    // A marker is given as image point, machine point, enabled flag. LT is the disabled one, so a
    // swapped or constant flag shows up in the comparisons.
    s.LB = {{120, 80}, {-153000, 20500}, true};
    s.RB = {{4100, 95}, {1843000, 21750}, true};
    s.LT = {{118, 3020}, {-151800, 1490000}, false};
    s.Current = {77, 66};
    // Order: scaleX, scaleY, shiftX, shiftY, scaleYtoXRatio, angleRotation, horAngle. The two
    // shifts are single precision; 10.25 and -3.5 are exact in that format, so their text in the
    // marker file is short.
    s.Results = {1.0012345, 0.9987654321, 10.25f, -3.5f, 0.99753, 0.125, -0.0625};
    s.LaserOffset = {-310, 420};
    s.CursorsEnabled = true;
    s.CursorCurrentEnabled = false;
    s.IsTransformed = true;
    s.ScaleImage = 0.5;
    return s;
}

// Every field, exactly (floats and doubles compared as stored).
void expectSameSet(const TMarkerSet &a, const TMarkerSet &b)
{
    // EXPECT, not ASSERT, so one run lists all fields that differ. A field added to TMarkerSet
    // needs a line here as well, or the load and save tests won't notice when it is lost.
    EXPECT_EQ(a.LB, b.LB);
    EXPECT_EQ(a.RB, b.RB);
    EXPECT_EQ(a.LT, b.LT);
    EXPECT_EQ(a.Current, b.Current);
    EXPECT_EQ(a.Results.scaleX, b.Results.scaleX);
    EXPECT_EQ(a.Results.scaleY, b.Results.scaleY);
    EXPECT_EQ(a.Results.shiftX, b.Results.shiftX);
    EXPECT_EQ(a.Results.shiftY, b.Results.shiftY);
    EXPECT_EQ(a.Results.scaleYtoXRatio, b.Results.scaleYtoXRatio);
    EXPECT_EQ(a.Results.angleRotation, b.Results.angleRotation);
    EXPECT_EQ(a.Results.horAngle, b.Results.horAngle);
    EXPECT_EQ(a.LaserOffset.X, b.LaserOffset.X);
    EXPECT_EQ(a.LaserOffset.Y, b.LaserOffset.Y);
    EXPECT_EQ(a.CursorsEnabled, b.CursorsEnabled);
    EXPECT_EQ(a.CursorCurrentEnabled, b.CursorCurrentEnabled);
    EXPECT_EQ(a.IsTransformed, b.IsTransformed);
    EXPECT_EQ(a.ScaleImage, b.ScaleImage);
}

// A default set has scale 0, and GetImageWidth then answers 0 instead of dividing by it.
// Initialize moves the three scales and ScaleImage to 1 and the remaining fields to zero, apart
// from LaserOffset.
TEST_F(MarkerTypes, StartsAtZeroAndInitializeKeepsOnlyTheLaserOffset)
{
    TMarkerSet s;
    EXPECT_EQ(s.ScaleImage, 0.0);
    EXPECT_EQ(s.Results.scaleX, 0.0);
    EXPECT_EQ(s.GetImageWidth(1000), 0);

    s = sampleSet();
    // Called on a filled set, so a field that Initialize forgets keeps its sample value and fails
    // the comparison.
    s.Initialize();
    TMarkerSet expected;
    expected.Results.scaleX = expected.Results.scaleY = expected.Results.scaleYtoXRatio = 1.0;
    expected.ScaleImage = 1.0;
    expected.LaserOffset = {-310, 420};
    expectSameSet(s, expected);
}

// The set counts as collinear when either triple, image or machine, lies on a line. Validity asks
// for more: no line in either triple and all three markers enabled.
TEST_F(MarkerTypes, CollinearTriplesAreNotTransformable)
{
    // Both triples are in the order LB, RB, LT.
    struct Case {
        const char *name;
        zrm::TPositionMarker bit[3], cam[3];
        bool allEnabled, collinear, valid;
    };
    // Worked numbers for the machine triples: "board positions" gives 2000000 * 1480000 - 1000 *
    // 10000, about 2.96e12. "Corners" gives (2^32 - 1)^2, about 1.8e19, above the signed 64-bit
    // limit of about 9.2e18. "A line across" has equal X and Y differences (2^32 - 1 and 2^31 -
    // 1), so its two products cancel to exactly 0, and a rounded or wrapped product could miss
    // that.
    const Case cases[] = {
        {"image points on a line",
         {{0, 0}, {100, 0}, {200, 0}},
         {{0, 0}, {100, 0}, {0, 100}},
         true,
         true,
         false},
        {"machine points on a line",
         {{0, 0}, {100, 0}, {0, 100}},
         {{0, 0}, {10, 10}, {20, 20}},
         true,
         true,
         false},
        {"two points the same", {{5, 5}, {5, 5}, {0, 100}}, {{0, 0}, {100, 0}, {0, 100}}, true, true, false},
        {"a proper triangle",
         {{0, 0}, {100, 0}, {0, 100}},
         {{0, 0}, {1000, 20}, {-20, 1000}},
         true,
         false,
         true},
        {"one marker unbound",
         {{0, 0}, {100, 0}, {0, 100}},
         {{0, 0}, {1000, 20}, {-20, 1000}},
         false,
         false,
         false},
        // Machine positions of a real board: the cross product needs more than 32
        // bits, and at the corners of the int32 range more than 64.
        {"board positions",
         {{0, 0}, {4000, 0}, {0, 3000}},
         {{-160000, 20000}, {1840000, 21000}, {-150000, 1500000}},
         true,
         false,
         true},
        {"corners of the int32 range",
         {{0, 0}, {1, 0}, {0, 1}},
         {{kMin, kMin}, {kMax, kMin}, {kMin, kMax}},
         true,
         false,
         true},
        {"a line across the int32 range",
         {{0, 0}, {1, 0}, {0, 1}},
         {{kMin, kMin}, {kMax, kMax}, {-1, -1}},
         true,
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMarkerSet s;
        zrm::TExtendedPoint *points[3] = {&s.LB, &s.RB, &s.LT};
        // With allEnabled false the flag is still true for i = 0 and 1, so LT alone is left
        // unbound.
        for (int i = 0; i < 3; ++i)
            *points[i] = {c.bit[i], c.cam[i], c.allEnabled || i < 2};
        // The unbound case expects false here although it is not valid: a missing marker is
        // reported by the validity check, not as a line.
        EXPECT_EQ(s.ArePointsCollinear(), c.collinear);
        EXPECT_EQ(s.IsValidForTransform(), c.valid);
    }
}

// The rows follow four formulas: camera X = bitmap / scale - shiftX, camera Y = (bitmap / scale -
// shiftY) * ratio, laser = camera - laser offset, and the bitmap conversions are their inverse.
// For example 100 / 0.5 - 10 = 190 and (190 + 10) * 0.5 = 100; along Y, (30 / 2 - 5) * 1.5 = 15. A
// result that can't be held is 0, not a clamped limit.
TEST_F(MarkerTypes, ConversionsRoundHalfToEvenAndGiveZeroWhenTheyCannotHold)
{
    using Fn = int32_t (TMarkerSet::*)(int32_t) const;
    // `ratio` matters to the Y conversions. `transformed` false makes the camera, laser and bitmap
    // conversions return 0, while the image width, plainly argument / scale, is still computed.
    struct Case {
        const char *name;
        Fn fn;
        int32_t arg;
        double scale, shiftX, shiftY, ratio;
        bool transformed;
        int32_t expected;
    };
    const Fn camX = &TMarkerSet::GetCameraX, camY = &TMarkerSet::GetCameraY, lazX = &TMarkerSet::GetLazerX,
             lazY = &TMarkerSet::GetLazerY, width = &TMarkerSet::GetImageWidth,
             bitX = &TMarkerSet::GetBitmapX, bitY = &TMarkerSet::GetBitmapY;
    // The laser offset is (30, -20) throughout.
    const Case cases[] = {
        {"camera X", camX, 100, 0.5, 10, 0, 1, true, 190},
        {"bitmap X inverts it", bitX, 190, 0.5, 10, 0, 1, true, 100},
        {"camera Y", camY, 30, 2, 0, 5, 1.5, true, 15},
        {"bitmap Y inverts it", bitY, 15, 2, 0, 5, 1.5, true, 30},
        {"laser X", lazX, 100, 1, 0, 0, 1, true, 70},
        {"laser Y", lazY, 100, 1, 0, 0, 1, true, 120},
        {"half rounds down to even", camX, 3, 1, 0.5, 0, 1, true, 2},
        {"half rounds up to even", camX, 4, 1, 0.5, 0, 1, true, 4},
        {"image width", width, 100, 0.5, 0, 0, 1, false, 200},
        {"image width rounds", width, 100, 3, 0, 0, 1, false, 33},
        {"image width at scale 0", width, 100, 0, 0, 0, 1, true, 0},
        {"untransformed camera X", camX, 100, 1, 0, 0, 1, false, 0},
        {"untransformed laser X ignores the offset", lazX, 100, 1, 0, 0, 1, false, 0},
        {"untransformed laser Y", lazY, 100, 1, 0, 0, 1, false, 0},
        {"untransformed bitmap Y", bitY, 100, 1, 0, 0, 1, false, 0},
        // Values a damaged file or a failed transform can leave behind.
        {"ScaleImage 0", camX, 100, 0, 0, 0, 1, true, 0},
        {"ScaleImage 0, laser", lazX, 100, 0, 0, 0, 1, true, 0},
        {"ScaleImage negative", bitX, 100, -2, 0, 0, 1, true, 0},
        {"ScaleImage NaN", camY, 100, kNaN, 0, 0, 1, true, 0},
        {"ScaleImage NaN, width", width, 100, kNaN, 0, 0, 1, true, 0},
        {"ScaleImage infinite", camX, 100, kInf, 7, 0, 1, true, 0},
        {"ratio 0, bitmap Y", bitY, 100, 1, 0, 0, 0, true, 0},
        {"ratio NaN, camera Y", camY, 100, 1, 0, 0, kNaN, true, 0},
        {"ratio infinite, bitmap Y", bitY, 100, 1, 0, 3, kInf, true, 0},
        {"ratio infinite, laser Y", lazY, 100, 1, 0, 0, kInf, true, 0},
        // Results beyond int32.
        {"camera X at the int32 minimum", camX, kMin, 1, 0, 0, 1, true, kMin},
        {"camera X past int32", camX, 100, 1e-9, 0, 0, 1, true, 0},
        {"camera Y past int32", camY, kMax, 1, 0, -1, 1, true, 0},
        {"laser X past int32", lazX, kMin, 1, 0, 0, 1, true, 0}, // kMin - 30
        {"laser Y past int32", lazY, kMax, 1, 0, 0, 1, true, 0}, // kMax + 20
        {"image width past int32", width, kMax, 0.5, 0, 0, 1, true, 0},
        {"bitmap X past int32", bitX, kMax, 1, 1, 0, 1, true, 0},
        {"bitmap Y past int32", bitY, kMin, 4, 0, 0, 1, true, 0},
    };
    for (const Case &c : cases) {
        TMarkerSet s;
        s.ScaleImage = c.scale;
        // The shifts are stored as float. The table uses values such as 0.5, 5 and 10 that survive
        // the cast exactly; otherwise the tie cases would no longer be ties.
        s.Results.shiftX = float(c.shiftX);
        s.Results.shiftY = float(c.shiftY);
        s.Results.scaleYtoXRatio = c.ratio;
        s.IsTransformed = c.transformed;
        s.LaserOffset = {30, -20};
        // The inner parentheses are required, since a call binds tighter than `.*`.
        EXPECT_EQ((s.*c.fn)(c.arg), c.expected) << c.name;
    }
}

// The conversion copies coordinates and drops the enabled flags: LT is disabled in the sample, yet
// the call succeeds and its numbers arrive.
TEST_F(MarkerTypes, MarkerToAixTakesImagePointsThenMachinePoints)
{
    const TMarkerSet s = sampleSet();
    TAix aix{};
    ASSERT_TRUE(s.MarkerToAix(aix));
    const int32_t expected[12] = {120,     80,    4100,    95,    118,     3020,
                                  -153000, 20500, 1843000, 21750, -151800, 1490000};
    // Counting on from the first field checks the order in memory as well as the values: three
    // image points first, then three machine points, X before Y.
    const int32_t *got = &aix.A.LB.X;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], expected[i]) << "field " << i;
}

// Inputs sit where formatting can go wrong. 10.25 is an exact tie and must give 10.3, where
// rounding to even would give 10.2. 1.005 is stored slightly below its decimal value and gives
// 1.00. -0.04 and -0.001 round to zero and must lose their minus sign. The last line has no line
// break.
TEST_F(MarkerTypes, TransformReport)
{
    TMarkerSet s = sampleSet();
    s.Results = {1.00123456789, 0.99, 10.25f, -0.04f, 1.0000000449, 1.005, -0.001};
    EXPECT_EQ(s.GetTransformReport(), QString::fromUtf8("SCALING PARAMETERS:\r\n"
                                                        "   X scale: 1.0012346\r\n"
                                                        "   Y scale: 0.9900000\r\n"
                                                        "   Y/X ratio: 1.0000000\r\n"
                                                        "OFFSET PARAMETERS:\r\n"
                                                        "   X offset: 10.3 pixels\r\n"
                                                        "   Y offset: 0.0 pixels\r\n"
                                                        "ROTATION PARAMETERS:\r\n"
                                                        "   Rotation angle: 1.00°\r\n"
                                                        "   Horizontal tilt angle: 0.00°"))
        << s.GetTransformReport().toStdString();
    // Without a transform the whole report shrinks to one translated sentence, whatever numbers
    // Results still holds.
    s.IsTransformed = false;
    EXPECT_EQ(s.GetTransformReport(), "Transformation not applied.");
    zrm::TTranslation::Instance().SetActiveLanguage(1);
    EXPECT_EQ(s.GetTransformReport(), QString::fromUtf8("Трансформация не применена."));
    // Back to the suite's language, because the singleton outlives this test.
    zrm::TTranslation::Instance().SetActiveLanguage(2);
}

// Pins the file byte for byte: section order, key order, "\r\n" and number format. Flags are
// written as 1 and 0. Current and LaserOffset don't appear, which is why the round trip below
// treats them apart.
TEST_F(MarkerTypes, SavesTheMarkerFileLayout)
{
    const QString file = path("marker.ini");
    QString error;
    ASSERT_TRUE(sampleSet().SaveToIniFile(file, &error)) << error.toStdString();
    QString text = QString::fromUtf8(zrmtest::ReadFileBytes(file));
    // The save time changes from run to run, so its shape is matched first and the line is then
    // replaced by a fixed one before the full comparison.
    const QRegularExpression date(QStringLiteral("SaveDate=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"));
    ASSERT_TRUE(date.match(text).hasMatch()) << text.toStdString();
    text.replace(date, QStringLiteral("SaveDate=*\r\n"));
    EXPECT_EQ(text,
              QStringLiteral("[Metadata]\r\nFileVersion=10\r\nSaveDate=*\r\n"
                             "[LB.Bit]\r\nX=120\r\nY=80\r\n[LB.Cam]\r\nX=-153000\r\nY=20500\r\n"
                             "[LB]\r\nEnabled=1\r\n"
                             "[RB.Bit]\r\nX=4100\r\nY=95\r\n[RB.Cam]\r\nX=1843000\r\nY=21750\r\n"
                             "[RB]\r\nEnabled=1\r\n"
                             "[LT.Bit]\r\nX=118\r\nY=3020\r\n[LT.Cam]\r\nX=-151800\r\nY=1490000\r\n"
                             "[LT]\r\nEnabled=0\r\n"
                             "[Results]\r\nscaleX=1.0012345\r\nscaleY=0.9987654321\r\nshiftX=10.25\r\n"
                             "shiftY=-3.5\r\nscaleYtoXRatio=0.99753\r\nangleRotation=0.125\r\n"
                             "horAngle=-0.0625\r\n"
                             "[State]\r\nIsTransformed=1\r\nCursorsEnabled=1\r\nCursorCurrentEnabled=0\r\n"
                             "[ScaleImage]\r\nScaleImage=0.5\r\n"));
}

// What was saved must come back bit for bit, so the number text has to carry enough digits for a
// float and a double. The .aix form holds the markers without the Results and State sections.
TEST_F(MarkerTypes, MarkerFileAndAixRoundTrip)
{
    TMarkerSet saved = sampleSet();
    saved.Results.shiftX = 0.1f; // no short decimal: single precision must survive
    saved.Results.shiftY = -1234.567f;
    saved.Results.scaleX = 1e-20; // exponent form
    QString error;
    ASSERT_TRUE(saved.SaveToIniFile(path("marker.ini"), &error)) << error.toStdString();
    TMarkerSet loaded;
    loaded.LaserOffset = saved.LaserOffset; // not in the file
    ASSERT_TRUE(loaded.LoadFromIniFile(path("marker.ini"), &error)) << error.toStdString();
    TMarkerSet expected = saved;
    expected.Current = {}; // not in the file either
    expectSameSet(loaded, expected);

    ASSERT_TRUE(saved.SaveToIniFileAIX(path("board.aix"), &error)) << error.toStdString();
    const QByteArray aix = zrmtest::ReadFileBytes(path("board.aix"));
    EXPECT_FALSE(aix.contains("[Results]"));
    EXPECT_FALSE(aix.contains("[State]"));
    TMarkerSet fromAix;
    ASSERT_TRUE(fromAix.LoadFromIniFileAIX(path("board.aix"), &error)) << error.toStdString();
    EXPECT_EQ(fromAix.LB, saved.LB);
    EXPECT_EQ(fromAix.RB, saved.RB);
    EXPECT_EQ(fromAix.LT, saved.LT);
}

// Loading starts from a filled set, so a value left over from before the load would show. Missing
// sections give the state after Initialize: RB and LT are zero and disabled, the scales are 1. A
// malformed ScaleImage falls back to 1 too, unlike a malformed integer.
TEST_F(MarkerTypes, MissingSectionsReadTheirDefaults)
{
    const QString file = path("marker.ini");
    write(file, "[LB.Bit]\r\nX=5\r\nY=abc\r\n[LB]\r\nEnabled=7\r\n[ScaleImage]\r\nScaleImage=abc\r\n");
    TMarkerSet s = sampleSet();
    ASSERT_TRUE(s.LoadFromIniFile(file));
    TMarkerSet expected;
    expected.Initialize();
    expected.LaserOffset = sampleSet().LaserOffset;
    expected.LB = {{5, 0}, {0, 0}, true}; // a malformed integer reads 0, any non-zero flag is true
    expectSameSet(s, expected);
}

// A bad number in Results fails the whole load, where bad text elsewhere falls back to a value.
// 1e400 overflows a double; 1e39 fits a double but not the float behind shiftX, whose limit is
// about 3.4e38; "1,5" has a decimal comma.
TEST_F(MarkerTypes, ABadResultsNumberIsRefusedAndChangesNothing)
{
    const QString file = path("marker.ini");
    struct Case {
        const char *key, *value;
    };
    for (const Case c :
         {Case{"scaleX", "abc"}, Case{"scaleY", "nan"}, Case{"horAngle", "inf"},
          Case{"scaleYtoXRatio", "1e400"}, Case{"shiftX", "1e39"}, Case{"angleRotation", "1,5"}}) {
        SCOPED_TRACE(c.key);
        // X=999 stands before the bad key, so a loader that filled the set while reading would
        // leave 999 in LB and fail the comparison with the sample.
        write(file, QByteArray("[LB.Bit]\r\nX=999\r\n[Results]\r\n") + c.key + '=' + c.value +
                        "\r\n[State]\r\nIsTransformed=1\r\n");
        TMarkerSet s = sampleSet();
        QString error;
        EXPECT_FALSE(s.LoadFromIniFile(file, &error));
        expectSameSet(s, sampleSet());
        // The message has to lead the user to the spot: file, section and key.
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains("[Results] " + QString::fromLatin1(c.key))) << error.toStdString();
    }
}

TEST_F(MarkerTypes, MissingFilesAreRefusedWithTheirName)
{
    const QString file = path("none.ini");
    TMarkerSet s = sampleSet();
    QString error;
    EXPECT_FALSE(s.LoadFromIniFile(file, &error));
    EXPECT_EQ(error, "File \"" + file + "\" does not exist");
    EXPECT_FALSE(s.LoadFromIniFileAIX(file, &error));
    EXPECT_EQ(error, "AIX file \"" + file + "\" does not exist");
    expectSameSet(s, sampleSet());

    // Saving doesn't create missing folders. Only the start of the message is compared, as the
    // text after the colon is left open.
    const QString unwritable = path("no/such/folder/marker.ini");
    EXPECT_FALSE(s.SaveToIniFile(unwritable, &error));
    EXPECT_TRUE(error.startsWith("Cannot save file \"" + unwritable + "\": ")) << error.toStdString();
}

// Results, State and ScaleImage stay as they were even when the .aix file has such sections: here
// it offers scaleX 9, IsTransformed 0 and ScaleImage 4, and none is taken. Markers the file
// doesn't mention are cleared, not kept.
TEST_F(MarkerTypes, LoadingAnAixKeepsResultsAndState)
{
    const QString file = path("board.aix");
    write(file, "[LB.Bit]\r\nX=1\r\nY=2\r\n[LB.Cam]\r\nX=3\r\nY=4\r\n[LB]\r\nEnabled=1\r\n"
                "[Results]\r\nscaleX=9\r\n[State]\r\nIsTransformed=0\r\n[ScaleImage]\r\nScaleImage=4\r\n");
    TMarkerSet s = sampleSet();
    ASSERT_TRUE(s.LoadFromIniFileAIX(file));
    TMarkerSet expected = sampleSet();
    expected.LB = {{1, 2}, {3, 4}, true};
    expected.RB = {};
    expected.LT = {};
    expectSameSet(s, expected);
}

// Saving edits the existing file instead of rewriting it. X is replaced where it stands, the
// missing Y is added at the end of its section after Z, and comments, unknown keys and foreign
// sections keep their place.
TEST_F(MarkerTypes, SavingKeepsWhatTheFileHoldsBeside)
{
    const QString file = path("board.aix");
    write(file, "; written by hand\r\n[Foreign]\r\na=1\r\n[LB.Bit]\r\nX=999\r\nZ=7\r\n"
                "[Results]\r\nscaleX=3\r\n");
    ASSERT_TRUE(sampleSet().SaveToIniFileAIX(file));
    const QString text = QString::fromUtf8(zrmtest::ReadFileBytes(file));
    EXPECT_TRUE(
        text.startsWith("; written by hand\r\n[Foreign]\r\na=1\r\n[LB.Bit]\r\nX=120\r\nZ=7\r\nY=80\r\n"))
        << text.toStdString();
    // An .aix save doesn't touch a Results section that is already there, so the old 3 remains and
    // not the sample's 1.0012345.
    EXPECT_TRUE(text.contains("[Results]\r\nscaleX=3\r\n"));
    EXPECT_TRUE(text.contains("[LT]\r\nEnabled=0\r\n"));
}

} // namespace
