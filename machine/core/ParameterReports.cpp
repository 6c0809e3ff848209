/*
 * Packs settings snapshots into the SET_X, SET_Y and SET_PARAM buffers, converting slider
 * positions to device units and clamping them to the field widths. Order matters in SET_X: later
 * steps overwrite bytes that earlier ones wrote, and the optional jog writer is called at fixed
 * points in between. The command code goes in last.
 */
#include "ParameterReports.h"

#include "McuCommands.h"

namespace zrm {

void BuildSET_X(TMcuReport &r, const TSetXSettings &s, TJogFieldWriter *jog)
{
    // The stored mode picks the branch and the speed scale, while the mode bytes in step 5 come
    // from the page, so the two can differ within one report.
    const bool stepper = s.StoredMode.ModeID == kXModeStepper;

    // 1. Jog keys, then the tracker flag.
    if (jog)
        jog->WriteSetXJog(r);
    r.PutU8(SetX::Tracker, s.TrackerOn ? 1 : 0);

    // 2. Travel limits and the motion fields of the mode.
    if (stepper) {
        r.PutI32(SetX::LeftLimit, ClampI32(-static_cast<long long>(s.AccelX)));
        // The travel is widened by AccelX on both sides: AccelX 100 and TrackXStepper 500 give
        // limits -100 and 600. The sum is formed in long long so it cannot overflow before the
        // clamp.
        r.PutI32(SetX::RightLimit, ClampI32(static_cast<long long>(s.AccelX) + s.TrackXStepper));
        r.PutU16(SetX::Accel, ClampU16(s.AccelX));
        r.PutU16(SetX::StepDuration, ClampU16(TrackBarLogValue(s.PowerMinX)));
    } else {
        r.PutI32(SetX::LeftLimit, ClampI32(-static_cast<long long>(s.IdentX)));
        r.PutI32(SetX::RightLimit, ClampI32(static_cast<long long>(s.IdentX) + s.TrackX));
        r.PutU16(SetX::Speed,
                 ClampU16(TrackBarSpeedValue(s.SetSpeedTR, s.StepsPerMm, s.StoredMode.ModeID)));
        r.PutU16(SetX::Power, ClampU16(static_cast<long long>(s.MaxPowerTR) * 5));
        r.PutU8(SetX::KP, ClampU8(s.SetKP));
        r.PutU8(SetX::KI, ClampU8(s.SetKI));
    }
    r.PutU8(SetX::KPPos, ClampU8(s.SetKPPos));

    // 3. Tracker off: the positioning values win in any mode.
    if (!s.TrackerOn) {
        // Replaces the tracking power and speed that the bridge branch has just put into the same
        // fields, so this block must stay after step 2.
        r.PutU16(SetX::Power, ClampU16(static_cast<long long>(s.MaxPowerST) * 5));
        r.PutU8(SetX::StepPower, ClampU8(s.StepPowST));
        r.PutU16(SetX::Speed,
                 ClampU16(TrackBarSpeedValue(s.SetSpeedST, s.StepsPerMm, s.StoredMode.ModeID)));
    }

    // 4. The tracker's return target.
    if (jog)
        jog->WriteSetXTrackerReturn(r, s.TrackerOn);

    // 5. Driver and the drive mode as the page shows it now.
    r.PutU8(SetX::Driver, s.DriverOn ? 1 : 0);
    const TXMotorModeParams &m = s.PageMode;
    const bool pageStepper = m.ModeID == kXModeStepper;
    // The && binds before the ?:, so the selected level goes out only with the stepper page mode
    // and the driver on; otherwise its opposite does. With StepperEnaHigh set that is 1 when
    // active and 0 when not.
    const bool stepperEna = pageStepper && s.DriverOn ? s.StepperEnaHigh : !s.StepperEnaHigh;
    r.PutU8(SetX::StepperEnable, stepperEna ? 1 : 0);
    const bool e = s.DrivePage == 0 ? s.DualEnaHigh : s.SingleEnaHigh;
    // Same rule for the bridge, so at most one of the two enables is at its active level.
    const bool bridgeEna = !pageStepper && s.DriverOn ? e : !e;
    r.PutU8(SetX::BridgeEnable, bridgeEna ? 1 : 0);
    r.PutU8(SetX::EncPolarity, m.EncPolarity ? 1 : 0);
    r.PutU8(SetX::DirPolarity, m.DirPolarity ? 1 : 0);
    r.PutU8(SetX::PWMStepPolarity, m.PWMStepPolarity ? 1 : 0);
    r.PutU8(SetX::ModeID, ClampU8(m.ModeID));

    // 6. Command.
    r.PutU8(SetX::Always1, 1);
    r.SetCommand(Cmd::SET_X);
}

void BuildSET_Y(TMcuReport &r, const TSetYSettings &s, TJogFieldWriter *jog)
{
    if (jog)
        jog->WriteSetYJog(r);
    r.PutU8(SetY::DirRise, s.DirRise ? 1 : 0);
    r.PutU8(SetY::StepFwd, s.StepFwd ? 1 : 0);
    r.PutU16(SetY::DurationMax, ClampU16(TrackBarLogValue(s.PowerMaxY)));
    r.PutU16(SetY::DurationMin, ClampU16(TrackBarLogValue(s.PowerMinY)));
    r.PutU16(SetY::Accel, ClampU16(s.AccelY));
    // The opposite sense of SET_X byte 46: the level inverts the radio button
    // while the driver is on.
    const bool ena = s.DriverOn ? !s.EnaHigh : s.EnaHigh;
    r.PutU8(SetY::Enable, ena ? 1 : 0);
    r.SetCommand(Cmd::SET_Y);
}

void BuildSET_PARAM(TMcuReport &r, const TSetParamSettings &s, int pinSendIndex)
{
    // The second modulo brings negative indexes into range: -1 gives 21, and 22 gives 0.
    const int index = ((pinSendIndex % kPinCount) + kPinCount) % kPinCount;
    r.PutU8(SetParam::LedInvert, s.LedInvert ? 1 : 0);
    r.PutU8(SetParam::LedPhase, s.LedBlinkPhase ? 1 : 0);
    r.PutI32(SetParam::Frequency, s.LaserFrequencyHz);
    // A light that is switched off sends 0 whatever its slider says.
    r.PutU16(SetParam::Light1, s.Light1Enabled ? ClampU16(s.Light1) : 0);
    r.PutU16(SetParam::Light2, s.Light2Enabled ? ClampU16(s.Light2) : 0);
    r.PutU8(SetParam::PinIndex, std::uint8_t(index));
    for (int i = 0; i < kPinEntrySize; ++i)
        r.PutU8(SetParam::PinEntry + i, s.PinTable[index][i]);
    r.PutU8(SetParam::Always1, 1);
    r.SetCommand(Cmd::SET_PARAM);
}

} // namespace zrm
