/*
 * Drives a shown view through its layer model, zoom, scrolling, mouse input and painting, and
 * compares the outcome with positions and colours worked out by hand. The fixture puts a white
 * canvas into layer 0 on a blue background; its helpers map bitmap positions to the viewport, send
 * mouse events there and grab what is painted. Image and layer changes go through the model that
 * the view hands out, or through SetFrame() for layer 0. Preview levels are built from the event
 * loop, so tests that look at them have to wait first.
 */
#include "LayeredView.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using zrm::TLayeredView;
using zrm::TLayerEvent;
using zrm::TMouseInteraction;

namespace
{

// One byte per pixel, so the tests can write pixels as scanLine(y)[x]. The value has to be within
// 0 to 255.
QImage grey(int w, int h, int value)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(uint(value));
    return img;
}

// A shown view with a fixed viewport (no scroll bars taking room).
struct ViewFixture : ::testing::Test {
    // Held by pointer so that make() can be called again within a test; the new view then replaces
    // the old one.
    std::unique_ptr<TLayeredView> view;
    // A failed ASSERT in here returns from make() alone, and the calling test goes on.
    void make(QSize viewport, QSize canvas)
    {
        view = std::make_unique<TLayeredView>();
        // The bars are hidden but still keep their range and value, which some tests read and set.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(viewport);
        view->SetBackground(QColor(0, 0, 255));
        view->Layers().SetImage(0, grey(canvas.width(), canvas.height(), 255));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The expected positions are worked out from the requested size, so not a single pixel may
        // go to a frame or a scroll bar.
        ASSERT_EQ(view->viewport()->size(), viewport);
    }
    // Converted to one fixed format, so the colours read from it do not depend on the platform's
    // own pixmap format.
    QImage shot() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Rounds to the nearest screen pixel; the mouse helpers take whole positions.
    QPoint screen(QPointF bitmap) { return view->BitmapToWidget(bitmap).toPoint(); }
    void press(QPoint at) { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at); }
    void moveTo(QPoint at)
    {
        // Built by hand because a drag has to report two things: no button caused this event, but
        // the left one is held down.
        QMouseEvent e(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        // Delivered before the call returns, so the checks can follow at once.
        QApplication::sendEvent(view->viewport(), &e);
    }
    void release(QPoint at) { QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at); }
};

} // namespace

TEST_F(ViewFixture, WidgetAndBitmapCoordinatesAtSeveralZoomsAndScrolls)
{
    make(QSize(400, 300), QSize(2000, 1000));
    // At zoom 2 the viewport shows 200 x 150 bitmap pixels, so the origin stops at 2000 - 200 =
    // 1800 and 1000 - 150 = 850. At 0.1 it shows 4000 x 3000, more than the canvas, and the origin
    // becomes (2000 - 4000) / 2 = -1000 and (1000 - 3000) / 2 = -1000.
    struct Case {
        double zoom;
        QPointF origin; // asked for
        QPointF shown;  // after clamping to the canvas
    } cases[] = {
        {1.0, {0, 0}, {0, 0}},
        {1.0, {500, 200}, {500, 200}},
        {2.0, {1900, 950}, {1800, 850}},
        {0.5, {-100, 10}, {0, 10}},
        {4.0, {123.25, 7.5}, {123.25, 7.5}},
        {0.1, {50, 50}, {-1000, -1000}}, // smaller than the view: centred
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        // Zoom comes first, because the limits that ScrollTo() clamps to depend on it.
        view->SetZoom(c.zoom);
        view->ScrollTo(c.origin);
        EXPECT_DOUBLE_EQ(view->Zoom(), c.zoom);
        EXPECT_DOUBLE_EQ(view->ViewOrigin().x(), c.shown.x());
        EXPECT_DOUBLE_EQ(view->ViewOrigin().y(), c.shown.y());
        // The bitmap point 37 screen pixels right of and 21 below the view's corner. In the third
        // case x is 1800 + 37 / 2 = 1818.5.
        const QPointF b(c.shown.x() + 37 / c.zoom, c.shown.y() + 21 / c.zoom);
        EXPECT_NEAR(view->BitmapToWidget(b).x(), 37, 1e-9);
        EXPECT_NEAR(view->BitmapToWidget(b).y(), 21, 1e-9);
        const QPointF back = view->WidgetToBitmap(QPointF(37, 21));
        EXPECT_NEAR(back.x(), b.x(), 1e-9);
        EXPECT_NEAR(back.y(), b.y(), 1e-9);
    }
    // The pixel under a widget position, at zoom 4: four screen pixels per bitmap pixel.
    view->SetZoom(4.0);
    view->ScrollTo(QPointF(10, 20));
    // The position is rounded down: widget (3, 7) is bitmap (10.75, 21.75) and so pixel (10, 21),
    // and the next pixels start at (4, 8).
    EXPECT_EQ(view->BitmapPixelAt(QPoint(0, 0)), QPoint(10, 20));
    EXPECT_EQ(view->BitmapPixelAt(QPoint(3, 7)), QPoint(10, 21));
    EXPECT_EQ(view->BitmapPixelAt(QPoint(4, 8)), QPoint(11, 22));
    // The scroll bars follow the view and move it.
    EXPECT_EQ(view->horizontalScrollBar()->value(), 40);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 2000 * 4 - 400);
    view->verticalScrollBar()->setValue(400);
    EXPECT_DOUBLE_EQ(view->ViewOrigin().y(), 100.0);
}

