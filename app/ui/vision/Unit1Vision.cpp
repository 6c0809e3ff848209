// The vision area in the main window: the camera-server client's window side.
#include "Unit1Vision.h"

#include "Format.h"
#include "LayeredView.h"
#include "NativeSplash.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit1CameraMoves.h"
#include "Unit1DataSets.h"
#include "Unit1HoleSearch.h"
#include "Unit1Settings.h"
#include "Unit5.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

namespace zrm
{

namespace
{

// Runs fn at the end of the scope, also when it is left by an exception.
template <class F> struct TFinally {
    F fn;
    // The destructor is noexcept by default, so an exception thrown by fn ends the program. The
    // object needs a name at its point of use: an unnamed one would run fn at the end of its own
    // statement, not of the scope.
    ~TFinally() { fn(); }
};
// Lets the lambda's type be deduced from the braces, since a lambda type can't be written out.
template <class F> TFinally(F) -> TFinally<F>;

} // namespace

// A null clock is replaced by a default one, so m_clock can be dereferenced without a test. The
// factory may stay empty; FormCreate_BridgeInit then leaves m_capture null.
TVisionBinding::TVisionBinding(std::shared_ptr<TBridgeClock> clock, TCaptureFactory capture)
    : m_clock(clock ? std::move(clock) : std::make_shared<TBridgeClock>()), m_captureFactory(std::move(capture))
{
}

TVisionBinding::~TVisionBinding() = default;

// Gives nullptr when the form has no vision hook or when the hook is of another class, so callers
// have to test the result.
TVisionBinding *VisionBindingOf(TForm1 &form)
{
    return dynamic_cast<TVisionBinding *>(form.Hooks().vision.get());
}

QString TVisionBinding::text(TForm1 &form, const char *key) const
{
    return form.GetTextOrDefault(QString::fromLatin1(key));
}

void TVisionBinding::splash(TForm1 &form, const char *key)
{
    SetSplashStatus(text(form, key));
}

// Does the one-time setup for a form; a second call with the same form returns at once. m_form is
// set before the work starts, so a call that comes back here during the setup returns too and
// connects nothing twice.
void TVisionBinding::ensure(TForm1 &form)
{
    if (m_form == &form)
        return;
    m_form = &form;
    TForm1 *f = &form;

    // The rotation items, before the settings select one.
    if (auto *rotate = form.Control<QComboBox>("CBCamRotate"); rotate && rotate->count() == 0)
        rotate->addItems({QString::fromUtf8("0°"), QString::fromUtf8("90°"), QString::fromUtf8("180°"),
                          QString::fromUtf8("270°")});
    bindSettings(form);
    // The three helpers are created and bound one after the other, and SetMarking comes last
    // because it hands m_moves a plain pointer to the data-set panel, which has to exist by then.
    // The panel stays owned by m_dataSets.
    m_moves = std::make_unique<TCameraMoves>(form);
    m_moves->Bind();
    m_holeSearch = std::make_unique<THoleSearch>(form, *this);
    m_holeSearch->Bind();
    m_dataSets = std::make_unique<TDataSetPanel>(form, *this);
    m_dataSets->Bind();
    m_moves->SetMarking(m_dataSets.get());

    // Qt emits clicked for the operator's click but not for setChecked. Code that changes the box
    // and wants this handler to run has to start it itself.
    if (auto *box = form.Control<QCheckBox>("CBUsePythonBridge"))
        QObject::connect(box, &QCheckBox::clicked, &form, [this, f] { CBUsePythonBridgeClick(*f); });
    if (auto *box = form.Control<QCheckBox>("CBVideoStartStop"))
        QObject::connect(box, &QCheckBox::clicked, &form, [this, f] { CBVideoStartStopClick(*f); });
    // Qt emits activated only for a choice made by the operator. Filling the list or calling
    // setCurrentIndex from code therefore doesn't count as a change of camera.
    if (auto *combo = form.Control<QComboBox>("CoBCamera"))
        QObject::connect(combo, &QComboBox::activated, &form, [this, f] { CoBCameraCloseUp(*f); });
    if (auto *combo = form.Control<QComboBox>("CoBCameraResolution"))
        QObject::connect(combo, &QComboBox::activated, &form, [this, f] { CoBCameraResolutionChange(*f); });
    if (form.BridgeRetryTimer)
        QObject::connect(form.BridgeRetryTimer, &QTimer::timeout, &form,
                         [this, f] { BridgeRetryTimerTimer(*f); });
    // Frames are flipped and turned on the video thread: it follows the three controls.
    for (const char *name : {"CBRotateH", "CBRotateV"})
        if (auto *box = form.Control<QCheckBox>(name))
            QObject::connect(box, &QCheckBox::toggled, &form, [this, f] { applyOrientation(*f); });
    // currentIndexChanged also reports changes made by code, so a rotation set by the settings
    // reaches the video thread as well as one picked by hand.
    if (auto *rotate = form.Control<QComboBox>("CBCamRotate"))
        QObject::connect(rotate, &QComboBox::currentIndexChanged, &form, [this, f] {
            applyOrientation(*f);
            CBCamRotateChange(*f);
        });
    if (auto *box = form.Control<QCheckBox>("chkShowCaptureBtn"))
        QObject::connect(box, &QCheckBox::toggled, &form, [this, f] { chkShowCaptureBtnClick(*f); });
    if (form.TimerCamUpdate)
        QObject::connect(form.TimerCamUpdate, &QTimer::timeout, &form, [this, f] { TimerCamUpdateTimer(*f); });
    // A click gives the view the focus, so the jog keys work from it.
    if (form.IEVCamera)
        form.IEVCamera->setFocusPolicy(Qt::ClickFocus);
    // The toggled signal comes only with a change, so the handler is run once here to match the
    // window to the box's present state.
    chkShowCaptureBtnClick(form);
    arrangeControls(form);
    // No frame yet: Auto Center and the capture wait for one.
    UpdateFrameControls(form);
}

// Ties the camera choice to the settings: for each key the first function takes the value over on
// loading and the second writes it on saving. Without a settings binding nothing is tied and the
// state keeps its defaults.
void TVisionBinding::bindSettings(TForm1 &form)
{
    TSettingsBinding *settings = SettingsBindingOf(form);
    if (!settings)
        return;
    TForm1 *f = &form;
    TSettingsBindings &b = settings->Bindings();
    b.BindKey(
        "Cam_DeviceIndex",
        [this](const TSettingsValues &v, bool) { m_state.SavedCameraIndex = v.Integer("Cam_DeviceIndex"); },
        [this](TSettingsValues &v) { v.SetInteger("Cam_DeviceIndex", m_state.SavedCameraIndex); });
    b.BindKey(
        "Cam_ResolutionIndex",
        [this](const TSettingsValues &v, bool) {
            m_state.SavedResolutionIndex = v.Integer("Cam_ResolutionIndex");
        },
        [this](TSettingsValues &v) { v.SetInteger("Cam_ResolutionIndex", m_state.SavedResolutionIndex); });
    // The name of the server's camera chosen, else empty.
    b.BindKey(
        "Cam_DeviceName",
        [f](const TSettingsValues &v, bool) { f->FLastBridgeCamName = v.String("Cam_DeviceName"); },
        [this, f](TSettingsValues &v) {
            QString name;
            // The name is looked up by list position, which works because the camera box is filled
            // in the order of FBridgeCameras. In local mode the same position would mean another
            // camera, so an empty name is saved.
            const auto *box = f->Control<QCheckBox>("CBUsePythonBridge");
            const auto *combo = f->Control<QComboBox>("CoBCamera");
            if (box && box->isChecked() && combo) {
                const int i = combo->currentIndex();
                if (i >= 0 && i < m_state.FBridgeCameras.size())
                    name = m_state.FBridgeCameras[i].Name;
            }
            v.SetString("Cam_DeviceName", name);
        });
    // The rotation box has its items now.
    settings->BindControl("Cam_RotateDeg");
}

// Passes both flips and the rotation to whichever camera sources exist. The rotation is the item's
// position, so 3 stands for 270°; a box with no selection gives -1, which counts as 0, no
// rotation.
void TVisionBinding::applyOrientation(TForm1 &form)
{
    const auto *h = form.Control<QCheckBox>("CBRotateH");
    const auto *v = form.Control<QCheckBox>("CBRotateV");
    const auto *r = form.Control<QComboBox>("CBCamRotate");
    const bool flipH = h && h->isChecked(), flipV = v && v->isChecked();
    const int rotate = r ? std::max(0, r->currentIndex()) : 0;
    if (FBridge)
        FBridge->SetOrientation(flipH, flipV, rotate);
    if (m_capture)
        m_capture->SetOrientation(flipH, flipV, rotate);
}

// Kept apart from the other events because CBUsePythonBridgeClick takes only OnError off while it
// shuts the server connection down, then puts it back with this method.
void TVisionBinding::bindOnError(TForm1 &form)
{
    TForm1 *f = &form;
    FBridge->OnError = [this, f](TCameraBridge *, const TBridgeError &err, bool fatal) {
        OnBridgeError(*f, err, fatal);
    };
}

// The callbacks hold this binding and a plain pointer to the form, so they must not run once the
// form is gone. FormDestroy_BridgeCleanup is where they end.
void TVisionBinding::bindBridgeEvents(TForm1 &form)
{
    TForm1 *f = &form;
    FBridge->OnFrame = [this, f](TCameraBridge *, const QImage &frame) { OnBridgeFrame(*f, frame); };
    FBridge->OnLog = [this, f](TCameraBridge *, const QString &msg) { OnBridgeLog(*f, msg); };
    bindOnError(form);
    FBridge->OnCameras = [this, f](TCameraBridge *, const TCamInfoArray &c) { BridgeCamerasReceived(*f, c); };
    FBridge->OnResolutions = [this, f](TCameraBridge *, std::int32_t cam, const TResInfoArray &r) {
        BridgeResolutionsReceived(*f, cam, r);
    };
}

// Builds the bridge and the local capture after ensure has set up the controls. The callbacks are
// bound before anything is asked of the server, so no reply can come in unheard.
void TVisionBinding::FormCreate_BridgeInit(TForm1 &form)
{
    ensure(form);
    FBridge = std::make_unique<TCameraBridge>(m_clock);
    FBridge->SetHost(QStringLiteral("127.0.0.1"));
    FBridge->SetPort(m_port);
    bindBridgeEvents(form);
    m_capture = m_captureFactory ? m_captureFactory() : nullptr;
    bindLocalCapture(form);
    // The window starts with the video stopped; a language switch shows that again.
    m_statusText = [this, &form] { return text(form, "Video_Stopped"); };
    // The orientation controls may have changed before the bridge and the capture existed, when
    // applyOrientation had nothing to pass the values to. This call hands over their present
    // state.
    applyOrientation(form);
}

// Shuts down in a fixed order: the local camera, then the bridge's callbacks, its activity, the
// capture, the goodbye to the server and last the bridge itself. A second call finds both pointers
// null and does nothing.
void TVisionBinding::FormDestroy_BridgeCleanup(TForm1 &)
{
    // The local camera first: its frames and errors stop reaching the window.
    if (m_capture) {
        // Disconnected before Stop, so that nothing the capture emits while stopping reaches a
        // window that is being destroyed.
        m_capture->disconnect();
        m_capture->Stop();
        m_capture.reset();
    }
    if (!FBridge)
        return;
    TBridgeClock &clock = *m_clock;
    // 1. The list events stay bound.
    FBridge->OnFrame = nullptr;
    // An error reported during the shutdown would otherwise run OnBridgeError, which changes
    // controls and can start the retry timer again.
    FBridge->OnLog = nullptr;
    FBridge->OnError = nullptr;
    // 2.
    FBridge->SetActive(false);
    clock.Sleep(50);
    // 3.
    FBridge->StopCapture();
    clock.Sleep(30);
    // 4.
    FBridge->SendMasterGoodbyeSync(2000);
    // 5.
    clock.Sleep(20);
    // 6.
    std::unique_ptr<TCameraBridge> bridge = std::move(FBridge);
    // The move has already emptied FBridge, so code that tests it during the bridge's destruction
    // sees null and not a half-destroyed object.
    bridge.reset();
}

// Joins the four edits into a dotted address. A missing edit, an empty one or text that isn't a
// whole number counts as 0: "192", " 168 ", "" and "x" give 192.168.0.0.
QString TVisionBinding::GetCameraIP(TForm1 &form) const
{
    auto part = [&form](const char *name) {
        const auto *edit = form.Control<QLineEdit>(QString::fromLatin1(name));
        return edit ? edit->text().trimmed().toInt() : 0;
    };
    return QStringLiteral("%1.%2.%3.%4")
        .arg(part("EditVideoIP1"))
        .arg(part("EditVideoIP2"))
        .arg(part("EditVideoIP3"))
        .arg(part("EditVideoIP4"));
}

// The video can be started only with both a camera and a resolution selected. A missing box counts
// as no selection.
void TVisionBinding::UpdateVideoStartCB(TForm1 &form)
{
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    const auto *cam = form.Control<QComboBox>("CoBCamera");
    const auto *res = form.Control<QComboBox>("CoBCameraResolution");
    if (box)
        box->setEnabled(cam && res && cam->currentIndex() >= 0 && res->currentIndex() >= 0);
}

// Unchecks the video box in one of two ways. Unsuppressed, CBVideoStartStopClick runs its course
// and may set its own overlay, so callers that want another text set it afterwards. Suppressed,
// the handler returns at once and the caller has to do whatever else is needed.
void TVisionBinding::uncheckVideoBox(TForm1 &form, bool suppressed)
{
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    if (!box)
        return;
    if (!suppressed) {
        TForm1::SetCheckedRunClick(box, false);
        return;
    }
    // The earlier value is put back, not plain false, so a suppressed call made inside another one
    // doesn't end the outer suppression too soon.
    const bool before = m_state.SuppressVideoClick;
    m_state.SuppressVideoClick = true;
    TFinally restore{[this, before] { m_state.SuppressVideoClick = before; }};
    TForm1::SetCheckedRunClick(box, false);
}

// Takes the server's camera list, selects a camera and asks for its resolutions; the answer goes
// on to BridgeResolutionsReceived. A list that arrives after the operator has switched to the
// local camera is dropped here.
void TVisionBinding::BridgeCamerasReceived(TForm1 &form, const TCamInfoArray &Cameras)
{
    const auto *box = form.Control<QCheckBox>("CBUsePythonBridge");
    if (!box || !box->isChecked())
        return;
    // 1.
    if (form.BridgeRetryTimer)
        form.BridgeRetryTimer->stop();
    overlay(form, "Cam_Processing_camera_list");
    // 2.
    m_state.FBridgeCameras = Cameras;
    // The server answers again: the status says the video's state, which an error had cleared.
    if (!m_state.VideoRunning)
        setStatus(form, [this, &form] { return text(form, "Video_Stopped"); });
    auto *combo = form.Control<QComboBox>("CoBCamera");
    if (!combo)
        return;
    {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const TCamInfo &c : Cameras)
            combo->addItem(c.Name);
    }
    // 3.
    if (Cameras.isEmpty()) {
        combo->setCurrentIndex(-1);
        overlay(form, "Cam_No_cameras_found");
        UpdateVideoStartCB(form);
        return;
    }
    // 4. A saved index below 0 takes the first camera.
    int choice = std::clamp(m_state.SavedCameraIndex, 0, int(Cameras.size()) - 1);
    // The name goes before the saved position, since the server may list its cameras in another
    // order next time. With saved position 0 and the saved name found at 2, the choice is 2. If
    // two cameras share the name, the first is taken; if none has it, the position limited above
    // stands.
    if (!form.FLastBridgeCamName.isEmpty())
        for (int i = 0; i < Cameras.size(); ++i)
            if (Cameras[i].Name == form.FLastBridgeCamName) {
                choice = i;
                break;
            }
    {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(choice);
    }
    m_state.SavedCameraIndex = choice;
    splash(form, "Cam_Bridge_ready");
    overlay(form, "Cam_Loading_resolutions");
    // Index is the number the server uses for the camera and can differ from its position in the
    // list, so the position must not be sent in its place.
    FBridge->GetResolutions(Cameras[choice].Index);
}

