// The laser power scale and its label, the SET_LASER report, and the laser-off
// guard across a link loss.
#include "ConnectionFixtures.h"
#include "LaserControl.h"
#include "McuCommands.h"
#include "McuIdentify.h"
#include "McuIdentifyHandler.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace zrm;
using namespace conntest;

// The PWM runs from 0 to 1000 for positions 0 to 100. The linear scale is position * 10, the
// square one position * position / 10, rounded: 33 gives 108.9, so 109. The label is worked out
// from the PWM and not from the position, hence 10.9 %. A negative position is held at 0, as
// squaring -5 would otherwise give some power.
TEST(LaserControl, PowerScaleAndLabelOnBothScales)
{
    const struct {
        int position;
        bool squareLaw;
        int pwm;
        const char *label;
    } cases[] = {
        {0, false, 0, "0.0 %"},        {0, true, 0, "0.0 %"},        {33, false, 330, "33.0 %"},
        {33, true, 109, "10.9 %"},     {50, false, 500, "50.0 %"},   {50, true, 250, "25.0 %"},
        {100, false, 1000, "100.0 %"}, {100, true, 1000, "100.0 %"}, {-5, true, 0, "0.0 %"},
    };
    for (const auto &c : cases) {
        const int pwm = CalcLaserPWM(c.position, c.squareLaw);
        EXPECT_EQ(pwm, c.pwm) << c.position << " square " << c.squareLaw;
        EXPECT_EQ(LaserPowerText(pwm), QString::fromLatin1(c.label)) << c.position;
    }
}

TEST(LaserControl, TablesAndItemsOutsideThem)
{
    EXPECT_EQ(LaserFrequencyOfItem(0), 119000);
    EXPECT_EQ(LaserFrequencyOfItem(7), 1000);
    // Indexes past either end of the table, -1 included, give the frequency of item 0. The
    // duration lookup below falls back to 500 in the same way.
    EXPECT_EQ(LaserFrequencyOfItem(8), 119000);
    EXPECT_EQ(LaserFrequencyOfItem(-1), 119000);
    EXPECT_EQ(DurationOfItem(FlashModeDurations(), 2), 500);
    EXPECT_EQ(DurationOfItem(FlashTestDurations(), 4), 25); // as the item is captioned
    EXPECT_EQ(DurationOfItem(FlashTestDurations(), 9), 500);
}

namespace
{

TMcuReport InfoReply()
{
    TMcuReport r;
    r.SetCommand(Cmd::GET_INFO);
    r.PutU8(GetInfo::Mode, 0); // the application runs
    return r;
}

// The link is declared last and so destroyed first, while the script and the laser control it was
// given still exist.
class LaserGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        laser = std::make_shared<TLaserControl>();
        TMachineTargets t;
        t.laser = laser;
        // The firmware target is needed although no test looks at it: the GET_INFO reply goes
        // through it, and without an identified controller the guard would not send its off
        // report.
        t.firmware = std::make_shared<TMcuIdentifyHandler>();
        link = std::make_unique<TMachineLink>(nullptr, t, script.Api());
        TRouteChoice c;
        c.Open = true;
        c.Config = "0462:573C";
        link->ApplyRouteConnection(c);
        comeOnLine();
    }
    void comeOnLine()
    {
        script.Status(-1, 100);
        // The status is handled through the event loop, so the test has to wait for it. Emptying
        // the sent list afterwards means that whatever a test finds there was sent after coming on
        // line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return link->ControllerOnline(); }));
        script.TakeSent(); // the GET_INFO of coming on line
    }
    void identify()
    {
        const TMcuReport reply = InfoReply();
        // Handed straight to the link without the queue, so a test can look at the sent reports as
        // soon as this returns.
        link->ProcessRouteData(reply.data(), std::uint16_t(reply.size()));
    }

    ScriptLink script;
    std::shared_ptr<TLaserControl> laser;
    std::unique_ptr<TMachineLink> link;
};

} // namespace

TEST_F(LaserGuard, ReportBytesAndTheOffReportKeepsTheFrequency)
{
    ASSERT_TRUE(laser->SendSetLaser(*link, 300, 50000));
    // No frequency is given: the off report has to repeat the 50000 of the last call.
    ASSERT_TRUE(laser->SendSetLaser(*link, 0));
    const std::vector<TMcuReport> sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    TMcuReport on;
    on.SetCommand(Cmd::SET_LASER);
    on.PutI16(SetLaser::Pwm, 300);
    on.PutI32(SetLaser::Frequency, 50000);
    EXPECT_EQ(sent[0], on) << "nothing but the command, the PWM and the frequency";
    TMcuReport off = on;
    off.PutI16(SetLaser::Pwm, 0);
    EXPECT_EQ(sent[1], off);
}

TEST_F(LaserGuard, LinkLossWithTheLaserOnSwitchesItOffFirstOnceIdentified)
{
    int offlineCalls = 0;
    laser->OnControllerOffline = [&] { ++offlineCalls; };
    laser->SendSetLaser(*link, 700, 20000);
    EXPECT_TRUE(laser->GuardArmed());
    script.TakeSent();

    link->MK_OFFline();
    EXPECT_EQ(offlineCalls, 1);
    EXPECT_TRUE(script.TakeSent().empty()) << "nothing is sent to a controller off line";

    comeOnLine();
    EXPECT_TRUE(script.TakeSent().empty()) << "not before the controller is identified";
    identify();
    // The off report must be the first one sent, before anything else that identification may set
    // going. It carries the frequency of the interrupted on, 20000.
    const std::vector<TMcuReport> sent = script.TakeSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].Command(), Cmd::SET_LASER);
    EXPECT_EQ(sent[0].GetI16(SetLaser::Pwm), 0);
    EXPECT_EQ(sent[0].GetI32(SetLaser::Frequency), 20000);
    EXPECT_FALSE(laser->GuardArmed());

    // Disarmed: the next identification sends nothing.
    identify();
    EXPECT_TRUE(script.TakeSent().empty());
}

// The guard is armed by the attempt to switch on, whatever the send returns, and disarmed by an
// off report that really went out. A failed send in either direction therefore leaves it armed.
TEST_F(LaserGuard, ArmedByAnOnThatFailedAndByThePrintStart)
{
    link->MK_OFFline();
    EXPECT_FALSE(laser->SendSetLaser(*link, 100, 1000));
    EXPECT_TRUE(laser->GuardArmed()) << "the laser's state is not known";
    EXPECT_FALSE(laser->SendSetLaser(*link, 0));
    EXPECT_TRUE(laser->GuardArmed()) << "an off that did not go out does not count";
    comeOnLine();
    identify();
    EXPECT_FALSE(laser->GuardArmed());
    script.TakeSent();

    // Arms the guard without sending a report. The off report after the reconnect is then the
    // single thing sent, which the size check below confirms.
    laser->NoteLaserOn();
    link->WMRouteReconnect(); // the library reconnects: off line as well
    comeOnLine();
    identify();
    const std::vector<TMcuReport> sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetI16(SetLaser::Pwm), 0);
}
