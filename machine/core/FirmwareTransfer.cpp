/*
 * Moves a firmware image to the controller as a chain of single reports, each sent when the reply
 * to the one before it has come in. Identified turns the controller's answer into an offer, an
 * erase or a restart; Accept, FlashErase and FlashWrite carry an update on from there, and
 * lastChunkDone picks the restart that leads back to Identified. The state decides which of these
 * calls has an effect, so it is set before the report it belongs to goes out. One timer watches
 * the awaited reply, a second runs a delayed step, and fail is the common end for timeouts, failed
 * sends, a lost link and a wrong echo.
 */
#include "FirmwareTransfer.h"

#include "MachineLink.h"
#include "McuCommands.h"
#include "Translation.h"

#include <algorithm>

namespace zrm
{

namespace
{

// Built on the first call rather than at program start, then shared by later calls.
const TLangLink &mainTexts()
{
    static const TLangLink link(QStringLiteral("TForm1"));
    return link;
}

const TLangLink &dialogTexts()
{
    static const TLangLink link(QStringLiteral("TForm2"));
    return link;
}

QString mainText(const char *key)
{
    return mainTexts().GetTextOrDefault(QLatin1String(key));
}
QString dialogText(const char *key)
{
    return dialogTexts().GetTextOrDefault(QLatin1String(key));
}

} // namespace

// None and Cancelled have no text of their own, so the result is empty for them.
QString TransferEndText(TTransferEnd end)
{
    switch (end) {
    case TTransferEnd::EraseTimeout:
        return dialogText("Flash_erase_timeout");
    case TTransferEnd::WriteTimeout:
        return dialogText("Flash_write_timeout");
    case TTransferEnd::RestartTimeout:
        return dialogText("Flash_restart_timeout");
    case TTransferEnd::SendFailed:
        return dialogText("Flash_send_failed");
    case TTransferEnd::LinkLost:
        return dialogText("Flash_link_lost");
    case TTransferEnd::WrongEcho:
        return dialogText("Flash_wrong_echo");
    case TTransferEnd::None:
    case TTransferEnd::Cancelled:
        break;
    }
    return {};
}

TFirmwareTransfer::TFirmwareTransfer(TTransferTimeouts timeouts, QObject *parent)
    : QObject(parent), m_timeouts(timeouts)
{
    m_reply.setSingleShot(true);
    m_step.setSingleShot(true);
    // m_replyEnd is read when the timer fires, so this one connection serves each kind of wait
    // that arm sets up.
    connect(&m_reply, &QTimer::timeout, this, [this] { fail(m_replyEnd); });
    connect(&m_step, &QTimer::timeout, this, [this] {
        // The action is moved out and the member cleared before it runs, because an action may
        // store the next one: the step that sends RESET_MK stores the step that closes the dialog.
        // Clearing afterwards would lose that new step.
        auto action = std::move(m_stepAction);
        m_stepAction = nullptr;
        if (action)
            action();
    });
}

TFirmwareTransfer::~TFirmwareTransfer()
{
    stopTimers();
}

// Offered and Restarting do not count as busy: the GET_INFO reply that ends a restart has to get
// through to a new decision.
bool TFirmwareTransfer::Busy() const
{
    return m_state == TTransferState::Erasing || m_state == TTransferState::Writing ||
           m_state == TTransferState::Finishing;
}

// --- sending ---------------------------------------------------------------------------

bool TFirmwareTransfer::send(const TMcuReport &r)
{
    if (m_link && m_link->WriteHID(r))
        return true;
    fail(TTransferEnd::SendFailed);
    return false;
}

bool TFirmwareTransfer::sendCommand(std::uint8_t code)
{
    if (!m_link) {
        fail(TTransferEnd::SendFailed);
        return false;
    }
    // The link's buffer for this command is reused, not built afresh. For GET_INFO this matters,
    // since a signature that the image selection wrote there travels with the request.
    TMcuReport &r = m_link->ReportBuffers[code];
    r.SetCommand(code);
    return send(r);
}

// There is one reply timer, so arming it replaces an earlier wait and its reason. A negative time
// counts as 0 and fires as soon as the event loop runs again.
void TFirmwareTransfer::arm(int ms, TTransferEnd onTimeout)
{
    m_replyEnd = onTimeout;
    m_reply.start(std::max(0, ms));
}

void TFirmwareTransfer::stopTimers()
{
    m_reply.stop();
    m_step.stop();
    m_stepAction = nullptr;
}

void TFirmwareTransfer::holdPoll()
{
    if (m_link)
        m_link->PollGate().Hold(TPollHold::Firmware);
}

// Without a link there is no gate to reach, so this does nothing.
void TFirmwareTransfer::releasePoll()
{
    if (!m_link)
        return;
    m_link->PollGate().Release(TPollHold::Firmware);
    m_link->PollGate().On();
}

// --- the decision ------------------------------------------------------------------------

bool TFirmwareTransfer::Identified(TMachineLink &link, const TMcuInfo &info,
                                   const TFirmwareSelection &selection)
{
    m_link = &link;
    if (Busy())
        return false; // a second erase in the middle of a write would wipe the area
    // Read before the switch overwrites the state; it tells PollOn whether a restart's dialog may
    // still be open.
    const bool restarting = m_state == TTransferState::Restarting;
    // This reply is what the restart timer was waiting for. A pending step to close the dialog is
    // dropped too, which is why PollOn closes it itself after a restart.
    stopTimers();
    m_sel = selection;
    m_decision = DecideFirmwareUpdate(info, m_sel);
    // Keeps its own copy of info and works the text out again at each call, so Retranslate gets it
    // in the language active then.
    const TDialogText decisionText = [this, info] { return DecideFirmwareUpdate(info, m_sel).Text; };
    // An erased tag becomes 0 here. Left at 0xFFFFFFFF it would exceed any file version in
    // lastChunkDone, and the App would not follow a Boot update.
    m_controllerApp = ControllerVersion(info.appVersion);
    m_end = TTransferEnd::None;
    switch (m_decision.Action) {
    case TFirmwareAction::Offer:
        m_state = TTransferState::Offered;
        holdPoll();
        showText(decisionText);
        m_dialog->SetProgress(0);
        m_dialog->SetOkEnabled(true);
        m_dialog->ShowDialog();
        break;
    case TFirmwareAction::EraseApp:
        startErase(TFlashTarget::App, decisionText);
        break;
    case TFirmwareAction::ResetMk:
        m_dialog->SetOkEnabled(false);
        restart(Cmd::RESET_MK, decisionText);
        break;
    case TFirmwareAction::PollOn:
        m_state = TTransferState::Idle;
        if (restarting)
            m_dialog->CloseDialog();
        releasePoll();
        if (NoUpdate)
            NoUpdate(link);
        break;
    case TFirmwareAction::Nothing:
        if (restarting)
            m_state = TTransferState::Idle;
        break;
    }
    return true;
}

void TFirmwareTransfer::Accept()
{
    if (m_state != TTransferState::Offered)
        return;
    holdPoll();
    // Boot goes first because the application now running writes it; lastChunkDone then sees to
    // the App. With only the App needed, START_BOOT is sent, and the boot loader's own GET_INFO
    // reply leads to the erase.
    if (m_decision.BootUpdateNeeded) {
        // The key points to a string literal, which lives as long as the program, so the stored
        // function may keep the bare pointer.
        const char *key = m_sel.Boot.Mandatory ? "Erasing_Boot_Mandatory" : "Erasing_Boot";
        startErase(TFlashTarget::Boot, [key] { return dialogText(key); });
    } else if (m_decision.AppUpdateNeeded) {
        m_dialog->SetOkEnabled(false);
        m_dialog->SetProgress(0);
        const char *key = m_sel.App.Mandatory ? "Starting_Boot_Mandatory" : "Starting_Boot";
        restart(Cmd::START_BOOT, [key] { return dialogText(key); });
    } else {
        m_state = TTransferState::Idle;
        releasePoll();
        m_dialog->CloseDialog();
    }
}

void TFirmwareTransfer::Cancel()
{
    stopTimers();
    // After a failure the earlier reason stays in m_end, and Cancel merely closes the dialog that
    // shows it.
    if (m_state != TTransferState::Idle && m_state != TTransferState::Failed)
        m_end = TTransferEnd::Cancelled;
    // A late erase or write reply now finds Idle and is ignored.
    m_state = TTransferState::Idle;
    releasePoll();
    m_dialog->CloseDialog();
}

// --- erase and write ------------------------------------------------------------------------

void TFirmwareTransfer::showText(TDialogText text)
{
    m_text = std::move(text);
    m_dialog->SetText(m_text ? m_text() : QString());
}

void TFirmwareTransfer::Retranslate()
{
    if (m_text && m_dialog)
        m_dialog->SetText(m_text());
}

// The state is set first because fail does nothing in Idle or Failed; a send that failed before
// the change could go unreported.
void TFirmwareTransfer::startErase(TFlashTarget target, TDialogText text)
{
    m_target = target;
    m_state = TTransferState::Erasing;
    showText(std::move(text));
    m_dialog->SetProgress(0);
    m_dialog->SetOkEnabled(false);
    m_dialog->ShowDialog();
    if (!m_link) {
        fail(TTransferEnd::SendFailed);
        return;
    }
    const TFlashArea &area = target == TFlashTarget::Boot ? kBootArea : kAppArea;
    TMcuReport &r = m_link->ReportBuffers[Cmd::FLASH_ERASE];
    r.SetCommand(Cmd::FLASH_ERASE);
    r.PutU32(kFlashEraseStart, area.Start);
    r.PutU32(kFlashEraseSize, kFlashAreaSize);
    // Armed before sending: if the send fails, fail stops the timer. Armed afterwards, it would
    // keep running in a transfer that has already ended.
    arm(m_timeouts.eraseMs, TTransferEnd::EraseTimeout);
    send(r);
}

void TFirmwareTransfer::FlashErase(TMachineLink &link, const TMcuReport &reply)
{
    m_link = &link;
    if (m_state != TTransferState::Erasing)
        return; // no erase in flight
    // The reply says the area is erased; what it carries after its code is the
    // controller's own (some repeat the start, some send zeros).
    const TFlashArea &area = m_target == TFlashTarget::Boot ? kBootArea : kAppArea;
    if (const std::uint32_t start = reply.GetU32(kFlashEraseStart); start != area.Start)
        qInfo("FLASH_ERASE reply for 0x%08X taken as the erase of 0x%08X", unsigned(start),
              unsigned(area.Start));
    m_reply.stop();
    const TFirmwareImage &img = image();
    const QString key = m_target == TFlashTarget::Boot ? QStringLiteral("Updating_Boot_firmware_to_version")
                                                       : QStringLiteral("Updating_App_firmware_to_version");
    showText([key, version = img.Version] { return mainTexts().Format(key, {version}); });
    m_dialog->SetProgressMaximum(int(img.Image.size()));
    m_dialog->SetProgress(0);
    m_dialog->SetOkEnabled(false);
    m_dialog->ShowDialog();
    m_state = TTransferState::Writing;
    m_offset = 0;
    TMcuReport &w = link.ReportBuffers[Cmd::FLASH_WRITE];
    // The length is put in once per image; sendChunk does not set it again and sends the same 56
    // for a partly filled last chunk.
    w.PutU8(kFlashWriteLength, kFlashChunkSize);
    sendChunk();
}

bool TFirmwareTransfer::sendChunk()
{
    const TFirmwareImage &img = image();
    TMcuReport &w = m_link->ReportBuffers[Cmd::FLASH_WRITE];
    w.SetCommand(Cmd::FLASH_WRITE);
    // For an image starting at 0x08008000 the third chunk has offset 112 and goes to 0x08008070.
    // FlashWrite compares the echo with this value.
    m_inFlight = std::uint32_t(img.Start) + std::uint32_t(m_offset);
    w.PutU32(kFlashWriteAddress, m_inFlight);
    for (int i = 0; i < kFlashChunkSize; ++i) {
        const int at = m_offset + i;
        // A 100-byte image fills the second chunk with its bytes 56 to 99, then twelve times 0xFF.
        w.PutU8(kFlashWriteData + std::size_t(i), at < img.Image.size() ? std::uint8_t(img.Image[at]) : 0xFF);
    }
    arm(m_timeouts.writeMs, TTransferEnd::WriteTimeout);
    return send(w);
}

void TFirmwareTransfer::FlashWrite(TMachineLink &link, const TMcuReport &reply)
{
    m_link = &link;
    if (m_state != TTransferState::Writing)
        return;
    m_reply.stop();
    // Just one chunk is in flight at a time, so another address means the reply does not belong to
    // it.
    if (reply.GetU32(kFlashWriteAddress) != m_inFlight) {
        fail(TTransferEnd::WrongEcho);
        return;
    }
    const int size = int(image().Image.size());
    m_offset += kFlashChunkSize;
    // A 120-byte image goes out at offsets 0, 56 and 112; the third reply raises the offset to 168
    // and ends the writing.
    if (m_offset < size) {
        if (!sendChunk())
            return;
        // Progress counts the chunk just sent, not yet confirmed. With 120 bytes the first reply
        // gives 112, the second min(168, 120) = 120; Boot shows one less.
        const int readPosition = std::min(m_offset + kFlashChunkSize, size);
        m_dialog->SetProgress(m_target == TFlashTarget::Boot ? readPosition - 1 : readPosition);
        m_dialog->SetOkEnabled(false);
        m_dialog->ShowDialog();
        return;
    }
    m_dialog->SetProgress(size - 1);
    m_dialog->SetOkEnabled(false);
    m_dialog->ShowDialog();
    lastChunkDone();
}

void TFirmwareTransfer::lastChunkDone()
{
    if (m_target == TFlashTarget::Boot) {
        // With App 7 selected and 6 on the controller, the boot loader is started to write it;
        // with 7 on both, the controller is only asked again. No App image means version 0, which
        // is never greater.
        if (m_sel.App.Version > m_controllerApp) {
            restart(Cmd::START_BOOT, [] { return mainText("Starting_Boot"); });
            return;
        }
        m_state = TTransferState::Finishing;
        showText([] { return mainText("Starting_App"); });
        m_stepAction = [this] {
            m_dialog->CloseDialog();
            // Finishing counts as busy, so Identified would refuse the reply to this GET_INFO;
            // Restarting lets it through.
            m_state = TTransferState::Restarting;
            arm(m_timeouts.restartMs, TTransferEnd::RestartTimeout);
            sendCommand(Cmd::GET_INFO);
        };
        m_step.start(m_timeouts.completeMs);
        return;
    }
    m_state = TTransferState::Finishing;
    showText([] { return mainText("Firmware_update_complete"); });
    m_stepAction = [this] {
        showText([] { return mainText("Restarting_controller"); });
        m_dialog->ProcessMessages();
        // Set before RESET_MK goes out, so that the link dropping during the restart is not taken
        // as a lost link.
        m_state = TTransferState::Restarting;
        arm(m_timeouts.restartMs, TTransferEnd::RestartTimeout);
        if (!sendCommand(Cmd::RESET_MK))
            return;
        // Only the dialog closes after this wait. The reply timer keeps running, and if it
        // expires, fail opens the dialog again with the reason.
        m_stepAction = [this] { m_dialog->CloseDialog(); };
        m_step.start(m_timeouts.closeMs);
    };
    m_step.start(m_timeouts.completeMs);
}

void TFirmwareTransfer::restart(std::uint8_t code, TDialogText text)
{
    m_state = TTransferState::Restarting;
    showText(std::move(text));
    m_dialog->ShowDialog();
    arm(m_timeouts.restartMs, TTransferEnd::RestartTimeout);
    sendCommand(code);
}

// --- early ends --------------------------------------------------------------------------------

void TFirmwareTransfer::ControllerOffline(TMachineLink &link)
{
    // Recorded first because fail needs the link to release the poll hold.
    m_link = &link;
    // A restart drops the link on purpose; the restart timer keeps watch.
    if (m_state == TTransferState::Offered || Busy())
        fail(TTransferEnd::LinkLost);
}

void TFirmwareTransfer::fail(TTransferEnd why)
{
    // The first reason wins: a second failure changes neither the text nor m_end. Identified can
    // still start afresh from Failed.
    if (m_state == TTransferState::Idle || m_state == TTransferState::Failed)
        return;
    stopTimers();
    m_state = TTransferState::Failed;
    m_end = why;
    showText([why] { return TransferEndText(why); });
    m_dialog->SetOkEnabled(false);
    m_dialog->ShowDialog();
    releasePoll();
}

} // namespace zrm
