// The drawing edits and image effects of the editing sheet.
#include "Unit1Drawing.h"

#include "CameraOffset.h"
#include "Format.h"
#include "LayeredView.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "PrintImageEffects.h"
#include "PrintImageView.h"
#include "Unit1.h"
#include "Unit1Settings.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

namespace zrm
{

namespace
{

// Layer 0 holds the print image, and the pen cursor has its own layer above so that moving it
// leaves the image alone. The layer may not exist yet, hence the checks of Count() against this
// index.
constexpr int kPenLayer = 2;

// The glyph files in the program folder, in the order of the form's image list.
const char *const kGlyphFiles[4] = {"pen_white.png", "pen_black.png", "pen_round.png", "pen_square.png"};

// The eight controls that drawing mode enables.
const char *const kDrawingControls[8] = {"ButtonDrawingType", "ButtonDrawingColor",  "SpinEdditPenSize",
                                         "ButtonDrawingSave", "ButtonDrawingCansel", "LabelDrawingColor",
                                         "LabelDrawingType",  "LabelPenSize"};

// One effect slider with its value label, caption and settings key. The caption text is UTF-8 and
// has to be decoded as such; the other strings are plain Latin-1 names.
struct TEffectBar {
    const char *bar, *label, *caption, *captionText, *key;
    int min, max;
};
// The two thickness bars run both ways around 0, while noise reduction starts at 0. All three rest
// at 0.
const TEffectBar kEffectBars[3] = {
    {"TrackBarDilateKSX", "LabelDilateKSX", "LabelCaptionDilateKSX", "Толщина X:", "Prn_DilateKSX", -30, 30},
    {"TrackBarDilateKSY", "LabelDilateKSY", "LabelCaptionDilateKSY", "Толщина Y:", "Prn_DilateKSY", -30, 30},
    {"TrackBarNoiseReductionKS", "LabelNoiseReductionKS", "LabelCaptionNoiseReductionKS",
     "Шумы :", "Prn_NoiseReductionKS", 0, 5},
};

// Text for a mouse press. It separates the pair with a comma, where moveText uses two spaces.
QString pressText(int x, int y)
{
    return QStringLiteral("X=%1 px, Y=%2 px").arg(x).arg(y);
}

QString moveText(int x, int y)
{
    return QStringLiteral("X=%1 px  Y=%2 px").arg(x).arg(y);
}

} // namespace

// Order matters here: the controls are placed first, then given ranges and start values, and
// connected last, so the set-up itself does not fire the handlers.
TDrawingArea::TDrawingArea(TForm1 &form, TMarkerSet &markers) : m_form(form), m_markers(markers)
{
    // The index is the one updateGlyphs uses: 0 white, 1 black, 2 round, 3 square. The folder and
    // file name are joined without a separator, so ProgramFolder must end with one.
    for (int i = 0; i < 4; ++i)
        m_glyphs[size_t(i)] = QIcon(form.ProgramFolder + QString::fromLatin1(kGlyphFiles[i]));
    placeControls();

    auto button = [&form](const char *name) { return form.Control<QPushButton>(QString::fromLatin1(name)); };
    const struct {
        const char *name;
        void (TDrawingArea::*handler)();
    } clicks[] = {{"ButtonDrawingEnable", &TDrawingArea::ButtonDrawingEnableClick},
                  {"ButtonDrawingSave", &TDrawingArea::ButtonDrawingSaveClick},
                  {"ButtonDrawingCansel", &TDrawingArea::ButtonDrawingCanselClick},
                  {"ButtonDrawingType", &TDrawingArea::ButtonDrawingTypeClick},
                  {"ButtonDrawingColor", &TDrawingArea::ButtonDrawingColorClick},
                  {"ButtonApplyImageEffects", &TDrawingArea::ButtonApplyImageEffectsClick}};
    for (const auto &c : clicks)
        if (QPushButton *b = button(c.name))
            connect(b, &QPushButton::clicked, this, [this, h = c.handler] { (this->*h)(); });
    if (auto *spin = form.Control<QSpinBox>(QStringLiteral("SpinEdditPenSize"))) {
        // The range comes before the value, and both come before the connection, so m_penSize is
        // not changed from here.
        spin->setRange(kPenSizeMin, kPenSizeMax);
        spin->setValue(1);
        connect(spin, &QSpinBox::valueChanged, this, [this] { SpinEdditPenSizeChange(); });
    }
    // The pen controls stay off until enableDrawing turns them on.
    setDrawingControlsEnabled(false);
    updateGlyphs();

    // The effect bars get their ranges before their stored values are read.
    TSettingsBinding *settings = SettingsBindingOf(form);
    for (const TEffectBar &e : kEffectBars) {
        auto *bar = form.Control<QSlider>(QString::fromLatin1(e.bar));
        if (!bar)
            continue;
        bar->setRange(e.min, e.max);
        bar->setValue(0);
        connect(bar, &QSlider::valueChanged, this, [this] { TrackBarImageEffectsChange(); });
        if (settings)
            settings->BindControl(QString::fromLatin1(e.key));
    }
    // The zero positions were set before the connection, so the value labels need this one
    // explicit call to get their first text.
    TrackBarImageEffectsChange();

    // The view reports bitmap positions. The handlers turn them into image pixels themselves by
    // subtracting the position of layer 0.
    if (TLayeredView *view = form.IEVPrinting) {
        connect(view, &TLayeredView::MouseDown, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint, QPoint bitmap) {
                    IEVPrintingMouseDown(b, bitmap);
                });
        connect(view, &TLayeredView::MouseMove, this,
                [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint, QPoint bitmap) {
                    IEVPrintingMouseMove(bitmap);
                });
        connect(view, &TLayeredView::MouseUp, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint, QPoint) { IEVPrintingMouseUp(b); });
        // The double click fits the view: the window connects that for every view.
    }
}

