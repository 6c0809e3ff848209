// The controller poll: its states and phases, the GET_INFO repeat, the interval,
// and the reports it sends through the machine link.
#include "JogModel.h"
#include "MachineLinkFixtures.h"
#include "PollLoop.h"
#include "PollScheduler.h"
#include "ReplyWatch.h"

#include <gtest/gtest.h>

using namespace zrm;
using namespace zrmtest;

TEST(PollScheduler, RequestingRepeatsGetInfoEvery400Ms)
{
    struct Case {
        int intervalMs;
        int ticksPerRequest;
    };
    // The tick count is 400 / intervalMs: 400 / 10 = 40 and 400 / 100 = 4. At 1000 ms a single
    // tick already passes 400 ms, so a request goes with each tick.
    for (const Case c : {Case{10, 40}, Case{100, 4}, Case{1, 400}, Case{1000, 1}}) {
        TPollScheduler s;
        // The caller owns this count and the scheduler changes it by reference, so the same
        // variable has to be passed on every tick of a run.
        int ticks = 0;
        std::vector<int> sentAt;
        for (int i = 1; i <= 3 * c.ticksPerRequest; ++i) {
            // The braces fill TPollInput in order: on line, identified, tracker running, current
            // timer interval in ms.
            const TPollTick t = s.Tick({true, false, false, c.intervalMs}, ticks);
            EXPECT_EQ(t.action, TPollAction::paRequesting);
            EXPECT_EQ(t.intervalMs, 0) << "a requesting tick leaves the interval alone";
            if (t.sendGetInfo)
                sentAt.push_back(i);
        }
        EXPECT_EQ(sentAt, (std::vector<int>{c.ticksPerRequest, 2 * c.ticksPerRequest, 3 * c.ticksPerRequest}))
            << c.intervalMs << " ms";
        EXPECT_EQ(s.PollPhase, 0) << "requesting does not advance the phase";
    }
}

TEST(PollScheduler, CyclesXYParamAndChoosesTheInterval)
{
    TPollScheduler s;
    // Starts away from zero so that both a reset and an increment by the cycling ticks would show
    // in the check below.
    int ticks = 5;
    // The fourth entry proves the wrap: after SET_PARAM the phase returns to SET_X.
    const std::vector<TPollAction> want = {TPollAction::paSetX, TPollAction::paSetY, TPollAction::paSetParam,
                                           TPollAction::paSetX};
    for (TPollAction a : want) {
        // The timer is reported as running at 100 ms and the answer is still 10, so the interval
        // is chosen afresh and not carried over.
        const TPollTick t = s.Tick({true, true, false, 100}, ticks);
        EXPECT_EQ(t.action, a);
        EXPECT_EQ(t.intervalMs, 10);
    }
    // This tick uses up a phase too. The four before it left SET_Y next, so the off-line tick
    // below must come out as SET_PARAM.
    EXPECT_EQ(s.Tick({true, true, true, 10}, ticks).intervalMs, 100) << "tracker running";
    EXPECT_EQ(ticks, 5) << "cycling leaves the request count alone";
    // Off line the phases run on (nothing goes out: the link sends nothing then).
    EXPECT_EQ(s.Tick({false, false, false, 10}, ticks).action, TPollAction::paSetParam);
}

namespace {

// A machine link on a scripted device link, on line, with a poll loop.
class PollLoopTest : public ::testing::Test {
protected:
    // Brings the link on line, builds the loop on it, then settles the GET_INFO and empties the
    // sent list. Each test therefore starts at time 0 with no reply owed and the first phase next.
    void SetUp() override
    {
        jog = std::make_shared<TJogModel>();
        TMachineTargets targets;
        targets.jog = jog;
        link = std::make_unique<TMachineLink>(&host, targets, route.Api());
        BringOnline(*link, route);
        ASSERT_TRUE(link->ControllerOnline());

        TPollLoop::TSources src;
        src.setParam = [this] {
            TSetParamSettings s;
            // The first byte of each entry is its own index, so a test can see in a SET_PARAM
            // report that the entry sent belongs to the pin index sent.
            for (int i = 0; i < kPinCount; ++i)
                s.PinTable[i] = {std::uint8_t(i), 0, 0, 0, 0, 1};
            s.Light1Enabled = true;
            s.Light1 = light1;
            return s;
        };
        // The sources read the fixture's members when they are called, so a test can change the
        // bar, the tracker or the light between two ticks.
        src.jampPositions = [this](int &x, int &y) {
            x = jampX;
            y = 1;
        };
        src.trackerActive = [this] { return tracker; };
        src.updatePositions = [this] { ++positionUpdates; };
        src.showRequesting = [this] { ++requestingShown; };
        loop = std::make_unique<TPollLoop>(*link, *jog, src);
        // Time moves only in tick(), so reply time-outs of seconds are tested without waiting.
        link->SetClock([this] { return nowMs; });
        answer(); // the GET_INFO of coming on line
        route.ClearSent();
        // This indexes the sent list and must return to 0 whenever the list is cleared. Left at 1,
        // answer() would skip the first report sent afterwards.
        answered = 0;
    }

