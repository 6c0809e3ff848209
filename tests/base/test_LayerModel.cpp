#include "BackgroundRelease.h"
#include "ImageCap.h"
#include "LayerModel.h"
#include "PreviewPyramid.h"

#include <QSet>
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using zrm::TLayerChange;
using zrm::TLayerModel;
using zrm::TMergeError;

namespace
{

QImage grey(int w, int h, int value)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(uint(value));
    return img;
}

int at(const QImage &img, int x, int y)
{
    return img.constScanLine(y)[x];
}

// The names of the layers from bottom to top.
QString names(const TLayerModel &m)
{
    QStringList out;
    for (const zrm::TLayer &l : m.Layers())
        out << l.Name;
    return out.join(',');
}

} // namespace

TEST(LayerModel, AddInsertRemoveMoveKeepLayerZeroAndTheCurrentLayer)
{
    TLayerModel m;
    m.SetName(0, "bg");
    int structure = 0;
    QObject::connect(&m, &TLayerModel::Changed, [&](int i, TLayerChange what, QRect) {
        if (what == TLayerChange::Structure && i == -1)
            ++structure;
    });
    EXPECT_EQ(m.AddLayer(grey(4, 4, 0), "a"), 1);
    EXPECT_EQ(m.AddOverlay("cursor"), 2);
    EXPECT_EQ(m.Current(), 2); // a new layer becomes current
    EXPECT_EQ(m.InsertLayer(1, zrm::TLayer{}), 1);
    m.SetName(1, "ins");
    EXPECT_EQ(names(m), "bg,ins,a,cursor");
    EXPECT_EQ(structure, 3);

    m.SetCurrent(2); // "a"
    m.MoveLayer(2, 3);
    EXPECT_EQ(names(m), "bg,ins,cursor,a");
    EXPECT_EQ(m.Current(), 3); // follows the moved layer
    m.MoveLayer(1, 3);
    EXPECT_EQ(names(m), "bg,cursor,a,ins");
    EXPECT_EQ(m.Current(), 2); // still "a"

    m.RemoveLayer(0); // the bottom layer stays
    m.RemoveLayer(9);
    EXPECT_EQ(m.Count(), 4);
    m.RemoveLayer(1);
    EXPECT_EQ(names(m), "bg,a,ins");
    EXPECT_EQ(m.Current(), 1);
    m.RemoveLayer(1);
    EXPECT_EQ(m.Current(), 1); // the removed current layer hands over to the one now at its place
    m.RemoveLayer(1);
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Current(), 0);

    EXPECT_TRUE(m.Layer(-1).Image.isNull());
    EXPECT_TRUE(m.Layer(5).Name.isEmpty());
    m.SetVisible(7, false); // out of range: ignored
    m.AddLayer(grey(2, 2, 9));
    m.Clear();
    EXPECT_EQ(m.Count(), 1);
    EXPECT_TRUE(m.Layer(0).Image.isNull());
}

TEST(LayerModel, ALayerIsFoundByItsIdAfterTheLayersBelowItChanged)
{
    TLayerModel m;
    m.AddLayer(grey(2, 2, 0), "a");
    m.AddLayer(grey(2, 2, 0), "b");
    m.AddLayer(grey(2, 2, 0), "c");
    const std::uint64_t a = m.Layer(1).Id, b = m.Layer(2).Id, c = m.Layer(3).Id;
    EXPECT_NE(m.Layer(0).Id, 0u);
    EXPECT_EQ(QSet<std::uint64_t>({m.Layer(0).Id, a, b, c}).size(), 4);

    m.SetImage(2, grey(3, 3, 9)); // new pixels, the same layer
    m.RemoveLayer(1);
    EXPECT_EQ(m.IndexOfId(b), 1);
    EXPECT_EQ(m.IndexOfId(c), 2);
    EXPECT_EQ(m.IndexOfId(a), -1);
    m.MoveLayer(2, 1);
    EXPECT_EQ(m.IndexOfId(c), 1);

    // A copy taken in is a layer of its own.
    m.InsertLayer(3, m.Layer(1));
    EXPECT_EQ(m.IndexOfId(c), 1);
    EXPECT_NE(m.Layer(3).Id, c);
    m.Clear();
    EXPECT_EQ(m.IndexOfId(b), -1);
}

