#pragma once
// The main window's link choice and reconnect, poll, jog and offsets: the
// machine binding extended by TLinkArea (machine/ui/LinkArea.h).
//
// TLinkJogBinding gives the controller link its route functions and jog fields
// as the link is made, binds the transport page, the jog panel, the offset page
// and the two poll timers before the settings load, and takes the window's
// hooks for the link changes (ApplyRouteConnection, the reconnect timer, the
// shut-down), the jog captions, the key hook and the connection manager.
#include "ChartViews.h"
#include "FirmwareArea.h"
#include "LaserControl.h"
#include "LaserPanel.h"
#include "LinkArea.h"
#include "PinArea.h"
#include "TuningArea.h"
#include "Unit1Machine.h"

#include <cstdint>
#include <memory>

namespace zrm {

class TLinkJogBinding : public TMachineBinding {
public:
    // real: the device-link functions (tarnis by default; tests pass a scripted link).
    explicit TLinkJogBinding(TRouteApi real = {});
    ~TLinkJogBinding() override;

    void ApplyRouteConnection(TForm1 &form) override;
    void OnReconnectTimer(TForm1 &form) override;
    void UpdateJogCaptions(TForm1 &form) override;
    void InstallMessageHook(TForm1 &form) override;
    void CreateConnectionManager(TForm1 &form) override;
    void FreeConnectionManager(TForm1 &form) override;
    void WaitForReconnectWorker(TForm1 &form) override;
    void CloseLink(TForm1 &form) override;
    // The pin profiles of the "Ports" sheet.
    void LoadProfileList(TForm1 &form) override;
    // The flash dialog over the window, shown and at once hidden.
    void ShowHideFlashDialog(TForm1 &form) override;
    // The tuning and tracker charts and the tracker engine.
    void ApplyChartTheme(TForm1 &form, bool night) override;
    void FreeChartEngine(TForm1 &form) override;
    void FreeCharts(TForm1 &form) override;
    void LanguageChanged(TForm1 &form) override;
    // The track and power labels of the axis pages.
    void UpdateTrackAndPowerLabels(TForm1 &form) override;

    // The controller's TCP port (7790; tests reach a simulator elsewhere).
    void SetTcpPort(std::uint16_t port);

    // The area once the link is set up, else nullptr.
    TLinkArea *Area() const { return m_area.get(); }
    TLinkArea &Area(TForm1 &form);
    // The offset the offsets page holds (the marker set's camera-laser offset).
    TLaserOffset LaserOffset(TForm1 &form);
    // The pin profiles and port pages once the link is set up, else nullptr.
    TPinArea *Pins() const { return m_pins.get(); }
    // The laser and lights once the link is set up, else nullptr.
    TLaserControl *Laser() const { return m_laser.get(); }
    TLaserPanel *LaserPanel() const { return m_laserPanel.get(); }
    // The firmware update once the link is set up, else nullptr.
    TFirmwareArea *Firmware() const { return m_firmware.get(); }
    // The charts and the tracker once the link is set up, else nullptr.
    TChartViews *Charts() const { return m_charts.get(); }
    // The tuning tables, their upload and the speed test once the link is set up, else nullptr.
    TTuningArea *Tuning() const { return m_tuning.get(); }

protected:
    TRouteApi LinkCreating(TForm1 &form, TMachineLinkHost &host, TMachineTargets &targets) override;
    void LinkCreated(TForm1 &form, TMachineLink &link, TMachineControls &controls) override;

private:
    TRouteApi m_real;
    std::uint16_t m_tcpPort = kControllerTcpPort;
    std::unique_ptr<TLinkArea> m_area;
    std::shared_ptr<TPinArea> m_pins;
    std::shared_ptr<TLaserControl> m_laser;
    std::unique_ptr<TLaserPanel> m_laserPanel;
    std::unique_ptr<TFirmwareArea> m_firmware;
    std::shared_ptr<TChartViews> m_charts;
    std::shared_ptr<TTuningArea> m_tuning;
};

// The window's link and jog binding, or nullptr when its hooks use another.
TLinkJogBinding *LinkJogBindingOf(TForm1 &form);

} // namespace zrm
