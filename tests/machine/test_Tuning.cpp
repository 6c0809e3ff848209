// The acceleration tables and their upload against a scripted link: the curve,
// the batches of 25 values, the reply time-out, stray and short replies, a
// restart while a report is in flight, and the speed test's poll hold and rate.
#include "MachineLinkFixtures.h"

#include "Round.h"
#include "SpeedTest.h"
#include "TuningTables.h"
#include "TuningUpload.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace zrm;
using namespace zrmtest;

namespace
{

std::vector<long long> rounded(const std::vector<double> &t)
{
    std::vector<long long> r;
    for (double v : t)
        r.push_back(Round(v));
    return r;
}

} // namespace

TEST(TuningTable, WorkedExampleAndItsCurve)
{
    std::vector<double> table;
    // The span D is 120 - 20 = 100 and C is 100 / (100 + 9). The expected entries agree with D /
    // (j + C) - Shift: entry 1 is 100 / 1.917 - 9 = 43. With a shift of 8 the last entry would be
    // 1.15, so 9 is the first shift that brings it below 1.
    const TTuningCurve c = GenTuningTable(120, 20, 10, 1, table);
    EXPECT_EQ(c.D, 100);
    EXPECT_EQ(c.Shift, 9);
    EXPECT_DOUBLE_EQ(c.C, 100.0 / 109);
    EXPECT_EQ(rounded(table), (std::vector<long long>{100, 43, 25, 17, 11, 8, 5, 4, 2, 1, 0}));
    // The second series mirrors the first about N / 2.
    ASSERT_EQ(c.Accel.size(), c.Decel.size());
    for (std::size_t i = 0; i < c.Accel.size(); ++i) {
        // N is 10, so a point at 2 on the first curve has its partner at 8 on the second, at the
        // same height.
        EXPECT_DOUBLE_EQ(c.Decel[i].X, 10 - c.Accel[i].X);
        EXPECT_DOUBLE_EQ(c.Decel[i].Y, c.Accel[i].Y);
    }
    EXPECT_DOUBLE_EQ(c.Accel.front().Y, 100);
}

TEST(TuningTable, SpanOfOneWhenTheLongestIsNotLonger)
{
    std::vector<double> table;
    // 20 - 300 would make the span negative; D is held at 1 instead, and the table still falls
    // from D without going below zero.
    const TTuningCurve c = GenTuningTable(20, 300, 10, 1, table);
    EXPECT_EQ(c.D, 1);
    EXPECT_EQ(table[0], 1);
    for (std::size_t j = 1; j < table.size(); ++j) {
        EXPECT_LE(table[j], table[j - 1]) << j;
        EXPECT_GE(table[j], 0) << j;
    }
    EXPECT_LT(table.back(), 1);
}

TEST(TuningTable, TheTableFollowsNAndEveryEntryFallsWithin0ToD)
{
    // Starts with 40 entries of 7 and is reused for all cases, so the call has to resize the table
    // both ways, to 13, 1001 and 2 entries, and overwrite what was there.
    std::vector<double> table(40, 7.0);
    struct Case {
        double dmax, dmin, n, k;
        bool exhausted; // no shift up to 1000 brings the last step below 1: s = 1000
    };
    for (const Case &c :
         {Case{5000, 20, 12, 200, true}, Case{327, 20, 1000, 1, false}, Case{80, 60, 1, 50, false}}) {
        const TTuningCurve curve = GenTuningTable(c.dmax, c.dmin, c.n, c.k, table);
        SCOPED_TRACE(c.n);
        ASSERT_EQ(table.size(), std::size_t(c.n) + 1);
        EXPECT_EQ(table.front(), curve.D);
        EXPECT_EQ(curve.Shift == 1000, c.exhausted);
        if (!c.exhausted) {
            EXPECT_LT(table.back(), 1) << "the curve falls below 1 at the last step";
        }
        for (double v : table) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, curve.D);
        }
    }
}

