#pragma once
// The machine area in the main window: the controller link (TMachineLink) with
// the window as its host, the drive and motion bars of the axis pages, and the
// window hooks that reach them (MK_OFFline, ApplyRouteConnection, CloseLink,
// WaitForReconnectWorker).
//
// Everything is set up on the first call of any of these hooks, which is the
// off-line step early in FormCreate: the bars get their ranges and their keys are
// bound before setting.ini is loaded, so their stored values survive the load.
// TForm1::WriteHID and TForm1::MachineLink reach the link through here.
#include "MachineControls.h"
#include "MachineLink.h"
#include "MainWindowHooks.h"

#include <cstdint>
#include <memory>

namespace zrm {

class TMachineBinding : public TMachineHooks {
public:
    TMachineBinding();
    ~TMachineBinding() override;

    void MK_OFFline(TForm1 &form) override;
    // Opens the link of the transport page (USB HID, or the TCP client to the
    // address edits while the auto-connect box is checked).
    void ApplyRouteConnection(TForm1 &form) override;
    void WaitForReconnectWorker(TForm1 &form) override;
    void CloseLink(TForm1 &form) override;

    // The link and the controls of the window, set up on first use.
    TMachineLink &Link(TForm1 &form);
    TMachineControls &Controls(TForm1 &form);
    // The link once it is set up, else nullptr.
    TMachineLink *LinkIfCreated() const { return m_link.get(); }

    // The areas that take the received reports; set before the first hook runs.
    void SetTargets(TMachineTargets targets) { m_targets = std::move(targets); }
    // The controller's TCP port (7790; tests reach a simulator elsewhere).
    void SetTcpPort(std::uint16_t port) { m_tcpPort = port; }

protected:
    // Extension points of the set-up, for an area that builds on the link. Just
    // before the link is made: the device-link functions it is to use (tarnis by
    // default); the targets may still be filled in.
    virtual TRouteApi LinkCreating(TForm1 &form, TMachineLinkHost &host, TMachineTargets &targets);
    // Once the link exists, before the settings are loaded.
    virtual void LinkCreated(TForm1 &form, TMachineLink &link, TMachineControls &controls);

private:
    void ensure(TForm1 &form);

    TForm1 *m_form = nullptr;
    TMachineTargets m_targets;
    std::uint16_t m_tcpPort = kControllerTcpPort;
    std::unique_ptr<TMachineControls> m_controls;
    std::unique_ptr<TMachineWindowHost> m_host;
    int m_languageListener = 0; // re-writes the link status after a language switch
    std::unique_ptr<TMachineLink> m_link; // last: goes first, while the host is still there
};

// The machine binding of the window, or nullptr when its hooks use another.
TMachineBinding *MachineBindingOf(TForm1 &form);

// Places the machine area's controls and their captions on their pages and
// panels (jog, laser, lights, positions, axes, transport, ports).
void ArrangeMachineControls(TForm1 &form);

} // namespace zrm
