// The hole search in the main window: detector controls, Auto Center on both
// pages, the continuous detection and the vision profiles, with the controller
// link scripted (every report the window sends is recorded, the poll held) and
// the neural library replaced by stubs.
#include "../machine/ConnectionFixtures.h"
#include "CameraTestKit.h"
#include "TestFiles.h"
#include "AppPaths.h"
#include "CoordTransform.h"
#include "FakeCamServer.h"
#include "GuardedTabWidget.h"
#include "JogModel.h"
#include "LayeredView.h"
#include "McuCommands.h"
#include "Unit1.h"
#include "Unit1HoleSearch.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "Unit4.h"
#include "WorkMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace zrm;
using conntest::ScriptLink;

namespace
{

using zrm_test::FastClock;

struct Shell : TShellHooks {
    QStringList Arguments() override { return {QStringLiteral("ZRM")}; }
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
    void ProcessMessages() override {}
};

// The keys themselves; after a language switch, marked with the language.
struct Texts : TTranslationHooks {
    QString GetTextOrDefault(const QString &key) override { return key + language; }
    QString language;
};

// The log window's lines.
struct Log : TDialogHooks {
    void ShowLogWindow(TForm1 &) override {}
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool) override {}
    QStringList lines;
};

// The vision binding with the sight's drawing recorded.
class RecordingVision : public TVisionBinding
{
public:
    using TVisionBinding::TVisionBinding;
    std::vector<int> drawn; // FFoundCount at every DrawSightCircles
protected:
    void DrawSightCircles(TForm1 &) override { drawn.push_back(Detections().FFoundCount); }
};

// ---- Stub entry points of the neural library ----

std::atomic<double> holeThreshold{0};
int32_t stubInit(const char *, char *message, int32_t size)
{
    std::snprintf(message, size_t(size), "Stub model ready");
    return 0;
}
bool stubHole(const uint8_t *, int32_t, int32_t, int32_t, double threshold, double *x, double *y, double *c)
{
    holeThreshold = threshold;
    *x = 350.4;
    *y = 279.4; // from the bottom
    *c = 0.87;
    return true;
}

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};
Gate *gate = nullptr;
bool stubAll(const uint8_t *, int32_t w, int32_t h, int32_t, double, int32_t max, THoleDetection *out,
             int32_t *count)
{
    ++gate->entered;
    std::unique_lock l(gate->m);
    gate->cv.wait(l, [] { return gate->open; });
    for (int i = 0; i < 3 && i < max; ++i)
        out[i] = {float(w) / 4 * float(i + 1), float(h) / 2, 10, 10, 0.9f};
    out[3] = {1e9f, 0, 10, 10, 0.9f}; // outside the frame: dropped
    *count = 4;
    return true;
}

class HoleSearchWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
        WorkMode = 2;
        CamTransform = {};
        ASSERT_TRUE(camServer.Start());
        SetMessageDialog(&confirm);
    }
    void TearDown() override
    {
        form.reset();
        camServer.Stop();
        SetMessageDialog(nullptr);
        SetProgramFolderOverride(QString());
        WorkMode = -1;
    }
    void writeVisionFile(const QByteArray &text)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(dir.filePath("settings/settings_vision.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString visionFile() const
    {
        return QString::fromUtf8(zrmtest::ReadFileBytes(dir.filePath("settings/settings_vision.ini"))).remove('\r');
    }

    void start(bool online = true)
    {
        vision = std::make_shared<RecordingVision>(std::make_shared<FastClock>());
        vision->SetServerPort(camServer.Port());
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Shell>();
        hooks.translation = texts;
        hooks.dialogs = log;
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.machine = std::make_shared<TLinkJogBinding>(script.Api());
        hooks.vision = vision;
        form = std::make_unique<TForm1>(hooks);
        form->resize(1500, 940);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->TimerHoleAI->stop(); // the test ticks by hand
        if (online) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return script.OpenNow() > 0; }));
            script.Status(-1, 100);
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->ControllerOnline(); }));
            form->MachineLink()->PollGate().Hold(TPollHold::SpeedTest);
        }
        (void)QTest::qWaitFor([&] {
            const auto *cameras = form->Control<QComboBox>("CoBCamera");
            return cameras && cameras->count() > 0;
        });
        QTest::qWait(300);
        setFrame(grey());
        script.TakeSent();
    }
    static QImage grey()
    {
        QImage frame(640, 480, QImage::Format_RGB888);
        frame.fill(Qt::gray);
        return frame;
    }
    void setFrame(const QImage &frame)
    {
        form->IEVCamera->SetFrame(frame);
        QCoreApplication::processEvents();
    }
    THoleSearch &search() { return *vision->HoleSearch(); }
    QSlider *slider(const char *name) { return form->Control<QSlider>(name); }
    QString label(const char *name) { return form->Control<QLabel>(name)->text(); }
    QString status() { return form->StatusPanelVideoInfo->text(); }
    void setCarriage(std::int32_t x, std::int32_t y)
    {
        form->MachineLink()->ReportBuffers[Cmd::SET_X].PutI32(SetX::Position, x);
        form->MachineLink()->ReportBuffers[Cmd::SET_Y].PutI32(SetY::Position, y);
    }
    void setScales(const char *x, const char *y)
    {
        form->Control<QLineEdit>("EditSightScaleX")->setText(x);
        form->Control<QLineEdit>("EditSightScaleY")->setText(y);
    }
    std::vector<TIntPair> movesSent()
    {
        std::vector<TIntPair> out;
        const std::vector<TMcuReport> sent = script.TakeSent();
        EXPECT_EQ(sent.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < sent.size(); i += 2) {
            EXPECT_EQ(sent[i].Command(), Cmd::SET_X);
            EXPECT_EQ(sent[i + 1].Command(), Cmd::SET_Y);
            out.push_back({sent[i].GetI32(SetX::Target), sent[i + 1].GetI32(SetY::Target)});
        }
        return out;
    }
    void autoCenter() { search().btnSnapToCameraCenterClick(); }
    // The model path typed and Enter pressed.
    void enterModelPath(const QString &path)
    {
        form->edtCVNeuralPath->setText(path);
        QTest::keyClick(form->edtCVNeuralPath, Qt::Key_Return);
    }
    QString engineState() { return label("LabelNeuralEngineState"); }
    void checkVideoBoxQuietly()
    {
        auto *video = form->Control<QCheckBox>("CBVideoStartStop");
        const QSignalBlocker block(video);
        video->setChecked(true);
    }

    struct Confirm : IMessageDialog {
        bool ShowMessageDialog(const QString &, bool) override { return true; }
    } confirm;
    QTemporaryDir dir;
    fake::TFakeCamServer camServer;
    ScriptLink script;
    std::shared_ptr<Texts> texts = std::make_shared<Texts>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingVision> vision;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(HoleSearchWindow, SlidersKeepTheirRangesLabelsAndRadiusOrder)
{
    start(false);
    EXPECT_EQ(slider("tbCamSensMaxR")->maximum(), 300);
    EXPECT_EQ(label("lbCamSensBlur"), "3x3 f"); // the start values
    EXPECT_EQ(label("lbCamSensMaxR"), "5 px");
    struct Step {
        const char *slider;
        int value;
        int minR, maxR;
    };
    const Step steps[] = {
        {"tbCamSensMaxR", 20, 1, 20},     {"tbCamSensMinR", 20, 20, 21}, // MinR up to MaxR pushes MaxR
        {"tbCamSensMinR", 10, 10, 21},    {"tbCamSensMaxR", 5, 4, 5}, // MaxR down to MinR pulls MinR below it
        {"tbCamSensMaxR", 1, 4, 5},                                   // clamped by its range
        {"tbCamSensMinR", 100, 100, 101},
    };
    for (const Step &s : steps) {
        slider(s.slider)->setValue(s.value);
        EXPECT_EQ(slider("tbCamSensMinR")->value(), s.minR) << s.slider << " " << s.value;
        EXPECT_EQ(slider("tbCamSensMaxR")->value(), s.maxR) << s.slider << " " << s.value;
        EXPECT_EQ(label("lbCamSensMinR"), QString("%1 px").arg(s.minR));
        EXPECT_EQ(label("lbCamSensMaxR"), QString("%1 px").arg(s.maxR));
    }
    slider("tbCamSensBlur")->setValue(0);
    EXPECT_EQ(label("lbCamSensBlur"), "1x1 f");
    slider("tbCamSensThreshold")->setValue(40);
    EXPECT_EQ(label("lbCamSensThreshold"), "40 th");
    slider("tbCVNeuralThreshold")->setValue(50);
    EXPECT_EQ(label("lbCVNeuralThreshold"), "50 %");
}

