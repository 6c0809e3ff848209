/*
 * Runs the effects on the view's layers and repaints and refits just on success, so a refusal
 * leaves the zoom alone.
 */
#include "PrintImageView.h"

#include "LayeredView.h"

namespace zrm
{

bool ApplyImageOptimization(const QImage &source, TLayeredView *view, const TEffectParams &params)
{
    if (!view)
        return false;
    if (!ApplyImageOptimization(source, &view->Layers(), params))
        return false;
    view->Update();
    view->Fit();
    return true;
}

} // namespace zrm
