#pragma once
// The camera view's message panel: a rounded box with a gradient, an outline and
// an inner highlight, centred on a black frame, with the message wrapped inside.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace zrm
{

struct TOverlayLayout {
    int FontPoints = 0;   // Verdana bold, points at 96 dpi
    int Padding = 0;      // p
    int LineHeight = 0;   // LH, the height of "Wg"
    int MaxLineWidth = 0; // lines are wrapped within it
    QStringList Lines;
    int TextWidth = 0; // the widest line
    int BoxWidth = 0, BoxHeight = 0;
    int Radius = 0;
    QRect Box;                // left, top and right, bottom as drawn (exclusive ends)
    QVector<QRect> LineRects; // one per line; below the box when it is capped
};

// The size of a text in the panel's font of `points` points.
using TOverlayMeasure = std::function<QSize(int points, const QString &text)>;

// The panel's arithmetic on a frame of W x H pixels.
TOverlayLayout LayoutCameraOverlay(int W, int H, const QString &message, const TOverlayMeasure &measure);

// The measure of the real font (Verdana through fontconfig, at 96 dpi).
TOverlayMeasure VerdanaMeasure();

// Fills the frame with black and draws the panel with message (nothing but black
// for an empty message).
void DrawCameraOverlay(QImage &frame, const QString &message);

} // namespace zrm
