#pragma once
// The layered image view: one widget for every image view of the window (layers,
// calibration, printing, camera). It shows the layers of its TLayerModel (see
// LayerModel.h: layer 0 at the bottom, image layers and overlay layers) on a
// background colour, with scroll bars, wheel zoom at the mouse and fit.
//
// Coordinates. "Bitmap" coordinates are canvas pixels, Y downward, the frame of the
// layers' PosX/PosY; the canvas is layer 0's display rectangle (the box of the other
// layers while layer 0 is empty). Widget coordinates are those of the viewport (the
// area inside the scroll bars). WidgetToBitmap/BitmapToWidget convert; a canvas
// smaller than the viewport is centred in it.
//
// Zoom. Zoom() is a factor (1.0 = one bitmap pixel per screen pixel). The view fits
// the canvas into the viewport automatically (when the canvas or the view changes
// size) until the operator zooms with the wheel or code calls SetZoom; Fit() fits once
// more and turns the automatic fit back on. A canvas smaller than the viewport stays
// centred, so there the point under the mouse moves while zooming.
//
// Mouse. Every press, move, release and double click is reported with the widget and
// the bitmap position (MouseDown/MouseMove/MouseUp/DoubleClicked), whatever the mode.
// MouseDown comes before the view acts on the press, so a slot may still change the
// mode for this press; MouseUp comes after. The view never fits on a double click by
// itself: connect DoubleClicked to Fit where wanted.
// The mode (SetMouseInteraction) adds what the view does itself, with the left button:
//  - None: nothing;
//  - Scroll: the left button drags the image;
//  - Layers: a press on a layer above layer 0 makes it current and selected (a press
//    elsewhere makes layer 0 current); dragging moves it; the current layer shows eight
//    handles, and dragging a handle resizes it. While moving or resizing the view emits
//    InteractionHint (operation HintMove or HintResize, bitmap position) at every step;
//    a slot may answer with SetInteractionHintText, shown beside the mouse until the
//    button is released. On release LayerNotify(index, Moved or Resized) follows;
//    a press that selects emits LayerNotify(index, Selected). Layer 0 and overlay
//    layers are never moved by the mouse.
//
// Large images. An 8-bit grey image layer of PreviewCacheThreshold() pixels or more
// gets area-averaged preview levels (PreviewPyramid.h), built on a worker thread that
// the view owns, cancels and joins (on image changes, before in-place edits and in the
// destructor). Until they are ready the view samples the image itself; edits reported
// with TLayerModel::EditDone rebuild only their region. Painting samples only the
// pixels on screen, so its cost does not grow with the image.
//
// Camera frames: SetFrame replaces layer 0's image without copying it and without
// touching the other layers (a frame of a new size refits while the fit is automatic).
//
// Typical use: a cursor or progress layer is an overlay (Layers().AddOverlay), redrawn
// by replacing its items (SetItems) and placed with SetPos; a pen stamp writes layer 0
// through EditImage and reports the stamped rectangle with EditDone.
#include "LayerModel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointF>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;

namespace zrm
{

enum class TMouseInteraction { None, Scroll, Layers };
enum class TLayerEvent { Selected, Moved, Resized };

class TLayeredView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Operation codes of InteractionHint.
    static constexpr int HintMove = 119;
    static constexpr int HintResize = 120;
    static constexpr double kMinZoom = 1.0 / 4096;
    static constexpr double kMaxZoom = 64.0;

    explicit TLayeredView(QWidget *parent = nullptr);
    ~TLayeredView() override;

    // The layers; every change made through the model repaints the view.
    TLayerModel &Layers() { return m_model; }
    const TLayerModel &Layers() const { return m_model; }
    // Shorthands of the model.
    int LayersCount() const { return m_model.Count(); }
    int LayersCurrent() const { return m_model.Current(); }
    void SetLayersCurrent(int i) { m_model.SetCurrent(i); }
    const TLayer &Layer(int i) const { return m_model.Layer(i); }
    // Back to one empty layer 0.
    void Clear() { m_model.Clear(); }
    // The image of the current layer.
    const QImage &IEBitmap() const { return m_model.Layer(m_model.Current()).Image; }

