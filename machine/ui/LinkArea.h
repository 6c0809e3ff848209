#pragma once
// TLinkArea: link choice and reconnect, the poll, the jog and the offsets of the
// main window, put together.
//
// Made before the machine link: it gives the link its route functions (through
// the event router, so events of links no longer in use are dropped) and its
// jog-field writer and identification handler. Attach then binds the window's
// controls and timers; call it before the settings are loaded.
// Everything runs on the main thread.
#include "ConnectionEvents.h"
#include "JogModel.h"
#include "JogPanel.h"
#include "JogPoll.h"
#include "KeyFilter.h"
#include "LinkPage.h"
#include "MachineControls.h"
#include "MachineLink.h"
#include "McuIdentifyHandler.h"

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace zrm {

class TLinkArea {
public:
    struct TEnvironment {
        TTextLookup lookup;                             // translated texts by key
        std::function<QTimer *()> reconnectTimer;       // FReconnectTimer
        std::function<void()> postApplyAfterPageChange; // WM_AFTERCREATE with wParam 1
    };

    // real: the library's functions (tarnis by default).
    explicit TLinkArea(TRouteApi real = {});
    ~TLinkArea();

    TLinkArea(const TLinkArea &) = delete;
    TLinkArea &operator=(const TLinkArea &) = delete;

    // The route functions for the machine link.
    TRouteApi RouteApi() { return m_router->Api(); }
    // Fills the jog writer and, when the firmware area has not set one, the
    // identification handler (else Identify() is the firmware area's handler).
    void FillTargets(TMachineTargets &targets, TMachineLinkHost *host);

    // Binds the window (root) once the link exists.
    void Attach(QWidget *root, TMachineLink &link, TMachineControls &controls, TEnvironment env);
    bool Attached() const { return m_page != nullptr; }

    // The window's hooks.
    void ApplyRouteConnection();
    void OnReconnectTimer();
    void UpdateJogCaptions();
    void InstallMessageHook();
    void CreateConnectionManager();
    void FreeConnectionManager();
    // Shut-down: the key hook goes, a running reopen is waited for, the link is closed.
    void Shutdown();

    TLinkEventRouter &Router() { return *m_router; }
    TJogModel &Jog() { return *m_jog; }
    TLinkPage *Page() { return m_page.get(); }
    TJogPanel *Panel() { return m_panel.get(); }
    TJogPoll *Poll() { return m_poll.get(); }
    TJogKeyFilter *KeyFilter() { return m_filter.get(); }
    std::shared_ptr<TMcuIdentifyHandler> Identify() const { return m_identify; }
    // Toggles the data-set work mode on Ctrl+D (the data-set manager sets it).
    std::function<void()> ToggleDataSetMode;

private:
    TRouteApi m_real;
    std::unique_ptr<TLinkEventRouter> m_router;
    std::shared_ptr<TJogModel> m_jog;
    std::shared_ptr<TMcuIdentifyHandler> m_identify;
    std::unique_ptr<TLinkPage> m_page;
    std::unique_ptr<TJogPanel> m_panel;
    std::unique_ptr<TJogPoll> m_poll;
    std::unique_ptr<TJogKeyFilter> m_filter;
    bool m_shutDown = false;
};

} // namespace zrm
