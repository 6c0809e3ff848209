// The layer view's geometry: the background canvas around the layers, centring
// on the background, alignment against the reference layer, and the list order.
#include "ImageCap.h"
#include "LayerCanvas.h"
#include "LayerModel.h"
#include "LayerNameUtils.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>

namespace
{

QImage grey(int w, int h, int value = 255)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(value);
    return img;
}

// Returns the layer's index, which starts at 1 because layer 0 is the background. The position is
// set in a second step, after AddLayer has handed out that index.
int addAt(zrm::TLayerModel &m, int x, int y, int w, int h, const QString &name = QString())
{
    const int i = m.AddLayer(grey(w, h, 100), name);
    m.SetPos(i, x, y);
    return i;
}

// Sets the memory budget for one scope. The destructor also runs when an ASSERT leaves the test
// early, so the override cannot leak into later tests. It writes 0 instead of the former value, so
// nested overrides would not restore the outer one.
struct BudgetOverride {
    explicit BudgetOverride(std::uint64_t bytes) { zrm::ImageCapBudgetOverride() = bytes; }
    ~BudgetOverride() { zrm::ImageCapBudgetOverride() = 0; }
};

} // namespace

TEST(LayerCanvas, NoLayerGivesAThousandSquareInTheChosenColour)
{
    zrm::TLayerModel m;
    QSize size;
    // The pad of 50 has no effect here: with nothing to enclose, the result is 1000 x 1000 and not
    // 1100 x 1100.
    ASSERT_EQ(zrm::UpdateCanvasSize(m, 50, 0, &size), zrm::TCanvasResult::Done);
    EXPECT_EQ(size, QSize(1000, 1000));
    const zrm::TLayer &bg = m.Layer(0);
    EXPECT_EQ(bg.Image.size(), QSize(1000, 1000));
    EXPECT_EQ(bg.Image.format(), QImage::Format_Grayscale8);
    // The last pixel of the last row is read, so the fill must have reached the far corner.
    EXPECT_EQ(bg.Image.constScanLine(999)[999], 0);
}

TEST(LayerCanvas, CanvasEnclosesTheLayersWithThePad)
{
    for (int pad : {50, 0}) {
        SCOPED_TRACE(pad);
        zrm::TLayerModel m;
        addAt(m, 10, 20, 100, 50);
        addAt(m, 200, -30, 40, 40); // above the others
        m.SetVisible(2, false);     // hidden layers count
        m.SetCurrent(1);
        QSize size;
        ASSERT_EQ(zrm::UpdateCanvasSize(m, pad, 255, &size), zrm::TCanvasResult::Done);
        // In x the layers span 10 to 240 (200 + 40), which is 230; in y they span -30 to 70 (20 +
        // 50), which is 100. The pad is added on both sides. The smallest corner (10, -30) moves
        // to (pad, pad), so layer 1 lands at y = 20 + 30 + pad.
        EXPECT_EQ(size, QSize(230 + 2 * pad, 100 + 2 * pad));
        EXPECT_EQ(m.Layer(0).DisplayRect(), QRect(0, 0, 230 + 2 * pad, 100 + 2 * pad));
        EXPECT_EQ(m.Layer(1).DisplayRect(), QRect(pad, 50 + pad, 100, 50));
        EXPECT_EQ(m.Layer(2).DisplayRect(), QRect(190 + pad, pad, 40, 40));
        EXPECT_EQ(m.Current(), 1);
    }
}

