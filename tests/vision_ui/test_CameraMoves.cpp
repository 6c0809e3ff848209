// Camera moves, training and train profiles in the main window, with the
// controller link scripted: every report the window sends is recorded. The
// poll is held, so that only the camera moves' SET_X and SET_Y go out.
#include "QuietWindowHooks.h"
#include "CameraTestKit.h"
#include "TestFiles.h"
#include "../machine/ConnectionFixtures.h"
#include "AppPaths.h"
#include "CoordTransform.h"
#include "FakeCamServer.h"
#include "IniFile.h"
#include "JogModel.h"
#include "LayeredView.h"
#include "McuCommands.h"
#include "Unit1.h"
#include "Unit1CameraMoves.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "Unit4.h"
#include "Unit6.h"
#include "WorkMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace zrm;
using conntest::ScriptLink;

namespace
{

using zrm_test::FastClock;

// A client point of the view over that frame pixel.
QPoint clientOf(const TLayeredView &view, QPoint pixel)
{
    // The centre of the pixel is mapped to the widget and rounded, which can land on a
    // neighbouring pixel. The nine points around the guess are therefore checked with
    // CameraFramePixel, the mapping in the other direction, until one gives exactly the wanted
    // pixel.
    const QPoint guess = view.BitmapToWidget(QPointF(pixel) + QPointF(0.5, 0.5)).toPoint();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (CameraFramePixel(view, guess + QPoint(dx, dy)) == pixel)
                return guess + QPoint(dx, dy);
    // The failure is recorded without stopping the test, so a point still has to be returned.
    ADD_FAILURE() << "no client point over " << pixel.x() << ", " << pixel.y();
    return guess;
}

using Shell = zrm_test::QuietShell;

// The English patterns of the training's log lines.
struct Texts : TTranslationHooks {
    QString GetTextOrDefault(const QString &key) override
    {
        static const QHash<QString, QString> table = {
            {"Training_completed", "Training completed!"},
            {"X_scale_f", "X scale: %.4f"},
            {"Y_scale_f", "Y scale: %.4f"},
            {"Camera_A_X_d_Y_d", "Camera A: X = %d, Y = %d"},
            {"Camera_B_X_d_Y_d", "Camera B: X = %d, Y = %d"},
            {"Machine_A_X_d_Y_d", "Machine A: X = %d, Y = %d"},
            {"Machine_B_X_d_Y_d", "Machine B: X = %d, Y = %d"},
            {"Confirm_deletion", "Delete"},
        };
        // A key without an entry comes back as itself. That is why the tests compare hints with
        // keys such as "Training_how" and "Camera_scale_not_trained".
        return table.value(key, key);
    }
};

// Puts the calls on the log window and the printed lines into one list, with the calls in angle
// brackets, so that a test can compare their order as well as the texts.
struct Log : TDialogHooks {
    void ShowLogWindow(TForm1 &) override { lines << "<show>"; }
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool enabled) override
    {
        lines << (enabled ? "<close on>" : "<close off>");
    }
    QStringList lines;
};

// Stands in for the question box: it keeps each text asked and returns the answer at once, so no
// modal dialog blocks the test. Changing answer between two clicks plays a refusal and then a
// consent.
struct Confirm : IMessageDialog {
    bool ShowMessageDialog(const QString &text, bool) override
    {
        asked << text;
        return answer;
    }
    QStringList asked;
    bool answer = true;
};

