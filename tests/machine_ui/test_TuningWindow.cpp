// The tuning pages of the main window: the step-duration bars and their labels,
// the track labels in both languages, and against the controller simulator the
// upload of both tables, a lost reply, and the speed test's rate.
#include "SimWindowFixture.h"

#include "AxisScales.h"
#include "ChartViews.h"
#include "McuCommands.h"
#include "Round.h"
#include "SimReport.h"
#include "TuningArea.h"
#include "Unit1Link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <set>

using namespace zrm;

namespace
{

// Runs the real main window with the settings a test writes. startOnline joins it to the simulator
// and waits until the controller is identified, while startOffline opens it with no simulator
// started. Tests then move bars through the form and read back labels, the program's tables
// through the binding, or the simulator's state.
class TuningWindow : public zrmtest::SimWindowTest
{
protected:
    // The order is fixed: open takes the port from the running simulator, and the settings have to
    // be on disk before the form is built. The wait uses EXPECT_TRUE because GoogleTest's ASSERT
    // macros need a function that returns void, and this one returns the form.
    TForm1 &startOnline(const QByteArray &settings = {})
    {
        startSimulator();
        // The caller's settings follow the [Connection] keys directly, so they have to open with
        // their own section header unless they are meant to belong to that section.
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n" +
                      settings);
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
        return *form;
    }
    // The program's own hooks (translations, print profiles), the link pointed at
    // the simulator when it runs.
    TForm1 &open()
    {
        TMainWindowHooks hooks = DefaultMainWindowHooks();
        hooks.shell = std::make_shared<zrmtest::QuietShell>();
        // Kept by the fixture because tuning() and the chart tests reach the tuning area and the
        // charts through it.
        binding = std::dynamic_pointer_cast<TLinkJogBinding>(hooks.machine);
        EXPECT_TRUE(binding);
        // Offline there is no server and the binding keeps the port it came with.
        if (server)
            binding->SetTcpPort(server->port());
        form = std::make_unique<TForm1>(hooks);
        form->show();
        return *form;
    }
    TForm1 &startOffline() { return open(); }
    QSlider *bar(const char *name) { return form->Control<QSlider>(name); }
    TTuningArea &tuning() { return *binding->Tuning(); }
    // Qt emits activated only for a choice made by the user, so setting the index is not enough
    // and the signal is sent by hand.
    void setLanguage(int index)
    {
        form->ComboBoxLang->setCurrentIndex(index);
        emit form->ComboBoxLang->activated(index);
    }
    // Compares the English text, so call setLanguage(1) first. The label alone is not enough: the
    // poll timer must be active again too.
    bool uploaded()
    {
        return QTest::qWaitFor(
            [&] {
                return text("Label_X_SEND_IFO") == "X tuning in MCU updated." &&
                       form->TimUdateDataHID->isActive();
            },
            10000);
    }
    // The simulator holds the program's entries as far as its count reaches.
    void expectSimTables()
    {
        // A copy of the state, so the tables and counts compared below belong to one moment. The
        // tuples hold pointers into it and into the program's tables.
        const zrmsim::ModelState s = model->state();
        const TTuningTables &t = tuning().Tables();
        for (const auto &[sim, count, prog] : {std::tuple{&s.tuningY, s.tuningCountY, &t.FTuningY},
                                               std::tuple{&s.tuningX, s.tuningCountX, &t.FTuningX}}) {
            ASSERT_GE(sim->size(), std::size_t(count));
            ASSERT_GE(prog->size(), std::size_t(count));
            // With 250 program entries a count of 249 or 250 passes and 248 fails; the check above
            // rules out 251.
            EXPECT_GE(count + 1, int(prog->size())) << "at most entry N stays behind";
            for (int i = 0; i < count; ++i)
                ASSERT_EQ((*sim)[std::size_t(i)], Round((*prog)[std::size_t(i)])) << i;
        }
    }

    std::shared_ptr<TLinkJogBinding> binding;
};

} // namespace