TEST(LayerModel, ImagesAlphaAndInPlaceEdits)
{
    TLayerModel m;
    m.SetImage(0, grey(10, 8, 3));
    EXPECT_EQ(m.Layer(0).Width, 10);
    EXPECT_EQ(m.Layer(0).Height, 8);
    // Unlisted formats are converted; the listed ones kept.
    m.SetImage(0, QImage(5, 5, QImage::Format_Mono));
    EXPECT_EQ(m.Layer(0).Image.format(), QImage::Format_RGB32);
    m.SetImage(0, grey(10, 8, 3));
    EXPECT_EQ(m.Layer(0).Image.format(), QImage::Format_Grayscale8);

    EXPECT_FALSE(m.SetAlpha(0, grey(9, 8, 0)));
    EXPECT_TRUE(m.SetAlpha(0, grey(10, 8, 7)));
    m.SetImage(0, grey(10, 8, 4)); // one of the same size stays
    EXPECT_EQ(at(m.Layer(0).Alpha, 0, 0), 7);
    m.SetImage(0, m.Layer(0).Image); // the layer's own image given back to it
    EXPECT_EQ(at(m.Layer(0).Image, 0, 0), 4);
    m.SetImage(0, grey(3, 3, 0)); // an alpha plane of the old size goes
    EXPECT_TRUE(m.Layer(0).Alpha.isNull());

    std::vector<std::string> events;
    QObject::connect(&m, &TLayerModel::AboutToEdit,
                     [&](int i) { events.push_back("about " + std::to_string(i)); });
    QObject::connect(&m, &TLayerModel::Changed, [&](int i, TLayerChange what, QRect r) {
        if (what == TLayerChange::Region)
            events.push_back("region " + std::to_string(i) + " " + std::to_string(r.width()) + "x" +
                             std::to_string(r.height()));
    });
    QImage *img = m.EditImage(0);
    ASSERT_TRUE(img);
    const uchar *before = m.Layer(0).Image.constBits();
    img->scanLine(1)[1] = 200;
    EXPECT_EQ(m.Layer(0).Image.constBits(), before); // edited in place, not copied
    m.EditDone(0, QRect(1, 1, 10, 10));              // clipped to the image
    EXPECT_EQ(events, (std::vector<std::string>{"about 0", "region 0 2x2"}));
    EXPECT_EQ(at(m.Layer(0).Image, 1, 1), 200);

    const int overlay = m.AddOverlay();
    EXPECT_EQ(m.EditImage(overlay), nullptr);
    m.AddItem(overlay, zrm::TOverlayItem::MakeRect(QRectF(0, 0, 2, 2), Qt::red));
    m.AddItem(0, zrm::TOverlayItem::MakeRect(QRectF(0, 0, 2, 2), Qt::red)); // not an overlay
    EXPECT_EQ(m.Layer(overlay).Items.size(), 1);
    EXPECT_TRUE(m.Layer(0).Items.isEmpty());
}

