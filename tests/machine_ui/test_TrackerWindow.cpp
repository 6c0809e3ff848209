// The tracker of the main window against the controller simulator over
// loopback TCP: one request in flight, both passes in their series, and the
// flow picking up again after the link drops and comes back.
#include "SimWindowFixture.h"

#include "AxisScales.h"
#include "ChartViews.h"
#include "ControllerModel.h"
#include "SimServer.h"
#include "Unit1Link.h"

#include <QCheckBox>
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
        savedSteps = StepsPerMmX;
        zrmsim::ModelConfig config;
        config.xMin = 0;
        config.xMax = 2000;
        config.trackSpeedX = 10000; // a pass of 0.2 s, 100 us a step
        startSimulator(nullptr, config);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
        binding = std::make_shared<TLinkJogBinding>();
        startWindow(binding).show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
        ASSERT_NE(XMotorMode.ModeID, kXModeStepper);
        StepsPerMmX = 80; // taken by the engine on every poll tick
    }
    void TearDown() override
    {
        SimWindowTest::TearDown();
        StepsPerMmX = savedSteps;
    }
    void startTracker()
    {
        QCheckBox *box = form->Control<QCheckBox>("CheckBoxStartTrack");
        box->setChecked(true);
        emit box->clicked(true);
    }
    TChartViews &charts() { return *binding->Charts(); }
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !server->clientConnected() || server->connections() > 1; }, 10000));
    server->setFaults({});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server->connections() > 1 && form->MachineLink()->ControllerOnline(); }, 15000));
    const int atReturn = model->state().received[0x1F];
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().received[0x1F] > atReturn + 10; }, 10000))
        << "the tracker resumed after the link came back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bothPasses(); }, 10000));
    EXPECT_EQ(model->state().trackUnansweredMax, 1) << "never more than one request in flight";
}