// Runs the real main window against a scripted controller link, a fake camera server and a
// temporary program folder. A test calls start(), sets the carriage position by hand, sends mouse
// events to the camera view, ticks the training timer itself and then reads the reports sent.
class CameraMovesWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder, the work mode and the transform are process-wide. They are set before a
        // window exists, so that the window reads the temporary settings and no scale trained by
        // an earlier test is left over.
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        CamTransform = {};
        CarriageMovedByUser = false;
        ASSERT_TRUE(camServer.Start());
        SetMessageDialog(&confirm);
    }
    void TearDown() override
    {
        form.reset();
        camServer.Stop();
        SetMessageDialog(nullptr);
        // A test may have installed a runner that refers to its own local variables; it must not
        // stay behind for the next test.
        SetModalRunner({});
        SetProgramFolderOverride(QString());
        WorkMode = -1;
    }
    // Call this before start(): the tests expect the window to come up with the profiles and
    // scales of this file already loaded.
    void writeTrainFile(const QByteArray &text)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(dir.filePath("settings/settings_train.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray trainFile() const { return zrmtest::ReadFileBytes(dir.filePath("settings/settings_train.ini")); }

    // The window shown, on line with the poll held, a 640 x 480 frame at zoom 1.
    void start(bool online = true)
    {
        auto vision = std::make_shared<TVisionBinding>(std::make_shared<FastClock>());
        vision->SetServerPort(camServer.Port());
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Shell>();
        hooks.translation = std::make_shared<Texts>();
        hooks.dialogs = log;
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.machine = std::make_shared<TLinkJogBinding>(script.Api());
        hooks.vision = vision;
        form = std::make_unique<TForm1>(hooks);
        form->resize(1500, 940);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->TimerTraining->stop(); // the test ticks by hand
        if (online) {
            // The order matters: the link has to be open before the scripted status can arrive,
            // and the status is what brings the controller on line. The poll is held after that,
            // since its reports would mix with the moves that movesSent() counts.
            ASSERT_TRUE(QTest::qWaitFor([&] { return script.OpenNow() > 0; }));
            script.Status(-1, 100);
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->ControllerOnline(); }));
            form->MachineLink()->PollGate().Hold(TPollHold::SpeedTest);
        }
        // The camera server's first answers redraw the message panel and fit the
        // view; the frame and its zoom come after them.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto *cameras = form->Control<QComboBox>("CoBCamera");
            return cameras && cameras->count() > 0;
        }));
        QTest::qWait(300);
        // A plain frame at zoom 1 and scroll position 0 gives every frame pixel used by the tests
        // a client point in the view.
        QImage frame(640, 480, QImage::Format_RGB888);
        frame.fill(Qt::gray);
        view()->SetFrame(frame);
        view()->SetZoom(1.0);
        view()->ScrollTo({0, 0});
        QCoreApplication::processEvents();
        // Reports sent while the window came up are thrown away, so a test's first movesSent()
        // holds just the test's own moves.
        script.TakeSent();
    }
    TCameraMoves &moves() { return *VisionBindingOf(*form)->CameraMoves(); }
    TLayeredView *view() { return form->IEVCamera; }
    QCheckBox *box(const char *name) { return form->Control<QCheckBox>(name); }
    QLineEdit *edit(const char *name) { return form->Control<QLineEdit>(name); }
    QComboBox *combo() { return form->Control<QComboBox>("CBoxProfileTrain"); }

    // Places the carriage by writing the position fields of the link's report buffers, as if the
    // controller had reported them. Nothing is sent by this, so it can be called in the middle of
    // a drag to play a jog.
    void setCarriage(std::int32_t x, std::int32_t y)
    {
        form->MachineLink()->ReportBuffers[Cmd::SET_X].PutI32(SetX::Position, x);
        form->MachineLink()->ReportBuffers[Cmd::SET_Y].PutI32(SetY::Position, y);
    }
    QPoint client(QPoint pixel) { return clientOf(*view(), pixel); }
    // Sends the event straight to the viewport, in frame pixels. button is the one that changed
    // and buttons the ones held afterwards: a move therefore has no button of its own, and a
    // release reports none as held.
    void mouse(QEvent::Type type, QPoint pixel, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *vp = view()->viewport();
        const QPoint at = client(pixel);
        QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    void press(QPoint p) { mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton); }
    // Passing Qt::NoButton for held plays a move that arrives after the release was missed.
    void moveTo(QPoint p, Qt::MouseButtons held = Qt::RightButton)
    {
        mouse(QEvent::MouseMove, p, Qt::NoButton, held);
    }
    void release(QPoint p) { mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton); }
    // The scales are given as texts through the edits, the way an operator types them; setText
    // makes the edits report the change at once.
    void setScales(const char *x, const char *y)
    {
        edit("EditSightScaleX")->setText(x);
        edit("EditSightScaleY")->setText(y);
    }

    // The moves sent since the last call, as (X target, Y target) pairs; a
    // SET_X without its SET_Y, or anything else, fails the test.
    std::vector<TIntPair> movesSent()
    {
        std::vector<TIntPair> out;
        const std::vector<TMcuReport> sent = script.TakeSent();
        EXPECT_EQ(sent.size() % 2, 0u);
        // The bound i + 1 keeps the index in range when the count is odd; the expectation above
        // has already reported that case.
        for (std::size_t i = 0; i + 1 < sent.size(); i += 2) {
            EXPECT_EQ(sent[i].Command(), Cmd::SET_X);
            EXPECT_EQ(sent[i].GetU8(SetX::Move), 1);
            EXPECT_EQ(sent[i + 1].Command(), Cmd::SET_Y);
            EXPECT_EQ(sent[i + 1].GetU8(SetY::Move), 1);
            out.push_back({sent[i].GetI32(SetX::Target), sent[i + 1].GetI32(SetY::Target)});
        }
        return out;
    }

    QTemporaryDir dir;
    fake::TFakeCamServer camServer;
    ScriptLink script;
    Confirm confirm;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::unique_ptr<TForm1> form;
};

