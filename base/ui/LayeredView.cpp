/*
 * Paints a stack of image and overlay layers with zoom and scrolling, and lets the mouse scroll
 * the view or select, move and resize layers. Painting, hit tests and scroll bars share one
 * mapping, widget = (bitmap - m_origin) * m_zoom, so a change of either value is followed by
 * clampOrigin() and updateScrollBars(). Changes in the layer model arrive as signals that refit
 * the view, repaint it and look after the previews. Previews of large greyscale images are built
 * one at a time on a worker thread and handed to the model on the widget's own thread.
 */
#include "LayeredView.h"

#include "PreviewPyramid.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrm
{

namespace
{

constexpr int kHandleSize = 7;
// Region edits larger than this are rebuilt on the worker instead of the UI thread.
constexpr qint64 kRebuildInPlaceLimit = 16'000'000;

// Source index for each screen pixel of a span: screen pixel s (0-based from `first`)
// lies at bitmap coordinate (first + s + 0.5) / zoom + origin.
void sampleMap(std::vector<int> &map, int first, int count, double zoom, double origin, double layerPos,
               double displaySize, int sourceSize, int factor)
{
    map.resize(size_t(count));
    // Source pixels per bitmap pixel, counted at the preview level: 1000 source pixels shown over
    // 500 with factor 2 give 1000 / (500 * 2) = 1.
    const double scale = double(sourceSize) / (displaySize * factor);
    // A level's size is the source size divided by the factor and rounded up: 1001 pixels at
    // factor 4 make 251, so the last index is 250.
    const int last = (sourceSize + factor - 1) / factor - 1;
    for (int s = 0; s < count; ++s) {
        const double b = (first + s + 0.5) / zoom + origin;
        // The painted area is rounded outwards to whole screen pixels, so an edge pixel's centre
        // can fall just outside the layer. The clamp keeps such an index inside the scan line.
        map[size_t(s)] = std::clamp(int(std::floor((b - layerPos) * scale)), 0, last);
    }
}

} // namespace

TLayeredView::TLayeredView(QWidget *parent)
    : QAbstractScrollArea(parent), m_cacheThreshold(TPreviewPyramid::kDefaultThreshold)
{
    setMinimumSize(120, 90);
    m_background = palette().color(QPalette::Window);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over the resize handles.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so paintEvent() has to fill the whole dirty
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    m_hint = new QLabel(viewport());
    m_hint->setAutoFillBackground(true);
    m_hint->setFrameShape(QFrame::Box);
    m_hint->setMargin(3);
    m_hint->setPalette(QPalette(QColor(255, 255, 225)));
    m_hint->hide();
    m_cacheTimer.setSingleShot(true);
    connect(&m_cacheTimer, &QTimer::timeout, this, &TLayeredView::startCache);
    connect(&m_model, &TLayerModel::Changed, this, &TLayeredView::onLayerChanged);
    connect(&m_model, &TLayerModel::AboutToEdit, this, &TLayeredView::onAboutToEdit);
    connect(&m_model, &TLayerModel::CurrentChanged, this, [this] { viewport()->update(); });
}

TLayeredView::~TLayeredView()
{
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // ends the program. It has to be joined first.
    stopCache();
}

void TLayeredView::SetMouseInteraction(TMouseInteraction mode)
{
    m_interaction = mode;
    viewport()->update();
}

void TLayeredView::SetBackground(const QColor &color)
{
    m_background = color;
    viewport()->update();
}

// Layer 0 alone sets the canvas when it has a size. Otherwise it is the box around the other image
// layers, hidden ones included, and it is empty when none has a size.
QRect TLayeredView::Canvas() const
{
    const TLayer &l0 = m_model.Layer(0);
    if (l0.Width > 0 && l0.Height > 0)
        return l0.DisplayRect();
    QRect box;
    for (const TLayer &l : m_model.Layers())
        if (!l.IsOverlay() && l.Width > 0 && l.Height > 0)
            box = box.united(l.DisplayRect());
    return box;
}

// With zoom 2 and origin x 10, widget x 30 is bitmap x 30 / 2 + 10 = 25; BitmapToWidget() turns it
// back with (25 - 10) * 2 = 30.
QPointF TLayeredView::WidgetToBitmap(QPointF widget) const
{
    return widget / m_zoom + m_origin;
}

QPointF TLayeredView::BitmapToWidget(QPointF bitmap) const
{
    return (bitmap - m_origin) * m_zoom;
}

QPoint TLayeredView::BitmapPixelAt(QPoint widget) const
{
    // The centre of the screen pixel is mapped, as in sampleMap(), so the reported pixel agrees
    // with the painted one. Rounding down matters left of and above zero: -4.5 belongs to pixel
    // -5, while a plain cast would give -4. The result may lie outside the canvas.
    const QPointF b = WidgetToBitmap(QPointF(widget) + QPointF(0.5, 0.5));
    return QPoint(int(std::floor(b.x())), int(std::floor(b.y())));
}

// Keeps the bitmap point under the anchor in place, as far as clampOrigin() allows. An anchor with
// a negative coordinate stands for the middle of the viewport.
void TLayeredView::SetZoom(double zoom, QPointF anchor)
{
    if (anchor.x() < 0 || anchor.y() < 0)
        anchor = QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // This has to be read with the old zoom. Going from zoom 1 to 2 at anchor 100 with origin 0,
    // the point is 100 and the new origin is 100 - 100 / 2 = 50, which puts it at widget 100
    // again.
    const QPointF b = WidgetToBitmap(anchor);
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    m_origin = b - anchor / m_zoom;
    m_autoFit = false;
    clampOrigin();
    updateScrollBars();
    viewport()->update();
    emit ViewChanged();
}

// The flag outlives this call: later resizes and canvas changes fit the view again until SetZoom()
// clears it.
void TLayeredView::Fit()
{
    m_autoFit = true;
    applyFit();
    updateScrollBars();
    viewport()->update();
    emit ViewChanged();
}

void TLayeredView::ScrollTo(QPointF bitmapTopLeft)
{
    m_origin = bitmapTopLeft;
    clampOrigin();
    updateScrollBars();
    viewport()->update();
    emit ViewChanged();
}

void TLayeredView::applyFit()
{
    // The tighter axis decides: a 2000 x 1000 canvas in a 500 x 500 viewport gives min(0.25, 0.5)
    // = 0.25, before the zoom limits apply. An empty canvas or viewport would mean dividing by
    // zero or a zoom of zero, so it gets 1.0.
    const QRect c = Canvas();
    const QSize vp = viewport()->size();
    if (c.isEmpty() || vp.isEmpty())
        m_zoom = 1.0;
    else
        m_zoom = std::clamp(std::min(double(vp.width()) / c.width(), double(vp.height()) / c.height()),
                            kMinZoom, kMaxZoom);
    clampOrigin();
}

void TLayeredView::clampOrigin()
{
    const QRect c = Canvas();
    const QSizeF shown = QSizeF(viewport()->size()) / m_zoom; // bitmap pixels on screen
    // A canvas shorter than the view is centred: length 100 with 200 shown gives start - 50. A
    // longer one is held at its edges: length 1000 with 200 shown lets the origin run from start
    // to start + 800. The first test also guarantees that the clamp's lower bound is not above its
    // upper one.
    auto axis = [](double origin, int start, int length, double shownLength) {
        if (length <= shownLength)
            return start + (length - shownLength) / 2.0;
        return std::clamp(origin, double(start), start + length - shownLength);
    };
    m_origin.setX(axis(m_origin.x(), c.left(), c.width(), shown.width()));
    m_origin.setY(axis(m_origin.y(), c.top(), c.height(), shown.height()));
}

void TLayeredView::updateScrollBars()
{
    const QRect c = Canvas();
    const QSize vp = viewport()->size();
    // Setting a range or value calls scrollContentsBy(). Without this flag the bar's rounded value
    // would be written back to m_origin and its fraction lost.
    m_syncingBars = true;
    auto bar = [&](QScrollBar *b, double length, int page, double offset) {
        // A fitted length is the page up to the last bits of the zoom's product.
        const int range = std::max(0, int(std::ceil(length * m_zoom - 1e-6)) - page);
        b->setRange(0, range);
        b->setPageStep(std::max(1, page));
        b->setSingleStep(std::max(1, page / 20));
        // Bars count screen pixels from the canvas edge. A centred canvas has a negative offset,
        // which becomes 0.
        b->setValue(std::clamp(int(std::lround(offset * m_zoom)), 0, range));
    };
    bar(horizontalScrollBar(), c.width(), vp.width(), m_origin.x() - c.left());
    bar(verticalScrollBar(), c.height(), vp.height(), m_origin.y() - c.top());
    m_syncingBars = false;
}

// The distances passed in are ignored; the origin is taken from the bars' absolute positions, so
// nothing adds up over many steps.
void TLayeredView::scrollContentsBy(int, int)
{
    if (m_syncingBars)
        return;
    const QRect c = Canvas();
    // A bar without a range says nothing about its axis, which then keeps its origin.
    if (horizontalScrollBar()->maximum() > 0)
        m_origin.setX(c.left() + horizontalScrollBar()->value() / m_zoom);
    if (verticalScrollBar()->maximum() > 0)
        m_origin.setY(c.top() + verticalScrollBar()->value() / m_zoom);
    clampOrigin();
    viewport()->update();
    emit ViewChanged();
}

void TLayeredView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_autoFit)
        applyFit();
    else
        clampOrigin();
    updateScrollBars();
}

