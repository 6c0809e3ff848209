/*
 * Carries reports between the controller and the program's targets. The route library's callbacks
 * may run on a worker thread, so they update the link-up flag, queue a message and wake the event
 * loop through an event counter; the handlers then run in the object's own thread, where the
 * targets and the host are called. WriteHID sends while the link is up, on line and has a handle.
 * Reopening happens on a second thread, whose handle is installed or closed by collectReopen. A
 * lost connection passes through connectionEnded, which tells the targets and releases the
 * callbacks queued by WhenAnswered.
 */
#include "MachineLink.h"

#include "AxisScales.h"
#include "McuCommands.h"
#include "RouteEvents.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zrm {

// Fills the gaps with base-class objects, so the rest of the link calls its targets without null
// checks.
void TMachineTargets::FillDefaults()
{
    if (!print)
        print = std::make_shared<TPrintJobTarget>();
    if (!firmware)
        firmware = std::make_shared<TFirmwareTarget>();
    if (!tuning)
        tuning = std::make_shared<TTuningTarget>();
    if (!tracker)
        tracker = std::make_shared<TTrackerTarget>();
    if (!laser)
        laser = std::make_shared<TLaserSource>();
    if (!pins)
        pins = std::make_shared<TPinTableSource>();
    if (!jog)
        jog = std::make_shared<TJogFieldWriter>();
}

TRouteChoice ChooseRoute(int protocolTab, bool autoConnect, int ip1, int ip2, int ip3, int ip4, std::uint16_t tcpPort)
{
    TRouteChoice c;
    if (protocolTab == 1) {
        if (!autoConnect) {
            c.Open = false;
            c.Status = LinkText::AutoConnectDisabled;
            return c;
        }
        c.Open = true;
        c.Transport = ROUTE_TRANSPORT_TCP;
        c.Config = QByteArray::number(ip1) + '.' + QByteArray::number(ip2) + '.' + QByteArray::number(ip3) +
                   '.' + QByteArray::number(ip4) + ':' + QByteArray::number(tcpPort);
        return c;
    }
    c.Open = true;
    c.Transport = ROUTE_TRANSPORT_HID;
    c.Config = kControllerHidConfig;
    return c;
}

TMachineLink::TMachineLink(TMachineLinkHost *host, TMachineTargets targets, TRouteApi api, QObject *parent)
    : QObject(parent), m_host(host ? host : &m_nullHost), m_targets(std::move(targets)), m_api(std::move(api)),
      m_lookup(MainWindowTextLookup()),
      m_pollGate([this](bool active) { m_host->SetPollTimerActive(active); }, [this] { return m_online.load(); }),
      m_clock([] {
          // Monotonic time: setting the wall clock neither triggers nor delays the reply
          // time-outs.
          return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
      })
{
    m_targets.FillDefaults();
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(100);
    connect(m_watchTimer, &QTimer::timeout, this, [this] { CheckReplies(); });
    m_watchTimer->start();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::runtime_error("machine link: no event counter for the link messages");
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { deliverLinkMessages(); });
}

TMachineLink::~TMachineLink()
{
    // No callback of a link comes after route_close has returned, and the
    // reopen worker is joined first, so nothing reaches this object once it is gone.
    collectReopen(false);
    CloseLink();
    // The notifier goes before its descriptor is closed, so it does not watch a dead or reused
    // number.
    delete m_wakeNotifier;
    ::close(m_wakeFd);
}

void TMachineLink::setStatus(const TLinkText &t)
{
    m_status = t;
    m_statusIsError = false;
    ShowLinkStatus();
}

// An error outranks a normal status, and the not-answering text replaces just the Connected one.
// The text is resolved at the time of the call, so calling ShowLinkStatus again picks up whatever
// the lookup returns then.
QString TMachineLink::LinkStatusNow() const
{
    if (m_statusIsError)
        return RouteErrorText(m_statusError, m_statusSysError, m_lookup);
    if (!m_status.key)
        return QString();
    if (m_notAnswering && std::strcmp(m_status.key, LinkText::Connected.key) == 0)
        return text(LinkText::NotAnswering);
    return text(m_status);
}

