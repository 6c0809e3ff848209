// The jog keys: press and hold with a clock driven by hand, the step and its
// divisor, and the jog fields of SET_X and SET_Y.
#include "JogCommands.h"
#include "JogModel.h"
#include "McuCommands.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zrm;

namespace {

// The controller's last SET_X / SET_Y replies as the buffers hold them.
TMcuReport SetXReply(std::int32_t x)
{
    TMcuReport r;
    r.SetCommand(Cmd::SET_X);
    r.PutI32(SetX::Position, x);
    return r;
}

// X replies have no counterpart to the ready flag. On Y it decides whether a step is taken, so
// tests that expect Y to move or jog pass true.
TMcuReport SetYReply(std::int32_t y, bool ready)
{
    TMcuReport r;
    r.SetCommand(Cmd::SET_Y);
    r.PutI32(SetY::Position, y);
    r.PutU8(SetY::Ready, ready ? 1 : 0);
    return r;
}

// A key held from t0 with the keyboard's repeat every 30 ms until t1.
void Hold(TJogModel &jog, int vk, std::uint32_t t0, std::uint32_t t1)
{
    // The end time is included: 0 to 600 gives 21 calls, and the one at 510 is the first more than
    // 500 ms after the press. No KeyUp follows, so the key is still down when this returns.
    for (std::uint32_t t = t0; t <= t1; t += 30)
        jog.KeyDown(vk, t);
}

} // namespace

TEST(JogModel, TapGivesOneStepAndNoContinuousJog)
{
    TJogModel jog;
    jog.SetJampPositions(50, 20);
    // A global that outlives the test. It is cleared here so that the check after KeyDown proves
    // the key press set it, before any report is written.
    CarriageMovedByUser = false;
    TMcuReport x = SetXReply(1000);

    jog.KeyDown(VK::RIGHT, 10);
    EXPECT_TRUE(CarriageMovedByUser);
    // The target is the reply's position plus the X step: 1000 + 50 = 1050. The second argument of
    // SetJampPositions, 20, is the Y step and plays no part here.
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetI32(SetX::Target), 1050);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    EXPECT_EQ(x.GetU8(SetX::Jog), 0);
    EXPECT_EQ(x.GetI32(SetX::Position), 1000) << "the position is the reply's, never written";

    // The next SET_X (the reply has cleared the move request) adds no step.
    jog.KeyUp(VK::RIGHT);
    TMcuReport next = SetXReply(1050);
    jog.WriteSetXJog(next);
    EXPECT_EQ(next.GetU8(SetX::Move), 0);
    EXPECT_EQ(next.GetU8(SetX::Jog), 0);

    // Left: one step back.
    jog.KeyDown(VK::LEFT, 200);
    // The step counts from the position in this report, 1050 - 50 = 1000, so the carriage returns
    // to where the tap to the right began.
    jog.WriteSetXJog(next);
    EXPECT_EQ(next.GetI32(SetX::Target), 1000);
    EXPECT_EQ(next.GetU8(SetX::Move), 1);
}

TEST(JogModel, HeldLongerThanHalfASecondJogsUntilReleased)
{
    TJogModel jog;
    jog.SetJampPositions(50, 20);
    TMcuReport x = SetXReply(0);

    jog.KeyDown(VK::RIGHT, 1000);
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    // Cleared by hand as a reply would do it. Otherwise the 1 of the first step would still be in
    // the report and the loop below could not tell it from a second step.
    x.PutU8(SetX::Move, 0); // the controller's reply

    // Exactly 500 ms is not yet held; the first repeat after it is.
    jog.KeyDown(VK::RIGHT, 1500);
    EXPECT_FALSE(jog.Key(VK::RIGHT).Held);
    jog.KeyDown(VK::RIGHT, 1501);
    EXPECT_TRUE(jog.Key(VK::RIGHT).Held);

    // Several reports in a row, because the jog byte has to be written for each one while the key
    // stays held, without a step slipping in.
    for (int i = 0; i < 3; ++i) {
        jog.WriteSetXJog(x);
        EXPECT_EQ(x.GetU8(SetX::Jog), 1);
        EXPECT_EQ(x.GetU8(SetX::Move), 0) << "no further step while held";
    }
    jog.KeyUp(VK::RIGHT);
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetU8(SetX::Jog), 0);

    // A new press gives exactly one step again.
    jog.KeyDown(VK::RIGHT, 3000);
    // The release also ended the hold, so the time counts afresh from 3000 and this press starts
    // as a tap.
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    EXPECT_EQ(x.GetU8(SetX::Jog), 0);
}