void TLayeredView::canvasMaybeChanged()
{
    const QRect c = Canvas();
    // A layer that moves within an unchanged canvas must not disturb the operator's scroll
    // position, so equal boxes end here.
    if (c == m_lastCanvas)
        return;
    m_lastCanvas = c;
    if (m_autoFit)
        applyFit();
    else
        clampOrigin();
    updateScrollBars();
    emit ViewChanged();
}

void TLayeredView::onLayerChanged(int index, TLayerChange what, QRect region)
{
    switch (what) {
    case TLayerChange::Structure:
        // A build for a layer that is gone is not waited for.
        if (m_cacheSerial != 0 &&
            std::none_of(m_model.Layers().begin(), m_model.Layers().end(),
                         [this](const TLayer &l) { return l.ImageSerial == m_cacheSerial; }))
            stopCache();
        canvasMaybeChanged();
        scheduleCache();
        break;
    case TLayerChange::Image:
        canvasMaybeChanged();
        scheduleCache();
        break;
    case TLayerChange::Geometry:
        canvasMaybeChanged();
        break;
    case TLayerChange::Region: {
        const TLayer &l = m_model.Layer(index);
        if (l.Preview) {
            // A region of 4000 x 4000 is exactly 16,000,000 pixels and still rebuilt here. The
            // product is taken in 64 bits because the sides are plain ints.
            if (qint64(region.width()) * region.height() <= kRebuildInPlaceLimit) {
                l.Preview->Rebuild(l.Image, region);
            } else {
                // startCache() picks only layers without a preview, so the outdated one has to go
                // before a new build is scheduled.
                m_model.SetPreview(l.ImageSerial, nullptr);
                scheduleCache();
            }
        } else {
            // An edit that stopped a build restarts it once the edits pause.
            scheduleCache(300);
        }
        break;
    }
    case TLayerChange::Flags:
    case TLayerChange::Items:
        break;
    }
    viewport()->update();
}