TEST_F(HoleSearchWindow, NeuralAutoCenterMovesTheHoleUnderTheCentre)
{
    start();
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    form->pcCVMethod->setCurrentIndex(1);
    slider("tbCVNeuralThreshold")->setValue(50);
    setScales("5", "4");
    setCarriage(1000, 2000);
    autoCenter();
    EXPECT_DOUBLE_EQ(holeThreshold.load(), 0.5);
    EXPECT_EQ(CamTransform.SrcPoint, (TIntPair{290, 279}));
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{850, 2156}}));
    EXPECT_EQ(status(), "AI Hole Found: X=350.4 Y=200.6 (Conf: 87%, Thr: 50%)");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Untrained scales, on either axis: the machine stays, and the status says
    // where the hole is and why nothing moved.
    for (const auto &[x, y] : {std::pair{"0", "0"}, std::pair{"5", "0"}}) {
        setScales(x, y);
        form->StatusPanelVideoInfo->clear();
        autoCenter();
        EXPECT_TRUE(movesSent().empty());
        EXPECT_EQ(status(), "AI Hole Found: X=350.4 Y=200.6 (Conf: 87%, Thr: 50%). Camera_scale_not_trained");
    }

    // Without the library: the search is unavailable and nothing moves.
    setScales("5", "4");
    search().Engine().Unload();
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "AI_search_unavailable");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

bool stubNoHole(const uint8_t *, int32_t, int32_t, int32_t, double, double *, double *, double *)
{
    return false;
}
int32_t stubInitFails(const char *, char *message, int32_t size)
{
    std::snprintf(message, size_t(size), "bad model");
    return 3;
}

TEST_F(HoleSearchWindow, NeuralAutoCenterWithoutAModelSaysSoInsteadOfNoHole)
{
    start();
    form->pcCVMethod->setCurrentIndex(1);
    setScales("5", "4");
    const QString model = dir.filePath("model.onnx");
    {
        QFile f(model);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("onnx");
    }
    // The library is there, no model has been read: it can find nothing.
    search().Engine().SetEntryPoints(stubInit, stubNoHole, stubAll);
    ASSERT_FALSE(search().NeuralEngineReady());
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "AI_no_model_loaded");
    // The narrow panel may cut it: the whole text is in the log, once while it stands.
    autoCenter();
    EXPECT_EQ(log->lines, QStringList{"AI_no_model_loaded"});
    // A model that failed to load: the same.
    search().Engine().SetEntryPoints(stubInitFails, stubNoHole, stubAll);
    enterModelPath(model);
    ASSERT_EQ(search().EngineState(), THoleSearch::TEngineState::Failed);
    form->StatusPanelVideoInfo->clear();
    autoCenter();
    EXPECT_EQ(status(), "AI_no_model_loaded");
    // With a model, nothing found is nothing found.
    search().Engine().SetEntryPoints(stubInit, stubNoHole, stubAll);
    enterModelPath(model);
    ASSERT_TRUE(search().NeuralEngineReady());
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hole_not_found");
}