    // Poll ticks of 10 ms each; with reply, the controller answers every report
    // that expects it before the next tick.
    void tick(int n = 1, bool reply = true)
    {
        for (int i = 0; i < n; ++i) {
            // The poll runs at the old time and the clock moves after it: from time 0, tick number
            // k runs at (k - 1) * 10 ms. The returned interval is ignored, so ticks stay 10 ms
            // apart.
            loop->Tick(10);
            nowMs += 10;
            if (reply)
                answer();
            link->CheckReplies(); // the link's own timer in the window
        }
    }
    // Answers the reports sent since the last answer.
    void answer()
    {
        // Works on a copy of the sent list and goes on from where the last call stopped. Reports
        // without a reply, such as SET_PARAM, are stepped over but still counted.
        const std::vector<TMcuReport> sent = route.SentReports();
        for (; answered < sent.size(); ++answered)
            if (TReplyWatch::ExpectsReply(sent[answered].Command())) {
                const TMcuReport r = Report(sent[answered].Command());
                link->ProcessRouteData(r.data(), 64);
            }
    }

    std::vector<std::uint8_t> sentCodes()
    {
        std::vector<std::uint8_t> out;
        for (const TMcuReport &r : route.SentReports())
            out.push_back(r.Command());
        return out;
    }

    FakeRoute route;
    RecordingHost host;
    std::shared_ptr<TJogModel> jog;
    std::unique_ptr<TMachineLink> link;
    // Members are destroyed in reverse order, so the loop goes before the link it was built on,
    // and the link before the host and the route.
    std::unique_ptr<TPollLoop> loop;
    int jampX = 50;
    bool tracker = false;
    int positionUpdates = 0;
    int requestingShown = 0;
    int light1 = 0;
    std::int64_t nowMs = 0;
    std::size_t answered = 0;
};

} // namespace

TEST_F(PollLoopTest, UnidentifiedOnlyAsksForTheVersion)
{
    // 80 ticks are 800 ms, so requests fall at ticks 40 and 80. The requesting display is
    // refreshed on all 80, the positions on none.
    tick(80);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::GET_INFO, Cmd::GET_INFO}));
    EXPECT_EQ(requestingShown, 80);
    EXPECT_EQ(positionUpdates, 0);
    EXPECT_EQ(loop->InfoRequestsSent(), 2);

    // Going off line clears the count: the next request is 400 ms after coming back.
    tick(30);
    // 300 ms of the next 400 have passed here. A count that survived going off line would send
    // after 10 more ticks, well inside the 39 that must stay empty.
    link->MK_OFFline();
    link->MK_ONline();
    route.ClearSent();
    answered = 0;
    tick(39);
    EXPECT_TRUE(sentCodes().empty());
    tick();
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::GET_INFO}));

    // Unanswered, the request is repeated once after the reply time-out, then
    // no more until the controller speaks.
    route.ClearSent();
    answered = 0;
    // In these 10 s the first request goes after 400 ms and the second once the first is late.
    // Then two replies are owed, which stops the poll, and the silence outlasts two seconds, so
    // the link counts as not answering.
    tick(1000, false);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::GET_INFO, Cmd::GET_INFO}));
    EXPECT_FALSE(link->ControllerAnswering());
    answer();
    tick();
    EXPECT_TRUE(link->ControllerAnswering());
}

TEST_F(PollLoopTest, IdentifiedSendsTheThreeReportsInTurnWithThePinTableCycling)
{
    link->SetMcuIdentified(true);
    // One round more than the 22 entries of the pin table, so the last expected index is 22 % 22 =
    // 0 and the wrap is covered.
    const int rounds = 23;
    for (int i = 0; i < 3 * rounds; ++i) {
        // Calls the loop directly to see the interval it returns. The clock stands still here, so
        // without the answer after each tick the owed SET_X would hold up the following reports.
        EXPECT_EQ(loop->Tick(10).intervalMs, 10);
        answer();
    }
    const std::vector<TMcuReport> sent = route.SentReports();
    ASSERT_EQ(sent.size(), std::size_t(3 * rounds));
    std::vector<int> pins;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint8_t want[] = {Cmd::SET_X, Cmd::SET_Y, Cmd::SET_PARAM};
        ASSERT_EQ(sent[i].Command(), want[i % 3]) << i;
        if (sent[i].Command() == Cmd::SET_PARAM) {
            pins.push_back(sent[i].GetU8(SetParam::PinIndex));
            EXPECT_EQ(sent[i].GetU8(SetParam::PinEntry), sent[i].GetU8(SetParam::PinIndex));
        }
    }
    std::vector<int> want;
    for (int i = 0; i < rounds; ++i)
        want.push_back(i % 22);
    EXPECT_EQ(pins, want);
    EXPECT_EQ(positionUpdates, 3 * rounds);
}

