#pragma once
// The layer-view geometry over a layer model: the background canvas (layer 0)
// sized around the imported layers, placing a layer on the background or on the
// reference layer (layer 1), and the order of the layers as the layer list shows
// it (list item i stands for layer Count() - 1 - i, the top layer first).
#include <QImage>
#include <QSize>

#include <cstdint>

namespace zrm
{

class TLayerModel;

// The canvas of layers 1..n with a margin of `pad` on every side, computed in
// 64 bits; 1000 x 1000 with no layer above the background. A layer without an
// image (the place of an import still converting) takes no room.
struct TCanvasPlan {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t MinX = 0;
    std::int64_t MinY = 0;
    bool NoLayers = false; // nothing above the background takes room
};
TCanvasPlan PlanCanvas(const TLayerModel &model, int pad);

enum class TCanvasResult {
    Done,
    NoLayers, // the model has no layer at all: nothing done
    TooLarge, // over the image cap: canvas and positions left as they were
};
// Reallocates layer 0 as an 8-bit grey canvas filled with `fill` (0..255) and
// shifts every other layer so the box of the layers starts at (pad, pad). The
// current layer stays current. *size gets the canvas size (also when refused).
TCanvasResult UpdateCanvasSize(TLayerModel &model, int pad, int fill, QSize *size = nullptr);

// UpdateCanvasSize in two steps, so that a large canvas is made off the UI thread:
// MakeCanvas (any thread) makes the plan's canvas filled with `fill`, null when it
// is over the image cap; ApplyCanvas installs it and shifts the layers as
// UpdateCanvasSize does, or returns false (changing nothing) when the model's plan
// is no longer the one the canvas was made for.
QImage MakeCanvas(const TCanvasPlan &plan, int fill);
bool ApplyCanvas(TLayerModel &model, int pad, const TCanvasPlan &plan, const QImage &canvas);
// Whether layer 0 already is the canvas of the plan with the layers in their
// places, so that UpdateCanvasSize would change nothing but the canvas' pixels.
bool CanvasIsCurrent(const TLayerModel &model, int pad, const TCanvasPlan &plan);

// Centres layer i (0 < i < Count()) on the background; false for other indexes.
bool CenterLayerRelativeToBase(TLayerModel &model, int i);

// Places layer i (0 < i < Count(), i != 1) by its offsets and mirror flags against
// layer 1. A move by more than layer 1's width (height) is skipped on that axis.
struct TAlignResult {
    bool Done = false;
    bool SkippedX = false;
    bool SkippedY = false;
    std::int64_t ShiftX = 0; // |NewX - X1|
    std::int64_t ShiftY = 0;
    int LimitX = 0; // layer 1's width and height
    int LimitY = 0;
};
TAlignResult CenterAndAlignLayer(TLayerModel &model, int i);
// Whether layer i is placed by its converter offsets (a Gerber or Excellon layer:
// its name carries offsets), so that a mirror places it again by CenterAndAlignLayer.
// Any other layer (an image layer, offsets 0) flips where it lies.
bool IsPlacedByOffsets(const TLayerModel &model, int i);

// List order. Each returns the list item to select afterwards, or -1 when refused.
int MoveLayerItemUp(TLayerModel &model, int item, int itemCount);
int MoveLayerItemDown(TLayerModel &model, int item, int itemCount);
// The layer of list item `item`, or -1 for none or the background.
int LayerOfItem(const TLayerModel &model, int item, int itemCount);

} // namespace zrm