TEST(LayerMerge, HiddenAlphaResizedAndColourLayers)
{
    TLayerModel m;
    m.SetImage(0, grey(6, 4, 100));
    // Opaque layer at (1,1), 2x1 image shown at 4x2: nearest neighbour doubles it.
    QImage two(2, 1, QImage::Format_Grayscale8);
    two.scanLine(0)[0] = 10;
    two.scanLine(0)[1] = 20;
    const int resized = m.AddLayer(two);
    m.SetPos(resized, 1, 1);
    m.SetDisplaySize(resized, 4, 2);
    // Alpha layer over the top row: 0 leaves the pixel below, 255 covers it, 51 blends.
    const int blended = m.AddLayer(grey(3, 1, 255));
    QImage alpha(3, 1, QImage::Format_Grayscale8);
    alpha.scanLine(0)[0] = 0;
    alpha.scanLine(0)[1] = 255;
    alpha.scanLine(0)[2] = 51;
    ASSERT_TRUE(m.SetAlpha(blended, alpha));
    // A colour pixel is reduced to grey like qGray.
    QImage colour(1, 1, QImage::Format_RGB888);
    colour.setPixel(0, 0, qRgb(200, 100, 50));
    const int rgb = m.AddLayer(colour);
    m.SetPos(rgb, 5, 3);
    // A hidden layer reaching out to x = 9 widens the result but adds nothing.
    const int hidden = m.AddLayer(grey(2, 2, 0));
    m.SetPos(hidden, 8, 0);
    m.SetVisible(hidden, false);
    m.AddOverlay(); // overlays are not merged

    const zrm::TMergeResult r = m.Merge(2);
    ASSERT_EQ(r.Error, TMergeError::None);
    ASSERT_EQ(r.Image.size(), QSize(10, 4));
    EXPECT_EQ(r.Image.format(), QImage::Format_Grayscale8);
    const int expected[4][10] = {
        {100, 255, 131, 100, 100, 100, 0, 0, 0, 0}, // 131 = (255*51 + 100*204 + 127) / 255
        {100, 10, 10, 20, 20, 100, 0, 0, 0, 0},
        {100, 10, 10, 20, 20, 100, 0, 0, 0, 0},
        {100, 100, 100, 100, 100, qGray(200, 100, 50), 0, 0, 0, 0},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(at(r.Image, x, y), expected[y][x]) << x << "," << y;
}

TEST(LayerMerge, RowsInParallelGiveTheSameImageAsOneThread)
{
    std::mt19937 rng(7);
    TLayerModel m;
    QImage base(301, 517, QImage::Format_Grayscale8);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.scanLine(y)[x] = uchar(rng());
    m.SetImage(0, base);
    QImage argb(120, 90, QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            argb.setPixel(x, y, qRgba(rng() & 255, rng() & 255, rng() & 255, rng() & 255));
    const int i = m.AddLayer(argb);
    m.SetPos(i, -20, 40);
    m.SetDisplaySize(i, 333, 211);
    const QImage one = m.Merge(1).Image;
    const QImage many = m.Merge(8).Image;
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one, many);
    EXPECT_EQ(m.Merge(1).Origin, QPoint(-20, 0));
}

TEST(LayerMerge, RefusedOverTheImageCapAndWhenEmpty)
{
    TLayerModel m;
    EXPECT_EQ(m.Merge().Error, TMergeError::Empty);
    m.SetImage(0, grey(100, 100, 1));
    zrm::ImageCapBudgetOverride() = 5000; // bytes
    const zrm::TMergeResult r = m.Merge();
    zrm::ImageCapBudgetOverride() = 0;
    EXPECT_EQ(r.Error, TMergeError::TooLarge);
    EXPECT_TRUE(r.Image.isNull());
    EXPECT_EQ(m.Merge().Error, TMergeError::None);
}

TEST(PreviewPyramid, AveragesKeepThinLinesAndRebuildOnlyTheEditedRegion)
{
    QImage img = grey(1001, 600, 255); // odd width: the last column averages one column
    for (int y = 0; y < img.height(); ++y)
        img.scanLine(y)[500] = 0; // a one-pixel trace
    std::atomic<bool> cancel{false};
    zrm::TPreviewPyramid p;
    ASSERT_TRUE(p.Build(img, cancel, 4));
    ASSERT_GE(p.LevelCount(), 2);
    EXPECT_EQ(p.Level(0).size(), QSize(501, 300));
    EXPECT_EQ(at(p.Level(0), 250, 10), 128); // (0 + 255 + 0 + 255 + 2) / 4
    EXPECT_EQ(at(p.Level(0), 500, 10), 255);
    EXPECT_LT(at(p.Level(1), 125, 10), 255); // still visible a level further
    EXPECT_LE(std::max(p.Level(p.LevelCount() - 1).width(), p.Level(p.LevelCount() - 1).height()),
              zrm::TPreviewPyramid::kSmallestSide);

    // A region edited and rebuilt equals a fresh build.
    for (int y = 100; y < 140; ++y)
        for (int x = 30; x < 77; ++x)
            img.scanLine(y)[x] = uchar(x + y);
    p.Rebuild(img, QRect(30, 100, 47, 40));
    zrm::TPreviewPyramid fresh;
    ASSERT_TRUE(fresh.Build(img, cancel, 1));
    for (int k = 0; k < p.LevelCount(); ++k)
        EXPECT_EQ(p.Level(k), fresh.Level(k)) << "level " << k;

    EXPECT_EQ(p.LevelFor(1.0), -1);
    EXPECT_EQ(p.LevelFor(2.0), 0);
    EXPECT_EQ(p.LevelFor(7.9), 1);

    cancel = true;
    zrm::TPreviewPyramid cancelled;
    EXPECT_FALSE(cancelled.Build(img, cancel));
    EXPECT_EQ(cancelled.LevelCount(), 0);
}

// Large pixels leave the model on the release thread; pixels someone else still
// holds are never given back.
TEST(LayerModel, LargePixelsAreDroppedOnTheReleaseThreadAndSharedOnesKept)
{
    struct Witness {
        std::thread::id *where;
        explicit Witness(std::thread::id *w) : where(w) {}
        Witness(Witness &&o) noexcept : where(std::exchange(o.where, nullptr)) {}
        ~Witness()
        {
            if (where)
                *where = std::this_thread::get_id();
        }
    };
    std::thread::id droppedOn;
    zrm::ReleaseInBackground(Witness(&droppedOn));
    zrm::WaitBackgroundReleases();
    EXPECT_NE(droppedOn, std::thread::id());
    EXPECT_NE(droppedOn, std::this_thread::get_id());

    // 80 MB layers: large enough to be given back page by page.
    const QImage kept = grey(10000, 8000, 9);
    TLayerModel m;
    const int shared = m.AddLayer(kept, QStringLiteral("a"));
    const int alone = m.AddLayer(grey(10000, 8000, 5), QStringLiteral("b"));
    ASSERT_TRUE(m.SetAlpha(shared, kept));
    m.SetImage(shared, grey(4, 4, 1));
    m.RemoveLayer(alone);
    m.Clear();
    zrm::WaitBackgroundReleases();
    EXPECT_TRUE(kept.isDetached());
    for (int y : {0, 4000, 7999})
        for (int x : {0, 5000, 9999})
            EXPECT_EQ(at(kept, x, y), 9) << x << "," << y;
}