TDrawingArea::~TDrawingArea()
{
    // The workers capture this object, and destroying a std::thread that is still joinable ends
    // the program. They must be joined while the members still exist.
    Stop();
}

// Waits for the running workers to finish, since nothing interrupts them. It can therefore block
// for as long as an effect takes. A second call finds an empty list.
void TDrawingArea::Stop()
{
    // Results already queued may still arrive after this. copyDone and effectsDone check the flag
    // and leave the image alone.
    m_stopped = true;
    for (auto &w : m_workers)
        w->Thread.join();
    m_workers.clear();
    // An id of 0 means that no worker of that kind is awaited.
    m_effectWorker = m_copyWorker = 0;
}

// Called from a worker's queued result, which is the last thing its thread posts, so the join is
// short. An unknown id is normal after Stop has emptied the list.
void TDrawingArea::joinWorker(std::uint64_t id)
{
    const auto it = std::find_if(m_workers.begin(), m_workers.end(), [id](const auto &w) { return w->Id == id; });
    if (it == m_workers.end())
        return;
    (*it)->Thread.join();
    m_workers.erase(it);
}

void TDrawingArea::placeControls()
{
    TForm1 &f = m_form;
    // The panel is built only if the sheet has a vertical box layout. Otherwise the controls keep
    // their places.
    auto *sheet = f.TSPrintEditing ? qobject_cast<QVBoxLayout *>(f.TSPrintEditing->layout()) : nullptr;
    if (!sheet)
        return;
    auto *panel = new QWidget(f.TSPrintEditing);
    panel->setObjectName(QStringLiteral("PanelDrawing"));
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    // Moves the named controls into one row of the panel, in list order. Missing names are
    // skipped, and the stretch at the end keeps the rest packed to the left.
    auto addRow = [&](std::initializer_list<const char *> names) {
        auto *row = new QHBoxLayout();
        for (const char *name : names)
            if (QWidget *w = f.Control<QWidget>(QString::fromLatin1(name))) {
                w->setParent(panel);
                row->addWidget(w);
            }
        row->addStretch(1);
        rows->addLayout(row);
    };
    for (const char *name : {"ButtonDrawingType", "ButtonDrawingColor"})
        if (auto *b = f.Control<QPushButton>(QString::fromLatin1(name))) {
            // The icon from updateGlyphs shows the current choice, so the text goes away and the
            // button shrinks to a square around a 24 pixel icon.
            b->setText(QString());
            b->setIconSize(QSize(24, 24));
            b->setFixedSize(32, 32);
        }
    for (const TEffectBar &e : kEffectBars) {
        // A caption the form already has is kept. A new one gets the object name that the second
        // addRow call asks for, so this loop must run before it.
        if (!f.Control<QLabel>(QString::fromLatin1(e.caption))) {
            auto *caption = new QLabel(QString::fromUtf8(e.captionText), panel);
            caption->setObjectName(QString::fromLatin1(e.caption));
        }
        // Keeps the row steady while the text changes length, as from 5 to -30.
        if (auto *value = f.Control<QLabel>(QString::fromLatin1(e.label)))
            value->setMinimumWidth(24);
        if (auto *bar = f.Control<QSlider>(QString::fromLatin1(e.bar)))
            bar->setMinimumWidth(120);
    }
    addRow({"ButtonDrawingEnable", "ButtonDrawingSave", "ButtonDrawingCansel", "LabelDrawingType",
            "ButtonDrawingType", "LabelDrawingColor", "ButtonDrawingColor", "LabelPenSize",
            "SpinEdditPenSize"});
    addRow({"LabelCaptionDilateKSX", "TrackBarDilateKSX", "LabelDilateKSX", "LabelCaptionDilateKSY",
            "TrackBarDilateKSY", "LabelDilateKSY", "LabelCaptionNoiseReductionKS", "TrackBarNoiseReductionKS",
            "LabelNoiseReductionKS", "ButtonApplyImageEffects"});
    // Below the generation row, when the print image area has placed one.
    const int at = f.findChild<QWidget *>(QStringLiteral("PanelGeneratePrintImage")) ? 1 : 0;
    // Index 1 puts the panel under the generation row, index 0 at the top of the sheet. The result
    // depends on whether that row was placed before this area was constructed.
    sheet->insertWidget(at, panel);
}