// Without live tracking the ticks during the drag send nothing and the release sends one pair: the
// carriage position at the press plus the pixel distance times the scale of each axis.
TEST_F(CameraMovesWindow, WithoutLiveTrackingTheDragMovesOnceAtTheRelease)
{
    start();
    box("CheckBoxLiveTracking")->setChecked(false);
    setScales("5", "4");
    setCarriage(1000, 2000);
    press({320, 240});
    EXPECT_TRUE(moves().RightDragActive());
    EXPECT_TRUE(CarriageMovedByUser);
    EXPECT_EQ(QWidget::mouseGrabber(), view()->viewport());
    EXPECT_EQ(view()->GetMouseInteraction(), TMouseInteraction::None); // a right drag does not scroll
    setCarriage(1003, 2004); // the carriage creeps: the move keeps the position of the press
    moveTo({325, 235});
    moves().TimerTrainingTimer();
    moveTo({330, 230});
    moves().TimerTrainingTimer();
    EXPECT_TRUE(movesSent().empty());
    release({330, 230});
    EXPECT_FALSE(moves().RightDragActive());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The drag is +10 and -10 pixels: 1000 + 10 * 5 = 1050 and 2000 - 10 * 4 = 1960. Taking the
    // position at the release instead of the press would give 1053 and 1964.
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{1050, 1960}}));

    // The left button scrolls and moves nothing.
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(view()->GetMouseInteraction(), TMouseInteraction::Scroll);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(movesSent().empty());
}

TEST_F(CameraMovesWindow, LiveTrackingSendsOnePairPerTickThenTheFinalOne)
{
    start();
    box("CheckBoxLiveTracking")->setChecked(true);
    setScales("5", "4");
    setCarriage(1000, 2000);
    press({320, 240});
    // A tick before any mouse move sends a pair too, with the position of the press as the target;
    // it is the first pair, 1000 and 2000, in the list below.
    moves().TimerTrainingTimer();
    for (int i = 1; i <= 10; ++i)
        moveTo({320 + i, 240 - i}); // however many moves, one pair a tick
    moves().TimerTrainingTimer();
    moveTo({318, 241}); // back past the start: the target follows the whole drag
    moves().TimerTrainingTimer();
    release({318, 241});
    moves().TimerTrainingTimer(); // released: nothing more
    // The distance counts from the press, not from the last tick. At (318, 241) it is -2 and +1
    // pixels, so 1000 - 2 * 5 = 990 and 2000 + 1 * 4 = 2004. The tick sends that pair and the
    // release sends it once more.
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{1000, 2000}, {1050, 1960}, {990, 2004}, {990, 2004}}));
}