// Fills the resolution box for the selected camera and restores the saved choice.
void TVisionBinding::BridgeResolutionsReceived(TForm1 &form, std::int32_t CamIndex, const TResInfoArray &Res)
{
    const auto *box = form.Control<QCheckBox>("CBUsePythonBridge");
    const auto *cam = form.Control<QComboBox>("CoBCamera");
    auto *combo = form.Control<QComboBox>("CoBCameraResolution");
    if (!box || !box->isChecked() || !cam || !combo)
        return;
    const int selected = cam->currentIndex();
    // A reply can arrive after another camera has been picked. Only one whose server number
    // matches the present selection is used, so the box doesn't show another camera's modes.
    if (selected < 0 || selected >= m_state.FBridgeCameras.size() ||
        m_state.FBridgeCameras[selected].Index != CamIndex)
        return;
    // Runs on each way out from here on, the empty list included, so the start box is judged by
    // the selection that is finally in place.
    TFinally after{[this, &form] { UpdateVideoStartCB(form); }};
    {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const TResInfo &r : Res)
            combo->addItem(r.Label_);
    }
    if (Res.isEmpty()) {
        splash(form, "Cam_No_resolutions_warning");
        overlay(form, "Cam_No_resolutions_found");
        return;
    }
    // A saved position past the end takes the last mode: 7 with four modes gives 3. A negative one
    // stays negative, unlike with the cameras, so nothing is selected and the overlay asks for a
    // choice.
    const int selection = std::min(m_state.SavedResolutionIndex, int(Res.size()) - 1);
    {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(std::max(selection, -1));
    }
    splash(form, "Cam_Bridge_ready");
    overlay(form, selection < 0 ? "Cam_Select_resolution_dot" : "Cam_Ready_press_start");
}

