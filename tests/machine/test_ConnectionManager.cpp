// The connection manager: configs, status events by queued calls, sends only
// while connected, events of a replaced link dropped, the status on destruction.
#include "ConnectionFixtures.h"
#include "ConnectionManager.h"
#include "MachineLinkFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zrm;
using namespace conntest;
using zrmtest::Drain;
using zrmtest::WaitFor;

namespace {

// The callbacks bound here capture this object, so it has to outlive the manager. The tests
// declare it before the manager, because the manager still reports a status from its destructor.
struct Recorder {
    std::vector<TConnectionStatus> statuses;
    std::vector<QByteArray> data;
    void bind(TConnectionManager &m)
    {
        m.OnStatusChanged = [this](TConnectionStatus s) { statuses.push_back(s); };
        m.OnDataReceived = [this](const std::uint8_t *d, std::int32_t n) {
            data.emplace_back(reinterpret_cast<const char *>(d), n);
        };
    }
};

constexpr auto Up = TConnectionStatus::csConnected;
constexpr auto Down = TConnectionStatus::csDisconnected;

} // namespace

TEST(ConnectionManager, ConnectsReportsAndDisconnects)
{
    ScriptLink script;
    Recorder rec;
    {
        // The inner scope ends the manager's life while the recorder and the scripted link still
        // exist, so both can be checked after the destructor has run.
        TConnectionManager m(script.Api());
        rec.bind(m);
        EXPECT_EQ(m.ConnectionType(), TConnectionType::ctNone);

        m.ConnectTcpClient("127.0.0.1", 7790);
        EXPECT_EQ(m.Config(), "127.0.0.1:7790");
        EXPECT_EQ(m.ConnectionType(), TConnectionType::ctTcpClient);
        ASSERT_EQ(script.OpenedLinks().size(), 1u);
        EXPECT_EQ(script.OpenedLinks()[0].transport, ROUTE_TRANSPORT_TCP);
        EXPECT_EQ(rec.statuses, std::vector<TConnectionStatus>{Down}) << "Connect disconnects first";

        // Events from the link's worker reach the owner on its own thread.
        std::thread worker([&] {
            // The first argument picks the link by the order of opening, so 0 is the link opened
            // just above. The calls come from a second thread, and the manager may only queue
            // them: the count of statuses stays at 1 until Drain runs the event loop.
            script.Status(0, 100);
            TMcuReport r;
            r.SetCommand(0x24);
            script.Data(0, r);
            script.Status(0, 2); // a received packet: ignored
        });
        worker.join();
        EXPECT_EQ(rec.statuses.size(), 1u) << "nothing before the event loop runs";
        Drain();
        EXPECT_EQ(rec.statuses, (std::vector<TConnectionStatus>{Down, Up}));
        ASSERT_EQ(rec.data.size(), 1u);
        EXPECT_EQ(rec.data[0].size(), 64);
        EXPECT_TRUE(m.IsConnected());

        // Each round first connects with 100. Without it the second and later rounds would start
        // disconnected and pass whatever their event did.
        for (int event : {101, 301, 500, 900}) {
            script.Status(0, 100);
            script.Status(0, event);
            Drain();
            EXPECT_FALSE(m.IsConnected()) << event;
        }
        // The loop left the manager disconnected, so 501 alone has to bring it up, and 42 after it
        // must not take it down.
        script.Status(0, 501);
        script.Status(0, 42); // unknown: nothing
        Drain();
        EXPECT_TRUE(m.IsConnected());
        rec.statuses.clear();
    }
    // Destruction disconnects and says so once.
    EXPECT_EQ(rec.statuses, std::vector<TConnectionStatus>{Down});
    EXPECT_EQ(script.OpenNow(), 0);
}

TEST(ConnectionManager, SendsOnlyWhileConnected)
{
    ScriptLink script;
    TConnectionManager m(script.Api());
    // Nothing has been opened yet, so this send has no link to go to and must simply be dropped.
    m.SendData(QByteArray(64, 0));
    m.ConnectHID("0462", "573C");
    EXPECT_EQ(m.Config(), "0462:573C");
    EXPECT_EQ(script.OpenedLinks()[0].transport, ROUTE_TRANSPORT_HID);
    m.SendData(QByteArray(64, 0)); // not connected yet
    // For the HID link, 300 is the event that connects, as 100 does for TCP. It takes effect in
    // Drain, so the send before it is still refused.
    script.Status(0, 300);
    Drain();
    m.SendData(QByteArray(64, 0));
    m.Disconnect();
    m.SendData(QByteArray(64, 0));
    EXPECT_EQ(script.SendsOnClosed(), 0);
    EXPECT_EQ(script.OpenNow(), 0);
    EXPECT_EQ(m.ConnectionType(), TConnectionType::ctNone);
}

TEST(ConnectionManager, EventsOfTheReplacedLinkAreDropped)
{
    ScriptLink script;
    Recorder rec;
    TConnectionManager m(script.Api());
    rec.bind(m);
    m.ConnectTcpClient("10.0.0.1", 7790);
    script.Status(0, 100); // queued, not yet handled
    m.ConnectTcpClient("10.0.0.2", 7790);
    // Both connects report Down directly. Clearing those entries leaves the list empty, so a
    // status seen after Drain could only come from the queued event of the first link.
    rec.statuses.clear();
    Drain();
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_FALSE(m.IsConnected());
    EXPECT_EQ(script.OpenNow(), 1);
}

TEST(ConnectionManager, FailedOpenLeavesItDisconnected)
{
    ScriptLink script;
    script.FailInit(true);
    Recorder rec;
    TConnectionManager m(script.Api());
    rec.bind(m);
    m.ConnectHID("0462", "573C");
    // The first Down comes from the disconnect that precedes each connect, the second from the
    // open that failed.
    EXPECT_EQ(rec.statuses, (std::vector<TConnectionStatus>{Down, Down}));
    EXPECT_STREQ(ConnectionStatusText(m.Status()).key, "TCP_Disconnected");
    EXPECT_STREQ(ConnectionStatusText(Up).key, "TCP_Connected");
}
