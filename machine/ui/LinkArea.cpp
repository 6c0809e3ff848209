/*
 * Builds the link page, the jog panel, the poll and the key filter around one shared jog model and
 * one event router, and passes the window's calls on to them. The order of calls matters: the
 * route functions and targets are handed out before the link exists, Attach builds the parts once
 * it does, and InstallMessageHook then activates the key filter. Until Attach has run, the
 * forwarding calls do nothing. Shutdown is final, and afterwards the route, reconnect and key hook
 * calls are ignored.
 */
#include "LinkArea.h"

namespace zrm {

// m_real is declared before m_router and so takes its copy before real is moved into the router.
TLinkArea::TLinkArea(TRouteApi real)
    : m_real(real), m_router(std::make_unique<TLinkEventRouter>(std::move(real))),
      m_jog(std::make_shared<TJogModel>())
{
}

TLinkArea::~TLinkArea()
{
    // The parts that reach the link go first; the router last, after the link.
    m_filter.reset();
    m_poll.reset();
    m_panel.reset();
    m_page.reset();
}

void TLinkArea::FillTargets(TMachineTargets &targets, TMachineLinkHost *host)
{
    // The link's jog writer and the panels share this one model, so what a key changes is what the
    // link gets to write.
    targets.jog = m_jog;
    if (!targets.firmware) {
        m_identify = std::make_shared<TMcuIdentifyHandler>(host);
        targets.firmware = m_identify;
    } else {
        // If the handler already set is of another type, the cast gives null and so does
        // Identify().
        m_identify = std::dynamic_pointer_cast<TMcuIdentifyHandler>(targets.firmware);
    }
}

void TLinkArea::Attach(QWidget *root, TMachineLink &link, TMachineControls &controls, TEnvironment env)
{
    if (m_page)
        return;
    m_router->SetLink(&link);
    // Without a translation the key itself is shown, so the parts below always get a callable
    // lookup.
    TTextLookup lookup = env.lookup ? env.lookup : TTextLookup([](const QString &k) { return k; });

    TLinkPage::TEnvironment pageEnv;
    pageEnv.reconnectTimer = env.reconnectTimer;
    pageEnv.postApplyAfterPageChange = env.postApplyAfterPageChange;
    m_page = std::make_unique<TLinkPage>(root, link, m_router.get(), pageEnv);
    m_page->SetTextLookup(lookup);
    m_page->Bind();

    m_panel = std::make_unique<TJogPanel>(root, link, *m_jog);
    m_panel->SetTextLookup(lookup);
    m_panel->Bind();

    m_poll = std::make_unique<TJogPoll>(root, link, *m_jog, controls);
    m_poll->SetTextLookup(lookup);
    m_poll->Bind();

    TJogKeyFilter::TActions a;
    // The raw pointer is valid for as long as the filter needs it, because the destructor drops
    // the filter before the panel.
    TJogPanel *panel = m_panel.get();
    a.jogKeyDown = [panel](int vk) { panel->JogKeyDown(vk); };
    a.jogKeyUp = [panel](int vk) { panel->JogKeyUp(vk); };
    a.jogKeyIsDown = [panel](int vk) { return panel->JogKeyIsDown(vk); };
    a.releaseAll = [panel] { panel->ReleaseAll(); };
    a.digitKeyDown = [panel](int vk) { panel->FormKeyDown(vk); };
    a.digitKeyUp = [panel](int vk) { panel->FormKeyUp(vk); };
    // Tested at each key press, so ToggleDataSetMode may be set or replaced after Attach.
    a.toggleDataSetMode = [this] {
        if (ToggleDataSetMode)
            ToggleDataSetMode();
    };
    m_filter = std::make_unique<TJogKeyFilter>(root, JogFocusControls(), a);
}

void TLinkArea::ApplyRouteConnection()
{
    if (m_page && !m_shutDown)
        m_page->ApplyRouteConnection();
}

void TLinkArea::OnReconnectTimer()
{
    if (m_page && !m_shutDown)
        m_page->OnReconnectTimer();
}

void TLinkArea::UpdateJogCaptions()
{
    if (m_panel)
        m_panel->UpdateJogCaptions();
}

void TLinkArea::InstallMessageHook()
{
    if (m_filter && !m_shutDown)
        m_filter->Install();
}

void TLinkArea::CreateConnectionManager()
{
    // Gets the original functions, not the router's, so the manager's calls do not pass through
    // the event router. An existing manager is kept.
    if (m_page && !m_page->ConnectionManager())
        m_page->CreateConnectionManager(m_real);
}

void TLinkArea::FreeConnectionManager()
{
    if (m_page)
        m_page->FreeConnectionManager();
}

void TLinkArea::Shutdown()
{
    if (m_shutDown)
        return;
    // Set first, so a reconnect timer firing during the steps below cannot open the link again.
    // The key filter goes before ReleaseAll, or a key could start a new jog after it, and the jogs
    // are released before the page closes the link.
    m_shutDown = true;
    if (m_filter)
        m_filter->Uninstall();
    if (m_panel)
        m_panel->ReleaseAll();
    if (m_page)
        m_page->Shutdown();
}

} // namespace zrm
