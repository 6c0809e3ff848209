// The layer operations' pixel work, split over threads, against QImage's own
// results: every pixel byte and the metadata, on a table of formats and sizes.
#include "LargeImage.h"
#include "LayerPixelOps.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QTransform>

#include <cstdint>
#include <cstring>
#include <string>

using zrm::TPixelOp;

namespace
{

// Every byte of every row from a fixed sequence (alpha, and the unused byte of
// RGB32, included: the operations move them as QImage does).
QImage pattern(int w, int h, QImage::Format f, std::uint32_t seed)
{
    QImage img(w, h, f);
    if (f == QImage::Format_Indexed8) {
        for (int i = 0; i < 256; ++i)
            img.setColor(i, qRgb(i, 255 - i, i / 2));
    }
    if (f == QImage::Format_Mono)
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    std::uint32_t s = seed;
    for (int y = 0; y < h; ++y) {
        uchar *row = img.scanLine(y);
        for (qsizetype i = 0; i < img.bytesPerLine(); ++i) {
            s = s * 1664525u + 1013904223u;
            row[i] = uchar(s >> 24);
        }
    }
    img.setDotsPerMeterX(3000);
    img.setDotsPerMeterY(5000);
    img.setOffset(QPoint(3, -4));
    img.setText(QStringLiteral("Source"), QStringLiteral("board"));
    return img;
}

QImage expected(const QImage &img, TPixelOp op)
{
    switch (op) {
    case TPixelOp::Negative: {
        QImage out = img.copy();
        out.invertPixels();
        return out;
    }
    case TPixelOp::MirrorX:
        return img.mirrored(true, false);
    case TPixelOp::MirrorY:
        return img.mirrored(false, true);
    case TPixelOp::Rotate90:
        break;
    }
    QTransform turn;
    turn.rotate(90);
    return img.transformed(turn, Qt::FastTransformation);
}

// The pixel bytes of every row (not the padding after them), and the metadata.
void expectSame(const QImage &got, const QImage &want)
{
    ASSERT_EQ(got.format(), want.format());
    ASSERT_EQ(got.size(), want.size());
    if (want.depth() == 1) { // the bits after the last pixel of a row are undefined
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                ASSERT_EQ(got.pixelIndex(x, y), want.pixelIndex(x, y)) << x << ", " << y;
    } else {
        const qsizetype n = qsizetype(want.width()) * want.depth() / 8;
        for (int y = 0; y < want.height(); ++y)
            ASSERT_EQ(std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(n)), 0) << "row " << y;
    }
    EXPECT_EQ(got.dotsPerMeterX(), want.dotsPerMeterX());
    EXPECT_EQ(got.dotsPerMeterY(), want.dotsPerMeterY());
    EXPECT_EQ(got.offset(), want.offset());
    EXPECT_EQ(got.text(QStringLiteral("Source")), want.text(QStringLiteral("Source")));
    EXPECT_EQ(got.colorTable(), want.colorTable());
}

struct Case {
    QImage::Format format;
    int w, h;
    int threads;
};

std::string caseName(const Case &c)
{
    return "format " + std::to_string(int(c.format)) + ", " + std::to_string(c.w) + " x " +
           std::to_string(c.h) + ", " + std::to_string(c.threads) + " threads";
}

} // namespace

