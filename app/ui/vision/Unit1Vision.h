#pragma once
// The vision area in the main window: the camera-server client (TCameraBridge)
// and the window's side of it - camera and mode lists, video start and stop,
// errors with their automatic retry, the bridge log and the frames.
//
// The binding sets itself up on its first hook, FormCreate_BridgeInit, which
// runs before setting.ini is read: it makes the bridge, binds the camera keys to
// the vision state, and connects the camera controls. The local camera and the
// camera view extend it: the local branches and the frame step below are
// virtual.
//
// The local camera and the camera view (Unit1Camera.cpp): the view's three
// layers (0 the frame, 1 the sight picture, 2 the drawn layer), the message
// panel, the local camera's list, modes, start and stop, its frames and errors,
// and the list refresh one second after the system's camera list last changed.
// The sight's hooks (LoadCameraSight, RefreshDynamicSight, DrawSightCircles) are
// virtual and do nothing here.
#include "CameraBridge.h"
#include "HoleDetections.h"
#include "LocalCapture.h"
#include "MainWindowHooks.h"
#include "sorvane.h"

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace zrm
{

class TCameraMoves;
class TDataSetPanel;
class THoleSearch;
class TSightBinding;

// The camera state of the window, shared by the vision parts (the print image
// generation flag is TForm1::ImageGenerating, set by the print area).
// The neural search's last result (FDetections, FFoundCount: the first
// FFoundCount records count) is part of it: the hole search fills it and calls the
// sight's DrawSightCircles, which draws the boxes while chkCVUseNeural is checked.
struct TVisionState : THoleDetections {
    bool VideoRunning = false;       // the video runs (local capture or server stream)
    bool FrameBusy = false;          // a frame is being put into the view
    bool OverlayShown = false;       // the camera view's message panel is up
    bool FrameShown = false;         // layer 0 holds a camera frame (not the panel or a black view)
    bool SuppressVideoClick = false; // the video start box's click does nothing
    bool CameraListReady = true;     // false while a camera list is refilled
    int SavedCameraIndex = 0;        // setting Cam_DeviceIndex
    int SavedResolutionIndex = 4;    // setting Cam_ResolutionIndex
    TCamInfoArray FBridgeCameras;    // the server's camera list last received
    QString OverlayText;             // the message the panel shows
};

// Makes the local camera's capture (the production one: Qt Multimedia).
using TCaptureFactory = std::function<std::unique_ptr<TLocalCapture>()>;

class TVisionBinding : public TVisionHooks
{
public:
    explicit TVisionBinding(std::shared_ptr<TBridgeClock> clock = {}, TCaptureFactory capture = {});
    ~TVisionBinding() override;

    void FormCreate_BridgeInit(TForm1 &form) override;
    void FormDestroy_BridgeCleanup(TForm1 &form) override;
    void SetVideoCameraOverlay(TForm1 &form, bool show, const QString &text) override;
    void CBUsePythonBridgeClick(TForm1 &form) override;
    void USBCameraUpdate(TForm1 &form) override;
    bool PauseCamera(TForm1 &form, const QString &overlay) override;
    bool ResumeCamera(TForm1 &form) override;
    void EnsureLayersExist(TForm1 &form) override;
    void LanguageChanged(TForm1 &form) override;
    // The train profiles of the camera moves.
    void LoadTrainProfileList(TForm1 &form) override;
    // The hole search: the neural library and the vision profiles.
    void LoadNeuralEngine(TForm1 &form) override;
    void UnloadNeuralEngine(TForm1 &form) override;
    void LoadCVProfileList(TForm1 &form) override;
    // The training data sets: the manager, made on the window's first show.
    void CreateImageManager(TForm1 &form) override;
    TDataSetPanel *DataSets() const { return m_dataSets.get(); }
    // The data-set marking mode (live frames are not shown).
    bool DataSetMarking() const;

    // The camera server's port (7788; tests reach a fake server elsewhere).
    void SetServerPort(int port) { m_port = port; }

    TVisionState &State() { return m_state; }
    TCameraBridge *Bridge() const { return FBridge.get(); }
    // The sight (Unit1Sight.h): picture, drawn layer, controls and settings_sight.ini.
    TSightBinding &Sight();
    void LoadSightSettings(TForm1 &form) override;
    TLocalCapture *Capture() const { return m_capture.get(); }
    // The camera moves, scale training and train profiles once set up, else nullptr.
    TCameraMoves *CameraMoves() const { return m_moves.get(); }
    // The hole search once set up, else nullptr.
    THoleSearch *HoleSearch() const;
    // The last result of the continuous hole detection (FDetections, FFoundCount).
    THoleDetections &Detections() { return m_state; }

    // ---- Window methods of the camera-server client ----
    QString GetCameraIP(TForm1 &form) const;
    void BridgeCamerasReceived(TForm1 &form, const TCamInfoArray &Cameras);
    void BridgeResolutionsReceived(TForm1 &form, std::int32_t CamIndex, const TResInfoArray &Res);
    void OnBridgeError(TForm1 &form, const TBridgeError &Err, bool Fatal);
    // What ended a request of the camera server, in the interface's language.
    QString BridgeErrorText(TForm1 &form, const TBridgeError &Err) const;
    void BridgeRetryTimerTimer(TForm1 &form);
    void OnBridgeFrame(TForm1 &form, const QImage &Bitmap);
    void OnBridgeLog(TForm1 &form, const QString &Msg);

    // ---- Capture control ----
    void UpdateVideoStartCB(TForm1 &form);
    void CBVideoStartStopClick(TForm1 &form);
    void CoBCameraCloseUp(TForm1 &form);
    void CoBCameraResolutionChange(TForm1 &form);
    // Auto Center and "Capture to Dataset" work on the frame in the view: they are
    // enabled only while the video runs and a camera frame is shown.
    void UpdateFrameControls(TForm1 &form);

    // ---- StatusPanelVideoInfo under the camera view ----
    // What it says is made again on a language change, and is known by what it
    // is about, so that it goes when that ends: a hole-search result with the
    // frame it was found in (the video stops or is lost), the untrained scale once
    // the scales are trained or a move went out; a hole-search result with the
    // untrained scale's hint goes on either occasion; how to train, while the
    // training waits for its right-button drag.
    enum class TVideoInfo { None, HoleSearch, ScaleNotTrained, HoleSearchUntrained, Training };
    // toLog: an instruction the narrow panel may cut; it goes whole into the log
    // window too, once while the panel says it.
    void SetVideoInfo(TForm1 &form, TVideoInfo kind, std::function<QString()> maker, bool toLog = false);
    // Clears it; with a kind, only while it says that.
    void ClearVideoInfo(TForm1 &form, std::optional<TVideoInfo> kind = std::nullopt);
    TVideoInfo VideoInfo() const { return m_videoInfo; }

    // ---- Camera view and local camera ----
    void ResizeLayersIfNeeded(TForm1 &form, int NewWidth, int NewHeight);
    void CBCamRotateChange(TForm1 &form);
    void chkShowCaptureBtnClick(TForm1 &form);
    // The system's camera list changed: one refresh 1000 ms after the last change.
    void WMDeviceChange(TForm1 &form);
    void TimerCamUpdateTimer(TForm1 &form);
    // A frame of the local camera is waiting.
    void IEVCameraFrameNotify(TForm1 &form);
    // The local capture failed: the video stops as if the box were unchecked.
    void OnCaptureError(TForm1 &form, const QString &message);

protected:
    // A frame of the server, oriented, RGB888, taken while the video runs; the
    // camera view puts it into its layer 0.
    virtual void FrameArrived(TForm1 &form, const QImage &frame);
    // The local camera's steps.
    virtual void StopLocalCapture(TForm1 &form);
    virtual void LocalCameraUpdate(TForm1 &form);
    virtual void LocalVideoStartStop(TForm1 &form);
    virtual void CamResUpdate(TForm1 &form);
    // The sight's steps.
    virtual void LoadCameraSight(TForm1 &form, const QString &sightPath);
    virtual void RefreshDynamicSight(TForm1 &form);
    virtual void DrawSightCircles(TForm1 &form);

private:
    friend class THoleSearch; // draws the detections through DrawSightCircles
    void ensure(TForm1 &form);
    void bindSettings(TForm1 &form);
    void bindBridgeEvents(TForm1 &form);
    void bindOnError(TForm1 &form);
    void applyOrientation(TForm1 &form);
    void uncheckVideoBox(TForm1 &form, bool suppressed);
    QString text(TForm1 &form, const char *key) const;
    void splash(TForm1 &form, const char *key);
    // The panel with the text of key, shown again in a new language.
    void overlay(TForm1 &form, const char *key);
    // spSkinStatusPanel1 from a text maker, run again on a language change.
    void setStatus(TForm1 &form, std::function<QString()> maker);
    void ProcessVideoFrame(TForm1 &form);
    void bindLocalCapture(TForm1 &form);
    void emptyLayers(TForm1 &form);
    void startLocalCapture(TForm1 &form);
    bool serverMode(TForm1 &form) const;
    void arrangeControls(TForm1 &form);

    TForm1 *m_form = nullptr;
    int m_port = kDefaultBridgePort;
    std::shared_ptr<TBridgeClock> m_clock;
    TVisionState m_state;
    std::unique_ptr<TCameraBridge> FBridge;
    TCaptureFactory m_captureFactory;
    std::unique_ptr<TLocalCapture> m_capture;
    std::function<QString()> m_statusText;  // makes spSkinStatusPanel1's text
    std::function<QString()> m_overlayText; // makes the panel's text, when it came from a key
    TVideoInfo m_videoInfo = TVideoInfo::None;
    std::function<QString()> m_videoInfoText; // makes StatusPanelVideoInfo's text
    QString m_videoInfoShown;                 // the text it was given last
    std::unique_ptr<TCameraMoves> m_moves;
    std::shared_ptr<TSightBinding> m_sight;
    std::unique_ptr<THoleSearch> m_holeSearch;
    std::unique_ptr<TDataSetPanel> m_dataSets;
};

// The window's vision binding, or nullptr when its hooks use another.
TVisionBinding *VisionBindingOf(TForm1 &form);

// Places the vision area's pages and panels: the camera page, the hole-search
// pages, the data-set panel; each input beside its caption.
void ArrangeVisionControls(TForm1 &form);

} // namespace zrm