TEST_F(HoleSearchWindow, ClassicAutoCenterFindsADrawnHoleThroughKorelin)
{
    start();
    form->pcCVMethod->setCurrentIndex(0);
    slider("tbCamSensBlur")->setValue(2);
    slider("tbCamSensThreshold")->setValue(20);
    slider("tbCamSensMaxR")->setValue(25);
    slider("tbCamSensMinR")->setValue(5);
    QImage frame(640, 480, QImage::Format_RGB888);
    frame.fill(QColor(190, 190, 190));
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 50));
        p.drawEllipse(QPointF(300.5, 260.5), 12, 12);
    }
    setFrame(frame);
    setScales("2", "3");
    setCarriage(0, 0);
    autoCenter();
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260");
    // dx = -20, dy = 20: the carriage moves by (-20 * 2, 20 * 3) turned to a drag from hole to centre.
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{40, -60}}));
    // The frame went grey for the search and is RGB again, grey until the next frame.
    const QImage after = form->IEVCamera->Layer(0).Image;
    EXPECT_EQ(after.format(), QImage::Format_RGB888);
    EXPECT_EQ(after.pixelColor(0, 0), QColor(190, 190, 190));

    // A frame without a hole: no move, and the status line says so.
    setFrame(grey());
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hole_not_found");
    // A light disc of the same size is a pad, not a hole.
    {
        QImage pad(640, 480, QImage::Format_RGB888);
        pad.fill(QColor(60, 60, 60));
        QPainter p(&pad);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 210, 210));
        p.drawEllipse(QPointF(300.5, 260.5), 12, 12);
        p.end();
        setFrame(pad);
    }
    form->StatusPanelVideoInfo->clear();
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hole_not_found");
}

TEST_F(HoleSearchWindow, AtTheStartValuesAutoCenterSaysTheScaleMustBeTrainedFoundOrNot)
{
    // A fresh program on the Hough page: radii 1 to 5 px, scales 0; a hole of
    // 12 px radius off the centre.
    WorkMode = 1;
    start();
    ASSERT_EQ(form->pcCVMethod->currentIndex(), 0);
    ASSERT_EQ(slider("tbCamSensMaxR")->value(), 5);
    auto holeAt = [](QPointF centre) {
        QImage frame = grey();
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 50));
        p.drawEllipse(centre, 12, 12);
        return frame;
    };
    const QImage frame = holeAt({300.5, 260.5});
    setFrame(frame);
    setCarriage(1000, 2000);
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hole_not_found. Camera_scale_not_trained");
    // A radius range that takes the hole: its place, and still the scale, at
    // every press, wherever the hole is.
    slider("tbCamSensMaxR")->setValue(25);
    slider("tbCamSensMinR")->setValue(5);
    slider("tbCamSensThreshold")->setValue(20);
    setFrame(frame);
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260. Camera_scale_not_trained");
    setFrame(holeAt({350.5, 200.5}));
    autoCenter();
    EXPECT_TRUE(movesSent().empty());
    EXPECT_EQ(status(), "Hough Hole Found: X=350 Y=200. Camera_scale_not_trained");
    // The log window has the instruction once, not at each press.
    EXPECT_EQ(log->lines, QStringList{"Camera_scale_not_trained"});
    // Once trained, the hint goes, and the next press moves.
    setScales("2", "3");
    EXPECT_EQ(status(), "");
    setFrame(frame);
    autoCenter();
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{1040, 1940}}));
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260");
    // Untrained again (a scale edited to 0): the log window says it once more.
    setScales("0", "3");
    for (int i = 0; i < 2; ++i) {
        setFrame(frame);
        autoCenter();
    }
    EXPECT_EQ(log->lines, (QStringList{"Camera_scale_not_trained", "Camera_scale_not_trained"}));
}

TEST_F(HoleSearchWindow, TheLastResultFollowsALanguageSwitchAndGoesWithTheVideo)
{
    start();
    form->pcCVMethod->setCurrentIndex(0);
    setScales("2", "3");
    autoCenter(); // the grey frame: nothing found
    EXPECT_EQ(status(), "Hole_not_found");
    texts->language = " (en)";
    vision->LanguageChanged(*form);
    EXPECT_EQ(status(), "Hole_not_found (en)");
    // A text the panel got from elsewhere is not put back by a switch.
    form->StatusPanelVideoInfo->setText("other");
    texts->language = " (ru)";
    vision->LanguageChanged(*form);
    EXPECT_EQ(status(), "other");
    // The untrained scale too.
    setScales("0", "3");
    slider("tbCamSensBlur")->setValue(2);
    slider("tbCamSensThreshold")->setValue(20);
    QImage frame = grey();
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 50));
        p.drawEllipse(QPointF(300.5, 260.5), 12, 12);
        p.end();
        slider("tbCamSensMaxR")->setValue(25);
        slider("tbCamSensMinR")->setValue(5);
    }
    setFrame(frame);
    autoCenter();
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260. Camera_scale_not_trained (ru)");
    texts->language = "";
    vision->LanguageChanged(*form);
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260. Camera_scale_not_trained");
    // Trained, it goes; a hole result goes when the video stops.
    setScales("2", "3");
    EXPECT_EQ(status(), "");
    setFrame(frame);
    autoCenter();
    EXPECT_EQ(status(), "Hough Hole Found: X=300 Y=260");
    auto *video = form->Control<QCheckBox>("CBVideoStartStop");
    TForm1::SetCheckedRunClick(video, false);
    EXPECT_EQ(status(), "");
}