void TDrawingArea::setDrawingControlsEnabled(bool on)
{
    for (const char *name : kDrawingControls)
        if (QWidget *w = m_form.Control<QWidget>(QString::fromLatin1(name)))
            w->setEnabled(on);
}

// Must follow every change of m_penColor or m_penRound, since the buttons show the state only
// through their icons.
void TDrawingArea::updateGlyphs()
{
    if (auto *b = m_form.Control<QPushButton>(QStringLiteral("ButtonDrawingColor")))
        b->setIcon(m_glyphs[m_penColor == kPenBlack ? 1 : 0]);
    if (auto *b = m_form.Control<QPushButton>(QStringLiteral("ButtonDrawingType")))
        b->setIcon(m_glyphs[m_penRound ? 2 : 3]);
}

void TDrawingArea::log(const QString &text)
{
    m_form.Hooks().dialogs->PrintText(m_form, text);
}

// ---- Drawing mode ---------------------------------------------------------------

void TDrawingArea::ButtonDrawingEnableClick()
{
    TForm1 &f = m_form;
    // Ignored during generation, which is about to replace the image, and when drawing is already
    // on.
    if (f.ImageGenerating || !f.IEVPrinting || f.DrawingActive)
        return;
    // The pen draws on the image shown now: an Apply under way must not replace it.
    CancelEffects();
    // Set before the copy is ready, so the mouse is already in drawing mode. DrawPixel refuses to
    // stamp until the copy is in place.
    f.DrawingActive = true;
    f.Hooks().print->DrawCursors(f, f.IEVPrinting);
    TLayerModel &layers = f.IEVPrinting->Layers();
    // With two layers present, the added overlay gets index 2, which is kPenLayer. If the layer is
    // left from an earlier session it is used again.
    if (layers.Count() == 2)
        layers.AddOverlay(QString(), QSize(2, 2));
    // The copy that parts the shown image from the original print image is made
    // on a worker, so that neither this click nor a stamp pays for it; the pen is
    // enabled when it is in place.
    const QImage shown = layers.Layer(0).Image;
    if (!shown.isNull() && !shown.isDetached()) {
        auto worker = std::make_unique<TWorker>();
        const std::uint64_t id = worker->Id = ++m_workerSerial;
        m_copyWorker = id;
        // Lets copyDone see whether layer 0 received another image while the copy was being made.
        m_copyOf = layers.Layer(0).ImageSerial;
        // The lambda holds its own QImage handle. The shared pixels stay alive and unchanged for
        // the worker even if the layer gets another image meanwhile.
        worker->Thread = std::thread([this, id, shown] {
            QImage copy;
            try {
                copy = shown.copy();
            } catch (const std::exception &) {
                // An exception leaving a thread function would end the program. A null image
                // reports the failure instead.
                copy = QImage();
            }
            // The queued call runs copyDone in the thread this object lives in, so the layers and
            // widgets are not touched by the worker.
            QMetaObject::invokeMethod(
                this, [this, id, copy = std::move(copy)] { copyDone(id, copy); }, Qt::QueuedConnection);
        });
        // Adding the entry after the thread has started is fine: the queued result cannot run
        // before this handler returns to the event loop, so joinWorker will find it.
        m_workers.push_back(std::move(worker));
        // The pen controls stay disabled for now; copyDone goes on to enableDrawing.
        return;
    }
    enableDrawing();
}

