#include "FirmwareUpdateHandler.h"

#include "MachineLink.h"
#include "McuCommands.h"

#include <QDebug>

namespace zrm
{

TFirmwareUpdateHandler::TFirmwareUpdateHandler(TMachineLinkHost *host, TTransferTimeouts timeouts)
    : TMcuIdentifyHandler(host), m_transfer(timeouts)
{
    m_transfer.NoUpdate = [](TMachineLink &link) { link.Targets().tuning->StartUpload(link); };
}

QString TFirmwareUpdateHandler::UpdateFolder() const
{
    return m_folder.isEmpty() ? FirmwareUpdateFolder() : m_folder;
}

void TFirmwareUpdateHandler::AfterIdentified(TMachineLink &link, const TMcuReport &, const TMcuInfo &info)
{
    m_transfer.SetLink(&link);
    if (m_transfer.Busy())
        return; // the status is shown; a new decision would disturb the transfer
    // The choice may write the Boot row of the App's chip into the buffer.
    const TFirmwareSelection selection =
        SelectFirmwareImages(link.ReportBuffers[Cmd::GET_INFO], UpdateFolder());
    // Each file once: the identifications of the restarts during an update, or
    // a later one, name it again only when its fault has changed.
    QSet<QString> skippedNow;
    for (const TSkippedHexFile &skipped : selection.Skipped) {
        const QString key =
            skipped.File + QChar('\n') + QString::number(skipped.Line) + QChar('\n') + skipped.Reason;
        skippedNow.insert(key);
        if (m_reportedSkipped.contains(key))
            continue;
        const QString line = SkippedHexFileText(skipped);
        if (Log)
            Log(line);
        else
            qWarning().noquote() << line;
    }
    m_reportedSkipped = std::move(skippedNow);
    m_transfer.Identified(link, info, selection);
}

void TFirmwareUpdateHandler::HandleFlashErase(TMachineLink &link, const TMcuReport &report)
{
    m_transfer.FlashErase(link, report);
}

void TFirmwareUpdateHandler::HandleFlashWrite(TMachineLink &link, const TMcuReport &report)
{
    m_transfer.FlashWrite(link, report);
}

void TFirmwareUpdateHandler::ControllerOffline(TMachineLink &link)
{
    m_transfer.ControllerOffline(link);
}

void TFirmwareUpdateHandler::CheckUpdate(TMachineLink &link)
{
    TMcuReport &info = link.ReportBuffers[Cmd::GET_INFO];
    info.SetCommand(Cmd::GET_INFO);
    link.WriteHID(info);
}

} // namespace zrm
