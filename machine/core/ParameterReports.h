#pragma once
// The three periodic parameter reports SET_X, SET_Y and SET_PARAM, built into
// their command's buffer from a snapshot of the settings controls.
//
// Each builder writes only its own fields; every other byte of the buffer keeps
// the controller's last reply of that code. The jog fields (step target, move
// request, continuous jog, the tracker's return target) belong to the jog keys
// and are written through TJogFieldWriter at the points where they go in.
#include "AxisScales.h"
#include "McuReport.h"

#include <array>
#include <cstdint>

namespace zrm {

// The values SET_X takes from the X axis pages.
struct TSetXSettings {
    // The stored drive mode (XMotorMode): it decides the stepper branch and the speed words.
    TXMotorModeParams StoredMode;
    // The mode freshly read from the drive page (GetMotorXParams): bytes 38..41, 46, 47.
    TXMotorModeParams PageMode;
    int DrivePage = 0;          // PageControlModesX active page
    bool DualEnaHigh = false;   // RBXModeDualEnaHigh
    bool SingleEnaHigh = false; // RBXModeSingleEnaHigh
    bool StepperEnaHigh = false; // RBXModeStepperEnaHigh
    bool DriverOn = false;      // CheckBoxDriverX
    bool TrackerOn = false;     // CheckBoxStartTrack
    int AccelX = 0;             // TrackBarAccelX
    int TrackXStepper = 0;      // TrackBarTrackX_Stepper
    int IdentX = 0;             // TrackBarIdentX
    int TrackX = 0;             // TrackBarTrackX
    int MaxPowerTR = 0;         // TrackBarMaxPowerTR
    int MaxPowerST = 0;         // TrackBarMaxPowerST
    int StepPowST = 0;          // TrackBarStepPowST
    TTrackBarState SetSpeedTR;  // TrackBarSetSpeedTR
    TTrackBarState SetSpeedST;  // TrackBarSetSpeedST
    TTrackBarState PowerMinX;   // TrackBarPowerMinX
    int SetKP = 0;              // TrackBarSetKP
    int SetKI = 0;              // TrackBarSetKI
    int SetKPPos = 0;           // TrackBarSetKP_POS
    double StepsPerMm = 0.0;    // StepsPerMmX
};

// The values SET_Y takes from the Y axis page.
struct TSetYSettings {
    TTrackBarState PowerMaxY; // TrackBarPowerMaxY
    TTrackBarState PowerMinY; // TrackBarPowerMinY
    int AccelY = 0;           // TrackBarAccelY
    bool DirRise = false;     // RBYModeStepperDirRise
    bool StepFwd = false;     // RBYModeStepperStepFwd
    bool EnaHigh = false;     // RBYModeStepperEnaHigh
    bool DriverOn = false;    // CheckBoxDriverY
};

constexpr int kPinCount = 22;
constexpr int kPinEntrySize = 6;
// One pin entry as it travels: port, pin, mode, output, pull, used.
using TPinEntryBytes = std::array<std::uint8_t, kPinEntrySize>;

// The values SET_PARAM carries.
struct TSetParamSettings {
    bool Light1Enabled = false; // CBoxEnableLight1
    int Light1 = 0;             // TBarLight1
    bool Light2Enabled = false; // CBoxEnableLight2
    int Light2 = 0;             // TBarLight2
    bool LedInvert = false;     // CBLedStatusInvert
    bool LedBlinkPhase = false; // toggled every 150 ms
    std::int32_t LaserFrequencyHz = 0; // LaserFrequencyTable[item of CBoxLazerLightFreq]
    std::array<TPinEntryBytes, kPinCount> PinTable{};
};

// The jog keys' share of SET_X and SET_Y. The defaults write nothing.
class TJogFieldWriter {
public:
    virtual ~TJogFieldWriter() = default;
    // SET_X: step-jog target and move request (bytes 12, 23), continuous jog (48).
    virtual void WriteSetXJog(TMcuReport &setX) { (void)setX; }
    // SET_X: the tracker's return target when the tracker box has changed.
    virtual void WriteSetXTrackerReturn(TMcuReport &setX, bool trackerOn)
    {
        (void)setX;
        (void)trackerOn;
    }
    // SET_Y: step-jog target, move request and continuous jog (bytes 12, 8, 25).
    virtual void WriteSetYJog(TMcuReport &setY) { (void)setY; }
};

// Fills the SET_X buffer, in this order: jog fields and the tracker byte; limits;
// the stepper fields (42, 44) or the bridge fields (18, 16, 34, 35); byte 36; with
// the tracker off the positioning power, power step and speed (16, 20, 18), which
// win; the tracker's return target; byte 21 and the mode bytes 46, 47, 38, 40, 39,
// 41; byte 2 := 1; byte 1 := 0x24.
void BuildSET_X(TMcuReport &setX, const TSetXSettings &s, TJogFieldWriter *jog = nullptr);

// Fills the SET_Y buffer: jog fields; bytes 22, 23, 16, 18, 20, 24; byte 1 := 0x25.
void BuildSET_Y(TMcuReport &setY, const TSetYSettings &s, TJogFieldWriter *jog = nullptr);

// Fills the SET_PARAM buffer with pin entry pinSendIndex (taken modulo 22):
// bytes 10, 11, 12, 4, 6, 16, 17..22; byte 3 := 1; byte 1 := 0x26.
void BuildSET_PARAM(TMcuReport &setParam, const TSetParamSettings &s, int pinSendIndex);

} // namespace zrm
