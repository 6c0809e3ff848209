#pragma once
// Paints a TUGCRenderFrame into a 32-bit ARGB bitmap (QImage::Format_ARGB32 at
// 96 dpi): background, series, grid, header, Y axes, X axis.
//
// Bars and the one-pixel polyline are written by our own scan-line code (bars
// blend translucent colours by UGCBlend; the thin line sets its pixels as they
// are); wider lines go through QPainter, antialiased, flat caps, miter joins.
#include "UGChartTypes.h"

#include <QImage>
#include <QPointF>

#include <vector>

class TUGCTextEngine;

class TUGCRenderer
{
public:
    TUGCRenderer();

    const QImage &Bitmap() const { return FBuffer; }
    // Resizes the bitmap only when its size differs.
    void SetSize(int W, int H);
    // Paints the frame; nothing when the bitmap's width is 0.
    void Draw(const TUGCRenderFrame &Frame);

    // The drawing primitives, public for the charts' own tests.
    // Rows Y..Y + max(1, T) - 1, columns X1..X2, clipped to the bitmap.
    void HBar(int Y, int X1, int X2, int T, TColor32 C);
    // Columns X..X + max(1, T) - 1, rows Y1..Y2, clipped to the bitmap.
    void VBar(int X, int Y1, int Y2, int T, TColor32 C);
    // One-pixel line from (x0, y0) to (x1, y1) as Bresenham walks it, only the
    // pixels inside the bitmap; a far-off end costs no more than the bitmap is wide.
    void ThinLine(int x0, int y0, int x1, int y1, TColor32 C);
    // Width up to 1: thin lines, clipped to the bitmap only. Wider: antialiased
    // within clip; opaqueBelow tells that every pixel there is opaque.
    void Polyline(const TUGCPointF *pts, int count, TColor32 C, float W, const TUGCPlotRect &clip,
                  bool opaqueBelow = false);

private:
    void drawAxisY(const TUGCRenderFrame &F, const TUGCAxisDrawParamsY &d, int X);
    void drawAxisX(const TUGCRenderFrame &F);
    void fillRect(int x0, int y0, int x1, int y1, TColor32 C); // half-open, plain write

    QImage FBuffer;
    std::vector<QPointF> FPoly;
};