// The frequency is that of a period of two steps: 5000 us gives 500 / 5000 = 0.10 kHz, and by the
// same rule 25.00 kHz is 20 us.
TEST_F(TuningWindow, DurationBarsKeepTenApartAndShowKilohertz)
{
    startOffline();
    setLanguage(1);
    QSlider *mx = bar("TrackBarPowerMaxY");
    QSlider *mn = bar("TrackBarPowerMinY");
    // The shortest-duration bar goes up first, so that moving the other to 20 leaves a wide gap
    // and neither pushes the other.
    mn->setValue(3000);
    mx->setValue(20);
    EXPECT_EQ(text("LabePowerMaxY"), "0.10 kHz") << "position 20 is 5000 us";
    // Moving the longest duration to 4995 pushes the shortest to its end stop,
    // which pushes back by 10.
    mx->setValue(4995);
    // A gap of 10 above 4995 would need 5005, past the end at 5000, so the first bar has to give
    // way to 4990.
    EXPECT_EQ(mn->value(), 5000);
    EXPECT_EQ(mx->value(), 4990);
    EXPECT_EQ(text("LabePowerMinY"), "25.00 kHz");
    // The shortest duration pulled below the longest drags it along.
    mn->setValue(2000);
    EXPECT_EQ(mx->value(), 1990);
    EXPECT_EQ(bar("TrackBarPowerMinX")->minimum(), 20) << "the X pair has its own range";
}

// Checks the labels in the prepared frame, as text and values, so no pixels have to be compared.
TEST_F(TuningWindow, TheChartsRulersShowKilohertzAndEveryStepTickIsLabelled)
{
    startOffline();
    // The bars run against the duration: position 20 is the longest, 5000 us, and 3719 comes out
    // as 83 us. The axis span waited for below is therefore 5000 - 83 = 4917.
    bar("TrackBarPowerMinY")->setValue(3719);
    bar("TrackBarPowerMaxY")->setValue(20);
    bar("TrackBarAccelY")->setValue(40);
    TUGCChart *chart = binding->Charts()->TuningChartY();
    ASSERT_NE(chart, nullptr);
    // The tables are made again once the bars have settled: durations 83..5000 us.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->AxisY(0).MaxManual == 4917; }, 5000));
    TUGCRenderFrame frame;
    // Wide enough for more label slots than steps.
    chart->PrepareFrame(1400, 300, frame);

    ASSERT_EQ(frame.AxesYCount, 2);
    for (int axis : {0, 1}) {
        SCOPED_TRACE(axis);
        const TUGCNiceScaleResult &s = frame.AxesY[axis].Scale;
        const TSmartFormat &f = frame.AxesY[axis].LabelFormat;
        ASSERT_TRUE(f.FmtFunc);
        ASSERT_GE(s.LabelCount, 3);
        for (int i = 0; i < s.LabelCount; ++i)
            EXPECT_EQ(s.Labels[i], f.FmtFunc(s.LabelValues[i]))
                << "the kilohertz of the step, not its duration";
        // The ruler starts at the longest duration, which is the lowest frequency.
        EXPECT_EQ(s.Labels[0], "0.10");
    }

    // The step axis: a label under every tick, none alike, none left out.
    const TUGCNiceScaleResult &x = frame.AxisX.Scale;
    ASSERT_GE(x.LabelCount, 5);
    // The acceleration bar stands at 40, so steps 0 to 40 give at most 41 labels.
    EXPECT_LE(x.LabelCount, 41);
    for (int i = 0; i < x.LabelCount; ++i) {
        EXPECT_EQ(x.Labels[i], QString::number(x.LabelValues[i], 'f', 0)) << i;
        EXPECT_EQ(x.LabelValues[i], std::round(x.LabelValues[i])) << "whole steps";
    }
    EXPECT_EQ(x.Labels[0], "0");
    EXPECT_EQ(x.Labels[x.LabelCount - 1], "40");
}