// Builds the message in the current language from the error's cause, not from a finished text, so
// it can be built again after a language switch.
QString TVisionBinding::BridgeErrorText(TForm1 &form, const TBridgeError &Err) const
{
    QString cause;
    switch (Err.Cause) {
    case TBridgeCause::Refused:
        cause = text(form, "Cam_Err_refused");
        break;
    case TBridgeCause::ConnectTimeout:
        cause = Format(text(form, "Cam_Err_connect_timeout"), {Err.TimeoutMs});
        break;
    case TBridgeCause::NoReply:
        // Milliseconds are rounded up to whole seconds: 2500 becomes 3499 / 1000 = 3, while 2000
        // stays 2. A time below one second is thus never shown as 0, unless it is 0.
        cause = Format(text(form, "Cam_Err_no_reply"), {(Err.TimeoutMs + 999) / 1000});
        break;
    case TBridgeCause::Closed:
        cause = text(form, "Cam_Err_closed");
        break;
    // Only the part before the first space is shown, so "404 Not Found" gives 404.
    case TBridgeCause::Status:
        // The code of the status line; its reason phrase is the server's English.
        cause = Format(text(form, "Cam_Err_status"), {Err.Detail.section(QLatin1Char(' '), 0, 0)});
        break;
    case TBridgeCause::BadReply:
        cause = Format(text(form, "Cam_Err_bad_reply"), {Err.Detail});
        break;
    case TBridgeCause::HostNotFound:
        cause = Format(text(form, "Cam_Err_host_not_found"), {Err.Detail});
        break;
    case TBridgeCause::Aborted:
        cause = text(form, "Cam_Err_aborted");
        break;
    case TBridgeCause::ConnectionLost:
        cause = text(form, "Cam_Err_connection_lost");
        break;
    case TBridgeCause::Other:
        cause = Format(text(form, "Cam_Err_other"), {Err.Detail.isEmpty() ? Err.Msg : Err.Detail});
        break;
    }
    return Err.StreamLost ? Format(text(form, "Cam_Err_stream_lost"), {cause}) : cause;
}

