// The main window's camera-server side against the fake camera server: lists,
// video start and stop, errors with their retry, the frames at the window's
// frame step, and the clean-up at the end.
#include "../vision/FakeCapture.h"
#include "AppPaths.h"
#include "CameraTestKit.h"
#include "FakeCamServer.h"
#include "IniFile.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "WorkMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using zrm_test::FastClock;
using zrm_test::WaitUntil;

using zrm::fake::TFakeCamServer;
using zrm::fake::TFakeReply;

struct Shell : zrm::TShellHooks {
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
};

// The vision binding with the frame step recorded; no local camera.
struct Vision : zrm::TVisionBinding {
    Vision()
        : TVisionBinding(std::make_shared<FastClock>(),
                         [] { return std::make_unique<zrm::test::TFakeCapture>(); })
    {
    }
    void FrameArrived(TForm1 &form, const QImage &frame) override
    {
        EXPECT_TRUE(State().FrameBusy);
        last = frame;
        ++frames;
        if (intoView)
            TVisionBinding::FrameArrived(form, frame);
    }
    QImage last;
    int frames = 0;
    bool intoView = false; // the frames also go into the camera view
};

class VisionWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 1;
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        form.reset();
        server.Stop();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    // The window, shown: with the bridge box on (the default) it lists the cameras.
    // translated: with the program's translation table, in that language (1
    // Russian, 2 English); the table's language is the program's, so it is set
    // back to Russian at the end.
    TForm1 &start(int language = 0, quint16 port = 0)
    {
        vision = std::make_shared<Vision>();
        vision->SetServerPort(port ? port : server.Port());
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Shell>();
        hooks.vision = vision;
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        if (language)
            hooks.translation = std::make_shared<zrm::TTranslationBinding>();
        form = std::make_unique<TForm1>(hooks);
        if (language)
            chooseLanguage(language);
        recordErrors();
        form->show();
        return *form;
    }
    void chooseLanguage(int language)
    {
        form->ComboBoxLang->setCurrentIndex(language - 1);
        emit form->ComboBoxLang->activated(language - 1);
    }
    // The bridge's reports as they reach the window, also after it binds them again.
    void recordErrors()
    {
        auto *bridge = vision->Bridge();
        const auto report = bridge->OnError;
        bridge->OnError = [this, report](zrm::TCameraBridge *b, const zrm::TBridgeError &e, bool fatal) {
            reported << e;
            report(b, e, fatal);
        };
    }
    QString tr(const char *key) { return form->GetTextOrDefault(QString::fromLatin1(key)); }
    QComboBox *cameras() { return form->Control<QComboBox>("CoBCamera"); }
    QComboBox *modes() { return form->Control<QComboBox>("CoBCameraResolution"); }
    QCheckBox *videoBox() { return form->Control<QCheckBox>("CBVideoStartStop"); }
    bool listsReady()
    {
        return WaitUntil([&] { return modes()->count() > 0 && videoBox()->isEnabled(); });
    }
    void clickVideo(bool on)
    {
        videoBox()->setChecked(on);
        emit videoBox()->clicked(on);
    }

    QTemporaryDir dir;
    TFakeCamServer server;
    std::shared_ptr<Vision> vision;
    std::unique_ptr<TForm1> form;
    QVector<zrm::TBridgeError> reported;
};

// The window with the program's texts; the language is set back to Russian.
class VisionWindowTexts : public VisionWindow
{
protected:
    void TearDown() override
    {
        if (form)
            chooseLanguage(1);
        VisionWindow::TearDown();
    }
};

