// The machine link against a scripted device link.
#include "MachineLinkFixtures.h"

#include "AxisScales.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zrm;
using namespace zrmtest;

namespace {

// A link wired to a fake route, a recording host and recording targets. Route callbacks are
// queued, so a test first raises an event and then calls Drain to have it handled; checks placed
// between the two see what the callback itself did.
class MachineLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // XMotorMode is a global that some tests change. It is saved here and put back in
        // TearDown, so that the mode of one test does not reach the next.
        savedMode = XMotorMode;
        targets = std::make_shared<RecordingTargets>(&host);
        link = std::make_unique<TMachineLink>(&host, TargetsOf(targets), route.Api());
        link->SetTextLookup(EnglishLookup());
    }
    void TearDown() override
    {
        // The link goes first, while the route, the host and the targets it works with are still
        // there.
        link.reset();
        XMotorMode = savedMode;
    }

    TRouteChoice tcp(const char *config = "127.0.0.1:7790")
    {
        TRouteChoice c;
        c.Open = true;
        c.Transport = ROUTE_TRANSPORT_TCP;
        c.Config = config;
        return c;
    }
    // A link opened and reported on line.
    void bringOnline()
    {
        // Opens a link on every call, also when one is open already, so a test may call this
        // repeatedly to start a new connection.
        link->ApplyRouteConnection(tcp());
        route.Status(1, 300, 0, 0);
        Drain();
        ASSERT_TRUE(link->ControllerOnline());
        // Coming on line sends a GET_INFO, counts it and writes to the host's log. All three are
        // reset, so the tests can expect exact numbers from zero.
        route.ClearSent();
        link->F_FPS_COUNTER = 0;
        host.Log.clear();
    }
    // A report arriving from the controller and dispatched.
    void receive(const TMcuReport &r)
    {
        route.Data(r);
        Drain();
    }

    TXMotorModeParams savedMode;
    FakeRoute route;
    RecordingHost host;
    std::shared_ptr<RecordingTargets> targets;
    std::unique_ptr<TMachineLink> link;
};

} // namespace

// The first argument picks the transport, 0 for HID and 1 for TCP. HID opens even with the
// auto-connect flag off and ignores the address numbers; for TCP the flag decides whether a link
// is opened, and the four numbers become the address.
TEST(RouteChoice, TransportPageAndAddress)
{
    const TRouteChoice hid = ChooseRoute(0, false, 1, 2, 3, 4);
    EXPECT_TRUE(hid.Open);
    EXPECT_EQ(hid.Transport, ROUTE_TRANSPORT_HID);
    EXPECT_EQ(hid.Config, "0462:573C");

    const TRouteChoice tcp = ChooseRoute(1, true, 192, 168, 1, 20);
    EXPECT_TRUE(tcp.Open);
    EXPECT_EQ(tcp.Transport, ROUTE_TRANSPORT_TCP);
    EXPECT_EQ(tcp.Config, "192.168.1.20:7790");
    EXPECT_EQ(ChooseRoute(1, true, 0, 0, 0, 0).Config, "0.0.0.0:7790");

    const TRouteChoice off = ChooseRoute(1, false, 127, 0, 0, 1);
    EXPECT_FALSE(off.Open);
    EXPECT_STREQ(off.Status.key, "TCP_AutoConnectDisabled");
}

TEST_F(MachineLinkTest, ApplyRouteConnectionOpensTheChosenLinkWithTheLinkAsUser)
{
    link->ApplyRouteConnection(tcp("10.0.0.5:7790"));
    ASSERT_EQ(route.Inits().size(), 1u);
    EXPECT_EQ(route.Inits()[0].transport, ROUTE_TRANSPORT_TCP);
    EXPECT_EQ(route.Inits()[0].config, "10.0.0.5:7790");
    EXPECT_EQ(route.Inits()[0].user, link.get());
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
    // An open handle does not mean the link is up. That takes a status or a packet from the route.
    EXPECT_FALSE(link->LinkUp());

    // Another choice closes the first link before opening.
    const TRouteHandle first = link->LinkHandle();
    // TCP with auto-connect off: the choice opens nothing, yet the link in use is closed and the
    // handle becomes null.
    link->ApplyRouteConnection(ChooseRoute(1, false, 0, 0, 0, 0));
    EXPECT_EQ(route.Closed(), std::vector<TRouteHandle>{first});
    EXPECT_EQ(link->LinkHandle(), nullptr);
    EXPECT_EQ(host.LinkStatus, "TCP_AutoConnectDisabled");

    route.SetFailInit(true);
    link->ApplyRouteConnection(tcp());
    EXPECT_EQ(host.LinkStatus, "TCP_InitError");
}

