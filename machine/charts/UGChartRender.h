#pragma once
// Paints a TUGCRenderFrame into a 32-bit ARGB bitmap (QImage::Format_ARGB32 at
// 96 dpi): background, series, grid, header, Y axes, X axis.
//
// Everything is written by our own scan-line code: bars blend translucent colours
// by UGCBlend; the one-pixel polyline sets its pixels as they are; a wider line is
// antialiased by its own scan converter (below), whose cost follows the pixels the
// stroke covers, not the turns of its points. Each piece of a wide line (segment
// or miter) is scanned along its longer side, steep ones by columns, and the run
// of pixels it can touch on each scan line is worked out before any pixel is: the
// upright runs of a min/max trace then cost a few column setups each, and what is
// covered whole in a column is passed over by the pieces that follow.
#include "UGChartTypes.h"

#include <QImage>

#include <climits>
#include <vector>

class TUGCTextEngine;

// The part of the segment a-b inside the rectangle x0..x1, y0..y1 (Liang-Barsky):
// false when none is (or a coordinate is not finite); a cut end lies exactly on
// the edge that cuts it.
bool UGCClipSegment(const TUGCPointF &a, const TUGCPointF &b, double x0, double y0, double x1, double y1,
                    double &ax, double &ay, double &bx, double &by);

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
    // within clip. Each pixel's coverage is the stroke's (W / 2 + 0.5 - distance
    // of its centre from the line, clamped to 0..1; one coverage per pixel for the
    // whole polyline, so where segments meet nothing is blended twice); joins are
    // mitered, cut at four widths from the vertex, the two ends flat. The colour,
    // its alpha times the coverage, is then blended on by UGCBlend.
    void Polyline(const TUGCPointF *pts, int count, TColor32 C, float W, const TUGCPlotRect &clip);

private:
    void drawAxisY(const TUGCRenderFrame &F, const TUGCAxisDrawParamsY &d, int X);
    void drawAxisX(const TUGCRenderFrame &F);
    // The whole bitmap in bg, the plot rectangle (half-open) in plotBg.
    void fillBackground(TColor32 bg, const TUGCPlotRect &plot, TColor32 plotBg);
    // Adds one segment of a wide line to the coverage; flat ends where asked.
    // wholeOnly: only the pixels it covers whole.
    void coverSegment(float ax, float ay, float bx, float by, float r, bool flatA, bool flatB,
                      bool wholeOnly = false);
    // An upright segment at x0 from ay to by.
    void coverUpright(float x0, float ay, float by, float r, bool flatA, bool flatB, bool wholeOnly);
    // The same scanned along rows, or along columns with x and y swapped.
    template <bool ByColumn>
    void scanSegment(float ax, float ay, float bx, float by, float r, bool flatA, bool flatB, bool wholeOnly);
    // Adds a convex polygon (at most 8 corners) to the coverage; ux, uy: the unit
    // direction of each edge when known (else worked out from the corners).
    void coverPolygon(const float *xs, const float *ys, int n, const float *ux = nullptr,
                      const float *uy = nullptr);
    template <bool ByColumn>
    void scanPolygon(const float *xs, const float *ys, int n, const float *ux, const float *uy);
    // Scan line `line` touched pixels p0..p1 along it.
    template <bool ByColumn> void markTouched(int line, int p0, int p1);
    // Rows y0..y1 of the column are covered whole now.
    void noteFull(int column, int y0, int y1);
    // Adds the miter of the join at (px, py) between the directions u1 and u2
    // (unit vectors), cut square at `limit` from the vertex.
    void coverMiter(double px, double py, double ux1, double uy1, double ux2, double uy2, float r,
                    float limit);

    QImage FBuffer;
    std::vector<QRgb> FRowBg, FRowPlot; // the background's model rows
    // The wide line's coverage, one byte a pixel (0 between lines), the columns
    // touched on each row and the clip of the line being drawn.
    std::vector<uint8_t> FCov;
    std::vector<int> FRowLo, FRowHi;
    int FBoxX0 = INT_MAX, FBoxY0 = INT_MAX, FBoxX1 = -1, FBoxY1 = -1; // and a box besides
    // Each column's run known to be covered whole (none: lo > hi), passed over
    // by the pieces drawn after it.
    std::vector<int> FColFullLo, FColFullHi;
    int FClipX0 = 0, FClipY0 = 0, FClipX1 = 0, FClipY1 = 0;
};
