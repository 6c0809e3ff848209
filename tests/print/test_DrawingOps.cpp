// The pen stamp on the 8-bit print image (shapes, clipping at the edges, a
// stamp on the last row of a tall image), the pen cursor's items and the
// effect block of the three bars.
#include "DrawingOps.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace zrm;

namespace
{

// The image's pixels as rows of '#' (0) and '.' (anything else).
QStringList picture(const QImage &img)
{
    // Reads one byte per pixel, so it fits 8-bit images only.
    QStringList rows;
    for (int y = 0; y < img.height(); ++y) {
        QString row;
        for (int x = 0; x < img.width(); ++x)
            row += img.constScanLine(y)[x] == 0 ? '#' : '.';
        rows << row;
    }
    return rows;
}

QImage white(int w, int h)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    return img;
}

TEST(StampPen, ShapesByTable)
{
    // The box starts at the centre minus size / 2 in whole numbers and is twice that half wide, so
    // sizes 2 and 3 both give 2 x 2 from (3, 3), and size 6 gives 6 x 6 from (1, 1). Size 1 is a
    // single pixel. Round pens differ from square ones here only at size 6, which loses its four
    // corners.
    const struct {
        int size;
        bool round;
        QRect written;
        QStringList rows; // of the 8 x 8 image, stamped at (4, 4)
    } cases[] = {
        {1,
         false,
         {4, 4, 1, 1},
         {"........", "........", "........", "........", "....#...", "........", "........", "........"}},
        {1,
         true,
         {4, 4, 1, 1},
         {"........", "........", "........", "........", "....#...", "........", "........", "........"}},
        {2,
         false,
         {3, 3, 2, 2},
         {"........", "........", "........", "...##...", "...##...", "........", "........", "........"}},
        {3,
         false,
         {3, 3, 2, 2},
         {"........", "........", "........", "...##...", "...##...", "........", "........", "........"}},
        {3,
         true,
         {3, 3, 2, 2},
         {"........", "........", "........", "...##...", "...##...", "........", "........", "........"}},
        {6,
         false,
         {1, 1, 6, 6},
         {"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........"}},
        {6,
         true,
         {1, 1, 6, 6},
         {"........", "..####..", ".######.", ".######.", ".######.", ".######.", "..####..", "........"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.round ? " round" : " square"));
        QImage img = white(8, 8);
        EXPECT_EQ(StampPen(img, 4, 4, c.size, c.round, kPenBlack), c.written);
        EXPECT_EQ(picture(img), c.rows);
    }
}

TEST(StampPen, WhitePenOnBlack)
{
    QImage img(4, 4, QImage::Format_Grayscale8);
    img.fill(0);
    StampPen(img, 2, 2, 2, false, kPenWhite);
    EXPECT_EQ(picture(img), (QStringList{"####", "#..#", "#..#", "####"}));
    // The picture shows any value but 0 as '.', so the exact white is checked separately.
    EXPECT_EQ(img.pixelColor(1, 1), QColor(255, 255, 255));
}

TEST(StampPen, ClippedAtTheEdgesAndIgnoredOutside)
{
    QImage img = white(6, 6);
    // Size 5 has a half of 2, so the box covers -2 to 1 on both axes and only 0 to 1 is left after
    // clipping.
    EXPECT_EQ(StampPen(img, 0, 0, 5, false, kPenBlack), QRect(0, 0, 2, 2));
    // The returned rectangle is the clipped box, 3 to 5 on both axes, although the round shape
    // leaves pixel (3, 3) untouched.
    EXPECT_EQ(StampPen(img, 5, 5, 5, true, kPenBlack), QRect(3, 3, 3, 3));
    EXPECT_EQ(picture(img), (QStringList{"##....", "##....", "......", "....##", "...###", "...###"}));

    const QImage before = img;
    // A centre outside the image draws nothing, even where the pen would reach in: at x = -1 a
    // size 9 box would still cover columns 0 to 2.
    for (const QPoint p : {QPoint(-1, 2), QPoint(6, 2), QPoint(2, -1), QPoint(2, 6)})
        EXPECT_TRUE(StampPen(img, p.x(), p.y(), 9, false, kPenBlack).isEmpty()) << p.x() << "," << p.y();
    EXPECT_EQ(img, before);

    // Only the 8-bit image is stamped; a colour image gives an empty rectangle.
    QImage colour(6, 6, QImage::Format_RGB32);
    colour.fill(Qt::white);
    EXPECT_TRUE(StampPen(colour, 3, 3, 2, false, kPenBlack).isEmpty());
}

// The stamp's last row stays inside the buffer (the sanitizer build watches it).
TEST(StampPen, OnTheBottomRowOfATallImage)
{
    QImage img = white(100, 40000);
    for (const bool round : {false, true}) {
        // The half is 499, so the box spans rows 39500 to 40497 and must be cut at 39999; the
        // right side is cut at column 99 in the same way.
        const QRect r = StampPen(img, 99, 39999, 999, round, kPenBlack);
        EXPECT_EQ(r.bottom(), 39999);
        EXPECT_EQ(r.right(), 99);
        EXPECT_EQ(img.constScanLine(39999)[99], 0);
    }
    // Both stamps land on the same image, so these two rows check their union: 39499 is just above
    // the box and 39500 is its first row.
    EXPECT_EQ(img.constScanLine(39999 - 500)[99], 255) << "above the box";
    EXPECT_EQ(img.constScanLine(39999 - 499)[99], 0);
}

TEST(PenCursor, ShapeInABoxOfSizePlusOne)
{
    // A pen of size 1 gets a Band even when round is asked for.
    const QVector<TOverlayItem> one = PenCursorItems(1, true);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Rect, QRectF(0, 0, 1, 1));
    EXPECT_EQ(one[0].Kind, TOverlayItemKind::Band);

    const QVector<TOverlayItem> round = PenCursorItems(7, true);
    ASSERT_EQ(round.size(), 1);
    EXPECT_EQ(round[0].Kind, TOverlayItemKind::Ellipse);
    EXPECT_EQ(round[0].Rect, QRectF(0, 0, 7, 7));
    EXPECT_EQ(round[0].Fill, QColor(255, 0, 0, 100));

    EXPECT_EQ(PenCursorItems(7, false)[0].Kind, TOverlayItemKind::Band);
    // The corner is the centre minus 7 / 2 = 3 on each axis, the same whole-number halving the
    // stamp uses, so cursor and stamp start at the same pixel.
    EXPECT_EQ(PenCursorPos(100, 50, 7), QPoint(97, 47));
}

TEST(ImageEffects, BlockAndKernels)
{
    // The first two values change sign and the third passes through unchanged.
    EXPECT_EQ(ImageEffectParams(10, -4, 3), (TEffectParams{-10, 4, 3, 1}));
    // Position 0 means no kernel; from 1 on the size is 2 * i + 1, which keeps it odd.
    const int kernels[] = {0, 3, 5, 7, 9, 11};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(NoiseReductionKernel(i), kernels[i]);
    // Positions outside 0 to 5 are held at the nearest end: -1 gives 0 and 9 gives 11.
    EXPECT_EQ(NoiseReductionKernel(-1), 0);
    EXPECT_EQ(NoiseReductionKernel(9), 11);
}

} // namespace
