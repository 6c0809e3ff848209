#pragma once
// TMachineLink: the program's side of the controller protocol.
//
// It keeps the report buffers and the link state of the main window, owns the
// one send path WriteHID, receives packets and status events from the device
// link, dispatches every received report by its command code, switches the
// window between on line and off line, and builds the periodic parameter
// reports SET_X, SET_Y and SET_PARAM.
//
// Threads: OnRouteData and OnRouteStatus run on the link's worker thread (and on
// the calling thread for the results of route_send and route_init). They only
// copy the packet, set or clear LinkUp and queue a window message for the main
// thread: the message (a packet travels by value) goes into a guarded queue and
// an event counter wakes the main thread's event loop, which hands every queued
// message in turn to WMRouteOnline, WMRouteOffline, WMRouteReconnect,
// WMRouteError or WMRouteData. Messages are always queued, also for an event
// reported inside WriteHID, and are handled in the order they were posted. No Qt
// object crosses threads. Everything else runs on the main thread.
//
// The link: ApplyRouteConnection closes the current link and opens the chosen
// one; ReopenLink closes and reopens it on a short-lived worker thread and
// installs the new handle by a call queued back to the main thread. After a
// failed send (HID write or TCP send error) the controller is taken off line and
// the link is reopened, because a link whose worker still reads would never
// report a fresh on-line event of its own.
//
// The link keeps count of the replies the controller owes (ReplyWatch.h): the
// poll asks PollMaySend before each periodic report, and a reply owed for 2 s
// with nothing received turns the link status from "Connected" to "Controller
// not answering" until the next report comes in. The link status panel always
// shows LinkStatusNow(), worked out from the last link event and that state.
#include "LinkTexts.h"
#include "McuReport.h"
#include "ParameterReports.h"
#include "PollGate.h"
#include "ReplyWatch.h"
#include "ReportBuffers.h"
#include "ReportTargets.h"
#include "tarnis.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QTimer;

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zrm {

// The device-link functions the link uses; the defaults are tarnis'. Tests put
// a scripted link in their place.
struct TRouteApi {
    std::function<TRouteHandle(int, const char *, TRouteDataCallback, TRouteStatusCallback, void *)> init =
        route_init;
    std::function<int(TRouteHandle, const std::uint8_t *, int)> send = route_send;
    std::function<void(TRouteHandle)> close = route_close;
};

// Which link to open.
struct TRouteChoice {
    bool Open = false;
    int Transport = ROUTE_TRANSPORT_HID;
    QByteArray Config;
    // The link status text when nothing is opened.
    TLinkText Status = LinkText::AutoConnectDisabled;
};

constexpr std::uint16_t kControllerTcpPort = 7790;
inline constexpr const char *kControllerHidConfig = "0462:573C";

// The link of the transport page: page 1 is the TCP client to
// "a.b.c.d:7790" (nothing is opened while the auto-connect box is unchecked),
// any other page USB HID "0462:573C". Tests reach a simulator on another port.
TRouteChoice ChooseRoute(int protocolTab, bool autoConnect, int ip1, int ip2, int ip3, int ip4,
                         std::uint16_t tcpPort = kControllerTcpPort);

class TMachineLink : public QObject {
    Q_OBJECT
public:
    // host may be null (nothing is shown). Empty targets get their no-op defaults.
    explicit TMachineLink(TMachineLinkHost *host, TMachineTargets targets = {}, TRouteApi api = {},
                          QObject *parent = nullptr);
    // Waits for a reopen that still runs and closes the link.
    ~TMachineLink() override;

    TMachineLink(const TMachineLink &) = delete;
    TMachineLink &operator=(const TMachineLink &) = delete;

    // One persistent buffer per command (see ReportBuffers.h).
    TReportBuffers ReportBuffers;
    // Reports sent plus reports received other than TRACK_DATA, since the rate
    // display last took it.
    int F_FPS_COUNTER = 0;
    // Poll ticks since the last GET_INFO request.
    int InfoRequestTicks = 0;
    // The pin table entry the next SET_PARAM carries (0..21).
    int PinSendIndex = 0;
    // The status LED phase SET_PARAM carries; toggled every 150 ms.
    bool LedBlinkPhase = false;

    // The carriage position of the controller's last SET_X and SET_Y replies
    // (0 before the first). Unlike the buffers' fields, which going off line
    // clears for the requests of the next connection, it stays until the
    // controller reports again: the position line shows where the carriage was
    // last seen, also while an update offer holds the poll after a reconnect.
    std::int32_t ReportedX() const { return m_reportedX; }
    std::int32_t ReportedY() const { return m_reportedY; }

    TRouteHandle LinkHandle() const { return m_handle; }
    bool LinkUp() const { return m_linkUp.load(); }
    bool ControllerOnline() const { return m_online.load(); }
    bool McuIdentified() const { return m_identified.load(); }
    // Set once a GET_INFO reply has been processed since the link came on line.
    void SetMcuIdentified(bool identified) { m_identified.store(identified); }

    TMachineTargets &Targets() { return m_targets; }
    // Every "poll on" goes through the gate (see PollGate.h).
    TPollGate &PollGate() { return m_pollGate; }
    // Replaces the translation lookup of the panel texts (default: the main window's).
    void SetTextLookup(TTextLookup lookup) { m_lookup = std::move(lookup); }
    // Replaces the millisecond clock of the reply watch (default: a steady clock).
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    // ---- Replies ----
    const TReplyWatch &Replies() const { return m_replies; }
    // The poll may add a periodic report: the controller owes no reply, or one
    // that is late (see ReplyWatch.h).
    bool PollMaySend() const { return m_replies.PollMaySend(m_clock()); }
    // False from 2 s of silence while a reply is owed until the next report comes.
    bool ControllerAnswering() const { return !m_notAnswering; }
    // Runs fn once the controller has answered (or passed) every report sent so
    // far: at once when nothing is owed, else on the reply that settles it, after
    // the reply time-out at the latest, or when the link changes.
    void WhenAnswered(std::function<void()> fn);
    // The watch's tick (every 100 ms): the silence and the late callers of WhenAnswered.
    void CheckReplies();

    // The link status panel's text of the moment, and putting it there.
    QString LinkStatusNow() const;
    void ShowLinkStatus();

    // The one send path. Sends the first min(len, 64) bytes, zero-filled to 64,
    // while the link is up and the controller on line; true only when the link
    // took all 64 bytes (then F_FPS_COUNTER counts it). No retry.
    bool WriteHID(const TMcuReport &buf);
    bool WriteHID(const std::uint8_t *data, std::size_t len);
    // A report straight through route_send on the current link (the tracker's
    // requests): not counted, no on-line check; -1 without a handle.
    int SendDirect(const TMcuReport &report);

    // The device-link callbacks; user is the TMachineLink.
    static void OnRouteData(const std::uint8_t *data, int len, void *user);
    static void OnRouteStatus(const RouteStatusInfo *status, void *user);

    // The window messages.
    void WMRouteOnline();
    void WMRouteOffline();
    void WMRouteReconnect();
    void WMRouteError(int error, int sysError);
    void WMRouteData(const TMcuReport &packet);

    // Dispatches one received report, which first counts as the controller's
    // answer (see Replies()); size is passed on to the tracker only.
    void ProcessRouteData(const std::uint8_t *data, std::uint16_t size);

    // Controller on line / off line: flags, controls, poll timer. Going off line
    // ends the connection as a reconnect does (see connectionEnded), then disables
    // the controls and clears the position, target, move and zero-request bytes of the SET_X
    // and SET_Y buffers, so that nothing stale goes out when it comes back.
    void MK_ONline();
    void MK_OFFline();

    // Build one parameter report in its buffer and send it; the result of WriteHID.
    bool PostSET_X(const TSetXSettings &settings);
    bool PostSET_Y(const TSetYSettings &settings);
    // Also advances PinSendIndex (modulo 22), whether the send succeeded or not.
    bool PostSET_PARAM(const TSetParamSettings &settings);

    // Closes the current link (clearing LinkUp, ControllerOnline, McuIdentified
    // and InfoRequestTicks) and opens the chosen one; link status
    // "TCP_WaitingConnection", "TCP_InitError" or the choice's own text.
    void ApplyRouteConnection(const TRouteChoice &choice);
    // Closes the link when one is open; clears the handle and LinkUp.
    void CloseLink();
    // Takes the current handle out of use and, on a worker thread, closes it and
    // opens choice (by default the link last chosen); the new handle is installed
    // by a call queued to the main thread, which emits ReconnectFinished. False
    // when a reopen already runs or there is nothing to open.
    bool ReopenLink();
    bool ReopenLink(const TRouteChoice &choice);
    bool ReconnectInProgress() const { return m_reopening; }
    // Blocks until a running reopen has finished; a link it opened is then
    // installed as the current one.
    void WaitForReconnectWorker();

signals:
    // A reopen has installed its handle (opened: the handle is set).
    void ReconnectFinished(bool opened);

private:
    // One window message on its way from a link thread to the main thread.
    struct TLinkMessage {
        enum Kind { lmData, lmOnline, lmOffline, lmReconnect, lmError, lmReopened } kind;
        TMcuReport packet;
        int error = 0;
        int sysError = 0;
        quint64 generation = 0;
    };
    // Any thread: appends the message and wakes the main thread.
    void post(TLinkMessage message);
    // Main thread: handles the queued messages, oldest first.
    void deliverLinkMessages();
    void handle(const TLinkMessage &m);

    // Whatever ends the connection (off line, a reconnect): the controller counts
    // as off line, the laser, firmware and tuning areas end what they ran on it,
    // a running print ends with status 2, every poll hold is dropped with the poll
    // off, and nothing is owed any more.
    void connectionEnded();
    QString text(const TLinkText &t) const { return LinkStatusText(t, m_lookup); }
    void setStatus(const TLinkText &t);
    // Nothing owed any more (every link change); the callers of WhenAnswered run.
    void resetReplies();
    void runAnswered(bool all);
    void clearMotionFields();
    void finishReopen(quint64 generation);
    // Joins a finished or running worker and takes its result: closed when
    // install is false, else installed.
    void collectReopen(bool install);
    void installHandle(TRouteHandle handle);

    TMachineLinkHost *m_host;
    TMachineLinkHost m_nullHost;
    TMachineTargets m_targets;
    TRouteApi m_api;
    TTextLookup m_lookup;
    TPollGate m_pollGate;

    // The replies owed, the clock they are timed with, the watch's timer and the
    // callers of WhenAnswered (each with the mark it waits for and its deadline).
    TReplyWatch m_replies;
    std::function<std::int64_t()> m_clock;
    QTimer *m_watchTimer = nullptr;
    bool m_notAnswering = false;
    std::int32_t m_reportedX = 0; // see ReportedX
    std::int32_t m_reportedY = 0;
    struct TAnsweredCall {
        std::uint64_t mark;
        std::int64_t deadlineMs;
        std::function<void()> fn;
    };
    std::vector<TAnsweredCall> m_answeredCalls;

    // The last link status: a text, or the error of Event 900.
    TLinkText m_status{nullptr, nullptr};
    bool m_statusIsError = false;
    int m_statusError = 0;
    int m_statusSysError = 0;

    TRouteHandle m_handle = nullptr;
    TRouteChoice m_choice; // the link last chosen
    // Written by the link's worker thread as well.
    std::atomic<bool> m_linkUp{false};
    std::atomic<bool> m_online{false};
    std::atomic<bool> m_identified{false};

    // Messages from the link threads, oldest first, and the event counter that
    // wakes the main thread for them.
    std::mutex m_messagesMutex;
    std::deque<TLinkMessage> m_messages;
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;

    // The reopen worker and its result.
    std::thread m_reopenThread;
    std::mutex m_reopenMutex;
    TRouteHandle m_reopenResult = nullptr;
    bool m_reopenHasResult = false;
    quint64 m_generation = 0;
    bool m_reopening = false;
    // An on-line event that arrived while a reopen had not yet installed its handle.
    bool m_onlineDeferred = false;
};

} // namespace zrm
