#pragma once
// TFirmwareTransfer: the firmware update after a GET_INFO reply, as a state
// machine driven by the controller's replies, the operator's answer and timers.
//
//   Idle ── offer ──> Offered ── OK ──> Erasing ──> Writing ──> Restarting / Finishing
//                                  └──> Restarting (START_BOOT, the App is written
//                                       by the boot loader)
//   boot loader, App needed: Erasing ──> Writing ──> Finishing ──> Restarting
//   boot loader, nothing newer: Restarting (RESET_MK)
//
// Boot images are written by the running application, App images by the boot
// loader. A chunk carries 56 image bytes (0xFF past the end of the image) at
// the image start plus 56 times its number; the reply has to echo that address.
// The erase reply only says that the area is erased: any FLASH_ERASE report
// while the erase is owed starts the write, whatever it carries after its code.
// Every reply is timed. A reply that does not fit the state starts nothing. A
// timeout, a failed send, a lost link outside a restart, or Cancel ends the
// transfer: nothing more is sent, the dialog says why, the poll hold is
// released, and the controller is left where it is (in the boot loader the
// next GET_INFO writes the App again).
//
// The waits between the last chunk and the restart are single-shot timers, so
// the window keeps responding. Main thread only.
#include "FirmwareImages.h"
#include "McuIdentify.h"
#include "McuReport.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace zrm
{

class TMachineLink;

// The flash dialog as the transfer drives it.
class TFlashDialogView
{
public:
    virtual ~TFlashDialogView() = default;
    virtual void SetText(const QString &text) { (void)text; }
    virtual void SetProgress(int position) { (void)position; }
    virtual void SetProgressMaximum(int maximum) { (void)maximum; }
    virtual void SetOkEnabled(bool enabled) { (void)enabled; }
    virtual void ShowDialog() {}
    virtual void CloseDialog() {}
    // Lets pending window messages be handled (a label repaints).
    virtual void ProcessMessages() {}
};

struct TTransferTimeouts {
    int eraseMs = 10000;   // FLASH_ERASE to its reply
    int writeMs = 2000;    // each FLASH_WRITE to its reply
    int restartMs = 30000; // START_BOOT / RESET_MK / the closing GET_INFO to the next GET_INFO reply
    int completeMs = 1000; // "update complete" shown before the restart
    int closeMs = 500;     // RESET_MK sent to the dialog closed
};

enum class TTransferState { Idle, Offered, Erasing, Writing, Finishing, Restarting, Failed };
enum class TFlashTarget { Boot, App };

// Why a transfer ended before its time.
enum class TTransferEnd {
    None,
    Cancelled,
    EraseTimeout,
    WriteTimeout,
    RestartTimeout,
    SendFailed,
    LinkLost,
    WrongEcho
};

constexpr int kFlashChunkSize = 56;
constexpr std::size_t kFlashWriteAddress = 4;
constexpr std::size_t kFlashWriteLength = 3;
constexpr std::size_t kFlashWriteData = 8;
constexpr std::size_t kFlashEraseStart = 4;
constexpr std::size_t kFlashEraseSize = 8;

// The dialog's text for an early end, in the active language.
QString TransferEndText(TTransferEnd end);

class TFirmwareTransfer : public QObject
{
    Q_OBJECT
public:
    explicit TFirmwareTransfer(TTransferTimeouts timeouts = {}, QObject *parent = nullptr);
    ~TFirmwareTransfer() override;

    void SetDialog(TFlashDialogView *dialog) { m_dialog = dialog ? dialog : &m_noDialog; }
    void SetTimeouts(const TTransferTimeouts &t) { m_timeouts = t; }
    // The link the timers send on; cleared when the link goes away.
    void SetLink(TMachineLink *link) { m_link = link; }

    // A GET_INFO reply with the images chosen for it. True when the decision was
    // taken; false while erasing, writing or finishing (the reply starts nothing).
    bool Identified(TMachineLink &link, const TMcuInfo &info, const TFirmwareSelection &selection);
    // Identified took no decision for this state.
    bool Busy() const;

    void FlashErase(TMachineLink &link, const TMcuReport &reply);
    void FlashWrite(TMachineLink &link, const TMcuReport &reply);
    void ControllerOffline(TMachineLink &link);

    // The operator's answers (TForm2's OK and Cancel).
    void Accept();
    void Cancel();

    TTransferState State() const { return m_state; }
    TFlashTarget Target() const { return m_target; }
    TTransferEnd LastEnd() const { return m_end; }
    const TFirmwareSelection &Selection() const { return m_sel; }
    const TFirmwareDecision &Decision() const { return m_decision; }
    // Writes the dialog's current text again, in the active language.
    void Retranslate();

    // The identification offered nothing and the poll runs (the tuning upload follows).
    std::function<void(TMachineLink &)> NoUpdate;

private:
    const TFirmwareImage &image() const { return m_target == TFlashTarget::Boot ? m_sel.Boot : m_sel.App; }
    bool send(const TMcuReport &r);
    bool sendCommand(std::uint8_t code);
    // The dialog's text, made again in the active language by Retranslate.
    using TDialogText = std::function<QString()>;
    void showText(TDialogText text);
    void startErase(TFlashTarget target, TDialogText text);
    bool sendChunk();
    void lastChunkDone();
    void restart(std::uint8_t code, TDialogText text);
    void fail(TTransferEnd why);
    void arm(int ms, TTransferEnd onTimeout);
    void stopTimers();
    void releasePoll();
    void holdPoll();

    TTransferTimeouts m_timeouts;
    TFlashDialogView m_noDialog;
    TFlashDialogView *m_dialog = &m_noDialog;
    TMachineLink *m_link = nullptr;

    TTransferState m_state = TTransferState::Idle;
    TFlashTarget m_target = TFlashTarget::Boot;
    TTransferEnd m_end = TTransferEnd::None;
    TFirmwareSelection m_sel;
    TFirmwareDecision m_decision;
    TDialogText m_text;
    std::uint32_t m_controllerApp = 0;
    int m_offset = 0; // image offset of the chunk in flight
    std::uint32_t m_inFlight = 0;

    QTimer m_reply; // the reply awaited
    TTransferEnd m_replyEnd = TTransferEnd::None;
    QTimer m_step; // the next step after a wait
    std::function<void()> m_stepAction;
};

} // namespace zrm
