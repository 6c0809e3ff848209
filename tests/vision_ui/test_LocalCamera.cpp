// The camera view with the local camera, against a scripted capture: the list
// refresh, start and stop with their panels and status, frames into the view's
// layers, the drop rules, device changes, errors, pausing, switching to the
// camera server and back, the language switch and the message panel's drawing.
#include "../vision/FakeCapture.h"
#include "CameraTestKit.h"
#include "AppPaths.h"
#include "CameraOverlay.h"
#include "FakeCamServer.h"
#include "Format.h"
#include "IniFile.h"
#include "LayeredView.h"
#include "QtLocalCapture.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "Unit5.h"
#include "WorkMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using zrm_test::FastClock;
using zrm_test::WaitUntil;
using zrm_test::Pump;
using zrm_test::SolidImage;

using zrm::test::Mode;
using zrm::test::TFakeCapture;

// Drives a real main window against a scripted capture and a fake camera server, then checks the
// state, the widgets and the three view layers. The fixture writes the settings file first, builds
// the window with its hooks, gives the capture its cameras and only then shows the window. Tests
// act as a user would by changing a widget and emitting its signal, or act as the camera by
// pushing frames, errors and plug events. Frames arrive through the event loop, so checks on them
// wait. The program folder and the work mode are global and are put back after a test.
struct Shell : zrm::TShellHooks {
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
};

// The tests refer to these modes by position: 4 is the saved default of start(), 3 is the 1280 x
// 720 of the pause test, and 5 has no frame size. Inserting or reordering entries shifts those
// numbers, and adding one changes the expected count of 6.
const QVector<zrm::TCaptureMode> kModes = {
    Mode(320, 240),        Mode(640, 360), Mode(800, 600), Mode(1280, 720), Mode(640, 480, 30, "YUY2"),
    Mode(0, 0, 15, "NV12")};

class LocalCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        // Points the program at the temporary folder, so the settings/setting.ini written by the
        // tests is the one the window loads.
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 1;
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        // The window goes first, while the server, the folder override and the work mode it was
        // built with are still in place.
        form.reset();
        server.Stop();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    // The window in local mode with these cameras, shown.
    TForm1 &start(const QVector<TFakeCapture::Input> &inputs, int savedCam = 0, int savedRes = 4)
    {
        // The table test calls start() several times, so the earlier window is destroyed before
        // its settings file is rewritten and its binding replaced.
        form.reset();
        zrm::IniFile ini(dir.filePath("settings/setting.ini"));
        ini.WriteBool("Camera", "Cam_UsePythonBridge", false);
        ini.WriteBool("Camera", "Cam_FlipV", false);
        ini.WriteInteger("Camera", "Cam_DeviceIndex", savedCam);
        ini.WriteInteger("Camera", "Cam_ResolutionIndex", savedRes);
        // The folder has to exist before Save can create the file in it.
        QDir().mkpath(dir.filePath("settings"));
        EXPECT_TRUE(ini.Save());
        // Cleared so that the check after the window is built proves that this call's factory ran,
        // not an earlier one's.
        capture = nullptr;
        vision = std::make_shared<zrm::TVisionBinding>(std::make_shared<FastClock>(), [this] {
            auto c = std::make_unique<TFakeCapture>();
            // The binding's side receives ownership through the returned pointer; the fixture
            // keeps a plain pointer for scripting, valid only as long as that object lives.
            capture = c.get();
            return c;
        });
        vision->SetServerPort(server.Port());
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Shell>();
        hooks.vision = vision;
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        hooks.translation = std::make_shared<zrm::TTranslationBinding>();
        form = std::make_unique<TForm1>(hooks);
        EXPECT_NE(capture, nullptr);
        // Must come before show(): tests read the camera list straight after start() without
        // waiting, so the cameras have to be in place by then.
        capture->inputs = inputs;
        form->show();
        return *form;
    }
    // Expected texts are looked up through the window itself, so comparisons do not depend on
    // which language is selected.
    QString tr(const char *key) { return form->GetTextOrDefault(QString::fromLatin1(key)); }
    QComboBox *cameras() { return form->Control<QComboBox>("CoBCamera"); }
    QComboBox *modes() { return form->Control<QComboBox>("CoBCameraResolution"); }
    QCheckBox *videoBox() { return form->Control<QCheckBox>("CBVideoStartStop"); }
    zrm::TVisionState &state() { return vision->State(); }
    zrm::TLayeredView &view() { return *form->IEVCamera; }
    void clickVideo(bool on)
    {
        // setChecked emits toggled but not clicked, so the user's click is completed by emitting
        // the signal by hand.
        videoBox()->setChecked(on);
        emit videoBox()->clicked(on);
    }
    // Starts the video and waits for the first frame of w x h.
    void runVideo(int w = 640, int h = 480)
    {
        // An ASSERT in this helper leaves the helper only; the calling test goes on after it.
        clickVideo(true);
        ASSERT_TRUE(capture->running);
        // A camera keeps delivering: a frame pushed while the start is still settling
        // may be dropped, the next one is not.
        QElapsedTimer pushed;
        pushed.start();
        capture->Push(SolidImage(w, h, Qt::green));
        // Repeats the frame every 200 ms until layer 0 has the expected size and the panel is
        // gone. Both are needed: the size shows the frame reached the view, the hidden panel shows
        // the start has finished.
        ASSERT_TRUE(WaitUntil([&] {
            if (pushed.elapsed() > 200) {
                capture->Push(SolidImage(w, h, Qt::green));
                pushed.restart();
            }
            return view().Layer(0).Image.size() == QSize(w, h) && !state().OverlayShown;
        }));
    }

    QTemporaryDir dir;
    zrm::fake::TFakeCamServer server;
    std::shared_ptr<zrm::TVisionBinding> vision;
    // Not owned. Stays null in a test that does not go through start().
    TFakeCapture *capture = nullptr;
    // Declared last, so it would be destroyed first, before the binding, the server and the
    // folder.
    std::unique_ptr<TForm1> form;
};