// The age of a press has to be an unsigned 32-bit difference: 0x00000100 - 0xFFFFFF00 gives 0x200,
// or 512. Comparing the two times directly would put the repeat before the press.
TEST(JogModel, HoldTimeSurvivesTheWrapOfTheMillisecondCount)
{
    TJogModel jog;
    jog.KeyDown(VK::UP, 0xFFFFFF00u);
    jog.KeyDown(VK::UP, 0x00000100u); // 512 ms later, across the wrap
    EXPECT_TRUE(jog.Key(VK::UP).Held);
}

// The winner is fixed per axis and does not follow the order of the presses: on X the key pressed
// first wins, on Y the one pressed last.
TEST(JogModel, BothKeysOfAnAxisHeld)
{
    TJogModel jog;
    Hold(jog, VK::RIGHT, 0, 600);
    Hold(jog, VK::LEFT, 0, 600);
    TMcuReport x = SetXReply(0);
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetU8(SetX::Jog), 1) << "right wins on X";

    Hold(jog, VK::UP, 0, 600);
    Hold(jog, VK::DOWN, 0, 600);
    TMcuReport y = SetYReply(0, true);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 2) << "down wins on Y";
}

TEST(JogModel, YContinuousJogFollowsTheHeldKeys)
{
    TJogModel jog;
    TMcuReport y = SetYReply(0, true);

    jog.KeyDown(VK::UP, 0);
    jog.WriteSetYJog(y); // the step at the press
    EXPECT_EQ(y.GetU8(SetY::Jog), 0);
    // These repeats continue the press made at 0. They must not restart its time, or the key would
    // not count as held by 510.
    Hold(jog, VK::UP, 30, 600);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 1);

    // Byte 25 keeps the reply's value while nothing changes...
    y.PutU8(SetY::Jog, 7);
    // The 7 stands for a byte the model did not write. With UP held it is overwritten with 1 on
    // this call, although no key has changed since the last one.
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 1);

    // ...and the release writes 0 once.
    jog.KeyUp(VK::UP);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 0);
    // The same marker after the release: the 0 has been written once already, so this time the
    // byte is left as the report brought it.
    y.PutU8(SetY::Jog, 7);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 7);
}

TEST(JogModel, ReleasingOneYKeyKeepsTheOtherOneJogging)
{
    TJogModel jog;
    TMcuReport y = SetYReply(0, true);
    Hold(jog, VK::UP, 0, 600);
    Hold(jog, VK::DOWN, 0, 600);
    jog.WriteSetYJog(y);
    ASSERT_EQ(y.GetU8(SetY::Jog), 2);

    // The code has to be worked out again from the keys still held. Y goes from 2 to 1 here, and
    // reaches 0 when the last key is up.
    jog.KeyUp(VK::DOWN);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 1) << "up is still held";
    jog.KeyUp(VK::UP);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Jog), 0);
}

TEST(JogModel, YStepIsDroppedWhileTheAxisIsNotReady)
{
    TJogModel jog;
    jog.SetJampPositions(10, 25);
    TMcuReport y = SetYReply(400, false);

    jog.KeyDown(VK::UP, 0);
    // This call uses up the press although it writes neither target nor move, which is why the key
    // being still down has no effect once the axis is ready.
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Move), 0);
    EXPECT_EQ(y.GetI32(SetY::Target), 0);

    // Ready now, the key still down: the press is not taken up again.
    y.PutU8(SetY::Ready, 1);
    jog.WriteSetYJog(y);
    EXPECT_EQ(y.GetU8(SetY::Move), 0);

    // A new press moves.
    jog.KeyUp(VK::UP);
    jog.WriteSetYJog(y);
    jog.KeyDown(VK::DOWN, 100);
    jog.WriteSetYJog(y);
    // The report still holds position 400, and the Y step is the second value set above: 400 - 25
    // = 375.
    EXPECT_EQ(y.GetI32(SetY::Target), 375);
    EXPECT_EQ(y.GetU8(SetY::Move), 1);
    EXPECT_EQ(y.GetU8(SetY::Jog), 0);
}

