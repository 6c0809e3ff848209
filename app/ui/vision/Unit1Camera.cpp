// The camera view and the local camera: the view's layers, the message panel, the
// local camera's list, modes, start and stop, its frames and its errors.
#include "CameraOverlay.h"
#include "CameraSight.h"
#include "Format.h"
#include "LayeredView.h"
#include "QtLocalCapture.h"
#include "Unit1.h"
#include "Unit1DataSets.h"
#include "Unit1HoleSearch.h"
#include "Unit1Sight.h"
#include "Unit1Vision.h"
#include "Unit5.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace zrm
{

namespace
{

// Runs fn when the scope ends, so early returns restore state too. Objects are made in place with
// braces; a copy would run fn a second time.
template <class F> struct TFinally {
    F fn;
    ~TFinally() { fn(); }
};
// Lets the lambda's type be deduced from the braces, which an aggregate without a constructor
// needs a guide for before C++20.
template <class F> TFinally(F) -> TFinally<F>;

// Gives -1 both for a missing combo and for one with no selection, so callers handle the two cases
// alike.
int currentItem(TForm1 &form, const char *name)
{
    const auto *combo = form.Control<QComboBox>(QString::fromLatin1(name));
    return combo ? combo->currentIndex() : -1;
}

// Drops the selection, and with items also the entries, without index signals that would start the
// change handlers in the middle of an update.
void clearCombo(TForm1 &form, const char *name, bool items)
{
    if (auto *combo = form.Control<QComboBox>(QString::fromLatin1(name))) {
        const QSignalBlocker block(combo);
        if (items)
            combo->clear();
        combo->setCurrentIndex(-1);
    }
}

// The video controls under the camera view in three rows, so that no caption is
// cut in the narrow right-hand panel: the two lists after their captions; the
// flips; the start box, the sight box and the hole search.
void arrangeVideoControls(TForm1 &form)
{
    // The camera and its mode each on a row of its own, after their captions, so
    // that the chosen entries can be read whole in the narrow panel.
    const char *lists[2][2] = {{"spSkinLabel42", "CoBCamera"}, {"spSkinLabel43", "CoBCameraResolution"}};
    const char *rows[2][3] = {{"CBRotateH", "CBRotateV", nullptr},
                              {"CBVideoStartStop", "CBShowSight", "btnSnapToCameraCenter"}};
    auto *first = form.Control<QWidget>("CBVideoStartStop");
    QGridLayout *grid = nullptr;
    QBoxLayout *outer = first && first->parentWidget()
                            ? qobject_cast<QBoxLayout *>(first->parentWidget()->layout())
                            : nullptr;
    int at = -1;
    // Looks for the grid that holds the start box among the direct child layouts of the panel's
    // box layout, and remembers its position for the insertion at the end.
    for (int i = 0; outer && i < outer->count() && !grid; ++i)
        if (auto *g = qobject_cast<QGridLayout *>(outer->itemAt(i)->layout()); g && g->indexOf(first) >= 0) {
            grid = g;
            at = i;
        }
    // Nothing has been moved up to here, so a window laid out differently stays as it is.
    if (!grid)
        return;
    auto take = [&](const char *name) -> QWidget * {
        QWidget *w = name ? form.Control<QWidget>(QString::fromLatin1(name)) : nullptr;
        if (!w)
            return nullptr;
        // The captions of the lists wait with the window's other captions.
        if (w->parentWidget() != first->parentWidget()) {
            w->setParent(first->parentWidget());
            // setParent hides a widget, so one brought in from another parent has to be shown
            // again.
            w->show();
        }
        grid->removeWidget(w);
        return w;
    };
    auto *rowsLayout = new QVBoxLayout();
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(grid->verticalSpacing());
    auto *listGrid = new QGridLayout();
    listGrid->setContentsMargins(0, 0, 0, 0);
    listGrid->setVerticalSpacing(grid->verticalSpacing());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (QWidget *w = take(lists[r][c]))
                listGrid->addWidget(w, r, c);
    // The combos in column 1 get the spare width; the captions in column 0 keep theirs.
    listGrid->setColumnStretch(1, 1);
    rowsLayout->addLayout(listGrid);
    for (int r = 0; r < 2; ++r) {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        for (int c = 0; c < 3; ++c)
            if (QWidget *w = take(rows[r][c]))
                row->addWidget(w);
        row->addStretch(1);
        rowsLayout->addLayout(row);
    }
    // The new rows go directly below the old grid, which stays in place with whatever was not
    // taken out of it.
    outer->insertLayout(at + 1, rowsLayout);
    // The third row, and the status line's second row under the view, are taken
    // from the view's least height, so that the camera panel still fits in its
    // default 300 pixels.
    if (form.IEVCamera) {
        // With a status panel at least 20 high, statusRow is 22 and the view's least height
        // becomes 96 - 22 = 74; without a panel it stays 96.
        const int statusRow = form.StatusPanelVideoInfo ? form.StatusPanelVideoInfo->minimumHeight() + 2 : 0;
        form.IEVCamera->setMinimumHeight(96 - statusRow);
    }
}

QImage transparent(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// A missing check box counts as local mode.
bool TVisionBinding::serverMode(TForm1 &form) const
{
    const auto *box = form.Control<QCheckBox>("CBUsePythonBridge");
    return box && box->isChecked();
}

void TVisionBinding::overlay(TForm1 &form, const char *key)
{
    // This call clears m_overlayText, so the maker is stored after it. The maker keeps the key
    // pointer, not a copy, so the key must outlive it, as the string literals passed in this code
    // do.
    SetVideoCameraOverlay(form, false, text(form, key));
    m_overlayText = [this, &form, key] { return text(form, key); };
}

void TVisionBinding::setStatus(TForm1 &form, std::function<QString()> maker)
{
    // The maker is kept, not just its text, so that LanguageChanged can produce the line again; it
    // must be callable, as it is run at once when the panel exists.
    m_statusText = std::move(maker);
    if (form.spSkinStatusPanel1)
        form.spSkinStatusPanel1->setText(m_statusText());
}

void TVisionBinding::SetVideoInfo(TForm1 &form, TVideoInfo kind, std::function<QString()> maker, bool toLog)
{
    const QString text = maker ? maker() : QString();
    // Compared before the members are overwritten: the same kind with the same text again, say
    // once per search pass, updates the panel but is logged only the first time.
    const bool told = m_videoInfo == kind && m_videoInfoShown == text;
    m_videoInfo = maker ? kind : TVideoInfo::None;
    m_videoInfoText = std::move(maker);
    m_videoInfoShown = text;
    if (form.StatusPanelVideoInfo)
        form.StatusPanelVideoInfo->setText(text);
    if (toLog && !told && !text.isEmpty() && form.Hooks().dialogs)
        form.Hooks().dialogs->LogLine(form, text);
}

void TVisionBinding::ClearVideoInfo(TForm1 &form, std::optional<TVideoInfo> kind)
{
    // HoleSearchUntrained stands for two messages at once, so a request to clear either HoleSearch
    // or ScaleNotTrained removes it.
    const bool both = m_videoInfo == TVideoInfo::HoleSearchUntrained &&
                      (kind == TVideoInfo::HoleSearch || kind == TVideoInfo::ScaleNotTrained);
    // Without a kind the panel is cleared whatever it shows; with one, a message of another kind
    // stays.
    if (kind && *kind != m_videoInfo && !both)
        return;
    SetVideoInfo(form, TVideoInfo::None, {});
}

void TVisionBinding::LanguageChanged(TForm1 &form)
{
    if (m_statusText && form.spSkinStatusPanel1)
        form.spSkinStatusPanel1->setText(m_statusText());
    // Only while the panel still shows what was made for it.
    if (m_videoInfoText && form.StatusPanelVideoInfo &&
        form.StatusPanelVideoInfo->text() == m_videoInfoShown) {
        m_videoInfoShown = m_videoInfoText();
        form.StatusPanelVideoInfo->setText(m_videoInfoShown);
    }
    if (m_state.OverlayShown && m_overlayText && !m_state.OverlayText.isEmpty()) {
        // SetVideoCameraOverlay resets m_overlayText, so the maker is copied first and put back
        // afterwards; otherwise a second language change would leave the old text standing.
        auto maker = m_overlayText;
        SetVideoCameraOverlay(form, false, maker());
        m_overlayText = maker;
    }
    Sight().LanguageChanged(form);
    if (m_dataSets)
        m_dataSets->LanguageChanged();
    if (m_holeSearch)
        m_holeSearch->LanguageChanged();
}

// ---- Layers ----

void TVisionBinding::EnsureLayersExist(TForm1 &form)
{
    TLayeredView *view = form.IEVCamera;
    if (!view)
        return;
    TLayerModel &layers = view->Layers();
    const int current = layers.Current();
    // Puts the caller's current layer back on leaving, limited to the last valid index.
    TFinally restore{[&] { layers.SetCurrent(std::min(current, layers.Count() - 1)); }};
    // A view that has no size yet gets layers of 640 x 480; ResizeLayersIfNeeded replaces them
    // once a frame's size is known.
    int w = view->width(), h = view->height();
    if (w <= 0 || h <= 0)
        w = 640, h = 480;
    if (layers.Count() < 2)
        layers.AddLayer(transparent(w, h), QStringLiteral("Sight"));
    if (layers.Count() < 3)
        layers.AddLayer(transparent(w, h), QStringLiteral("Drawn"));
}

void TVisionBinding::ResizeLayersIfNeeded(TForm1 &form, int NewWidth, int NewHeight)
{
    TLayeredView *view = form.IEVCamera;
    if (!view || NewWidth <= 0 || NewHeight <= 0)
        return;
    TLayerModel &layers = view->Layers();
    const int current = layers.Current();
    TFinally restore{[&] { layers.SetCurrent(current); }};
    for (int i : {1, 2}) {
        // A layer that already has the right size keeps its picture. The others are replaced by
        // empty ones and lose theirs, which is why ProcessVideoFrame asks for the sight to be
        // loaded again after a resize.
        if (!layers.IsValid(i) || layers.Layer(i).Image.size() == QSize(NewWidth, NewHeight))
            continue;
        layers.SetCurrent(i);
        layers.SetImage(i, transparent(NewWidth, NewHeight));
        layers.SetPos(i, 0, 0);
    }
}

void TVisionBinding::emptyLayers(TForm1 &form)
{
    if (!form.IEVCamera)
        return;
    TLayerModel &layers = form.IEVCamera->Layers();
    for (int i = 0; i < std::min(3, layers.Count()); ++i)
        layers.SetImage(i, QImage());
    // With the images gone there is no frame to work on, so the controls that depend on one are
    // refreshed at once.
    m_state.FrameShown = false;
    UpdateFrameControls(form);
}

// ---- Message panel ----

void TVisionBinding::SetVideoCameraOverlay(TForm1 &form, bool show, const QString &message)
{
    // The flag show refers to the video, not to the message: true hides the panel, shows layers 1
    // and 2 again and ignores the text, false puts the message over the view.
    m_state.OverlayShown = !show;
    m_state.OverlayText = show ? QString() : message;
    // The old maker belongs to the old message; a caller whose text should follow the language
    // sets a new one after this call.
    m_overlayText = nullptr;
    // The panel, or the black view until the next frame: no frame to work on.
    m_state.FrameShown = false;
    UpdateFrameControls(form);
    TLayeredView *view = form.IEVCamera;
    if (!view)
        return;
    // 1.
    if (view->LayersCount() < 3)
        EnsureLayersExist(form);
    // 2.
    TLayerModel &layers = view->Layers();
    const int current = layers.Current();
    // Runs on each way out from here, including the return without a frame, so the view is fitted
    // and repainted after the layers have changed.
    TFinally restore{[&] {
        layers.SetCurrent(current);
        view->Fit();
        view->Update();
    }};
    // 3.
    layers.SetCurrent(0);
    for (int i : {1, 2})
        if (layers.IsValid(i))
            layers.SetVisible(i, show);
    // 4.-6. A black view needs a frame to be black on, like the panel.
    if (layers.Layer(0).Image.isNull() || layers.Layer(0).Image.width() < 1 ||
        layers.Layer(0).Image.height() < 1)
        layers.SetImage(0, QImage(std::max(view->viewport()->width(), 640),
                                  std::max(view->viewport()->height(), 480), QImage::Format_RGB888));
    QImage *frame = layers.EditImage(0);
    if (!frame)
        return;
    DrawCameraOverlay(*frame, show ? QString() : message);
    layers.EditDone(0, frame->rect());
}

// ---- Frames ----

void TVisionBinding::FrameArrived(TForm1 &form, const QImage &frame)
{
    TLayeredView *view = form.IEVCamera;
    if (!view || frame.isNull())
        return;
    // 2.
    view->SetLayersCurrent(0);
    if (view->LayersCount() > 1 && !view->Layer(1).Visible)
        SetVideoCameraOverlay(form, true, QString());
    // 3.
    view->SetFrame(frame);
    // SetVideoCameraOverlay resets FrameShown, so the controls are updated on the first frame
    // after a message and not again for each frame.
    if (!m_state.FrameShown) {
        m_state.FrameShown = true;
        UpdateFrameControls(form);
    }
    ProcessVideoFrame(form);
}

void TVisionBinding::ProcessVideoFrame(TForm1 &form)
{
    // The frame is flipped and turned already (on the bridge's or the capture's worker).
    if (m_state.OverlayShown)
        return;
    TLayeredView *view = form.IEVCamera;
    const QSize size = view->Layer(0).Image.size();
    const int rotate = currentItem(form, "CBCamRotate");
    // 3.
    if (size.width() != form.FLastVideoWidth || size.height() != form.FLastVideoHeight ||
        rotate != form.FLastRotateIndex) {
        // The last size and rotation are remembered so that this work is done only on a change:
        // going from 640 x 480 to 1280 x 720 replaces layers 1 and 2 and reloads the sight once.
        form.FLastVideoWidth = size.width();
        form.FLastVideoHeight = size.height();
        form.FLastRotateIndex = rotate;
        ResizeLayersIfNeeded(form, size.width(), size.height());
        form.FSightNeedsReload = true;
    }
    // 4.
    if (form.FSightNeedsReload) {
        const auto *edit = form.Control<QLineEdit>("ECameraSight1");
        LoadCameraSight(form, edit ? edit->text() : QString());
        // Cleared after loading, so the sight is not loaded again for each frame.
        form.FSightNeedsReload = false;
    }
    // 5.
    view->SetLayersCurrent(0);
    view->Update();
}

void TVisionBinding::IEVCameraFrameNotify(TForm1 &form)
{
    if (!m_capture)
        return;
    // The slot is emptied in every case, so that the next frame is announced.
    const QImage frame = m_capture->TakeFrame();
    // 1. The data-set marking mode drops frames too, once the data-set manager exists.
    if (frame.isNull() || !m_state.VideoRunning || serverMode(form) || DataSetMarking() || m_state.FrameBusy ||
        form.ImageGenerating)
        return;
    // 2.
    m_state.FrameBusy = true;
    TFinally done{[this] { m_state.FrameBusy = false; }};
    FrameArrived(form, frame);
}

void TVisionBinding::OnCaptureError(TForm1 &form, const QString &message)
{
    // The message is logged even when the camera is stopped or the server mode is on; the rest
    // applies only to a running local camera.
    if (Debug)
        Debug->AddBridgeLog(QStringLiteral("[Camera] ") + message);
    if (!m_state.VideoRunning || serverMode(form))
        return;
    // As if the operator unchecked the box.
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    if (box && box->isChecked()) {
        uncheckVideoBox(form, false);
    } else {
        // Reached when the box is missing or already unchecked, where unchecking would change
        // nothing, so the stop is done directly.
        m_state.VideoRunning = false;
        StopLocalCapture(form);
        overlay(form, "Video_Stopped");
    }
}

// ---- Local camera ----

void TVisionBinding::bindLocalCapture(TForm1 &form)
{
    // The Qt capture is made only when neither a capture nor a factory has been set; with a
    // factory but no capture, nothing is connected here.
    if (!m_capture && !m_captureFactory)
        m_capture = std::make_unique<TQtLocalCapture>();
    if (!m_capture)
        return;
    TForm1 *f = &form;
    // All three connections are queued with the form as context: the handlers run later on the
    // form's thread, whichever thread emits, and are dropped when the form is destroyed.
    QObject::connect(
        m_capture.get(), &TLocalCapture::FrameReady, &form, [this, f] { IEVCameraFrameNotify(*f); },
        Qt::QueuedConnection);
    QObject::connect(
        m_capture.get(), &TLocalCapture::ErrorOccurred, &form,
        [this, f](const QString &msg) { OnCaptureError(*f, msg); }, Qt::QueuedConnection);
    QObject::connect(
        m_capture.get(), &TLocalCapture::InputsChanged, &form, [this, f] { WMDeviceChange(*f); },
        Qt::QueuedConnection);
}

void TVisionBinding::StopLocalCapture(TForm1 &)
{
    if (m_capture)
        m_capture->Stop();
}

void TVisionBinding::startLocalCapture(TForm1 &form)
{
    const int mode = currentItem(form, "CoBCameraResolution");
    // A failed start takes the same path as a device error. OnCaptureError only stops things while
    // VideoRunning is set, so the caller sets it before calling this.
    if (!m_capture || !m_capture->Start(m_state.SavedCameraIndex, mode))
        OnCaptureError(form, Format(text(form, "Cam_Local_start_failed"), {m_state.SavedCameraIndex, mode}));
}

void TVisionBinding::LocalCameraUpdate(TForm1 &form)
{
    // 1. and 7.: the list is ready again however this ends.
    m_state.CameraListReady = false;
    TFinally ready{[this] { m_state.CameraListReady = true; }};
    auto *cam = form.Control<QComboBox>("CoBCamera");
    auto *res = form.Control<QComboBox>("CoBCameraResolution");
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    if (!cam || !res)
        return;
    // 3.
    const QStringList names = m_capture ? m_capture->RefreshInputs() : QStringList();
    {
        const QSignalBlocker block(cam);
        cam->clear();
        cam->addItems(names);
        const int saved = m_state.SavedCameraIndex;
        // The saved index is used only if the new list still has it: with 2 in store and two
        // cameras left, the result is -1 and the branch without a camera follows.
        cam->setCurrentIndex(saved >= 0 && saved < cam->count() ? saved : -1);
    }
    // 4.
    if (cam->currentIndex() < 0) {
        m_state.VideoRunning = false;
        uncheckVideoBox(form, false);
        EnsureLayersExist(form);
        StopLocalCapture(form);
        emptyLayers(form);
        clearCombo(form, "CoBCamera", false);
        clearCombo(form, "CoBCameraResolution", true);
        if (box)
            box->setEnabled(false);
        // Comes after emptyLayers, because the message needs an image in layer 0 and makes a new
        // one when it finds none.
        overlay(form, "Cam_No_cameras_found");
        // Set here too, since the guard acts only on return, after the UpdateVideoStartCB call
        // below.
        m_state.CameraListReady = true;
        UpdateVideoStartCB(form);
        return;
    }
    if (m_state.VideoRunning) {
        // 5. Refreshed during capture: the running mode stays selected.
        const int saved = m_state.SavedResolutionIndex;
        // The mode list is not read again during capture; the saved mode is selected without
        // signals. If it is out of range, both selections are dropped and the operator is asked to
        // choose.
        if (saved >= 0 && saved < res->count()) {
            const QSignalBlocker block(res);
            res->setCurrentIndex(saved);
        } else {
            clearCombo(form, "CoBCamera", false);
            clearCombo(form, "CoBCameraResolution", true);
            EnsureLayersExist(form);
            overlay(form, "Cam_Select_camera_and_resolution");
        }
    } else {
        // 6.
        const QVector<TCaptureMode> modes = m_capture->Modes(cam->currentIndex());
        {
            const QSignalBlocker block(res);
            res->clear();
            for (const TCaptureMode &m : modes)
                res->addItem(CaptureModeText(m));
            const int saved = m_state.SavedResolutionIndex;
            res->setCurrentIndex(saved >= 0 && saved < res->count() ? saved : -1);
        }
        EnsureLayersExist(form);
        overlay(form, res->currentIndex() < 0 ? "Cam_Select_resolution_dot" : "Cam_Ready_press_start");
    }
    // 7.
    if (box)
        box->setEnabled(cam->currentIndex() >= 0 && res->currentIndex() >= 0);
    m_state.CameraListReady = true;
    // Returns at once while video runs or in server mode; otherwise it prepares the layers for the
    // choice and may replace the message set above.
    CamResUpdate(form);
    UpdateVideoStartCB(form);
}

void TVisionBinding::CamResUpdate(TForm1 &form)
{
    if (serverMode(form) || m_state.VideoRunning)
        return;
    TLayeredView *view = form.IEVCamera;
    // 1.
    EnsureLayersExist(form);
    const int cam = currentItem(form, "CoBCamera");
    const int res = currentItem(form, "CoBCameraResolution");
    if (cam < 0) {
        overlay(form, "Cam_Select_camera_and_resolution");
        return;
    }
    if (res < 0) {
        overlay(form, "Cam_Select_resolution");
        return;
    }
    // A changed pair, say 0/3 becoming 0/5, stops the capture, empties the view and is stored as
    // the new choice. The next call with 0/5 finds it unchanged and takes the other branch, which
    // sizes the layers.
    if (m_state.SavedCameraIndex < 0 || m_state.SavedResolutionIndex < 0 || m_state.SavedCameraIndex != cam ||
        m_state.SavedResolutionIndex != res) {
        // 2. Another choice: the view starts empty.
        StopLocalCapture(form);
        emptyLayers(form);
        if (view)
            view->Update();
        m_state.SavedCameraIndex = cam;
        m_state.SavedResolutionIndex = res;
        form.FLastSightPath.clear();
        // Zero sizes and a rotation of -1 make the next frame count as changed, so the layers are
        // resized and the sight is reloaded.
        form.FLastVideoWidth = 0;
        form.FLastVideoHeight = 0;
        form.FLastRotateIndex = -1;
    } else if (view && m_capture) {
        // 3. The remembered choice: the layers get the mode's size.
        const QVector<TCaptureMode> modes = m_capture->Modes(cam);
        // A mode index beyond the list gives 0 x 0, and layer 0 is then emptied instead of getting
        // a black picture.
        const int W = res < modes.size() ? modes[res].Width : 0;
        const int H = res < modes.size() ? modes[res].Height : 0;
        TLayerModel &layers = view->Layers();
        const int current = layers.Current();
        TFinally restore{[&] { layers.SetCurrent(current); }};
        layers.SetCurrent(0);
        if (W > 0 && H > 0) {
            QImage black(W, H, QImage::Format_RGB888);
            black.fill(Qt::black);
            layers.SetImage(0, black);
        } else {
            layers.SetImage(0, QImage());
        }
        const auto *edit = form.Control<QLineEdit>("ECameraSight1");
        const QString sight = edit ? edit->text() : QString();
        layers.SetCurrent(1);
        // The sight is loaded only if its file exists; otherwise layer 1 is emptied so that no
        // earlier sight stays visible.
        if (QFileInfo::exists(ResolveSightPath(sight, form.ProgramFolder)))
            LoadCameraSight(form, sight);
        else
            layers.SetImage(1, QImage());
        layers.SetCurrent(2);
        // A one-pixel placeholder: the real size comes with the first frame, because
        // LocalVideoStartStop resets the remembered size after calling this method.
        layers.SetImage(2, transparent(1, 1));
        layers.SetPos(2, 0, 0);
        view->Update();
        form.FLastSightPath = sight;
        form.FLastVideoWidth = W;
        form.FLastVideoHeight = H;
        form.FLastRotateIndex = currentItem(form, "CBCamRotate");
    }
    // 4.
    RefreshDynamicSight(form);
    overlay(form, "Cam_Ready_press_start");
}

void TVisionBinding::LocalVideoStartStop(TForm1 &form)
{
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    const bool checked = box && box->isChecked();
    // Another camera has been chosen since the last update: the old one is stopped and
    // CamResUpdate takes over the new choice, without starting it here. VideoRunning is cleared
    // first, as CamResUpdate does nothing while it is set.
    if (currentItem(form, "CoBCamera") != m_state.SavedCameraIndex) {
        // 5.
        m_state.VideoRunning = false;
        StopLocalCapture(form);
        CamResUpdate(form);
        return;
    }
    if (checked) {
        // Must run before VideoRunning is set, for the same reason; it also stores a newly chosen
        // mode that the camera test above does not look at.
        CamResUpdate(form);
        TLayeredView *view = form.IEVCamera;
        if (view) {
            view->SetLayersCurrent(0);
            if (QImage *frame = view->Layers().EditImage(0)) {
                frame->fill(view->Background());
                view->Layers().EditDone(0, frame->rect());
            }
        }
        // Set before the start, because frames and errors that arrive while it is false are
        // ignored.
        m_state.VideoRunning = true;
        form.FLastVideoWidth = 0;
        form.FLastVideoHeight = 0;
        form.FLastRotateIndex = -1;
        form.FSightNeedsReload = true;
        form.FLastSightPath.clear();
        overlay(form, "Cam_Initializing");
        // The device opens in the background: no message loop is run here.
        startLocalCapture(form);
        const int res = currentItem(form, "CoBCameraResolution");
        const QVector<TCaptureMode> modes =
            m_capture ? m_capture->Modes(m_state.SavedCameraIndex) : QVector<TCaptureMode>();
        const int w = res >= 0 && res < modes.size() ? modes[res].Width : 0;
        const int h = res >= 0 && res < modes.size() ? modes[res].Height : 0;
        // A failed start may already have cleared the flag through OnCaptureError; the status line
        // must not announce a resolution then.
        if (m_state.VideoRunning) {
            if (w <= 0 || h <= 0)
                setStatus(form, [this, &form] { return text(form, "Cam_Init_status"); });
            else
                setStatus(form, [this, &form, w, h] { return Format(text(form, "Resolution_Cap"), {w, h}); });
        }
    } else {
        // Cleared before stopping, so frames and errors still queued from the device are dropped
        // when they arrive.
        m_state.VideoRunning = false;
        StopLocalCapture(form);
        overlay(form, "Video_Stopped");
        setStatus(form, [this, &form] { return text(form, "Video_Stopped"); });
    }
    ClearVideoInfo(form);
}

void TVisionBinding::CBCamRotateChange(TForm1 &form)
{
    if (!m_state.VideoRunning)
        return;
    // The reload waits for the next frame, where ProcessVideoFrame does it; -1 matches no rotation
    // index of a selected entry, so the layer sizes are checked as well.
    form.FSightNeedsReload = true;
    form.FLastRotateIndex = -1;
}

void TVisionBinding::arrangeControls(TForm1 &form)
{
    arrangeVideoControls(form);
    ArrangeVisionControls(form);
}

void TVisionBinding::chkShowCaptureBtnClick(TForm1 &form)
{
    const auto *box = form.Control<QCheckBox>("chkShowCaptureBtn");
    // The button is hidden both when the box is unchecked and when it does not exist.
    if (auto *button = form.Control<QWidget>("btnAddToDataset"))
        button->setVisible(box && box->isChecked());
}

void TVisionBinding::WMDeviceChange(TForm1 &form)
{
    if (serverMode(form) || !form.TimerCamUpdate)
        return;
    // Each change restarts the count.
    form.TimerCamUpdate->setInterval(1000);
    // Starting a running timer begins its interval again: changes at 0, 400 and 900 ms lead to one
    // update at about 1900 ms, once the devices have settled.
    form.TimerCamUpdate->start();
}

void TVisionBinding::TimerCamUpdateTimer(TForm1 &form)
{
    USBCameraUpdate(form);
    // Stopped after the update, so that a burst of device changes leads to one refresh and not to
    // one each second.
    if (form.TimerCamUpdate)
        form.TimerCamUpdate->stop();
}

} // namespace zrm