// Walks through the conditions one at a time: a handle, LinkUp, then the controller on line. Each
// refusal returns false and leaves nothing in the sent list.
TEST_F(MachineLinkTest, WriteHIDSendsOnlyWithTheLinkUpAndTheControllerOnLine)
{
    TMcuReport r = Report(Cmd::SET_LASER);
    r.PutU16(4, 500);

    EXPECT_FALSE(link->WriteHID(r)) << "no link";
    link->ApplyRouteConnection(tcp());
    EXPECT_FALSE(link->WriteHID(r)) << "link open, not up";
    route.Data(Report(Cmd::DEVICE_DATA)); // a packet sets LinkUp ...
    ASSERT_TRUE(link->LinkUp());
    EXPECT_FALSE(link->WriteHID(r)) << "... but the controller is not on line";
    EXPECT_TRUE(route.Sent().empty());

    // Called directly, MK_ONline sends no GET_INFO of its own. That is why the counter is 1 and
    // the sent list holds just r after the next write.
    link->MK_ONline();
    EXPECT_TRUE(link->WriteHID(r));
    EXPECT_EQ(link->F_FPS_COUNTER, 1);
    ASSERT_EQ(route.Sent().size(), 1u);
    EXPECT_EQ(route.Sent()[0].first, link->LinkHandle());
    EXPECT_EQ(route.Sent()[0].second, r);

    // A short buffer goes out zero-filled to 64 bytes.
    const std::uint8_t shortBuf[3] = {0, Cmd::RESET_MK, 7};
    EXPECT_TRUE(link->WriteHID(shortBuf, 3));
    TMcuReport expected = Report(Cmd::RESET_MK);
    expected.PutU8(2, 7);
    EXPECT_EQ(route.Sent().back().second, expected);

    // A send the link did not take is not counted and not retried.
    route.SetSendOk(false);
    EXPECT_FALSE(link->WriteHID(r));
    // Still 2, for the two reports that went out before.
    EXPECT_EQ(link->F_FPS_COUNTER, 2);
    EXPECT_EQ(route.Sent().size(), 2u);

    link->WMRouteReconnect();
    // The route would accept reports again, so the refusal can only come from the link's own state
    // after the reconnect message.
    route.SetSendOk(true);
    EXPECT_FALSE(link->WriteHID(r)) << "reconnecting";
}

// The route's callbacks may come from another thread. They set LinkUp at once and leave the rest
// to a queued message, which must carry its own copy of the packet, as the caller's buffer may
// change before it is handled.
TEST_F(MachineLinkTest, CallbacksCopyAndAlwaysQueue)
{
    link->ApplyRouteConnection(tcp());
    route.Status(1, 300, 0, 0);
    EXPECT_TRUE(link->LinkUp()) << "the flag is set at once";
    EXPECT_FALSE(link->ControllerOnline()) << "the window message is queued, even on the main thread";
    EXPECT_TRUE(host.ControllerState.isEmpty());
    Drain();
    EXPECT_TRUE(link->ControllerOnline());
    EXPECT_EQ(host.ControllerState, "On Line");

    // The packet travels by value: changing the caller's bytes afterwards changes nothing.
    std::uint8_t bytes[64] = {0, Cmd::SET_X};
    bytes[24] = 0x10;
    route.Data(bytes, 64);
    bytes[24] = 0x99;
    // Shorter packets are dropped.
    std::uint8_t shortPacket[63] = {0, Cmd::SET_Y, 0, 0, 5};
    route.Data(shortPacket, 63);
    Drain();
    // Byte 24 is the lowest byte of the X position, so the value at the time of the callback,
    // 0x10, arrives and the later 0x99 does not.
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X].GetI32(SetX::Position), 0x10);
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_Y], TMcuReport());

    // Events 1 and 2 and unknown events post nothing.
    host.Log.clear();
    for (int e : {1, 2, 42})
        route.Status(1, e, 0, 0);
    Drain();
    EXPECT_TRUE(host.Log.isEmpty());
}