// A non-fatal error only changes the splash status. A fatal one takes the window out of video
// mode, empties the camera list and starts the retry timer.
void TVisionBinding::OnBridgeError(TForm1 &form, const TBridgeError &Err, bool Fatal)
{
    const QString Msg = BridgeErrorText(form, Err);
    // 1.
    SetSplashStatus(text(form, "Cam_Bridge_error_status") + Msg);
    // 2.
    if (!Fatal)
        return;
    // 3.
    uncheckVideoBox(form, true);
    // The empty list is also the sign for BridgeRetryTimerTimer that it still has work to do; with
    // cameras in it, the timer would stop at its next tick.
    m_state.FBridgeCameras.clear();
    m_state.VideoRunning = false;
    if (auto *box = form.Control<QCheckBox>("CBVideoStartStop"))
        box->setEnabled(false);
    SetVideoCameraOverlay(form, false, Format(text(form, "Cam_Bridge_error_retrying"), {Msg}));
    // The text follows a language switch; only a detail of the server stays as it came.
    m_overlayText = [this, &form, Err] {
        return Format(text(form, "Cam_Bridge_error_retrying"), {BridgeErrorText(form, Err)});
    };
    // No stream and no frame any more: what the status panels said of them is over.
    setStatus(form, [] { return QString(); });
    ClearVideoInfo(form, TVideoInfo::HoleSearch);
    // Armed once: every report while the server keeps failing (the watchdog's ping
    // every 2 s among them) would restart a pending retry and put it off for good.
    if (form.BridgeRetryTimer && !form.BridgeRetryTimer->isActive()) {
        form.BridgeRetryTimer->setInterval(3000);
        form.BridgeRetryTimer->start();
    }
    // The video box was unchecked with its handler suppressed, so the handler couldn't release
    // these controls. Without this step they would stay locked from when the video was started.
    for (const char *name : {"CBUsePythonBridge", "CoBCamera", "CoBCameraResolution"})
        if (auto *w = form.Control<QWidget>(QString::fromLatin1(name)))
            w->setEnabled(true);
}

