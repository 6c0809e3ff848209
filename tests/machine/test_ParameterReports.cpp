#include "McuCommands.h"
#include "ParameterReports.h"
#include "ReportBuffers.h"

#include <gtest/gtest.h>

using namespace zrm;

namespace {

// A bridge-mode snapshot with distinct values in every field.
TSetXSettings bridgeSettings()
{
    // The tests start from this snapshot and change only what they are about. Both powers are sent
    // times five: 900 gives 4500 with the tracker on, 600 gives 3000 with it off. The bar triples
    // hold minimum, maximum and position.
    TSetXSettings s;
    s.StoredMode = {kXModeDual, true, true, false, false};
    s.PageMode = s.StoredMode;
    s.DrivePage = 0;
    s.DualEnaHigh = true;
    s.SingleEnaHigh = false;
    s.StepperEnaHigh = false;
    s.DriverOn = true;
    s.TrackerOn = true;
    s.AccelX = 237;
    s.TrackXStepper = 6525;
    s.IdentX = 315;
    s.TrackX = 788;
    s.MaxPowerTR = 900;
    s.MaxPowerST = 600;
    s.StepPowST = 14;
    s.SetSpeedTR = {30, 1500, 618};
    s.SetSpeedST = {30, 200, 30};
    s.PowerMinX = {20, 5000, 2510};
    s.SetKP = 14;
    s.SetKI = 56;
    s.SetKPPos = 50;
    s.StepsPerMm = 80;
    return s;
}

// Writes a jog target as the jog keys would.
class TargetWriter : public TJogFieldWriter {
public:
    void WriteSetXJog(TMcuReport &r) override
    {
        // The target is relative to the position already in the report, so it is right only if the
        // builder leaves the echoed position in place.
        r.PutI32(SetX::Target, r.GetI32(SetX::Position) + 50);
        r.PutU8(SetX::Move, 1);
        order += "jog ";
    }
    void WriteSetXTrackerReturn(TMcuReport &r, bool trackerOn) override
    {
        // Sees the ST values already in place.
        order += QStringLiteral("return(%1,%2) ").arg(trackerOn).arg(r.GetU16(SetX::Power));
    }
    void WriteSetYJog(TMcuReport &r) override
    {
        r.PutI32(SetY::Target, r.GetI32(SetY::Position) - 7);
        r.PutU8(SetY::Move, 1);
    }
    QString order;
};

} // namespace

TEST(ParameterReports, SetXInBridgeModeWithTheTracker)
{
    TMcuReport r;
    BuildSET_X(r, bridgeSettings());
    EXPECT_EQ(r[1], 0x24);
    EXPECT_EQ(r[2], 1);
    // The travel range runs from -IdentX to IdentX + TrackX, here -315 to 1103.
    EXPECT_EQ(r.GetI32(SetX::LeftLimit), -315);
    EXPECT_EQ(r.GetI32(SetX::RightLimit), 315 + 788);
    EXPECT_EQ(r.GetU16(SetX::Power), 4500);
    EXPECT_EQ(r.GetU16(SetX::Speed), 3240); // Round(618 x 65535 x 80 / 1e6) = Round(3240.05)
    EXPECT_EQ(r[SetX::StepPower], 0) << "only written with the tracker off";
    EXPECT_EQ(r[SetX::Driver], 1);
    EXPECT_EQ(r[SetX::Tracker], 1);
    EXPECT_EQ(r[SetX::KP], 14);
    EXPECT_EQ(r[SetX::KI], 56);
    EXPECT_EQ(r[SetX::KPPos], 50);
    EXPECT_EQ(r[SetX::EncPolarity], 1);
    EXPECT_EQ(r[SetX::PWMStepPolarity], 0);
    EXPECT_EQ(r[SetX::DirPolarity], 0);
    EXPECT_EQ(r[SetX::ModeID], 2);
    // The report starts out zeroed, so a field that still reads 0 was not written in this mode.
    EXPECT_EQ(r.GetU16(SetX::Accel), 0) << "stepper fields stay untouched";
    EXPECT_EQ(r.GetU16(SetX::StepDuration), 0);
}

TEST(ParameterReports, SetXTrackerOffLetsThePositioningValuesWin)
{
    TSetXSettings s = bridgeSettings();
    // With the tracker off, power and speed come from the ST settings instead of the TR ones: 600
    // x 5 = 3000, and speed bar position 30 instead of 618.
    s.TrackerOn = false;
    TargetWriter jog;
    TMcuReport r;
    BuildSET_X(r, s, &jog);
    EXPECT_EQ(r[SetX::Tracker], 0);
    EXPECT_EQ(r.GetU16(SetX::Power), 3000);
    EXPECT_EQ(r[SetX::StepPower], 14);
    EXPECT_EQ(r.GetU16(SetX::Speed), 157); // Round(30 x 65535 x 80 / 1e6) = Round(157.28)
    // The tracker's return target is written after the positioning values.
    EXPECT_EQ(jog.order, "jog return(0,3000) ");
}