TEST_F(VisionWindow, ShowListsCamerasAndModesThenVideoShowsOrientedFrames)
{
    start();
    ASSERT_TRUE(listsReady());
    EXPECT_EQ(server.Requests().value(0), "/master?action=hello&master=1");
    EXPECT_EQ(cameras()->count(), 2);
    EXPECT_EQ(cameras()->currentText(), "Fake Camera 0");
    EXPECT_EQ(modes()->currentIndex(), 4); // the saved mode, default 4
    EXPECT_EQ(vision->State().OverlayText, "Cam_Ready_press_start");

    // Flipped left to right (and, by default, top to bottom): the red corner goes bottom right.
    form->Control<QCheckBox>("CBRotateH")->setChecked(true);
    form->Control<QCheckBox>("CBRotateV")->setChecked(true);
    clickVideo(true);
    EXPECT_TRUE(vision->State().VideoRunning);
    EXPECT_TRUE(WaitUntil([&] {
        return server.Requests().contains("/start?cam=0&width=1920&height=1080&fps=30&format=MJPG&master=1");
    }));
    ASSERT_TRUE(WaitUntil([&] { return vision->frames >= 2; }));
    EXPECT_EQ(vision->last.size(), QSize(1920, 1080));
    EXPECT_GT(vision->last.pixelColor(1919, 1079).red(), 200);
    EXPECT_FALSE(vision->State().FrameBusy);

    // Frames are dropped while the print image is generated.
    form->ImageGenerating = true;
    QThread::msleep(100);
    QCoreApplication::processEvents();
    const int held = vision->frames;
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(vision->frames, held);
    form->ImageGenerating = false;

    clickVideo(false);
    EXPECT_FALSE(vision->State().VideoRunning);
    EXPECT_EQ(vision->State().OverlayText, "Video_Stopped");
    EXPECT_TRUE(WaitUntil([&] { return server.Requests().last() == "/stop?master=1"; }));
}

TEST_F(VisionWindow, TheChosenCameraAndModeCanBeReadInBothLanguages)
{
    // The simulator's camera and modes, in the window as a 768-pixel screen leaves it.
    server.SetCameras(
        QJsonArray{QJsonObject{{"index", 0}, {"name", "Simulated Camera"}, {"device", "sim0"}}});
    QJsonArray modeList;
    for (const auto &[w, h] : {std::pair{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}})
        modeList.append(QJsonObject{{"width", w},
                                    {"height", h},
                                    {"fps", 30},
                                    {"format", "MJPG"},
                                    {"label", QStringLiteral("%1x%2 @ 30 fps MJPG").arg(w).arg(h)}});
    server.SetResolutions(0, modeList);
    start();
    form->resize(1454, 719);
    ASSERT_TRUE(listsReady());
    ASSERT_EQ(modes()->currentText(), "1280x720 @ 30 fps MJPG");
    for (int language : {1, 0}) {
        form->ComboBoxLang->setCurrentIndex(language);
        emit form->ComboBoxLang->activated(language);
        zrm_test::Pump(100);
        for (QComboBox *combo : {cameras(), modes()}) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.frame = combo->hasFrame();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                               QStyle::SC_ComboBoxEditField, combo);
            EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), field.width())
                << combo->objectName().toStdString() << " in language " << language;
        }
    }
}

TEST_F(VisionWindow, CameraChoiceFromSavedIndexAndName)
{
    start();
    ASSERT_TRUE(listsReady());
    const zrm::TCamInfoArray two = {{0, "Left", "d0"}, {1, "Right", "d1"}};
    const struct {
        int saved;
        const char *name;
        int chosen;
    } cases[] = {
        {5, "", 1},     // beyond the list: the last
        {1, "Left", 0}, // the name wins over the index
        {1, "left", 1}, // letter case counts: the index rule stands
        {-3, "", 0},    // below 0: the first
        {0, "Nobody", 0},
    };
    for (const auto &c : cases) {
        vision->State().SavedCameraIndex = c.saved;
        form->FLastBridgeCamName = c.name;
        vision->BridgeCamerasReceived(*form, two);
        EXPECT_EQ(cameras()->currentIndex(), c.chosen) << c.saved << c.name;
        EXPECT_EQ(vision->State().SavedCameraIndex, c.chosen);
    }
    // A mode list for a camera other than the selected one changes nothing.
    WaitUntil([] { return false; }, 100); // the selected camera's own list is in
    const int count = modes()->count();
    vision->BridgeResolutionsReceived(*form, 1, {{1, 1, 1, "", "other"}});
    EXPECT_EQ(modes()->count(), count);
    // An empty list: no selection, the panel says so, the start box goes off.
    vision->BridgeCamerasReceived(*form, {});
    EXPECT_EQ(cameras()->currentIndex(), -1);
    EXPECT_EQ(vision->State().OverlayText, "Cam_No_cameras_found");
    EXPECT_FALSE(videoBox()->isEnabled());
    EXPECT_FALSE(form->BridgeRetryTimer->isActive());
}