TEST(LayerCanvas, LayerDraggedLeftAndUpShiftsEveryLayer)
{
    zrm::TLayerModel m;
    addAt(m, 50, 50, 100, 100);
    addAt(m, 60, 70, 20, 20);
    // The smallest corner is already at (50, 50), equal to the pad, so this first sizing shifts
    // nothing and the numbers below depend on the drag alone.
    ASSERT_EQ(zrm::UpdateCanvasSize(m, 50, 255), zrm::TCanvasResult::Done);
    m.SetPos(2, -300, -400); // dragged out at the top left
    ASSERT_EQ(zrm::UpdateCanvasSize(m, 50, 255), zrm::TCanvasResult::Done);
    EXPECT_EQ(m.Layer(2).PosX, 50);
    EXPECT_EQ(m.Layer(2).PosY, 50);
    // Bringing -300 and -400 to the pad of 50 takes a shift of +350 and +450, and layer 1 gets the
    // same shift, which keeps the distance between the layers. The span is -300 to 150 and -400 to
    // 150, hence 450 x 550 plus the pads.
    EXPECT_EQ(m.Layer(1).PosX, 50 + 350);
    EXPECT_EQ(m.Layer(1).PosY, 50 + 450);
    EXPECT_EQ(m.Layer(0).Image.size(), QSize(450 + 100, 550 + 100));
}

TEST(LayerCanvas, CanvasOverTheCapIsRefusedAndNothingMoves)
{
    zrm::TLayerModel m;
    addAt(m, 0, 0, 10, 10);
    ASSERT_EQ(zrm::UpdateCanvasSize(m, 50, 255), zrm::TCanvasResult::Done);
    // This copy shares its pixels with the layer's image. Equal constBits addresses later
    // therefore show that the image was not replaced, and holding the copy keeps that address from
    // being reused.
    const QImage before = m.Layer(0).Image;

    // Far beyond any memory: the positions' span overflows 32 bits.
    m.SetPos(1, INT_MAX - 5, 0);
    addAt(m, INT_MIN + 5, 0, 10, 10);
    QSize size;
    EXPECT_EQ(zrm::UpdateCanvasSize(m, 50, 255, &size), zrm::TCanvasResult::TooLarge);
    EXPECT_EQ(m.Layer(0).Image.constBits(), before.constBits());
    EXPECT_EQ(m.Layer(1).PosX, INT_MAX - 5);
    EXPECT_EQ(m.Layer(2).PosX, INT_MIN + 5);
    // The right edge is INT_MAX - 5 + 10 and the left edge INT_MIN + 5, so the span is INT_MAX -
    // INT_MIN, with 100 for the pads. The plan must hold this in 64 bits; a wrapped 32-bit width
    // could look small enough to pass the cap.
    EXPECT_EQ(zrm::PlanCanvas(m, 50).Width, std::int64_t(INT_MAX) - INT_MIN + 100);

    // Within 32 bits but over the memory budget.
    zrm::TLayerModel small;
    addAt(small, 0, 0, 100, 100);
    {
        // The budget is 10000 bytes at one byte per grey pixel. Pad 0 needs exactly 100 x 100 =
        // 10000, while pad 1 needs 102 x 102 = 10404.
        BudgetOverride budget(100 * 100);
        EXPECT_EQ(zrm::UpdateCanvasSize(small, 0, 255), zrm::TCanvasResult::Done); // equal to the cap
        EXPECT_EQ(zrm::UpdateCanvasSize(small, 1, 255), zrm::TCanvasResult::TooLarge);
    }
    EXPECT_EQ(small.Layer(0).Image.size(), QSize(100, 100));
}

TEST(LayerCanvas, CentringOnTheBackground)
{
    zrm::TLayerModel m;
    // The canvas has to be made before the layers are added: an empty model gives the 1000 x 1000
    // background that the expected places are worked out from.
    ASSERT_EQ(zrm::UpdateCanvasSize(m, 50, 255), zrm::TCanvasResult::Done);
    addAt(m, 7, 7, 101, 51);
    addAt(m, 0, 0, 1200, 1003); // larger than the background
    EXPECT_TRUE(zrm::CenterLayerRelativeToBase(m, 1));
    // (1000 - 101) / 2 = 449.5 and (1000 - 51) / 2 = 474.5, both cut to whole pixels.
    EXPECT_EQ(QPoint(m.Layer(1).PosX, m.Layer(1).PosY), QPoint(449, 474));
    EXPECT_TRUE(zrm::CenterLayerRelativeToBase(m, 2));
    // (1000 - 1003) / 2 is -1.5, which becomes -1; rounding down would give -2.
    EXPECT_EQ(QPoint(m.Layer(2).PosX, m.Layer(2).PosY), QPoint(-100, -1)); // truncated toward zero
    // The background cannot be centred on itself, and index 3 is one past the last layer.
    EXPECT_FALSE(zrm::CenterLayerRelativeToBase(m, 0));
    EXPECT_FALSE(zrm::CenterLayerRelativeToBase(m, 3));
}