TEST_F(MachineLinkTest, OnLineSendsAZeroedGetInfo)
{
    // A GET_INFO reply left fields in the buffer.
    TMcuReport old = Report(Cmd::GET_INFO);
    old.PutU32(16, 0x00020003);
    // Puts the old reply straight into the buffer, without dispatch. The identified flag and the
    // tick count are set as well, so that all three are stale when the controller comes on line.
    link->ReportBuffers.StoreReceived(old);
    link->SetMcuIdentified(true);
    link->InfoRequestTicks = 123;

    link->ApplyRouteConnection(tcp());
    route.Status(1, 300, 0, 0);
    Drain();
    EXPECT_TRUE(link->ControllerOnline());
    EXPECT_FALSE(link->McuIdentified());
    EXPECT_EQ(link->InfoRequestTicks, 0);
    EXPECT_EQ(host.LinkStatus, "Connected");
    EXPECT_EQ(host.ControllerState, "On Line");
    EXPECT_TRUE(host.PollActive);
    EXPECT_TRUE(host.ControlsEnabled);
    ASSERT_EQ(route.Sent().size(), 1u);
    // Compared as a whole report: the version left at byte 16 must not go out with the request.
    EXPECT_EQ(route.Sent()[0].second, Report(Cmd::GET_INFO));
    EXPECT_EQ(link->F_FPS_COUNTER, 1);
}

// Counting does not depend on whether an area takes the report: RESET_MK and the unknown code 0x42
// reach none and still count. Tracker samples are passed on with their length, 64, and left out of
// the count.
TEST_F(MachineLinkTest, DispatchCountsEveryReportButTrackerSamples)
{
    bringOnline();
    targets->Engine = true;
    const struct {
        std::uint8_t code;
        const char *got; // what the areas were given, "" for nothing
        int counted;
    } cases[] = {
        {Cmd::PRINT_DATA, "print:PRINT_DATA", 1},     {Cmd::PRINT_CONTROL, "print:PRINT_CONTROL", 1},
        {Cmd::USB_TUNING_Y, "tuning:USB_TUNING_Y", 1}, {Cmd::USB_TUNING_X, "tuning:USB_TUNING_X", 1},
        {Cmd::GET_INFO, "firmware:GET_INFO", 1},       {Cmd::FLASH_ERASE, "firmware:FLASH_ERASE", 1},
        {Cmd::FLASH_WRITE, "firmware:FLASH_WRITE", 1}, {Cmd::RESET_MK, "", 1},
        {Cmd::DEVICE_DATA, "", 1},                     {Cmd::SPEED_TEST, "", 1},
        {0x42, "", 1},                                 {Cmd::TRACK_DATA, "tracker:TRACK_DATA:64", 0},
    };
    for (const auto &c : cases) {
        targets->Got.clear();
        link->F_FPS_COUNTER = 0;
        receive(Report(c.code));
        EXPECT_EQ(targets->Got.join(','), c.got) << McuCommandName(c.code).toStdString();
        EXPECT_EQ(link->F_FPS_COUNTER, c.counted) << McuCommandName(c.code).toStdString();
    }
    // Without the engine a sample is dropped.
    targets->Engine = false;
    targets->Got.clear();
    receive(Report(Cmd::TRACK_DATA));
    EXPECT_TRUE(targets->Got.isEmpty());
    EXPECT_EQ(link->F_FPS_COUNTER, 0);
}

