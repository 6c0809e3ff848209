#pragma once
// Track bars to controller values, and the X drive mode.
//
// TrackBarLogValue turns a bar position into a value on an inverted logarithmic
// scale (the step-duration bars: the duration grows to the left);
// TrackBarSpeedValue turns a speed bar into the speed word the controller
// expects. GetMotorXParams reads the X drive page; here it is a pure mapping
// from the page's state to the mode record and to the page layout it asks for
// (power-bar limits, which tuning pages show). The widget side applies that
// layout. Everything runs on the main thread.
#include <optional>

namespace zrm {

// What a track bar holds: its range and its position.
struct TTrackBarState {
    int Min = 0;
    int Max = 10;
    int Position = 0;
};

// Round(10 ^ (L + t x (log10(Max) - L))) with t = (Max - Pos) / (Max - Min) and
// L = log10(Min), 0 when Min <= 0: Pos = Min gives Max, Pos = Max gives Min.
// Max = Min gives Round(Min). A position outside the range counts as the nearer
// end; a Max <= 0, which has no logarithm, counts as 1, so such a bar gives 1.
int TrackBarLogValue(const TTrackBarState &bar);

// The X drive mode.
struct TXMotorModeParams {
    int ModeID = 0; // 1 single bridge, 2 dual H-bridge, 3 stepper, 0 no page active
    bool EncPolarity = false;
    bool EnaPolarity = false;
    bool DirPolarity = false;
    bool PWMStepPolarity = false;

    bool operator==(const TXMotorModeParams &) const = default;
};

constexpr int kXModeSingle = 1;
constexpr int kXModeDual = 2;
constexpr int kXModeStepper = 3;

// The mode last read by UpdateTrackAndPowerLabels; all 0 / False at start.
extern TXMotorModeParams XMotorMode;
// X steps (dots) per millimetre, from the resolution edits; 0 until they are read.
extern double StepsPerMmX;

// The speed word of a speed bar. In stepper mode (modeId 3) the bar's
// TrackBarLogValue; otherwise Round(Pos x 65535 x stepsPerMm / 1000000), the step
// rate in steps per microsecond scaled by 65535 (Pos in mm/s). The result is
// clamped to the word's range 0..65535.
int TrackBarSpeedValue(const TTrackBarState &bar, double stepsPerMm, int modeId);
// The same in the mode of XMotorMode.
int TrackBarSpeedValue(const TTrackBarState &bar, double stepsPerMm);

// The X drive page control PageControlModesX and the controls of its pages.
struct TXDrivePageState {
    int ActivePage = -1; // 0 dual H-bridge, 1 single bridge, 2 stepper, else none
    bool DualEnaHigh = false;   // RBXModeDualEnaHigh
    bool DualPWMInv = false;    // RBXModeDualPWMInv
    bool DualEncInv = false;    // RBXModeDualEncInv
    bool SingleEnaHigh = false; // RBXModeSingleEnaHigh
    bool SingleDirFall = false; // RBXModeSingleDirFall
    bool SinglePWMInv = false;  // RBXModeSinglePWMInv
    bool SingleEncInv = false;  // RBXModeSingleEncInv
    bool StepperEnaHigh = false; // RBXModeStepperEnaHigh
    bool StepperDirFall = false; // RBXModeStepperDirFall
    bool StepperStepRev = false; // RBXModeStepperStepRev
    int DualMaxPower = 0;   // TBXModeDualMaxPower position
    int SingleMaxPower = 0; // TBXModeSingleMaxPower position
};

// How the mode shapes the X pages; nothing changes without an active page.
struct TXDriveLayout {
    bool Apply = false;
    // New maximum of TrackBarMaxPowerST and TrackBarMaxPowerTR (bridge modes only).
    std::optional<int> PowerBarMaximum;
    bool ShowMotorPages = false;  // TabSheet9 "Tracker" and TabSheet10 "Positioning"
    bool ShowStepperPage = false; // TabSheet12, the stepper "Tracker"
};

struct TXDriveMapping {
    TXMotorModeParams Params;
    TXDriveLayout Layout;
};

// The mode of the active page and the layout it asks for. It does not store the
// result in XMotorMode.
TXDriveMapping GetMotorXParams(const TXDrivePageState &page);

} // namespace zrm