TEST_F(LocalCamera, ListRefreshSelectsTheRememberedCameraAndMode)
{
    struct Case {
        const char *name;
        QVector<TFakeCapture::Input> inputs;
        // The saved indices go into the settings file; the item and count fields are what the
        // boxes must then show, with -1 for no selection.
        int savedCam, savedRes;
        int camItem, modeItem, modeCount;
        const char *panel;
    };
    const QVector<TFakeCapture::Input> one = {{"USB Camera", kModes}};
    const QVector<TFakeCapture::Input> two = {{"USB Camera", kModes}, {"Other", {Mode(160, 120)}}};
    // An index outside its list is not clamped. Saved camera 1 with one camera listed gives no
    // selection, an empty mode list and the "no cameras" panel, although the camera box holds one
    // entry. Saved mode 4 on a camera with one mode keeps camera 1 selected but leaves the mode at
    // -1.
    const Case cases[] = {
        {"no camera", {}, 0, 4, -1, -1, 0, "Cam_No_cameras_found"},
        {"remembered", two, 0, 4, 0, 4, 6, "Cam_Ready_press_start"},
        {"second camera", two, 1, 0, 1, 0, 1, "Cam_Ready_press_start"},
        {"camera beyond the list", one, 1, 0, -1, -1, 0, "Cam_No_cameras_found"},
        {"mode beyond the list", two, 1, 4, 1, -1, 1, "Cam_Select_resolution"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.inputs, c.savedCam, c.savedRes);
        EXPECT_EQ(cameras()->count(), c.inputs.size());
        EXPECT_EQ(cameras()->currentIndex(), c.camItem);
        EXPECT_EQ(modes()->currentIndex(), c.modeItem);
        EXPECT_EQ(modes()->count(), c.modeCount);
        // The start box depends on the mode: a selected camera without a selected mode cannot be
        // started.
        EXPECT_EQ(videoBox()->isEnabled(), c.modeItem >= 0);
        EXPECT_EQ(state().OverlayText, tr(c.panel));
        EXPECT_TRUE(state().OverlayShown);
        EXPECT_TRUE(state().CameraListReady);
        // Fatal, because the layers are indexed below.
        ASSERT_EQ(view().LayersCount(), 3);
        if (c.camItem < 0) {
            // The panel is drawn over an otherwise empty view.
            EXPECT_TRUE(view().Layer(1).Image.isNull());
            EXPECT_TRUE(view().Layer(2).Image.isNull());
        }
    }
    // The mode texts; a click gives the view the focus (the jog keys work from it).
    start(one, 0, 4);
    EXPECT_EQ(view().focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(modes()->itemText(4), "Resolution 640 x 480 30.0 fps YUY2");
    EXPECT_EQ(modes()->itemText(5), "Resolution 0 x 0 15.0 fps NV12");
}

TEST_F(LocalCamera, StartRunsFramesIntoTheLayersAndStopShowsVideoStopped)
{
    start({{"USB Camera", kModes}});
    // Not runVideo(): the checks below are about the time between the start and the first frame,
    // when the panel is still up.
    clickVideo(true);
    EXPECT_TRUE(state().VideoRunning);
    EXPECT_TRUE(capture->running);
    EXPECT_EQ(capture->startedInput, 0);
    EXPECT_EQ(capture->startedMode, 4);
    EXPECT_EQ(state().OverlayText, tr("Cam_Initializing"));
    EXPECT_EQ(form->spSkinStatusPanel1->text(), zrm::Format(tr("Resolution_Cap"), {640, 480}));
    // The camera and the source cannot be changed during a run; the mode box is covered by the
    // next test.
    EXPECT_FALSE(cameras()->isEnabled());
    EXPECT_FALSE(form->Control<QWidget>("CBUsePythonBridge")->isEnabled());

    // The first frame removes the panel and sizes the layers.
    capture->Push(SolidImage(640, 480, Qt::green));
    ASSERT_TRUE(WaitUntil([&] { return !state().OverlayShown; }));
    EXPECT_EQ(view().Layer(0).Image.pixelColor(10, 10), QColor(Qt::green));
    EXPECT_TRUE(view().Layer(1).Visible);
    EXPECT_TRUE(view().Layer(1).Image.isNull()); // no sight picture is set
    EXPECT_EQ(view().Layer(2).Image.size(), QSize(640, 480));
    EXPECT_EQ(view().LayersCurrent(), 0);
    // The flag must be clear again once a frame is handled, since a set flag makes later frames
    // drop.
    EXPECT_FALSE(state().FrameBusy);

    clickVideo(false);
    EXPECT_FALSE(state().VideoRunning);
    EXPECT_FALSE(capture->running);
    EXPECT_EQ(state().OverlayText, tr("Video_Stopped"));
    EXPECT_EQ(form->spSkinStatusPanel1->text(), tr("Video_Stopped"));
    EXPECT_TRUE(cameras()->isEnabled());

    // A mode without a frame size: started anyway, status "Camera init...".
    modes()->setCurrentIndex(5);
    emit modes()->activated(5);
    EXPECT_EQ(state().SavedResolutionIndex, 5);
    clickVideo(true);
    EXPECT_TRUE(capture->running);
    EXPECT_EQ(capture->startedMode, 5);
    EXPECT_EQ(form->spSkinStatusPanel1->text(), tr("Cam_Init_status"));
}

TEST_F(LocalCamera, AnotherModeWhileRunningStopsTheVideo)
{
    start({{"USB Camera", kModes}});
    runVideo();
    // The run uses mode 4. Choosing 2 stops the video instead of restarting it, remembers 2 and
    // shows the ready panel, not "Video stopped".
    modes()->setCurrentIndex(2);
    emit modes()->activated(2);
    EXPECT_FALSE(state().VideoRunning);
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_FALSE(capture->running);
    EXPECT_EQ(state().SavedResolutionIndex, 2);
    EXPECT_EQ(state().OverlayText, tr("Cam_Ready_press_start"));
    // The new choice empties the view until it starts.
    EXPECT_TRUE(view().Layer(1).Image.isNull());
}

TEST_F(LocalCamera, FramesAreDroppedWhileBusyOrGenerating)
{
    start({{"USB Camera", kModes}});
    runVideo();
    // Either flag alone must be enough to drop a frame, so they are set one at a time.
    for (bool *flag : {&form->ImageGenerating, &state().FrameBusy}) {
        *flag = true;
        capture->Push(SolidImage(640, 480, Qt::red));
        // A frame that must not arrive cannot be waited for, so the event loop gets 150 ms in
        // which a wrong red frame would show up.
        Pump(150);
        EXPECT_EQ(view().Layer(0).Image.pixelColor(0, 0), QColor(Qt::green));
        *flag = false;
        // The dropped frame does not block the next one.
        capture->Push(SolidImage(640, 480, Qt::blue));
        EXPECT_TRUE(WaitUntil([&] { return view().Layer(0).Image.pixelColor(0, 0) == QColor(Qt::blue); }));
        // Puts the green picture back, which the check for the second flag starts from.
        capture->Push(SolidImage(640, 480, Qt::green));
        ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.pixelColor(0, 0) == QColor(Qt::green); }));
    }
}