TEST_F(MachineLinkTest, SetXAndSetYRepliesFeedPositionsSpeedAndTheOffsetLabels)
{
    bringOnline();
    TMcuReport x = Report(Cmd::SET_X);
    x.PutI32(SetX::Position, 1000);
    x.PutU16(SetX::StepPeriod, 250);
    TMcuReport y = Report(Cmd::SET_Y);
    y.PutI32(SetY::Position, -40);

    receive(x);
    receive(y);
    // Each reply updates the positions, so two replies make two updates. The step period is taken
    // from the X reply alone.
    EXPECT_EQ(targets->PositionUpdates, 2);
    EXPECT_EQ(targets->Periods, std::vector<std::uint16_t>{250});
    EXPECT_TRUE(host.ShiftX.isEmpty()) << "the offset sheet is not showing";

    host.OffsetSheet = true;
    receive(x);
    receive(y);
    EXPECT_EQ(host.ShiftX, "X: 1000");
    EXPECT_EQ(host.ShiftY, "Y: -40");
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X], x);
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_Y], y);
}

// A reply needs the engine, the checked box and a mode other than stepper; the last three cases
// each take away one of them. In the refused cases the sample is still received but nothing goes
// back.
TEST_F(MachineLinkTest, TrackerSamplesAreAnsweredOnlyWhileTheTrackerRunsOutsideStepperMode)
{
    bringOnline();
    const struct {
        bool engine, box;
        int mode;
        bool answered;
    } cases[] = {
        {true, true, kXModeDual, true},    {true, true, kXModeSingle, true},
        {true, true, kXModeStepper, false}, {true, false, kXModeDual, false},
        {false, true, kXModeDual, false},
    };
    for (const auto &c : cases) {
        targets->Engine = c.engine;
        host.TrackerBox = c.box;
        XMotorMode.ModeID = c.mode;
        route.ClearSent();
        TMcuReport sample = Report(Cmd::TRACK_DATA);
        // A payload that must not turn up in the reply, which is a bare TRACK_DATA with the other
        // bytes zero.
        sample.PutI32(4, 555);
        receive(sample);
        const auto sent = route.SentReports();
        if (c.answered) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], Report(Cmd::TRACK_DATA)) << "an empty request for the next sample";
        } else {
            EXPECT_TRUE(sent.empty()) << c.engine << c.box << c.mode;
        }
        EXPECT_EQ(link->F_FPS_COUNTER, 0) << "neither the sample nor the reply is counted";
    }
}

TEST_F(MachineLinkTest, SpeedTestReportsGoBackUnchangedWhileTheBoxIsChecked)
{
    bringOnline();
    // Bytes 2 to 63 get the values 6 to 189, each different, so a shifted or shortened echo would
    // not compare equal. Byte 1 holds the command and is left alone.
    TMcuReport probe = Report(Cmd::SPEED_TEST);
    for (int i = 2; i < 64; ++i)
        probe.PutU8(i, std::uint8_t(i * 3));

    receive(probe);
    EXPECT_TRUE(route.Sent().empty());
    EXPECT_EQ(link->ReportBuffers[Cmd::SPEED_TEST], probe);

    host.SpeedTest = true;
    receive(probe);
    ASSERT_EQ(route.Sent().size(), 1u);
    EXPECT_EQ(route.Sent()[0].second, probe);
    // Unlike a tracker answer, the echo is counted: one for the first probe, one for the second,
    // one for the report sent back.
    EXPECT_EQ(link->F_FPS_COUNTER, 3) << "two received, one sent";
}