// Tries the server again at each tick until a camera list has arrived or server mode is switched
// off; in both cases the timer stops itself here.
void TVisionBinding::BridgeRetryTimerTimer(TForm1 &form)
{
    // 1.
    if (auto *box = form.Control<QCheckBox>("CBVideoStartStop"))
        box->setEnabled(false);
    // 2.
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    if (!bridgeBox || !bridgeBox->isChecked() || !m_state.FBridgeCameras.isEmpty()) {
        if (form.BridgeRetryTimer)
            form.BridgeRetryTimer->stop();
        return;
    }
    // The last attempt is not cut short: a slow server gets its time-outs, and
    // what ended the attempt is what the panel says.
    if (FBridge->RequestsPending())
        return;
    // 3.
    FBridge->Reset();
    // The address is read from the edits again for each attempt. A reply to GetCameras reaches
    // BridgeCamerasReceived, which stops the timer; a failure leaves it running for the next tick.
    FBridge->SetHost(GetCameraIP(form));
    FBridge->SendMasterHello();
    FBridge->Connect();
    FBridge->GetCameras();
}

void TVisionBinding::OnBridgeFrame(TForm1 &form, const QImage &Bitmap)
{
    // The data-set marking mode drops frames too, once the data-set manager exists.
    if (!m_state.VideoRunning || DataSetMarking() || m_state.FrameBusy || form.ImageGenerating)
        return;
    // A frame that comes in while this one is being handled is dropped, not queued. TFinally
    // clears the flag even when FrameArrived throws; if it stayed set, each later frame would be
    // dropped.
    m_state.FrameBusy = true;
    TFinally done{[this] { m_state.FrameBusy = false; }};
    FrameArrived(form, Bitmap);
}