TEST_F(VisionWindow, StartWithoutListOrCachedModes)
{
    start();
    ASSERT_TRUE(listsReady());
    // No list yet: the box goes back off without its handler running again.
    const zrm::TCamInfoArray list = vision->State().FBridgeCameras;
    vision->State().FBridgeCameras.clear();
    clickVideo(true);
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_EQ(vision->State().OverlayText, "Cam_List_not_loaded");
    EXPECT_FALSE(vision->State().VideoRunning);

    // A camera whose modes are not cached: they are asked for, the box goes off.
    vision->State().FBridgeCameras = {{7, "Other", "d7"}, {8, "More", "d8"}};
    const int asked = server.CountRequests("/resolutions");
    clickVideo(true);
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_FALSE(vision->State().VideoRunning);
    EXPECT_EQ(vision->State().OverlayText, "Cam_Requesting_resolutions");
    EXPECT_TRUE(WaitUntil([&] { return server.CountRequests("/resolutions") > asked; }));
    EXPECT_TRUE(server.Requests().contains("/resolutions?cam=7&master=1"));
}

TEST_F(VisionWindow, FatalErrorArmsTheRetryWhichBringsTheListsBack)
{
    start();
    ASSERT_TRUE(listsReady());
    clickVideo(true);
    ASSERT_TRUE(WaitUntil([&] { return vision->frames > 0; }));
    EXPECT_FALSE(form->spSkinStatusPanel1->text().isEmpty()); // the stream's size
    vision->SetVideoInfo(*form, zrm::TVisionBinding::TVideoInfo::HoleSearch,
                         [] { return QString("Hough Hole Found: X=1 Y=2"); });
    const quint16 port = server.Port();
    server.Stop();
    // The frames fail, then the watchdog's ping; Connected was on: "Connection lost".
    vision->Bridge()->WatchdogTick();
    ASSERT_TRUE(WaitUntil([&] { return form->BridgeRetryTimer->isActive(); }));
    EXPECT_EQ(form->BridgeRetryTimer->interval(), 3000);
    EXPECT_TRUE(vision->State().OverlayText.startsWith("Camera server error: ") ||
                vision->State().OverlayText.startsWith("Cam_Bridge_error_retrying"))
        << vision->State().OverlayText.toStdString();
    EXPECT_FALSE(videoBox()->isChecked());
    EXPECT_FALSE(videoBox()->isEnabled());
    EXPECT_FALSE(vision->State().VideoRunning);
    EXPECT_TRUE(vision->State().FBridgeCameras.isEmpty());
    // Neither the stream's size nor the last frame's hole is true any more.
    EXPECT_EQ(form->spSkinStatusPanel1->text(), "");
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "");

    // The server comes back: the next retry finds it.
    ASSERT_TRUE(server.Start(port));
    server.ClearRequests();
    vision->BridgeRetryTimerTimer(*form);
    ASSERT_TRUE(WaitUntil([&] { return !vision->State().FBridgeCameras.isEmpty(); }));
    EXPECT_FALSE(form->BridgeRetryTimer->isActive());
    const QStringList r = server.Requests();
    ASSERT_GE(r.size(), 3);
    EXPECT_EQ(r.mid(0, 3),
              (QStringList{"/master?action=hello&master=1", "/ping?master=1", "/cameras?master=1"}))
        << r.join(' ').toStdString();
    EXPECT_TRUE(listsReady());
    // The status under the view says the video's state again.
    EXPECT_EQ(form->spSkinStatusPanel1->text(), "Video_Stopped");
}