// The build holds a QImage that shares the layer's pixels, and writing to a shared QImage makes it
// copy the whole image. Stopping the build first gives up that share. Builds for other layers go
// on.
void TLayeredView::onAboutToEdit(int index)
{
    if (m_cacheSerial != 0 && m_model.Layer(index).ImageSerial == m_cacheSerial)
        stopCache();
}

// --- mouse ---------------------------------------------------------------------------

int TLayeredView::layerAt(QPointF bitmap) const
{
    // Later layers are painted over earlier ones, so the search runs from the top down. The result
    // 0 stands for the base layer and also for a point that hits nothing.
    for (int i = m_model.Count() - 1; i >= 1; --i) {
        const TLayer &l = m_model.Layer(i);
        if (!l.IsOverlay() && l.Visible && QRectF(l.DisplayRect()).contains(bitmap))
            return i;
    }
    return 0;
}

QRectF TLayeredView::handleRect(int handle) const
{
    const TLayer &l = m_model.Layer(m_model.Current());
    const QRectF r(BitmapToWidget(QPointF(l.PosX, l.PosY)), QSizeF(l.Width, l.Height) * m_zoom);
    const double xs[3] = {r.left(), r.center().x(), r.right()};
    const double ys[3] = {r.top(), r.center().y(), r.bottom()};
    // 0 top-left, then clockwise: 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7
    // left
    static const int hx[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    // Each pair of entries picks a column and a row of the frame: handle 2 has hx 2 and hy 0, the
    // top-right corner; handle 3 has hx 2 and hy 1, the middle of the right side.
    static const int hy[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    // Handles are sized in widget pixels and centred on the frame, so they stay the same size at
    // every zoom.
    const double h = kHandleSize / 2.0;
    return QRectF(xs[hx[handle]] - h, ys[hy[handle]] - h, kHandleSize, kHandleSize);
}

int TLayeredView::handleAt(QPointF widget) const
{
    const int c = m_model.Current();
    const TLayer &l = m_model.Layer(c);
    if (m_interaction != TMouseInteraction::Layers || c < 1 || l.IsOverlay() || !l.Visible)
        return -1;
    // Each handle accepts the pointer 2 pixels beyond its edge, an 11 x 11 area. On a tiny layer
    // these areas overlap and the lowest number wins.
    for (int k = 0; k < 8; ++k)
        if (handleRect(k).adjusted(-2, -2, 2, 2).contains(widget))
            return k;
    return -1;
}

void TLayeredView::showHint(QPoint widget)
{
    if (m_hint->text().isEmpty()) {
        m_hint->hide();
        return;
    }
    // The size has to be settled before the label is placed, because its width and height keep it
    // inside the right and bottom edges: 100 wide in a viewport of 400, it goes no further right
    // than 300.
    m_hint->adjustSize();
    QPoint at = widget + QPoint(16, 16);
    at.setX(std::min(at.x(), viewport()->width() - m_hint->width()));
    at.setY(std::min(at.y(), viewport()->height() - m_hint->height()));
    m_hint->move(at);
    m_hint->show();
    m_hint->raise();
}

// A slot that InteractionHint calls directly can set the text here in the middle of a drag; the
// showHint() after that signal then places the label at its new size.
void TLayeredView::SetInteractionHintText(const QString &text)
{
    m_hint->setText(text);
    if (text.isEmpty())
        m_hint->hide();
    else if (m_drag == Drag::Move || m_drag == Drag::Resize)
        showHint(viewport()->mapFromGlobal(QCursor::pos()));
}

QString TLayeredView::InteractionHintText() const
{
    return m_hint->text();
}

void TLayeredView::mousePressEvent(QMouseEvent *event)
{
    const QPoint w = event->position().toPoint();
    // Sent for every button and before any drag begins, so a listener sees the selection as it was
    // before the click.
    emit MouseDown(event->button(), event->modifiers(), w, BitmapPixelAt(w));
    if (event->button() != Qt::LeftButton || m_drag != Drag::None)
        return;
    m_dragStart = event->position();
    m_dragOrigin = m_origin;
    if (m_interaction == TMouseInteraction::Scroll) {
        m_drag = Drag::Scroll;
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else if (m_interaction == TMouseInteraction::Layers) {
        // Handles come before layers because they reach beyond the current layer's frame and can
        // lie over another layer.
        const int handle = handleAt(event->position());
        if (handle >= 0) {
            m_drag = Drag::Resize;
            m_dragHandle = handle;
            m_dragLayer = m_model.Current();
        } else {
            const int i = layerAt(WidgetToBitmap(event->position()));
            m_model.SetCurrent(i);
            m_model.SelectOnly(i);
            emit LayerNotify(i, TLayerEvent::Selected);
            // A click on layer 0 selects it but starts no drag, so the base layer stays where it
            // is.
            if (i >= 1) {
                m_drag = Drag::Move;
                m_dragLayer = i;
            }
        }
        if (m_drag != Drag::None)
            m_dragStartRect = m_model.Layer(m_dragLayer).DisplayRect();
    }
}

void TLayeredView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint w = event->position().toPoint();
    const QPoint b = BitmapPixelAt(w);
    // The distance is measured from the press and not from the previous move, so rounding to whole
    // bitmap pixels does not build up. At zoom 0.5, 10 screen pixels are 20 bitmap pixels.
    const QPointF delta = (event->position() - m_dragStart) / m_zoom;
    const int dx = int(std::lround(delta.x()));
    const int dy = int(std::lround(delta.y()));
    switch (m_drag) {
    case Drag::Scroll:
        m_origin = m_dragOrigin - (event->position() - m_dragStart) / m_zoom;
        clampOrigin();
        updateScrollBars();
        viewport()->update();
        emit ViewChanged();
        break;
    case Drag::Move:
        m_model.SetPos(m_dragLayer, m_dragStartRect.x() + dx, m_dragStartRect.y() + dy);
        emit InteractionHint(HintMove, b.x(), b.y());
        showHint(w);
        break;
    case Drag::Resize: {
        int l = m_dragStartRect.left(), t = m_dragStartRect.top();
        int r = l + m_dragStartRect.width(), bo = t + m_dragStartRect.height(); // exclusive
        // The handle number tells which edges follow the mouse, a corner moving two; the opposite
        // edges stay. Each edge stops one pixel short of its opposite: with left 10 and right 30,
        // dragging handle 7 by +50 gives min(60, 29) = 29, a width of 1 and never a flipped layer.
        const int h = m_dragHandle;
        if (h == 0 || h == 6 || h == 7)
            l = std::min(l + dx, r - 1);
        if (h == 2 || h == 3 || h == 4)
            r = std::max(r + dx, l + 1);
        if (h == 0 || h == 1 || h == 2)
            t = std::min(t + dy, bo - 1);
        if (h == 4 || h == 5 || h == 6)
            bo = std::max(bo + dy, t + 1);
        m_model.SetPos(m_dragLayer, l, t);
        m_model.SetDisplaySize(m_dragLayer, r - l, bo - t);
        emit InteractionHint(HintResize, b.x(), b.y());
        showHint(w);
        break;
    }
    case Drag::None: {
        // Indexed by handle number; opposite handles, such as 0 and 4, share a shape.
        static const Qt::CursorShape shapes[8] = {
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        const int handle = handleAt(event->position());
        if (handle >= 0)
            viewport()->setCursor(shapes[handle]);
        else
            viewport()->unsetCursor();
        break;
    }
    }
    emit MouseMove(event->buttons(), event->modifiers(), w, b);
}

void TLayeredView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint w = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_drag != Drag::None) {
        const Drag drag = m_drag;
        // The drag ends before any signal goes out, so a listener that sets the hint text now does
        // not bring the label back.
        m_drag = Drag::None;
        m_hint->hide();
        viewport()->unsetCursor();
        const bool changed = m_model.Layer(m_dragLayer).DisplayRect() != m_dragStartRect;
        // Only a changed rectangle is reported, so a plain click on a layer gives Selected without
        // Moved.
        if (drag == Drag::Move && changed)
            emit LayerNotify(m_dragLayer, TLayerEvent::Moved);
        else if (drag == Drag::Resize && changed)
            emit LayerNotify(m_dragLayer, TLayerEvent::Resized);
        m_dragLayer = -1;
        m_dragHandle = -1;
    }
    emit MouseUp(event->button(), event->modifiers(), w, BitmapPixelAt(w));
}

// Qt sends the second press of a double click here instead of to mousePressEvent(). The base class
// is not called, so that press starts no drag and sends no MouseDown.
void TLayeredView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint w = event->position().toPoint();
    emit DoubleClicked(w, BitmapPixelAt(w));
}