void TDrawingArea::copyDone(std::uint64_t id, const QImage &copy)
{
    // Joined before any check, so that an outdated worker is removed from the list as well.
    joinWorker(id);
    if (m_copyWorker != id || m_stopped)
        return;
    // Lifts the block in DrawPixel.
    m_copyWorker = 0;
    TForm1 &f = m_form;
    // Drawing mode may have ended while the copy was made.
    if (!f.DrawingActive || !f.IEVPrinting)
        return;
    TLayerModel &layers = f.IEVPrinting->Layers();
    // The same pixels, now the view's own: its preview stays as it is.
    if (!copy.isNull() && layers.Layer(0).ImageSerial == m_copyOf) {
        if (QImage *image = layers.EditImage(0))
            *image = copy;
        layers.EditDone(0, QRect());
    }
    // Also reached when the copy failed or the layer changed. Drawing still works then, because
    // QImage parts shared pixels by itself at the first write, only on this thread.
    enableDrawing();
}

void TDrawingArea::enableDrawing()
{
    TForm1 &f = m_form;
    setDrawingControlsEnabled(true);
    TLayerModel &layers = f.IEVPrinting->Layers();
    if (layers.Count() > kPenLayer) {
        drawPenCursor();
        layers.SetCurrent(kPenLayer);
    }
    f.IEVPrinting->Update();
}

// Redraws the pen outline from the current size and shape. The callers make sure that the view and
// the pen layer exist. The position goes back to 0, 0 until the next mouse move places it.
void TDrawingArea::drawPenCursor()
{
    TLayerModel &layers = m_form.IEVPrinting->Layers();
    // One pixel larger than the pen each way: a size of 5 gives a 6 by 6 layer.
    layers.SetDisplaySize(kPenLayer, m_penSize + 1, m_penSize + 1);
    layers.SetPos(kPenLayer, 0, 0);
    layers.SetItems(kPenLayer, PenCursorItems(m_penSize, m_penRound));
}

// Brings the cursor in line after a change of colour, shape or size. Outside drawing mode it does
// nothing, and the new values are picked up by enableDrawing.
void TDrawingArea::Drawing_PenSyzeChange()
{
    TForm1 &f = m_form;
    if (!f.DrawingActive || !f.IEVPrinting)
        return;
    TLayerModel &layers = f.IEVPrinting->Layers();
    // Fills up to the pen layer: with one layer present, two are added.
    while (layers.Count() <= kPenLayer)
        layers.AddOverlay();
    layers.SetCurrent(kPenLayer);
    drawPenCursor();
    layers.SetVisible(kPenLayer, true);
    layers.SetCurrent(0);
    f.IEVPrinting->Update();
}

