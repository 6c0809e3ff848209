// The sight's arithmetic and files: settings_sight.ini, the opacity label, the
// circle squares, detection boxes, training cross places, the sight picture's
// key colour and where a stored sight path points.
#include "CameraSight.h"
#include "IniFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using namespace zrm;

// The writer is held to these exact bytes: CRLF line ends, the order of sections and keys, and
// colours as decimal numbers. 12632256 is 0xC0C0C0 and 8421504 is 0x808080.
const QByteArray kDefaultFile =
    "[Main]\r\nShowSight=0\r\nOpacity=150\r\n"
    "[Cross]\r\nThickOut=3\r\nThickIn=1\r\nColorOut=12632256\r\nColorIn=8421504\r\n"
    "[Circles]\r\nThickness=2\r\nDistance=50\r\nFirstRad=21\r\nCount=7\r\n"
    "Color=12632256\r\n";

TEST(SightSettingsFile, MissingFileGivesDefaultsAndTheCompleteFile)
{
    // An empty IniFile stands for the missing file: reading it gives the defaults, and writing
    // those gives every key.
    const IniFile empty;
    const TSightSettings s = ReadSightSettings(empty);
    EXPECT_EQ(s, TSightSettings());
    IniFile out;
    WriteSightSettings(out, s);
    EXPECT_EQ(out.ToBytes(), kDefaultFile);
}

TEST(SightSettingsFile, IncompleteFileKeepsItsValuesAndTakesDefaultsForTheRest)
{
    IniFile ini;
    ini.LoadFromBytes("[Circles]\r\nCount=50\r\nColor=255\r\n[Main]\r\nShowSight=1\r\n"
                      "[Cross]\r\nColorIn=-16777201\r\nThickIn=abc\r\n");
    const TSightSettings read = ReadSightSettings(ini);
    EXPECT_TRUE(read.ShowSight);
    // Reading does not limit the value: 50 comes through as stored, and only ClampSightSettings
    // brings it down to 20.
    EXPECT_EQ(read.Count, 50);
    EXPECT_EQ(read.Color, 0x0000FFu);   // red
    EXPECT_EQ(read.ColorIn, 0x808080u); // a system colour's code is no colour: the default
    EXPECT_EQ(read.ThickIn, 1);
    EXPECT_EQ(read.Opacity, 150);
    const TSightSettings clamped = ClampSightSettings(read);
    EXPECT_EQ(clamped.Count, 20);
    // Written back: the file's own order first, then the missing keys.
    WriteSightSettings(ini, clamped);
    IniFile again;
    again.LoadFromBytes(ini.ToBytes());
    EXPECT_EQ(ReadSightSettings(again), clamped);
    // ColorIn and ThickIn keep the places they had in the file; the two missing keys are added
    // after them, in the order of the default file.
    EXPECT_EQ(again.Keys("Cross"), (QStringList{"ColorIn", "ThickIn", "ThickOut", "ColorOut"}));
}

// Values are moved to the nearest end of the range and not replaced by the default. The lower ends
// differ: 5 for Distance, 1 for FirstRad, 0 for Count and ThickOut.
TEST(SightSettingsFile, ClampTakesEveryValueIntoItsSliderRange)
{
    TSightSettings s;
    s.Opacity = 300;
    s.ThickOut = -1;
    s.ThickIn = 11;
    s.Thickness = 99;
    s.Distance = 1;
    s.FirstRad = 0;
    s.Count = -5;
    const TSightSettings c = ClampSightSettings(s);
    EXPECT_EQ(c.Opacity, 255);
    EXPECT_EQ(c.ThickOut, 0);
    EXPECT_EQ(c.ThickIn, 10);
    EXPECT_EQ(c.Thickness, 10);
    EXPECT_EQ(c.Distance, 5);
    EXPECT_EQ(c.FirstRad, 1);
    EXPECT_EQ(c.Count, 0);
}

TEST(SightLabels, OpacityPercentRoundsHalfToEven)
{
    // The percentage is taken of 255: 150 gives 58.8 and so 59, 2 gives 0.78 and so 1, while 1
    // gives 0.39 and drops to 0.
    const struct {
        int opacity, percent;
    } cases[] = {{150, 59}, {255, 100}, {1, 0}, {0, 0}, {2, 1}, {128, 50}};
    for (const auto &c : cases)
        EXPECT_EQ(OpacityPercent(c.opacity), c.percent) << c.opacity;
}

