// Our layered-image file: exact round trips of every stored pixel format with
// names, places and alpha; bilevel strips as 1-bit PNG; overlays left out; and
// every bound of the format refused before decoding.
#include "LayeredImageFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Fills an image with bytes that depend only on the seed, so a failing comparison can be repeated.
// The bytes go in through scanLine without regard to pixel layout, which lets one loop serve each
// format used here.
QImage noise(int w, int h, QImage::Format format, int seed)
{
    QImage img(w, h, format);
    quint32 v = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        uchar *line = img.scanLine(y);
        // Runs over the row padding as well: 33 RGB888 pixels take 99 bytes, but the row is 100
        // long.
        for (qsizetype x = 0; x < img.bytesPerLine(); ++x) {
            v = v * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a multiply-and-add sequence repeat
            // after few steps; the unsigned overflow simply wraps.
            line[x] = uchar(v >> 24);
        }
    }
    if (format == QImage::Format_RGB32) // the unused byte of RGB32 is 0xff
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, img.pixel(x, y) | 0xff000000u);
    return img;
}

TLayer layer(QImage img, const QString &name, int x, int y, bool visible = true)
{
    TLayer l;
    l.Image = std::move(img);
    l.Name = name;
    l.PosX = x;
    l.PosY = y;
    // Read from l.Image, since img has already been moved from. The shown size therefore starts
    // equal to the pixel size, and a test that wants scaling changes it afterwards.
    l.Width = l.Image.width();
    l.Height = l.Image.height();
    l.Visible = visible;
    return l;
}

void expectSameLayer(const TLayer &a, const TLayer &b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.DisplayRect(), b.DisplayRect());
    EXPECT_EQ(a.Visible, b.Visible);
    // QImage equality already fails on differing formats; the separate check makes such a failure
    // readable.
    EXPECT_EQ(a.Image.format(), b.Image.format());
    EXPECT_EQ(a.Image, b.Image);
    EXPECT_EQ(a.Alpha, b.Alpha);
}

// The header fields of the first layer, after its name.
qsizetype firstLayerFields(const QByteArray &file)
{
    // The fixed header takes 16 bytes, with the version at 8 and the layer count at 12. Then come
    // a 4-byte name length and the name, so a length of 5 puts the fields at 25.
    return 16 + 4 + qFromLittleEndian<quint32>(file.constData() + 16);
}

} // namespace

TEST(LayeredImageFile, EveryPixelFormatNamePlaceAndAlphaComeBackExactly)
{
    // Holds only 0 and 255, with black on odd columns 3 to 199 of rows 10 to 39.
    QImage bilevel(301, 77, QImage::Format_Grayscale8);
    bilevel.fill(255);
    for (int y = 10; y < 40; ++y)
        for (int x = 3; x < 200; x += 2)
            bilevel.scanLine(y)[x] = 0;
    QVector<TLayer> in;
    in << layer(bilevel, QString::fromUtf8("VNX0Y0#Слой #1/плата.gbr"), -15, 40);
    in << layer(noise(64, 50, QImage::Format_Grayscale8, 1), "grey", 7, -3, false);
    in << layer(noise(33, 21, QImage::Format_RGB888, 2), "rgb888", 1, 2);
    in << layer(noise(40, 30, QImage::Format_RGB32, 3), "rgb32", 0, 0);
    in << layer(noise(25, 19, QImage::Format_ARGB32, 4), "argb32", 100000, 3);
    // These edits go by index, so they must come before the overlay is inserted at 2 and shifts
    // the later layers.
    in[1].Alpha = noise(64, 50, QImage::Format_Grayscale8, 5);
    in[3].Width = 80; // shown scaled
    in[3].Height = 15;
    TLayer overlay;
    overlay.Kind = TLayerKind::Overlay;
    overlay.Items << TOverlayItem::MakeRect(QRectF(0, 0, 5, 5), Qt::red);
    // Placed between stored layers, so the comparison also shows that skipping it keeps the others
    // in order.
    in.insert(2, overlay);

    QVector<TLayer> out;
    ASSERT_EQ(ReadLayeredImage(WriteLayeredImage(in, nullptr, 3), &out, nullptr, 2),
              TLayeredImageError::None);
    in.remove(2); // overlays are not stored
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameLayer(out[i], in[i]);
    }
}

