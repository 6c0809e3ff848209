/*
 * A test passes FakeRoute::Api() to a link, which then opens, sends and closes through those
 * function objects, while the test plays the device by calling Status and Data. What the link
 * tells its window lands in RecordingHost, and what it passes to the print, firmware, tuning and
 * tracker areas lands in RecordingTargets. Unlike FakeRoute, these two recorders take no lock.
 * Calls the link has queued run only when the event loop turns, so a test goes through Drain or
 * WaitFor before it checks their effect.
 */
#pragma once
// Fixtures for the machine link tests: a scripted device link in place of
// tarnis, a main window that records what it is told, and recording targets.
#include "MachineLink.h"
#include "McuCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zrmtest {

using namespace zrm;

// The number is only a label in pointer form. Nothing here dereferences it; handles are just
// compared.
inline TRouteHandle FakeHandle(std::uintptr_t n) { return reinterpret_cast<TRouteHandle>(n); }

// A device link that opens numbered fake handles and records every call. The
// calls may come from the reopen worker, so everything is guarded.
class FakeRoute {
public:
    struct Init {
        int transport;
        QByteArray config;
        void *user;
    };

    // The function objects capture this, so the FakeRoute must outlive every copy of the returned
    // api.
    TRouteApi Api()
    {
        TRouteApi api;
        api.init = [this](int transport, const char *config, TRouteDataCallback onData,
                          TRouteStatusCallback onStatus, void *user) -> TRouteHandle {
            // The hook is copied under the lock and run after it is released, so it may itself
            // call Status, Data or Sent, which take the same non-recursive mutex.
            std::function<void(TRouteHandle)> during;
            TRouteHandle h = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A failing init is recorded too, and its callbacks replace the earlier ones.
                // QByteArray copies the text, so config need not outlive the call.
                m_inits.push_back({transport, QByteArray(config), user});
                m_onData = onData;
                m_onStatus = onStatus;
                m_user = user;
                // The counter is raised before use, so the first handle is 0x101. A failed init
                // uses up no number and returns null, which the hook then receives as well.
                if (!m_failInit)
                    h = FakeHandle(++m_nextHandle);
                during = m_duringInit;
            }
            if (during)
                during(h);
            return h;
        };
        api.send = [this](TRouteHandle h, const std::uint8_t *data, int len) -> int {
            bool ok = false;
            int failError = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ok = m_sendOk;
                failError = m_sendFailError;
                // Only accepted reports are kept; a refused send leaves no trace in Sent().
                if (ok)
                    m_sent.push_back({h, TMcuReport::FromBytes(data, std::size_t(len))});
            }
            if (ok) {
                // Runs after the lock scope, because Status locks m_mutex itself. The callback
                // therefore arrives before send has returned to its caller.
                Status(1, 1, 0, 0);
                return 64;
            }
            // With failError 0 the send is refused silently: the caller gets -1 and no status
            // event.
            if (failError)
                Status(0, 900, failError, 0); // on the calling thread, as the library does
            return -1;
        };
        api.close = [this](TRouteHandle h) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Closing only records the handle. The callbacks stay, so Status and Data still reach
            // the last opened link after its close, and a handle closed twice appears twice.
            m_closed.push_back(h);
        };
        return api;
    }

    // Calls the status callback of the last opened link.
    void Status(int state, int event, int error, int sysError)
    {
        TRouteStatusCallback cb;
        void *user;
        {
            // Only the copying is guarded. The callback runs unlocked because it may send or close
            // in response, which needs the mutex again.
            std::lock_guard<std::mutex> lock(m_mutex);
            cb = m_onStatus;
            user = m_user;
        }
        // A local of this call, so the pointer handed over is valid only until the callback
        // returns.
        const RouteStatusInfo info{state, event, error, sysError};
        if (cb)
            cb(&info, user);
    }
    // Calls the data callback of the last opened link.
    void Data(const std::uint8_t *data, int len)
    {
        TRouteDataCallback cb;
        void *user;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cb = m_onData;
            user = m_user;
        }
        if (cb)
            cb(data, len, user);
    }
    void Data(const TMcuReport &r) { Data(r.data(), int(r.size())); }

    // failError matters only while ok is false; leaving it out resets it to 0.
    void SetSendOk(bool ok, int failError = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sendOk = ok;
        m_sendFailError = failError;
    }
    void SetFailInit(bool fail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failInit = fail;
    }
    // Runs inside init, after the handle was made (on the thread that calls init).
    void SetDuringInit(std::function<void(TRouteHandle)> f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_duringInit = std::move(f);
    }

    std::vector<std::pair<TRouteHandle, TMcuReport>> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<TMcuReport> SentReports()
    {
        // No lock here: Sent() takes it, and locking twice on one thread would hang or worse.
        std::vector<TMcuReport> out;
        for (const auto &s : Sent())
            out.push_back(s.second);
        return out;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }
    std::vector<Init> Inits()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inits;
    }
    std::vector<TRouteHandle> Closed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    std::mutex m_mutex;
    std::vector<Init> m_inits;
    std::vector<std::pair<TRouteHandle, TMcuReport>> m_sent;
    std::vector<TRouteHandle> m_closed;
    TRouteDataCallback m_onData = nullptr;
    TRouteStatusCallback m_onStatus = nullptr;
    void *m_user = nullptr;
    std::uintptr_t m_nextHandle = 0x100;
    bool m_sendOk = true;
    int m_sendFailError = 0;
    bool m_failInit = false;
    std::function<void(TRouteHandle)> m_duringInit;
};

