// Link choice and reconnect in the main window: the binding of the link and jog
// area, and the TForm1 methods of the transport page.
#include "Unit1Link.h"

#include "GuardedTabWidget.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit1Print.h"
#include "Unit1PrintProfiles.h"
#include "Unit1Settings.h"
#include "Unit4.h"
#include "Unit6.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>

namespace zrm {

TLinkJogBinding::TLinkJogBinding(TRouteApi real) : m_real(std::move(real)) {}

TLinkJogBinding::~TLinkJogBinding()
{
    // The link goes with the base, after the area; the area's router must see
    // the link closed first, so close it here while both exist.
    if (m_area)
        m_area->Shutdown();
}

TRouteApi TLinkJogBinding::LinkCreating(TForm1 &, TMachineLinkHost &host, TMachineTargets &targets)
{
    // A new link (a new window in tests): the old one is gone already.
    m_pins = std::make_shared<TPinArea>();
    targets.pins = m_pins;
    m_area = std::make_unique<TLinkArea>(m_real);
    // The firmware update handler is the identification handler as well.
    m_firmware = std::make_unique<TFirmwareArea>(&host);
    targets.firmware = m_firmware->Handler();
    m_area->FillTargets(targets, &host);
    if (auto identify = std::dynamic_pointer_cast<TMcuIdentifyHandler>(targets.firmware))
        identify->TryActivateProfile = [pins = std::weak_ptr<TPinArea>(m_pins)](const QString &model) {
            if (auto p = pins.lock())
                p->TryActivateProfile(model);
        };
    m_laserPanel.reset();
    m_laser = std::make_shared<TLaserControl>();
    targets.laser = m_laser;
    m_charts = std::make_shared<TChartViews>();
    targets.tracker = m_charts;
    m_tuning = std::make_shared<TTuningArea>();
    targets.tuning = m_tuning->Upload();
    return m_area->RouteApi();
}

void TLinkJogBinding::LinkCreated(TForm1 &form, TMachineLink &link, TMachineControls &controls)
{
    TForm1 *f = &form;
    TLinkArea::TEnvironment env;
    env.lookup = [f](const QString &key) { return f->GetTextOrDefault(key); };
    env.reconnectTimer = [f]() -> QTimer * { return f->FReconnectTimer; };
    env.postApplyAfterPageChange = [f] { f->PostAfterCreate(1); };
    m_area->Attach(&form, link, controls, env);
    m_firmware->Attach(&form, link);
    // A HEX file of the update folder that was passed over is named in the log window.
    m_firmware->Handler()->Log = [f](const QString &line) { f->Hooks().dialogs->LogLine(*f, line); };
    m_area->Page()->Control().SetTcpPort(m_tcpPort);
    // The marker set's camera-laser offset follows the offsets page.
    if (TJogPanel *panel = m_area->Panel()) {
        const auto toMarkers = [f](const TLaserOffset &offset) {
            if (TPrintBinding *print = PrintBindingOf(*f))
                print->Markers().LaserOffset = {offset.X, offset.Y};
        };
        panel->OnLaserOffsetChanged = toMarkers;
        toMarkers(panel->LaserOffset());
    }
    // Every cycling poll tick refreshes the position labels.
    m_area->Poll()->UpdatePositionsInfo = [f] { f->Hooks().print->UpdatePositionsInfo(*f); };
    // ... and shows the carriage speed the print job's statistics hold.
    m_area->Poll()->GetAverageSpeed = [l = &link] { return l->Targets().print->GetAverageSpeed(); };
    m_laserPanel = std::make_unique<TLaserPanel>(&form, link, *m_laser);
    m_laserPanel->Bind();
    // The step bars have their ranges now: their stored values can be loaded.
    if (TSettingsBinding *settings = SettingsBindingOf(form))
        for (const SettingRow &row : SettingsSchema())
            if (TJogPanel::StepBarNames().contains(row.binding))
                settings->BindControl(row.key);
    TPinArea::TEnvironment pinEnv;
    pinEnv.lookup = env.lookup;
    pinEnv.askName = [f](const QString &caption) { return AskProfileName(f, caption); };
    pinEnv.showMessage = [](const QString &message) { MessageDialog()->ShowMessageDialog(message, false); };
    pinEnv.confirm = [](const QString &question) { return MessageDialog()->ShowMessageDialog(question, true); };
    m_pins->Attach(&form, std::move(pinEnv));
    // Likewise the laser power and light bars; the laser box is only written: it
    // never comes up checked.
    if (TSettingsBinding *settings = SettingsBindingOf(form)) {
        for (const SettingRow &row : SettingsSchema())
            if (TLaserPanel::BarNames().contains(row.binding))
                settings->BindControl(row.key);
        settings->Bindings().BindKey("Lsr_Enabled", {}, [f](TSettingsValues &v) {
            const QAbstractButton *box = f->Control<QAbstractButton>("CheckBoxEnableLazer");
            v.SetBoolean("Lsr_Enabled", box && box->isChecked());
        });
    }
    // The charts and the tracker: made by the settings load, fed by the poll.
    m_charts->Attach(&form, link, env.lookup);
    TChartViews *charts = m_charts.get();
    m_area->Poll()->TrackerTick = [charts] { charts->TrackerTick(); };
    m_area->Poll()->MaxTrackerSpeed = [charts] { return charts->MaxTrackerSpeed(); };
    if (TSettingsBinding *settings = SettingsBindingOf(form))
        settings->Bindings().OnAction(SettingsLoadAction::InitCharts,
                                      [f, charts] { charts->InitCharts(f->Hooks().skin->IsNightTheme(*f)); });
    // The tuning tables, their upload and the speed test; the tables are built
    // once the settings load has set every bar.
    TTuningArea::TEnvironment tuningEnv;
    tuningEnv.lookup = env.lookup;
    tuningEnv.printSpeedChange = [f] { TrackBarPrintSpeedChange(*f); };
    m_tuning->Attach(&form, link, controls, *m_charts, std::move(tuningEnv));
    if (TSettingsBinding *settings = SettingsBindingOf(form)) {
        TTuningArea *tuning = m_tuning.get();
        settings->Bindings().OnAction(SettingsLoadAction::EnableTuningGeneration,
                                      [tuning] { tuning->EnableTuningGeneration(); });
    }
    if (form.PageControlProtocols) {
        TLinkArea *area = m_area.get();
        form.PageControlProtocols->setChangingHandler(
            [area](int) { return area->Page() ? area->Page()->PageControlProtocolsChanging() : true; });
    }
}

TLaserOffset TLinkJogBinding::LaserOffset(TForm1 &form)
{
    TLinkArea &area = Area(form);
    return area.Panel() ? area.Panel()->LaserOffset() : TLaserOffset{};
}

TLinkArea &TLinkJogBinding::Area(TForm1 &form)
{
    Link(form); // sets everything up on first use
    return *m_area;
}

void TLinkJogBinding::SetTcpPort(std::uint16_t port)
{
    m_tcpPort = port;
    TMachineBinding::SetTcpPort(port);
    if (m_area && m_area->Page())
        m_area->Page()->Control().SetTcpPort(port);
}

void TLinkJogBinding::ApplyRouteConnection(TForm1 &form) { Area(form).ApplyRouteConnection(); }
void TLinkJogBinding::OnReconnectTimer(TForm1 &form) { Area(form).OnReconnectTimer(); }
void TLinkJogBinding::UpdateJogCaptions(TForm1 &form) { Area(form).UpdateJogCaptions(); }
void TLinkJogBinding::InstallMessageHook(TForm1 &form) { Area(form).InstallMessageHook(); }
void TLinkJogBinding::CreateConnectionManager(TForm1 &form) { Area(form).CreateConnectionManager(); }

void TLinkJogBinding::LoadProfileList(TForm1 &form)
{
    Area(form);
    m_pins->LoadProfileList();
}

void TLinkJogBinding::ShowHideFlashDialog(TForm1 &form)
{
    Area(form);
    m_firmware->ShowHideFlashDialog(&form);
}

void TLinkJogBinding::FreeConnectionManager(TForm1 &)
{
    if (m_area)
        m_area->FreeConnectionManager();
}

void TLinkJogBinding::WaitForReconnectWorker(TForm1 &)
{
    // Shut-down: no further link change; a running reopen is waited for and its
    // link installed, so that CloseLink closes it.
    if (m_area)
        m_area->Shutdown();
}

void TLinkJogBinding::CloseLink(TForm1 &form)
{
    if (m_area)
        m_area->Shutdown();
    TMachineBinding::CloseLink(form);
}

void TLinkJogBinding::ApplyChartTheme(TForm1 &form, bool night)
{
    Area(form);
    m_charts->ApplyChartTheme(night);
}

void TLinkJogBinding::FreeChartEngine(TForm1 &)
{
    if (m_charts)
        m_charts->FreeChartEngine();
}

void TLinkJogBinding::FreeCharts(TForm1 &)
{
    if (m_charts)
        m_charts->FreeCharts();
}

void TLinkJogBinding::LanguageChanged(TForm1 &form)
{
    Area(form);
    m_charts->UpdateChartTitles();
    m_charts->RedrawCharts();
    TMachineBinding::LanguageChanged(form);
}

void TLinkJogBinding::UpdateTrackAndPowerLabels(TForm1 &form)
{
    Area(form);
    m_tuning->LanguageChanged();
}

TLinkJogBinding *LinkJogBindingOf(TForm1 &form)
{
    return dynamic_cast<TLinkJogBinding *>(form.Hooks().machine.get());
}

} // namespace zrm

zrm::TLaserOffset TForm1::CameraLaserOffset()
{
    if (auto *binding = dynamic_cast<zrm::TLinkJogBinding *>(Hooks().machine.get()))
        return binding->LaserOffset(*this);
    return {};
}
