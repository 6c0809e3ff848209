#pragma once
// The machine area's side of the main window's controls.
//
// TMachineControls finds the window's controls by their names (cached; a control
// that is gone is looked up again), sets the ranges of the drive and motion bars
// of the X and Y axis pages, reads the X drive page and applies the layout its
// mode asks for (GetMotorXParams), and takes the snapshots of the settings
// controls that SET_X, SET_Y and SET_PARAM are built from.
//
// TMachineWindowHost is the main window as the machine link sees it: the link
// status panel, the controller state panel SSPanel1, the controls that work only
// with the controller on line, the poll timer and the few controls the dispatch
// reads. A control the window lacks is skipped.
//
// Everything runs on the main thread.
#include "AxisScales.h"
#include "ParameterReports.h"
#include "ReportTargets.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractSlider;

namespace zrm {

class TMachineLink;

// A bar's range as the form gives it.
struct TBarRange {
    const char *name;
    int min;
    int max;
};
// The drive and motion bars of the X and Y axis pages.
const std::vector<TBarRange> &MachineBarRanges();

// The controls that MK_ONline enables and MK_OFFline disables.
const QStringList &ControllerDependentControls();

TTrackBarState TrackBarStateOf(const QAbstractSlider *bar);
// The two scales applied to a bar of the window (a missing bar reads as 0..10 at 0).
int TrackBarLogValue(const QAbstractSlider *bar);
int TrackBarSpeedValue(const QAbstractSlider *bar, double stepsPerMm);

class TMachineControls {
public:
    explicit TMachineControls(QWidget *root);

    QWidget *Root() const { return m_root; }
    // The child of root with this objectName and type, or nullptr.
    template <class T> T *Get(const QString &name) const { return qobject_cast<T *>(find(name)); }

    // Sets the ranges of the bars of MachineBarRanges(); returns the names
    // of the bars that were found (their values can be loaded from now on).
    QStringList SetupBars();

    // The X drive page as it stands.
    TXDrivePageState ReadXDrivePage() const;
    // Power-bar maxima and the visible tuning pages of a mode.
    void ApplyXDriveLayout(const TXDriveLayout &layout);
    // Reads the drive page and applies its layout; the mode of the active page.
    // It does not store the mode in XMotorMode.
    TXMotorModeParams GetMotorXParams();

    // Snapshots for the parameter reports.
    TSetXSettings ReadSetXSettings();
    TSetYSettings ReadSetYSettings() const;
    // The LED phase comes from the link, the laser frequency and the pin table from
    // the link's laser and pin sources.
    TSetParamSettings ReadSetParamSettings(TMachineLink &link) const;

    bool Checked(const QString &name) const;
    int Position(const QString &name) const;
    TTrackBarState Bar(const QString &name) const;

private:
    QObject *find(const QString &name) const;

    QPointer<QWidget> m_root;
    mutable QHash<QString, QPointer<QObject>> m_cache;
};

class TMachineWindowHost : public TMachineLinkHost {
public:
    explicit TMachineWindowHost(TMachineControls &controls) : m_controls(controls) {}

    void SetLinkStatusText(const QString &text) override;
    void SetControllerStateText(const QString &text) override;
    void SetControllerControlsEnabled(bool enabled) override;
    void SetPollTimerActive(bool active) override;
    void SetTuningUploadLabels(const QString &text) override;
    bool OffsetSheetShowing() override;
    void SetShiftLaserLabelX(const QString &text) override;
    void SetShiftLaserLabelY(const QString &text) override;
    bool TrackerBoxChecked() override;
    bool SpeedTestChecked() override;

private:
    void setText(const QString &name, const QString &text);
    TMachineControls &m_controls;
};

} // namespace zrm