// The buffers are edited and not emptied. Limits, mode and the Y ready flag stay, while position,
// target, move and zero request become 0. Requests are built on these buffers, so a move left set
// could go out on the next connection.
TEST_F(MachineLinkTest, GoingOffLineClearsPositionsTargetsMovesAndZeroRequests)
{
    bringOnline();
    TMcuReport x = Report(Cmd::SET_X);
    x.PutI32(SetX::LeftLimit, -315);
    x.PutI32(SetX::Position, 1000);
    x.PutI32(SetX::Target, 1050);
    x.PutU8(SetX::Move, 1);
    x.PutU8(SetX::ZeroRequest, 1);
    x.PutU8(SetX::ModeID, 2);
    TMcuReport y = Report(Cmd::SET_Y);
    y.PutI32(SetY::Position, 70);
    y.PutI32(SetY::Target, 80);
    y.PutU8(SetY::Move, 1);
    y.PutU8(SetY::ZeroRequest, 1);
    y.PutU8(SetY::Ready, 1);
    receive(x);
    receive(y);
    link->SetMcuIdentified(true);
    // Both axes are cleared with a single further update of the positions.
    const int positionsBefore = targets->PositionUpdates;

    route.Status(0, 301, 0, 0);
    // Before Drain on purpose: the callback clears LinkUp itself, while the on-line flag and the
    // host wait for the queued message.
    EXPECT_FALSE(link->LinkUp());
    Drain();
    EXPECT_FALSE(link->ControllerOnline());
    EXPECT_FALSE(link->McuIdentified());
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_EQ(host.LinkStatus, "TCP_Disconnected_Waiting");
    EXPECT_FALSE(host.PollActive);
    EXPECT_FALSE(host.ControlsEnabled);
    EXPECT_TRUE(host.Log.contains("tuning:Off Line"));
    EXPECT_EQ(targets->PositionUpdates, positionsBefore + 1);

    TMcuReport xExpected = x;
    xExpected.PutI32(SetX::Position, 0);
    xExpected.PutI32(SetX::Target, 0);
    xExpected.PutU8(SetX::Move, 0);
    xExpected.PutU8(SetX::ZeroRequest, 0);
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X], xExpected);
    TMcuReport yExpected = y;
    yExpected.PutI32(SetY::Position, 0);
    yExpected.PutI32(SetY::Target, 0);
    yExpected.PutU8(SetY::Move, 0);
    yExpected.PutU8(SetY::ZeroRequest, 0);
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_Y], yExpected);
}

// The order matters to the job: it must already find the controller off line when it ends, but the
// host's controls and state label change after that. The targets keep a copy of the host's log at
// the moment the print ends to show this.
TEST_F(MachineLinkTest, GoingOffLineDuringAPrintEndsItWithStatus2BeforeTheControlsAreDisabled)
{
    bringOnline();
    targets->Printing = true;
    route.Status(0, 101, 202, 0);
    Drain();
    EXPECT_EQ(targets->PrintEndStatus, 2);
    EXPECT_FALSE(targets->OnlineAtPrintEnd) << "the job finds the controller off line";
    EXPECT_FALSE(targets->HostLogAtPrintEnd.contains("controls:off"));
    EXPECT_FALSE(targets->HostLogAtPrintEnd.contains("state:Off Line"));
    EXPECT_TRUE(host.Log.contains("controls:off"));

    // Not printing: no end.
    targets->PrintEndStatus = -1;
    link->MK_OFFline();
    EXPECT_EQ(targets->PrintEndStatus, -1);
}

TEST_F(MachineLinkTest, ReconnectEventClearsTheFlagsWithoutGoingOffLine)
{
    bringOnline();
    link->SetMcuIdentified(true);
    link->InfoRequestTicks = 9;
    route.Status(2, 500, 414, 111);
    Drain();
    EXPECT_FALSE(link->ControllerOnline());
    EXPECT_FALSE(link->LinkUp());
    EXPECT_FALSE(link->McuIdentified());
    EXPECT_EQ(link->InfoRequestTicks, 0);
    EXPECT_EQ(host.LinkStatus, "TCP_Reconnecting");
    EXPECT_FALSE(host.Log.contains("controls:off")) << "the loss event before did that";
}

// A hold stops the poll until its owner lifts it. If one outlived its connection, the poll would
// stay stopped on the next one, so each of the three ways a connection ends has to drop them all.
TEST_F(MachineLinkTest, WhateverEndsTheConnectionDropsEveryPollHoldTakenForIt)
{
    const struct {
        const char *name;
        int state, event, error;
    } ends[] = {{"off line", 0, 301, 0}, {"reconnect alone", 2, 500, 410}, {"error", 0, 900, 103}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.name);
        bringOnline();
        for (TPollHold h : {TPollHold::Firmware, TPollHold::TuningUpload, TPollHold::SpeedTest,
                            TPollHold::LaserPulse, TPollHold::Printing})
            link->PollGate().Hold(h);
        ASSERT_FALSE(host.PollActive);
        route.Status(e.state, e.event, e.error, 0);
        Drain();
        EXPECT_FALSE(link->ControllerOnline());
        EXPECT_FALSE(link->PollGate().AnyHold());
        // The holds are gone but the poll must not restart yet, since the controller is off line.
        EXPECT_FALSE(host.PollActive);

        // Event 501 brings the controller on line just as 300 does, here without a new
        // ApplyRouteConnection.
        route.Status(1, 501, 0, 0);
        Drain();
        ASSERT_TRUE(link->ControllerOnline());
        EXPECT_TRUE(host.PollActive) << "the poll runs on the new connection";
    }
}