TEST(LayeredImageFile, TallImagesTravelInStripsAndBilevelStripsAsOneBitPng)
{
    // 9000 wide: a strip holds fewer rows than the image, so there are several.
    QImage img(9000, 2100, QImage::Format_Grayscale8);
    img.fill(0);
    for (int y = 0; y < img.height(); y += 7)
        std::memset(img.scanLine(y), 255, 4000);
    // Row 2099 is not a multiple of 7, so it was all black until now. The values run from 0 to 250
    // and cannot be held in one bit.
    for (int x = 0; x < 9000; ++x) // one grey row in the last strip only
        img.scanLine(2099)[x] = uchar(x % 251);
    const QByteArray file = WriteLayeredImage({layer(img, "board", 0, 0)});

    const qsizetype f = firstLayerFields(file);
    const quint32 rows = qFromLittleEndian<quint32>(file.constData() + f + 28);
    ASSERT_GT(rows, 0u);
    // More than one strip is needed here, otherwise the grey last row would share the first strip
    // and the bit depth check below would not apply.
    ASSERT_LT(rows, 2100u);
    const quint32 firstBytes = qFromLittleEndian<quint32>(file.constData() + f + 32);
    QByteArray first = file.mid(f + 36, firstBytes);
    // Byte 24 follows the 8-byte PNG signature, the chunk's length and type (4 each), and the
    // width and height (4 each).
    EXPECT_EQ(quint8(first[24]), 1) << "bit depth in the PNG header of a bilevel strip";

    QVector<TLayer> out;
    ASSERT_EQ(ReadLayeredImage(file, &out), TLayeredImageError::None);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].Image, img);
}

TEST(LayeredImageFile, BrokenOrHostileFilesAreRefusedAndLeaveTheLayersAlone)
{
    QVector<TLayer> good;
    good << layer(noise(20, 10, QImage::Format_Grayscale8, 9), "a", 0, 0);
    const QByteArray file = WriteLayeredImage(good);
    const qsizetype f = firstLayerFields(file);

    // Returns a copy of the valid file with four bytes overwritten in little-endian order; data()
    // detaches the copy, so file itself stays intact for the next case.
    auto patched = [&](qsizetype at, quint32 value) {
        QByteArray b = file;
        qToLittleEndian(value, b.data() + at);
        return b;
    };
    // A tiny PNG under a header that declares a huge image.
    auto declared = [&](quint32 w, quint32 h) {
        QByteArray b = patched(f + 20, w);
        qToLittleEndian(h, b.data() + f + 24);
        return b;
    };
    QByteArray otherPng; // a 21 x 10 PNG where a 20 x 10 one belongs
    {
        QBuffer buf(&otherPng);
        buf.open(QIODevice::WriteOnly);
        QImageWriter(&buf, "png").write(noise(21, 10, QImage::Format_Grayscale8, 1));
    }
    // Keeps everything up to the first strip's byte count, then adds a count that matches the
    // other PNG. The lengths agree, so only the decoded size contradicts the header.
    QByteArray wrongPng = file.left(f + 32);
    {
        char n[4];
        qToLittleEndian(quint32(otherPng.size()), n);
        wrongPng.append(n, 4).append(otherPng);
    }

    struct Case {
        const char *what;
        QByteArray data;
        TLayeredImageError expected;
    };
    // Data without the expected beginning, empty data included, reports OldFormat. Once the
    // beginning matches, a bad field or length reports Damaged, and oversized declared dimensions
    // report TooLarge.
    const Case cases[] = {
        {"empty", QByteArray(), TLayeredImageError::OldFormat},
        {"no magic", QByteArray("ImageEn layered file").append(file.mid(20)), TLayeredImageError::OldFormat},
        {"version", patched(8, 2), TLayeredImageError::Damaged},
        {"no layers", patched(12, 0), TLayeredImageError::Damaged},
        {"too many layers", patched(12, kLayeredMaxLayers + 1), TLayeredImageError::Damaged},
        {"name past the end", patched(16, 1u << 15), TLayeredImageError::Damaged},
        {"pixel format", patched(f + 17, 9), TLayeredImageError::Damaged},
        {"strip height 0", patched(f + 28, 0), TLayeredImageError::Damaged},
        {"100000 x 100000", declared(100000, 100000), TLayeredImageError::TooLarge},
        {"strip past the end", patched(f + 32, 1u << 20), TLayeredImageError::Damaged},
        {"truncated", file.left(file.size() - 5), TLayeredImageError::Damaged},
        {"trailing bytes", QByteArray(file).append("xx"), TLayeredImageError::Damaged},
        {"PNG of another size", wrongPng, TLayeredImageError::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a layer already in place, so a reader that cleared or partly filled the
        // output before failing would be caught by the checks below.
        QVector<TLayer> out = good;
        EXPECT_EQ(ReadLayeredImage(c.data, &out), c.expected);
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].Image, good[0].Image);
    }
}