TEST(LayerCanvas, AlignmentToTheReferenceLayer)
{
    // Reference: at (100, 200), 400 x 300, offsets (10, 20). The moved layer is 100 x 50.
    const struct {
        // Unmirrored, x = 100 - (30 - 10) = 80 and y = 200 - (50 - 20) = 170. Mirrored, the far
        // edges are matched and the difference changes sign: x = 100 + 400 - 100 + 20 = 420 and y
        // = 200 + 300 - 50 + 30 = 480.
        int offX, offY;
        bool mx, my;
        QPoint expected;
        bool skipX, skipY;
    } cases[] = {
        {30, 50, false, false, {80, 170}, false, false},
        {30, 50, true, false, {420, 170}, false, false},
        {30, 50, false, true, {80, 480}, false, false},
        {30, 50, true, true, {420, 480}, false, false},
        {410, 320, false, false, {-300, -100}, false, false}, // equal to the limit: applied
        {411, 321, false, false, {-1, -2}, true, true},       // one beyond: the place stays
        {411, 20, false, false, {-1, 200}, true, false},
        {-2147483648, 2147483647, true, true, {-1, -2}, true, true}, // no overflow
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offX << "," << c.offY << " " << c.mx << c.my);
        zrm::TLayerModel m;
        // The reference's offsets (10, 20) are carried in its name, not in a separate field.
        // FormatLayerName below puts the second layer's offsets and mirror flags into a name in
        // the same way.
        addAt(m, 100, 200, 400, 300, "VNX10Y20#/pcb/top.gbr");
        zrm::TLayerNameInfo info;
        info.OffsetX = c.offX;
        info.OffsetY = c.offY;
        info.MirrorX = c.mx;
        info.MirrorY = c.my;
        info.FullName = "/pcb/bottom.gbr";
        addAt(m, -1, -2, 100, 50, zrm::FormatLayerName(info));
        const zrm::TAlignResult r = zrm::CenterAndAlignLayer(m, 2);
        // Done stays true even when both axes are skipped. A skip is reported per axis, and the
        // other axis is still applied.
        EXPECT_TRUE(r.Done);
        EXPECT_EQ(QPoint(m.Layer(2).PosX, m.Layer(2).PosY), c.expected);
        EXPECT_EQ(r.SkippedX, c.skipX);
        EXPECT_EQ(r.SkippedY, c.skipY);
        // The limits are the reference's width and height. An offset difference of 410 - 10 = 400
        // still passes, 411 - 10 = 401 does not.
        EXPECT_EQ(r.LimitX, 400);
        EXPECT_EQ(r.LimitY, 300);
    }
    zrm::TLayerModel m;
    addAt(m, 5, 6, 10, 10, "VNX10Y20#a");
    EXPECT_FALSE(zrm::CenterAndAlignLayer(m, 1).Done); // the reference itself
    EXPECT_FALSE(zrm::CenterAndAlignLayer(m, 0).Done);
    EXPECT_FALSE(zrm::CenterAndAlignLayer(m, 2).Done);
    EXPECT_EQ(QPoint(m.Layer(1).PosX, m.Layer(1).PosY), QPoint(5, 6));
}

namespace
{

// The layer names from the top item down.
QStringList order(const zrm::TLayerModel &m)
{
    QStringList names;
    // The top item is the layer with the highest index. The loop stops at 1 to leave out the
    // background, which is not a list item.
    for (int i = m.Count() - 1; i >= 1; --i)
        names << m.Layer(i).Name;
    return names;
}

} // namespace

