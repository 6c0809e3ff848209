#pragma once
// A plain layered image view: the slot the main window keeps for each of its
// image views (calibration, printing, layers, camera). It holds a stack of
// image layers, layer 0 at the bottom, each with a name and a visibility, a
// current layer and a mouse-interaction mode, and paints the visible layers
// fitted into its area. The print and camera code extend what the views do.
#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

namespace zrm {

struct TViewLayer {
    QImage image;
    QString name;
    bool visible = true;
    bool selected = false;
    QPoint pos; // offset of the layer inside the canvas, pixels
};

class TImageViewSlot : public QWidget {
    Q_OBJECT
public:
    enum class MouseInteraction { Default, ScrollOnly };

    explicit TImageViewSlot(QWidget *parent = nullptr);

    // Removes every layer but layer 0 and empties layer 0.
    void Clear();
    int LayersCount() const { return int(m_layers.size()); }
    // Layer i; i out of range yields layer 0.
    TViewLayer &Layer(int i);
    const TViewLayer &Layer(int i) const;
    int AddLayer(const QImage &image, const QString &name = QString());
    void RemoveLayer(int i); // layer 0 stays
    int LayersCurrent() const { return m_current; }
    void SetLayersCurrent(int i);
    void SetLayerVisible(int i, bool visible);
    // The image of the current layer.
    QImage &IEBitmap() { return Layer(m_current).image; }

    void SetMouseInteraction(MouseInteraction mode) { m_interaction = mode; }
    MouseInteraction GetMouseInteraction() const { return m_interaction; }
    void SetBackground(const QColor &color);
    QColor Background() const { return m_background; }

    // Repaints after layer changes; Fit scales the whole canvas into the view.
    void Update();
    void Fit();
    double Zoom() const { return m_zoom; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize canvasSize() const;

    QVector<TViewLayer> m_layers;
    int m_current = 0;
    MouseInteraction m_interaction = MouseInteraction::Default;
    QColor m_background;
    double m_zoom = 1.0;
    bool m_fit = true;
};

} // namespace zrm