TEST_F(LocalCamera, TurnsReachTheFramesAndRebuildTheLayersOnlyOnAChange)
{
    start({{"USB Camera", kModes}});
    runVideo(640, 480);
    // The serial tells whether the layer's picture was replaced, even where the picture itself
    // looks the same.
    const std::uint64_t sight = view().Layer(1).ImageSerial;
    capture->Push(SolidImage(640, 480, Qt::blue));
    ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.pixelColor(0, 0) == QColor(Qt::blue); }));
    EXPECT_EQ(view().Layer(1).ImageSerial, sight); // same size: kept

    // 90 degrees: the next frame is turned and the layers follow it.
    auto *rotate = form->Control<QComboBox>("CBCamRotate");
    ASSERT_EQ(rotate->itemText(1), QString::fromUtf8("90°"));
    rotate->setCurrentIndex(1);
    // Choosing a turn only marks the change with -1; the next frame does the rebuild and stores
    // the index, 1 below.
    EXPECT_EQ(form->FLastRotateIndex, -1);
    QImage raw(640, 480, QImage::Format_RGB888);
    raw.fill(Qt::black);
    raw.setPixelColor(639, 0, Qt::red); // top right, top left after the mirror
    capture->Push(raw);
    ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.size() == QSize(480, 640); }));
    // The red pixel's path: 639,0 in the raw frame, 0,0 after the mirror, and 479,0 after a
    // clockwise quarter turn into 480 x 640.
    EXPECT_EQ(view().Layer(0).Image.pixelColor(479, 0), QColor(Qt::red));
    EXPECT_TRUE(view().Layer(1).Image.isNull()); // resized, then emptied: no sight picture is set
    EXPECT_EQ(view().Layer(2).Image.size(), QSize(480, 640));
    EXPECT_EQ(form->FLastRotateIndex, 1);
    EXPECT_NE(view().Layer(1).ImageSerial, sight);

    // The H box undoes the camera's mirror.
    form->Control<QCheckBox>("CBRotateH")->setChecked(true);
    rotate->setCurrentIndex(0);
    capture->Push(raw);
    ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.size() == QSize(640, 480); }));
    // With no turn, the two mirrors cancel: 639,0 goes to 0,0 and back to 639,0.
    EXPECT_EQ(view().Layer(0).Image.pixelColor(639, 0), QColor(Qt::red));
}

