/*
 * Reaches the window's controls by object name and turns them into plain values for the rest of
 * the machine code. Each access goes through Get and the cache in find, and a control that is not
 * found reads as unchecked, 0 or page -1, or is skipped on writing. SetupBars should run before
 * stored values are loaded, since a bar clamps its value to its range. The Read methods copy the
 * controls into setting structures; the one for X also changes the window, because finding the
 * drive mode applies that mode's layout. TMachineWindowHost works through the same lookup to show
 * what the link reports.
 */
#include "MachineControls.h"

#include "MachineLink.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace zrm {

// Each name must match the objectName of a slider in the window, because SetupBars looks the bars
// up by it; an entry without a match is passed over. The table is built on the first call and
// shared by reference afterwards.
const std::vector<TBarRange> &MachineBarRanges()
{
    static const std::vector<TBarRange> ranges = {
        // X drive page: the power limits of the two bridge modes.
        {"TBXModeDualMaxPower", 1, 1000},
        {"TBXModeSingleMaxPower", 1, 1000},
        // X tracker.
        {"TrackBarMaxPowerTR", 0, 1000},
        {"TrackBarSetKP", 0, 100},
        {"TrackBarSetKI", 0, 100},
        {"TrackBarSetSpeedTR", 30, 1500},
        {"TrackBarIdentX", 0, 2000},
        {"TrackBarTrackX", 1, 2000},
        // X positioning.
        {"TrackBarMaxPowerST", 0, 1000},
        {"TrackBarStepPowST", 1, 50},
        {"TrackBarSetSpeedST", 30, 200},
        {"TrackBarSetKP_POS", 1, 100},
        // X stepper.
        {"TrackBarPowerMaxX", 20, 5000},
        {"TrackBarPowerMinX", 20, 5000},
        {"TrackBarAccelX", 1, 1000},
        {"TrackBarKoefKX", 1, 200},
        {"TrackBarTrackX_Stepper", 1, 10000},
        // Y stepper.
        {"TrackBarPowerMaxY", 20, 5000},
        {"TrackBarPowerMinY", 20, 5000},
        {"TrackBarAccelY", 1, 1000},
        {"TrackBarKoefKY", 1, 200},
    };
    return ranges;
}

const QStringList &ControllerDependentControls()
{
    static const QStringList names = {
        "CheckBoxStartTrack", "CheckBoxStartTrack2", "ButtonMuveUP",      "ButtonMuveDOWN",
        "ButtonMuveLEFT",     "ButtonMuveRIGHT",     "ButtonResetXY",     "ButtonGotoXY0",
        "ButtonResetBias",    "ButtonGoBias",        "ButtonFlashLazer",  "ButtonCheckUdate",
        "ButtonResetMK",      "CheckBoxEnableLazer", "TrackBarLazerPower", "SPCoordinates",
        "SPAxesControl",      "SPLaserControl",
    };
    return names;
}

TTrackBarState TrackBarStateOf(const QAbstractSlider *bar)
{
    if (!bar)
        return {};
    return {bar->minimum(), bar->maximum(), bar->value()};
}

int TrackBarLogValue(const QAbstractSlider *bar) { return TrackBarLogValue(TrackBarStateOf(bar)); }

int TrackBarSpeedValue(const QAbstractSlider *bar, double stepsPerMm)
{
    return TrackBarSpeedValue(TrackBarStateOf(bar), stepsPerMm);
}

TMachineControls::TMachineControls(QWidget *root) : m_root(root) {}

// The cache is keyed by name alone, and the cast to the wanted type happens in Get, so asking for
// the wrong type yields nullptr even though the object exists. The search covers all descendants
// of the root, including timers and other objects that are not widgets.
QObject *TMachineControls::find(const QString &name) const
{
    if (!m_root)
        return nullptr;
    auto it = m_cache.find(name);
    // A QPointer turns null when its object is destroyed, so a dead entry fails this test and is
    // searched for again. The same holds for a name that was not found: its null entry does not
    // stop a later search.
    if (it != m_cache.end() && it.value())
        return it.value();
    QObject *o = m_root->findChild<QObject *>(name);
    m_cache.insert(name, o);
    return o;
}

bool TMachineControls::Checked(const QString &name) const
{
    const QAbstractButton *b = Get<QAbstractButton>(name);
    return b && b->isChecked();
}

int TMachineControls::Position(const QString &name) const
{
    const QAbstractSlider *s = Get<QAbstractSlider>(name);
    return s ? s->value() : 0;
}

TTrackBarState TMachineControls::Bar(const QString &name) const
{
    return TrackBarStateOf(Get<QAbstractSlider>(name));
}

