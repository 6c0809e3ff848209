// The machine area in the main window: the axis bars and their stored values, the
// X drive page's layout, the snapshots of the settings controls, and the window
// coming on line against the controller simulator over loopback TCP.
#include "SimWindowFixture.h"

#include "AppPaths.h"
#include "AxisScales.h"
#include "ControllerModel.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "SimServer.h"
#include "Unit1.h"
#include "Unit1Machine.h"
#include "Unit1Settings.h"
#include "WorkMode.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace zrm;

namespace {

// Runs this thread's event loop until the predicate holds, because the window's timers and socket
// signals are delivered here and a blocking wait would hold back the very state being awaited. The
// predicate is looked at before the deadline, so a condition that already holds returns true
// without processing an event. False means the time ran out.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms caps one pass over the pending events and is not a sleep: with an empty queue
        // the call returns at once and the predicate is tried again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keeps its own share of the machine binding, so that a test can reach the controls and the link
// behind the window, and guards the global XMotorMode, which a test may change.
class MachineWindow : public zrmtest::SimWindowTest {
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        savedMode = XMotorMode;
    }
    void TearDown() override
    {
        // The global is put back after the base teardown, so a write to it during that teardown is
        // undone as well.
        SimWindowTest::TearDown();
        XMotorMode = savedMode;
    }
    // A test writes its settings file before this call, since the window loads the file while
    // starting. bar() goes through the form and is used only afterwards.
    TForm1 &start()
    {
        binding = std::make_shared<TMachineBinding>();
        return startWindow(binding);
    }
    QSlider *bar(const char *name) const { return form->Control<QSlider>(name); }

    TXMotorModeParams savedMode;
    std::shared_ptr<TMachineBinding> binding;
};

} // namespace