TEST(SightColors, BgrValuesHoldRedInTheLowByte)
{
    EXPECT_EQ(ColorFromBGR(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromBGR(0xFF0000), QColor(0, 0, 255));
    // Red 0x12 goes into the lowest byte and blue 0x56 into the highest, which gives 0x563412.
    EXPECT_EQ(ColorToBGR(QColor(0x12, 0x34, 0x56)), 0x563412u);
    // The defaults are in the list, black first.
    ASSERT_FALSE(SightColorList().isEmpty());
    EXPECT_EQ(SightColorList().first().Value, 0u);
    int found = 0;
    for (const TSightColor &c : SightColorList())
        found += c.Value == 0xC0C0C0 || c.Value == 0x808080;
    EXPECT_EQ(found, 2);
}

TEST(SightCircles, SizesGrowByDistanceAroundTheCentre)
{
    const TSightSettings d;
    const QVector<TSightCircle> circles = SightCircles(d, 640, 480);
    // FirstRad is used as the side of the first square, not as its radius. Each further side is
    // Distance longer, so the seventh is 21 + 6 * 50 = 321.
    const int sizes[] = {21, 71, 121, 171, 221, 271, 321};
    ASSERT_EQ(circles.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // Half the side is an integer division: for 21 it is 10, so the square starts at 310 and
        // ends at 330, with 320 in the middle.
        EXPECT_EQ(circles[i].Square, QRect(320 - sizes[i] / 2, 240 - sizes[i] / 2, sizes[i], sizes[i]));
        EXPECT_FALSE(circles[i].Filled);
    }
    TSightSettings none = d;
    none.Count = 0;
    EXPECT_TRUE(SightCircles(none, 640, 480).isEmpty());
    // Sizes 1 and 2 are filled squares, 3 is a circle again.
    TSightSettings small = d;
    small.FirstRad = 1;
    small.Distance = 1; // below the slider's range, but the arithmetic holds
    small.Count = 3;
    const QVector<TSightCircle> tiny = SightCircles(small, 11, 11);
    ASSERT_EQ(tiny.size(), 3);
    // The centre of an 11 pixel frame is 5. Side 1 has half 0 and starts at 5; side 2 has half 1
    // and starts at 4.
    EXPECT_EQ(tiny[0].Square, QRect(5, 5, 1, 1));
    EXPECT_TRUE(tiny[0].Filled);
    EXPECT_EQ(tiny[1].Square, QRect(4, 4, 2, 2));
    EXPECT_TRUE(tiny[1].Filled);
    EXPECT_FALSE(tiny[2].Filled);
}

TEST(SightDetections, BoxesCountYFromTheBottomAndLabelsGoBelowAtTheTopEdge)
{
    const struct {
        THoleDetection d;
        QRect box;
        QPoint label; // text height 12
    } cases[] = {
        // Centre (100, 80) of a 480-high frame: top 480 - 90 = 390.
        {{100, 80, 20, 20, 0.9f}, QRect(90, 390, 20, 20), QPoint(90, 376)},
        // Touching the top edge: the label below the box (bottom 20 + 2).
        {{50, 470, 20, 20, 0.5f}, QRect(40, 0, 20, 20), QPoint(40, 22)},
        // Exactly room above: y = 14 - 12 - 2 = 0 stays above.
        {{50, 456, 20, 20, 0.5f}, QRect(40, 14, 20, 20), QPoint(40, 0)},
        // Halves round to even: 10.5 -> 10, 31.5 -> 32.
        {{21, 240, 21, 21, 0.5f}, QRect(10, 230, 22, 20), QPoint(10, 216)},
    };
    for (const auto &c : cases) {
        // The edges are rounded one by one, and the size follows from them. In the last case left
        // 10.5 becomes 10 and right 31.5 becomes 32, so the width is 22; top 229.5 becomes 230 and
        // bottom 250.5 becomes 250, so the height is 20.
        const QRect box = DetectionBoxRect(c.d, 480);
        EXPECT_EQ(box, c.box) << c.d.CenterX << "," << c.d.CenterY;
        EXPECT_EQ(DetectionLabelPos(box, 12), c.label) << c.d.CenterX << "," << c.d.CenterY;
    }
    EXPECT_EQ(DetectionLabel(0.874f), "87%");
    EXPECT_EQ(DetectionLabel(1.0f), "100%");
}

TEST(SightTraining, CrossesOnAFullHdFrame)
{
    const TTrainLayout l = TrainLayout(1920, 1080);
    // The two crosses lie opposite each other through the centre: P1 is 134 from the right and 76
    // from the top, P2 is 134 from the left and 76 from the bottom.
    EXPECT_EQ(l.P1, QPoint(1786, 76));
    EXPECT_EQ(l.P2, QPoint(134, 1004));
    EXPECT_EQ(l.TextHeight, 65);
}

TEST(SightPicture, TopLeftColourBecomesTransparent)
{
    const struct {
        QColor key, other;
    } cases[] = {{Qt::white, Qt::black}, {Qt::red, Qt::white}};
    for (const auto &c : cases) {
        // RGB32 has no transparency of its own, so any clear pixel in the result comes from the
        // key colour.
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(c.key);
        picture.setPixelColor(1, 1, c.other);
        picture.setPixelColor(2, 2, QColor(10, 20, 30));
        // With the target size equal to the picture's nothing is resampled, so each pixel can be
        // compared with its source.
        const QImage layer = PrepareSightPicture(picture, picture.size());
        ASSERT_EQ(layer.format(), QImage::Format_ARGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool key = picture.pixelColor(x, y) == c.key;
                EXPECT_EQ(qAlpha(layer.pixel(x, y)), key ? 0 : 255) << x << "," << y;
            }
        EXPECT_EQ(layer.pixelColor(2, 2), QColor(10, 20, 30));
    }
    // Resampled to the frame; the key colour does not bleed into the picture.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    const QImage big = PrepareSightPicture(picture, QSize(40, 30));
    ASSERT_EQ(big.size(), QSize(40, 30));
    // The picture grows four times in width, so the border between white and blue lies near x =
    // 20; 2 and 37 are well inside either half.
    EXPECT_EQ(qAlpha(big.pixel(2, 15)), 0);
    EXPECT_EQ(big.pixelColor(37, 15), QColor(Qt::blue));
    for (int x = 0; x < 40; ++x) {
        if (qAlpha(big.pixel(x, 15)) > 0) {
            // White has full red and blue has none, so any red in a visible pixel would come from
            // white blended in at the border.
            EXPECT_EQ(qRed(big.pixel(x, 15)), 0) << x; // no white mixed in
        }
    }
    EXPECT_TRUE(PrepareSightPicture(QImage(), QSize(4, 4)).isNull());
}

TEST(SightPicture, UnreadableFilesGiveNoPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes open with the genuine PNG signature, so a look at the file's beginning would
    // accept it; only decoding shows that there is no picture.
    bad.write("\x89PNG\r\n\x1a\nnot a picture");
    bad.close();
    EXPECT_TRUE(ReadSightPicture(dir.filePath("bad.png")).isNull());
    EXPECT_TRUE(ReadSightPicture(dir.filePath("missing.png")).isNull());
    EXPECT_TRUE(ReadSightPicture(dir.path()).isNull()); // a folder
    EXPECT_TRUE(ReadSightPicture(QString()).isNull());
    // A good file read from the same folder shows that the empty results above are due to the
    // files and not to the place.
    QImage ok(3, 2, QImage::Format_RGB32);
    ok.fill(Qt::red);
    ASSERT_TRUE(ok.save(dir.filePath("ok.png")));
    EXPECT_EQ(ReadSightPicture(dir.filePath("ok.png")).size(), QSize(3, 2));
}

TEST(SightPicture, StoredPathsResolveUnderTheProgramFolder)
{
    // Relative paths get forward slashes, are joined to the program folder and have ".." resolved.
    // An absolute path keeps its backslash, which is an ordinary character in a Unix file name,
    // and an empty path stays empty instead of turning into the folder.
    const struct {
        const char *stored, *resolved;
    } cases[] = {
        {"sight\\cross.png", "/opt/zrm/sight/cross.png"},
        {"sight/cross.png", "/opt/zrm/sight/cross.png"},
        {"..\\shared\\a.bmp", "/opt/shared/a.bmp"},
        {"/home/op/a\\b.png", "/home/op/a\\b.png"}, // absolute: kept as it stands
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveSightPath(QString::fromUtf8(c.stored), "/opt/zrm/"), QString::fromUtf8(c.resolved))
            << c.stored;
    // The folder may come with or without its closing slash; the result has exactly one between
    // folder and file.
    EXPECT_EQ(ResolveSightPath("a.png", "/opt/zrm"), "/opt/zrm/a.png");
}

} // namespace
