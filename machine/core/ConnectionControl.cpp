#include "ConnectionControl.h"

namespace zrm {

TConnectionControl::TConnectionControl(TMachineLink &link, TEnvironment env) : m_link(link), m_env(std::move(env))
{
    m_finished = QObject::connect(&m_link, &TMachineLink::ReconnectFinished, &m_link,
                                  [this](bool) { reconnectFinished(); });
}

TConnectionControl::~TConnectionControl()
{
    QObject::disconnect(m_finished);
}

TRouteChoice TConnectionControl::CurrentRoute() const
{
    return RouteChoiceFor(m_env.choice ? m_env.choice() : TLinkChoice{}, m_tcpPort);
}

void TConnectionControl::cancelTimer()
{
    m_pending = false;
    if (m_env.stopTimer)
        m_env.stopTimer();
}

void TConnectionControl::takeOffline()
{
    // The old link's own off-line event no longer arrives; the window goes off
    // line here, before the link changes.
    m_link.MK_OFFline();
}

void TConnectionControl::ApplyRouteConnection()
{
    if (m_shutDown)
        return;
    // The page, box and edits as they are now include every edit still waiting
    // for the timer.
    cancelTimer();
    takeOffline();
    m_link.ApplyRouteConnection(CurrentRoute());
}

void TConnectionControl::PageChanging()
{
    if (m_shutDown)
        return;
    cancelTimer();
    takeOffline();
    m_link.CloseLink();
    if (m_env.postApplyAfterPageChange)
        m_env.postApplyAfterPageChange();
}

void TConnectionControl::AutoConnectClicked(bool checked)
{
    if (m_shutDown)
        return;
    if (checked) {
        ApplyRouteConnection();
        return;
    }
    cancelTimer();
    takeOffline();
    // An unchecked box on the TCP page opens nothing and shows why; on the USB
    // page the box has no say, but clicking it off still closes the link.
    TRouteChoice none;
    none.Open = false;
    none.Status = LinkText::AutoConnectDisabled;
    m_link.ApplyRouteConnection(none);
}

void TConnectionControl::AddressEdited()
{
    if (m_shutDown || !m_env.choice || m_env.choice().page != kProtocolPageTcpClient)
        return;
    if (m_link.ReconnectInProgress()) {
        m_pending = true;
        return;
    }
    if (m_env.restartTimer)
        m_env.restartTimer();
}

void TConnectionControl::ReconnectTimerFired()
{
    if (m_env.stopTimer)
        m_env.stopTimer();
    if (m_shutDown)
        return;
    if (m_link.ReconnectInProgress()) {
        m_pending = true;
        return;
    }
    const TRouteChoice route = CurrentRoute();
    if (!route.Open)
        return; // TCP page with the auto-connect box unchecked
    m_pending = false;
    takeOffline();
    if (m_env.retireLink && m_link.LinkHandle())
        m_env.retireLink(m_link.LinkHandle());
    m_link.ReopenLink(route);
}

void TConnectionControl::reconnectFinished()
{
    if (m_shutDown || !m_pending)
        return;
    m_pending = false;
    if (m_env.restartTimer)
        m_env.restartTimer();
}

void TConnectionControl::Shutdown()
{
    if (m_shutDown)
        return;
    cancelTimer();
    m_shutDown = true;
    m_link.WaitForReconnectWorker();
    m_link.CloseLink();
}

} // namespace zrm