TEST_F(MachineWindow, AxisBarsHaveTheirRangesBeforeTheStoredValuesLoad)
{
    writeSettings("[AxisX_Dynamics_Motor]\r\nX_SpeedTR=618\r\nX_AccelSteps=1999\r\n"
                  "[AxisX_Dynamics_Stepper]\r\nX_TrackLengthTestStepper=6525\r\n"
                  "[DriverX_Config_Dual]\r\nX_DualMaxPWM=800\r\n"
                  "[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=0\r\n");
    TForm1 &f = start();
    for (const TBarRange &r : MachineBarRanges()) {
        QSlider *s = bar(r.name);
        ASSERT_TRUE(s) << r.name;
        EXPECT_EQ(s->minimum(), r.min) << r.name;
        // On the dual page these two bars take their maximum from TBXModeDualMaxPower, as the next
        // test shows with 700, so the table's maximum need not hold for them.
        if (QString(r.name) != "TrackBarMaxPowerST" && QString(r.name) != "TrackBarMaxPowerTR") {
            EXPECT_EQ(s->maximum(), r.max) << r.name;
        }
    }
    // QSlider clamps a value to the range it has at that moment, and a new slider ends at 99. Had
    // 618, 1999 or 6525 been loaded before the ranges were set, they would have been cut down and
    // the later range would not bring them back.
    EXPECT_EQ(bar("TrackBarSetSpeedTR")->value(), 618);
    EXPECT_EQ(bar("TrackBarIdentX")->value(), 1999);
    EXPECT_EQ(bar("TrackBarTrackX_Stepper")->value(), 6525);
    EXPECT_EQ(bar("TBXModeDualMaxPower")->value(), 800);
    EXPECT_EQ(bar("TrackBarPowerMinY")->value(), 3719) << "a key the file lacks takes its default";
    EXPECT_EQ(text("spSkinStatusPanel4"), "TCP_AutoConnectDisabled");
    EXPECT_EQ(text("SSPanel1"), "Off Line");

    // The values go back into the file as they stand.
    bar("TrackBarSetSpeedTR")->setValue(1234);
    // 1234 exists only in the slider, so finding it in the file shows that closing saves the
    // control's present position. 6525 was loaded and left alone, and must come out unchanged.
    f.close();
    QCoreApplication::processEvents();
    QFile saved(dir.filePath("settings/setting.ini"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.contains("X_SpeedTR=1234")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("X_TrackLengthTestStepper=6525"));
}

TEST_F(MachineWindow, DrivePageModeSetsThePowerLimitsAndTheTuningPages)
{
    writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=0\r\n");
    TForm1 &f = start();
    TMachineControls &c = binding->Controls(f);
    QTabWidget *pages = f.PageControl3;
    // A hidden tab keeps its index in a QTabWidget, so the page can be looked up and its own
    // visibility flag read even while the tab is not shown.
    auto visible = [pages](QWidget *page) { return pages->isTabVisible(pages->indexOf(page)); };

    // The page index chooses the mode: 2 is read back as stepper and 0 as dual below, 1 as single
    // in the snapshot test. EncPolarity is left alone, which shows that the polarity flags are
    // read separately.
    f.PageControlModesX->setCurrentIndex(2);
    f.Control<QRadioButton>("RBXModeStepperStepRev")->setChecked(true);
    f.Control<QRadioButton>("RBXModeStepperEnaHigh")->setChecked(true);
    TXMotorModeParams m = c.GetMotorXParams();
    EXPECT_EQ(m.ModeID, kXModeStepper);
    EXPECT_TRUE(m.PWMStepPolarity);
    EXPECT_TRUE(m.EnaPolarity);
    EXPECT_FALSE(m.EncPolarity);
    EXPECT_FALSE(visible(f.TabSheet9));
    EXPECT_FALSE(visible(f.TabSheet10));
    EXPECT_TRUE(visible(f.TabSheet12));

    // Both bars are set while the stepper page is still up and checked after the change to the
    // dual page. A maximum of 700 makes QSlider pull the 1000 down to 700.
    bar("TBXModeDualMaxPower")->setValue(700);
    bar("TrackBarMaxPowerST")->setValue(1000);
    f.PageControlModesX->setCurrentIndex(0);
    m = c.GetMotorXParams();
    EXPECT_EQ(m.ModeID, kXModeDual);
    EXPECT_TRUE(visible(f.TabSheet9));
    EXPECT_TRUE(visible(f.TabSheet10));
    EXPECT_FALSE(visible(f.TabSheet12));
    EXPECT_EQ(bar("TrackBarMaxPowerST")->maximum(), 700);
    EXPECT_EQ(bar("TrackBarMaxPowerTR")->maximum(), 700);
    EXPECT_EQ(bar("TrackBarMaxPowerST")->value(), 700) << "clamped to the bridge's limit";
    // savedMode was copied before the window started, so this covers the start, the page changes
    // and both reads.
    EXPECT_EQ(XMotorMode, savedMode) << "reading the page does not store the mode";
}

TEST_F(MachineWindow, SnapshotsReadTheSettingsControls)
{
    writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=0\r\n");
    TForm1 &f = start();
    TMachineControls &c = binding->Controls(f);
    f.PageControlModesX->setCurrentIndex(1);
    f.Control<QCheckBox>("CheckBoxDriverX")->setChecked(true);
    f.Control<QRadioButton>("RBXModeSingleEnaHigh")->setChecked(true);
    bar("TrackBarIdentX")->setValue(315);
    bar("TrackBarTrackX")->setValue(788);
    bar("TrackBarSetSpeedST")->setValue(150);
    // The snapshot carries the page's mode and the stored mode side by side. Reading the page does
    // not store its mode, so the global is set here by hand.
    XMotorMode.ModeID = kXModeSingle;

    const TSetXSettings x = c.ReadSetXSettings();
    EXPECT_EQ(x.PageMode.ModeID, kXModeSingle);
    EXPECT_EQ(x.StoredMode.ModeID, kXModeSingle);
    EXPECT_EQ(x.DrivePage, 1);
    EXPECT_TRUE(x.DriverOn);
    EXPECT_TRUE(x.SingleEnaHigh);
    EXPECT_EQ(x.IdentX, 315);
    EXPECT_EQ(x.TrackX, 788);
    // Position travels together with the bar's range, so code working on the snapshot needs no
    // access to the slider.
    EXPECT_EQ(x.SetSpeedST.Position, 150);
    EXPECT_EQ(x.SetSpeedST.Min, 30);
    EXPECT_EQ(x.SetSpeedST.Max, 200);

    f.Control<QCheckBox>("CheckBoxDriverY")->setChecked(false);
    f.Control<QRadioButton>("RBYModeStepperEnaHigh")->setChecked(true);
    bar("TrackBarPowerMaxY")->setValue(20);
    const TSetYSettings y = c.ReadSetYSettings();
    EXPECT_FALSE(y.DriverOn);
    EXPECT_TRUE(y.EnaHigh);
    // The snapshot holds the bar's state and not the converted power: TrackBarLogValue turns
    // position 20 into 5000.
    EXPECT_EQ(TrackBarLogValue(y.PowerMaxY), 5000);

    f.Control<QCheckBox>("CBoxEnableLight1")->setChecked(true);
    bar("TBarLight1")->setValue(55);
    TMachineLink &link = binding->Link(f);
    // The blink phase belongs to the link and not to a control, which is why ReadSetParamSettings
    // takes the link as an argument.
    link.LedBlinkPhase = true;
    const TSetParamSettings p = c.ReadSetParamSettings(link);
    EXPECT_TRUE(p.Light1Enabled);
    EXPECT_EQ(p.Light1, 55);
    EXPECT_TRUE(p.LedBlinkPhase);
}

TEST_F(MachineWindow, ComesOnLineAgainstTheSimulatorGoesOffLineWhenItIsPulledAndRecovers)
{
    startSimulator();
    writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                  "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    TForm1 &f = start();
    TMachineLink *link = f.MachineLink();
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->LinkHandle());

    ASSERT_TRUE(waitFor([&] { return text("SSPanel1") == "On Line"; }));
    EXPECT_EQ(text("spSkinStatusPanel4"), "TCP_Connected");
    EXPECT_TRUE(f.TimUdateDataHID->isActive());
    for (const QString &name : ControllerDependentControls()) {
        const QWidget *w = f.Control<QWidget>(name);
        ASSERT_TRUE(w) << name.toStdString();
        EXPECT_TRUE(w->isEnabled()) << name.toStdString();
    }

    // GET_INFO went out on line and the reply was dispatched into its buffer.
    ASSERT_TRUE(waitFor([&] { return link->ReportBuffers[Cmd::GET_INFO].GetU32(16) != 0; }));
    // The count is exact: one request for this time on line. The recovery at the end raises it to
    // 2.
    EXPECT_EQ(model->state().received[zrmsim::cmd::GetInfo], 1);
    EXPECT_EQ(link->ReportBuffers[Cmd::GET_INFO].GetU32(16), model->config().appVersion);

    // The window's send path reaches the controller.
    TMcuReport laser;
    laser.SetCommand(Cmd::SET_LASER);
    laser.PutI16(4, 300);
    EXPECT_TRUE(f.WriteHID(laser));
    // A true result from WriteHID does not show that the report has arrived, so the simulator's
    // own counter is awaited before its value is compared.
    ASSERT_TRUE(waitFor([&] { return model->state().laserReports == 1; }));
    EXPECT_EQ(model->state().laserPwm, 300);

    // Read before the stop so that the restart can listen on the same port. The window is not told
    // of a new one and has to recover by itself.
    const std::uint16_t port = server->port();
    server->stop();
    ASSERT_TRUE(waitFor([&] { return text("SSPanel1") == "Off Line"; }));
    EXPECT_FALSE(f.TimUdateDataHID->isActive());
    EXPECT_FALSE(f.Control<QWidget>("ButtonMuveUP")->isEnabled());
    EXPECT_FALSE(f.WriteHID(laser));

    std::string error;
    ASSERT_TRUE(server->start(port, &error)) << error;
    // The wait is twice the default, as the window must first notice that the server is back.
    ASSERT_TRUE(waitFor([&] { return text("SSPanel1") == "On Line"; }, 30000));
    EXPECT_TRUE(f.Control<QWidget>("ButtonMuveUP")->isEnabled());
    // The model outlives the stopped server and keeps counting, so the second GET_INFO makes 2 and
    // not 1.
    ASSERT_TRUE(waitFor([&] { return model->state().received[zrmsim::cmd::GetInfo] == 2; }));
}