// Run this before loading values: a QSlider starts with the range 0..99, so a stored 1500 set too
// early would be cut to 99. Setting the range also moves a value that lies outside it; a bar at 0
// given 20..5000 jumps to 20.
QStringList TMachineControls::SetupBars()
{
    QStringList names;
    for (const TBarRange &r : MachineBarRanges()) {
        const QString name = QString::fromLatin1(r.name);
        QAbstractSlider *bar = Get<QAbstractSlider>(name);
        if (!bar)
            continue;
        bar->setRange(r.min, r.max);
        names << name;
    }
    return names;
}

TXDrivePageState TMachineControls::ReadXDrivePage() const
{
    TXDrivePageState p;
    const QTabWidget *modes = Get<QTabWidget>("PageControlModesX");
    p.ActivePage = modes ? modes->currentIndex() : -1;
    p.DualEnaHigh = Checked("RBXModeDualEnaHigh");
    p.DualPWMInv = Checked("RBXModeDualPWMInv");
    p.DualEncInv = Checked("RBXModeDualEncInv");
    p.SingleEnaHigh = Checked("RBXModeSingleEnaHigh");
    p.SingleDirFall = Checked("RBXModeSingleDirFall");
    p.SinglePWMInv = Checked("RBXModeSinglePWMInv");
    p.SingleEncInv = Checked("RBXModeSingleEncInv");
    p.StepperEnaHigh = Checked("RBXModeStepperEnaHigh");
    p.StepperDirFall = Checked("RBXModeStepperDirFall");
    p.StepperStepRev = Checked("RBXModeStepperStepRev");
    p.DualMaxPower = Position("TBXModeDualMaxPower");
    p.SingleMaxPower = Position("TBXModeSingleMaxPower");
    return p;
}

// With Apply false the window stays exactly as it is. Otherwise the power maxima and the pages are
// handled independently, so a layout without a maximum still switches the pages.
void TMachineControls::ApplyXDriveLayout(const TXDriveLayout &layout)
{
    if (!layout.Apply)
        return;
    // Lowering the maximum also pulls down a bar that stands above it: with a new maximum of 500,
    // a bar at 800 moves to 500.
    if (layout.PowerBarMaximum) {
        for (const char *name : {"TrackBarMaxPowerST", "TrackBarMaxPowerTR"})
            if (QAbstractSlider *bar = Get<QAbstractSlider>(name))
                bar->setMaximum(*layout.PowerBarMaximum);
    }
    QTabWidget *pages = Get<QTabWidget>("PageControl3");
    if (!pages)
        return;
    // Hiding a tab keeps its page in the tab widget, so indexOf finds it again when a later mode
    // shows it. A page that is missing or sits in another tab widget gives index -1 and is left
    // alone.
    auto show = [pages, this](const char *name, bool visible) {
        QWidget *page = Get<QWidget>(name);
        const int index = page ? pages->indexOf(page) : -1;
        if (index >= 0 && pages->isTabVisible(index) != visible)
            pages->setTabVisible(index, visible);
    };
    show("TabSheet9", layout.ShowMotorPages);
    show("TabSheet10", layout.ShowMotorPages);
    show("TabSheet12", layout.ShowStepperPage);
}

TXMotorModeParams TMachineControls::GetMotorXParams()
{
    // The zrm:: prefix is needed because this method hides the free function of the same name,
    // which does the mapping from page state to mode and layout.
    const TXDriveMapping m = zrm::GetMotorXParams(ReadXDrivePage());
    ApplyXDriveLayout(m.Layout);
    return m.Params;
}

// Not const, because GetMotorXParams applies the layout on the way. It must stay ahead of the
// power bar reads, so that MaxPowerTR and MaxPowerST are taken after any new maximum has clamped
// them.
TSetXSettings TMachineControls::ReadSetXSettings()
{
    TSetXSettings s;
    // The stored mode and the mode of the open page are kept apart, as the two can differ until
    // XMotorMode is updated elsewhere.
    s.StoredMode = XMotorMode;
    s.PageMode = GetMotorXParams();
    const QTabWidget *modes = Get<QTabWidget>("PageControlModesX");
    s.DrivePage = modes ? modes->currentIndex() : -1;
    s.DualEnaHigh = Checked("RBXModeDualEnaHigh");
    s.SingleEnaHigh = Checked("RBXModeSingleEnaHigh");
    s.StepperEnaHigh = Checked("RBXModeStepperEnaHigh");
    s.DriverOn = Checked("CheckBoxDriverX");
    s.TrackerOn = Checked("CheckBoxStartTrack");
    s.AccelX = Position("TrackBarAccelX");
    s.TrackXStepper = Position("TrackBarTrackX_Stepper");
    s.IdentX = Position("TrackBarIdentX");
    s.TrackX = Position("TrackBarTrackX");
    s.MaxPowerTR = Position("TrackBarMaxPowerTR");
    s.MaxPowerST = Position("TrackBarMaxPowerST");
    s.StepPowST = Position("TrackBarStepPowST");
    // These are taken as whole states, minimum, maximum and value, which is the form the log and
    // speed scales work on; a bare position would lose the range.
    s.SetSpeedTR = Bar("TrackBarSetSpeedTR");
    s.SetSpeedST = Bar("TrackBarSetSpeedST");
    s.PowerMinX = Bar("TrackBarPowerMinX");
    s.SetKP = Position("TrackBarSetKP");
    s.SetKI = Position("TrackBarSetKI");
    s.SetKPPos = Position("TrackBarSetKP_POS");
    s.StepsPerMm = StepsPerMmX;
    return s;
}

