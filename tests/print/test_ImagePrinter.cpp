// The print dot stream: serpentine walk, threshold, pixel repeat, packing and
// chunking, checked against hand-worked streams and a plain reference walk.
#include "uImagePrinter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using zrm::TImagePrinter;

namespace
{

using Bytes = std::vector<uint8_t>;

// An 8-bit grey image from rows of grey levels, the top row first.
QImage greyImage(const std::vector<std::vector<int>> &rows)
{
    const int h = int(rows.size());
    const int w = h > 0 ? int(rows[0].size()) : 0;
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(rows[y][x]);
    return img;
}

// The stream as the controller must see it, built the plain way: every pixel in
// serpentine order from the bottom row, each bit repeated, packed LSB first.
Bytes referenceStream(const QImage &img, int repeat)
{
    Bytes out;
    int64_t bit = 0;
    const int w = img.width(), h = img.height();
    for (int k = 0; k < h; ++k) {
        const int y = h - 1 - k;
        for (int i = 0; i < w; ++i) {
            const int x = (k % 2 == 0) ? i : w - 1 - i;
            const bool dark = img.constScanLine(y)[x] <= 128;
            for (int r = 0; r < repeat; ++r, ++bit) {
                if (bit % 8 == 0)
                    out.push_back(0);
                if (dark)
                    out.back() |= uint8_t(1u << (bit % 8));
            }
        }
    }
    return out;
}

// Every chunk up to the first False result, each as returned (full size).
std::vector<Bytes> drain(TImagePrinter &p, int chunkSize, int limit = 100000)
{
    std::vector<Bytes> chunks;
    while (int(chunks.size()) < limit && p.FillBuffer(chunkSize))
        chunks.push_back(p.Buffer());
    return chunks;
}

} // namespace

// ---------------------------------------------------------------------------
// Hand-worked streams. `data` holds each chunk's leading bytes; the rest of every
// chunk must be zero, and the call after the last chunk must return False.

struct StreamCase {
    const char *name;
    std::vector<std::vector<int>> rows; // top row first
    double scale;
    int chunk;
    std::vector<Bytes> data;
};

class ImagePrinterStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(ImagePrinterStream, GivesTheExpectedChunks)
{
    const StreamCase &c = GetParam();
    TImagePrinter p(greyImage(c.rows));
    p.SetScale(c.scale);
    const std::vector<Bytes> chunks = drain(p, c.chunk, 1000);
    ASSERT_EQ(chunks.size(), c.data.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        Bytes want = c.data[i];
        want.resize(size_t(c.chunk), 0);
        EXPECT_EQ(chunks[i], want) << "chunk " << i;
    }
    EXPECT_TRUE(p.LastByteRead());
    EXPECT_FALSE(p.FillBuffer(c.chunk)) << "a finished stream stays finished";
}

