#pragma once
// What the program does with a GET_INFO reply: the controller counts as
// identified, the model is named (and its pin profile offered), the state panel
// shows model and versions, and in application mode the controller goes on line
// with the poll running.
//
// The firmware update decision (and the tuning-table upload after it) plugs in
// by deriving from this handler and overriding AfterIdentified; the FLASH_ERASE
// and FLASH_WRITE replies go to the same derived handler.
#include "MachineLink.h"
#include "McuIdentify.h"
#include "ReportTargets.h"

#include <QString>

#include <functional>

namespace zrm {

class TMcuIdentifyHandler : public TFirmwareTarget {
public:
    // host may be null (nothing is shown).
    explicit TMcuIdentifyHandler(TMachineLinkHost *host = nullptr) : m_host(host) {}

    void HandleGetInfo(TMachineLink &link, const TMcuReport &report) override;

    // Called with the model name right after identification (the pin profile
    // named after the model becomes current).
    std::function<void(const QString &model)> TryActivateProfile;

    // The step after identification. Here: in application mode the poll runs on.
    virtual void AfterIdentified(TMachineLink &link, const TMcuReport &report, const TMcuInfo &info);

    // The model of the last reply; empty before the first.
    QString Model() const { return m_model; }

protected:
    TMachineLinkHost *Host() const { return m_host; }

private:
    TMachineLinkHost *m_host;
    QString m_model;
};

} // namespace zrm