void TMachineLink::ShowLinkStatus()
{
    if (m_statusIsError || m_status.key)
        m_host->SetLinkStatusText(LinkStatusNow());
}

// --- replies ---------------------------------------------------------------------

void TMachineLink::WhenAnswered(std::function<void()> fn)
{
    if (!fn)
        return;
    // With nothing outstanding the callback runs before this method returns; otherwise it waits
    // for the reports sent up to now, or for the time-out, whichever comes first.
    if (m_replies.AnsweredUpTo(m_replies.Mark())) {
        fn();
        return;
    }
    m_answeredCalls.push_back({m_replies.Mark(), m_clock() + TReplyWatch::kReplyTimeoutMs, std::move(fn)});
}

void TMachineLink::CheckReplies()
{
    // m_notAnswering makes the switch happen once per silence; the next received report clears it
    // in ProcessRouteData.
    if (m_online.load() && !m_notAnswering && m_replies.Silent(m_clock())) {
        m_notAnswering = true;
        ShowLinkStatus();
    }
    runAnswered(false);
}

void TMachineLink::runAnswered(bool all)
{
    if (m_answeredCalls.empty())
        return;
    const std::int64_t now = m_clock();
    // Due callbacks leave the list before they run: one that calls WhenAnswered again would
    // otherwise change the list under the loop. Its new entry waits for a later pass.
    std::vector<std::function<void()>> due;
    for (auto it = m_answeredCalls.begin(); it != m_answeredCalls.end();) {
        if (all || m_replies.AnsweredUpTo(it->mark) || now >= it->deadlineMs) {
            due.push_back(std::move(it->fn));
            it = m_answeredCalls.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &fn : due)
        fn();
}

void TMachineLink::resetReplies()
{
    m_replies.Clear();
    m_notAnswering = false;
    // A callback released here has not necessarily had its answer, so it must check the link
    // itself if it needs one.
    runAnswered(true);
}

// --- sending -----------------------------------------------------------------

bool TMachineLink::WriteHID(const TMcuReport &buf) { return WriteHID(buf.data(), buf.size()); }

bool TMachineLink::WriteHID(const std::uint8_t *data, std::size_t len)
{
    if (!m_linkUp.load() || !m_online.load() || !m_handle)
        return false;
    const TMcuReport packet = TMcuReport::FromBytes(data, len);
    if (m_api.send(m_handle, packet.data(), int(kMcuReportSize)) != int(kMcuReportSize))
        return false; // the library reports why as a status event
    // Noted after a complete send, so a failed one does not start a wait for a reply that cannot
    // come.
    m_replies.Sent(packet.Command(), m_clock());
    ++F_FPS_COUNTER;
    return true;
}

// --- link callbacks (worker thread, or the caller of route_send / route_init) ---

void TMachineLink::OnRouteData(const std::uint8_t *data, int len, void *user)
{
    auto *self = static_cast<TMachineLink *>(user);
    if (!self || !data || len < int(kMcuReportSize))
        return;
    TLinkMessage m{TLinkMessage::lmData, TMcuReport::FromBytes(data, kMcuReportSize)};
    self->m_linkUp.store(true);
    self->post(m);
}

void TMachineLink::OnRouteStatus(const RouteStatusInfo *status, void *user)
{
    auto *self = static_cast<TMachineLink *>(user);
    if (!self || !status)
        return;
    // The flag changes here, ahead of the queued message, so after a loss WriteHID stops sending
    // before the main thread has handled it.
    const TRouteEventAction action = RouteEventAction(status->Event);
    if (action.linkUp == TLinkUpChange::luSet)
        self->m_linkUp.store(true);
    else if (action.linkUp == TLinkUpChange::luClear)
        self->m_linkUp.store(false);

    switch (action.message) {
    case TRouteMessage::rmNone:
        break;
    case TRouteMessage::rmOnline:
        self->post({TLinkMessage::lmOnline, {}});
        break;
    case TRouteMessage::rmOffline:
        self->post({TLinkMessage::lmOffline, {}});
        break;
    case TRouteMessage::rmReconnect:
        self->post({TLinkMessage::lmReconnect, {}});
        break;
    case TRouteMessage::rmError:
        self->post({TLinkMessage::lmError, {}, status->Error, status->SysError});
        break;
    }
}

void TMachineLink::post(TLinkMessage message)
{
    {
        std::lock_guard<std::mutex> lock(m_messagesMutex);
        m_messages.push_back(message);
    }
    const std::uint64_t one = 1;
    // Written after the message is queued, so the woken reader finds it. A full counter fails with
    // EAGAIN and ends the loop; the descriptor is readable then anyway.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TMachineLink::deliverLinkMessages()
{
    std::uint64_t count = 0;
    // The counter is drained before the queue: a message posted meanwhile makes it readable again.
    // In the opposite order a late message could lose its wake-up.
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        TLinkMessage m{TLinkMessage::lmOnline, {}};
        {
            // The lock covers just the removal. Handlers call the library, which may run a
            // callback on this thread, and post would then lock the same mutex twice.
            std::lock_guard<std::mutex> lock(m_messagesMutex);
            if (m_messages.empty())
                return;
            m = m_messages.front();
            m_messages.pop_front();
        }
        handle(m);
    }
}

void TMachineLink::handle(const TLinkMessage &m)
{
    switch (m.kind) {
    case TLinkMessage::lmData:
        WMRouteData(m.packet);
        break;
    case TLinkMessage::lmOnline:
        WMRouteOnline();
        break;
    case TLinkMessage::lmOffline:
        WMRouteOffline();
        break;
    case TLinkMessage::lmReconnect:
        WMRouteReconnect();
        break;
    case TLinkMessage::lmError:
        WMRouteError(m.error, m.sysError);
        break;
    case TLinkMessage::lmReopened:
        finishReopen(m.generation);
        break;
    }
}

// --- window messages -----------------------------------------------------------

void TMachineLink::WMRouteOnline()
{
    if (m_reopening && !m_handle) {
        // The new link of a running reopen came up before its handle was
        // installed; the on-line step follows the installation.
        m_onlineDeferred = true;
        return;
    }
    // The on-line flags must be set first, as WriteHID refuses without them, and the reply watch
    // is reset before GET_INFO goes out, so that the request stays recorded.
    MK_ONline();
    resetReplies();
    setStatus(LinkText::Connected);
    m_host->SetControllerStateText(OnLineText());
    m_pollGate.On();
    TMcuReport &info = ReportBuffers[Cmd::GET_INFO];
    info.Clear();
    m_identified.store(false);
    InfoRequestTicks = 0;
    info.SetCommand(Cmd::GET_INFO);
    WriteHID(info);
    m_targets.tracker->LinkOnline(*this);
}

void TMachineLink::WMRouteOffline()
{
    m_onlineDeferred = false;
    MK_OFFline();
    m_targets.print->UpdatePositionsInfo(*this);
    setStatus(LinkText::DisconnectedWaiting);
}

void TMachineLink::WMRouteReconnect()
{
    m_onlineDeferred = false;
    // Normally the loss event before has ended the connection already; a
    // transport that reports the reconnect alone ends it here.
    connectionEnded();
    setStatus(LinkText::Reconnecting);
}

void TMachineLink::WMRouteError(int error, int sysError)
{
    m_onlineDeferred = false;
    MK_OFFline();
    m_targets.print->UpdatePositionsInfo(*this);
    // The numbers are kept instead of a finished text; the error stays the current status until
    // setStatus replaces it.
    m_statusIsError = true;
    m_statusError = error;
    m_statusSysError = sysError;
    ShowLinkStatus();
    // A send failure gets a fresh link; the tests of the handle and m_reopening keep repeated
    // failures from starting a second worker.
    if (IsSendFailure(error) && m_handle && !m_reopening)
        ReopenLink();
}

void TMachineLink::WMRouteData(const TMcuReport &packet)
{
    if (!m_handle)
        return; // the link was closed after the packet was queued
    // A std::exception from a handler ends the work on this report alone: it is logged and later
    // messages are handled as usual.
    try {
        ProcessRouteData(packet.data(), std::uint16_t(packet.size()));
        // Every tracker sample is answered at once with an empty request for the next.
        if (m_handle && packet.Command() == Cmd::TRACK_DATA && m_targets.tracker->EngineExists() &&
            m_host->TrackerBoxChecked() && XMotorMode.ModeID != kXModeStepper) {
            // m_handle is tested again because processing may have closed the link. Sent directly,
            // the request is left out of the reply watch and F_FPS_COUNTER.
            TMcuReport request;
            request.SetCommand(Cmd::TRACK_DATA);
            m_api.send(m_handle, request.data(), int(request.size()));
        }
    } catch (const std::exception &e) {
        qWarning("report %s: %s", qPrintable(McuCommandName(packet.Command())), e.what());
    }
}

// Bypasses the on-line test, the reply watch and the counter of WriteHID; -1 means no handle,
// otherwise the library's result is passed on.
int TMachineLink::SendDirect(const TMcuReport &report)
{
    if (!m_handle)
        return -1;
    return m_api.send(m_handle, report.data(), int(report.size()));
}

void TMachineLink::ProcessRouteData(const std::uint8_t *data, std::uint16_t size)
{
    // The command code is byte 1, so a shorter packet has none.
    if (!data || size < 2)
        return;
    const std::uint8_t code = data[1];
    // The controller speaks: what it has answered is settled, and it answers.
    m_replies.Received(code, m_clock());
    if (m_notAnswering) {
        m_notAnswering = false;
        ShowLinkStatus();
    }
    // Tracker samples leave early: they are neither counted nor stored in ReportBuffers.
    if (code == Cmd::TRACK_DATA) {
        if (m_targets.tracker->EngineExists())
            m_targets.tracker->ProcessPacket(*this, data, size);
        runAnswered(false);
        return;
    }
    ++F_FPS_COUNTER;
    const TMcuReport report = TMcuReport::FromBytes(data, size);
    ReportBuffers.StoreReceived(report); // copies exactly the codes that keep their replies
    switch (code) {
    case Cmd::PRINT_DATA:
    case Cmd::PRINT_CONTROL:
        m_targets.print->HandlePrintReport(*this, report);
        break;
    case Cmd::USB_TUNING_Y:
    case Cmd::USB_TUNING_X:
        m_targets.tuning->HandleTuningReport(*this, report);
        break;
    case Cmd::RESET_MK:
        break;
    case Cmd::SET_X:
        m_reportedX = report.GetI32(SetX::Position);
        if (m_host->OffsetSheetShowing())
            m_host->SetShiftLaserLabelX(QStringLiteral("X: %1").arg(report.GetI32(SetX::Position)));
        m_targets.print->UpdatePositionsInfo(*this);
        m_targets.print->UpdateSpeed(*this, report.GetU16(SetX::StepPeriod));
        break;
    case Cmd::SET_Y:
        m_reportedY = report.GetI32(SetY::Position);
        m_targets.print->UpdatePositionsInfo(*this);
        if (m_host->OffsetSheetShowing())
            m_host->SetShiftLaserLabelY(QStringLiteral("Y: %1").arg(report.GetI32(SetY::Position)));
        break;
    case Cmd::DEVICE_DATA:
        break;
    case Cmd::GET_INFO:
        m_targets.firmware->HandleGetInfo(*this, report);
        break;
    case Cmd::FLASH_ERASE:
        m_targets.firmware->HandleFlashErase(*this, report);
        break;
    case Cmd::FLASH_WRITE:
        m_targets.firmware->HandleFlashWrite(*this, report);
        break;
    case Cmd::SPEED_TEST:
        // The buffer is sent again for each reply, so the test keeps itself going while the box is
        // checked and the sends succeed.
        if (m_host->SpeedTestChecked())
            WriteHID(ReportBuffers[Cmd::SPEED_TEST]);
        break;
    default:
        break;
    }
    // Last, so that a waiting callback finds the report stored and handled. If a handler throws,
    // CheckReplies catches up from the timer.
    runAnswered(false);
}

// --- on line / off line -----------------------------------------------------------

void TMachineLink::MK_ONline()
{
    m_host->SetControllerControlsEnabled(true);
    m_online.store(true);
    m_linkUp.store(true);
}

void TMachineLink::MK_OFFline()
{
    connectionEnded();
    m_host->SetControllerControlsEnabled(false);
    m_host->SetControllerStateText(OffLineText());
    m_host->SetTuningUploadLabels(OffLineText());
    clearMotionFields();
}

void TMachineLink::connectionEnded()
{
    // Flags first: a target that tries to send through WriteHID when told below is refused. A loss
    // reported as off line and then as reconnect runs through here twice, so the targets must
    // accept a repeated notice.
    m_online.store(false);
    m_linkUp.store(false);
    m_identified.store(false);
    InfoRequestTicks = 0;
    m_targets.laser->ControllerOffline(*this);
    m_targets.firmware->ControllerOffline(*this);
    m_targets.tuning->ControllerOffline(*this);
    // The job finds the controller off line and does not try to move the carriage.
    if (m_targets.print->IsPrinting())
        m_targets.print->OnPrintEnd(*this, 2);
    // Nothing taken for this connection holds the poll of the next one.
    m_pollGate.ControllerOffline();
    resetReplies();
}

void TMachineLink::clearMotionFields()
{
    // The buffers outlive the connection. Left in place, an old target with its move or zero
    // request could go out to the controller after a reconnect.
    TMcuReport &x = ReportBuffers[Cmd::SET_X];
    x.PutI32(SetX::Position, 0);
    x.PutI32(SetX::Target, 0);
    x.PutU8(SetX::Move, 0);
    x.PutU8(SetX::ZeroRequest, 0);
    TMcuReport &y = ReportBuffers[Cmd::SET_Y];
    y.PutI32(SetY::Position, 0);
    y.PutI32(SetY::Target, 0);
    y.PutU8(SetY::Move, 0);
    y.PutU8(SetY::ZeroRequest, 0);
}

// --- parameter reports --------------------------------------------------------------

bool TMachineLink::PostSET_X(const TSetXSettings &settings)
{
    TMcuReport &r = ReportBuffers[Cmd::SET_X];
    BuildSET_X(r, settings, m_targets.jog.get());
    return WriteHID(r);
}

bool TMachineLink::PostSET_Y(const TSetYSettings &settings)
{
    TMcuReport &r = ReportBuffers[Cmd::SET_Y];
    BuildSET_Y(r, settings, m_targets.jog.get());
    return WriteHID(r);
}

bool TMachineLink::PostSET_PARAM(const TSetParamSettings &settings)
{
    TMcuReport &r = ReportBuffers[Cmd::SET_PARAM];
    BuildSET_PARAM(r, settings, PinSendIndex);
    const bool sent = WriteHID(r);
    // Advances even after a failed send. The double remainder keeps the index in range for
    // negative values too: with a count of 8, 7 goes to 0 and -3 to 6.
    PinSendIndex = (((PinSendIndex + 1) % kPinCount) + kPinCount) % kPinCount;
    return sent;
}

// --- the link ---------------------------------------------------------------------------

void TMachineLink::ApplyRouteConnection(const TRouteChoice &choice)
{
    // Ends a running reopen first and closes the handle it produced, so that link does not stay
    // open beside the new one.
    collectReopen(false);
    if (m_handle) {
        m_api.close(m_handle);
        m_handle = nullptr;
    }
    m_linkUp.store(false);
    m_online.store(false);
    m_identified.store(false);
    InfoRequestTicks = 0;
    resetReplies();
    m_choice = choice;
    if (!choice.Open) {
        setStatus(choice.Status);
        return;
    }
    // The flags were cleared above, so a callback during init can raise the link-up flag and keep
    // it. Its message waits in the queue until m_handle is set.
    m_handle = m_api.init(choice.Transport, choice.Config.constData(), &TMachineLink::OnRouteData,
                          &TMachineLink::OnRouteStatus, this);
    setStatus(m_handle ? LinkText::WaitingConnection : LinkText::InitError);
}

void TMachineLink::CloseLink()
{
    collectReopen(false);
    if (m_handle) {
        m_api.close(m_handle);
        m_handle = nullptr;
    }
    m_linkUp.store(false);
    resetReplies();
}

bool TMachineLink::ReopenLink() { return ReopenLink(m_choice); }

bool TMachineLink::ReopenLink(const TRouteChoice &choice)
{
    if (m_reopening || !choice.Open)
        return false;
    // Assigning to a joinable std::thread would terminate the program.
    if (m_reopenThread.joinable())
        m_reopenThread.join(); // a finished worker whose result was taken
    m_choice = choice;
    const TRouteHandle old = m_handle;
    m_handle = nullptr; // from here on WriteHID sends nothing
    m_reopening = true;
    m_onlineDeferred = false;
    const quint64 generation = ++m_generation;
    TRouteApi api = m_api;
    m_reopenThread = std::thread([this, old, choice, generation, api] {
        // Closing precedes opening, so the two links do not compete for the same device.
        if (old)
            api.close(old);
        const TRouteHandle h = api.init(choice.Transport, choice.Config.constData(), &TMachineLink::OnRouteData,
                                        &TMachineLink::OnRouteStatus, this);
        {
            // The result is stored before the message is posted, so finishReopen finds it.
            std::lock_guard<std::mutex> lock(m_reopenMutex);
            m_reopenResult = h;
            m_reopenHasResult = true;
        }
        TLinkMessage done{TLinkMessage::lmReopened, {}};
        done.generation = generation;
        post(done);
    });
    return true;
}

// Blocks until the worker has ended and installs its handle at once; the message it queued is then
// outdated.
void TMachineLink::WaitForReconnectWorker()
{
    if (!m_reopening)
        return;
    collectReopen(true);
}

void TMachineLink::finishReopen(quint64 generation)
{
    // If the worker was number 5, collecting it early raised m_generation to at least 6, so its
    // late message is dropped instead of being taken for a newer reopen.
    if (generation != m_generation || !m_reopening)
        return; // already collected
    collectReopen(true);
}

// The worker is joined before its result is read and cleared, so the handle has one owner from
// here on: it is installed, or closed when the caller is replacing or ending the link.
void TMachineLink::collectReopen(bool install)
{
    if (m_reopenThread.joinable())
        m_reopenThread.join();
    TRouteHandle h = nullptr;
    bool has = false;
    {
        std::lock_guard<std::mutex> lock(m_reopenMutex);
        h = m_reopenResult;
        has = m_reopenHasResult;
        m_reopenResult = nullptr;
        m_reopenHasResult = false;
    }
    const bool wasReopening = m_reopening;
    ++m_generation; // a completion still queued finds nothing to do
    m_reopening = false;
    if (!wasReopening || !has)
        return;
    if (install) {
        installHandle(h);
    } else {
        m_onlineDeferred = false;
        if (h)
            m_api.close(h);
    }
}

void TMachineLink::installHandle(TRouteHandle handle)
{
    m_handle = handle;
    // Both flags start false; the on-line message of the new link sets them through MK_ONline.
    m_linkUp.store(false);
    m_online.store(false);
    resetReplies();
    setStatus(handle ? LinkText::WaitingConnection : LinkText::InitError);
    // Taken and cleared before the signal, because a connected slot may reopen or close the link;
    // m_handle is tested again afterwards for the same reason.
    const bool deferred = m_onlineDeferred;
    m_onlineDeferred = false;
    emit ReconnectFinished(handle != nullptr);
    if (deferred && m_handle)
        WMRouteOnline();
}

} // namespace zrm
