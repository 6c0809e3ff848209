// Picking on the calibration image: clamping, the snap half-size from the
// import resolution, the black-filled crop and the snap to a synthetic pad.
#include "CalibrationPick.h"

#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// A light board with one dark round pad.
QImage boardWithPad(QSize size, QPoint centre, int radius)
{
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (x * x + y * y <= radius * radius)
                img.setPixel(centre.x() + x, centre.y() + y, 0);
    return img;
}

} // namespace

TEST(CalibrationPick, HalfSizeFollowsTheImportResolutionWithinItsBounds)
{
    const struct {
        const char *text;
        int halfSize;
    } cases[] = {
        {"300", 30}, // 29.3 rounds to 29, raised to 30
        {"1024", 100},      {"2048", 200},
        {"2400", 234},      {"abc", 100}, // not an integer: read as 1024, as the import does
        {"", 100},          {"-500", 30},
        {"99999999", 2048}, // capped: the edit is free text, the crop must stay small
    };
    for (const auto &c : cases)
        EXPECT_EQ(PadSnapHalfSize(GerberDpiFromText(QString::fromLatin1(c.text))), c.halfSize) << c.text;
}

TEST(CalibrationPick, CropAtTheLeftEdgeStaysBlackWherePastTheImage)
{
    QImage img(400, 300, QImage::Format_Grayscale8);
    img.fill(200);
    img.setPixel(0, 150, qRgb(7, 7, 7)); // image pixel (0, 150) lands on crop pixel (90, 100)
    const QImage crop = PadSnapCrop(img, QPoint(10, 150), 100);
    ASSERT_EQ(crop.size(), QSize(200, 200));
    ASSERT_EQ(crop.format(), QImage::Format_Grayscale8);
    for (int y : {0, 99, 199}) {
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(qGray(crop.pixel(x, y)), 0) << x << "," << y;
        EXPECT_EQ(qGray(crop.pixel(91, y)), 200);
        EXPECT_EQ(qGray(crop.pixel(199, y)), 200);
    }
    EXPECT_EQ(qGray(crop.pixel(90, 100)), 7);

    // A colour image is converted on a copy; a window beyond every edge is all black.
    QImage colour(50, 40, QImage::Format_RGB32);
    colour.fill(qRgb(255, 255, 255));
    const QImage far = PadSnapCrop(colour, QPoint(-500, -500), 30);
    ASSERT_EQ(far.size(), QSize(60, 60));
    EXPECT_EQ(qGray(far.pixel(59, 59)), 0);
    EXPECT_EQ(qGray(PadSnapCrop(colour, QPoint(25, 20), 30).pixel(30, 30)), 255);
    EXPECT_TRUE(PadSnapCrop(QImage(), QPoint(0, 0), 30).isNull());
}

TEST(CalibrationPick, ClampsAndSnapsToThePadOnlyWhenAsked)
{
    const QImage board = boardWithPad(QSize(400, 300), QPoint(220, 180), 12);

    // Clamped into the image, unsnapped.
    const struct {
        QPoint click, expected;
    } clamps[] = {{{-5, 500}, {0, 299}}, {{400, -1}, {399, 0}}, {{123, 45}, {123, 45}}};
    for (const auto &c : clamps) {
        const TCalibrationPick pick = PickCalibrationPoint(board, c.click, false, 100);
        EXPECT_EQ(pick.Pixel, c.expected);
        EXPECT_FALSE(pick.Snapped);
    }

    // Snap on: the click near the pad moves to its centre.
    const TCalibrationPick snapped = PickCalibrationPoint(board, QPoint(212, 190), true, 100);
    EXPECT_TRUE(snapped.Snapped);
    EXPECT_NEAR(snapped.Pixel.x(), 220, 1);
    EXPECT_NEAR(snapped.Pixel.y(), 180, 1);

    // Nothing dark around: the point stays, unsnapped.
    QImage blank(400, 300, QImage::Format_Grayscale8);
    blank.fill(255);
    const TCalibrationPick none = PickCalibrationPoint(blank, QPoint(50, 60), true, 100);
    EXPECT_EQ(none.Pixel, QPoint(50, 60));
    EXPECT_FALSE(none.Snapped);

    // No image: nothing to pick on.
    EXPECT_EQ(PickCalibrationPoint(QImage(), QPoint(5, 5), true, 100).Pixel, QPoint(0, 0));
}