void TLayeredView::wheelEvent(QWheelEvent *event)
{
    // One notch of an ordinary wheel is 120 units: a notch up multiplies the zoom by 1.25, a notch
    // down by 0.8, and finer devices give fractions of a step. A purely horizontal turn is ignored
    // and left to the parent.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    SetZoom(m_zoom * std::pow(1.25, steps), event->position());
    event->accept();
}

// --- painting --------------------------------------------------------------------------

void TLayeredView::paintImageLayer(QPainter &p, const TLayer &l, const QRect &dirty)
{
    if (l.Image.isNull() || l.Width <= 0 || l.Height <= 0)
        return;
    const QRectF screen(BitmapToWidget(QPointF(l.PosX, l.PosY)), QSizeF(l.Width, l.Height) * m_zoom);
    const QRect target = screen.toAlignedRect().intersected(dirty).intersected(viewport()->rect());
    if (target.isEmpty())
        return;
    const QImage &img = l.Image;
    // Preview level: the coarsest whose pixels are still no larger than a screen pixel.
    const QImage *src = &img;
    int factor = 1;
    if (l.Preview) {
        // Source pixels per screen pixel, from the axis that has fewer, so that neither axis loses
        // detail: an image 8000 wide, shown 8000 wide at zoom 0.1, gives 10.
        const double perScreen =
            std::min(double(img.width()) / (l.Width * m_zoom), double(img.height()) / (l.Height * m_zoom));
        const int k = l.Preview->LevelFor(perScreen);
        if (k >= 0) {
            src = &l.Preview->Level(k);
            factor = TPreviewPyramid::Factor(k);
        }
    }
    std::vector<int> cols, rows, alphaCols, alphaRows;
    sampleMap(cols, target.left(), target.width(), m_zoom, m_origin.x(), l.PosX, l.Width, img.width(),
              factor);
    sampleMap(rows, target.top(), target.height(), m_zoom, m_origin.y(), l.PosY, l.Height, img.height(),
              factor);
    const bool alpha = !l.Alpha.isNull();
    if (alpha) {
        // The mask has no preview levels, so it gets index tables of its own with factor 1.
        sampleMap(alphaCols, target.left(), target.width(), m_zoom, m_origin.x(), l.PosX, l.Width,
                  img.width(), 1);
        sampleMap(alphaRows, target.top(), target.height(), m_zoom, m_origin.y(), l.PosY, l.Height,
                  img.height(), 1);
    }
    const QImage::Format f = img.format();
    const bool translucent = alpha || f == QImage::Format_ARGB32;
    // The pixels are put together in a store kept from paint to paint: a new
    // buffer each time would map memory, and mapping waits while another thread
    // gives a board-sized image back.
    const QImage::Format bufFormat = translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage &store = translucent ? m_paintStoreArgb : m_paintStoreRgb;
    // The store only grows, each side on its own, so alternating wide and tall paints soon stop
    // allocating.
    if (store.width() < target.width() || store.height() < target.height())
        store = QImage(std::max(store.width(), target.width()), std::max(store.height(), target.height()),
                       bufFormat);
    if (store.isNull())
        return;
    // This image borrows the store's memory and line length and owns nothing. Old pixels need no
    // clearing because the loop writes every pixel of the target.
    QImage buf(store.bits(), target.width(), target.height(), store.bytesPerLine(), bufFormat);
    QRgb grey[256];
    for (int v = 0; v < 256; ++v)
        grey[v] = qRgb(v, v, v);
    const int n = target.width();
    for (int y = 0; y < target.height(); ++y) {
        const uchar *s = src->constScanLine(rows[size_t(y)]);
        QRgb *out = reinterpret_cast<QRgb *>(buf.scanLine(y));
        // The format is that of the full image even when the lines come from a preview level, so a
        // level has to have the same pixel layout as its image.
        switch (f) {
        case QImage::Format_Grayscale8:
            for (int x = 0; x < n; ++x)
                out[x] = grey[s[cols[size_t(x)]]];
            break;
        case QImage::Format_RGB888:
            for (int x = 0; x < n; ++x) {
                const uchar *px = s + 3 * cols[size_t(x)];
                out[x] = qRgb(px[0], px[1], px[2]);
            }
            break;
        case QImage::Format_RGB32:
            for (int x = 0; x < n; ++x)
                out[x] = reinterpret_cast<const QRgb *>(s)[cols[size_t(x)]] | 0xff000000u;
            break;
        default:
            for (int x = 0; x < n; ++x)
                out[x] = qPremultiply(reinterpret_cast<const QRgb *>(s)[cols[size_t(x)]]);
            break;
        }
        // The buffer is premultiplied, so the mask scales the colours along with the alpha: opaque
        // red 200 under mask 128 becomes red 100 with alpha 128.
        if (alpha) {
            const uchar *a = l.Alpha.constScanLine(alphaRows[size_t(y)]);
            for (int x = 0; x < n; ++x) {
                const QRgb c = out[x];
                const int av = a[alphaCols[size_t(x)]];
                const int ca = qAlpha(c) * av / 255;
                out[x] = qRgba(qRed(c) * av / 255, qGreen(c) * av / 255, qBlue(c) * av / 255, ca);
            }
        }
    }
    p.drawImage(target.topLeft(), buf);
}