// Messages are passed on only while the debug window is visible; those that come at other times
// aren't kept.
void TVisionBinding::OnBridgeLog(TForm1 &, const QString &Msg)
{
    if (Debug && Debug->isVisible())
        Debug->AddBridgeLog(QStringLiteral("[Bridge] ") + Msg);
}


// Refreshes the camera list from the source in use. In server mode it only sends the request; the
// list comes later through BridgeCamerasReceived.
void TVisionBinding::USBCameraUpdate(TForm1 &form)
{
    const auto *box = form.Control<QCheckBox>("CBUsePythonBridge");
    if (!box || !box->isChecked()) {
        LocalCameraUpdate(form);
        return;
    }
    // While this is false, CoBCameraCloseUp and CoBCameraResolutionChange ignore selections. It
    // becomes true when this method returns, not when the server's list has come in.
    m_state.CameraListReady = false;
    TFinally ready{[this] { m_state.CameraListReady = true; }};
    EnsureLayersExist(form);
    overlay(form, "Cam_Connecting_server");
    FBridge->Connect();
    FBridge->GetCameras();
}

// Starts or stops the video according to the box's new state. Local mode is handed to
// LocalVideoStartStop; the rest of the method deals with the server only.
void TVisionBinding::CBVideoStartStopClick(TForm1 &form)
{
    // 1.
    if (m_state.SuppressVideoClick)
        return;
    auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    if (!box)
        return;
    const bool checked = box->isChecked();
    // 2. The frame buttons wait for the first frame.
    UpdateFrameControls(form);
    // Source, camera and resolution are locked while the box is checked and released when it is
    // unchecked.
    for (const char *name : {"CBUsePythonBridge", "CoBCamera", "CoBCameraResolution"})
        if (auto *w = form.Control<QWidget>(QString::fromLatin1(name)))
            w->setEnabled(!checked);
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    if (!bridgeBox || !bridgeBox->isChecked()) {
        LocalVideoStartStop(form);
        return;
    }
    // 3. Camera-server mode.
    if (m_state.FBridgeCameras.isEmpty()) {
        splash(form, "Cam_List_not_loaded_status");
        overlay(form, "Cam_List_not_loaded");
        // Suppressed, because the list is still empty: the handler would come straight back into
        // this branch.
        uncheckVideoBox(form, true);
        return;
    }
    if (!checked) {
        m_state.VideoRunning = false;
        FBridge->StopCapture();
        overlay(form, "Video_Stopped");
        setStatus(form, [this, &form] { return text(form, "Video_Stopped"); });
        ClearVideoInfo(form);
        return;
    }
    const auto *cam = form.Control<QComboBox>("CoBCamera");
    const auto *res = form.Control<QComboBox>("CoBCameraResolution");
    const int camItem = cam ? cam->currentIndex() : -1;
    const int resItem = res ? res->currentIndex() : -1;
    if (camItem < 0 || resItem < 0 || camItem >= m_state.FBridgeCameras.size())
        return;
    // Turns the position in the box into the server's own camera number; the positions are what is
    // remembered for the settings.
    const std::int32_t camIndex = m_state.FBridgeCameras[camItem].Index;
    m_state.SavedCameraIndex = camItem;
    m_state.SavedResolutionIndex = resItem;
    TResInfoArray modes;
    if (FBridge->GetCachedResolutions(camIndex, modes)) {
        if (resItem >= modes.size())
            return;
        const TResInfo &mode = modes[resItem];
        EnsureLayersExist(form);
        // Size 0 and rotation -1 match no real frame, so the values kept from the last stream
        // can't be taken for those of the new one.
        form.FLastVideoWidth = 0;
        form.FLastVideoHeight = 0;
        form.FLastRotateIndex = -1;
        form.FLastSightPath.clear();
        form.FSightNeedsReload = true;
        // Set before StartCapture, since OnBridgeFrame drops frames while it is false.
        m_state.VideoRunning = true;
        overlay(form, "Cam_Connecting_camera");
        FBridge->StartCapture(camIndex, mode.Width, mode.Height, mode.FPS, mode.FormatStr);
        // Copied because the status text is a function that is called again later, for a language
        // switch, when modes no longer exists.
        const int w = mode.Width, h = mode.Height;
        setStatus(form, [this, &form, w, h] { return Format(text(form, "Cam_Bridge_size"), {w, h}); });
        return;
    }
    // No modes cached: they are asked for; the operator starts again once they are in.
    uncheckVideoBox(form, false);
    m_state.VideoRunning = false;
    // Set after the box is unchecked: its handler has just run the stop branch and put
    // "Video_Stopped" in the overlay and the status.
    overlay(form, "Cam_Requesting_resolutions");
    setStatus(form, [this, &form] { return text(form, "Cam_Requesting_resolutions_status"); });
}