namespace
{

class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        upload = std::make_shared<TTuningUpload>();
        // This is real time, not a fake clock: the silence tests end quickly, but a test that
        // wants a reply to count must give it within 60 ms.
        upload->SetReplyTimeoutMs(60);
        TTuningUpload::TEnvironment env;
        env.tables = &tables;
        env.accelSteps = [this](TTuningUpload::TAxis a) { return a == TTuningUpload::TAxis::Y ? nY : nX; };
        env.setLabel = [this](TTuningUpload::TAxis a, const QString &t) {
            (a == TTuningUpload::TAxis::Y ? labelY : labelX) = t;
        };
        env.lookup = [](const QString &key) { return key; };
        upload->SetEnvironment(env);
        TMachineTargets targets;
        // The link gets the upload through its targets, so tuning replies that arrive on the route
        // reach it.
        targets.tuning = upload;
        link = std::make_unique<TMachineLink>(&host, targets, route.Api());
        BringOnline(*link, route);
        ASSERT_TRUE(link->ControllerOnline());
        ASSERT_TRUE(host.PollActive);
        route.ClearSent();
        setTables(30, 30);
    }
    void setTables(int y, int x)
    {
        nY = y;
        nX = x;
        tables.FTuningY.clear();
        tables.FTuningX.clear();
        // A table for N steps has N + 1 entries, 0 to N. The added 0.4 shows that values are
        // rounded before sending, and the bases 1000 and 2000 tell the axes apart.
        for (int i = 0; i <= y; ++i)
            tables.FTuningY.push_back(1000 + i + 0.4);
        for (int i = 0; i <= x; ++i)
            tables.FTuningX.push_back(2000 + i);
    }
    // The controller's answer to a report: the same with a count.
    void reply(const TMcuReport &sent, int count)
    {
        TMcuReport r = sent;
        r.PutU16(4, std::uint16_t(count));
        // The data goes in at the route as from a device, and Drain() has to run before the link
        // and the upload have seen it.
        route.Data(r);
        Drain();
    }
    // Answers the report in flight with the count it carries until none is left.
    void answerAll()
    {
        // At most one report is in flight, so the last one sent is the one to answer. Confirming
        // its full count either brings the next report or ends the upload, which ends the loop.
        while (upload->InFlight()) {
            const TMcuReport r = tuningSent().back();
            reply(r, r.GetU16(4));
        }
    }
    std::vector<TMcuReport> tuningSent()
    {
        std::vector<TMcuReport> out;
        for (const TMcuReport &r : route.SentReports())
            if (r.Command() == Cmd::USB_TUNING_Y || r.Command() == Cmd::USB_TUNING_X)
                out.push_back(r);
        return out;
    }

    FakeRoute route;
    RecordingHost host;
    TTuningTables tables;
    int nY = 0, nX = 0;
    QString labelY, labelX;
    std::shared_ptr<TTuningUpload> upload;
    std::unique_ptr<TMachineLink> link;
};

} // namespace

TEST_F(Upload, BatchesOfTwentyFiveThenXAndThePollRunsAgain)
{
    struct Case {
        int n;
        std::vector<std::pair<int, int>> yBatches; // (first entry, values) of each Y report
    };
    // With N = 25 the confirmed count of 25 ends the axis after one report. With N = 30 a second
    // report carries the 6 entries 25 to 30.
    for (const Case &c : {Case{25, {{0, 25}}}, Case{30, {{0, 25}, {25, 6}}}}) {
        SCOPED_TRACE(c.n);
        setTables(c.n, c.n);
        route.ClearSent();
        upload->StartUpload(*link);
        EXPECT_FALSE(host.PollActive) << "the upload holds the poll";
        EXPECT_EQ(labelY, "Y_tuning_in_MCU_not_updated");
        answerAll();
        const auto sent = tuningSent();
        ASSERT_EQ(sent.size(), 2 * c.yBatches.size());
        int count = 0;
        for (std::size_t i = 0; i < c.yBatches.size(); ++i) {
            const TMcuReport &r = sent[i];
            EXPECT_EQ(r.Command(), Cmd::USB_TUNING_Y);
            count += c.yBatches[i].second;
            // The count in the report is the running total, not the size of the batch: 25, then
            // 31.
            EXPECT_EQ(r.GetU16(4), count);
            // Values start at byte 6 and take two bytes each, so a full batch of 25 ends at byte
            // 55 of the 64.
            for (int v = 0; v < c.yBatches[i].second; ++v)
                EXPECT_EQ(r.GetI16(6 + 2 * v), 1000 + c.yBatches[i].first + v) << "rounded entry";
            // All Y reports come before the first X report, so the X report of batch i lies a
            // whole Y half further on.
            const TMcuReport &x = sent[c.yBatches.size() + i];
            EXPECT_EQ(x.Command(), Cmd::USB_TUNING_X);
            EXPECT_EQ(x.GetI16(6), 2000 + c.yBatches[i].first);
        }
        EXPECT_EQ(labelY, "Y_tuning_in_MCU_updated");
        EXPECT_EQ(labelX, "X_tuning_in_MCU_updated");
        EXPECT_EQ(upload->State(), TTuningUpload::TState::Done);
        EXPECT_TRUE(host.PollActive);
    }
}