TEST_F(PollLoopTest, PinIndexAdvancesAlsoWhenTheSendFails)
{
    link->SetMcuIdentified(true);
    route.SetSendOk(false);
    // Nine failing ticks are three full rounds and use up pin indices 0, 1 and 2, so the next
    // SET_PARAM carries 3. Failed sends leave no reply owed, otherwise the phases would have
    // stopped at the first SET_X.
    tick(9);
    route.SetSendOk(true);
    tick(3);
    const std::vector<TMcuReport> sent = route.SentReports();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].GetU8(SetParam::PinIndex), 3);
}

TEST_F(PollLoopTest, LedPhaseTogglesWithItsTimer)
{
    link->SetMcuIdentified(true);
    // LED timer ticks (every 150 ms) between the SET_PARAM reports, as a table of
    // toggles before each report and the phase it must carry.
    const std::vector<std::pair<int, int>> table = {{0, 0}, {1, 1}, {0, 1}, {2, 1}, {3, 0}};
    // The phase carries over from row to row: two toggles in the fourth row bring it back to 1,
    // three in the fifth leave it at 0.
    for (const auto &[toggles, phase] : table) {
        for (int i = 0; i < toggles; ++i)
            loop->LedTick();
        route.ClearSent();
        answered = 0;
        // Three answered ticks make one round, so the SET_PARAM is always the third report,
        // sent[2].
        tick(3);
        const std::vector<TMcuReport> sent = route.SentReports();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2].GetU8(SetParam::LedPhase), phase) << toggles;
    }
}

TEST_F(PollLoopTest, JogStepUsesTheBarOfTheMoment)
{
    link->SetMcuIdentified(true);
    TMcuReport reply = Report(Cmd::SET_X);
    reply.PutI32(SetX::Position, 1000);
    link->ProcessRouteData(reply.data(), 64);
    // The bar stood at 50 when the loop was built. A value kept from then would give target 1050
    // instead of 1000 + 80 = 1080.
    jampX = 80;
    jog->KeyDown(VK::RIGHT, 0);
    loop->Tick(10);
    const std::vector<TMcuReport> sent = route.SentReports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetI32(SetX::Target), 1080);
    EXPECT_EQ(sent[0].GetU8(SetX::Move), 1);
    EXPECT_EQ(sent[0].GetI32(SetX::Position), 1000);
}

TEST_F(PollLoopTest, TrackerRunsTheTimerSlower)
{
    link->SetMcuIdentified(true);
    tracker = true;
    EXPECT_EQ(loop->Tick(10).intervalMs, 100);
    tracker = false;
    // The tracker is asked again on each tick, so the first tick after it stops already returns
    // the short interval.
    EXPECT_EQ(loop->Tick(100).intervalMs, 10);
}

TEST(PollScheduler, WaitsWhileRepliesAreOwedButSendsTheOperatorsChangesAtOnce)
{
    struct Case {
        const char *name;
        TPollInput in;
        TPollAction action;
        int phaseAfter; // from phase 1 (SET_Y next)
    };
    const auto input = [](bool awaiting, bool jogX, bool jogY, bool param) {
        TPollInput in{true, true, false, 10};
        in.awaitingReplies = awaiting;
        in.jogX = jogX;
        in.jogY = jogY;
        in.paramChanged = param;
        return in;
    };
    // From phase 1 only the periodic report moves the phase on, to 2. A change sent out of turn
    // leaves it at 1, even when it is a SET_Y itself, so the periodic SET_Y is still to come. With
    // several changes at once, X goes first.
    const Case cases[] = {
        {"free: the phase's report", input(false, false, false, false), TPollAction::paSetY, 2},
        {"owed: nothing", input(true, false, false, false), TPollAction::paWaiting, 1},
        {"owed, X jog", input(true, true, false, false), TPollAction::paSetX, 1},
        {"owed, Y jog", input(true, false, true, false), TPollAction::paSetY, 1},
        {"owed, lights", input(true, false, false, true), TPollAction::paSetParam, 1},
        {"owed, X before Y", input(true, true, true, true), TPollAction::paSetX, 1},
        {"free, X jog out of turn", input(false, true, false, false), TPollAction::paSetX, 1},
    };
    for (const Case &c : cases) {
        TPollScheduler s;
        s.PollPhase = 1;
        int ticks = 0;
        const TPollTick t = s.Tick(c.in, ticks);
        EXPECT_EQ(t.action, c.action) << c.name;
        EXPECT_EQ(t.intervalMs, 10) << c.name;
        EXPECT_EQ(s.PollPhase, c.phaseAfter) << c.name;
    }

    // Requesting: a due GET_INFO waits for the reply owed, then goes at once.
    TPollScheduler s;
    int ticks = 0;
    TPollInput owed{true, false, false, 10};
    owed.awaitingReplies = true;
    // 100 ticks of 10 ms are 1000 ms, far past the 400 ms at which a request is due. The count is
    // kept while waiting, so the first free tick sends and sets it back to 0.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(s.Tick(owed, ticks).sendGetInfo);
    EXPECT_TRUE(s.Tick({true, false, false, 10}, ticks).sendGetInfo);
    EXPECT_EQ(ticks, 0);
}