// Enables the two buttons that need a picture only when the box is checked, the video is running
// and a frame has been shown.
void TVisionBinding::UpdateFrameControls(TForm1 &form)
{
    const auto *box = form.Control<QCheckBox>("CBVideoStartStop");
    const bool frames = box && box->isChecked() && m_state.VideoRunning && m_state.FrameShown;
    for (const char *name : {"btnAddToDataset", "btnSnapToCameraCenter"})
        if (auto *w = form.Control<QWidget>(QString::fromLatin1(name)))
            w->setEnabled(frames);
}

// Handles the operator's choice of another camera: remembers it, stops a running video and loads
// the modes of the new camera.
void TVisionBinding::CoBCameraCloseUp(TForm1 &form)
{
    if (!m_state.CameraListReady)
        return;
    const auto *combo = form.Control<QComboBox>("CoBCamera");
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    const bool server = bridgeBox && bridgeBox->isChecked();
    m_state.SavedCameraIndex = combo ? combo->currentIndex() : -1;
    const int item = m_state.SavedCameraIndex;
    const bool inList = item >= 0 && item < m_state.FBridgeCameras.size();
    // BridgeCamerasReceived puts the name before the position, so with the old name left here the
    // next list would go back to the previous camera.
    if (server && inList)
        form.FLastBridgeCamName = m_state.FBridgeCameras[item].Name;
    if (m_state.VideoRunning) {
        m_state.VideoRunning = false;
        uncheckVideoBox(form, false);
        if (server) {
            // Comes after the video box is unchecked, whose handler sets an overlay of its own.
            overlay(form, "Cam_Requesting_resolutions");
            FBridge->StopCapture();
        } else {
            StopLocalCapture(form);
        }
    }
    if (server) {
        if (inList)
            FBridge->GetResolutions(m_state.FBridgeCameras[item].Index);
    } else {
        LocalCameraUpdate(form);
    }
}

// Remembers the chosen mode and stops a running video; the new mode takes effect when the operator
// starts the video again.
void TVisionBinding::CoBCameraResolutionChange(TForm1 &form)
{
    if (!m_state.CameraListReady)
        return;
    const auto *combo = form.Control<QComboBox>("CoBCameraResolution");
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    m_state.SavedResolutionIndex = combo ? combo->currentIndex() : -1;
    if (m_state.VideoRunning) {
        m_state.VideoRunning = false;
        uncheckVideoBox(form, false);
        if (bridgeBox && bridgeBox->isChecked())
            FBridge->StopCapture();
        else
            StopLocalCapture(form);
    }
    CamResUpdate(form);
    UpdateVideoStartCB(form);
    if (combo && combo->currentIndex() >= 0)
        overlay(form, "Cam_Ready_press_start");
}

