// The machine link end to end: tarnis over loopback TCP to the controller simulator.
#include "MachineLinkFixtures.h"

#include "ControllerModel.h"
#include "SimServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace zrm;
using namespace zrmtest;

namespace {

// The model outlives the server that refers to it, and the link is declared last, so even without
// TearDown it would be destroyed first.
class MachineLinkSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This version number travels through the simulator and the link, and the first test reads
        // it back from the reply.
        zrmsim::ModelConfig config;
        config.appVersion = 0x00040007;
        model = std::make_unique<zrmsim::ControllerModel>(config);
        server = std::make_unique<zrmsim::SimServer>(*model);
        std::string error;
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        ASSERT_TRUE(server->start(0, &error)) << error;
        targets = std::make_shared<RecordingTargets>(&host);
        link = std::make_unique<TMachineLink>(&host, TargetsOf(targets));
    }
    void TearDown() override
    {
        link.reset(); // closes the link before the server goes
        server.reset();
    }

    // Reads the port from the server at call time, so it is only useful after start() has
    // succeeded.
    TRouteChoice simChoice() const
    {
        TRouteChoice c;
        c.Open = true;
        c.Transport = ROUTE_TRANSPORT_TCP;
        c.Config = QByteArray("127.0.0.1:") + QByteArray::number(server->port());
        return c;
    }
    int getInfoRequests() { return model->state().received[zrmsim::cmd::GetInfo]; }

    std::unique_ptr<zrmsim::ControllerModel> model;
    std::unique_ptr<zrmsim::SimServer> server;
    RecordingHost host;
    std::shared_ptr<RecordingTargets> targets;
    std::unique_ptr<TMachineLink> link;
};

} // namespace

TEST_F(MachineLinkSim, ComesOnLineAsksForTheVersionAndDispatchesTheReplies)
{
    link->ApplyRouteConnection(simChoice());
    ASSERT_TRUE(link->LinkHandle());
    ASSERT_TRUE(WaitFor([&] { return link->ControllerOnline(); }));
    EXPECT_EQ(host.ControllerState, "On Line");
    EXPECT_TRUE(host.PollActive);

    // The GET_INFO request goes out on line and its reply reaches the firmware area.
    ASSERT_TRUE(WaitFor([&] { return !targets->InfoReplies.empty(); }));
    // Exactly one request: coming on line must not ask twice.
    EXPECT_EQ(getInfoRequests(), 1);
    EXPECT_EQ(targets->InfoReplies[0].GetU32(16), 0x00040007u);
    EXPECT_EQ(link->ReportBuffers[Cmd::GET_INFO], targets->InfoReplies[0]);

    // A SET_X request with travel limits; the reply comes back into the buffer.
    TSetXSettings s;
    s.StoredMode.ModeID = kXModeDual;
    s.PageMode.ModeID = kXModeDual;
    // The travel limits checked below come from these two: left is -100, right is 100 + 900 =
    // 1000.
    s.IdentX = 100;
    s.TrackX = 900;
    s.DriverOn = true;
    // Taken before the post, so updates caused by the earlier traffic cannot satisfy the wait.
    const int before = targets->PositionUpdates;
    ASSERT_TRUE(link->PostSET_X(s));
    ASSERT_TRUE(WaitFor([&] { return targets->PositionUpdates > before; }));
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X].Command(), Cmd::SET_X);
    const zrmsim::ModelState st = model->state();
    EXPECT_EQ(st.x.min, -100);
    EXPECT_EQ(st.x.max, 1000);
    EXPECT_EQ(st.xModeId, 2);
    EXPECT_GE(link->F_FPS_COUNTER, 4) << "two sent, two received";
}

TEST_F(MachineLinkSim, PullingTheSimulatorDownShowsOffLineAndTheLinkRecoversByItself)
{
    link->ApplyRouteConnection(simChoice());
    ASSERT_TRUE(WaitFor([&] { return !targets->InfoReplies.empty(); }));
    // Kept because the link goes on retrying the address it was given; a restart on a new free
    // port would never be found.
    const std::uint16_t port = server->port();

    server->stop();
    // Waits for the flag and the text together, so the checks after it do not run halfway through
    // the change.
    ASSERT_TRUE(WaitFor([&] { return !link->ControllerOnline() && host.ControllerState == "Off Line"; }));
    EXPECT_FALSE(host.PollActive);
    EXPECT_FALSE(host.ControlsEnabled);

    std::string error;
    ASSERT_TRUE(server->start(port, &error)) << error;
    // The library retries every 2 s; the fresh on-line event asks for the version again.
    ASSERT_TRUE(WaitFor([&] { return targets->InfoReplies.size() >= 2; }, 30000));
    EXPECT_TRUE(link->ControllerOnline());
    EXPECT_EQ(host.ControllerState, "On Line");
    EXPECT_TRUE(host.ControlsEnabled);
    EXPECT_EQ(link->LinkHandle() != nullptr, true);
}