// A scale of 0 means untrained. Such a drag must send nothing on either path, the live tick or the
// release, and must tell the operator why.
TEST_F(CameraMovesWindow, AnUntrainedDragMovesNothingAndSaysSo)
{
    start();
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        box("CheckBoxLiveTracking")->setChecked(live);
        setScales("0", live ? "4" : "0"); // one untrained axis is enough
        // The hint of the pass before is wiped, so the text found after this pass was set by this
        // drag.
        form->StatusPanelVideoInfo->clear();
        setCarriage(1000, 2000);
        press({320, 240});
        moveTo({330, 230});
        moves().TimerTrainingTimer();
        release({330, 230});
        EXPECT_TRUE(script.TakeSent().empty());
        EXPECT_EQ(form->StatusPanelVideoInfo->text(), "Camera_scale_not_trained");
    }
    // The narrow panel may cut it: the whole instruction is in the log window too,
    // once while it stands.
    EXPECT_EQ(log->lines, (QStringList{"<show>", "Camera_scale_not_trained", "<close on>"}));
    // Trained, the hint goes (it is no longer true), and the drag moves.
    setScales("5", "4");
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "");
    box("CheckBoxLiveTracking")->setChecked(false);
    press({320, 240});
    release({330, 230});
    // The carriage still stands at 1000, 2000 from the last pass, which gives 1000 + 50 and 2000 -
    // 40.
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{1050, 1960}}));

    // Said again after the training, in the log once more; a training that ends
    // with both scales trained takes it away.
    setScales("0", "4");
    log->lines.clear();
    press({320, 240});
    release({330, 230});
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "Camera_scale_not_trained");
    EXPECT_EQ(log->lines.count("Camera_scale_not_trained"), 1);
    setCarriage(1000, 2000);
    // QAbstractButton::setChecked emits no clicked signal, so the helper is used wherever the
    // click itself has to take effect.
    TForm1::SetCheckedRunClick(box("CheckBoxcbEnableTraining"), true);
    press({100, 100});
    setCarriage(1500, 1800);
    release({200, 50});
    // The training from (100, 100) to (200, 50) with the carriage going from 1000 to 1500 gives
    // 500 / 100 = 5 for X, and -200 / -50 = 4 for Y. With both scales trained the hint has lost
    // its reason.
    EXPECT_EQ(CamTransform.ScaleX, 5.0);
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "");
}

TEST_F(CameraMovesWindow, NothingGoesOutOffLineAndScalesStillTrain)
{
    start(false);
    ASSERT_FALSE(form->MachineLink()->ControllerOnline());
    box("CheckBoxLiveTracking")->setChecked(true);
    // Both scales are trained and live tracking is on, so the missing controller is the one thing
    // that keeps the tick and the release from sending.
    setScales("5", "4");
    press({320, 240});
    moveTo({330, 230});
    moves().TimerTrainingTimer();
    release({330, 230});
    EXPECT_TRUE(script.TakeSent().empty());
}