static const StreamCase kStreamCases[] = {
    // bottom row 255,128,129 left to right: 0,1,0; top row 0,200,0 right to left: 1,0,1
    {"ThreeByTwo", {{0, 200, 0}, {255, 128, 129}}, 1.0, 44, {{0x2A}}},
    {"ThresholdBetween128And129", {{128, 129, 127, 255, 0, 130, 128, 129}}, 1.0, 1, {{0x55}}},
    {"OneDarkPixel", {{0}}, 1.0, 44, {{0x01}}},
    {"OneLightPixel", {{255}}, 1.0, 44, {{0x00}}},
    {"NineDarkPixels", {{0, 0, 0, 0, 0, 0, 0, 0, 0}}, 1.0, 44, {{0xFF, 0x01}}},
    {"NineDarkPixelsInByteChunks", {{0, 0, 0, 0, 0, 0, 0, 0, 0}}, 1.0, 1, {{0xFF}, {0x01}}},
    // rows of width 3: the first row ends at bit 2, the second starts at bit 3,
    // the third ends at bit 8 in the next byte
    {"RowsNotByteAligned", {{255, 255, 0}, {255, 255, 0}, {255, 255, 0}}, 1.0, 44, {{0x0C, 0x01}}},
    // repeat 3: 111 000 111; the third pixel's repetitions are split 2 + 1
    {"RepeatThreeAcrossChunks", {{0, 255, 0}}, 1.0 / 3, 1, {{0xC7}, {0x01}}},
    // repeat 12 of one pixel: 8 bits, then the 4 left over open the next chunk
    {"RepeatTwelveAcrossChunks", {{0}}, 1.0 / 12, 1, {{0xFF}, {0x0F}}},
    {"RepeatTwoInOneChunk", {{0, 255, 0, 0, 255}}, 0.5, 44, {{0xF3, 0x00}}},
    // a full row of 16 runs left to right, the one above right to left
    {"SixteenWideSerpentine",
     {{0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
      {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
     1.0,
     44,
     {{0x01, 0x80, 0x00, 0xFF}}},
    {"EmptyWidth", {{}, {}, {}}, 1.0, 44, {}},
    {"EmptyHeight", {}, 1.0, 44, {}},
};

INSTANTIATE_TEST_SUITE_P(, ImagePrinterStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(ImagePrinter, ScaleSetsThePixelRepeat)
{
    struct {
        double scale;
        int repeat;
    } const cases[] = {
        {0.5, 2},
        {0.4, 2}, // 2.5 rounds to even
        {0.3, 3},
        {1.0, 1},
        {4.0, 1},
        {0.0, 1},
        {-1.0, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
        {1.0 / 11, 11},
        {1.0 / 12, 12},
        {0.08, 12},  // 12.5 rounds to even
        {0.077, 12}, // 13 would be coarser than the smallest scale
        {0.001, 12},
        {std::numeric_limits<double>::denorm_min(), 12}, // 1 / scale is infinite
    };
    for (const auto &c : cases) {
        TImagePrinter p(greyImage({{0}}));
        p.SetScale(c.scale);
        // one dark pixel: the stream carries exactly `repeat` set bits
        int ones = 0;
        for (const Bytes &chunk : drain(p, 44))
            for (uint8_t b : chunk)
                ones += std::popcount(b);
        EXPECT_EQ(ones, c.repeat) << "scale " << c.scale;
    }
}

TEST(ImagePrinter, EndIsNoticedTwice)
{
    // the last pixel completes the chunk: it is read, then the next call ends
    TImagePrinter p(greyImage({{0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_FALSE(p.LastByteRead());
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_TRUE(p.LastByteRead());
    EXPECT_EQ(p.BitIndex(), 0);
    EXPECT_FALSE(p.FillBuffer(1));
    EXPECT_TRUE(p.LastByteRead());

    // the last pixel is cut off at the chunk's end: read, but one more chunk follows
    TImagePrinter q(greyImage({{0, 0, 0}}));
    q.SetScale(1.0 / 3);
    ASSERT_TRUE(q.FillBuffer(1));
    EXPECT_TRUE(q.LastByteRead());
    ASSERT_TRUE(q.FillBuffer(1));
    EXPECT_EQ(q.Buffer()[0], 0x01);
    EXPECT_FALSE(q.FillBuffer(1));
}

TEST(ImagePrinter, BitIndexPlacesTheNextBit)
{
    struct {
        int set, bitIndex;
        uint8_t byte;
    } const cases[] = {{3, 3, 0x08}, {7, 7, 0x80}, {99, 7, 0x80}, {-4, 0, 0x01}};
    for (const auto &c : cases) {
        TImagePrinter p(greyImage({{0}}));
        p.SetBitIndex(c.set);
        EXPECT_EQ(p.BitIndex(), c.bitIndex) << "set " << c.set;
        ASSERT_TRUE(p.FillBuffer(2));
        EXPECT_EQ(p.Buffer(), (Bytes{c.byte, 0})) << "set " << c.set;
    }
}

TEST(ImagePrinter, NonPositiveChunkSizeLeavesEverythingAsItIs)
{
    TImagePrinter p(greyImage({{0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255, 255, 255}}));
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_EQ(p.Buffer(), Bytes{0xFF});
    EXPECT_FALSE(p.FillBuffer(0));
    EXPECT_FALSE(p.FillBuffer(-5));
    EXPECT_EQ(p.Buffer(), Bytes{0xFF});
    ASSERT_TRUE(p.FillBuffer(1));
    EXPECT_EQ(p.Buffer(), Bytes{0x02});
    EXPECT_FALSE(p.FillBuffer(1));
}

TEST(ImagePrinter, ResetReplaysTheStream)
{
    std::mt19937 rng(7);
    QImage img(37, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.scanLine(y)[x] = uint8_t(rng());
    TImagePrinter p(img);
    p.SetScale(1.0 / 3);
    const std::vector<Bytes> first = drain(p, 5);
    ASSERT_FALSE(first.empty());

    p.Reset();
    EXPECT_FALSE(p.LastByteRead());
    EXPECT_EQ(drain(p, 5), first);

    // from the middle of a cut-off run and a part byte
    p.Reset();
    ASSERT_TRUE(p.FillBuffer(3));
    p.Reset();
    EXPECT_EQ(p.BitIndex(), 0);
    EXPECT_EQ(drain(p, 5), first) << "the scale outlives Reset";

    // binding another image starts that one from its bottom-left pixel
    const QImage other = greyImage({{255, 0}, {0, 255}});
    p.Reset(other);
    EXPECT_EQ(drain(p, 2), std::vector<Bytes>{referenceStream(other, 3)});
}

TEST(ImagePrinter, BoundImageIsASnapshot)
{
    QImage img = greyImage({{0, 255, 0, 255, 0, 255, 0, 255}, {255, 255, 0, 0, 255, 255, 0, 0}});
    const Bytes want = referenceStream(img, 1);
    TImagePrinter p(img);
    Bytes got;
    ASSERT_TRUE(p.FillBuffer(1));
    got.push_back(p.Buffer()[0]);

    // the view edits its image in place while the print runs ...
    std::memset(img.bits(), 0, size_t(img.sizeInBytes()));
    img.scanLine(0)[7] = 200;
    ASSERT_TRUE(p.FillBuffer(1));
    got.push_back(p.Buffer()[0]);
    // ... and then replaces it and drops the old data
    img = QImage(1, 1, QImage::Format_Grayscale8);
    img.fill(0);
    img = QImage();
    EXPECT_FALSE(p.FillBuffer(1));
    EXPECT_EQ(got, want);

    p.Reset();
    got.clear();
    for (const Bytes &c : drain(p, 1))
        got.insert(got.end(), c.begin(), c.end());
    EXPECT_EQ(got, want);
}

TEST(ImagePrinter, ImagesOfOtherFormatsAreReadAsGrey)
{
    const QImage grey = greyImage({{0, 128, 129, 255}, {129, 128, 255, 0}});
    const Bytes want = referenceStream(grey, 1);
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8}) {
        QImage img(grey.width(), grey.height(), f);
        if (f == QImage::Format_Indexed8) {
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i)
                table.append(qRgb(i, i, i));
            img.setColorTable(table);
        }
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                const int v = grey.constScanLine(y)[x];
                if (f == QImage::Format_Indexed8)
                    img.setPixel(x, y, uint(v));
                else
                    img.setPixel(x, y, qRgb(v, v, v));
            }
        TImagePrinter p(img);
        const std::vector<Bytes> chunks = drain(p, 1);
        ASSERT_EQ(chunks.size(), 1u) << "format " << f;
        EXPECT_EQ(chunks[0], want) << "format " << f;
    }
    TImagePrinter none{QImage()};
    EXPECT_FALSE(none.FillBuffer(44));
    EXPECT_EQ(none.StreamBits(), 0);
}

TEST(ImagePrinter, StreamBitsCountBeyond32Bits)
{
    // 16000 x 12000 x 12 bits is 2.3e9; the pixels are never touched here
    TImagePrinter p(QImage(16000, 12000, QImage::Format_Grayscale8));
    p.SetScale(1.0 / 12);
    EXPECT_EQ(p.StreamBits(), int64_t(16000) * 12000 * 12);
    p.SetScale(1.0);
    EXPECT_EQ(p.StreamBits(), int64_t(16000) * 12000);
}

// ---------------------------------------------------------------------------
// Random images, repeats and chunk sizes: the chunks, laid end to end, are the
// reference stream followed by zero padding, and the end shows at the right chunk.

TEST(ImagePrinter, RandomImagesDecodeToTheirSerpentineBits)
{
    std::mt19937 rng(20240611);
    const int levels[] = {0, 1, 127, 128, 129, 130, 254, 255};
    for (int iter = 0; iter < 400; ++iter) {
        const int w = int(rng() % 72);
        const int h = int(rng() % 7);
        QImage img(w, h, QImage::Format_Grayscale8);
        const bool runs = rng() % 2 == 0; // long runs of one level, or noise
        int level = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!runs || rng() % 9 == 0)
                    level = rng() % 3 == 0 ? int(rng() % 256) : levels[rng() % 8];
                img.scanLine(y)[x] = uint8_t(level);
            }
        const int repeat = rng() % 3 == 0 ? 1 : int(1 + rng() % 12);
        const bool fixedChunk = rng() % 2 == 0;
        const int chunkSize = int(1 + rng() % 50);

        TImagePrinter p(img);
        p.SetScale(1.0 / repeat);
        ASSERT_EQ(p.StreamBits(), int64_t(w) * h * repeat);
        const Bytes want = referenceStream(img, repeat);
        const int64_t totalBits = int64_t(w) * h * repeat;

        Bytes got;
        size_t lastChunk = 0;
        int calls = 0;
        while (true) {
            const int n = fixedChunk ? chunkSize : int(1 + rng() % 9);
            if (!p.FillBuffer(n))
                break;
            ASSERT_EQ(p.Buffer().size(), size_t(n));
            got.insert(got.end(), p.Buffer().begin(), p.Buffer().end());
            lastChunk = size_t(n);
            // a chunk ends on a byte boundary: nothing of a later pixel is held back
            ASSERT_EQ(p.BitIndex(), 0) << "iteration " << iter << " after " << got.size() << " bytes";
            // the last pixel counts as read once its first bit is in the stream
            const int64_t emitted = std::min<int64_t>(int64_t(got.size()) * 8, totalBits);
            ASSERT_EQ(p.LastByteRead(), emitted > totalBits - repeat)
                << "iteration " << iter << " after " << got.size() << " bytes";
            ASSERT_LT(++calls, 10000) << "the stream never ends";
        }
        SCOPED_TRACE(::testing::Message() << "iteration " << iter << ": " << w << " x " << h << ", repeat "
                                          << repeat << ", chunk " << (fixedChunk ? chunkSize : 0));
        ASSERT_GE(got.size(), want.size());
        if (!want.empty()) {
            ASSERT_LT(got.size() - lastChunk, want.size()) << "a chunk before the last was not full";
        }
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(p.BitIndex(), 0);
        EXPECT_FALSE(p.FillBuffer(chunkSize));
    }
}
