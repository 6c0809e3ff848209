// The machine area's controls on their pages and panels: each input beside the
// caption that names it.
#include "Unit1Machine.h"

#include "CaptionLayout.h"
#include "Unit1.h"

#include <QGridLayout>
#include <QLabel>

namespace zrm {

namespace {

QWidget *page(TForm1 &form, const char *name) { return form.Control<QWidget>(QString::fromLatin1(name)); }

// The lights: the panel's title over the two lights, each box beside its bar.
void arrangeLights(TForm1 &form)
{
    QWidget *panel = form.spSkinPanel12;
    if (auto *title = form.Control<QLabel>(QStringLiteral("CBoxEnableLight"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    QGridLayout *grid = ControlGrid(panel);
    PlaceCells(panel, grid,
               {{"CBoxEnableLight", 0, 0, 3},
                {"CBoxEnableLight1", 1, 0},
                {"TBarLight1", 1, 1},
                {"LLight1", 1, 2},
                {"CBoxEnableLight2", 2, 0},
                {"TBarLight2", 2, 1},
                {"LLight2", 2, 2}});
    StretchColumns(grid, {1});
    // Title and both lights within the panel's height for two lights.
    if (grid) {
        grid->setVerticalSpacing(2);
        grid->setContentsMargins(0, 0, 0, 0);
    }
}

// The carriage position: the camera's pair and the laser's, each after its name.
void arrangeCoordinates(TForm1 &form)
{
    QWidget *panel = form.SPCoordinates;
    QGridLayout *grid = ControlGrid(panel);
    PlaceCells(panel, grid,
               {{"spSkinLabel3", 0, 0},
                {"LCameraX", 0, 1},
                {"LCameraY", 0, 2},
                {"spSkinLabel4", 0, 3},
                {"LLazerX", 0, 4},
                {"LLazerY", 0, 5}});
    StretchColumns(grid, {1, 2, 4, 5});
}

// The jog panel: the four jog buttons in a row, the step bars below them with
// their captions, and the long-captioned reset and go buttons on rows of their own.
void arrangeJog(TForm1 &form)
{
    QWidget *panel = form.SPAxesControl;
    QGridLayout *grid = ControlGrid(panel);
    PlaceCells(panel, grid,
               {{"ButtonMuveUP", 0, 0},
                {"ButtonMuveLEFT", 0, 1},
                {"ButtonMuveRIGHT", 0, 2},
                {"ButtonMuveDOWN", 0, 3},
                {"ButtonResetXY", 2, 0, 4},
                {"ButtonGotoXY0", 3, 0, 2},
                {"ButtonResetMK", 3, 2, 2}});
    StretchColumns(grid, {0, 1, 2, 3});
    QGridLayout *steps =
        PlaceGrid(panel, {{"spSkinLabel5", 0, 0}, {"TBarJampX", 0, 1}, {"spSkinLabel6", 0, 2}, {"TBarJampY", 0, 3}}, 1);
    StretchColumns(steps, {1, 3});
}

// The laser panel: the switch and its mode, the power bar, the test flash with
// its length, the PWM frequency.
void arrangeLaser(TForm1 &form)
{
    QWidget *panel = form.SPLaserControl;
    QGridLayout *grid = ControlGrid(panel);
    PlaceCells(panel, grid,
               {{"CheckBoxEnableLazer", 0, 0, 2},
                {"spSkinLabel7", 0, 2},
                {"CBoxFlash", 0, 3},
                {"spSkinLabel8", 1, 0},
                {"TrackBarLazerPower", 1, 1, 2},
                {"LLazerPower", 1, 3},
                {"ButtonFlashLazer", 2, 0, 2},
                {"spSkinLabel9", 2, 2},
                {"CBoxFlashLazer", 2, 3},
                {"spSkinLabel10", 3, 0},
                {"CBoxLazerLightFreq", 3, 1, 2},
                {"CheckBoxExpoLaser", 4, 0, 4}});
    StretchColumns(grid, {1, 3});
}

// The resolutions page's jog part: the largest steps and the divisors of the digit keys.
void arrangeJogSteps(TForm1 &form)
{
    QWidget *sheet = page(form, "spSkinTabSheet9");
    QGridLayout *bars = PlaceGrid(sheet,
                                  {{"spSkinLabel11", 0, 0},
                                   {"TBarMaxStepX", 0, 1},
                                   {"LabelMaxStepX", 0, 2},
                                   {"spSkinLabel13", 1, 0},
                                   {"TBarMaxStepY", 1, 1},
                                   {"LabelMaxStepY", 1, 2}});
    StretchColumns(bars, {1});
    for (const char *value : {"LabelMaxStepX", "LabelMaxStepY"})
        if (auto *l = form.Control<QLabel>(QString::fromLatin1(value)))
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    PlaceGrid(sheet, {{"spSkinLabel14", 0, 0}});
    // Keys 1 to 9, then 0, as on the keyboard.
    QGridLayout *keys = PlaceGrid(sheet,
                                  {{"spSkinLabel15", 0, 0}, {"EditStepDivKey1", 0, 1},
                                   {"spSkinLabel16", 0, 2}, {"EditStepDivKey2", 0, 3},
                                   {"spSkinLabel17", 0, 4}, {"EditStepDivKey3", 0, 5},
                                   {"spSkinLabel18", 0, 6}, {"EditStepDivKey4", 0, 7},
                                   {"spSkinLabel19", 0, 8}, {"EditStepDivKey5", 0, 9},
                                   {"spSkinLabel20", 1, 0}, {"EditStepDivKey6", 1, 1},
                                   {"spSkinLabel21", 1, 2}, {"EditStepDivKey7", 1, 3},
                                   {"spSkinLabel22", 1, 4}, {"EditStepDivKey8", 1, 5},
                                   {"spSkinLabel23", 1, 6}, {"EditStepDivKey9", 1, 7},
                                   {"spSkinLabel24", 1, 8}, {"EditStepDivKey0", 1, 9}});
    StretchColumns(keys, {1, 3, 5, 7, 9});
}

// The camera-laser offset page: each edit after its name, the result beside it.
void arrangeOffsets(TForm1 &form)
{
    QWidget *sheet = page(form, "TabSheet11");
    QGridLayout *grid = ControlGrid(sheet);
    PlaceCells(sheet, grid,
               {{"spSkinLabel25", 0, 0},
                {"EditBiasX", 0, 1},
                {"LabelShiftLazerX", 0, 2, 2},
                {"spSkinLabel26", 1, 0},
                {"EditBiasY", 1, 1},
                {"LabelShiftLazerY", 1, 2, 2},
                {"ButtonSetBias", 2, 0, 2},
                {"ButtonGoBias", 2, 2},
                {"ButtonResetBias", 2, 3}});
    StretchColumns(grid, {1, 2, 3});
}

// The X drive's bridge pages: the power bar under the polarity choices.
void arrangeDriveModes(TForm1 &form)
{
    const struct {
        const char *page, *caption, *bar, *value;
    } modes[] = {{"spSkinTabSheet15", "spSkinLabel27", "TBXModeDualMaxPower", "LBXModeDualMaxPower"},
                 {"spSkinTabSheet16", "spSkinLabel28", "TBXModeSingleMaxPower", "LBXModeSingleMaxPower"}};
    for (const auto &m : modes) {
        QWidget *sheet = page(form, m.page);
        QGridLayout *grid = PlaceGrid(sheet, {{m.caption, 0, 0}, {m.bar, 0, 1}, {m.value, 0, 2}});
        StretchColumns(grid, {1});
    }
}

// The Y axis page: the driver box on a row of its own, then the pairs of
// choices, each pair on one row, as on the X stepper page. The tuning area puts
// its bars, the upload state and the chart on the rows below them.
void arrangeAxisY(TForm1 &form)
{
    QWidget *sheet = page(form, "spSkinTabSheet20");
    PlaceCells(sheet, ControlGrid(sheet),
               {{"CheckBoxDriverY", 0, 0, 4},
                {"RBYModeStepperStepFwd", 1, 0},
                {"RBYModeStepperStepRev", 1, 1},
                {"RBYModeStepperDirRise", 1, 2},
                {"RBYModeStepperDirFall", 1, 3},
                {"RBYModeStepperEnaHigh", 2, 0},
                {"RBYModeStepperEnaLow", 2, 1}});
}

// The tracker and positioning pages: caption, bar and value, two bars a row.
void arrangeTracker(TForm1 &form)
{
    QWidget *tracker = page(form, "TabSheet9");
    QGridLayout *grid = ControlGrid(tracker);
    PlaceCells(tracker, grid,
               {{"spSkinLabel29", 0, 0},       {"TrackBarMaxPowerTR", 0, 1}, {"LabelMaxPowerTR", 0, 2},
                {"spSkinLabel30", 0, 3},       {"TrackBarSetSpeedTR", 0, 4}, {"LabelGetSpeedTR", 0, 5},
                {"LabelKp_X_Print", 1, 0},     {"TrackBarSetKP", 1, 1},      {"LabelSetKP", 1, 2},
                {"LabelKi_X_Print", 1, 3},     {"TrackBarSetKI", 1, 4},      {"LabelSetKI", 1, 5},
                {"spSkinLabel31", 2, 0},       {"TrackBarIdentX", 2, 1},     {"LabelIdentX", 2, 2},
                {"spSkinLabel32", 2, 3},       {"TrackBarTrackX", 2, 4},     {"LabelTrackX", 2, 5},
                {"LabelTerkXL", 3, 0, 2},      {"LabelTerkXR", 3, 2, 2},     {"LabelTerkXLR", 3, 4, 2},
                {"CheckBoxStartTrack2", 4, 0, 6}, {"TrackerMonitor", 5, 0, 6}});
    StretchColumns(grid, {1, 4});

    QWidget *positioning = page(form, "TabSheet10");
    grid = ControlGrid(positioning);
    PlaceCells(positioning, grid,
               {{"spSkinLabel33", 0, 0}, {"TrackBarMaxPowerST", 0, 1}, {"LabelMaxPowerST", 0, 2},
                {"spSkinLabel35", 1, 0}, {"TrackBarStepPowST", 1, 1},  {"LabeMaxPowerST", 1, 2},
                {"spSkinLabel37", 2, 0}, {"TrackBarSetSpeedST", 2, 1}, {"LabelGetSpeedST", 2, 2},
                {"spSkinLabel38", 3, 0}, {"TrackBarSetKP_POS", 3, 1},  {"LabelSetKP_POS", 3, 2}});
    StretchColumns(grid, {1});
    for (QGridLayout *g : {ControlGrid(tracker), grid})
        for (int r = 0; r < g->rowCount(); ++r)
            for (int c : {2, 5})
                if (QLayoutItem *item = g->itemAtPosition(r, c); item && item->widget())
                    item->widget()->setMinimumWidth(item->widget()->fontMetrics().horizontalAdvance(
                        QStringLiteral("00000 mm/s")));
}

// The transport page: the controller's address after its caption; the speed test.
void arrangeTransport(TForm1 &form)
{
    QWidget *tcp = page(form, "spSkinTabSheet12");
    QGridLayout *grid = ControlGrid(tcp);
    PlaceCells(tcp, grid,
               {{"spSkinLabel39", 0, 0},
                {"EditClientIP1", 0, 1},
                {"EditClientIP2", 0, 2},
                {"EditClientIP3", 0, 3},
                {"EditClientIP4", 0, 4},
                {"\xD0\xA1" "BConnectToClient", 1, 0, 5}});
    StretchColumns(grid, {1, 2, 3, 4});
    QWidget *transport = page(form, "spSkinTabSheet10");
    QGridLayout *test = ControlGrid(transport);
    PlaceCells(transport, test, {{"spSkinLabel40", 0, 0}, {"CBSpeedTest", 0, 1}, {"LabelSpeedTestInfo", 0, 2}});
    StretchColumns(test, {2});
}

// The ports page: the profile list after its caption, its buttons beside it.
void arrangePorts(TForm1 &form)
{
    QWidget *sheet = page(form, "spSkinTabSheet11");
    QGridLayout *grid = ControlGrid(sheet);
    PlaceCells(sheet, grid,
               {{"spSkinLabel41", 0, 0},
                {"CBoxProfilePin", 0, 1},
                {"BtnAddProfilePin", 0, 2},
                {"BtnDeleteProfilePin", 0, 3},
                {"CB_AutoProfile", 0, 4}});
    StretchColumns(grid, {1});
}

} // namespace

void ArrangeMachineControls(TForm1 &form)
{
    arrangeLights(form);
    arrangeCoordinates(form);
    arrangeJog(form);
    arrangeLaser(form);
    arrangeJogSteps(form);
    arrangeOffsets(form);
    arrangeDriveModes(form);
    arrangeAxisY(form);
    arrangeTracker(form);
    arrangeTransport(form);
    arrangePorts(form);
}

} // namespace zrm
