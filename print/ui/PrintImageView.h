#pragma once
// The effects runner on a print view: ApplyImageOptimization of PrintImageEffects.h
// into the view's layer 0, then the view repainted and fitted.
#include "PrintImageEffects.h"

namespace zrm
{

class TLayeredView;

// False, with the view unchanged, as the layer version says (also for no view).
bool ApplyImageOptimization(const QImage &source, TLayeredView *view, const TEffectParams &params);

} // namespace zrm