TEST(JogModel, ReleaseAllStopsEveryContinuousJog)
{
    TJogModel jog;
    Hold(jog, VK::RIGHT, 0, 600);
    Hold(jog, VK::UP, 0, 600);
    TMcuReport x = SetXReply(0), y = SetYReply(0, true);
    jog.WriteSetXJog(x);
    jog.WriteSetYJog(y);
    ASSERT_EQ(x.GetU8(SetX::Jog), 1);
    ASSERT_EQ(y.GetU8(SetY::Jog), 1);

    // ReleaseAll changes the key states and not the reports. The stop reaches the controller's
    // fields with the next write for each axis.
    jog.ReleaseAll();
    EXPECT_FALSE(jog.AnyDown());
    jog.WriteSetXJog(x);
    jog.WriteSetYJog(y);
    EXPECT_EQ(x.GetU8(SetX::Jog), 0);
    EXPECT_EQ(y.GetU8(SetY::Jog), 0);
}

TEST(JogModel, StepAndDivisor)
{
    struct Case {
        int bar;
        const char *divisorText;
        int step;
    };
    // The step is the bar value divided by the divisor, cut to a whole number and at least 1: 1000
    // / 3 gives 333, 5 / 10 gives 1. Empty text, letters and 0 leave the bar value undivided,
    // while -3 ends at the lower limit of 1. Blanks around the number are ignored.
    const std::vector<Case> cases = {
        {100, "10", 10}, {5, "10", 1},  {100, "", 100},     {100, "abc", 100},
        {100, "0", 100}, {100, "-3", 1}, {100, " 4 ", 25}, {1000, "3", 333},
    };
    for (const Case &c : cases) {
        TJogModel jog;
        jog.SetJampPositions(c.bar, c.bar);
        jog.SetJogStepDivisor(ParseStepDivisor(QString::fromLatin1(c.divisorText)));
        EXPECT_EQ(jog.StepX(), c.step) << c.bar << " / '" << c.divisorText << "'";
        EXPECT_EQ(jog.StepY(), c.step);
    }
}

TEST(JogModel, TargetsSaturateAtTheEndsOfTheRange)
{
    TJogModel jog;
    jog.SetJampPositions(1000, 1000);
    // Ten below the maximum with a step of 1000: a plain signed addition would overflow, so the
    // sum has to stop at INT32_MAX.
    TMcuReport x = SetXReply(INT32_MAX - 10);
    jog.KeyDown(VK::RIGHT, 0);
    jog.WriteSetXJog(x);
    EXPECT_EQ(x.GetI32(SetX::Target), INT32_MAX);
}

TEST(JogModel, TrackerReturnsToWhereItWasSwitchedOn)
{
    TJogModel jog;
    TMcuReport x = SetXReply(1234);
    jog.WriteSetXTrackerReturn(x, true);
    EXPECT_EQ(x.GetI32(SetX::Target), 0) << "switching on writes no target";

    // A new report at 5000 with the tracker still on. The return point 1234 is therefore kept in
    // the model and not replaced by later positions.
    x = SetXReply(5000);
    x.PutI32(SetX::Target, 4999);
    jog.WriteSetXTrackerReturn(x, true);
    EXPECT_EQ(x.GetI32(SetX::Target), 4999) << "running on leaves the target alone";

    jog.WriteSetXTrackerReturn(x, false);
    EXPECT_EQ(x.GetI32(SetX::Target), 1234);
    EXPECT_EQ(x.GetU8(SetX::Move), 0) << "no move request";

    x.PutI32(SetX::Target, 77);
    jog.WriteSetXTrackerReturn(x, false);
    EXPECT_EQ(x.GetI32(SetX::Target), 77) << "only once, when it has turned off";
}

TEST(JogCommands, PositionCommandsWriteTheirFields)
{
    TMcuReport x = SetXReply(300), y = SetYReply(-20, true);
    // Values other than 0, so that the zero targets below show the field was written and not just
    // left at its default.
    x.PutI32(SetX::Target, 55);
    y.PutI32(SetY::Target, 66);
    WriteGotoZeroX(x);
    WriteGotoZeroY(y);
    EXPECT_EQ(x.GetI32(SetX::Target), 0);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    EXPECT_EQ(y.GetI32(SetY::Target), 0);
    EXPECT_EQ(y.GetU8(SetY::Move), 1);

    TMcuReport fx, fy; // nothing received or built yet: the command byte is set too
    WriteZeroRequestX(fx);
    WriteZeroRequestY(fy);
    EXPECT_EQ(fx.Command(), Cmd::SET_X);
    EXPECT_EQ(fx.GetU8(SetX::ZeroRequest), 1);
    EXPECT_EQ(fy.Command(), Cmd::SET_Y);
    EXPECT_EQ(fy.GetU8(SetY::ZeroRequest), 1);

    TMcuReport reset;
    WriteResetMk(reset);
    EXPECT_EQ(reset.Command(), Cmd::RESET_MK);
}
