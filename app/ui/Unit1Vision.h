#pragma once
// The vision area in the main window: the camera-server client (TCameraBridge)
// and the window's side of it - camera and mode lists, video start and stop,
// errors with their automatic retry, the bridge log and the frames.
//
// The binding sets itself up on its first hook, FormCreate_BridgeInit, which
// runs before setting.ini is read: it makes the bridge, binds the camera keys to
// the vision state, and connects the camera controls. The local camera and the
// camera view extend it: the local branches and the frame step below are
// virtual and do nothing here.
#include "CameraBridge.h"
#include "MainWindowHooks.h"

#include <QImage>
#include <QString>

#include <memory>

namespace zrm
{

class TCameraMoves;

// The camera state of the window, shared by the vision parts.
struct TVisionState {
    bool VideoRunning = false;       // the video runs (local capture or server stream)
    bool FrameBusy = false;          // a frame is being put into the view
    bool ImageGenerating = false;    // the print image is being generated
    bool OverlayShown = false;       // the camera view's message panel is up
    bool SuppressVideoClick = false; // the video start box's click does nothing
    bool CameraListReady = true;     // false while a camera list is refilled
    int SavedCameraIndex = 0;        // setting Cam_DeviceIndex
    int SavedResolutionIndex = 4;    // setting Cam_ResolutionIndex
    TCamInfoArray FBridgeCameras;    // the server's camera list last received
    QString OverlayText;             // the message the panel shows
};

class TVisionBinding : public TVisionHooks
{
public:
    explicit TVisionBinding(std::shared_ptr<TBridgeClock> clock = {});
    ~TVisionBinding() override;

    void FormCreate_BridgeInit(TForm1 &form) override;
    void FormDestroy_BridgeCleanup(TForm1 &form) override;
    void SetVideoCameraOverlay(TForm1 &form, bool show, const QString &text) override;
    void CBUsePythonBridgeClick(TForm1 &form) override;
    void USBCameraUpdate(TForm1 &form) override;
    bool PauseCamera(TForm1 &form, const QString &overlay) override;
    bool ResumeCamera(TForm1 &form) override;
    // The train profiles of the camera moves.
    void LoadTrainProfileList(TForm1 &form) override;

    // The camera server's port (7788; tests reach a fake server elsewhere).
    void SetServerPort(int port) { m_port = port; }

    TVisionState &State() { return m_state; }
    TCameraBridge *Bridge() const { return FBridge.get(); }
    // The camera moves, scale training and train profiles once set up, else nullptr.
    TCameraMoves *CameraMoves() const { return m_moves.get(); }

    // ---- Window methods of the camera-server client ----
    QString GetCameraIP(TForm1 &form) const;
    void BridgeCamerasReceived(TForm1 &form, const TCamInfoArray &Cameras);
    void BridgeResolutionsReceived(TForm1 &form, std::int32_t CamIndex, const TResInfoArray &Res);
    void OnBridgeError(TForm1 &form, const QString &Msg, bool Fatal);
    void BridgeRetryTimerTimer(TForm1 &form);
    void OnBridgeFrame(TForm1 &form, const QImage &Bitmap);
    void OnBridgeLog(TForm1 &form, const QString &Msg);

    // ---- Capture control ----
    void UpdateVideoStartCB(TForm1 &form);
    void CBVideoStartStopClick(TForm1 &form);
    void CoBCameraCloseUp(TForm1 &form);
    void CoBCameraResolutionChange(TForm1 &form);

protected:
    // A frame of the server, oriented, RGB888, taken while the video runs; the
    // camera view puts it into its layer 0.
    virtual void FrameArrived(TForm1 &form, const QImage &frame);
    // The local camera's steps.
    virtual void StopLocalCapture(TForm1 &form);
    virtual void LocalCameraUpdate(TForm1 &form);
    virtual void LocalVideoStartStop(TForm1 &form);
    virtual void CamResUpdate(TForm1 &form);

private:
    void ensure(TForm1 &form);
    void bindSettings(TForm1 &form);
    void bindBridgeEvents(TForm1 &form);
    void bindOnError(TForm1 &form);
    void applyOrientation(TForm1 &form);
    void uncheckVideoBox(TForm1 &form, bool suppressed);
    QString text(TForm1 &form, const char *key) const;
    void splash(TForm1 &form, const char *key);

    TForm1 *m_form = nullptr;
    int m_port = kDefaultBridgePort;
    std::shared_ptr<TBridgeClock> m_clock;
    TVisionState m_state;
    std::unique_ptr<TCameraBridge> FBridge;
    std::unique_ptr<TCameraMoves> m_moves;
};

// The window's vision binding, or nullptr when its hooks use another.
TVisionBinding *VisionBindingOf(TForm1 &form);

} // namespace zrm