TEST_F(HoleSearchWindow, OffLineAutoCenterDoesNothing)
{
    start(false);
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    form->pcCVMethod->setCurrentIndex(1);
    setScales("5", "4");
    const QImage before = form->IEVCamera->Layer(0).Image;
    autoCenter();
    form->pcCVMethod->setCurrentIndex(0);
    autoCenter();
    EXPECT_TRUE(script.TakeSent().empty());
    EXPECT_TRUE(status().isEmpty());
    EXPECT_EQ(form->IEVCamera->Layer(0).Image.format(), before.format()); // not even turned grey
}

TEST_F(HoleSearchWindow, DetectionSkipsTicksWhileBusyAndDrawsTheCheckedResult)
{
    start(false);
    Gate g;
    gate = &g;
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    checkVideoBoxQuietly();
    form->chkCVUseNeural->setEnabled(true);
    form->SetCheckedRunClick(form->chkCVUseNeural, true);
    EXPECT_TRUE(form->TimerHoleAI->isActive());
    form->TimerHoleAI->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.entered.load() == 1; }));
    EXPECT_TRUE(search().NeuralSearchBusy());
    search().chkCVUseNeuralClick(true); // a tick during the search: skipped
    search().chkCVUseNeuralClick(true);
    g.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search().NeuralSearchBusy(); }));
    EXPECT_EQ(g.entered.load(), 1);
    ASSERT_FALSE(vision->drawn.empty());
    EXPECT_EQ(vision->drawn.back(), 3); // the record outside the frame is dropped
    EXPECT_EQ(vision->Detections().FDetections[0].CenterX, 160.f);

    // Unchecked: no boxes, the timer stops.
    vision->drawn.clear();
    form->SetCheckedRunClick(form->chkCVUseNeural, false);
    EXPECT_FALSE(form->TimerHoleAI->isActive());
    EXPECT_EQ(vision->drawn, std::vector<int>{0});
    gate = nullptr;
}

TEST_F(HoleSearchWindow, ClosingTheWindowMidSearchWaitsForTheWorker)
{
    start(false);
    Gate g;
    gate = &g;
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    checkVideoBoxQuietly();
    form->chkCVUseNeural->setEnabled(true);
    form->SetCheckedRunClick(form->chkCVUseNeural, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.entered.load() == 1; }));
    std::thread opener([&] {
        QThread::msleep(50);
        g.release();
    });
    form.reset(); // UnloadNeuralEngine joins the search
    vision.reset();
    opener.join();
    QCoreApplication::processEvents(); // the queued result finds no receiver
    gate = nullptr;
}

