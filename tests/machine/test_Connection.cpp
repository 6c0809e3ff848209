// Link choice and link changes: the route of the transport page, the debounced
// reconnect after address edits, page changes, the auto-connect box, shut-down,
// and the events of links that are no longer in use.
#include "ConnectionControl.h"
#include "ConnectionEvents.h"
#include "ConnectionFixtures.h"
#include "LinkChoice.h"
#include "MachineLinkFixtures.h"

#include <gtest/gtest.h>

using namespace zrm;
using namespace conntest;
using zrmtest::Drain;
using zrmtest::RecordingHost;
using zrmtest::WaitFor;

TEST(LinkChoice, RouteOfThePage)
{
    TLinkChoice c;
    c.page = kProtocolPageTcpClient;
    c.autoConnect = true;
    EXPECT_EQ(RouteChoiceFor(c).Config, "0.0.0.0:7790");
    EXPECT_EQ(RouteChoiceFor(c).Transport, ROUTE_TRANSPORT_TCP);
    c.address = {192, 168, 1, 255};
    EXPECT_EQ(RouteChoiceFor(c, 40000).Config, "192.168.1.255:40000");

    // The address is still set, yet the route is not to be opened; the status key carries the
    // reason for the window to show.
    c.autoConnect = false;
    EXPECT_FALSE(RouteChoiceFor(c).Open);
    EXPECT_STREQ(RouteChoiceFor(c).Status.key, "TCP_AutoConnectDisabled");

    // autoConnect is still false from above, so this also shows that the box does not hold back
    // the HID route. Page -1, no page at all, gets HID too.
    for (int page : {0, 2, -1}) {
        c.page = page;
        const TRouteChoice hid = RouteChoiceFor(c);
        EXPECT_TRUE(hid.Open);
        EXPECT_EQ(hid.Transport, ROUTE_TRANSPORT_HID);
        EXPECT_EQ(hid.Config, "0462:573C");
    }
}

TEST(LinkChoice, AddressPartValues)
{
    // Text that is not a number gives 0, and numbers are clamped to 0..255: 999 becomes 255 and -4
    // becomes 0.
    EXPECT_EQ(AddressPartValue("127"), 127);
    EXPECT_EQ(AddressPartValue(""), 0);
    EXPECT_EQ(AddressPartValue("x"), 0);
    EXPECT_EQ(AddressPartValue("999"), 255);
    EXPECT_EQ(AddressPartValue("-4"), 0);
}

namespace {

// The machine link with the event router and the link control, on a scripted
// device link and a hand-driven reconnect timer.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The router sits between script and link: calls go from the link through router->Api() to
        // the script, events come back the other way. The link needs the router's api to be built,
        // so the router learns of the link only afterwards.
        router = std::make_unique<TLinkEventRouter>(script.Api());
        link = std::make_unique<TMachineLink>(&host, TMachineTargets{}, router->Api());
        router->SetLink(link.get());
        // Returns the key itself, so the tests compare keys such as TCP_Connected instead of
        // translated text.
        link->SetTextLookup([](const QString &k) { return k; });

        TConnectionControl::TEnvironment env;
        // Read afresh at each call: a test changes choice first and then tells the control about
        // it, as a window would.
        env.choice = [this] { return choice; };
        env.restartTimer = [this] { timer.Restart(); };
        env.stopTimer = [this] { timer.Stop(); };
        // Only counted, not run. A test that changes the page calls ApplyRouteConnection itself to
        // play the posted call.
        env.postApplyAfterPageChange = [this] { ++postedApplies; };
        env.retireLink = [this](TRouteHandle h) { router->Retire(h); };
        control = std::make_unique<TConnectionControl>(*link, env);
        timer.onTimeout = [this] { control->ReconnectTimerFired(); };