    // Layer 0 gets a new camera frame (shared, not copied).
    void SetFrame(const QImage &frame) { m_model.ReplaceImage(0, frame); }

    void SetMouseInteraction(TMouseInteraction mode);
    TMouseInteraction GetMouseInteraction() const { return m_interaction; }
    void SetBackground(const QColor &color);
    QColor Background() const { return m_background; }

    // The canvas in bitmap coordinates (see above).
    QRect Canvas() const;
    double Zoom() const { return m_zoom; }
    // Zooms keeping the bitmap point under `anchor` (widget coordinates; the viewport
    // centre when omitted) in place; ends the automatic fit.
    void SetZoom(double zoom, QPointF anchor = QPointF(-1, -1));
    void Fit();
    bool AutoFit() const { return m_autoFit; }
    // The bitmap point at the viewport's top-left corner; scrolls there (clamped to
    // the canvas when it is larger than the viewport).
    QPointF ViewOrigin() const { return m_origin; }
    void ScrollTo(QPointF bitmapTopLeft);

    QPointF WidgetToBitmap(QPointF widget) const;
    QPointF BitmapToWidget(QPointF bitmap) const;
    // The bitmap pixel under a widget position (rounded down).
    QPoint BitmapPixelAt(QPoint widget) const;

    // Shown beside the mouse while a layer is moved or resized; empty hides it.
    void SetInteractionHintText(const QString &text);
    QString InteractionHintText() const;

    qint64 PreviewCacheThreshold() const { return m_cacheThreshold; }
    void SetPreviewCacheThreshold(qint64 pixels);
    // Whether every layer that should have preview levels has them.
    bool PreviewCacheReady() const;

    // Repaints (layer changes through the model repaint by themselves).
    void Update() { viewport()->update(); }

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint widget, QPoint bitmap);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint widget, QPoint bitmap);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint widget, QPoint bitmap);
    void DoubleClicked(QPoint widget, QPoint bitmap);
    void LayerNotify(int layer, zrm::TLayerEvent event);
    void InteractionHint(int operation, int x, int y);
    // Zoom or scroll position changed.
    void ViewChanged();
    // Preview levels became ready for a layer (also for tests and benchmarks).
    void PreviewReady();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    enum class Drag { None, Scroll, Move, Resize };

    void onLayerChanged(int index, TLayerChange what, QRect region);
    void onAboutToEdit(int index);
    void canvasMaybeChanged();
    void applyFit();
    void clampOrigin();
    void updateScrollBars();
    // Handle under a widget position of the current layer: 0..7, or -1.
    int handleAt(QPointF widget) const;
    QRectF handleRect(int handle) const;
    int layerAt(QPointF bitmap) const;
    void paintImageLayer(QPainter &p, const TLayer &layer, const QRect &dirty);
    void paintOverlayLayer(QPainter &p, const TLayer &layer);
    void showHint(QPoint widget);

    // Preview cache.
    void scheduleCache(int delayMs = 0);
    void startCache();
    void stopCache();
    void cacheFinished(std::uint64_t generation);

    TLayerModel m_model;
    TMouseInteraction m_interaction = TMouseInteraction::None;
    QColor m_background;
    QImage m_paintStoreRgb, m_paintStoreArgb; // an image layer's screen pixels, kept between paints
    double m_zoom = 1.0;
    QPointF m_origin;
    bool m_autoFit = true;
    QRect m_lastCanvas;
    bool m_syncingBars = false;

    Drag m_drag = Drag::None;
    int m_dragLayer = -1;
    int m_dragHandle = -1;
    QPointF m_dragStart;   // widget position of the press
    QPointF m_dragOrigin;  // view origin at the press
    QRect m_dragStartRect; // layer's display rect at the press
    QLabel *m_hint = nullptr;

    qint64 m_cacheThreshold;
    QTimer m_cacheTimer;
    std::thread m_cacheWorker;
    std::atomic<bool> m_cacheCancel{false};
    std::uint64_t m_cacheSerial = 0; // image being built for, 0 when none
    std::uint64_t m_cacheGeneration = 0;
    QImage m_cacheSource;    // the worker's reference to the pixels
    std::mutex m_cacheMutex; // guards m_cacheResult
    std::shared_ptr<TPreviewPyramid> m_cacheResult;
};

} // namespace zrm
