/*
 * Computes where layers lie and changes the model accordingly. PlanCanvas measures the box around
 * the layers; UpdateCanvasSize applies such a plan at once, while MakeCanvas and ApplyCanvas split
 * the work so the pixels can be made elsewhere, with ApplyCanvas measuring again before it
 * commits. The align functions move a single layer, and the list functions translate between list
 * items and layer indexes, which run in opposite directions. Layer 0 is the background throughout
 * and layer 1 the reference for alignment.
 */
#include "LayerCanvas.h"

#include "ImageCap.h"
#include "LargeImage.h"
#include "LayerModel.h"
#include "LayerNameUtils.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zrm
{

TCanvasPlan PlanCanvas(const TLayerModel &model, int pad)
{
    TCanvasPlan plan;
    // Inverted extremes, so the first layer counted replaces all four bounds.
    std::int64_t minX = std::numeric_limits<std::int64_t>::max();
    std::int64_t minY = minX;
    std::int64_t maxX = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxY = maxX;
    bool any = false;
    for (int i = 1; i < model.Count(); ++i) {
        const TLayer &l = model.Layer(i);
        // An overlay has room even without an image; other layers count once their image exists.
        if (!l.IsOverlay() && l.Image.isNull())
            continue;
        any = true;
        minX = std::min<std::int64_t>(minX, l.PosX);
        minY = std::min<std::int64_t>(minY, l.PosY);
        // Widened before adding, since position plus width may exceed an int.
        maxX = std::max<std::int64_t>(maxX, std::int64_t(l.PosX) + l.Width);
        maxY = std::max<std::int64_t>(maxY, std::int64_t(l.PosY) + l.Height);
    }
    if (!any) {
        plan.NoLayers = true;
        plan.Width = 1000;
        plan.Height = 1000;
        return plan;
    }
    plan.MinX = minX;
    plan.MinY = minY;
    // For layers spanning 50 to 350 and a pad of 20 this is 350 + 40 - 50 = 340, the span of 300
    // plus both margins.
    plan.Width = maxX + 2 * std::int64_t(pad) - minX;
    plan.Height = maxY + 2 * std::int64_t(pad) - minY;
    return plan;
}

TCanvasResult UpdateCanvasSize(TLayerModel &model, int pad, int fill, QSize *size)
{
    if (model.Count() < 1)
        return TCanvasResult::NoLayers;
    const TCanvasPlan plan = PlanCanvas(model, pad);
    // Must be known before the casts to int below; a size that does not fit is reported as (-1,
    // -1).
    const bool fitsInt =
        plan.Width <= std::numeric_limits<int>::max() && plan.Height <= std::numeric_limits<int>::max();
    if (size)
        *size = fitsInt ? QSize(int(plan.Width), int(plan.Height)) : QSize(-1, -1);
    if (!fitsInt || !ImageFitsCap(plan.Width, plan.Height, 1))
        return TCanvasResult::TooLarge;

    // Made before the model is touched, so a failed allocation leaves canvas and positions as they
    // were.
    const QImage canvas = MakeCanvas(plan, fill);
    if (canvas.isNull())
        return TCanvasResult::TooLarge;

    // Remembered because layer 0 is made current for the swap; the selection is put back after the
    // shifts.
    const int current = model.Current();
    model.SetCurrent(0);
    model.SetImage(0, canvas);
    model.SetPos(0, 0, 0);
    for (int i = 1; i < model.Count(); ++i) {
        const TLayer &l = model.Layer(i);
        // With pad 20 and MinX 50, a layer at 50 moves to 20 and one at 80 to 50: distances
        // between layers stay the same.
        model.SetPos(i, int(pad + l.PosX - plan.MinX), int(pad + l.PosY - plan.MinY));
    }
    model.SetCurrent(current);
    return TCanvasResult::Done;
}

QImage MakeCanvas(const TCanvasPlan &plan, int fill)
{
    // Repeats the range test because a plan may come here straight from PlanCanvas, without the
    // check in UpdateCanvasSize.
    if (plan.Width > std::numeric_limits<int>::max() || plan.Height > std::numeric_limits<int>::max() ||
        !ImageFitsCap(plan.Width, plan.Height, 1))
        return QImage();
    QImage canvas = NewLargeImage(int(plan.Width), int(plan.Height), QImage::Format_Grayscale8);
    FillLargeImage(canvas, uchar(std::clamp(fill, 0, 255)));
    return canvas;
}

bool ApplyCanvas(TLayerModel &model, int pad, const TCanvasPlan &plan, const QImage &canvas)
{
    if (model.Count() < 1 || canvas.isNull())
        return false;
    // The layers may have changed while the canvas was being made. Matching size and origin are
    // enough: a layer moved within the same box still gets the right shift, as its present
    // position is used.
    const TCanvasPlan now = PlanCanvas(model, pad);
    if (now.Width != plan.Width || now.Height != plan.Height || now.MinX != plan.MinX || now.MinY != plan.MinY ||
        canvas.size() != QSize(int(plan.Width), int(plan.Height)))
        return false;
    const int current = model.Current();
    model.SetCurrent(0);
    model.SetImage(0, canvas);
    model.SetPos(0, 0, 0);
    for (int i = 1; i < model.Count(); ++i) {
        const TLayer &l = model.Layer(i);
        model.SetPos(i, int(pad + l.PosX - plan.MinX), int(pad + l.PosY - plan.MinY));
    }
    model.SetCurrent(current);
    return true;
}

bool CanvasIsCurrent(const TLayerModel &model, int pad, const TCanvasPlan &plan)
{
    if (model.Count() < 1)
        return true;
    const TLayer &background = model.Layer(0);
    // Both the image's size and the layer's own Width and Height must match the plan.
    if (background.Image.isNull() || background.Image.format() != QImage::Format_Grayscale8 ||
        background.Image.width() != plan.Width || background.Image.height() != plan.Height ||
        background.Width != plan.Width || background.Height != plan.Height || background.PosX != 0 ||
        background.PosY != 0)
        return false;
    // No layer to shift: the box of the layers already starts at (pad, pad).
    return plan.NoLayers || (plan.MinX == pad && plan.MinY == pad);
}

bool CenterLayerRelativeToBase(TLayerModel &model, int i)
{
    if (i <= 0 || i >= model.Count())
        return false;
    const TLayer &base = model.Layer(0);
    const TLayer &l = model.Layer(i);
    // A layer larger than the background gets a negative position, for example (100 - 300) / 2 =
    // -100.
    model.SetPos(i, (base.Width - l.Width) / 2, (base.Height - l.Height) / 2);
    return true;
}

TAlignResult CenterAndAlignLayer(TLayerModel &model, int i)
{
    TAlignResult r;
    if (i <= 0 || i >= model.Count() || i == 1)
        return r;
    const TLayer &ref = model.Layer(1);
    const TLayer &l = model.Layer(i);
    const TLayerNameInfo L = ParseLayerName(l.Name);
    const TLayerNameInfo B = ParseLayerName(ref.Name);
    const std::int64_t dX = std::int64_t(L.OffsetX) - B.OffsetX;
    const std::int64_t dY = std::int64_t(L.OffsetY) - B.OffsetY;
    const std::int64_t X1 = ref.PosX, Y1 = ref.PosY, W1 = ref.Width, H1 = ref.Height;
    // The offset difference moves an unmirrored layer from the reference's left edge and a
    // mirrored one from its right edge, with the sign turned. With X1 = 100, W1 = 400, a layer 300
    // wide and dX = 20, the place is 80 unmirrored and 100 + 400 - 300 + 20 = 220 mirrored.
    const std::int64_t newX = L.MirrorX ? X1 + W1 - l.Width + dX : X1 - dX;
    const std::int64_t newY = L.MirrorY ? Y1 + H1 - l.Height + dY : Y1 - dY;

    r.Done = true;
    r.LimitX = ref.Width;
    r.LimitY = ref.Height;
    r.ShiftX = std::abs(newX - X1);
    r.ShiftY = std::abs(newY - Y1);
    // A shift of exactly the reference's width is still carried out, and each axis is decided
    // alone, so a layer can move in Y while X is skipped.
    r.SkippedX = r.ShiftX > W1;
    r.SkippedY = r.ShiftY > H1;
    // Within the limit the new place lies within the reference layer's span, so it fits an int.
    model.SetPos(i, r.SkippedX ? l.PosX : int(newX), r.SkippedY ? l.PosY : int(newY));
    return r;
}

bool IsPlacedByOffsets(const TLayerModel &model, int i)
{
    if (i <= 0 || i >= model.Count())
        return false;
    const TLayerNameInfo info = ParseLayerName(model.Layer(i).Name);
    return info.OffsetX != 0 || info.OffsetY != 0;
}

int LayerOfItem(const TLayerModel &model, int item, int itemCount)
{
    if (item < 0 || item >= itemCount)
        return -1;
    // With 4 layers, item 0 is layer 3 and item 2 is layer 1; item 3 would be the background and
    // gives -1.
    const int layer = model.Count() - 1 - item;
    return layer > 0 ? layer : -1;
}

int MoveLayerItemUp(TLayerModel &model, int item, int itemCount)
{
    if (item <= 0 || item >= itemCount)
        return -1;
    const int cur = model.Count() - item - 1;
    // itemCount comes from the caller and may differ from the model, so the layer index is checked
    // as well: the background stays put, and a layer above must exist.
    if (!(cur > 0 && cur < model.Count() - 1))
        return -1;
    model.MoveLayer(cur, cur + 1);
    return item - 1;
}

int MoveLayerItemDown(TLayerModel &model, int item, int itemCount)
{
    if (item < 0 || item >= itemCount - 1)
        return -1;
    const int cur = model.Count() - item - 1;
    // Layer 1 may not go lower, as it would trade places with the background.
    if (cur <= 1)
        return -1;
    model.MoveLayer(cur, cur - 1);
    return item + 1;
}

} // namespace zrm
