#pragma once
// TTuningUpload: the acceleration tables on their way to the controller.
//
// An upload sends the Y table in USB_TUNING_Y reports of up to 25 values, each
// report answered by the controller with the number of values it holds, then
// the X table in USB_TUNING_X reports the same way. While it runs it holds the
// poll (TPollHold::TuningUpload), so no parameter report comes between.
//
//   idle -> Y running -> X running -> done
//   Y running or X running -> failed: no reply in time, a failed send, or a
//   count still short after the last value.
//
// Exactly one report is in flight at a time. Each waits ReplyTimeoutMs for its
// reply; silence ends the upload without a resend (a repeated report could shift
// the controller's table). A failed upload leaves its axis "not updated" and
// releases the poll; the next identification uploads again. A new upload asked
// for while a report is in flight starts, from entry 0 of Y with the tables as
// they are then, once that reply (or its time-out) is in. Only a reply of the
// axis in flight moves the upload on; any other is only stored (the link has
// copied it into its buffer already). Going off line ends the upload.
// Main thread only.
#include "LinkTexts.h"
#include "ReportTargets.h"
#include "TuningTables.h"

#include <QString>
#include <QTimer>

#include <functional>

namespace zrm
{

class TTuningUpload : public TTuningTarget
{
public:
    enum class TState { Idle, YRunning, XRunning, Done, Failed };
    enum class TAxis { Y, X };

    struct TEnvironment {
        // The tables to send (read as the reports are built).
        const TTuningTables *tables = nullptr;
        // N of an axis: the acceleration steps bar of its page.
        std::function<int(TAxis)> accelSteps;
        // Label_Y_SEND_IFO / Label_X_SEND_IFO.
        std::function<void(TAxis, const QString &)> setLabel;
        TTextLookup lookup;
    };

    static constexpr int kValuesPerReport = 25;
    static constexpr int kDefaultReplyTimeoutMs = 1000;

    TTuningUpload();
    ~TTuningUpload() override;

    void SetEnvironment(TEnvironment env) { m_env = std::move(env); }
    void SetReplyTimeoutMs(int ms) { m_replyTimer.setInterval(ms); }

    // Starts an upload (nothing while the controller is off line).
    void Write_USB_TUNING_Y(TMachineLink &link);

    // TTuningTarget.
    void StartUpload(TMachineLink &link) override { Write_USB_TUNING_Y(link); }
    void HandleTuningReport(TMachineLink &link, const TMcuReport &report) override;
    void ControllerOffline(TMachineLink &link) override;

    // The language changed: the two labels again in it (not while off line).
    void RetranslateLabels();

    TState State() const { return m_state; }
    bool InFlight() const { return m_inFlight; }
    // Values sent so far in the running upload.
    int TuningSentY = 0;
    int TuningSentX = 0;

private:
    void begin(TMachineLink &link);
    void Write_USB_TUNING_X(TMachineLink &link);
    // The next up to 25 values of the axis; false when the send failed.
    bool sendNext(TMachineLink &link, TAxis axis);
    void replyTimedOut();
    void fail(TMachineLink &link);
    void label(TAxis axis, const char *key);
    int steps(TAxis axis) const;

    TEnvironment m_env;
    TState m_state = TState::Idle;
    TAxis m_axis = TAxis::Y;
    bool m_inFlight = false;
    bool m_restart = false;
    TMachineLink *m_link = nullptr; // the link of the report in flight
    // The key each label shows, empty while the link's "Off Line" stands there.
    const char *m_labelKey[2] = {nullptr, nullptr};
    QTimer m_replyTimer;
};

} // namespace zrm
