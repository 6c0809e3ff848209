/*
 * Names the controller from a GET_INFO reply, offers the name to the profile callback, updates the
 * state panel and, in mode 0, puts the link on line before AfterIdentified runs.
 */
#include "McuIdentifyHandler.h"

namespace zrm {

void TMcuIdentifyHandler::HandleGetInfo(TMachineLink &link, const TMcuReport &report)
{
    link.SetMcuIdentified(true);
    m_model = IdentifyMcuModel(report);
    if (TryActivateProfile)
        TryActivateProfile(m_model);

    const TMcuInfo info = ReadMcuInfo(report);
    const QString text = McuStatusText(m_model, info);
    // An unknown mode gives an empty text, which leaves the panel as it was.
    if (!text.isEmpty() && m_host)
        m_host->SetControllerStateText(text);
    if (info.mode == 0) {
        link.MK_ONline();
        link.Targets().laser->ControllerIdentified(link);
    }
    AfterIdentified(link, report, info);
}

void TMcuIdentifyHandler::AfterIdentified(TMachineLink &link, const TMcuReport &, const TMcuInfo &info)
{
    if (info.mode == 0)
        link.PollGate().On();
}

} // namespace zrm