// Each case starts a live drag, ends it in a way other than a release, and then checks that later
// moves, ticks and the late release send nothing, not even the final pair.
TEST_F(CameraMovesWindow, ADragEndsOnceTheButtonIsNoLongerHeld)
{
    start();
    box("CheckBoxLiveTracking")->setChecked(true);
    setScales("5", "4");
    setCarriage(0, 0);
    struct Case {
        const char *what;
        std::function<void()> end;
    };
    // Filled by the modal dialog case and deleted by the loop after the checks, because the dialog
    // has to stay open while they run.
    QDialog *modal = nullptr;
    QWidget other;
    other.resize(50, 50);
    const Case cases[] = {
        {"window deactivated",
         [&] {
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(form.get(), &e);
         }},
        {"a move without the button (the release was missed)",
         [&] {
             moveTo({340, 250}, Qt::NoButton);
         }},
        {"a modal dialog",
         [&] {
             modal = new QDialog(form.get());
             modal->setModal(true);
             modal->show();
         }},
        {"the mouse grab lost",
         [&] {
             other.show();
             other.grabMouse();
             // A lost mouse grab is noticed at the tick, so the tick has to come while the other
             // widget still holds the grab.
             moves().TimerTrainingTimer();
             other.releaseMouse();
         }},
    };
    for (const Case &c : cases) {
        press({320, 240});
        moveTo({330, 230});
        moves().TimerTrainingTimer();
        // One pair from the tick proves that the drag was running before the case ends it; without
        // this the checks below could pass on a drag that had not started.
        EXPECT_EQ(movesSent().size(), 1u) << c.what;
        c.end();
        EXPECT_FALSE(moves().RightDragActive()) << c.what;
        moveTo({400, 300});
        moves().TimerTrainingTimer();
        release({400, 300});
        EXPECT_TRUE(movesSent().empty()) << c.what;
        // A dialog left open would go on blocking the window and spoil the press of the next case.
        if (modal) {
            delete modal;
            modal = nullptr;
        }
    }
}

// A training run takes the place of one right drag: the press stores point A of machine and
// camera, the release stores point B, and each scale is the machine distance divided by the pixel
// distance.
TEST_F(CameraMovesWindow, TrainingTakesAAtThePressAndBAtTheReleaseAndLogsIt)
{
    writeTrainFile("[Profiles]\r\nCount=1\r\n0=Board\r\nCurrentProfile=Board\r\n"
                   "[Board]\r\nScaleX=2\r\nScaleY=3\r\nLiveTracking=0\r\n");
    start();
    EXPECT_EQ(edit("EditSightScaleX")->text(), "2");
    EXPECT_EQ(CamTransform.ScaleY, 3.0);
    // This position differs from the one at the press on purpose. If point A were taken when the
    // box is checked, MachA would be 700, 2300.
    setCarriage(700, 2300);
    TForm1::SetCheckedRunClick(box("CheckBoxcbEnableTraining"), true);
    // Jogged to a feature after the box: the position of the press is point A.
    setCarriage(1000, 2000);
    // The operator is told how: the right button, held across the jog.
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "Training_how");
    // A left press or drag trains nothing, and the hint is said again.
    form->StatusPanelVideoInfo->clear();
    // The left button must leave the training armed: the box stays checked, nothing is logged, and
    // the next right press still becomes point A.
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(box("CheckBoxcbEnableTraining")->isChecked());
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "Training_how");
    EXPECT_TRUE(log->lines.isEmpty());
    press({100, 100});
    EXPECT_EQ(CamTransform.MachA, (TIntPair{1000, 2000}));
    EXPECT_EQ(CamTransform.CamA, (TIntPair{100, 100}));
    setCarriage(1010, 1800); // jogged while the button is held; the mouse follows the feature
    moveTo({181, 150});
    moves().TimerTrainingTimer();
    release({181, 150});

    // The tick and the release both belong to the training here, so neither sends a move, and the
    // box unchecks itself because one drag completes the training.
    EXPECT_TRUE(movesSent().empty());
    EXPECT_FALSE(box("CheckBoxcbEnableTraining")->isChecked());
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "");     // done: the hint goes
    EXPECT_EQ(edit("EditSightScaleX")->text(), "0.12346"); // 10 / 81
    EXPECT_EQ(edit("EditSightScaleY")->text(), "-4");
    // The rounded value shown in the edit is also the one in use, not the full quotient 10 / 81.
    // What is displayed, applied and saved therefore agrees; the log shows the same value with
    // four decimals, 0.1235.
    EXPECT_EQ(CamTransform.ScaleX, 0.12346);
    EXPECT_EQ(log->lines,
              QStringList({"<show>", "Training completed!", "X scale: 0.1235", "Y scale: -4.0000",
                           "Camera A: X = 100, Y = 100", "Camera B: X = 181, Y = 150",
                           "Machine A: X = 1000, Y = 2000", "Machine B: X = 1010, Y = 1800", "<close on>"}));
    // The result goes into the selected profile "Board" without a further click, over the 2 and 3
    // the file began with.
    const IniFile ini(dir.filePath("settings/settings_train.ini"));
    EXPECT_EQ(ini.ReadString("Board", "ScaleX"), "0.12346");
    EXPECT_EQ(ini.ReadString("Board", "ScaleY"), "-4");

    // The next press is an ordinary move again, with the trained scales.
    setCarriage(0, 0);
    press({100, 100});
    release({181, 150});
    // 81 * 0.12346 = 10.00026 becomes 10, and 50 * -4 = -200: the drag used for the training gives
    // back the distance that was jogged.
    EXPECT_EQ(movesSent(), (std::vector<TIntPair>{{10, -200}}));
    // Checked and unchecked again without a drag: the hint goes with the box.
    TForm1::SetCheckedRunClick(box("CheckBoxcbEnableTraining"), true);
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "Training_how");
    TForm1::SetCheckedRunClick(box("CheckBoxcbEnableTraining"), false);
    EXPECT_EQ(form->StatusPanelVideoInfo->text(), "");
}