TEST_F(Upload, OffLineSendsNothingAndLeavesThePoll)
{
    link->MK_OFFline();
    // Coming on line has already logged poll changes; cleared, the log shows just what the start
    // does.
    host.Log.clear();
    upload->StartUpload(*link);
    EXPECT_TRUE(route.SentReports().empty());
    EXPECT_FALSE(host.Log.contains("poll:off") || host.Log.contains("poll:on"));
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Idle);
}

TEST_F(Upload, SilenceEndsTheUploadReleasesThePollAndTheNextStartSendsTheSameReport)
{
    upload->StartUpload(*link);
    const TMcuReport first = tuningSent().at(0);
    // qWaitFor keeps the event loop running, which the time-out needs in order to fire. The 2000
    // ms are only the limit of the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return upload->State() == TTuningUpload::TState::Failed; }, 2000));
    EXPECT_EQ(tuningSent().size(), 1u) << "no resend";
    EXPECT_EQ(labelY, "Y_tuning_in_MCU_not_updated");
    EXPECT_TRUE(host.PollActive);
    // A late reply after the time-out moves nothing.
    reply(first, 25);
    EXPECT_EQ(tuningSent().size(), 1u);
    EXPECT_TRUE(host.PollActive);

    // The next identification uploads again: the identical first report.
    upload->StartUpload(*link);
    ASSERT_EQ(tuningSent().size(), 2u);
    EXPECT_EQ(std::memcmp(tuningSent()[1].data(), first.data(), 64), 0);
    // Lost again, this time in the X half.
    reply(tuningSent()[1], 25);
    // The count 31 completes Y and sends the first X report, tuningSent()[3]. Leaving that one
    // unanswered must fail X alone and keep the Y label as updated.
    reply(tuningSent()[2], 31);
    ASSERT_EQ(tuningSent().back().Command(), Cmd::USB_TUNING_X);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.PollActive; }, 2000));
    EXPECT_EQ(labelY, "Y_tuning_in_MCU_updated");
    EXPECT_EQ(labelX, "X_tuning_in_MCU_not_updated");
}

TEST_F(Upload, OnlyTheAwaitedAxisMovesItOn)
{
    // A stray X reply outside an upload is stored and does nothing.
    TMcuReport stray = Report(Cmd::USB_TUNING_X);
    stray.PutU16(4, 99);
    route.Data(stray);
    Drain();
    EXPECT_EQ(link->ReportBuffers[Cmd::USB_TUNING_X].GetU16(4), 99) << "stored";
    EXPECT_TRUE(route.SentReports().empty());

    host.Log.clear();
    upload->StartUpload(*link);
    // The upload holds the poll and waits for Y, so a reply of the other axis may neither send the
    // next batch nor release the hold.
    route.Data(stray); // the other axis while Y is in flight
    Drain();
    EXPECT_EQ(tuningSent().size(), 1u);
    EXPECT_FALSE(host.PollActive) << "a stray X reply does not switch the poll on";
    EXPECT_EQ(upload->State(), TTuningUpload::TState::YRunning);
}