TEST_F(LocalCamera, ADeviceChangeBurstRefreshesOnceASecondAfterTheLast)
{
    start({});
    EXPECT_EQ(state().OverlayText, tr("Cam_No_cameras_found"));
    const int before = capture->refreshes;
    QElapsedTimer t;
    for (int i = 0; i < 3; ++i) {
        capture->Plug({{"USB Camera", kModes}});
        // Restarted at each plug event, so it measures from the last one. The events come at about
        // 0, 300 and 600 ms. A delay counted from the first would end only some 400 ms after the
        // last and fail the 950 check below.
        t.start();
        Pump(300);
    }
    EXPECT_EQ(capture->refreshes, before);
    ASSERT_TRUE(WaitUntil([&] { return capture->refreshes > before; }, 2000));
    // 950 rather than 1000 leaves room for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 950);
    // Three events, one refresh.
    EXPECT_EQ(capture->refreshes, before + 1);
    EXPECT_FALSE(form->TimerCamUpdate->isActive());
    EXPECT_EQ(cameras()->count(), 1);
    EXPECT_TRUE(videoBox()->isEnabled());
    EXPECT_EQ(state().OverlayText, tr("Cam_Ready_press_start"));

    // Nothing in camera-server mode.
    form->Control<QCheckBox>("CBUsePythonBridge")->setChecked(true);
    capture->Plug({});
    // Long enough for a plug event to be handled; the timer must not have been started by it.
    Pump(50);
    EXPECT_FALSE(form->TimerCamUpdate->isActive());
}

TEST_F(LocalCamera, ACaptureErrorMidRunStopsTheVideoAndTellsWhy)
{
    // Created before the window so that it exists when the error is logged; its memo is read
    // below.
    TDebug debug;
    start({{"USB Camera", kModes}});
    runVideo();
    capture->Fail("device disconnected");
    ASSERT_TRUE(WaitUntil([&] { return !state().VideoRunning; }));
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_FALSE(capture->running);
    EXPECT_EQ(state().OverlayText, tr("Video_Stopped"));
    EXPECT_EQ(form->spSkinStatusPanel1->text(), tr("Video_Stopped"));
    EXPECT_TRUE(debug.Memo1->toPlainText().contains("device disconnected"));
    // An error while stopped changes nothing but the log.
    capture->Fail("again");
    Pump(50);
    EXPECT_EQ(state().OverlayText, tr("Video_Stopped"));
}

TEST_F(LocalCamera, PauseAndResumeRestartTheRememberedCameraAndMode)
{
    // Camera 1 and mode 3 differ from the defaults, so a resume that fell back to the defaults
    // would be noticed. Mode 3 is why the frames below are 1280 x 720.
    start({{"USB Camera", kModes}, {"Other", kModes}}, 1, 3);
    EXPECT_FALSE(vision->PauseCamera(*form, "x")); // not running: nothing paused
    EXPECT_FALSE(form->FSavedCameraState);
    runVideo(1280, 720);
    const int starts = capture->starts;
    EXPECT_TRUE(vision->PauseCamera(*form, "Printing..."));
    // This flag is what a later resume goes by; a pause that stopped nothing leaves it clear, so
    // resuming cannot start a video that was not running.
    EXPECT_TRUE(form->FSavedCameraState);
    EXPECT_FALSE(state().VideoRunning);
    EXPECT_FALSE(capture->running);
    EXPECT_EQ(state().OverlayText, "Printing...");
    EXPECT_TRUE(vision->ResumeCamera(*form));
    EXPECT_FALSE(form->FSavedCameraState);
    EXPECT_TRUE(state().VideoRunning);
    EXPECT_EQ(capture->starts, starts + 1);
    EXPECT_EQ(capture->startedInput, 1);
    EXPECT_EQ(capture->startedMode, 3);
    // The panel is already down when ResumeCamera returns, with no new frame pushed.
    EXPECT_FALSE(state().OverlayShown);
    // The first resume used up the flag, so a second one starts nothing.
    EXPECT_FALSE(vision->ResumeCamera(*form)); // once
}