TEST(ParameterReports, SetXInStepperMode)
{
    TSetXSettings s = bridgeSettings();
    s.StoredMode = {kXModeStepper, false, true, false, true};
    s.PageMode = s.StoredMode;
    s.DrivePage = 2;
    TMcuReport r;
    BuildSET_X(r, s);
    // Stepper mode takes its limits from other settings: -AccelX on the left and AccelX +
    // TrackXStepper = 6762 on the right. AccelX is also sent as the acceleration.
    EXPECT_EQ(r.GetI32(SetX::LeftLimit), -237);
    EXPECT_EQ(r.GetI32(SetX::RightLimit), 237 + 6525);
    EXPECT_EQ(r.GetU16(SetX::Accel), 237);
    // PowerMinX runs from 20 to 5000 on a log scale. Position 2510 is exactly halfway, which gives
    // the square root of 20 x 5000, about 316.
    EXPECT_EQ(r.GetU16(SetX::StepDuration), 316);
    EXPECT_EQ(r[SetX::KP], 0) << "bridge gains are not written in stepper mode";
    EXPECT_EQ(r[SetX::KI], 0);
    EXPECT_EQ(r.GetU16(SetX::Power), 0) << "no tracker power in stepper mode";
    EXPECT_EQ(r[SetX::ModeID], 3);
    EXPECT_EQ(r[SetX::PWMStepPolarity], 1);

    // With the tracker off the positioning values go out in any mode; the speed
    // word is the bar's log value then.
    s.TrackerOn = false;
    // Builds into the same report again, so the power word changes from 0 to 3000 in place.
    BuildSET_X(r, s);
    EXPECT_EQ(r.GetU16(SetX::Power), 3000);
    EXPECT_EQ(r.GetU16(SetX::Speed), TrackBarLogValue(s.SetSpeedST));
}