TEST_F(PollLoopTest, ASlowControllerHasAtMostTwoPeriodicReportsWaiting)
{
    link->SetMcuIdentified(true);
    // No answer for 10 s: one report, a second after the reply time-out, no more.
    tick(100, false);
    // The 100 ticks ran at 0 to 990 ms, so the SET_X sent at 0 is not late yet. The next tick runs
    // at 1000 ms, takes its reply as lost and sends SET_Y.
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::SET_X}));
    tick(1, false);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::SET_X, Cmd::SET_Y}));
    tick(899, false);
    EXPECT_EQ(sentCodes().size(), 2u);
    EXPECT_EQ(positionUpdates, 1000) << "the labels go on";

    // The answers come: SET_PARAM expects none, so it and the next SET_X go in turn.
    answer();
    route.ClearSent();
    answered = 0;
    // The phase stood at SET_PARAM all the while. It owes no reply, so SET_X follows on the next
    // tick, and that one, unanswered, stops the poll again.
    tick(2, false);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{Cmd::SET_PARAM, Cmd::SET_X}));
    tick(5, false);
    EXPECT_EQ(sentCodes().size(), 2u);
}

TEST_F(PollLoopTest, JogKeysAndLightsGoOutAtTheNextTickWhileRepliesAreOwed)
{
    link->SetMcuIdentified(true);
    tick(3); // one round: SET_PARAM has been sent
    TMcuReport reply = Report(Cmd::SET_X);
    reply.PutI32(SetX::Position, 1000);
    // No SET_X is owed at this point, so this settles nothing. It gives the link the position 1000
    // from which the jog target 1000 + 50 = 1050 is reckoned.
    link->ProcessRouteData(reply.data(), 64);
    tick(1, false); // SET_X owed from now on
    route.ClearSent();
    tick(20, false);
    ASSERT_TRUE(sentCodes().empty());

    struct Step {
        const char *name;
        std::function<void()> act;
        std::uint8_t code;
        std::function<void(const TMcuReport &)> check;
    };
    // The steps build on one another and must stay in this order: the hold and the release need
    // the press before them.
    const Step steps[] = {
        {"right pressed", [&] { jog->KeyDown(VK::RIGHT, 0); }, Cmd::SET_X,
         [](const TMcuReport &r) {
             EXPECT_EQ(r.GetI32(SetX::Target), 1050);
             EXPECT_EQ(r.GetU8(SetX::Move), 1);
         }},
        {"right held", [&] { jog->KeyDown(VK::RIGHT, 600); }, Cmd::SET_X,
         [](const TMcuReport &r) { EXPECT_EQ(r.GetU8(SetX::Jog), 1); }},
        {"right released", [&] { jog->KeyUp(VK::RIGHT); }, Cmd::SET_X,
         [](const TMcuReport &r) { EXPECT_EQ(r.GetU8(SetX::Jog), 0); }},
        {"up pressed", [&] { jog->KeyDown(VK::UP, 0); }, Cmd::SET_Y, [](const TMcuReport &) {}},
        {"light 1 moved", [&] { light1 = 40; }, Cmd::SET_PARAM,
         [](const TMcuReport &r) { EXPECT_EQ(r.GetU16(SetParam::Light1), 40); }},
    };
    for (const Step &st : steps) {
        route.ClearSent();
        answered = 0;
        st.act();
        tick(1, false);
        const std::vector<TMcuReport> sent = route.SentReports();
        ASSERT_EQ(sent.size(), 1u) << st.name;
        EXPECT_EQ(sent[0].Command(), st.code) << st.name;
        st.check(sent[0]);
        route.ClearSent();
        // With these ticks a step takes 110 ms, and the last tick of the table comes 750 ms after
        // the first owed SET_X. That is below the reply time-out, so no periodic report can mix
        // with the expected ones.
        tick(10, false);
        EXPECT_TRUE(sentCodes().empty()) << st.name << ": once";
    }
}