// The main window as the link sees it: every call goes into Log, in order.
class RecordingHost : public TMachineLinkHost {
public:
    void SetLinkStatusText(const QString &text) override
    {
        LinkStatus = text;
        Log << "status:" + text;
    }
    void SetControllerStateText(const QString &text) override
    {
        ControllerState = text;
        Log << "state:" + text;
    }
    void SetControllerControlsEnabled(bool enabled) override
    {
        ControlsEnabled = enabled;
        Log << (enabled ? "controls:on" : "controls:off");
    }
    void SetPollTimerActive(bool active) override
    {
        PollActive = active;
        Log << (active ? "poll:on" : "poll:off");
    }
    void SetTuningUploadLabels(const QString &text) override { Log << "tuning:" + text; }
    bool OffsetSheetShowing() override { return OffsetSheet; }
    // The two shift labels keep just their latest text and add nothing to Log.
    void SetShiftLaserLabelX(const QString &text) override { ShiftX = text; }
    void SetShiftLaserLabelY(const QString &text) override { ShiftY = text; }
    bool TrackerBoxChecked() override { return TrackerBox; }
    bool SpeedTestChecked() override { return SpeedTest; }

    QStringList Log;
    QString LinkStatus, ControllerState, ShiftX, ShiftY;
    bool ControlsEnabled = false;
    bool PollActive = false;
    bool OffsetSheet = false;
    bool TrackerBox = false;
    bool SpeedTest = false;
};

// Records which area got which report.
class RecordingTargets : public TPrintJobTarget,
                         public TFirmwareTarget,
                         public TTuningTarget,
                         public TTrackerTarget {
public:
    explicit RecordingTargets(RecordingHost *host = nullptr) : m_host(host) {}

    bool IsPrinting() override { return Printing; }
    // Copies the link state and the window log as they are at this moment, so a test can tell what
    // the link had already done before it reported the end of the print.
    void OnPrintEnd(TMachineLink &link, int status) override
    {
        PrintEndStatus = status;
        OnlineAtPrintEnd = link.ControllerOnline();
        HostLogAtPrintEnd = m_host ? m_host->Log : QStringList();
        Printing = false;
    }
    void HandlePrintReport(TMachineLink &, const TMcuReport &r) override { Got << "print:" + code(r); }
    void UpdatePositionsInfo(TMachineLink &) override { ++PositionUpdates; }
    void UpdateSpeed(TMachineLink &, std::uint16_t period) override { Periods.push_back(period); }
    void HandleGetInfo(TMachineLink &, const TMcuReport &r) override
    {
        Got << "firmware:" + code(r);
        InfoReplies.push_back(r);
    }
    void HandleFlashErase(TMachineLink &, const TMcuReport &r) override { Got << "firmware:" + code(r); }
    void HandleFlashWrite(TMachineLink &, const TMcuReport &r) override { Got << "firmware:" + code(r); }
    void HandleTuningReport(TMachineLink &, const TMcuReport &r) override { Got << "tuning:" + code(r); }
    bool EngineExists() override { return Engine; }
    void ProcessPacket(TMachineLink &, const std::uint8_t *data, std::uint16_t size) override
    {
        // The tracker gets raw bytes instead of a report; the command code is read from byte 1, so
        // data must hold at least two bytes.
        Got << QStringLiteral("tracker:%1:%2").arg(McuCommandName(data[1])).arg(size);
    }

    bool Printing = false;
    int PrintEndStatus = -1;
    // Starts as true so that a check for false passes only if OnPrintEnd really ran with the link
    // off line.
    bool OnlineAtPrintEnd = true;
    QStringList HostLogAtPrintEnd;
    int PositionUpdates = 0;
    std::vector<std::uint16_t> Periods;
    std::vector<TMcuReport> InfoReplies;
    bool Engine = false;
    QStringList Got;

private:
    static QString code(const TMcuReport &r) { return McuCommandName(r.Command()); }
    // Not owned; may be null, and then HostLogAtPrintEnd stays empty.
    RecordingHost *m_host;
};

// Targets bundle that hands every area to one recorder.
inline TMachineTargets TargetsOf(const std::shared_ptr<RecordingTargets> &t)
{
    TMachineTargets targets;
    // All four areas point at one object, so Got shows their reports in one common order.
    targets.print = t;
    targets.firmware = t;
    targets.tuning = t;
    targets.tracker = t;
    return targets;
}

// Runs queued calls until pred holds or the time is up.
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any event, and one met in the last pass still counts.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets every call that is already queued run.
inline void Drain()
{
    // A call that runs may queue another; the later passes pick up such follow-ups. Work on
    // another thread is not waited for, which is what WaitFor is for.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Opens the HID link to the controller and brings it on line (the library's
// "connected" event), with every queued call run.
inline void BringOnline(TMachineLink &link, FakeRoute &route)
{
    TRouteChoice c;
    c.Open = true;
    c.Config = "0462:573C";
    // Must come before Status, which uses the callbacks that init stored.
    link.ApplyRouteConnection(c);
    route.Status(1, 100, 0, 0);
    Drain();
}

inline TMcuReport Report(std::uint8_t code)
{
    TMcuReport r;
    r.SetCommand(code);
    return r;
}

// English texts for the keys the link shows.
inline TTextLookup EnglishLookup()
{
    // An unlisted key comes back unchanged, so it shows up as itself in the label.
    return [](const QString &key) -> QString {
        if (key == "TCP_Err_Unknown")
            return "Error %d (sys: %d)";
        if (key == "TCP_Err_SendFailed")
            return "TCP: send error";
        if (key == "TCP_Connected")
            return "Connected";
        return key;
    };
}

} // namespace zrmtest