TEST_F(CameraMovesWindow, ProfilesAreAddedSelectedAndDeletedThroughTheWindow)
{
    // A file with decimal commas and without CurrentProfile: the profile is listed, but its scales
    // must not be loaded until it is chosen.
    writeTrainFile(
        "[Profiles]\r\nCount=1\r\n0=Coarse\r\n[Coarse]\r\nScaleX=0,5\r\nScaleY=0,25\r\nLiveTracking=1\r\n");
    QString answer;
    // Takes the place of running the dialog: it fills in the name and accepts at once. answer is
    // captured by reference, so each add() below sets the name for its own click.
    SetModalRunner([&](QDialog &d) {
        auto *dialog = qobject_cast<TForm6 *>(&d);
        EXPECT_NE(dialog, nullptr);
        // The expectation above does not stop the lambda, so the null pointer has to be turned
        // away here.
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_EQ(dialog->windowTitle(), "Adding_train_profile");
        EXPECT_TRUE(dialog->EdtProfileName->text().isEmpty());
        dialog->EdtProfileName->setText(answer);
        return int(QDialog::Accepted);
    });
    start();
    EXPECT_EQ(combo()->count(), 1);
    EXPECT_EQ(combo()->currentIndex(), -1); // no CurrentProfile: nothing selected, the scales stay
    EXPECT_EQ(edit("EditSightScaleX")->text(), "0");

    // setCurrentIndex does not emit activated, which QComboBox sends for a choice by the user, so
    // the signal is sent by hand.
    combo()->setCurrentIndex(0);
    emit combo()->activated(0);
    EXPECT_EQ(edit("EditSightScaleX")->text(), "0.5");
    EXPECT_EQ(CamTransform.ScaleY, 0.25);

    auto add = [&](const char *name) {
        answer = QString::fromUtf8(name);
        form->Control<QPushButton>("BtnAddProfileTrain")->click();
    };
    // One name for each reason of refusal: reserved, equal to "Coarse" except for case, blank, and
    // with a bracket.
    for (const char *refused : {"setting", "COARSE", "  ", "a]b"})
        add(refused);
    EXPECT_EQ(combo()->count(), 1);
    // Switched off before the add, so that the new profile can be seen to take its values from the
    // controls: scale 0.5 as loaded from "Coarse", but LiveTracking 0 where "Coarse" has 1.
    box("CheckBoxLiveTracking")->setChecked(false);
    add(" Fine ");
    EXPECT_EQ(combo()->count(), 2);
    EXPECT_EQ(combo()->currentText(), "Fine");
    IniFile ini(dir.filePath("settings/settings_train.ini"));
    EXPECT_EQ(ini.ReadString("Profiles", "CurrentProfile"), "Fine");
    EXPECT_EQ(ini.ReadString("Fine", "ScaleX"), "0.5");
    EXPECT_EQ(ini.ReadString("Fine", "LiveTracking"), "0");

    // A refused question must leave the list as it is; the same click with consent then deletes
    // the profile.
    confirm.answer = false;
    form->Control<QPushButton>("BtnDeleteProfileTrain")->click();
    EXPECT_EQ(confirm.asked, QStringList({"Delete \"Fine\"?"}));
    EXPECT_EQ(combo()->count(), 2);
    confirm.answer = true;
    form->Control<QPushButton>("BtnDeleteProfileTrain")->click();
    EXPECT_EQ(combo()->count(), 1);
    EXPECT_EQ(combo()->currentText(), "Coarse"); // the first remaining is selected and loaded
    // The box was unchecked before "Fine" was added and "Coarse" stores LiveTracking=1, so the
    // check mark proves that the profile was loaded and not just selected in the list.
    EXPECT_TRUE(box("CheckBoxLiveTracking")->isChecked());
    form->Control<QPushButton>("BtnDeleteProfileTrain")->click();
    EXPECT_EQ(combo()->count(), 0);
    // With the last profile gone, its section and the CurrentProfile key are gone from the file as
    // well.
    EXPECT_EQ(trainFile(), QByteArray("[Profiles]\r\nCount=0\r\n"));
}

} // namespace

