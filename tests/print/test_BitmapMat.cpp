// Bitmaps to korelin matrices and back: formats, byte order and row order.
#include "BitmapMat.h"

#include "ImageCap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <vector>

using zrm::BitmapToMat;
using zrm::MatToBitmap;
using zrm::TMatPtr;

namespace
{

// A 4 x 3 image whose every byte differs: byte k of row y is 16 * y + k + 1.
QImage distinctImage(QImage::Format format)
{
    // The largest row is 4 pixels of 4 bytes, so k stops at 15 and the values run from 1 to 48
    // without a repeat. A swapped byte, row or channel therefore always shows up in a comparison.
    QImage img(4, 3, format);
    // The table maps index i to grey i, so the raw index bytes equal the grey levels and can be
    // compared directly with the matrix.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> grey;
        for (int i = 0; i < 256; ++i)
            grey << qRgb(i, i, i);
        img.setColorTable(grey);
    }
    const int rowBytes = img.width() * img.depth() / 8;
    for (int y = 0; y < img.height(); ++y)
        for (int k = 0; k < rowBytes; ++k)
            img.scanLine(y)[k] = uint8_t(16 * y + k + 1);
    return img;
}

// Rows are found through Step, but only Cols * Channels bytes are copied, so padding at the end of
// a row never enters a comparison.
std::vector<uint8_t> matRow(void *m, int row)
{
    TMatInfo info{};
    EXPECT_TRUE(GetMatInfo(m, &info));
    const uint8_t *p = GetMatData(m) + int64_t(info.Step) * row;
    return std::vector<uint8_t>(p, p + int64_t(info.Cols) * info.Channels);
}

std::vector<uint8_t> imageRow(const QImage &img, int row)
{
    const uint8_t *p = img.constScanLine(row);
    return std::vector<uint8_t>(p, p + img.width() * img.depth() / 8);
}

TEST(BitmapMat, EachFormatRoundTripsInBothRowOrders)
{
    struct Case {
        QImage::Format in;
        int channels;
        QImage::Format out;
    };
    // Two formats do not come back as they went in: Indexed8 returns as Grayscale8 and RGB32 as
    // ARGB32. The bytes must still match, including the fourth byte of each RGB32 pixel.
    const Case cases[] = {
        {QImage::Format_Grayscale8, 1, QImage::Format_Grayscale8},
        {QImage::Format_Indexed8, 1, QImage::Format_Grayscale8},
        {QImage::Format_BGR888, 3, QImage::Format_BGR888},
        {QImage::Format_RGB32, 4, QImage::Format_ARGB32},
        {QImage::Format_ARGB32, 4, QImage::Format_ARGB32},
    };
    for (const Case &c : cases) {
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << c.in << " bottomUp " << bottomUp);
            const QImage src = distinctImage(c.in);
            TMatPtr m = BitmapToMat(src, bottomUp);
            ASSERT_NE(m, nullptr);
            TMatInfo info{};
            ASSERT_TRUE(GetMatInfo(m.get(), &info));
            EXPECT_EQ(info.Cols, 4);
            EXPECT_EQ(info.Rows, 3);
            EXPECT_EQ(info.Channels, c.channels);
            // With bottomUp, matrix row 0 must hold bitmap row 2, whose first byte is 33; without
            // it, row 0 starts with 1.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(matRow(m.get(), i), imageRow(src, bottomUp ? 2 - i : i)) << "matrix row " << i;

            QImage back;
            // Passing the same flag on the way back undoes the flip, so the bitmap rows are
            // compared straight.
            ASSERT_TRUE(MatToBitmap(m.get(), back, bottomUp));
            EXPECT_EQ(back.format(), c.out);
            ASSERT_EQ(back.size(), src.size());
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(imageRow(back, y), imageRow(src, y)) << "bitmap row " << y;
        }
    }
}

TEST(BitmapMat, IndexedPixelsBecomeTheirGreyLevel)
{
    QImage img(2, 1, QImage::Format_Indexed8);
    QList<QRgb> inverted;
    for (int i = 0; i < 256; ++i)
        inverted << qRgb(255 - i, 255 - i, 255 - i);
    img.setColorTable(inverted);
    // These bytes are indices, not greys: the inverted table turns 10 into 245 and 200 into 55.
    img.scanLine(0)[0] = 10;
    img.scanLine(0)[1] = 200;
    TMatPtr m = BitmapToMat(img, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(matRow(m.get(), 0), (std::vector<uint8_t>{245, 55}));

    // Neither pixel uses entry 7, yet the image is refused: the whole table has to be grey, not
    // just the entries in use.
    inverted[7] = qRgb(255, 0, 0); // one colour entry: not a grey bitmap
    img.setColorTable(inverted);
    EXPECT_EQ(BitmapToMat(img, false), nullptr);
}

TEST(BitmapMat, OtherFormatsGiveNoMatrix)
{
    // RGB888 and RGBA8888 have the same pixel sizes as accepted formats but another byte order;
    // they are refused, not reordered.
    for (const QImage::Format f : {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_RGB888,
                                   QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888,
                                   QImage::Format_RGB16, QImage::Format_Grayscale16}) {
        QImage img(3, 3, f);
        img.fill(0);
        EXPECT_EQ(BitmapToMat(img, true), nullptr) << "format " << f;
    }
    EXPECT_EQ(BitmapToMat(QImage(), true), nullptr);
}

TEST(BitmapMat, GreyMatrixGivesGreyColours)
{
    TMatPtr m(CreateMat(1, 1, KORELIN_MAT_GREY));
    GetMatData(m.get())[0] = 200;
    QImage img;
    ASSERT_TRUE(MatToBitmap(m.get(), img, true));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(200, 200, 200));
}

TEST(BitmapMat, RefusalsLeaveTheBitmapAsItWas)
{
    QImage img(5, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    // This copy shares its pixels with img until one of them is written to, and a write detaches
    // it, so the comparison at the end still sees any change.
    const QImage before = img;
    EXPECT_FALSE(MatToBitmap(nullptr, img, false));

    // A matrix the program could not hold as a bitmap within the image cap.
    TMatPtr m(CreateMat(100, 100, KORELIN_MAT_BGRA));
    ASSERT_NE(m, nullptr);
    // The matrix has 10000 pixels of 4 channels, above 1000 whether pixels or bytes are counted.
    // The override outlives this test, so it is set only after the ASSERT, which could return
    // early, and is put back to 0 below.
    zrm::ImageCapBudgetOverride() = 1000;
    EXPECT_FALSE(MatToBitmap(m.get(), img, false));
    zrm::ImageCapBudgetOverride() = 0;
    EXPECT_EQ(img, before);
}

} // namespace