TEST_F(LocalCamera, SwitchingToTheServerReleasesTheCameraAndBackListsItAgain)
{
    start({{"USB Camera", kModes}});
    runVideo();
    auto *bridge = form->Control<QCheckBox>("CBUsePythonBridge");
    bridge->setChecked(true);
    emit bridge->clicked(true);
    // Checked without waiting: the local camera is released within the click itself, before the
    // server has answered.
    EXPECT_FALSE(state().VideoRunning);
    EXPECT_FALSE(capture->running);
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_EQ(state().OverlayText, tr("Cam_Connecting_server"));
    // The server's cameras replace the local ones.
    ASSERT_TRUE(
        WaitUntil([&] { return cameras()->currentText() == "Fake Camera 0" && modes()->count() > 0; }));
    EXPECT_FALSE(capture->running);

    // Taken just before switching back, so the check below proves that the return lists the
    // cameras exactly once and within the click.
    const int refreshes = capture->refreshes;
    bridge->setChecked(false);
    emit bridge->clicked(false);
    EXPECT_EQ(capture->refreshes, refreshes + 1);
    EXPECT_EQ(cameras()->count(), 1);
    // The local mode is selected again after the server's list filled the same box.
    EXPECT_EQ(modes()->currentIndex(), 4);
    EXPECT_EQ(state().OverlayText, tr("Cam_Ready_press_start"));
    // The released camera must also be able to start again.
    runVideo();
}

TEST_F(LocalCamera, ALanguageSwitchTranslatesTheStatusAndThePanel)
{
    start({{"USB Camera", kModes}});
    // The status the window starts with.
    form->ComboBoxLang->setCurrentIndex(1);
    emit form->ComboBoxLang->activated(1);
    EXPECT_EQ(form->spSkinStatusPanel1->text(), "Video stopped");
    EXPECT_EQ(state().OverlayText, "Ready. Press Start.");
    form->ComboBoxLang->setCurrentIndex(0);
    emit form->ComboBoxLang->activated(0);
    runVideo();
    clickVideo(false);
    EXPECT_EQ(form->spSkinStatusPanel1->text(), QString::fromUtf8("Видео остановлено"));
    EXPECT_EQ(state().OverlayText, QString::fromUtf8("Видео остановлено"));
    // The switch happens while the video is stopped and the panel is up, so texts already on
    // screen have to be translated, not just later ones.
    form->ComboBoxLang->setCurrentIndex(1);
    emit form->ComboBoxLang->activated(1);
    EXPECT_EQ(form->spSkinStatusPanel1->text(), "Video stopped");
    EXPECT_EQ(state().OverlayText, "Video stopped");
    EXPECT_TRUE(state().OverlayShown);
    form->ComboBoxLang->setCurrentIndex(0);
    emit form->ComboBoxLang->activated(0);
}

TEST_F(LocalCamera, TheBlackViewHidesTheSightUntilTheNextFrame)
{
    start({{"USB Camera", kModes}});
    runVideo();
    // Called with the video still running and an empty text: layer 0 turns black and the two
    // layers above it are hidden.
    vision->SetVideoCameraOverlay(*form, false, QString());
    EXPECT_TRUE(state().OverlayShown);
    EXPECT_FALSE(view().Layer(1).Visible);
    EXPECT_FALSE(view().Layer(2).Visible);
    const QImage black = view().Layer(0).Image;
    // The centre is where a message panel would be drawn, so black there as well as in the corner
    // means that no box appears for an empty text.
    EXPECT_EQ(black.pixelColor(320, 240), QColor(Qt::black));
    EXPECT_EQ(black.pixelColor(0, 0), QColor(Qt::black));
    capture->Push(SolidImage(640, 480, Qt::green));
    ASSERT_TRUE(WaitUntil([&] { return !state().OverlayShown; }));
    EXPECT_TRUE(view().Layer(1).Visible);
    EXPECT_EQ(view().Layer(0).Image.pixelColor(320, 240), QColor(Qt::green));
}

