/*
 * Converts track bar positions into rounded controller values and maps the X drive page to a mode
 * record plus a layout request. The stepper speed word reuses the logarithmic conversion, the
 * other modes a linear one. The overload without a mode follows the shared XMotorMode, so a newly
 * read mode counts there only once a caller has stored it.
 */
#include "AxisScales.h"

#include "Round.h"

#include <algorithm>
#include <cmath>

namespace zrm {

TXMotorModeParams XMotorMode;
double StepsPerMmX = 0.0;

int TrackBarLogValue(const TTrackBarState &bar)
{
    // Equal ends would make t a division by zero.
    if (bar.Max == bar.Min)
        return Round32(double(bar.Min));
    // std::clamp needs ordered bounds, and Min may lie above Max.
    const double lo = std::min(bar.Min, bar.Max);
    const double hi = std::max(bar.Min, bar.Max);
    const double pos = std::clamp(double(bar.Position), lo, hi);
    const double t = (double(bar.Max) - pos) / (double(bar.Max) - double(bar.Min));
    const double l = bar.Min <= 0 ? 0.0 : std::log10(double(bar.Min));
    const double top = bar.Max <= 0 ? 0.0 : std::log10(double(bar.Max));
    // Min 10, Max 1000 and Position 505 give t = 0.5, l = 1 and top = 3, so the result is 10^2 =
    // 100.
    return Round32(std::pow(10.0, l + t * (top - l)));
}

int TrackBarSpeedValue(const TTrackBarState &bar, double stepsPerMm, int modeId)
{
    // Kept as a double so that the clamp comes before the conversion to int. Outside stepper mode,
    // Position 100 at 20 steps per mm gives 131.07, rounded to 131.
    double word = 0;
    if (modeId == kXModeStepper)
        word = TrackBarLogValue(bar);
    else
        word = double(Round(double(bar.Position) * 65535.0 * stepsPerMm / 1000000.0));
    if (!(word > 0)) // also NaN
        return 0;
    return word > 65535.0 ? 65535 : int(word);
}

int TrackBarSpeedValue(const TTrackBarState &bar, double stepsPerMm)
{
    return TrackBarSpeedValue(bar, stepsPerMm, XMotorMode.ModeID);
}

TXDriveMapping GetMotorXParams(const TXDrivePageState &page)
{
    TXDriveMapping m;
    TXMotorModeParams &p = m.Params;
    TXDriveLayout &l = m.Layout;
    switch (page.ActivePage) {
    case 0:
        // Page index and mode ID differ: page 0 is mode 2, page 1 is mode 1.
        p.ModeID = kXModeDual;
        p.EnaPolarity = page.DualEnaHigh;
        p.DirPolarity = false;
        p.PWMStepPolarity = page.DualPWMInv;
        p.EncPolarity = page.DualEncInv;
        l.PowerBarMaximum = page.DualMaxPower;
        break;
    case 1:
        p.ModeID = kXModeSingle;
        p.EnaPolarity = page.SingleEnaHigh;
        p.DirPolarity = page.SingleDirFall;
        p.PWMStepPolarity = page.SinglePWMInv;
        p.EncPolarity = page.SingleEncInv;
        l.PowerBarMaximum = page.SingleMaxPower;
        break;
    case 2:
        p.ModeID = kXModeStepper;
        p.EnaPolarity = page.StepperEnaHigh;
        p.DirPolarity = page.StepperDirFall;
        p.PWMStepPolarity = page.StepperStepRev;
        p.EncPolarity = false;
        // PowerBarMaximum stays empty, so no new power limit is requested.
        break;
    default:
        return m; // no active page: all 0 / False, the pages stay as they are
    }
    l.Apply = true;
    l.ShowMotorPages = p.ModeID != kXModeStepper;
    l.ShowStepperPage = p.ModeID == kXModeStepper;
    return m;
}

} // namespace zrm