void TDrawingArea::ButtonDrawingColorClick()
{
    m_penColor = m_penColor != kPenBlack ? kPenBlack : kPenWhite;
    updateGlyphs();
    Drawing_PenSyzeChange();
}

void TDrawingArea::ButtonDrawingTypeClick()
{
    m_penRound = !m_penRound;
    updateGlyphs();
    Drawing_PenSyzeChange();
}

void TDrawingArea::SpinEdditPenSizeChange()
{
    // The clamp repeats the spin box's own range, so the pen size stays valid whatever the control
    // holds. Without the control the size is left as it was.
    if (auto *spin = m_form.Control<QSpinBox>(QStringLiteral("SpinEdditPenSize")))
        m_penSize = std::clamp(spin->value(), kPenSizeMin, kPenSizeMax);
    Drawing_PenSyzeChange();
}

// Stamps the pen at an image pixel counted from the top left. Stamps that arrive while the copy is
// being made are dropped, not kept for later.
void TDrawingArea::DrawPixel(int x, int y)
{
    TLayeredView *view = m_form.IEVPrinting;
    if (!view || m_copyWorker)
        return;
    TLayerModel &layers = view->Layers();
    layers.SetCurrent(0);
    const QImage &shown = layers.Layer(0).Image;
    // Tests the given point only; the pen itself may reach over the edge. A null image has a width
    // of 0, so every point is refused.
    if (x < 0 || y < 0 || x >= shown.width() || y >= shown.height())
        return;
    QImage *image = layers.EditImage(0);
    const QRect written = image ? StampPen(*image, x, y, m_penSize, m_penRound, m_penColor) : QRect();
    // Passes on just the rectangle that was written, so the layer model knows which part changed.
    // It is empty if there was no image to edit.
    layers.EditDone(0, written);
}

void TDrawingArea::GeneratingChanged(bool generating)
{
    // Only the way into drawing mode is blocked. A session already running is not ended here.
    if (auto *edit = m_form.Control<QPushButton>(QStringLiteral("ButtonDrawingEnable")))
        edit->setEnabled(!generating);
}

// ---- The print view's mouse -----------------------------------------------------

void TDrawingArea::IEVPrintingMouseDown(Qt::MouseButton button, QPoint bitmap)
{
    TForm1 &f = m_form;
    TLayeredView *view = f.IEVPrinting;
    if (!view)
        return;
    TLayerModel &layers = view->Layers();
    const TLayer &base = layers.Layer(0);
    // Makes the position relative to the image: a layer placed at 10 and a mouse at 25 give pixel
    // 15.
    const int bx = bitmap.x() - base.PosX, by = bitmap.y() - base.PosY;
    // In drawing mode a press goes to the pen alone. It changes neither the status text nor the
    // current marker point.
    if (f.DrawingActive) {
        layers.SetCurrent(kPenLayer);
        if (button == Qt::RightButton) {
            // Stamping at once means a click without any movement still leaves a dot. The flag
            // then lets the mouse moves continue the stroke.
            DrawPixel(bx, by);
            m_penDown = true;
        }
        return;
    }
    if (base.Image.isNull())
        return;
    // Marker coordinates count Y from the bottom edge: with a height of 100, row 0 becomes 99.
    const int up = base.Image.height() - by - 1;
    if (f.StatusPanelImage)
        f.StatusPanelImage->setText(pressText(bx, up));
    // Any button shows the position; only the right one also moves the current point and the
    // camera.
    if (button != Qt::RightButton)
        return;
    m_markers.Current.X = bx;
    m_markers.Current.Y = up;
    // Only the current point's cursor is to show here, while a pick on the calibration sheet turns
    // on both flags.
    m_markers.CursorsEnabled = false;
    m_markers.CursorCurrentEnabled = true;
    f.Hooks().print->DrawCursors(f, view);
    // The camera follows the click only while the editing sheet is in front. On the other print
    // tabs just the marker moves.
    if (f.PCTabsPrint && f.PCTabsPrint->currentWidget() == f.TSPrintEditing)
        moveCameraTo(bx, up);
}

