#pragma once
// TLinkPage: the "Communication" settings sheet and the link changes it makes.
//
// It binds, by their names under the window, the transport page control
// PageControlProtocols (read; its page change is announced by the window
// through PageControlProtocolsChanging), the four address edits EditClientIP1..4
// (digits only, 0..255) and the auto-connect box, and hands every link change to
// one TConnectionControl. It also keeps the connection manager, whose status
// shows in the link status panel.
// Everything runs on the main thread.
#include "ConnectionControl.h"
#include "ConnectionEvents.h"
#include "ConnectionManager.h"
#include "LinkChoice.h"
#include "LinkTexts.h"
#include "MachineLink.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace zrm {

// The auto-connect box: its name begins with the Cyrillic letter С (U+0421).
const QString &AutoConnectBoxName();

class TLinkPage : public QObject {
    Q_OBJECT
public:
    struct TEnvironment {
        // The reconnect timer of the window (it may not exist yet, or any more).
        std::function<QTimer *()> reconnectTimer;
        // Queues ApplyRouteConnection to run once the page change has been made.
        std::function<void()> postApplyAfterPageChange;
    };

    TLinkPage(QWidget *root, TMachineLink &link, TLinkEventRouter *router, TEnvironment env,
              QObject *parent = nullptr);
    ~TLinkPage() override;

    // Address edits take digits only (at most 255); their changes and the box's
    // clicks are connected.
    void Bind();
    void SetTextLookup(TTextLookup lookup) { m_lookup = std::move(lookup); }

    // What the page shows now.
    TLinkChoice ReadChoice() const;
    TConnectionControl &Control() { return *m_control; }

    // The handlers of the page.
    void ApplyRouteConnection() { m_control->ApplyRouteConnection(); }
    // Always allows the change.
    bool PageControlProtocolsChanging();
    void ConnectToClientClick();
    void EditClientChange() { m_control->AddressEdited(); }
    void OnReconnectTimer() { m_control->ReconnectTimerFired(); }
    // Shut-down: waits for a reopen that still runs and closes the link.
    void Shutdown() { m_control->Shutdown(); }

    // The connection manager (created at start-up, freed at shut-down).
    void CreateConnectionManager(TRouteApi api = {});
    void FreeConnectionManager();
    TConnectionManager *ConnectionManager() const { return m_manager.get(); }
    void ConnectionManagerStatusChanged(TConnectionStatus status);

private:
    template <class T> T *get(const QString &name) const;

    QPointer<QWidget> m_root;
    TMachineLink &m_link;
    TEnvironment m_env;
    TTextLookup m_lookup;
    std::unique_ptr<TConnectionControl> m_control;
    std::unique_ptr<TConnectionManager> m_manager;
    bool m_bound = false;
};

} // namespace zrm
