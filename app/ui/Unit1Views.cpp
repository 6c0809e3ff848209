/*
 * Stacks images by their pixel offsets and paints the visible ones, scaled and centred, into the
 * widget. Fit derives the zoom from the canvas the layers span, and paintEvent uses the stored
 * value. Adding or removing layers leaves the zoom alone until Fit or a resize computes it again.
 * Layer 0 exists from construction on and is never removed, which the index fallback in Layer
 * relies on.
 */
#include "Unit1Views.h"

#include <QPainter>

#include <algorithm>

namespace zrm {

TImageViewSlot::TImageViewSlot(QWidget *parent) : QWidget(parent), m_layers(1)
{
    setMinimumSize(120, 90);
    m_background = palette().color(QPalette::Window);
}

void TImageViewSlot::Clear()
{
    m_layers.resize(1);
    m_layers[0] = TViewLayer();
    m_current = 0;
    update();
}

TViewLayer &TImageViewSlot::Layer(int i)
{
    return (i >= 0 && i < m_layers.size()) ? m_layers[i] : m_layers[0];
}

const TViewLayer &TImageViewSlot::Layer(int i) const
{
    return (i >= 0 && i < m_layers.size()) ? m_layers[i] : m_layers[0];
}

int TImageViewSlot::AddLayer(const QImage &image, const QString &name)
{
    TViewLayer layer;
    layer.image = image;
    layer.name = name;
    m_layers.push_back(layer);
    m_current = int(m_layers.size()) - 1;
    update();
    return m_current;
}

void TImageViewSlot::RemoveLayer(int i)
{
    if (i <= 0 || i >= m_layers.size())
        return;
    m_layers.remove(i);
    // With layers 0 to 3 and 3 current, removing 3 leaves 2 current.
    m_current = std::min(m_current, int(m_layers.size()) - 1);
    update();
}

void TImageViewSlot::SetLayersCurrent(int i)
{
    if (i >= 0 && i < m_layers.size())
        m_current = i;
}

void TImageViewSlot::SetLayerVisible(int i, bool visible)
{
    // No repaint here: the change shows after the caller's Update.
    if (i >= 0 && i < m_layers.size())
        m_layers[i].visible = visible;
}

void TImageViewSlot::SetBackground(const QColor &color)
{
    m_background = color;
    update();
}

void TImageViewSlot::Update()
{
    update();
}

void TImageViewSlot::Fit()
{
    m_fit = true;
    const QSize canvas = canvasSize();
    if (canvas.isEmpty() || width() <= 0 || height() <= 0) {
        m_zoom = 1.0;
    } else {
        // The smaller ratio shows the whole canvas: 800x400 in a 400x300 view gives min(0.5, 0.75)
        // = 0.5, and paintEvent then leaves 50 pixels above and below.
        m_zoom = std::min(double(width()) / canvas.width(), double(height()) / canvas.height());
    }
    update();
}

QSize TImageViewSlot::canvasSize() const
{
    QRect r;
    // Hidden layers count too, so switching visibility does not change the scale.
    for (const TViewLayer &l : m_layers)
        if (!l.image.isNull())
            r = r.united(QRect(l.pos, l.image.size()));
    return r.size();
}

void TImageViewSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fit)
        Fit();
}

void TImageViewSlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const QSize canvas = canvasSize();
    if (canvas.isEmpty())
        return;
    const QSizeF shown = QSizeF(canvas) * m_zoom;
    // Moved before scaling, so the margins are in view pixels while the layer offsets are in
    // canvas pixels.
    p.translate((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    p.scale(m_zoom, m_zoom);
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0);
    for (const TViewLayer &l : m_layers)
        if (l.visible && !l.image.isNull())
            p.drawImage(l.pos, l.image);
}

} // namespace zrm
