// The camera view's message panel.
#include "CameraOverlay.h"

#include "Round.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zrm
{

namespace
{

// 96 / 0.0254 is 3779.5 dots per metre, rounded up. The measuring image and the frame both get it,
// so measured widths match the drawn text.
constexpr int kDotsPerMeter96 = 3780; // 96 dpi

// A size in points becomes pixels through the device's resolution, so the font has to be used on
// an image set to kDotsPerMeter96.
QFont panelFont(int points)
{
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPointSize(points);
    return font;
}

// A rounded rectangle from four corner arcs of diameter d, closed.
QPainterPath roundedPath(double x, double y, double w, double h, double d)
{
    QPainterPath path;
    // Qt counts angles anticlockwise from three o'clock, so the sweeps of -90 run clockwise from
    // the left edge. arcTo joins each arc to the last with a straight line, which makes the sides.
    path.arcMoveTo(x, y, d, d, 180);
    path.arcTo(x, y, d, d, 180, -90);
    path.arcTo(x + w - d, y, d, d, 90, -90);
    path.arcTo(x + w - d, y + h - d, d, d, 0, -90);
    path.arcTo(x, y + h - d, d, d, 270, -90);
    path.closeSubpath();
    return path;
}

// Fills lines greedily. A message that fits is returned untouched; otherwise it is split at
// spaces, and runs of spaces shrink to one. A word wider than limit is not broken but gets a line
// to itself.
QStringList wrap(const QString &message, int limit, int points, const TOverlayMeasure &measure)
{
    if (measure(points, message).width() <= limit)
        return {message};
    QStringList lines;
    QString line;
    for (const QString &word : message.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (line.isEmpty()) {
            line = word;
            continue;
        }
        const QString longer = line + QLatin1Char(' ') + word;
        if (measure(points, longer).width() <= limit) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

TOverlayLayout LayoutCameraOverlay(int W, int H, const QString &message, const TOverlayMeasure &measure)
{
    TOverlayLayout l;
    // A frame 640 wide gives 12 points and one 1280 wide gives 24; small frames stay at 8.
    l.FontPoints = std::max<int>(8, int(Round(W * 12.0 / 640)));
    l.Padding = int(Round(W * 0.02));
    l.LineHeight = measure(l.FontPoints, QStringLiteral("Wg")).height();
    l.MaxLineWidth = int(Round(W * 0.7));
    l.Lines = wrap(message, l.MaxLineWidth, l.FontPoints, measure);
    for (const QString &line : l.Lines)
        l.TextWidth = std::max(l.TextWidth, measure(l.FontPoints, line).width());
    const int p = l.Padding;
    // Wrapped lines take at most about 70% of the width and the padding 4%, so the 85% cap acts on
    // a single overlong word.
    l.BoxWidth = std::min<int>(l.TextWidth + 2 * p, int(Round(W * 0.85)));
    l.BoxHeight = std::min<int>(l.LineHeight * int(l.Lines.size()) + 2 * p, int(Round(H * 0.5)));
    l.Radius = std::max<int>(6, int(Round(l.BoxHeight * 0.15)));
    const int left = (W - l.BoxWidth) / 2, top = (H - l.BoxHeight) / 2;
    const int right = (W + l.BoxWidth) / 2, bottom = (H + l.BoxHeight) / 2;
    // QRect takes its corner points as inclusive, hence the -1. For W = 640 and a box of 301, left
    // is 169 and right 470, which again makes 301 pixels.
    l.Box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    for (int i = 0; i < l.Lines.size(); ++i)
        l.LineRects << QRect(QPoint(left + p, top + p + i * l.LineHeight),
                             QPoint(right - p - 1, top + p + (i + 1) * l.LineHeight - 1));
    return l;
}

TOverlayMeasure VerdanaMeasure()
{
    // The single-pixel image serves as a device of known resolution, so the result does not depend
    // on the screen.
    return [](int points, const QString &text) {
        QImage device(1, 1, QImage::Format_RGB888);
        device.setDotsPerMeterX(kDotsPerMeter96);
        device.setDotsPerMeterY(kDotsPerMeter96);
        const QFontMetrics fm(panelFont(points), &device);
        return QSize(fm.horizontalAdvance(text), fm.height());
    };
}

void DrawCameraOverlay(QImage &frame, const QString &message)
{
    // Filled before the test, so an empty message still leaves a black frame.
    frame.fill(Qt::black);
    if (message.isEmpty() || frame.isNull())
        return;
    // Must precede the painter, which takes its font resolution from the image.
    frame.setDotsPerMeterX(kDotsPerMeter96);
    frame.setDotsPerMeterY(kDotsPerMeter96);
    const int W = frame.width(), H = frame.height();
    const TOverlayLayout l = LayoutCameraOverlay(W, H, message, VerdanaMeasure());
    const QRect &b = l.Box;
    const int left = b.left(), top = b.top(), right = b.right() + 1, bottom = b.bottom() + 1;

    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half pixel puts the outline on pixel centres: left 169 and right 470 give x = 169.5 and
    // w = 300, ending at 469.5, the middle of the last pixel.
    const double x = left + 0.5, y = top + 0.5, w = right - left - 1, h = bottom - top - 1;
    const double d = 2.0 * l.Radius;
    const QPainterPath outer = roundedPath(x, y, w, h, d);
    QLinearGradient fill(x, y, x, y + h);
    // The colours are 0xAARRGGBB: the alpha falls from 220 at the top to 200 at the bottom,
    // blended over the black fill.
    fill.setColorAt(0, QColor::fromRgba(0xDC081223));
    fill.setColorAt(1, QColor::fromRgba(0xC814325A));
    p.fillPath(outer, fill);

    const double penWidth = std::max(W / 400.0, 1.5);
    QLinearGradient edge(left, top, right, bottom);
    edge.setColorAt(0, QColor::fromRgba(0xFF288CFF));
    edge.setColorAt(1, QColor::fromRgba(0xFF7828C8));
    p.strokePath(outer, QPen(QBrush(edge), penWidth));

    // The highlight lies inside the outline by its pen width plus one pixel, and is left out when
    // the box has no room for it.
    const double m = penWidth + 1;
    if (w > 2 * m && h > 2 * m)
        p.strokePath(roundedPath(x + m, y + m, w - 2 * m, h - 2 * m, std::max(d - 2, 1.0)),
                     QPen(QColor::fromRgba(0x32FFFFFF), 1.0));

    p.setFont(panelFont(l.FontPoints));
    p.setPen(Qt::white);
    // TextDontClip lets a word wider than the capped box be drawn in full instead of being cut at
    // its rectangle.
    for (int i = 0; i < l.Lines.size(); ++i)
        p.drawText(l.LineRects[i], Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, l.Lines[i]);
}

} // namespace zrm