        choice.page = kProtocolPageTcpClient;
        choice.autoConnect = true;
        choice.address = {10, 0, 0, 1};
    }
    void TearDown() override
    {
        // Shut down first, then destroy in the reverse order of making, since the control refers
        // to the link and the link calls through the router. The script outlives them all, so the
        // checks below see every close and hold for each test of this fixture.
        control->Shutdown();
        control.reset();
        link.reset();
        router.reset();
        EXPECT_EQ(script.OpenNow(), 0);
        EXPECT_EQ(script.BadCloses(), 0);
        EXPECT_LE(script.MaxOpen(), 1) << "two links were open at once";
    }

    // Brings the last opened link on line.
    void Online()
    {
        script.Status(-1, 100);
        // The event reaches the link through the event queue, so it has to be waited for.
        ASSERT_TRUE(WaitFor([&] { return link->ControllerOnline(); }));
    }
    // Types a new last address part digit by digit, 100 ms apart.
    void TypeLastPart(const QString &digits)
    {
        QString text;
        // The control sees every intermediate value: "254" passes through 2 and 25. Time also
        // moves on after the last digit, so 100 ms have already gone when this returns.
        for (QChar d : digits) {
            text += d;
            choice.address[3] = text.toInt();
            control->AddressEdited();
            timer.Advance(100);
        }
    }
    void WaitReconnected()
    {
        // The flag clears once the worker's result has been taken over; Drain then runs whatever
        // that queued, so labels can be checked right after.
        ASSERT_TRUE(WaitFor([&] { return !control->ReconnectInProgress(); }));
        Drain();
    }

    ScriptLink script;
    RecordingHost host;
    ManualTimer timer{600};
    TLinkChoice choice;
    int postedApplies = 0;
    std::unique_ptr<TLinkEventRouter> router;
    std::unique_ptr<TMachineLink> link;
    std::unique_ptr<TConnectionControl> control;
};

} // namespace

TEST_F(ConnectionTest, TypingAnAddressReconnectsOnce600MsAfterTheLastKey)
{
    control->ApplyRouteConnection();
    Online();
    ASSERT_EQ(script.Configs(), std::vector<QByteArray>{"10.0.0.1:7790"});

    TypeLastPart("254");
    // 799 ms have passed since the first key here, so a timer that was not restarted by each edit
    // would already have fired.
    timer.Advance(499); // 599 ms after the last key
    EXPECT_EQ(script.OpenedLinks().size(), 1u);
    EXPECT_TRUE(link->ControllerOnline());
    timer.Advance(1);
    WaitReconnected();

    EXPECT_EQ(script.Configs(), (std::vector<QByteArray>{"10.0.0.1:7790", "10.0.0.254:7790"}));
    EXPECT_FALSE(link->ControllerOnline()) << "off line until the new link reports";
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
    timer.Advance(5000);
    EXPECT_EQ(script.OpenedLinks().size(), 2u) << "exactly one reconnect";

    Online();
    EXPECT_EQ(host.LinkStatus, "TCP_Connected");
}

TEST_F(ConnectionTest, AnEditDuringAReconnectIsStillApplied)
{
    control->ApplyRouteConnection();
    TypeLastPart("2");
    // Set only after the first link is open, because that init runs inside ApplyRouteConnection
    // and would be held as well. The worker started by the timer now stays in init, and the count
    // of 2 below includes the first link.
    script.HoldInit(true);
    timer.Advance(600);
    ASSERT_TRUE(script.WaitInitStarted(2));
    ASSERT_TRUE(control->ReconnectInProgress());

    // Edits while the worker opens 10.0.0.2.
    TypeLastPart("37");
    // An edit during a running reconnect is only noted; the timer stays off until the worker is
    // done.
    EXPECT_TRUE(control->ReconnectPending());
    EXPECT_FALSE(timer.Active()) << "no second reconnect while one runs";

    script.HoldInit(false);
    WaitReconnected();
    EXPECT_TRUE(timer.Active()) << "one more reconnect follows the finished one";
    EXPECT_EQ(script.OpenedLinks().size(), 2u);
    timer.Advance(600);
    WaitReconnected();
    EXPECT_EQ(script.Configs(),
              (std::vector<QByteArray>{"10.0.0.1:7790", "10.0.0.2:7790", "10.0.0.37:7790"}));
    EXPECT_FALSE(control->ReconnectPending());
}