// No loss event comes first here, so the reconnect event has to end the print itself.
TEST_F(MachineLinkTest, AReconnectAloneDuringAPrintEndsItWithStatus2)
{
    bringOnline();
    targets->Printing = true;
    route.Status(2, 500, 410, 0);
    Drain();
    EXPECT_EQ(targets->PrintEndStatus, 2);
    EXPECT_FALSE(targets->OnlineAtPrintEnd);
}

// Error 103 takes the controller off line and shows both numbers, but the link is not reopened:
// one open is all the route sees. Compare the send failure 406 in the next test.
TEST_F(MachineLinkTest, ErrorEventShowsItsText)
{
    bringOnline();
    route.Status(0, 900, 103, 8);
    Drain();
    EXPECT_EQ(host.LinkStatus, "Error 103 (sys: 8)");
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_FALSE(link->ReconnectInProgress()) << "not a send failure: the link stays as it is";
    EXPECT_EQ(route.Inits().size(), 1u);
}

TEST_F(MachineLinkTest, AFailedSendTakesTheControllerOffLineAndReopensTheLink)
{
    bringOnline();
    const TRouteHandle first = link->LinkHandle();
    // Set up before the failing send, so the signal cannot be missed.
    QSignalSpy finished(link.get(), &TMachineLink::ReconnectFinished);

    route.SetSendOk(false, 406); // the library reports (0, 900, 406) inside route_send
    EXPECT_FALSE(link->WriteHID(Report(Cmd::SET_PARAM)));
    EXPECT_FALSE(link->LinkUp());
    EXPECT_TRUE(link->ControllerOnline()) << "the error message is queued";
    route.SetSendOk(true);

    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    // Read from the log, because the reopening has already replaced the status with
    // TCP_WaitingConnection by the time the wait ends.
    EXPECT_EQ(host.Log.filter("status:").first(), "status:TCP: send error");
    EXPECT_EQ(host.ControllerState, "Off Line");
    EXPECT_EQ(route.Closed(), std::vector<TRouteHandle>{first});
    ASSERT_EQ(route.Inits().size(), 2u);
    // The reopen uses the address of the link that failed, and the old handle is closed once.
    EXPECT_EQ(route.Inits()[1].config, "127.0.0.1:7790");
    EXPECT_NE(link->LinkHandle(), nullptr);
    EXPECT_NE(link->LinkHandle(), first);
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
    EXPECT_FALSE(link->ControllerOnline());

    // The fresh link reports its own on-line event.
    route.ClearSent();
    route.Status(1, 300, 0, 0);
    Drain();
    EXPECT_TRUE(link->ControllerOnline());
    ASSERT_EQ(route.Sent().size(), 1u);
    EXPECT_EQ(route.Sent()[0].first, link->LinkHandle());
    EXPECT_EQ(route.Sent()[0].second.Command(), Cmd::GET_INFO);
}

TEST_F(MachineLinkTest, AnOnLineEventBeforeTheReopenedHandleIsInstalledIsNotLost)
{
    bringOnline();
    // The new link connects at once: its worker reports on line while route_init
    // has not even returned to the reopen thread.
    route.SetDuringInit([this](TRouteHandle) { route.Status(1, 300, 0, 0); });
    ASSERT_TRUE(link->ReopenLink());
    EXPECT_FALSE(link->ReopenLink()) << "one reopen at a time";
    EXPECT_EQ(link->LinkHandle(), nullptr);
    // ReopenLink returns before the new link is open. Until it is finished the handle is null, so
    // a GET_INFO sent in the meantime would have no link to go to.
    ASSERT_TRUE(WaitFor([&] { return !link->ReconnectInProgress(); }));
    Drain();
    EXPECT_TRUE(link->ControllerOnline());
    EXPECT_EQ(host.ControllerState, "On Line");
    ASSERT_FALSE(route.Sent().empty());
    // The GET_INFO has to go out on the new handle, which shows that the early event was acted on
    // once the handle was in place.
    EXPECT_EQ(route.Sent().back().first, link->LinkHandle());
    EXPECT_EQ(route.Sent().back().second.Command(), Cmd::GET_INFO);
}