TEST_F(ViewFixture, FitsAutomaticallyUntilZoomedAndOnRequest)
{
    make(QSize(400, 300), QSize(2000, 1000));
    EXPECT_TRUE(view->AutoFit());
    // The smaller of 400 / 2000 and 300 / 1000. The image is then 200 high, which leaves 50 free
    // above and below.
    EXPECT_DOUBLE_EQ(view->Zoom(), 0.2);             // larger image: shrunk
    EXPECT_EQ(screen(QPointF(0, 0)), QPoint(0, 50)); // centred vertically
    view->Layers().SetImage(0, grey(100, 50, 0));
    // The smaller of 400 / 100 and 300 / 50. Setting the image fits it again at once, with no call
    // to Fit().
    EXPECT_DOUBLE_EQ(view->Zoom(), 4.0); // smaller image: stretched

    // A zoom set by hand ends automatic fitting, so the resize below must leave it alone.
    view->SetZoom(1.0);
    EXPECT_FALSE(view->AutoFit());
    view->resize(800, 600);
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.0);
    view->Fit();
    EXPECT_TRUE(view->AutoFit());
    EXPECT_DOUBLE_EQ(view->Zoom(), 8.0);
}

// A fitted image has nothing to scroll at any size of the view: the fitted
// length, a product of the zoom, is not rounded up past the viewport.
TEST_F(ViewFixture, AFittedImageHasNoScrollRange)
{
    // In the first case the zoom is 93 / 720, and 720 times that can land a hair above 93 in
    // floating point. Rounded up it would be 94, one more than the viewport, and leave a scroll
    // range of 1.
    const struct {
        QSize viewport, canvas;
    } cases[] = {
        {{1000, 93}, {1280, 720}},  {{1000, 99}, {1280, 720}},  {{1000, 124}, {640, 480}},
        {{121, 1000}, {720, 1280}}, {{400, 300}, {2000, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewport.width() << "x" << c.viewport.height() << " "
                                        << c.canvas.width() << "x" << c.canvas.height());
        make(c.viewport, c.canvas);
        EXPECT_TRUE(view->AutoFit());
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(ViewFixture, WheelZoomKeepsThePointUnderTheMouse)
{
    make(QSize(400, 300), QSize(2000, 1000));
    view->SetZoom(1.0);
    // Far enough from the canvas edges that clamping does not shift the view, which would move the
    // point under the mouse.
    view->ScrollTo(QPointF(300, 200));
    const QPointF mouse(123, 77);
    // Taken once before the loop, so an error that grows from one wheel event to the next shows up
    // too.
    const QPointF before = view->WidgetToBitmap(mouse);
    // 120 is one wheel notch. One notch multiplies the zoom by 1.25, 240 in a single event by
    // 1.5625, and -120 divides it by 1.25 again.
    for (int delta : {120, 240, -120}) {
        const double zoom = view->Zoom();
        QWheelEvent e(mouse, view->viewport()->mapToGlobal(mouse), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
        EXPECT_NEAR(view->Zoom(), zoom * std::pow(1.25, delta / 120.0), 1e-12);
        const QPointF after = view->WidgetToBitmap(mouse);
        EXPECT_NEAR(after.x(), before.x(), 1e-9);
        EXPECT_NEAR(after.y(), before.y(), 1e-9);
    }
}

TEST_F(ViewFixture, ScrollModeDragsTheImageAndOtherModesDoNot)
{
    make(QSize(400, 300), QSize(2000, 1000));
    view->SetZoom(1.0);
    view->ScrollTo(QPointF(500, 500));
    QSignalSpy downs(view.get(), &TLayeredView::MouseDown);
    view->SetMouseInteraction(TMouseInteraction::Scroll);
    press(QPoint(200, 150));
    moveTo(QPoint(150, 130));
    release(QPoint(150, 130));
    // The image follows the mouse: 50 to the left and 20 up moves the origin by +50 and +20 at
    // zoom 1.
    EXPECT_EQ(view->ViewOrigin(), QPointF(550, 520));
    ASSERT_EQ(downs.size(), 1);
    EXPECT_EQ(downs[0][3].toPoint(), QPoint(700, 650)); // bitmap position of the press

    // The same kind of drag in this mode must leave the origin where the first one put it.
    view->SetMouseInteraction(TMouseInteraction::None);
    press(QPoint(200, 150));
    moveTo(QPoint(100, 100));
    release(QPoint(100, 100));
    EXPECT_EQ(view->ViewOrigin(), QPointF(550, 520));
}

TEST_F(ViewFixture, HandlesMoveAndResizeLayersWithTheirSignals)
{
    make(QSize(600, 600), QSize(500, 500));
    view->SetZoom(1.0); // canvas centred: bitmap (0,0) at widget (50,50)
    ASSERT_EQ(screen(QPointF(0, 0)), QPoint(50, 50));
    zrm::TLayerModel &m = view->Layers();
    const int a = m.AddLayer(grey(200, 100, 0));
    m.SetPos(a, 100, 100);
    // Makes the background current, so that the press below really changes the selection and sends
    // Selected.
    m.SetCurrent(0);
    view->SetMouseInteraction(TMouseInteraction::Layers);
    QSignalSpy notes(view.get(), &TLayeredView::LayerNotify);
    QSignalSpy hints(view.get(), &TLayeredView::InteractionHint);
    // The hint text is supplied by whoever handles the signal. It is set during the emission, so
    // it can be read right after the move.
    QObject::connect(view.get(), &TLayeredView::InteractionHint, view.get(), [this](int op, int x, int y) {
        view->SetInteractionHintText(QStringLiteral("%1 %2 %3").arg(op).arg(x).arg(y));
    });

    // Press inside the layer selects it; dragging moves it; release notifies once.
    press(screen(QPointF(150, 120)));
    EXPECT_EQ(m.Current(), a);
    EXPECT_TRUE(m.Layer(a).Selected);
    moveTo(screen(QPointF(170, 130)));
    moveTo(screen(QPointF(180, 140)));
    // From the press at (150, 120) to (180, 140) the mouse moved by (30, 20), and so did the
    // corner that was at (100, 100).
    EXPECT_EQ(m.Layer(a).DisplayRect(), QRect(130, 120, 200, 100));
    ASSERT_EQ(hints.size(), 2);
    EXPECT_EQ(hints[1][0].toInt(), TLayeredView::HintMove);
    // The hint carries the bitmap position of the mouse, not the layer's corner, which is at 130
    // by now.
    EXPECT_EQ(hints[1][1].toInt(), 180);
    EXPECT_EQ(view->InteractionHintText(), "119 180 140");
    release(screen(QPointF(180, 140)));
    // Two moves were sent but one Moved arrives, on release; the other note is the Selected from
    // the press.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0][1].value<TLayerEvent>(), TLayerEvent::Selected);
    EXPECT_EQ(notes[1][0].toInt(), a);
    EXPECT_EQ(notes[1][1].value<TLayerEvent>(), TLayerEvent::Moved);

    // Bottom-right handle: the size grows, the place stays.
    notes.clear();
    hints.clear();
    // The corner of the moved layer: 130 + 200 and 120 + 100.
    press(screen(QPointF(330, 220)));
    moveTo(screen(QPointF(380, 230)));
    release(screen(QPointF(380, 230)));
    EXPECT_EQ(m.Layer(a).DisplayRect(), QRect(130, 120, 250, 110));
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0][0].toInt(), TLayeredView::HintResize);
    // The layer was current already, so this press sends no Selected.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0][1].value<TLayerEvent>(), TLayerEvent::Resized);
    // Top-left handle past the opposite corner: never below one pixel.
    press(screen(QPointF(130, 120)));
    moveTo(screen(QPointF(600, 400)));
    release(screen(QPointF(600, 400)));
    // The right and bottom edges stay at 380 and 230, and the dragged corner stops one pixel
    // before them.
    EXPECT_EQ(m.Layer(a).DisplayRect(), QRect(379, 229, 1, 1));

    // A press on the background makes layer 0 current; it is never dragged.
    notes.clear();
    press(screen(QPointF(20, 20)));
    moveTo(screen(QPointF(60, 60)));
    release(screen(QPointF(60, 60)));
    EXPECT_EQ(m.Current(), 0);
    EXPECT_EQ(m.Layer(0).DisplayRect(), QRect(0, 0, 500, 500));
    // No Moved follows, although the mouse was dragged with the button held.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0][1].value<TLayerEvent>(), TLayerEvent::Selected);
}

TEST_F(ViewFixture, LayersAndOverlayItemsAreDrawnAtTheirBitmapPlace)
{
    make(QSize(400, 400), QSize(100, 100));
    view->SetZoom(2.0); // bitmap (0,0) at widget (100,100)
    zrm::TLayerModel &m = view->Layers();
    // A colour layer shown at twice its size with a half-transparent alpha plane.
    QImage red(5, 5, QImage::Format_RGB888);
    red.fill(QColor(255, 0, 0));
    const int layer = m.AddLayer(red);
    m.SetPos(layer, 10, 10);
    m.SetDisplaySize(layer, 10, 10);
    QImage alpha = grey(5, 5, 255);
    alpha.scanLine(4)[4] = 0; // the bottom-right corner (display 18..19) lets layer 0 through
    m.SetAlpha(layer, alpha);
    // Overlay items relative to the overlay's place (30, 40).
    const int overlay = m.AddOverlay();
    m.SetPos(overlay, 30, 40);
    // Covers bitmap 30 to 34 and 40 to 44 once the overlay's place is added. The band in the next
    // line starts at (40, 40), which leaves a gap that the check at (36, 46) looks into.
    m.AddItem(overlay, zrm::TOverlayItem::MakeRect(QRectF(0, 0, 4, 4), Qt::green, 1, Qt::green));
    m.AddItem(overlay, zrm::TOverlayItem::MakeBand(QRectF(10, 0, 5, 5), QColor(0, 0, 0, 128)));
    QImage dot(2, 2, QImage::Format_ARGB32);
    dot.fill(QColor(255, 0, 255));
    m.AddItem(overlay, zrm::TOverlayItem::MakeImage(dot, QRectF(0, 20, 2, 2)));
    QApplication::processEvents();

    const QImage s = shot();
    // Takes bitmap positions; the halves aim inside a pixel and keep clear of its edges.
    auto pixel = [&](double bx, double by) { return QColor(s.pixel(screen(QPointF(bx, by)))); };
    EXPECT_EQ(pixel(-5, -5), QColor(0, 0, 255));       // background outside the canvas
    EXPECT_EQ(pixel(5.5, 5.5), QColor(255, 255, 255)); // layer 0
    EXPECT_EQ(pixel(10.5, 10.5), QColor(255, 0, 0));
    EXPECT_EQ(pixel(17.5, 17.5), QColor(255, 0, 0));
    EXPECT_EQ(pixel(19.5, 19.5), QColor(255, 255, 255)); // alpha 0
    EXPECT_EQ(pixel(20.5, 20.5), QColor(255, 255, 255)); // beyond the display size
    EXPECT_EQ(pixel(32.5, 42.5), QColor(0, 255, 0));
    EXPECT_EQ(pixel(36, 46), QColor(255, 255, 255));
    // 128 of 255 black over white leaves 255 - 128 = 127. The tolerance allows for rounding in the
    // painter.
    const QColor band = pixel(42.5, 42.5);
    EXPECT_NEAR(band.red(), 127, 2); // half black over white
    EXPECT_EQ(pixel(30.5, 60.5), QColor(255, 0, 255));
    m.SetVisible(overlay, false);
    QApplication::processEvents();
    EXPECT_EQ(QColor(shot().pixel(screen(QPointF(32.5, 42.5)))), QColor(255, 255, 255));
}

TEST_F(ViewFixture, PreviewCacheAveragesAndShowsAnEditedRegionAtOnce)
{
    make(QSize(250, 250), QSize(1000, 1000));
    QImage img = grey(1000, 1000, 255);
    for (int y = 0; y < 1000; ++y)
        img.scanLine(y)[402] = 0; // a thin trace that nearest sampling would drop at 1/4
    // The 1000 x 1000 image is above this threshold and gets preview levels.
    view->SetPreviewCacheThreshold(500'000);
    // Set up before the image, so the signal cannot be missed.
    QSignalSpy ready(view.get(), &TLayeredView::PreviewReady);
    view->Layers().SetImage(0, img);
    EXPECT_FALSE(view->PreviewCacheReady());
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_TRUE(view->PreviewCacheReady());
    ASSERT_TRUE(view->Layer(0).Preview);
    EXPECT_DOUBLE_EQ(view->Zoom(), 0.25);

    QImage s = shot();
    // 402 * 0.25 = 100.5, cut down to 100. That screen pixel stands for the bitmap columns 400 to
    // 403.
    const int traceX = int(view->BitmapToWidget(QPointF(402, 0)).x()); // screen pixel of bitmap 400..403
    // Level 1 (4 x 4 px): (128 + 255 + 128 + 255 + 2) / 4, with 128 the level-0 mean beside the trace.
    EXPECT_EQ(QColor(s.pixel(traceX, 100)).red(), 192);
    // Screen pixel 105 stands for columns 420 to 423, well away from the trace, so it stays white.
    EXPECT_EQ(QColor(s.pixel(traceX + 5, 100)).red(), 255);

    // Paint a black block; the levels are rebuilt for it alone, no new build.
    zrm::TLayerModel &m = view->Layers();
    QImage *edit = m.EditImage(0);
    ASSERT_TRUE(edit);
    for (int y = 600; y < 700; ++y)
        std::fill(edit->scanLine(y) + 600, edit->scanLine(y) + 700, uchar(0));
    // The rectangle has to cover every pixel written, since the levels are brought up to date
    // within it alone.
    m.EditDone(0, QRect(600, 600, 100, 100));
    // Checked without waiting: the levels are still in place as soon as EditDone() returns.
    EXPECT_TRUE(view->PreviewCacheReady());
    QApplication::processEvents();
    s = shot();
    EXPECT_EQ(QColor(s.pixel(screen(QPointF(650, 650)))).red(), 0);
    EXPECT_EQ(QColor(s.pixel(screen(QPointF(550, 650)))).red(), 255);
    // Still the one signal from the first build, so the edit did not start another.
    EXPECT_EQ(ready.size(), 1);
}

TEST_F(ViewFixture, AnEditWhileTheLevelsAreBuiltEndsUpInThem)
{
    make(QSize(250, 250), QSize(6000, 6000));
    // The canvas is already in layer 0, so lowering the threshold is what calls for the build
    // here.
    view->SetPreviewCacheThreshold(1'000'000);
    QTest::qWait(2); // the build starts from the event loop
    zrm::TLayerModel &m = view->Layers();
    QImage *edit = m.EditImage(0); // stops a running build before the pixels change
    for (int y = 3000; y < 3400; ++y)
        std::fill(edit->scanLine(y) + 3000, edit->scanLine(y) + 3400, uchar(0));
    m.EditDone(0, QRect(3000, 3000, 400, 400));
    // Asks for the state and not for a signal, so it works however far the build had come when the
    // edit stopped it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->PreviewCacheReady(); }, 10000));
    ASSERT_TRUE(view->Layer(0).Preview);
    QApplication::processEvents();
    // Inside the black block, which spans 3000 to 3399. Levels made from the old pixels would show
    // white here.
    EXPECT_EQ(QColor(shot().pixel(screen(QPointF(3200, 3200)))).red(), 0);
    EXPECT_EQ(QColor(shot().pixel(screen(QPointF(2800, 3200)))).red(), 255);
}

TEST_F(ViewFixture, CameraFramesReplaceLayerZeroOnlyAndAViewGoesWhileItsCacheIsBuilt)
{
    make(QSize(320, 240), QSize(640, 480));
    zrm::TLayerModel &m = view->Layers();
    const int sight = m.AddLayer(grey(640, 480, 9));
    m.SetPos(sight, 3, 4);
    view->SetZoom(1.5);
    view->ScrollTo(QPointF(100, 50));
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(1, 2, 3));
    view->SetFrame(frame);
    // constBits() does not detach, so equal addresses prove that both images use one buffer.
    EXPECT_EQ(m.Layer(0).Image.constBits(), frame.constBits()); // shared, not copied
    EXPECT_EQ(m.Layer(sight).DisplayRect(), QRect(3, 4, 640, 480));
    // The frame has the size of the old image, and neither zoom nor scroll position may jump when
    // it arrives.
    EXPECT_DOUBLE_EQ(view->Zoom(), 1.5);
    EXPECT_EQ(view->ViewOrigin(), QPointF(100, 50));

    // A view that goes while its worker builds levels stops and joins it.
    auto big = std::make_unique<TLayeredView>();
    big->SetPreviewCacheThreshold(1);
    big->Layers().SetImage(0, grey(6000, 4000, 128));
    QTest::qWait(5); // the build starts from the event loop
    // No check follows: the test passes if the destructor returns without a hang or a crash.
    big.reset();
}