TEST_F(HoleSearchWindow, ALiteProfileReadInFullModeGetsTheNeuralDefaults)
{
    QDir().mkpath(dir.filePath("Holmark"));
    for (const char *name : {"Holmark_v1.onnx", "Holmark_v3.onnx"}) {
        QFile f(dir.filePath(QString("Holmark/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile::remove(dir.filePath("Holmark/Holmark_v1.onnx"));
    writeVisionFile("[Profiles]\r\nCount=1\r\n0=Board\r\nCurrentProfile=board\r\n"
                    "[Board]\r\nBlur=2\r\nThreshold=30\r\nMinRadius=6\r\nMaxRadius=40\r\nUseNeural=1\r\n"
                    "SelectedMethod=0\r\n");
    start(false);
    EXPECT_EQ(search().VisionProfiles().SelectedName(), "Board");
    EXPECT_EQ(slider("tbCamSensBlur")->value(), 2);
    EXPECT_EQ(slider("tbCamSensMaxR")->value(), 40);
    EXPECT_EQ(slider("tbCVNeuralThreshold")->value(), 50);
    EXPECT_EQ(form->edtCVNeuralPath->text(), "Holmark\\Holmark_v3.onnx"); // v1 is gone: the newest
    EXPECT_TRUE(form->chkCVUseNeural->isChecked());
    EXPECT_FALSE(form->TimerHoleAI->isActive()); // reading starts no detection
    // The profile is written back with the FULL keys (present keys keep their place).
    EXPECT_TRUE(
        visionFile().contains("SelectedMethod=0\nNeuralThresh=50\nNeuralPathUI=Holmark\\Holmark_v3.onnx\n"))
        << visionFile().toStdString();

    // The neural page with no library: the model path reports it.
    form->pcCVMethod->setCurrentIndex(1);
    enterModelPath("Holmark/Holmark_v3.onnx");
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "Neural_engine_not_loaded");
    EXPECT_EQ(engineState(), "Neural_state_no_library");
    enterModelPath("Holmark/missing.onnx");
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "FileNotFound");
    // With an engine the message is the engine's.
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    enterModelPath("Holmark/Holmark_v3.onnx");
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "Stub model ready");
    EXPECT_TRUE(search().NeuralEngineReady());
    EXPECT_EQ(engineState(), "Neural_state_loaded"); // the table's pattern carries the file name
}

TEST_F(HoleSearchWindow, TheEngineStateFollowsALanguageSwitch)
{
    start(false);
    form->pcCVMethod->setCurrentIndex(1);
    QDir().mkpath(dir.filePath("Holmark"));
    QFile(dir.filePath("Holmark/m.onnx")).open(QIODevice::WriteOnly);
    auto panel = [&] { return form->spSkinStatusPanel3->text(); };
    auto switchTo = [&](const char *language) {
        texts->language = QString::fromLatin1(language);
        vision->LanguageChanged(*form);
    };
    // No library; a missing model file; the library's own message, which stays as it came.
    enterModelPath("Holmark/m.onnx");
    EXPECT_EQ(panel(), "Neural_engine_not_loaded");
    switchTo(" (en)");
    EXPECT_EQ(panel(), "Neural_engine_not_loaded (en)");
    enterModelPath("Holmark/missing.onnx");
    EXPECT_EQ(panel(), "FileNotFound (en)");
    switchTo("");
    EXPECT_EQ(panel(), "FileNotFound");
    search().Engine().SetEntryPoints(stubInit, stubHole, stubAll);
    enterModelPath("Holmark/m.onnx");
    switchTo(" (en)");
    EXPECT_EQ(panel(), "Stub model ready");
    // A text the panel got from elsewhere is not put back.
    enterModelPath("Holmark/missing.onnx");
    form->spSkinStatusPanel3->setText("other");
    switchTo("");
    EXPECT_EQ(panel(), "other");
}

TEST_F(HoleSearchWindow, InLiteModeUseNeuralLeavesTheDisabledBoxChecked)
{
    WorkMode = 1;
    writeVisionFile("[Profiles]\r\nCount=1\r\n0=Board\r\nCurrentProfile=Board\r\n"
                    "[Board]\r\nUseNeural=1\r\nNeuralThresh=70\r\nSelectedMethod=1\r\n");
    start(false);
    EXPECT_TRUE(form->chkCVUseNeural->isChecked());
    EXPECT_FALSE(form->chkCVUseNeural->isEnabled());
    EXPECT_EQ(form->pcCVMethod->currentIndex(), 0);
    EXPECT_FALSE(search().NeuralEngineLoaded());
    EXPECT_EQ(slider("tbCVNeuralThreshold")->value(), 5); // not read in LITE mode
    const QString file = visionFile();
    EXPECT_FALSE(file.contains("NeuralPathUI"));
    // The neural keys of the file stay as they were; the method is written as 0.
    EXPECT_TRUE(file.contains("UseNeural=1\nNeuralThresh=70\nSelectedMethod=0\n")) << file.toStdString();
}

namespace
{
std::atomic<int> failedInits{0};
int32_t failingInit(const char *, char *message, int32_t size)
{
    ++failedInits;
    std::snprintf(message, size_t(size), "Broken model\n");
    return 3;
}
} // namespace

TEST_F(HoleSearchWindow, AFailedModelIsRetriedByTheTimerOnlyOnceItsFileChanged)
{
    QDir().mkpath(dir.filePath("Holmark"));
    QFile model(dir.filePath("Holmark/Holmark_v1.onnx"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("not a model");
    model.close();
    start(false);
    failedInits = 0;
    search().Engine().SetEntryPoints(failingInit, stubHole, stubAll);
    form->pcCVMethod->setCurrentIndex(1);
    enterModelPath("Holmark\\Holmark_v1.onnx");
    EXPECT_EQ(failedInits.load(), 1);
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "Broken model");
    EXPECT_EQ(search().EngineState(), THoleSearch::TEngineState::Failed);
    EXPECT_FALSE(search().NeuralEngineReady());
    form->chkCVUseNeural->setEnabled(true);
    form->SetCheckedRunClick(form->chkCVUseNeural, true); // a click always tries again
    EXPECT_EQ(failedInits.load(), 2);
    search().chkCVUseNeuralClick(true); // ticks: the same file is not read again
    search().chkCVUseNeuralClick(true);
    EXPECT_EQ(failedInits.load(), 2);
    ASSERT_TRUE(model.open(QIODevice::Append));
    model.write(" - replaced");
    model.close();
    search().chkCVUseNeuralClick(true);
    EXPECT_EQ(failedInits.load(), 3);
}

namespace
{
std::atomic<int> inits{0};
int32_t countingInit(const char *, char *message, int32_t size)
{
    ++inits;
    std::snprintf(message, size_t(size), "Stub model ready");
    return 0;
}
} // namespace

TEST_F(HoleSearchWindow, TheModelIsReadOnceTheEditingIsFinished)
{
    QDir().mkpath(dir.filePath("Holmark"));
    QFile model(dir.filePath("Holmark/Holmark_v2.onnx"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    start(false);
    inits = 0;
    search().Engine().SetEntryPoints(countingInit, stubHole, stubAll);
    form->pcCVMethod->setCurrentIndex(1);
    QLineEdit *edit = form->edtCVNeuralPath;
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, "Holmark/Holmark_v2.onnx");
    EXPECT_EQ(inits.load(), 0) << "no engine start per keystroke";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(inits.load(), 1);
    EXPECT_TRUE(search().NeuralEngineReady());
    // Leaving the field after a change reads it as well: the path names no file now.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "y");
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "Stub model ready");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(inits.load(), 1);
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "FileNotFound");
    // The engine keeps the model it has, and the page says so.
    EXPECT_EQ(search().EngineState(), THoleSearch::TEngineState::Loaded);
    EXPECT_EQ(engineState(), "Neural_state_loaded");
}

TEST_F(HoleSearchWindow, AMissingModelIsNotWrittenBackEverySecond)
{
    writeVisionFile("[Profiles]\r\nCount=1\r\n0=Board\r\nCurrentProfile=Board\r\n"
                    "[Board]\r\nNeuralPathUI=Holmark\\gone.onnx\r\nSelectedMethod=1\r\n");
    start(false);
    search().Engine().SetEntryPoints(failingInit, stubHole, stubAll);
    ASSERT_FALSE(search().NeuralEngineReady());
    form->chkCVUseNeural->setEnabled(true);
    form->SetCheckedRunClick(form->chkCVUseNeural, true); // a click writes the profile
    form->TimerHoleAI->stop();
    ASSERT_TRUE(visionFile().contains("UseNeural=1"));
    QFile::remove(dir.filePath("settings/settings_vision.ini"));
    for (int i = 0; i < 3; ++i)
        search().chkCVUseNeuralClick(true);
    EXPECT_FALSE(QFile::exists(dir.filePath("settings/settings_vision.ini")))
        << "the ticks wrote the profile";
    EXPECT_EQ(form->spSkinStatusPanel3->text(), "FileNotFound");
    EXPECT_EQ(engineState(), "Neural_state_no_model");
}