TEST_F(MachineLinkTest, ALinkChangeDuringAReopenClosesWhatTheReopenOpened)
{
    bringOnline();
    ASSERT_TRUE(link->ReopenLink());
    link->ApplyRouteConnection(ChooseRoute(0, false, 0, 0, 0, 0)); // joins the worker first
    EXPECT_FALSE(link->ReconnectInProgress());
    const auto inits = route.Inits();
    // Three opens: the first link, the reopened one and the HID link. Two closes follow from that,
    // the first link and the reopened one, which must not be left open beside the HID link.
    ASSERT_EQ(inits.size(), 3u);
    EXPECT_EQ(inits[2].config, "0462:573C");
    // The reopened link (second open) is closed again; only the HID link is current.
    const auto closed = route.Closed();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_NE(closed[1], link->LinkHandle());
    Drain(); // the queued completion finds nothing to do
    EXPECT_EQ(route.Closed().size(), 2u);
    EXPECT_EQ(host.LinkStatus, "TCP_WaitingConnection");
}

// The packet is already queued when the link closes. Taking it then would put a position of the
// old connection into the buffer.
TEST_F(MachineLinkTest, APacketQueuedBeforeTheLinkClosedIsDropped)
{
    bringOnline();
    TMcuReport x = Report(Cmd::SET_X);
    x.PutI32(SetX::Position, 9);
    route.Data(x);
    link->CloseLink();
    Drain();
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X].GetI32(SetX::Position), 0);
    EXPECT_EQ(link->LinkHandle(), nullptr);
    EXPECT_FALSE(link->LinkUp());
}

// Entry i holds 100 + i, so the entry in the report tells which row it came from. With 22 rows, 24
// posts wrap round: post 22 carries index 0 again and post 23 index 1.
TEST_F(MachineLinkTest, SetParamCyclesThroughThePinTableAlsoWhenSendsFail)
{
    bringOnline();
    TSetParamSettings s;
    for (int i = 0; i < kPinCount; ++i)
        s.PinTable[i][0] = std::uint8_t(100 + i);
    std::vector<int> indices;
    for (int n = 0; n < 24; ++n) {
        // Posts 3, 8, 13, 18 and 23 fail. The index moves on regardless, so a row whose send
        // failed is not sent again until the next round.
        route.SetSendOk(n % 5 != 3); // some sends fail
        link->PostSET_PARAM(s);
        indices.push_back(link->ReportBuffers[Cmd::SET_PARAM][SetParam::PinIndex]);
        EXPECT_EQ(link->ReportBuffers[Cmd::SET_PARAM][SetParam::PinEntry], 100 + indices.back());
    }
    std::vector<int> expected;
    for (int n = 0; n < 24; ++n)
        expected.push_back(n % 22);
    EXPECT_EQ(indices, expected);
}

// The request starts from the last reply in the buffer, so the position 1000 goes back to the
// controller unchanged. The right limit comes from the settings: 10 + 20 = 30.
TEST_F(MachineLinkTest, PostSetXKeepsTheControllersPositionInTheRequest)
{
    bringOnline();
    TMcuReport reply = Report(Cmd::SET_X);
    reply.PutI32(SetX::Position, 1000);
    receive(reply);

    TSetXSettings s;
    s.StoredMode.ModeID = kXModeDual;
    s.PageMode.ModeID = kXModeDual;
    s.IdentX = 10;
    s.TrackX = 20;
    ASSERT_TRUE(link->PostSET_X(s));
    ASSERT_EQ(route.Sent().size(), 1u);
    const TMcuReport sent = route.Sent()[0].second;
    EXPECT_EQ(sent.Command(), Cmd::SET_X);
    EXPECT_EQ(sent.GetI32(SetX::Position), 1000);
    EXPECT_EQ(sent.GetI32(SetX::RightLimit), 30);

    TSetYSettings ys;
    ASSERT_TRUE(link->PostSET_Y(ys));
    EXPECT_EQ(route.Sent().back().second.Command(), Cmd::SET_Y);
}
