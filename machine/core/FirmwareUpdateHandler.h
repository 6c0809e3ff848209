#pragma once
// TFirmwareUpdateHandler: identification (TMcuIdentifyHandler) followed by the
// firmware update. After each GET_INFO reply it chooses the images of the
// update folder for the controller, names every file it had to pass over in
// the log (once, until its fault changes), and hands the decision to the transfer; the FLASH_ERASE and
// FLASH_WRITE replies and the link going off line drive the transfer on.
// When nothing is offered the poll runs and the tuning tables are uploaded.
#include "FirmwareTransfer.h"
#include "McuIdentifyHandler.h"

#include <QSet>
#include <QString>

#include <functional>

namespace zrm
{

class TFirmwareUpdateHandler : public TMcuIdentifyHandler
{
public:
    explicit TFirmwareUpdateHandler(TMachineLinkHost *host = nullptr, TTransferTimeouts timeouts = {});

    void AfterIdentified(TMachineLink &link, const TMcuReport &report, const TMcuInfo &info) override;
    void HandleFlashErase(TMachineLink &link, const TMcuReport &report) override;
    void HandleFlashWrite(TMachineLink &link, const TMcuReport &report) override;
    void ControllerOffline(TMachineLink &link) override;

    // ButtonCheckUdate: asks the controller again; its reply runs the whole
    // identification and decision once more.
    void CheckUpdate(TMachineLink &link);

    TFirmwareTransfer &Transfer() { return m_transfer; }
    // The folder searched for images (default: "update/" in the program folder).
    void SetUpdateFolder(const QString &folder) { m_folder = folder; }
    QString UpdateFolder() const;
    // Where the lines naming skipped files go (default: the program's warning log).
    std::function<void(const QString &)> Log;

private:
    TFirmwareTransfer m_transfer;
    QString m_folder;
    // The skipped files named already (file, line and reason), as last found.
    QSet<QString> m_reportedSkipped;
};

} // namespace zrm
