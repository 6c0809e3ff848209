#pragma once
// TConnectionControl: the one owner of every change of the controller link.
//
// The transport page, the auto-connect box, the four address edits and the
// program's shut-down all change the link only through this object, which
// hands the work to the machine link (TMachineLink: open, close, reopen on a
// worker) one change at a time:
//   - Address edits on the TCP page restart a 600 ms timer; the reopen runs
//     600 ms after the last edit. An edit made while a reopen is running is not
//     lost: one more reopen follows, 600 ms after that reopen has finished.
//   - A page change closes the link at once and opens the link of the new page
//     once the change has been made (through a queued call of the window).
//   - The auto-connect box opens the link when checked and closes it when not.
//   - Opening or closing waits for a reopen that still runs (and closes what it
//     opened), so two links are never open at once.
// Every change takes the controller off line first: the events of the old link
// are dropped from then on (TLinkEventRouter), so nothing else would.
//
// Everything runs on the main thread.
#include "LinkChoice.h"
#include "MachineLink.h"

#include <QMetaObject>

#include <cstdint>
#include <functional>

namespace zrm {

class TConnectionControl {
public:
    struct TEnvironment {
        // What the transport page shows now.
        std::function<TLinkChoice()> choice;
        // The 600 ms reconnect timer (FReconnectTimer): (re)start and stop.
        std::function<void()> restartTimer;
        std::function<void()> stopTimer;
        // Queues ApplyRouteConnection to run after the page change has been made.
        std::function<void()> postApplyAfterPageChange;
        // The link is taken out of use before a reopen closes it (TLinkEventRouter::Retire).
        std::function<void(TRouteHandle)> retireLink;
    };

    TConnectionControl(TMachineLink &link, TEnvironment env);
    ~TConnectionControl();

    TConnectionControl(const TConnectionControl &) = delete;
    TConnectionControl &operator=(const TConnectionControl &) = delete;

    // The TCP port of the controller (7790; tests reach a simulator elsewhere).
    void SetTcpPort(std::uint16_t port) { m_tcpPort = port; }
    std::uint16_t TcpPort() const { return m_tcpPort; }

    // The link of the page, box and edits as they are now.
    TRouteChoice CurrentRoute() const;

    // Closes the current link and opens the one of the selected page.
    void ApplyRouteConnection();
    // Before the transport page changes: closes the link and queues the opening
    // of the new page's link.
    void PageChanging();
    // The auto-connect box was clicked.
    void AutoConnectClicked(bool checked);
    // An address edit changed.
    void AddressEdited();
    // The reconnect timer fired.
    void ReconnectTimerFired();
    // Shut-down: no timer, no pending reopen; waits for a running one; closes the link.
    void Shutdown();

    bool ReconnectInProgress() const { return m_link.ReconnectInProgress(); }
    // An edit arrived while a reopen ran; one more reopen follows it.
    bool ReconnectPending() const { return m_pending; }

private:
    void reconnectFinished();
    void cancelTimer();
    void takeOffline();

    TMachineLink &m_link;
    TEnvironment m_env;
    std::uint16_t m_tcpPort = kControllerTcpPort;
    bool m_pending = false;
    bool m_shutDown = false;
    QMetaObject::Connection m_finished;
};

} // namespace zrm