// Qt Multimedia itself, on a machine without cameras.
TEST_F(LocalCamera, WithoutCamerasTheRealCaptureShowsNoCamerasFound)
{
    zrm::IniFile ini(dir.filePath("settings/setting.ini"));
    ini.WriteBool("Camera", "Cam_UsePythonBridge", false);
    QDir().mkpath(dir.filePath("settings"));
    ASSERT_TRUE(ini.Save());
    // start() is not used because it installs the fake. Without a factory argument the binding
    // makes its own capture, which the cast below checks to be the Qt one.
    vision = std::make_shared<zrm::TVisionBinding>(std::make_shared<FastClock>());
    vision->SetServerPort(server.Port());
    zrm::TMainWindowHooks hooks;
    hooks.shell = std::make_shared<Shell>();
    hooks.vision = vision;
    hooks.settings = std::make_shared<zrm::TSettingsBinding>();
    hooks.translation = std::make_shared<zrm::TTranslationBinding>();
    form = std::make_unique<TForm1>(hooks);
    ASSERT_NE(dynamic_cast<zrm::TQtLocalCapture *>(vision->Capture()), nullptr);
    form->show();
    EXPECT_EQ(cameras()->count(), 0);
    EXPECT_FALSE(videoBox()->isEnabled());
    EXPECT_EQ(state().OverlayText, tr("Cam_No_cameras_found"));
    // Index 0 is already past the end of an empty list: asking for its modes gives none, and
    // starting it returns false.
    EXPECT_EQ(vision->Capture()->Modes(0).size(), 0);
    EXPECT_FALSE(vision->Capture()->Start(0, 0));
}

TEST(CameraOverlayDrawing, APanelIsDrawnInTheMiddleOfABlackFrame)
{
    for (const QSize size : {QSize(640, 480), QSize(320, 240)}) {
        QImage frame(size, QImage::Format_RGB888);
        // White to begin with, so every black pixel checked below was painted by the drawing call.
        frame.fill(Qt::white);
        zrm::DrawCameraOverlay(frame, "No cameras found. Connect a camera.");
        // The same size and text are laid out again to learn where the box and the line lie, so
        // the sample points follow the layout instead of being fixed numbers.
        const zrm::TOverlayLayout l = zrm::LayoutCameraOverlay(
            size.width(), size.height(), "No cameras found. Connect a camera.", zrm::VerdanaMeasure());
        EXPECT_LE(l.TextWidth, l.MaxLineWidth) << size.width();
        EXPECT_EQ(frame.pixelColor(0, 0), QColor(Qt::black));
        EXPECT_EQ(frame.pixelColor(l.Box.left() - 2, l.Box.center().y()), QColor(Qt::black));
        // Inside the box: the dark blue fill, and white text somewhere on the line.
        const QColor fill = frame.pixelColor(l.Box.left() + l.Padding / 2, l.Box.center().y());
        EXPECT_GT(fill.blue(), fill.red());
        int white = 0;
        // value(0) gives an empty rectangle if there are no lines; the loops then count nothing
        // and the check fails without reading out of range.
        const QRect line = l.LineRects.value(0);
        for (int x = line.left(); x <= line.right(); ++x)
            for (int y = line.top(); y <= line.bottom(); ++y)
                white += frame.pixelColor(x, y).lightness() > 200;
        // Counts light pixels instead of testing fixed ones, since the exact glyph shapes depend
        // on the fonts installed.
        EXPECT_GT(white, 20);
    }
    // An empty message: black only.
    QImage frame(64, 48, QImage::Format_RGB888);
    frame.fill(Qt::white);
    zrm::DrawCameraOverlay(frame, QString());
    // The middle of the 64 x 48 frame, where a box would have been.
    EXPECT_EQ(frame.pixelColor(32, 24), QColor(Qt::black));
}

} // namespace