TEST_F(ConnectionTest, EditsOnTheUsbPageOrWithAutoConnectOffOpenNothing)
{
    choice.page = kProtocolPageUsbHid;
    control->ApplyRouteConnection();
    TypeLastPart("5");
    EXPECT_FALSE(timer.Active());

    choice.page = kProtocolPageTcpClient;
    choice.autoConnect = false;
    TypeLastPart("6");
    // With auto-connect off only the outcome is checked: the HID link from the start is still the
    // only one ever opened.
    timer.Advance(600);
    EXPECT_EQ(script.Configs(), std::vector<QByteArray>{"0462:573C"});
}

TEST_F(ConnectionTest, SwitchingFromTcpToUsbClosesFirstAndOpensAfterThePageChange)
{
    script.ReportEndOnClose(true);
    control->ApplyRouteConnection();
    Online();
    const TRouteHandle tcp = script.OpenedLinks().at(0).handle;

    // choice still names the TCP page here, so opening now would bring the old route back. The
    // control therefore closes at once and leaves the opening to a posted call.
    control->PageChanging();
    EXPECT_EQ(script.OpenNow(), 0);
    EXPECT_EQ(script.Closed(), std::vector<TRouteHandle>{tcp});
    EXPECT_FALSE(link->ControllerOnline());
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_FALSE(host.ControlsEnabled);
    ASSERT_EQ(postedApplies, 1);

    // The closing TCP link has reported its end; that must not reach the window.
    choice.page = kProtocolPageUsbHid; // the page has changed; the posted call runs
    control->ApplyRouteConnection();
    // Gives the end event of the closed TCP link its chance to arrive; the label checked below
    // must still be that of the new link.
    Drain();
    EXPECT_EQ(script.Configs(), (std::vector<QByteArray>{"10.0.0.1:7790", "0462:573C"}));
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
    Online();
    EXPECT_EQ(script.OpenedLinks().size(), 2u);
}

TEST_F(ConnectionTest, AutoConnectBoxClosesAndOpens)
{
    control->ApplyRouteConnection();
    Online();
    TypeLastPart("9"); // a reconnect waiting for its timer

    choice.autoConnect = false;
    control->AutoConnectClicked(false);
    EXPECT_EQ(script.OpenNow(), 0);
    EXPECT_EQ(host.LinkStatus, "TCP_AutoConnectDisabled");
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_FALSE(timer.Active());
    timer.Advance(1000);
    EXPECT_EQ(script.OpenedLinks().size(), 1u);

    choice.autoConnect = true;
    // Opens at once, without the 600 ms wait, and with the address typed before the box was
    // cleared.
    control->AutoConnectClicked(true);
    EXPECT_EQ(script.OpenNow(), 1);
    EXPECT_EQ(script.Configs().back(), "10.0.0.9:7790");
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
}

TEST_F(ConnectionTest, EventsOfAnOldLinkAreDropped)
{
    script.ReportEndOnClose(true);
    control->ApplyRouteConnection();
    Online();
    // Queued by the old link but not yet handled when the address changes.
    TMcuReport stale = zrmtest::Report(Cmd::SET_X);
    stale.PutI32(SetX::Target, 999);
    stale.PutU8(SetX::Move, 1);
    // The first argument picks the link in order of opening, 0 being the old one. No Drain
    // follows: running the queue now would deliver both events while that link is still in use.
    script.Data(0, stale);
    script.Status(0, 100);

    TypeLastPart("7");
    timer.Advance(600);
    WaitReconnected();
    EXPECT_FALSE(link->ControllerOnline()) << "the old link's on-line event was dropped";
    // A packet let through would have left 999 here.
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X].GetI32(SetX::Target), 0) << "and its packet";
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
    // At least two, the packet and the on-line event; the end that the link reports on closing may
    // add to them.
    EXPECT_GE(router->DroppedEvents(), 2);

    // The new link is heard.
    Online();
    // The same packet now gets through, so what counts is the link it came from and not its
    // content.
    script.Data(1, stale);
    ASSERT_TRUE(WaitFor([&] { return link->ReportBuffers[Cmd::SET_X].GetI32(SetX::Target) == 999; }));
}