TEST_F(TuningWindow, YAxisPageKeepsEachPairOnOneRowAndEachBarBesideItsCaption)
{
    TForm1 &f = startOffline();
    QWidget *sheet = f.Control<QWidget>("spSkinTabSheet20");
    ASSERT_NE(sheet, nullptr);
    QGridLayout *grid = sheet->findChild<QGridLayout *>();
    ASSERT_NE(grid, nullptr);
    // Gives {-1, -1} for a widget that is not found or not placed directly in this grid, so a
    // missing control fails the row check instead of crashing the test.
    auto cell = [&](const char *name) {
        QWidget *w = f.Control<QWidget>(name);
        int row = -1, column = -1, rows = 0, columns = 0;
        if (const int i = w ? grid->indexOf(w) : -1; i >= 0)
            grid->getItemPosition(i, &row, &column, &rows, &columns);
        return std::pair{row, column};
    };
    const std::pair<const char *, const char *> together[] = {
        {"RBYModeStepperStepFwd", "RBYModeStepperStepRev"},
        {"RBYModeStepperDirRise", "RBYModeStepperDirFall"},
        {"RBYModeStepperEnaHigh", "RBYModeStepperEnaLow"},
        {"LabelCapPowerMaxY", "TrackBarPowerMaxY"},
        {"LabelCapPowerMinY", "TrackBarPowerMinY"},
        {"LabelCapAccelY", "TrackBarAccelY"},
        {"LabelCapKoefKY", "TrackBarKoefKY"},
    };
    // Cells already used by an earlier pair; insert reports false when two controls share a cell.
    std::set<std::pair<int, int>> taken;
    for (const auto &[a, b] : together) {
        SCOPED_TRACE(std::string(a) + " / " + b);
        const auto ca = cell(a), cb = cell(b);
        // Checking the first control is enough, since the second must then be in the same row.
        ASSERT_GE(ca.first, 0);
        EXPECT_EQ(ca.first, cb.first) << "one row";
        EXPECT_EQ(ca.second + 1, cb.second) << "side by side";
        EXPECT_TRUE(taken.insert(ca).second && taken.insert(cb).second) << "a cell of its own";
    }
    EXPECT_LT(cell("CheckBoxDriverY").first, cell("RBYModeStepperStepFwd").first);
}

// The bars are set once, before the loop, so each language change has to rebuild the sentences
// around the same numbers. The indent of 50 appears negated as the left position, -50.
TEST_F(TuningWindow, TrackLabelsAndCaptionsInBothLanguages)
{
    startOffline();
    bar("TrackBarAccelX")->setValue(100);
    bar("TrackBarTrackX_Stepper")->setValue(1000);
    bar("TrackBarIdentX")->setValue(50);
    bar("TrackBarTrackX")->setValue(300);
    bar("TrackBarKoefKY")->setValue(7);
    struct Lang {
        int index;
        QString left, lengthS, caption;
    };
    for (const Lang &l :
         {Lang{0, QString::fromUtf8("Позиция X слева: -50 шагов"),
               QString::fromUtf8("Длина трека X: 1200 шагов"), QString::fromUtf8("Мин. Длительность:")},
          Lang{1, "X position left: -50 Steps", "X track length: 1200 Steps", "Min. Duration:"}}) {
        setLanguage(l.index);
        EXPECT_EQ(text("LabelTerkXL"), l.left);
        EXPECT_EQ(text("LabelTerkXLR_S"), l.lengthS);
        EXPECT_EQ(text("LabelCapPowerMinY"), l.caption);
    }
    // The loop ends with English, which these texts rely on.
    EXPECT_EQ(text("LabelTrackX_S"), "1000 px");
    EXPECT_EQ(text("LabelAccelX"), "100 steps");
    EXPECT_EQ(text("LabelKoefKY"), "k = 7");
    EXPECT_EQ(text("LabelIdentX"), "50 steps");
}

// Visits the stepper page and then page 0, so the range has to change in both directions and not
// merely be right at the start.
TEST_F(TuningWindow, PrintSpeedRangeFollowsTheDriveMode)
{
    startOffline();
    auto *modes = form->Control<QTabWidget>("PageControlModesX");
    QSlider *print = bar("TrackBarPrintSpeed");
    ASSERT_TRUE(modes && print);
    modes->setCurrentIndex(2);
    EXPECT_EQ(XMotorMode.ModeID, kXModeStepper);
    EXPECT_EQ(print->minimum(), 20);
    EXPECT_EQ(print->maximum(), 5000);
    modes->setCurrentIndex(0);
    EXPECT_EQ(print->minimum(), 30);
    EXPECT_EQ(print->maximum(), 1500);
}