TSetYSettings TMachineControls::ReadSetYSettings() const
{
    TSetYSettings s;
    s.PowerMaxY = Bar("TrackBarPowerMaxY");
    s.PowerMinY = Bar("TrackBarPowerMinY");
    s.AccelY = Position("TrackBarAccelY");
    s.DirRise = Checked("RBYModeStepperDirRise");
    s.StepFwd = Checked("RBYModeStepperStepFwd");
    s.EnaHigh = Checked("RBYModeStepperEnaHigh");
    s.DriverOn = Checked("CheckBoxDriverY");
    return s;
}

// The link's laser and pins targets must be set before this is called, since both are dereferenced
// here. Without a frequency box, index 0 is used.
TSetParamSettings TMachineControls::ReadSetParamSettings(TMachineLink &link) const
{
    TSetParamSettings s;
    s.Light1Enabled = Checked("CBoxEnableLight1");
    s.Light1 = Position("TBarLight1");
    s.Light2Enabled = Checked("CBoxEnableLight2");
    s.Light2 = Position("TBarLight2");
    s.LedInvert = Checked("CBLedStatusInvert");
    s.LedBlinkPhase = link.LedBlinkPhase;
    const QComboBox *freq = Get<QComboBox>("CBoxLazerLightFreq");
    s.LaserFrequencyHz = link.Targets().laser->LaserFrequencyHz(freq ? freq->currentIndex() : 0);
    s.PinTable = link.Targets().pins->PinTable();
    return s;
}

// --- the window as the link sees it ---------------------------------------------------

void TMachineWindowHost::setText(const QString &name, const QString &text)
{
    // Some status fields are labels and others may be buttons, so both types are tried; a control
    // of another type is left unchanged.
    if (QLabel *label = m_controls.Get<QLabel>(name))
        label->setText(text);
    else if (QAbstractButton *button = m_controls.Get<QAbstractButton>(name))
        button->setText(text);
}

void TMachineWindowHost::SetLinkStatusText(const QString &text) { setText("spSkinStatusPanel4", text); }

void TMachineWindowHost::SetControllerStateText(const QString &text) { setText("SSPanel1", text); }

void TMachineWindowHost::SetControllerControlsEnabled(bool enabled)
{
    for (const QString &name : ControllerDependentControls())
        if (QWidget *w = m_controls.Get<QWidget>(name))
            w->setEnabled(enabled);
}

// The timer is found like any control, so it must be a descendant of the root. Starting a timer
// that already runs restarts its interval.
void TMachineWindowHost::SetPollTimerActive(bool active)
{
    QTimer *timer = m_controls.Get<QTimer>("TimUdateDataHID");
    if (!timer)
        return;
    if (active)
        timer->start();
    else
        timer->stop();
}

void TMachineWindowHost::SetTuningUploadLabels(const QString &text)
{
    setText("Label_X_SEND_IFO", text);
    setText("Label_Y_SEND_IFO", text);
}

bool TMachineWindowHost::OffsetSheetShowing()
{
    const QWidget *sheet = m_controls.Get<QWidget>("TabSheet11");
    // Qt reports a widget as visible only if its ancestors are too, so this is false while another
    // tab covers the sheet, not just when the sheet itself is hidden.
    return sheet && sheet->isVisible();
}

void TMachineWindowHost::SetShiftLaserLabelX(const QString &text) { setText("LabelShiftLazerX", text); }

void TMachineWindowHost::SetShiftLaserLabelY(const QString &text) { setText("LabelShiftLazerY", text); }

bool TMachineWindowHost::TrackerBoxChecked() { return m_controls.Checked("CheckBoxStartTrack"); }

bool TMachineWindowHost::SpeedTestChecked() { return m_controls.Checked("CBSpeedTest"); }

} // namespace zrm