TEST_F(ConnectionTest, NewLinkComingUpBeforeItsHandleIsInstalledShowsConnected)
{
    control->ApplyRouteConnection();
    TypeLastPart("3");
    script.HoldInit(true);
    timer.Advance(600);
    ASSERT_TRUE(script.WaitInitStarted(2));
    script.HoldInit(false);
    // The worker has opened the link; it reports on line at once.
    ASSERT_TRUE(WaitFor([&] { return script.OpenedLinks().size() == 2; }));
    // Sent from the test thread while the worker may not yet have handed over its handle.
    // Whichever comes first, the waiting text must not end up over the connected one.
    script.Status(1, 100);
    WaitReconnected();
    ASSERT_TRUE(WaitFor([&] { return link->ControllerOnline(); }));
    EXPECT_EQ(host.LinkStatus, "TCP_Connected");
}

TEST_F(ConnectionTest, ShutDownDuringAReconnectLeavesNoLinkOpen)
{
    control->ApplyRouteConnection();
    TypeLastPart("4");
    script.HoldInit(true);
    timer.Advance(600);
    ASSERT_TRUE(script.WaitInitStarted(2));
    TypeLastPart("5"); // pending: must not restart anything after shut-down
    // The test thread is about to wait inside Shutdown for the held worker, so another thread must
    // lift the hold. The 50 ms let Shutdown begin first.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        script.HoldInit(false);
    });
    control->Shutdown();
    // Needed before the end of the scope: destroying a std::thread that was not joined ends the
    // program.
    release.join();
    EXPECT_EQ(script.OpenNow(), 0);
    EXPECT_FALSE(timer.Active());
    // Calls that arrive late, such as one still posted by the window, must find the control shut.
    control->AddressEdited();
    control->ApplyRouteConnection();
    EXPECT_EQ(script.OpenNow(), 0) << "nothing opens after shut-down";
}

TEST_F(ConnectionTest, PageChangeDuringAReconnectClosesWhatTheWorkerOpened)
{
    control->ApplyRouteConnection();
    TypeLastPart("8");
    script.HoldInit(true);
    timer.Advance(600);
    ASSERT_TRUE(script.WaitInitStarted(2));
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        script.HoldInit(false);
    });
    control->PageChanging(); // waits for the worker, closes its link
    release.join();
    EXPECT_EQ(script.OpenNow(), 0);
    choice.page = kProtocolPageUsbHid;
    control->ApplyRouteConnection();
    Drain();
    EXPECT_EQ(script.OpenNow(), 1);
    EXPECT_EQ(script.Configs().back(), "0462:573C");
}

TEST_F(ConnectionTest, FailedInitShowsTheErrorAndWaitsForTheNextChange)
{
    script.FailInit(true);
    control->ApplyRouteConnection();
    EXPECT_EQ(host.LinkStatus, "TCP_InitError");
    // A failed init gives no handle, so the router must not count a link for it.
    EXPECT_EQ(router->OpenLinks(), 0);
    script.FailInit(false);
    // Once init works again, an ordinary edit is enough to recover, even though there is no old
    // link to close.
    TypeLastPart("1");
    timer.Advance(600);
    WaitReconnected();
    EXPECT_EQ(script.OpenNow(), 1);
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
}