TEST_F(VisionWindow, ARetryWaitsForTheLastAttemptOfASlowServer)
{
    // The first greeting fails: the retry is armed.
    server.SetReply("/cameras", TFakeReply::Json("{\"error\":\"busy\"}", 503));
    start();
    ASSERT_TRUE(WaitUntil([&] { return form->BridgeRetryTimer->isActive(); }));
    // Then the server is well, but takes its time for the hello.
    server.ClearScript();
    server.SetReply("/master", TFakeReply::Faulty(TFakeReply::Fault::Slow, 1500));
    server.ClearRequests();
    reported.clear();
    vision->BridgeRetryTimerTimer(*form);
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("/master") == 1; }));
    // A tick while the hello waits leaves the attempt alone.
    vision->BridgeRetryTimerTimer(*form);
    zrm_test::Pump(200);
    vision->BridgeRetryTimerTimer(*form);
    ASSERT_TRUE(WaitUntil([&] { return !vision->State().FBridgeCameras.isEmpty(); }, 5000));
    EXPECT_EQ(server.CountRequests("/master"), 1) << server.Requests().join(' ').toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.value(0).Msg.toStdString();
    EXPECT_FALSE(form->BridgeRetryTimer->isActive());
    EXPECT_TRUE(listsReady());
}

TEST_F(VisionWindowTexts, AHangingServerIsReportedByItsTimeOut)
{
    for (const char *path : {"/master", "/ping", "/cameras"})
        server.SetReply(QString::fromLatin1(path), TFakeReply::Faulty(TFakeReply::Fault::Hang));
    start(2);
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }, 8000));
    EXPECT_EQ(reported[0].Cause, zrm::TBridgeCause::NoReply);
    EXPECT_EQ(vision->State().OverlayText, "Camera server error: no reply within 5 s. Retrying...");
    // The ping behind the hello hangs too: a retry tick does not cut it off.
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("/ping") == 1; }));
    vision->BridgeRetryTimerTimer(*form);
    zrm_test::Pump(300);
    EXPECT_EQ(server.CountRequests("/master"), 1);
    EXPECT_EQ(reported.size(), 1) << reported.last().Msg.toStdString();
    EXPECT_EQ(vision->State().OverlayText, "Camera server error: no reply within 5 s. Retrying...");
}