// Switches between the camera server and the local camera. The bridge stays alive in both modes;
// leaving server mode resets it and empties the lists.
void TVisionBinding::CBUsePythonBridgeClick(TForm1 &form)
{
    auto *box = form.Control<QCheckBox>("CBUsePythonBridge");
    if (!box || !FBridge)
        return;
    const bool checked = box->isChecked();
    // 1.
    for (const char *name : {"EditVideoIP1", "EditVideoIP2", "EditVideoIP3", "EditVideoIP4"})
        if (auto *w = form.Control<QWidget>(QString::fromLatin1(name)))
            w->setEnabled(!checked);
    if (!checked && form.BridgeRetryTimer && form.BridgeRetryTimer->isActive())
        form.BridgeRetryTimer->stop();
    // 2.
    if (checked) {
        FBridge->SetHost(GetCameraIP(form));
        FBridge->SendMasterHello();
        FBridge->StopCapture();
        splash(form, "Cam_Switching_to_server");
        if (m_state.VideoRunning) {
            splash(form, "Cam_Releasing_camera");
            m_state.VideoRunning = false;
            // The source box already says server mode, so the video box's handler would take the
            // server branch. The local capture has to be stopped here.
            StopLocalCapture(form);
            uncheckVideoBox(form, false);
            overlay(form, "Cam_Connecting_server");
        }
        splash(form, "Cam_Scanning_cameras");
        USBCameraUpdate(form);
        return;
    }
    // 3.
    FBridge->OnError = nullptr;
    if (form.BridgeRetryTimer)
        form.BridgeRetryTimer->stop();
    SetVideoCameraOverlay(form, false, QString());
    // OnError is unbound during the reset and the stop. An error raised by them would otherwise
    // count as a lost server, put up the retry message and start the timer that was just stopped.
    // bindOnError below connects it again.
    FBridge->Reset();
    FBridge->StopCapture();
    m_state.FBridgeCameras.clear();
    m_state.VideoRunning = false;
    uncheckVideoBox(form, false);
    for (const char *name : {"CoBCamera", "CoBCameraResolution"})
        if (auto *combo = form.Control<QComboBox>(QString::fromLatin1(name))) {
            // The signals are held back, so emptying the boxes isn't taken for a new selection.
            const QSignalBlocker block(combo);
            combo->clear();
        }
    bindOnError(form);
    EnsureLayersExist(form);
    overlay(form, "Cam_Select_camera_and_resolution");
    USBCameraUpdate(form);
    splash(form, "Cam_Local_driver_active");
}

void TVisionBinding::LoadTrainProfileList(TForm1 &form)
{
    // m_moves exists only after ensure, and this may be the first call the binding gets.
    ensure(form);
    m_moves->LoadTrainProfileList();
}

// Pauses whichever camera is running, shows the given text and returns whether there was anything
// to pause. The server's stream is only made inactive, with the video box left checked, while the
// local capture is really stopped. The parameter hides the method of the same name here.
bool TVisionBinding::PauseCamera(TForm1 &form, const QString &overlay)
{
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    const auto *video = form.Control<QCheckBox>("CBVideoStartStop");
    if (FBridge && bridgeBox && video && bridgeBox->isChecked() && video->isChecked()) {
        FBridge->SetActive(false);
        SetVideoCameraOverlay(form, false, overlay);
        return true;
    }
    // The local camera: stopped, and restarted on the same camera and mode.
    form.FSavedCameraState = m_state.VideoRunning && !serverMode(form);
    if (!form.FSavedCameraState)
        return false;
    m_state.VideoRunning = false;
    StopLocalCapture(form);
    SetVideoCameraOverlay(form, false, overlay);
    return true;
}

// The counterpart of PauseCamera. The server branch goes by the two boxes; the local one goes by
// the state PauseCamera saved and returns false if no local video was running then.
bool TVisionBinding::ResumeCamera(TForm1 &form)
{
    const auto *bridgeBox = form.Control<QCheckBox>("CBUsePythonBridge");
    const auto *video = form.Control<QCheckBox>("CBVideoStartStop");
    if (FBridge && bridgeBox && video && bridgeBox->isChecked() && video->isChecked()) {
        SetVideoCameraOverlay(form, true, QString());
        FBridge->SetActive(true);
        return true;
    }
    if (!form.FSavedCameraState)
        return false;
    // Cleared first, so a second call without a new pause doesn't start the local capture again.
    form.FSavedCameraState = false;
    m_state.VideoRunning = true;
    startLocalCapture(form);
    SetVideoCameraOverlay(form, true, QString());
    return true;
}

} // namespace zrm