TEST_F(TuningWindow, BothTablesReachTheSimulatorAndABurstOfBarChangesUploadsOnce)
{
    // Starts from 60 acceleration steps, so the first upload differs in length from the one made
    // after the burst.
    startOnline("[AxisY_Dynamics_Stepper]\r\nY_AccelStep=60\r\n");
    setLanguage(1);
    ASSERT_TRUE(uploaded());
    EXPECT_EQ(text("Label_Y_SEND_IFO"), "Y tuning in MCU updated.");
    expectSimTables();

    // Messages from the first upload are already counted, so only the difference from here on
    // belongs to the burst.
    const int before = model->state().received[zrmsim::cmd::UsbTuningY];
    TChartViews &charts = *binding->Charts();
    // Ends at 249, which makes a table of 250 entries, one more than the bar's value.
    for (int i = 0; i < 50; ++i)
        bar("TrackBarAccelY")->setValue(200 + i);
    // Wait for this text first: the label still reads as updated from the first upload, and
    // uploaded() could return before the new one has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("Label_Y_SEND_IFO").contains("not updated"); }, 2000));
    ASSERT_TRUE(uploaded());
    // Ten messages carry 250 values, 25 each on average; an upload for an intermediate bar
    // position would raise the count.
    EXPECT_EQ(model->state().received[zrmsim::cmd::UsbTuningY] - before, 10) << "one upload of 250 values";
    EXPECT_EQ(tuning().Tables().FTuningY.size(), 250u);
    EXPECT_EQ(charts.TuningSeriesY1->Count(), 250);
    expectSimTables();
}

// Does the steps of startOnline itself, because the fault has to be set after the simulator starts
// and before the window connects.
TEST_F(TuningWindow, ALostReplyLeavesNotUpdatedAndThePollRunsAgain)
{
    startSimulator();
    model->setTuningFaults({2, -1});
    writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                  "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->TimUdateDataHID->isActive(); }, 3000));
    EXPECT_LT(since.elapsed(), 2000);
    // The language has not been chosen yet, so the expected text is looked up by its key.
    EXPECT_EQ(text("Label_Y_SEND_IFO"), form->GetTextOrDefault("Y_tuning_in_MCU_not_updated"));
    setLanguage(1);
    EXPECT_EQ(text("Label_Y_SEND_IFO"), "Y tuning in MCU not updated...") << "follows the language";
    // An active timer does not prove traffic, so more than five further SetX messages have to
    // arrive.
    const int polled = model->state().received[zrmsim::cmd::SetX];
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return model->state().received[zrmsim::cmd::SetX] > polled + 5; }, 3000));
}

// Compares the program's own rate with the round trips the simulator counted over the same
// interval.
TEST_F(TuningWindow, SpeedTestShowsTwiceTheRoundTripRate)
{
    startOnline();
    setLanguage(1);
    ASSERT_TRUE(uploaded());
    auto *box = form->Control<QCheckBox>("CBSpeedTest");
    // setChecked does not emit clicked, so the signal is sent separately.
    box->setChecked(true);
    emit box->clicked(true);
    EXPECT_FALSE(form->TimUdateDataHID->isActive());
    // Two ticks of the rate timer: the second covers a whole second of the test.
    const int start = model->state().received[zrmsim::cmd::SpeedTest];
    QTest::qWait(50);
    // The timer is stopped and its handler called by hand, so no tick of its own can split the
    // measured second. The first call closes the interval begun at the click, and the count is
    // read right after it.
    form->TimerSeppedTest->stop();
    tuning().TimerSeppedTestTimer();
    const int from = model->state().received[zrmsim::cmd::SpeedTest];
    QElapsedTimer t;
    t.start();
    QTest::qWait(1000);
    const int trips = model->state().received[zrmsim::cmd::SpeedTest] - from;
    tuning().TimerSeppedTestTimer();
    const double seconds = t.elapsed() / 1000.0;
    const int fps = tuning().SpeedTest().F_FPS;
    // A handful of trips would make the 15 percent tolerance below meaningless; start is only
    // printed on failure.
    ASSERT_GT(trips, 20) << start;
    // With 100 trips the program has to show between 170 and 230.
    EXPECT_NEAR(fps / seconds, 2.0 * trips / seconds, 0.15 * 2.0 * trips / seconds);
    EXPECT_EQ(text("LabelSpeedTestInfo"), QStringLiteral("Speed: %1 FPS").arg(fps));
    EXPECT_TRUE(text("SSPanel2").startsWith("Local FPS: "));

    box->setChecked(false);
    emit box->clicked(false);
    EXPECT_TRUE(form->TimUdateDataHID->isActive());
    // A tick after the test has ended has to replace the last rate with dashes.
    tuning().TimerSeppedTestTimer();
    EXPECT_EQ(text("LabelSpeedTestInfo"), "----------");
}