TEST(ParameterReports, SetXEnableLevelsTable)
{
    struct Case {
        int mode, page;
        bool driver, stepperHigh, dualHigh, singleHigh;
        int b46, b47;
    };
    // One rule fits every row: a byte carries its radio button's level when its own stage is
    // selected and the driver is on, and the inverse otherwise. In bridge mode byte 46 is
    // therefore the inverse of the stepper radio whatever the driver does, and in stepper mode
    // byte 47 is the inverse of the bridge radio, which is low in these rows, giving 1.
    const Case cases[] = {
        // stepper: byte 46 follows the radio button with the driver on, else inverts it
        {3, 2, true, true, false, false, 1, 1},
        {3, 2, true, false, false, false, 0, 1},
        {3, 2, false, true, false, false, 0, 1},
        {3, 2, false, false, false, false, 1, 1},
        // bridge: byte 47 follows E (dual radio on page 0, else single) with the driver on
        {2, 0, true, true, true, false, 0, 1},
        {2, 0, true, false, false, true, 1, 0},
        {1, 1, true, false, true, false, 1, 0},
        {1, 1, true, false, false, true, 1, 1},
        {1, 1, false, false, false, true, 1, 0},
        {2, 0, false, true, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        TSetXSettings s = bridgeSettings();
        // Only the page's mode changes; StoredMode stays at kXModeDual. The stepper rows therefore
        // pass only if the enable bytes follow the mode shown on the page.
        s.PageMode.ModeID = c.mode;
        s.DrivePage = c.page;
        s.DriverOn = c.driver;
        s.StepperEnaHigh = c.stepperHigh;
        s.DualEnaHigh = c.dualHigh;
        s.SingleEnaHigh = c.singleHigh;
        TMcuReport r;
        BuildSET_X(r, s);
        EXPECT_EQ(r[SetX::StepperEnable], c.b46) << "mode " << c.mode << " driver " << c.driver;
        EXPECT_EQ(r[SetX::BridgeEnable], c.b47) << "mode " << c.mode << " driver " << c.driver;
        EXPECT_EQ(r[SetX::Driver], c.driver ? 1 : 0);
    }
}

TEST(ParameterReports, AnEchoedSetXKeepsThePositionWhileTheTargetChanges)
{
    TReportBuffers buffers;
    TMcuReport reply;
    reply.SetCommand(Cmd::SET_X);
    reply.PutI32(SetX::Position, 1000);
    reply.PutU16(SetX::StepPeriod, 77);
    reply.PutU8(30, 0xAB); // a byte the program neither writes nor reads
    reply.PutU8(60, 0x5A);
    ASSERT_TRUE(buffers.StoreReceived(reply));

    TargetWriter jog;
    // Must be a reference: the builder has to work on the buffer that holds the echoed reply,
    // since the target is derived from its position, 1000 + 50.
    TMcuReport &r = buffers[Cmd::SET_X];
    BuildSET_X(r, bridgeSettings(), &jog);
    EXPECT_EQ(r.GetI32(SetX::Target), 1050);
    EXPECT_EQ(r[SetX::Move], 1);
    EXPECT_EQ(r.GetI32(SetX::Position), 1000);
    EXPECT_EQ(r.GetU16(SetX::StepPeriod), 77);
    EXPECT_EQ(r[30], 0xAB);
    EXPECT_EQ(r[60], 0x5A);
}

TEST(ParameterReports, SetYFieldsAndItsInvertedEnableSense)
{
    struct Case {
        bool driver, enaHigh;
        int b24;
    };
    // Byte 24 is 1 exactly when driver and enaHigh differ. That is the opposite of SET_X, where
    // the byte equals the radio's level with the driver on.
    const Case cases[] = {{true, true, 0}, {true, false, 1}, {false, true, 1}, {false, false, 0}};
    for (const Case &c : cases) {
        TSetYSettings s;
        // The log scale runs downwards here: position 20, the low end, gives the longest duration
        // of 5000, while the midpoint 2510 gives 316.
        s.PowerMaxY = {20, 5000, 20};
        s.PowerMinY = {20, 5000, 2510};
        s.AccelY = 230;
        s.DirRise = true;
        s.StepFwd = false;
        s.EnaHigh = c.enaHigh;
        s.DriverOn = c.driver;
        TMcuReport r;
        // Plays the part of an echoed reply. Position and ready flag must come through unchanged,
        // and the jog target is counted from the position: -400 - 7 = -407.
        r.PutI32(SetY::Position, -400);
        r.PutU8(SetY::Ready, 1);
        TargetWriter jog;
        BuildSET_Y(r, s, &jog);
        EXPECT_EQ(r[1], 0x25);
        EXPECT_EQ(r[SetY::Enable], c.b24) << "driver " << c.driver << " high " << c.enaHigh;
        EXPECT_EQ(r.GetU16(SetY::DurationMax), 5000);
        EXPECT_EQ(r.GetU16(SetY::DurationMin), 316);
        EXPECT_EQ(r.GetU16(SetY::Accel), 230);
        EXPECT_EQ(r[SetY::DirRise], 1);
        EXPECT_EQ(r[SetY::StepFwd], 0);
        EXPECT_EQ(r.GetI32(SetY::Target), -407);
        EXPECT_EQ(r.GetI32(SetY::Position), -400);
        EXPECT_EQ(r[SetY::Ready], 1);
        EXPECT_EQ(r[2], 0);
    }
}

TEST(ParameterReports, SetParamFieldsAndThePinEntry)
{
    TSetParamSettings s;
    s.Light1Enabled = true;
    s.Light1 = 100;
    s.Light2Enabled = false;
    // Not zero on purpose, so the 0 expected for this light can only come from its being disabled.
    s.Light2 = 28;
    s.LedInvert = true;
    s.LedBlinkPhase = true;
    s.LaserFrequencyHz = 20000;
    // Every entry gets its own byte pattern: entry 5 holds 50, 51, 52 and so on, entry 21 starts
    // at 210. A wrong entry or a shifted byte therefore shows up at once.
    for (int i = 0; i < kPinCount; ++i)
        for (int j = 0; j < kPinEntrySize; ++j)
            s.PinTable[i][j] = std::uint8_t(i * 10 + j);

    // One pin entry goes out per report, and the index wraps at both ends of the table: 22 becomes
    // 0 and -1 becomes 21.
    const struct {
        int index, sent;
    } indices[] = {{0, 0}, {5, 5}, {21, 21}, {22, 0}, {-1, 21}};
    for (const auto &c : indices) {
        TMcuReport r;
        BuildSET_PARAM(r, s, c.index);
        EXPECT_EQ(r[1], 0x26);
        EXPECT_EQ(r[3], 1);
        EXPECT_EQ(r.GetU16(SetParam::Light1), 100);
        EXPECT_EQ(r.GetU16(SetParam::Light2), 0) << "a disabled light is sent as 0";
        EXPECT_EQ(r[SetParam::LedInvert], 1);
        EXPECT_EQ(r[SetParam::LedPhase], 1);
        EXPECT_EQ(r.GetI32(SetParam::Frequency), 20000);
        EXPECT_EQ(r[SetParam::PinIndex], c.sent);
        // The entry has to belong to the wrapped index, not to the one passed in; for 22 the bytes
        // are those of entry 0.
        for (int j = 0; j < kPinEntrySize; ++j)
            EXPECT_EQ(r[SetParam::PinEntry + j], c.sent * 10 + j);
        EXPECT_EQ(r[23], 0);
        EXPECT_EQ(r[2], 0);
    }
}
