/*
 * Sends two step-duration tables to the controller report by report, driven by the replies. begin
 * takes the poll hold and sends the first Y report; from then on HandleTuningReport decides after
 * a reply whether sendNext, the switch to X or the end follows, and replyTimedOut steps in when
 * none comes. The counters TuningSentY and TuningSentX remember where the next report starts, and
 * m_inFlight tells whether a reply is still owed. Whichever way an upload ends, the poll hold has
 * to be released with it, or polling would stay held.
 */
#include "TuningUpload.h"

#include "MachineLink.h"
#include "McuCommands.h"
#include "Round.h"

#include <algorithm>
#include <limits>

namespace zrm
{

namespace
{

constexpr std::size_t kCountAt = 4;
constexpr std::size_t kValuesAt = 6;

std::uint8_t commandOf(TTuningUpload::TAxis axis)
{
    return axis == TTuningUpload::TAxis::Y ? Cmd::USB_TUNING_Y : Cmd::USB_TUNING_X;
}

} // namespace

TTuningUpload::TTuningUpload()
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(kDefaultReplyTimeoutMs);
    // The timer is also the context object, so the connection ends with it and the lambda cannot
    // run on a destroyed upload.
    QObject::connect(&m_replyTimer, &QTimer::timeout, &m_replyTimer, [this] { replyTimedOut(); });
}

TTuningUpload::~TTuningUpload() = default;

void TTuningUpload::label(TAxis axis, const char *key)
{
    // Kept before the callback is checked, so RetranslateLabels can show the key later. The
    // pointer is stored, not the text, so a key must be a string literal or live as long.
    m_labelKey[axis == TAxis::Y ? 0 : 1] = key;
    if (!m_env.setLabel)
        return;
    const QString k = QString::fromLatin1(key);
    m_env.setLabel(axis, m_env.lookup ? m_env.lookup(k) : k);
}

void TTuningUpload::RetranslateLabels()
{
    for (TAxis axis : {TAxis::Y, TAxis::X})
        if (const char *key = m_labelKey[axis == TAxis::Y ? 0 : 1])
            label(axis, key);
}

int TTuningUpload::steps(TAxis axis) const
{
    return m_env.accelSteps ? m_env.accelSteps(axis) : 0;
}

void TTuningUpload::Write_USB_TUNING_Y(TMachineLink &link)
{
    if (!link.ControllerOnline())
        return;
    if (m_inFlight) {
        // The reply in flight (or its time-out) comes first; then one fresh upload.
        m_restart = true;
        return;
    }
    begin(link);
}

void TTuningUpload::begin(TMachineLink &link)
{
    m_restart = false;
    link.PollGate().Hold(TPollHold::TuningUpload);
    m_state = TState::YRunning;
    m_axis = TAxis::Y;
    label(TAxis::Y, "Y_tuning_in_MCU_not_updated");
    TuningSentY = 0;
    if (!sendNext(link, TAxis::Y))
        fail(link);
}

void TTuningUpload::Write_USB_TUNING_X(TMachineLink &link)
{
    m_state = TState::XRunning;
    m_axis = TAxis::X;
    if (!sendNext(link, TAxis::X))
        fail(link);
}

bool TTuningUpload::sendNext(TMachineLink &link, TAxis axis)
{
    const std::uint8_t code = commandOf(axis);
    TMcuReport &r = link.ReportBuffers[code];
    const std::vector<double> *table = nullptr;
    if (m_env.tables)
        table = axis == TAxis::Y ? &m_env.tables->FTuningY : &m_env.tables->FTuningX;
    int &sent = axis == TAxis::Y ? TuningSentY : TuningSentX;
    const int n = steps(axis);
    for (int i = 0; i < kValuesPerReport; ++i) {
        // The limit is inclusive, since n steps have n + 1 entries. With n = 60 and replies that
        // match, three reports take sent to 25, 50 and 61.
        if (sent > n)
            break;
        std::int16_t v = 0;
        if (table && sent >= 0 && std::size_t(sent) < table->size()) {
            // Rounded first, then held to the 16-bit range: 40000 goes out as 32767 instead of
            // wrapping to a negative number. Entries past the table's end go out as 0.
            const std::int32_t rounded = Round32((*table)[std::size_t(sent)]);
            v = std::int16_t(std::clamp<std::int32_t>(rounded, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
        }
        r.PutI16(kValuesAt + 2 * std::size_t(i), v);
        ++sent;
    }
    // The running total including this report, not the number of values in it: 50 in the second
    // full report.
    r.PutU16(kCountAt, std::uint16_t(std::clamp(sent, 0, 0xFFFF)));
    r.SetCommand(code);
    if (!link.WriteHID(r))
        return false;
    m_inFlight = true;
    m_link = &link;
    m_replyTimer.start();
    return true;
}

void TTuningUpload::HandleTuningReport(TMachineLink &link, const TMcuReport &report)
{
    if (!m_inFlight || &link != m_link || report.Command() != commandOf(m_axis))
        return; // stored by the link, nothing more
    m_replyTimer.stop();
    m_inFlight = false;
    // A pending restart takes precedence over the count, as the old upload's progress no longer
    // matters.
    if (m_restart) {
        begin(link);
        return;
    }
    const int n = steps(m_axis);
    const int held = report.GetU16(kCountAt);
    const int sent = m_axis == TAxis::Y ? TuningSentY : TuningSentX;
    if (held < n) {
        if (sent > n) {
            // Every value has gone out and the controller still counts short.
            fail(link);
            return;
        }
        if (!sendNext(link, m_axis))
            fail(link);
        return;
    }
    if (m_axis == TAxis::Y) {
        label(TAxis::Y, "Y_tuning_in_MCU_updated");
        // Write_USB_TUNING_X does not reset its counter, so this has to happen before the call.
        TuningSentX = 0;
        label(TAxis::X, "X_tuning_in_MCU_not_updated");
        Write_USB_TUNING_X(link);
        return;
    }
    label(TAxis::X, "X_tuning_in_MCU_updated");
    m_state = TState::Done;
    link.PollGate().Release(TPollHold::TuningUpload);
}

void TTuningUpload::replyTimedOut()
{
    if (!m_inFlight || !m_link)
        return;
    TMachineLink &link = *m_link;
    m_inFlight = false;
    if (m_restart && link.ControllerOnline()) {
        begin(link);
        return;
    }
    fail(link);
}

void TTuningUpload::fail(TMachineLink &link)
{
    m_replyTimer.stop();
    m_inFlight = false;
    m_restart = false;
    m_state = TState::Failed;
    link.PollGate().Release(TPollHold::TuningUpload);
}

void TTuningUpload::ControllerOffline(TMachineLink &link)
{
    m_replyTimer.stop();
    m_inFlight = false;
    m_restart = false;
    m_link = nullptr;
    m_labelKey[0] = m_labelKey[1] = nullptr;
    if (m_state == TState::YRunning || m_state == TState::XRunning)
        m_state = TState::Failed;
    // The link drops every hold as the connection ends; this one goes with the upload.
    link.PollGate().Release(TPollHold::TuningUpload);
}

} // namespace zrm