// The training controls on the "Navigation" sheet in both languages, for a look
// by eye; runs only when ZRM_SCREENSHOT_DIR names a folder, on a real X display
// (see tests/app_ui/test_Unit1Screens.cpp).
TEST(CameraMovesScreens, NavigationSheetInBothLanguages)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    // Set before the window is made, so that it finds the train file written below and leaves the
    // real settings alone.
    SetProgramFolderOverride(programFolder.path());
    WorkMode = 1;
    QDir().mkpath(out);
    QDir().mkpath(programFolder.filePath("settings"));
    QFile train(programFolder.filePath("settings/settings_train.ini"));
    ASSERT_TRUE(train.open(QIODevice::WriteOnly));
    train.write("[Profiles]\r\nCount=2\r\n0=Coarse\r\n1=Fine board\r\nCurrentProfile=Fine board\r\n"
                "[Fine board]\r\nScaleX=0.12346\r\nScaleY=-4.5\r\nLiveTracking=1\r\n");
    // Closed here so that the text is on disk before the window reads the file; the QFile object
    // itself lives to the end of the test.
    train.close();
    {
        // The block ends the window's life before the program folder and the work mode are put
        // back.
        TForm1 f(DefaultMainWindowHooks());
        // The picture is taken of the whole root window, so the window is moved to its corner.
        f.move(0, 0);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet2);
        f.spSkinPageControl2->setCurrentWidget(f.spSkinTabSheet8);
        // The numbers are 1-based and go into the file names, while the list of languages counts
        // from 0.
        for (int language : {1, 2}) {
            f.ComboBoxLang->setCurrentIndex(language - 1);
            emit f.ComboBoxLang->activated(language - 1);
            QTest::qWait(300);
            const QString file =
                QDir(out).absoluteFilePath(QStringLiteral("navigation-%1.png").arg(language));
            // import is ImageMagick's capture tool and needs an X display. The exit code is
            // checked, so a missing tool fails the test instead of leaving the folder empty
            // without a word.
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
        }
        f.ComboBoxLang->setCurrentIndex(0);
        emit f.ComboBoxLang->activated(0);
    }
    SetProgramFolderOverride(QString());
    WorkMode = -1;
}