TEST(LayerCanvas, ListOrderMovesAndRefusals)
{
    zrm::TLayerModel m;
    for (const char *n : {"a", "b", "c"})
        m.AddLayer(grey(1, 1), n);
    // Items: 0 = c, 1 = b, 2 = a.
    EXPECT_EQ(zrm::MoveLayerItemUp(m, 0, 3), -1);   // the top item
    EXPECT_EQ(zrm::MoveLayerItemDown(m, 2, 3), -1); // the bottom item
    EXPECT_EQ(zrm::MoveLayerItemUp(m, -1, 3), -1);
    EXPECT_EQ(zrm::MoveLayerItemDown(m, -1, 3), -1);
    EXPECT_EQ(zrm::MoveLayerItemUp(m, 3, 3), -1);
    EXPECT_EQ(order(m), (QStringList{"c", "b", "a"}));

    // The return value is the item's new row, so a caller can keep the moved layer selected.
    EXPECT_EQ(zrm::MoveLayerItemUp(m, 1, 3), 0);
    EXPECT_EQ(order(m), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(zrm::MoveLayerItemDown(m, 1, 3), 2);
    EXPECT_EQ(order(m), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(m.Layer(0).Name, ""); // the background stays below

    // Rows and layers run in opposite directions: row 0 is layer 3 and row 2 is layer 1. Row 3
    // would reach the background and gives -1.
    EXPECT_EQ(zrm::LayerOfItem(m, 0, 3), 3);
    EXPECT_EQ(zrm::LayerOfItem(m, 2, 3), 1);
    EXPECT_EQ(zrm::LayerOfItem(m, 3, 3), -1);
    EXPECT_EQ(zrm::LayerOfItem(m, -1, 3), -1);
    EXPECT_EQ(zrm::LayerOfItem(m, 3, 4), -1); // a list longer than the layers: the background
}

TEST(LayerCanvas, CanvasMadeAsideIsInstalledOnlyForTheLayersItWasPlannedFor)
{
    zrm::TLayerModel m;
    addAt(m, -30, 12, 40, 20);
    addAt(m, 5, -8, 10, 10);
    zrm::TLayerModel same;
    addAt(same, -30, 12, 40, 20);
    addAt(same, 5, -8, 10, 10);
    // The one-step result serves as the yardstick for planning, making and applying the canvas
    // separately on an identical model.
    ASSERT_EQ(zrm::UpdateCanvasSize(same, 50, 0), zrm::TCanvasResult::Done);

    const zrm::TCanvasPlan plan = zrm::PlanCanvas(m, 50);
    const QImage canvas = zrm::MakeCanvas(plan, 0);
    // x runs from -30 to 15 and y from -8 to 32, so 45 x 40 plus 100 for the pads.
    ASSERT_EQ(canvas.size(), QSize(145, 140));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(0, 0, 0));

    // A layer moved meanwhile: refused, nothing changed.
    m.SetPos(2, 6, -8);
    // With layer 2 at x = 6 the span is 46 and the canvas would have to be 146 wide, so the
    // prepared 145 no longer fits.
    EXPECT_FALSE(zrm::ApplyCanvas(m, 50, plan, canvas));
    EXPECT_EQ(m.Layer(1).PosX, -30);
    // Back at the old place the same plan is accepted again: what counts is where the layers are
    // now, not whether one has moved in between.
    m.SetPos(2, 5, -8);
    m.SetCurrent(1);
    ASSERT_TRUE(zrm::ApplyCanvas(m, 50, plan, canvas));
    // The same result as sizing in one step; the current layer stays.
    EXPECT_EQ(m.Current(), 1);
    EXPECT_EQ(m.Layer(0).Image.size(), same.Layer(0).Image.size());
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(m.Layer(i).DisplayRect(), same.Layer(i).DisplayRect()) << i;

    // 145 x 140 = 20300 bytes exceed this budget, and the failure shows as a null image. The
    // override comes last so that it does not touch the steps above.
    BudgetOverride small(1000);
    EXPECT_TRUE(zrm::MakeCanvas(plan, 255).isNull());
}
