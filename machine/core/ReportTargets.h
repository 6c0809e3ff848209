#pragma once
// Who the machine link hands its work to.
//
// TMachineLinkHost is the main window: the panels, controls and timers that the
// link state drives, and the few controls the dispatch reads. The other
// interfaces are the areas that take over received reports or feed the
// parameter reports (print job, firmware update, tuning tables, tracker, laser,
// pin table, jog keys). Every method has a harmless default, so the link works
// before an area exists; an area plugs in by deriving from its interface.
// Everything runs on the main thread.
#include "McuReport.h"
#include "ParameterReports.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace zrm {

class TMachineLink;

class TMachineLinkHost {
public:
    virtual ~TMachineLinkHost() = default;
    // The link status panel (spSkinStatusPanel4).
    virtual void SetLinkStatusText(const QString &text) { (void)text; }
    // The controller state panel (SSPanel1).
    virtual void SetControllerStateText(const QString &text) { (void)text; }
    // The controls and panels that work only with the controller on line
    // (the tracker boxes, jog and position buttons, laser controls, ...).
    virtual void SetControllerControlsEnabled(bool enabled) { (void)enabled; }
    // The poll timer TimUdateDataHID.
    virtual void SetPollTimerActive(bool active) { (void)active; }
    // The upload state labels of the tuning tables (Label_X_SEND_IFO, Label_Y_SEND_IFO).
    virtual void SetTuningUploadLabels(const QString &text) { (void)text; }
    // The camera-laser offset sheet (TabSheet11) is showing, and its two labels.
    virtual bool OffsetSheetShowing() { return false; }
    virtual void SetShiftLaserLabelX(const QString &text) { (void)text; }
    virtual void SetShiftLaserLabelY(const QString &text) { (void)text; }
    // CheckBoxStartTrack, the tracker box.
    virtual bool TrackerBoxChecked() { return false; }
    // CBSpeedTest, the link speed test box.
    virtual bool SpeedTestChecked() { return false; }
};

// The print job: PRINT_DATA and PRINT_CONTROL replies, the position labels and
// the carriage speed.
class TPrintJobTarget {
public:
    virtual ~TPrintJobTarget() = default;
    virtual bool IsPrinting() { return false; }
    // Ends a running job with a status (2: the controller went off line).
    virtual void OnPrintEnd(TMachineLink &link, int status)
    {
        (void)link;
        (void)status;
    }
    virtual void HandlePrintReport(TMachineLink &link, const TMcuReport &report)
    {
        (void)link;
        (void)report;
    }
    virtual void UpdatePositionsInfo(TMachineLink &link) { (void)link; }
    // The step period of a SET_X reply.
    virtual void UpdateSpeed(TMachineLink &link, std::uint16_t stepPeriod)
    {
        (void)link;
        (void)stepPeriod;
    }
    // The mean carriage speed in mm/s of the recent samples (0 when too slow).
    virtual double GetAverageSpeed() { return 0.0; }
};

// Identification and firmware update: GET_INFO, FLASH_ERASE and FLASH_WRITE replies.
class TFirmwareTarget {
public:
    virtual ~TFirmwareTarget() = default;
    virtual void HandleGetInfo(TMachineLink &link, const TMcuReport &report)
    {
        (void)link;
        (void)report;
    }
    virtual void HandleFlashErase(TMachineLink &link, const TMcuReport &report)
    {
        (void)link;
        (void)report;
    }
    virtual void HandleFlashWrite(TMachineLink &link, const TMcuReport &report)
    {
        (void)link;
        (void)report;
    }
    // The controller went off line (after it counts as off line) or the link is
    // being reconnected.
    virtual void ControllerOffline(TMachineLink &link) { (void)link; }
};

// Motion tuning tables: USB_TUNING_Y and USB_TUNING_X replies.
class TTuningTarget {
public:
    virtual ~TTuningTarget() = default;
    // The identification offered no firmware update and the poll runs: the
    // tables go to the controller.
    virtual void StartUpload(TMachineLink &link) { (void)link; }
    virtual void HandleTuningReport(TMachineLink &link, const TMcuReport &report)
    {
        (void)link;
        (void)report;
    }
    // The controller went off line (after it counts as off line) or the link is
    // being reconnected: a running upload ends.
    virtual void ControllerOffline(TMachineLink &link) { (void)link; }
};

// The tracker chart engine: TRACK_DATA samples.
class TTrackerTarget {
public:
    virtual ~TTrackerTarget() = default;
    // The engine exists (the tracker runs).
    virtual bool EngineExists() { return false; }
    virtual void ProcessPacket(TMachineLink &link, const std::uint8_t *data, std::uint16_t size)
    {
        (void)link;
        (void)data;
        (void)size;
    }
    // The link has come on line (at the end of WMRouteOnline).
    virtual void LinkOnline(TMachineLink &link) { (void)link; }
};

// The laser PWM frequencies by item of the frequency box.
class TLaserSource {
public:
    virtual ~TLaserSource() = default;
    virtual std::int32_t LaserFrequencyHz(int item)
    {
        (void)item;
        return 0;
    }
    // The controller went off line (after it counts as off line) or the link is
    // being reconnected.
    virtual void ControllerOffline(TMachineLink &link) { (void)link; }
    // The controller is on line again and identified, in application mode.
    virtual void ControllerIdentified(TMachineLink &link) { (void)link; }
};

// The controller's pin table.
class TPinTableSource {
public:
    virtual ~TPinTableSource() = default;
    virtual std::array<TPinEntryBytes, kPinCount> PinTable() { return {}; }
};

struct TMachineTargets {
    std::shared_ptr<TPrintJobTarget> print;
    std::shared_ptr<TFirmwareTarget> firmware;
    std::shared_ptr<TTuningTarget> tuning;
    std::shared_ptr<TTrackerTarget> tracker;
    std::shared_ptr<TLaserSource> laser;
    std::shared_ptr<TPinTableSource> pins;
    std::shared_ptr<TJogFieldWriter> jog;

    // Every empty member gets its no-op default.
    void FillDefaults();
};

} // namespace zrm