void TDrawingArea::moveCameraTo(int bx, int yFromBottom)
{
    TMachineLink *link = m_form.MachineLink();
    // Untransformed conversions give 0: that would send the camera to 0, 0.
    if (!link || !link->ControllerOnline() || !m_markers.IsTransformed)
        return;
    // Image pixels, with Y from the bottom, are converted through the marker transform into a
    // carriage position for the camera.
    const TLaserOffset target{m_markers.GetCameraX(bx), m_markers.GetCameraY(yFromBottom)};
    // The target is worked out against the controller's last X and Y reports, and the resulting
    // reports go out through the window's WriteHID.
    SendMoveTo(link->ReportBuffers[Cmd::SET_X], link->ReportBuffers[Cmd::SET_Y], target,
               [this](const TMcuReport &report) { return m_form.WriteHID(report); });
}

void TDrawingArea::IEVPrintingMouseMove(QPoint bitmap)
{
    TForm1 &f = m_form;
    TLayeredView *view = f.IEVPrinting;
    if (!view)
        return;
    TLayerModel &layers = view->Layers();
    const TLayer &base = layers.Layer(0);
    if (base.Image.isNull())
        return;
    const int bx = bitmap.x() - base.PosX, by = bitmap.y() - base.PosY;
    if (f.StatusPanelImage)
        f.StatusPanelImage->setText(moveText(bx, base.Image.height() - by - 1));
    if (!f.DrawingActive)
        return;
    // The cursor position is relative to the image, so the layer's own offset is added back for
    // the view.
    const QPoint at = PenCursorPos(bx, by, m_penSize);
    layers.SetPos(kPenLayer, base.PosX + at.x(), base.PosY + at.y());
    if (m_penDown)
        DrawPixel(bx, by);
    // One refresh after both steps shows the moved cursor and the new stamp together.
    view->Update();
}

// Releasing any button lifts the pen. If drawing mode has ended in between, startOperation has
// already cleared the flag.
void TDrawingArea::IEVPrintingMouseUp(Qt::MouseButton)
{
    if (m_form.DrawingActive)
        m_penDown = false;
}

// ---- Save and Cancel ------------------------------------------------------------

void TDrawingArea::ButtonDrawingSaveClick()
{
    startOperation(TDrawingOperationType::doSave);
}

void TDrawingArea::ButtonDrawingCanselClick()
{
    startOperation(TDrawingOperationType::doCancel);
}

// Ends drawing mode for both Save and Cancel, then queues the actual work. The log window cannot
// be closed from here until OnDrawingComplete releases it.
void TDrawingArea::startOperation(TDrawingOperationType operation)
{
    TForm1 &f = m_form;
    // The mode and the controls are switched off before ProcessMessages runs below. Otherwise a
    // click handled there could draw again or start a second operation.
    f.DrawingActive = false;
    m_penDown = false;
    setDrawingControlsEnabled(false);
    if (operation == TDrawingOperationType::doCancel && f.IEVPrinting) {
        f.IEVPrinting->Layers().SetVisible(kPenLayer, false);
        f.IEVPrinting->Update();
    }
    TDialogHooks &dialogs = *f.Hooks().dialogs;
    dialogs.ShowLogWindow(f);
    log(f.GetTextOrDefault(operation == TDrawingOperationType::doSave ? "Saving_changes"
                                                                      : "Undoing_changes"));
    dialogs.SetLogCloseEnabled(f, false);
    f.Hooks().shell->ProcessMessages();
    // The work runs from the event loop, after the log line has been shown.
    QMetaObject::invokeMethod(
        this, [this, operation] { OnDrawingComplete(runOperation(operation)); }, Qt::QueuedConnection);
}