void TLayeredView::paintOverlayLayer(QPainter &p, const TLayer &l)
{
    if (l.Items.isEmpty())
        return;
    p.save();
    // From here on items are drawn in bitmap pixels relative to the layer's corner, so their
    // shapes, pen widths and fonts grow with the zoom.
    p.translate(BitmapToWidget(QPointF(l.PosX, l.PosY)));
    p.scale(m_zoom, m_zoom);
    // An overlay without a size is not clipped and may draw anywhere.
    if (l.Width > 0 && l.Height > 0)
        p.setClipRect(QRectF(0, 0, l.Width, l.Height), Qt::IntersectClip);
    for (const TOverlayItem &it : l.Items) {
        p.setOpacity(std::clamp(it.Opacity, 0, 255) / 255.0);
        p.setRenderHint(QPainter::Antialiasing, it.Antialiased);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        QPen pen(it.Pen, it.PenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(it.Fill.isValid() ? QBrush(it.Fill) : Qt::NoBrush);
        switch (it.Kind) {
        case TOverlayItemKind::Image:
            if (!it.Image.isNull())
                p.drawImage(it.Rect, it.Image);
            break;
        case TOverlayItemKind::Rect:
            p.drawRect(it.Rect);
            break;
        case TOverlayItemKind::Ellipse:
            p.drawEllipse(it.Rect);
            break;
        case TOverlayItemKind::Line:
            p.drawLine(it.Rect.topLeft(), it.Rect.bottomRight());
            break;
        case TOverlayItemKind::Band:
            p.fillRect(it.Rect, it.Fill);
            break;
        case TOverlayItemKind::Text: {
            p.setFont(it.Font);
            // The huge box keeps text from being wrapped or cut. Only the corner of the item's
            // rectangle counts; the background follows the measured text.
            const QRectF room(it.Rect.topLeft(), QSizeF(1e6, 1e6));
            const QRectF box = p.boundingRect(room, Qt::AlignLeft | Qt::AlignTop, it.Text);
            if (it.Fill.isValid())
                p.fillRect(box, it.Fill);
            p.drawText(room, Qt::AlignLeft | Qt::AlignTop, it.Text);
            break;
        }
        }
    }
    p.restore();
}

void TLayeredView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect dirty = event->rect();
    p.fillRect(dirty, m_background);
    // Model order is painting order, so a later layer covers an earlier one. The selection frame
    // comes after the loop and stays visible above them all.
    for (const TLayer &l : m_model.Layers()) {
        if (!l.Visible)
            continue;
        if (l.IsOverlay())
            paintOverlayLayer(p, l);
        else
            paintImageLayer(p, l, dirty);
    }
    const int c = m_model.Current();
    const TLayer &cur = m_model.Layer(c);
    if (m_interaction == TMouseInteraction::Layers && c >= 1 && !cur.IsOverlay() && cur.Visible) {
        const QRectF r(BitmapToWidget(QPointF(cur.PosX, cur.PosY)), QSizeF(cur.Width, cur.Height) * m_zoom);
        p.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        for (int k = 0; k < 8; ++k)
            p.drawRect(handleRect(k));
    }
}