TEST_F(VisionWindowTexts, TheCauseOfAnErrorIsSaidInTheInterfacesLanguage)
{
    const quint16 port = server.Port();
    server.Stop(); // nobody listens: the connection is refused
    start(1, port);
    ASSERT_TRUE(WaitUntil([&] { return form->BridgeRetryTimer->isActive(); }));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported[0].Cause, zrm::TBridgeCause::Refused) << reported[0].Msg.toStdString();
    EXPECT_EQ(vision->State().OverlayText,
              QString::fromUtf8("Ошибка сервера камер: соединение отклонено (сервер камер не запущен?). "
                                "Повторная попытка..."));
    chooseLanguage(2);
    EXPECT_EQ(vision->State().OverlayText,
              "Camera server error: connection refused (is the camera server running?). Retrying...");
    // Each cause by its own words, with what the server said where it said something.
    struct Case {
        zrm::TBridgeError error;
        const char *english;
    };
    auto err = [](zrm::TBridgeCause cause, QString detail = {}, int timeout = 0, bool lost = false) {
        zrm::TBridgeError e;
        e.Cause = cause;
        e.Detail = detail;
        e.TimeoutMs = timeout;
        e.StreamLost = lost;
        e.Msg = "English";
        return e;
    };
    const Case cases[] = {
        {err(zrm::TBridgeCause::ConnectTimeout, {}, 500), "no connection within 500 ms"},
        {err(zrm::TBridgeCause::NoReply, {}, 2000, true), "video stream lost: no reply within 2 s"},
        {err(zrm::TBridgeCause::Status, "503 Service Unavailable"),
         "the server answered with HTTP error 503"},
        {err(zrm::TBridgeCause::BadReply, "Reply too large"), "unreadable reply (Reply too large)"},
        {err(zrm::TBridgeCause::Closed), "the server closed the connection without a reply"},
        {err(zrm::TBridgeCause::ConnectionLost), "connection lost"},
        {err(zrm::TBridgeCause::Other, "Network is unreachable"), "network error (Network is unreachable)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vision->BridgeErrorText(*form, c.error), c.english);
    // The server's English reason phrase is not said; the code is, in Russian too.
    chooseLanguage(1);
    EXPECT_EQ(vision->BridgeErrorText(*form, err(zrm::TBridgeCause::Status, "500 Internal Server Error")),
              QString::fromUtf8("сервер ответил ошибкой HTTP 500"));
    EXPECT_EQ(vision->BridgeErrorText(*form, err(zrm::TBridgeCause::Other, "Network is unreachable")),
              QString::fromUtf8("ошибка сети (Network is unreachable)"));
}

TEST_F(VisionWindowTexts, LeavingTheServerModeReportsNothingOfWhatItsResetCutOff)
{
    // The camera list never comes: its request waits as the operator leaves the mode.
    server.SetReply("/cameras", TFakeReply::Faulty(TFakeReply::Fault::Hang));
    start(2);
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("/cameras") == 1; }));
    auto *box = form->Control<QCheckBox>("CBUsePythonBridge");
    box->setChecked(false);
    emit box->clicked(false);
    zrm_test::Pump(300);
    EXPECT_TRUE(reported.isEmpty()) << reported.value(0).Msg.toStdString();
    // The local camera's panel and status stay; no retry is armed.
    EXPECT_EQ(vision->State().OverlayText, tr("Cam_No_cameras_found"));
    EXPECT_EQ(form->spSkinStatusPanel1->text(), "Video stopped");
    EXPECT_FALSE(form->BridgeRetryTimer->isActive());
    form->BridgeRetryTimer->setInterval(10); // a retry that ran would disable the start box
    zrm_test::Pump(100);
    EXPECT_FALSE(form->BridgeRetryTimer->isActive());
}

TEST_F(VisionWindow, AServerThatKeepsFailingIsGreetedAgainAtEachRetry)
{
    // Every request is answered with an error, so every request is a fatal report,
    // the watchdog's ping every 2 s among them; none of them puts the retry off.
    for (const char *path : {"/master", "/ping", "/cameras", "/resolutions", "/stop", "/frame"})
        server.SetReply(QString::fromLatin1(path), TFakeReply::Json("{\"error\":\"busy\"}", 503));
    start();
    // The first greeting and two retries, each asking for the camera list.
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("/cameras") >= 3; }, 30000))
        << server.Requests().join(' ').toStdString();
    EXPECT_TRUE(form->BridgeRetryTimer->isActive());
    EXPECT_EQ(form->BridgeRetryTimer->interval(), 3000);
    // Each retry starts over: hello, then the ping and the camera list.
    const QStringList r = server.Requests();
    QList<int> hellos;
    for (int i = 0; i < r.size(); ++i)
        if (r[i] == "/master?action=hello&master=1")
            hellos << i;
    ASSERT_GE(hellos.size(), 3) << r.join(' ').toStdString();
    for (int k = 0; k + 1 < hellos.size(); ++k)
        EXPECT_TRUE(r.mid(hellos[k] + 1, hellos[k + 1] - hellos[k] - 1).contains("/cameras?master=1"))
            << r.join(' ').toStdString();
    EXPECT_GT(server.CountRequests("/ping"), hellos.size()) << "the watchdog pinged between the retries";
}