// Does the work of Save or Cancel and reports failures in the result instead of throwing, so
// OnDrawingComplete always gets to unlock the log window.
TDrawingOperationResult TDrawingArea::runOperation(TDrawingOperationType operation)
{
    TDrawingOperationResult result;
    result.Operation = operation;
    TForm1 &f = m_form;
    try {
        if (!f.IEVPrinting || !f.FPrintOriginalImage)
            throw std::runtime_error("no print view");
        TLayerModel &layers = f.IEVPrinting->Layers();
        layers.SetCurrent(0);
        const QImage shown = layers.Layer(0).Image;
        // Save makes the shown image the new original, including effects applied to it. Cancel
        // puts the original back, which also takes back applied effects, since an Apply changes
        // layer 0 only.
        if (operation == TDrawingOperationType::doSave) {
            // The new original is complete before it replaces the old one.
            QImage next = shown.format() == QImage::Format_Grayscale8 || shown.isNull()
                              ? shown
                              : shown.convertToFormat(QImage::Format_Grayscale8);
            // QImage reports a failed conversion as a null image. Throwing here keeps the old
            // original and leads to the memory message.
            if (next.isNull() && !shown.isNull())
                throw std::bad_alloc();
            *f.FPrintOriginalImage = next;
        } else if (!f.FPrintOriginalImage->isNull()) {
            layers.SetImage(0, *f.FPrintOriginalImage);
        }
        result.Success = true;
    } catch (const std::bad_alloc &) {
        // Has to come before the general handler, because bad_alloc is itself a std::exception.
        result.ErrorMessage = f.GetTextOrDefault("Memory_allocation_error");
    } catch (const std::exception &e) {
        result.ErrorMessage = QString::fromLocal8Bit(e.what());
    }
    return result;
}

void TDrawingArea::OnDrawingComplete(const TDrawingOperationResult &result)
{
    TForm1 &f = m_form;
    if (result.Success)
        log(f.GetTextOrDefault("Operation_completed_successfully"));
    else
        log(Format(f.GetTextOrDefault("Error_s"), {result.ErrorMessage}));
    // Removes the cursor's drawing but keeps the layer, which the next session uses again.
    if (f.IEVPrinting && f.IEVPrinting->LayersCount() > kPenLayer) {
        TLayerModel &layers = f.IEVPrinting->Layers();
        layers.SetCurrent(kPenLayer);
        layers.ClearItems(kPenLayer);
        f.IEVPrinting->Update();
    }
    // Runs after success and failure alike; without it the log window would stay locked.
    f.Hooks().dialogs->SetLogCloseEnabled(f, true);
}

// ---- Effects --------------------------------------------------------------------

void TDrawingArea::ButtonApplyImageEffectsClick()
{
    // Checks the input, reads the bars and starts a worker that computes the result. It starts
    // from the original image, not the shown one, so repeated Applies do not add up and pen
    // strokes not yet saved are not part of it.
    TForm1 &f = m_form;
    TDialogHooks &dialogs = *f.Hooks().dialogs;
    if (!f.FPrintOriginalImage || f.FPrintOriginalImage->isNull()) {
        dialogs.ShowLogWindow(f);
        log(f.GetTextOrDefault("Error_original_image_missing"));
        dialogs.SetLogCloseEnabled(f, true);
        return;
    }
    auto position = [&f](const char *name) {
        const auto *bar = f.Control<QSlider>(QString::fromLatin1(name));
        return bar ? bar->value() : 0;
    };
    // The bars are read here, before the thread starts, because widgets may only be used from the
    // GUI thread.
    const TEffectParams params = ImageEffectParams(
        position("TrackBarDilateKSX"), position("TrackBarDilateKSY"), position("TrackBarNoiseReductionKS"));
    if (!f.IEVPrinting)
        return;
    // The newest Apply wins: one under way is dropped (its worker runs out).
    dialogs.ShowLogWindow(f);
    log(f.GetTextOrDefault("Applying_image_effects"));
    dialogs.SetLogCloseEnabled(f, true);
    const QImage source = *f.FPrintOriginalImage; // shared, not copied
    auto worker = std::make_unique<TWorker>();
    const std::uint64_t id = worker->Id = ++m_workerSerial;
    // Replacing the id is what drops an earlier Apply: its result no longer matches in
    // effectsDone.
    m_effectWorker = id;
    // The cache key and the layer serial record what the result is based on, so effectsDone can
    // tell whether either image was replaced or edited.
    m_effectSource = source.cacheKey();
    m_effectShown = f.IEVPrinting->Layer(0).ImageSerial;
    worker->Thread = std::thread([this, id, source, params] {
        QImage result;
        try {
            // The worker writes into a layer model of its own, so the view's layers are left to
            // the GUI thread. A failure leaves result null, which effectsDone reports as an error.
            TLayerModel staging;
            if (ApplyImageOptimization(source, &staging, params))
                result = staging.Layer(0).Image;
        } catch (const std::exception &) {
            result = QImage();
        }
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result)] { effectsDone(id, result); }, Qt::QueuedConnection);
    });
    m_workers.push_back(std::move(worker));
}

