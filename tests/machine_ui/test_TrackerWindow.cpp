// The tracker of the main window against the controller simulator over
// loopback TCP: one request in flight, both passes in their series, and the
// flow picking up again after the link drops and comes back.
#include "SimWindowFixture.h"

#include "AxisScales.h"
#include "ChartViews.h"
#include "ControllerModel.h"
#include "SimServer.h"
#include "Skin.h"
#include "Unit1Link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

using namespace zrm;

namespace
{

class TrackerWindow : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        // StepsPerMmX is a global that outlives the window, so its value is kept here and put back
        // in TearDown; otherwise the 80 set below would leak into later tests in the same process.
        savedSteps = StepsPerMmX;
        zrmsim::ModelConfig config;
        config.xMin = 0;
        config.xMax = 2000;
        // The range of 2000 steps at 10000 steps a second gives the 0.2 s, and 1e6 / 10000 gives
        // the 100 us.
        config.trackSpeedX = 10000; // a pass of 0.2 s, 100 us a step
        startSimulator(nullptr, config);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
        binding = std::make_shared<TLinkJogBinding>();
        startWindow(binding).show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
        // The tracker tests rest on X not being in stepper mode, so a different mode stops the
        // setup here instead of showing up later as missing samples.
        ASSERT_NE(XMotorMode.ModeID, kXModeStepper);
        StepsPerMmX = 80; // taken by the engine on every poll tick
    }
    void TearDown() override
    {
        SimWindowTest::TearDown();
        // Restored only after the base teardown, so the scale stays at 80 for as long as that
        // runs.
        StepsPerMmX = savedSteps;
    }
    void startTracker()
    {
        QCheckBox *box = form->Control<QCheckBox>("CheckBoxStartTrack");
        box->setChecked(true);
        // setChecked changes the box without emitting clicked, so the signal is sent by hand to
        // reach a handler connected to it, as a real click would.
        emit box->clicked(true);
    }
    // Dereferenced without a check, so it may be called only once SetUp has created the binding
    // and started the window.
    TChartViews &charts() { return *binding->Charts(); }
    // More than five points in each series means the carriage has been sampled travelling both
    // ways, not just on its first pass.
    bool bothPasses()
    {
        return charts().TrackerSeriesSpeedFwd->Count() > 5 && charts().TrackerSeriesSpeedBwd->Count() > 5;
    }

    double savedSteps = 0;
    std::shared_ptr<TLinkJogBinding> binding;
};

} // namespace

TEST_F(TrackerWindow, SamplesFlowOneAtATimeIntoBothPassesAndResumeAfterALinkDrop)
{
    startTracker();
    ASSERT_TRUE(charts().EngineExists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bothPasses(); }, 10000));
    EXPECT_TRUE(model->state().tracking);
    EXPECT_DOUBLE_EQ(charts().TrackerSeriesSpeedFwd->MaxY(), 125); // 1e6 / 100 us / 80 per mm
    EXPECT_GT(charts().TrackerSeriesPowerBwd->MinY(), 0);
    EXPECT_DOUBLE_EQ(charts().MaxTrackerSpeed(), 125);
    const int before = model->state().received[0x1F];
    EXPECT_GT(before, 10);

    // The link drops; once it is back, the samples come again.
    zrmsim::Faults drop;
    drop.dropAfter = 1;
    server->setFaults(drop);
    // Either sign of the drop is enough: the window may reconnect between two looks at the server,
    // and then the moment without a client is never seen, but the connection count has already
    // passed 1.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !server->clientConnected() || server->connections() > 1; }, 10000));
    // The fault is lifted before waiting for the link, so that the new connection is not cut in
    // its turn.
    server->setFaults({});
    // The connection count is checked as well because ControllerOnline alone could still be
    // reporting the old link.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server->connections() > 1 && form->MachineLink()->ControllerOnline(); }, 15000));
    // The count still includes the requests from before the drop, so a new baseline is taken once
    // the link is back and only growth beyond it proves that sampling resumed.
    const int atReturn = model->state().received[0x1F];
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().received[0x1F] > atReturn + 10; }, 10000))
        << "the tracker resumed after the link came back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bothPasses(); }, 10000));
    EXPECT_EQ(model->state().trackUnansweredMax, 1) << "never more than one request in flight";
}