TEST_F(VisionWindow, AutoCenterAndCaptureWaitForFramesAndAFatalErrorTakesThemAway)
{
    start();
    vision->intoView = true;
    form->Control<QCheckBox>("chkShowCaptureBtn")->setChecked(true);
    QWidget *autoCenter = form->Control<QWidget>("btnSnapToCameraCenter");
    QWidget *capture = form->btnAddToDataset;
    EXPECT_FALSE(autoCenter->isEnabled()) << "no frame before the lists";
    ASSERT_TRUE(listsReady());
    EXPECT_FALSE(autoCenter->isEnabled());
    clickVideo(true);
    EXPECT_FALSE(autoCenter->isEnabled()) << "started, the panel still up";
    EXPECT_FALSE(capture->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return vision->frames > 0; }));
    EXPECT_FALSE(vision->State().OverlayShown);
    EXPECT_TRUE(autoCenter->isEnabled());
    EXPECT_TRUE(capture->isEnabled());

    // The server goes: the message panel, and nothing to centre on or capture.
    server.Stop();
    vision->Bridge()->WatchdogTick();
    ASSERT_TRUE(WaitUntil([&] { return form->BridgeRetryTimer->isActive(); }));
    EXPECT_FALSE(autoCenter->isEnabled());
    EXPECT_FALSE(capture->isEnabled());
}

TEST_F(VisionWindow, LeavingTheServerModeResetsAndClearsTheLists)
{
    start();
    ASSERT_TRUE(listsReady());
    auto *box = form->Control<QCheckBox>("CBUsePythonBridge");
    box->setChecked(false);
    emit box->clicked(false);
    EXPECT_EQ(cameras()->count(), 0);
    EXPECT_EQ(modes()->count(), 0);
    EXPECT_TRUE(vision->State().FBridgeCameras.isEmpty());
    EXPECT_FALSE(vision->Bridge()->MasterActive());
    EXPECT_TRUE(form->Control<QWidget>("EditVideoIP1")->isEnabled());
    // The local list is read at once: this fixture has no local camera.
    EXPECT_EQ(vision->State().OverlayText, "Cam_No_cameras_found");
    // The error report is bound again.
    EXPECT_TRUE(bool(vision->Bridge()->OnError));
}

TEST_F(VisionWindow, PauseAndResumeTheServerWay)
{
    start();
    ASSERT_TRUE(listsReady());
    EXPECT_FALSE(vision->PauseCamera(*form, "x")); // video off: not this way
    clickVideo(true);
    ASSERT_TRUE(WaitUntil([&] { return vision->Bridge()->Capturing(); }));
    EXPECT_TRUE(vision->PauseCamera(*form, "Printing..."));
    EXPECT_FALSE(vision->Bridge()->Active());
    EXPECT_EQ(vision->State().OverlayText, "Printing...");
    EXPECT_TRUE(vision->ResumeCamera(*form));
    EXPECT_TRUE(vision->Bridge()->Active());
    EXPECT_FALSE(vision->State().OverlayShown);
}

TEST_F(VisionWindow, EndSendsGoodbyeAndKeepsTheCameraChoice)
{
    start();
    ASSERT_TRUE(listsReady());
    cameras()->setCurrentIndex(1);
    emit cameras()->activated(1);
    EXPECT_EQ(form->FLastBridgeCamName, "Fake Camera 1");
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().contains("/resolutions?cam=1&master=1"); }));
    form->close();
    QElapsedTimer t;
    t.start();
    form.reset();
    EXPECT_LT(t.elapsed(), 1500); // the goodbye was answered
    const QStringList r = server.Requests();
    EXPECT_EQ(r.last(), "/master?action=goodbye&master=1");
    EXPECT_EQ(r.count("/master?action=hello&master=1"), 1);
    for (const QString &target : r)
        EXPECT_EQ(target.count("master=1"), 1) << target.toStdString();
    zrm::IniFile ini(dir.filePath("settings/setting.ini"));
    EXPECT_EQ(ini.ReadString("Camera", "Cam_DeviceName", ""), "Fake Camera 1");
    EXPECT_EQ(ini.ReadInteger("Camera", "Cam_DeviceIndex", -1), 1);
}

} // namespace
