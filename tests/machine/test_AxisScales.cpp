#include "AxisScales.h"

#include <gtest/gtest.h>

using namespace zrm;

namespace {

struct LogCase {
    int min, max, pos, expected;
};

// Puts XMotorMode back after a test that sets it.
struct ModeGuard {
    TXMotorModeParams saved = XMotorMode;
    ~ModeGuard() { XMotorMode = saved; }
};

} // namespace

TEST(AxisScales, TrackBarLogValueRunsInvertedOverTheRange)
{
    const LogCase cases[] = {
        {20, 5000, 20, 5000},   // left end: longest duration
        {20, 5000, 2510, 316},  // middle: the geometric mean
        {20, 5000, 5000, 20},   // right end: shortest duration
        {300, 300, 0, 300},     // no range: the value itself
        {0, 1000, 1000, 1},     // minimum 0: L = 0, so the lowest value is 1
        {0, 1000, 0, 1000},
        {20, 5000, 10, 5000},   // a position outside the range counts as the nearer end
        {20, 5000, 9000, 20},
        {-5, -1, -3, 1},        // no positive maximum: clamped, never undefined
        {-10, 0, 0, 1},
    };
    for (const LogCase &c : cases)
        EXPECT_EQ(TrackBarLogValue({c.min, c.max, c.pos}), c.expected)
            << c.min << ".." << c.max << " at " << c.pos;
}

TEST(AxisScales, TrackBarSpeedValueIsTheScaledStepRateOutsideStepperMode)
{
    struct Case {
        int pos;
        double stepsPerMm;
        int mode;
        int expected;
    };
    const TTrackBarState speed{30, 1500, 0};
    const Case cases[] = {
        {100, 80, kXModeDual, 524}, // Round(100 x 65535 x 80 / 1e6) = Round(524.28)
        {100, 80, kXModeSingle, 524},
        {100, 80, 0, 524},          // no page active counts as not stepper
        {100, 0, kXModeDual, 0},    // resolution not read yet
        {1500, 1000, kXModeDual, 65535}, // 98302.5 does not fit the word: clamped
        {100, -80, kXModeDual, 0},
    };
    for (const Case &c : cases) {
        TTrackBarState bar = speed;
        bar.Position = c.pos;
        EXPECT_EQ(TrackBarSpeedValue(bar, c.stepsPerMm, c.mode), c.expected)
            << c.pos << " mm/s, " << c.stepsPerMm << " steps/mm, mode " << c.mode;
    }
}

TEST(AxisScales, StepperSpeedWordIsTheLogValueWhateverTheResolution)
{
    ModeGuard guard;
    const TTrackBarState bar{20, 5000, 2510};
    EXPECT_EQ(TrackBarSpeedValue(bar, 80, kXModeStepper), 316);
    EXPECT_EQ(TrackBarSpeedValue(bar, 0, kXModeStepper), 316);

    // The two-argument form takes the mode from XMotorMode.
    XMotorMode = {};
    XMotorMode.ModeID = kXModeStepper;
    EXPECT_EQ(TrackBarSpeedValue(bar, 80), 316);
    XMotorMode.ModeID = kXModeDual;
    EXPECT_EQ(TrackBarSpeedValue(bar, 80), 13159); // Round(13159.43)
}

TEST(AxisScales, GetMotorXParamsMapsEachPage)
{
    TXDrivePageState page;
    page.DualEnaHigh = true;
    page.DualPWMInv = false;
    page.DualEncInv = true;
    page.SingleEnaHigh = false;
    page.SingleDirFall = true;
    page.SinglePWMInv = true;
    page.SingleEncInv = false;
    page.StepperEnaHigh = true;
    page.StepperDirFall = false;
    page.StepperStepRev = true;
    page.DualMaxPower = 700;
    page.SingleMaxPower = 450;

    struct Case {
        int page;
        TXMotorModeParams params; // ModeID, Enc, Ena, Dir, PWMStep
        bool apply;
        std::optional<int> powerMax;
        bool motorPages, stepperPage;
    };
    const Case cases[] = {
        {0, {kXModeDual, true, true, false, false}, true, 700, true, false},
        {1, {kXModeSingle, false, false, true, true}, true, 450, true, false},
        {2, {kXModeStepper, false, true, false, true}, true, std::nullopt, false, true},
        {-1, {}, false, std::nullopt, false, false},
        {3, {}, false, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        page.ActivePage = c.page;
        const TXDriveMapping m = GetMotorXParams(page);
        EXPECT_EQ(m.Params, c.params) << "page " << c.page;
        EXPECT_EQ(m.Layout.Apply, c.apply) << "page " << c.page;
        EXPECT_EQ(m.Layout.PowerBarMaximum, c.powerMax) << "page " << c.page;
        EXPECT_EQ(m.Layout.ShowMotorPages, c.motorPages) << "page " << c.page;
        EXPECT_EQ(m.Layout.ShowStepperPage, c.stepperPage) << "page " << c.page;
    }
}

TEST(AxisScales, GetMotorXParamsDoesNotStoreTheMode)
{
    ModeGuard guard;
    XMotorMode = {};
    TXDrivePageState page;
    page.ActivePage = 2;
    GetMotorXParams(page);
    EXPECT_EQ(XMotorMode, TXMotorModeParams{});
}
