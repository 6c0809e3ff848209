#pragma once
// The print view's layers and the effects applied to the print image.
//
// Layers of the print view: 0 the print image, 1 the marker cursors, 2 the pen
// cursor, 3 the print-progress band. Layers 1 to 3 are overlay layers (drawn
// items, no pixels) clipped to layer 0's size.
#include "LayerModel.h"

#include <QImage>

#include <array>
#include <cstdint>

namespace zrm
{

// The parameter block of the effects: the negated X and Y thickness, the
// noise-reduction index 0..5 and 1 (see ImageOptimizationWithMat in korelin.h).
using TEffectParams = std::array<int32_t, 4>;

// The effects computed from source (8-bit grey, bottom row first to the library)
// into layer 0 of the print view, which becomes the current layer. False, with
// the view unchanged, for a null source or layers, a source that is no matrix, or
// a failing library call. The source itself is never changed, so repeated calls
// start from the same image.
bool ApplyImageOptimization(const QImage &source, TLayerModel *layers, const TEffectParams &params);

// Layers 1, 2 and 3 added as far as they are missing (hidden, empty, clipped to
// layer 0), when layer 0 has an image; layer 0 becomes current. False when
// nothing could be done (no image in layer 0).
bool EnsurePrintLayersExist(TLayerModel &layers);

// The progress band of layer 3 hidden and emptied, when the layer exists.
void ClearPrintProgressLayer(TLayerModel &layers);

} // namespace zrm