// --- preview cache ---------------------------------------------------------------------

void TLayeredView::SetPreviewCacheThreshold(qint64 pixels)
{
    m_cacheThreshold = std::max<qint64>(1, pixels);
    scheduleCache();
}

// A worker that has finished stays joinable until cacheFinished() joins it, so this stays false
// until the result has been handed over. The test on the layers has to match the one in
// startCache().
bool TLayeredView::PreviewCacheReady() const
{
    if (m_cacheWorker.joinable())
        return false;
    for (const TLayer &l : m_model.Layers())
        if (!l.IsOverlay() && l.Image.format() == QImage::Format_Grayscale8 &&
            qint64(l.Image.width()) * l.Image.height() >= m_cacheThreshold && !l.Preview)
            return false;
    return true;
}

void TLayeredView::scheduleCache(int delayMs)
{
    // A request without delay leaves a running wait alone, while one with a delay starts it
    // afresh. With edits every 100 ms, the build begins 300 ms after the last.
    if (!m_cacheTimer.isActive() || delayMs > 0)
        m_cacheTimer.start(delayMs);
}

void TLayeredView::startCache()
{
    if (m_cacheWorker.joinable())
        return; // the running build starts the next one when it ends
    const TLayer *todo = nullptr;
    for (const TLayer &l : m_model.Layers())
        if (!l.IsOverlay() && l.Image.format() == QImage::Format_Grayscale8 &&
            qint64(l.Image.width()) * l.Image.height() >= m_cacheThreshold && !l.Preview) {
            todo = &l;
            break;
        }
    if (!todo)
        return;
    // Everything the worker reads is set before it starts, and m_cacheSource must then stay
    // untouched until the thread is joined.
    m_cacheSerial = todo->ImageSerial;
    m_cacheSource = todo->Image;
    m_cacheCancel = false;
    const std::uint64_t generation = ++m_cacheGeneration;
    m_cacheWorker = std::thread([this, generation] {
        auto pyramid = std::make_shared<TPreviewPyramid>();
        if (!pyramid->Build(m_cacheSource, m_cacheCancel))
            return;
        {
            std::lock_guard<std::mutex> lock(m_cacheMutex);
            m_cacheResult = std::move(pyramid);
        }
        // The queued call runs cacheFinished() on this object's thread, so the worker itself never
        // touches the model or the widget.
        QMetaObject::invokeMethod(
            this, [this, generation] { cacheFinished(generation); }, Qt::QueuedConnection);
    });
}

