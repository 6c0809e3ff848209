// The marker cursors: reading the six images (PNG with alpha, colour-keyed BMP,
// missing), their mean colours, the blend onto the cursor layer, the recoloured
// indicators, the labels, and where the cursors land on a view.
#include "LayeredView.h"
#include "MarkerManager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zrm;

namespace
{

class MarkerManager : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }
    void save(const QImage &img, const QString &name) const { ASSERT_TRUE(img.save(file(name))); }

    // marker_lb.png: a 9x9 cursor, opaque red in its 3x3 middle, half-transparent
    // blue around it; marker_rb.bmp: magenta-keyed with a green cross; ind_on.png:
    // black middle on a grey ring; ind_off.bmp: grey. marker_lt and marker_cur absent.
    void writeImages() const
    {
        QImage lb(9, 9, QImage::Format_ARGB32);
        lb.fill(qRgba(0, 0, 255, 100));
        for (int y = 3; y < 6; ++y)
            for (int x = 3; x < 6; ++x)
                lb.setPixel(x, y, qRgba(255, 0, 0, 255));
        save(lb, "marker_lb.png");
        QImage rb(5, 5, QImage::Format_RGB888);
        rb.fill(QColor(255, 0, 255));
        for (int i = 0; i < 5; ++i) {
            rb.setPixel(2, i, qRgb(0, 200, 0));
            rb.setPixel(i, 2, qRgb(0, 200, 0));
        }
        save(rb, "marker_rb.bmp");
        QImage on(4, 4, QImage::Format_RGB888);
        on.fill(QColor(128, 128, 128));
        on.setPixel(1, 1, qRgb(0, 0, 0));
        on.setPixel(2, 2, qRgb(0, 0, 0));
        save(on, "ind_on.png");
        QImage off(4, 4, QImage::Format_RGB888);
        off.fill(QColor(200, 200, 200));
        save(off, "ind_off.bmp");
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MarkerManager, ReadsPngWithAlphaKeyedBmpAndSkipsMissingImages)
{
    writeImages();
    // A PNG wins over a BMP of the same name; a broken PNG falls back to the BMP.
    save(QImage(3, 3, QImage::Format_RGB32), "marker_lt.bmp");
    QFile broken(file("marker_lt.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();

    const TCursorManager m(dir.path());
    const TCursorImage &lb = m.Image(ciLB);
    ASSERT_FALSE(lb.IsNull());
    EXPECT_TRUE(lb.HasAlpha);
    EXPECT_EQ(lb.Opacity(0, 0), 100);
    EXPECT_EQ(lb.Opacity(4, 4), 255);

    const TCursorImage &rb = m.Image(ciRB);
    ASSERT_FALSE(rb.IsNull());
    EXPECT_FALSE(rb.HasAlpha);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(rb.Opacity(x, y), (x == 2 || y == 2) ? 255 : 0) << x << "," << y;

    EXPECT_EQ(m.Image(ciLT).Image.size(), QSize(3, 3)) << "the BMP behind a broken PNG";
    EXPECT_TRUE(m.Image(ciCurrent).IsNull());
    EXPECT_FALSE(m.Image(ciIndicatorOn).IsNull());
    EXPECT_FALSE(m.Image(ciIndicatorOff).IsNull());
}

TEST_F(MarkerManager, MeanColoursCountOpaquePixelsOrAllOfAKeyedImage)
{
    writeImages();
    QImage clear(4, 4, QImage::Format_ARGB32);
    clear.fill(qRgba(10, 20, 30, 127)); // nothing of alpha 128 or more
    save(clear, "marker_cur.png");
    const TCursorManager m(dir.path());
    // LB: only the 3x3 opaque red middle (alpha 100 < 128 is left out).
    EXPECT_EQ(m.MeanColor(ciLB), 255u);
    // RB: every pixel, the magenta key included: 9 green, 16 magenta of 25.
    const auto mean = [](double v) { return std::uint32_t(std::lround(v)); };
    EXPECT_EQ(m.MeanColor(ciRB),
              mean(255.0 * 16 / 25) + mean(200.0 * 9 / 25) * 256 + mean(255.0 * 16 / 25) * 65536);
    EXPECT_EQ(m.MeanColor(ciLT), TCursorManager::kNoColor) << "absent";
    EXPECT_EQ(m.MeanColor(ciCurrent), TCursorManager::kNoColor) << "no pixel opaque enough";
}

TEST(CursorBlend, PixelsBlendOntoTheLayerAsTheLayerDrawsThem)
{
    const struct {
        QRgb image;
        int a;
        QRgb target, expected;
    } cases[] = {
        {qRgb(10, 20, 30), 0, qRgba(255, 255, 255, 0), qRgba(255, 255, 255, 0)},  // skipped
        {qRgb(10, 20, 30), 255, qRgba(255, 255, 255, 0), qRgba(10, 20, 30, 255)}, // copied
        {qRgb(200, 100, 0), 128, qRgba(255, 255, 255, 0),
         qRgba(226, 176, 126, 128)}, // (i*a + t*(255-a)) div 256
        {qRgb(0, 0, 0), 1, qRgba(255, 255, 255, 0), qRgba(253, 253, 253, 1)},
        {qRgb(255, 0, 0), 100, qRgba(0, 0, 255, 200), qRgba(99, 0, 154, 221)}, // onto an earlier cursor
    };
    for (const auto &c : cases) {
        const QRgb got = TCursorManager::BlendPixel(c.image, c.a, c.target);
        EXPECT_EQ(got, c.expected) << std::hex << got << " for a=" << std::dec << c.a;
    }

    // A keyed image lands with its key transparent and the rest opaque.
    TCursorImage keyed;
    keyed.Image = QImage(2, 1, QImage::Format_RGB32);
    keyed.Image.setPixel(0, 0, qRgb(255, 0, 255));
    keyed.Image.setPixel(1, 0, qRgb(1, 2, 3));
    const QImage layer = TCursorManager::CursorLayerImage(keyed);
    EXPECT_EQ(layer.pixel(0, 0), qRgba(255, 255, 255, 0));
    EXPECT_EQ(layer.pixel(1, 0), qRgba(1, 2, 3, 255));
}

TEST_F(MarkerManager, IndicatorsTakeTheMarkerColourAndLabelsTheBoundPoints)
{
    writeImages();
    TCursorManager m(dir.path());
    QLabel lb, rb, lt;
    std::array<QLabel, 14> labelStore;
    std::array<QLabel *, 14> labels{};
    for (int i = 0; i < 14; ++i)
        labels[i] = &labelStore[i];
    m.SetMarkerIndicators(&lb, &rb, &lt);
    m.SetInfoLabels(labels);

    TLayeredView view;
    QImage board(100, 80, QImage::Format_Grayscale8);
    board.fill(255);
    view.Layers().SetImage(0, board);
    TMarkerSet set;
    set.LB = {{20, 10}, {1000, -2000}, true};
    set.LT = {{5, 70}, {7, 8}, true}; // no cursor image: no colour
    set.RB = {{90, 5}, {3, 4}, false};
    set.Current = {33, 44};
    set.CursorsEnabled = true;
    set.CursorCurrentEnabled = false;
    m.DrawCursors(&view, set);

    const QImage on = lb.pixmap().toImage();
    ASSERT_EQ(on.size(), QSize(4, 4));
    EXPECT_EQ(on.pixel(1, 1) & 0xFFFFFF, 0xFF0000u) << "black became LB's red";
    EXPECT_EQ(on.pixel(0, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(lt.pixmap().toImage().pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu) << "white without a colour";
    EXPECT_EQ(rb.pixmap().toImage().pixel(1, 1) & 0xFFFFFF, 0xC8C8C8u) << "unbound: ind_off";

    const QStringList expected = {"X: 1000", "Y: -2000", "X: 20", "Y: 10", "X: 0",  "Y: 0", "X: 0",
                                  "Y: 0",    "X: 7",     "Y: 8",  "X: 5",  "Y: 70", "X: 0", "Y: 0"};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(labelStore[i].text(), expected[i]) << i;
    set.CursorCurrentEnabled = true;
    m.DrawCursors(&view, set);
    EXPECT_EQ(labelStore[12].text(), "X: 33");
    EXPECT_EQ(labelStore[13].text(), "Y: 44");
    m.DrawCursors(nullptr, set); // no view: nothing
}

TEST_F(MarkerManager, CursorsAreOverlayItemsPlacedByTheHeightOfLayerZero)
{
    writeImages();
    QImage cur(5, 5, QImage::Format_ARGB32);
    cur.fill(qRgba(0, 255, 0, 255));
    save(cur, "marker_cur.png");
    TCursorManager m(dir.path());

    // The print view: a 100x80 board, an image in layer 1, and a small pen layer on
    // top that is current.
    TLayeredView view;
    QImage board(100, 80, QImage::Format_Grayscale8);
    board.fill(255);
    view.Layers().SetImage(0, board);
    view.Layers().AddLayer(QImage(100, 80, QImage::Format_RGB32), "old cursors");
    view.Layers().AddOverlay("progress");
    view.Layers().AddLayer(QImage(10, 6, QImage::Format_Grayscale8), "pen");
    view.Layers().SetPos(2, 3, 4);
    view.Layers().SetPos(3, 7, 7);
    const int pen = view.LayersCurrent();

    TMarkerSet set;
    set.LB = {{20, 10}, {0, 0}, true};
    set.RB = {{90, 5}, {0, 0}, true};
    set.Current = {0, 0};
    set.CursorsEnabled = true;
    set.CursorCurrentEnabled = true;
    m.DrawCursors(&view, set);

    ASSERT_EQ(view.LayersCount(), 4);
    const TLayer &cursors = view.Layer(1);
    EXPECT_TRUE(cursors.IsOverlay());
    EXPECT_TRUE(cursors.Visible);
    EXPECT_EQ(cursors.DisplayRect(), QRect(0, 0, 100, 80));
    EXPECT_EQ(view.LayersCurrent(), pen) << "the current layer stays";
    EXPECT_EQ(view.Layer(2).DisplayRect().topLeft(), QPoint(3, 4)) << "layers 2 and 3 keep their place";
    EXPECT_EQ(view.Layer(3).DisplayRect().topLeft(), QPoint(7, 7));

    // LB centred at (20, 80 - 10 - 1), RB at (90, 74), the current point at (0, 79).
    ASSERT_EQ(cursors.Items.size(), 3);
    EXPECT_EQ(cursors.Items[0].Kind, TOverlayItemKind::Image);
    EXPECT_EQ(cursors.Items[0].Rect, QRectF(16, 65, 9, 9));
    EXPECT_EQ(cursors.Items[0].Image.pixel(0, 0),
              TCursorManager::BlendPixel(qRgb(0, 0, 255), 100, qRgba(255, 255, 255, 0)));
    EXPECT_EQ(cursors.Items[1].Rect, QRectF(88, 72, 5, 5));
    EXPECT_EQ(cursors.Items[1].Image.pixel(0, 0), qRgba(255, 255, 255, 0)) << "the magenta key";
    EXPECT_EQ(cursors.Items[2].Rect, QRectF(-2, 77, 5, 5));

    // Cursors off: only the current point.
    set.CursorsEnabled = false;
    m.DrawCursors(&view, set);
    ASSERT_EQ(view.Layer(1).Items.size(), 1);
    EXPECT_EQ(view.Layer(1).Items[0].Rect, QRectF(-2, 77, 5, 5));

    // A view of one layer gets the overlay added.
    TLayeredView single;
    single.Layers().SetImage(0, board);
    m.DrawCursors(&single, set);
    EXPECT_EQ(single.LayersCount(), 2);
    EXPECT_TRUE(single.Layer(1).IsOverlay());
    EXPECT_EQ(single.LayersCurrent(), 0);

    // No image in layer 0: nothing to draw on.
    TLayeredView empty;
    m.DrawCursors(&empty, set);
    EXPECT_TRUE(empty.Layer(1).Items.isEmpty());
}