TEST(LayerPixelOps, EachOperationGivesQImagesPixelsAndMetadata)
{
    const Case cases[] = {
        // The formats a layer holds (and its alpha plane, Grayscale8); odd widths,
        // one row, one column, one pixel.
        {QImage::Format_Grayscale8, 13, 9, 3},
        {QImage::Format_Grayscale8, 1, 1, 8},
        {QImage::Format_Grayscale8, 37, 1, 8},
        {QImage::Format_Grayscale8, 1, 29, 8},
        {QImage::Format_Grayscale8, 1027, 301, 8}, // several bands of the quarter turn
        {QImage::Format_RGB888, 13, 9, 3},
        {QImage::Format_RGB888, 1, 7, 2},
        {QImage::Format_RGB888, 517, 67, 8},
        {QImage::Format_RGB32, 13, 9, 3},
        {QImage::Format_RGB32, 300, 1, 8},
        {QImage::Format_RGB32, 301, 77, 8},
        {QImage::Format_ARGB32, 13, 9, 3},
        {QImage::Format_ARGB32, 1, 1, 1},
        {QImage::Format_ARGB32, 263, 41, 8},
        // Other formats go to QImage itself.
        {QImage::Format_ARGB32_Premultiplied, 11, 5, 4},
        {QImage::Format_Indexed8, 11, 5, 4},
        {QImage::Format_Mono, 21, 6, 4},
    };
    for (const Case &c : cases) {
        const QImage src = pattern(c.w, c.h, c.format, std::uint32_t(c.w * 131 + c.h));
        const QImage before = src.copy();
        for (TPixelOp op : {TPixelOp::Negative, TPixelOp::MirrorX, TPixelOp::MirrorY, TPixelOp::Rotate90}) {
            SCOPED_TRACE(caseName(c) + ", op " + std::to_string(int(op)));
            const QImage got = zrm::ApplyPixelOp(src, op, c.threads);
            expectSame(got, expected(src, op));
        }
        // The source is read, never written.
        expectSame(src, before);
    }
    EXPECT_TRUE(zrm::ApplyPixelOp(QImage(), TPixelOp::Rotate90).isNull());
}

TEST(LayerPixelOps, LargeImagesInTheirOwnMappingGiveTheSamePixels)
{
    // Over kLargeImageBytes: source and result in mappings of their own; rows
    // split over every thread, odd sizes so the bands and tiles do not divide them.
    const int w = 6007, h = 5993;
    QImage src = zrm::NewLargeImage(w, h, QImage::Format_Grayscale8);
    ASSERT_FALSE(src.isNull());
    ASSERT_GE(src.sizeInBytes(), zrm::kLargeImageBytes);
    const QImage filled = pattern(w, h, QImage::Format_Grayscale8, 7);
    for (int y = 0; y < h; ++y)
        std::memcpy(src.scanLine(y), filled.constScanLine(y), size_t(w));
    src.setDotsPerMeterX(3000);
    src.setDotsPerMeterY(5000);
    src.setOffset(QPoint(3, -4));
    src.setText(QStringLiteral("Source"), QStringLiteral("board"));
    for (TPixelOp op : {TPixelOp::Negative, TPixelOp::MirrorX, TPixelOp::MirrorY, TPixelOp::Rotate90}) {
        SCOPED_TRACE(int(op));
        expectSame(zrm::ApplyPixelOp(src, op, 8), expected(filled, op));
    }

    const QImage argb = pattern(2999, 3001, QImage::Format_ARGB32, 11);
    expectSame(zrm::ApplyPixelOp(argb, TPixelOp::Rotate90, 8), expected(argb, TPixelOp::Rotate90));
}

TEST(LargeImage, OwnMappingIsAnOrdinaryImage)
{
    QImage a = zrm::NewLargeImage(8193, 4097, QImage::Format_Grayscale8);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.bytesPerLine(), 8196); // rows as QImage lays them out
    a.fill(7);
    const uchar *pixels = a.constBits();
    a.scanLine(5)[3] = 9; // the only copy: written in place
    EXPECT_EQ(a.constBits(), pixels);

    QImage b = a; // shared until written: then b gets its own pixels
    b.scanLine(5)[3] = 1;
    EXPECT_EQ(a.constScanLine(5)[3], 9);
    EXPECT_EQ(b.constScanLine(5)[3], 1);
    EXPECT_EQ(a.constBits(), pixels);

    // Small images and formats with a colour table are plain QImages.
    EXPECT_EQ(zrm::NewLargeImage(10, 10, QImage::Format_Grayscale8).size(), QSize(10, 10));
    const QImage mono = zrm::NewLargeImage(40000, 8000, QImage::Format_Mono);
    EXPECT_EQ(mono.format(), QImage::Format_Mono);
    EXPECT_TRUE(zrm::NewLargeImage(0, 10, QImage::Format_Grayscale8).isNull());
}