void TLayeredView::stopCache()
{
    m_cacheTimer.stop();
    if (m_cacheWorker.joinable()) {
        // The flag has to be set before the join, or the caller would wait for the whole build.
        m_cacheCancel = true;
        m_cacheWorker.join();
    }
    ++m_cacheGeneration; // a finished build's queued hand-over is stale now
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_cacheResult.reset();
    }
    // Cleared only after the join, since the worker reads this image while it builds.
    m_cacheSource = QImage();
    m_cacheSerial = 0;
}

void TLayeredView::cacheFinished(std::uint64_t generation)
{
    // If build 5 has queued its call and stopCache() then raises the counter to 6, the call
    // arrives with 5 and is dropped.
    if (generation != m_cacheGeneration)
        return;
    // The thread has already queued this call, so the wait is short. It is needed because
    // assigning a new thread to one that is still joinable ends the program.
    if (m_cacheWorker.joinable())
        m_cacheWorker.join();
    std::shared_ptr<TPreviewPyramid> result;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        result = std::move(m_cacheResult);
    }
    // Kept in a local because the member is cleared before use. The serial names the image itself,
    // so the preview finds its layer even if the indexes have shifted meanwhile.
    const std::uint64_t serial = m_cacheSerial;
    m_cacheSource = QImage();
    m_cacheSerial = 0;
    if (result)
        m_model.SetPreview(serial, std::move(result));
    viewport()->update();
    emit PreviewReady();
    // Goes on to the next layer that still lacks a preview; when there is none, the chain ends
    // here.
    startCache();
}

} // namespace zrm