TEST_F(Upload, ACountThatStaysShortEndsAfterTheLastValue)
{
    upload->StartUpload(*link);
    // The controller confirms 3 of 25 values, yet the next batch goes on from entry 25, after the
    // last one sent. The low count matters at the end: all 31 entries are out, and 3 is too few
    // for success.
    reply(tuningSent()[0], 3);
    reply(tuningSent()[1], 3);
    EXPECT_EQ(tuningSent().size(), 2u) << "entries 0..30 are out; no empty reports follow";
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Failed);
    EXPECT_EQ(labelY, "Y_tuning_in_MCU_not_updated");
    EXPECT_TRUE(host.PollActive);
}

TEST_F(Upload, AFailedSendOrGoingOffLineEndsIt)
{
    route.SetSendOk(false);
    upload->StartUpload(*link);
    // A send that fails ends the upload within StartUpload itself, without waiting for the
    // time-out.
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Failed);
    EXPECT_TRUE(host.PollActive);
    route.SetSendOk(true);

    upload->StartUpload(*link);
    ASSERT_TRUE(upload->InFlight());
    link->MK_OFFline();
    EXPECT_FALSE(upload->InFlight());
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Failed);
    // A hold left behind here would keep the poll stopped after the link is back.
    EXPECT_FALSE(link->PollGate().AnyHold());
}

TEST_F(Upload, ARestartWaitsForTheReplyInFlightThenStartsOnceFromEntryZero)
{
    upload->StartUpload(*link);
    // Restarts asked for during a flight are merged into one, which reads the tables when it
    // begins. The last pass writes 500 + 49 = 549, the value expected below.
    for (int i = 0; i < 50; ++i) {
        tables.FTuningY[0] = 500 + i;
        upload->StartUpload(*link);
    }
    EXPECT_EQ(tuningSent().size(), 1u) << "one report in flight";
    reply(tuningSent()[0], 25);
    ASSERT_EQ(tuningSent().size(), 2u);
    const TMcuReport again = tuningSent()[1];
    EXPECT_EQ(again.Command(), Cmd::USB_TUNING_Y);
    EXPECT_EQ(again.GetU16(4), 25) << "from entry 0";
    EXPECT_EQ(again.GetI16(6), 549) << "the latest table";
    answerAll();
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Done);
    // The report that was overtaken, then two for Y and two for X.
    EXPECT_EQ(tuningSent().size(), 5u);
}

TEST_F(Upload, NoPollWhileTheSpeedTestHoldsIt)
{
    TSpeedTest test;
    test.CBSpeedTestClick(*link, true);
    EXPECT_FALSE(host.PollActive);
    upload->StartUpload(*link);
    // Upload and speed test hold the poll independently, and it runs again only when both have let
    // go. The end of the upload alone must not restart it.
    answerAll();
    EXPECT_EQ(upload->State(), TTuningUpload::TState::Done);
    EXPECT_FALSE(host.PollActive) << "the speed test still holds it";
    test.CBSpeedTestClick(*link, false);
    EXPECT_TRUE(host.PollActive);
    const auto sent = route.SentReports();
    EXPECT_EQ(sent.front().Command(), Cmd::SPEED_TEST);
    EXPECT_EQ(sent.back().Command(), Cmd::SPEED_TEST) << "one last SPEED_TEST on clearing";
}

TEST_F(Upload, SpeedTestRateTexts)
{
    TSpeedTest test;
    const TTextLookup lookup = [](const QString &key) {
        return key == "Speed_d_FPS" ? QStringLiteral("Speed: %d FPS") : key;
    };
    link->F_FPS_COUNTER = 42;
    // Each call takes the link's counter as the local rate and sets it back to 0, so the second
    // call below shows 0. Without a track rate the panel leaves that part out.
    TSpeedTest::TTexts t = test.TimerSeppedTestTimer(*link, std::nullopt, true, lookup);
    EXPECT_EQ(test.F_FPS, 42);
    EXPECT_EQ(link->F_FPS_COUNTER, 0);
    EXPECT_EQ(t.Panel, "Local FPS: 42");
    EXPECT_EQ(t.Info, "Speed: 42 FPS");
    // With the flag false the info text is a row of dashes, whatever the rate.
    t = test.TimerSeppedTestTimer(*link, 17, false, lookup);
    EXPECT_EQ(t.Panel, "Track FPS: 17, Local FPS: 0");
    EXPECT_EQ(t.Info, "----------");
}