namespace
{

// A skin whose button face is given; none loaded when it is invalid.
struct FaceSkin : zrm::TSkinHooks {
    QColor face;
    QColor ButtonFaceColor(TForm1 &) override { return face; }
    // An invalid face counts as night before its colour is looked at, which is why the case
    // without a skin expects the dark background.
    bool IsNightTheme(TForm1 &) override { return !face.isValid() || IsNightColour(face); }
};

class ChartWindow : public zrmtest::SimWindowTest
{
};

} // namespace

TEST_F(ChartWindow, SettingsLoadMakesTheChartsInTheSkinsThemeAndTitlesFollowTheLanguage)
{
    struct Case {
        QColor face;
        TColor32 bg;
    };
    // The two greys sit on either side of the night limit: 114 still gives the dark background and
    // 115 the light one. The third case has an invalid colour, standing for no skin.
    for (const Case &c : {Case{QColor(114, 114, 114), 0xFF2A2E3F}, Case{QColor(115, 115, 115), 0xFFE8E8E8},
                          Case{QColor(), 0xFF2A2E3F}}) {
        // The previous window is destroyed first; assigning the new one directly would build it
        // while the old one was still alive.
        form.reset();
        auto skin = std::make_shared<FaceSkin>();
        skin->face = c.face;
        // The settings, the machine area, the translations and the skin; the rest stays idle.
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<zrmtest::QuietShell>();
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        hooks.machine = std::make_shared<TLinkJogBinding>();
        // The translation hook is taken from the default set because the title checks after the
        // loop need a window that can switch language.
        hooks.translation = zrm::DefaultMainWindowHooks().translation;
        hooks.skin = skin;
        form = std::make_unique<TForm1>(hooks);
        auto *binding = LinkJogBindingOf(*form);
        ASSERT_TRUE(binding && binding->Charts());
        TChartViews &charts = *binding->Charts();
        // The three charts are asserted rather than expected, since the loop below dereferences
        // each of them.
        ASSERT_TRUE(charts.TuningChartY() && charts.TuningChartX() && charts.TrackerChart())
            << "made by the settings load";
        for (TUGCChart *chart : {charts.TuningChartY(), charts.TuningChartX(), charts.TrackerChart()})
            EXPECT_EQ(chart->BgColor, c.bg) << c.face.name().toStdString();
    }

    // The window left over from the last case, the one without a skin, is reused for the language
    // checks.
    TForm1 &f = *form;
    TChartViews &charts = *LinkJogBindingOf(f)->Charts();
    // Index 1 is English and 0 Russian. Going to English first makes the second round a real
    // switch back, so titles that were set once and never updated would fail.
    for (int lang : {1, 0}) {
        f.ComboBoxLang->setCurrentIndex(lang);
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user, so it is emitted here to trigger the language change.
        emit f.ComboBoxLang->activated(lang);
        const bool en = lang == 1;
        EXPECT_EQ(charts.TrackerChart()->Header.Text,
                  en ? QString::fromUtf8("X Motor — Speed & Power")
                     : QString::fromUtf8("Двигатель X — скорость и мощность"));
        EXPECT_EQ(charts.TuningChartY()->AxisY(0).TitleText,
                  en ? "Accel, kHz" : QString::fromUtf8("Разгон, кГц"));
        EXPECT_EQ(charts.TuningChartX()->AxisX().TitleText, en ? "Steps" : QString::fromUtf8("Шаги"));
        EXPECT_EQ(charts.TrackerChart()->AxisY(1).TitleText,
                  en ? "Power, %" : QString::fromUtf8("Мощность, %"));
    }
}
