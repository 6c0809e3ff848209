/*
 * Runs the library's effects on the print image and manages the print view's overlay layers.
 * Pixels go from bitmap to matrix, through the library and back; layer 0 is replaced last, so a
 * failed step keeps its old image. The overlay helpers address layers by index, so the order of
 * creation matters.
 */
#include "PrintImageEffects.h"

#include "BitmapMat.h"

namespace zrm
{

bool ApplyImageOptimization(const QImage &source, TLayerModel *layers, const TEffectParams &params)
{
    if (layers)
        layers->SetCurrent(0);
    if (!layers || source.isNull())
        return false;
    TMatPtr in = BitmapToMat(source, true);
    if (!in)
        return false;
    void *raw = nullptr;
    const bool ok = ImageOptimizationWithMat(in.get(), &raw, params.data());
    // Owned before ok is tested, so a matrix returned by a failing call is released too.
    TMatPtr out(raw);
    in.reset();
    if (!ok || !out)
        return false;
    QImage result;
    if (!MatToBitmap(out.get(), result, true))
        return false;
    out.reset();
    layers->SetImage(0, result);
    return true;
}

bool EnsurePrintLayersExist(TLayerModel &layers)
{
    const TLayer &base = layers.Layer(0);
    if (layers.Count() < 1 || base.Image.isNull() || base.Width <= 0 || base.Height <= 0)
        return false;
    const QSize clip(base.Width, base.Height);
    while (layers.Count() < 4) {
        const int i = layers.AddOverlay(QString(), clip);
        layers.SetVisible(i, false);
    }
    layers.SetCurrent(0);
    return true;
}

void ClearPrintProgressLayer(TLayerModel &layers)
{
    if (layers.Count() <= 3)
        return;
    layers.SetVisible(3, false);
    layers.ClearItems(3);
}

} // namespace zrm