// Gives up the awaited result without stopping its thread, which runs to its end and is joined in
// effectsDone. With nothing under way, no log line is written.
void TDrawingArea::CancelEffects()
{
    if (m_effectWorker == 0)
        return;
    m_effectWorker = 0;
    log(m_form.GetTextOrDefault("Image_effects_cancelled"));
}

void TDrawingArea::effectsDone(std::uint64_t id, const QImage &result)
{
    joinWorker(id);
    // The worker is already joined at this point, so an outdated result needs no further cleaning
    // up.
    if (m_effectWorker != id || m_stopped)
        return; // a newer Apply, or cancelled
    m_effectWorker = 0;
    TForm1 &f = m_form;
    TDialogHooks &dialogs = *f.Hooks().dialogs;
    if (result.isNull()) {
        dialogs.ShowLogWindow(f);
        log(f.GetTextOrDefault("Image_processing_error"));
        dialogs.SetLogCloseEnabled(f, true);
        return;
    }
    // Made from what is no longer there: the image stays as it is.
    if (!f.IEVPrinting || !f.FPrintOriginalImage || f.FPrintOriginalImage->cacheKey() != m_effectSource ||
        f.IEVPrinting->Layer(0).ImageSerial != m_effectShown || f.DrawingActive) {
        // Reached if the original or the shown image changed since the click, or drawing has
        // begun. Showing the result would overwrite newer work.
        log(f.GetTextOrDefault("Image_effects_cancelled"));
        return;
    }
    TLayerModel &layers = f.IEVPrinting->Layers();
    layers.SetCurrent(0);
    // Only the view gets the result. The original stays untouched until a drawing Save takes the
    // shown image over.
    layers.SetImage(0, result);
    f.IEVPrinting->Update();
    f.IEVPrinting->Fit();
    const QImage &shown = f.IEVPrinting->Layer(0).Image;
    // Decoded from UTF-8 because the multiplication sign is not an ASCII character.
    f.StatusPanelImageInfoWH->setText(Format(QString::fromUtf8("%d×%d px"), {shown.width(), shown.height()}));
    log(f.GetTextOrDefault("Image_effects_applied"));
}

// Updates the value labels only; the image waits for Apply. The thickness labels show the bar
// position itself, the noise label the kernel size derived from it.
void TDrawingArea::TrackBarImageEffectsChange()
{
    TForm1 &f = m_form;
    auto set = [&f](const char *label, const QString &text) {
        if (auto *l = f.Control<QLabel>(QString::fromLatin1(label)))
            l->setText(text);
    };
    auto position = [&f](const char *name) {
        const auto *bar = f.Control<QSlider>(QString::fromLatin1(name));
        return bar ? bar->value() : 0;
    };
    set("LabelNoiseReductionKS", QString::number(NoiseReductionKernel(position("TrackBarNoiseReductionKS"))));
    set("LabelDilateKSX", QString::number(position("TrackBarDilateKSX")));
    set("LabelDilateKSY", QString::number(position("TrackBarDilateKSY")));
}

} // namespace zrm
