// The default hooks of the main window: what each area does until its own
// implementation is plugged in here.
#include "MainWindowHooks.h"
#include "NativeSplash.h"
#include "PrintJob.h"
#include "SkinManagerHooks.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include "Unit1Link.h"
#include "Unit1Machine.h"
#include "Unit1Print.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "CameraOffset.h"
#include "MachineLink.h"
#include "McuCommands.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>

namespace zrm {

// QCoreApplication's argument list, which normally has the program itself as its first entry; a
// caller looking for a file to open must skip it.
QStringList TShellHooks::Arguments()
{
    return QCoreApplication::arguments();
}

void TShellHooks::CloseSplash()
{
    // The qualifier is needed: inside this method the plain name finds the method itself, which
    // would then call itself without end.
    zrm::CloseSplash();
}

// Modal: the call returns once the user closes the box. Until then a nested event loop runs, so
// timers and other events of the window are still handled while the caller waits.
void TShellHooks::ShowMessageBox(TForm1 &form, const QString &text)
{
    QMessageBox::information(&form, QApplication::applicationDisplayName(), text);
}

// Handles the events that are pending and returns. Their handlers run inside this call, so the
// caller must be in a state where its own code may be entered again.
void TShellHooks::ProcessMessages()
{
    QCoreApplication::processEvents();
}

// Answers success without reading the file or touching the error string; texts then come from
// GetTextOrDefault below, which needs no table.
bool TTranslationHooks::LoadTableFromFile(TForm1 &, const QString &, QString *)
{
    return true;
}

bool TTranslationHooks::LoadBuiltInTable(TForm1 &, QString *)
{
    return true;
}

// With no table the key is its own text, so a caption shows its key and is not left empty.
QString TTranslationHooks::GetTextOrDefault(const QString &key)
{
    return key;
}

void TDialogHooks::ShowLogWindow(TForm1 &) {}
void TDialogHooks::PrintText(TForm1 &, const QString &) {}
void TDialogHooks::SetLogCloseEnabled(TForm1 &, bool) {}

// Opens the log, writes the line, then allows the log to be closed, in that order. With the three
// empty bodies above, a line leaves no trace.
void TDialogHooks::LogLine(TForm1 &form, const QString &text)
{
    ShowLogWindow(form);
    PrintText(form, text);
    SetLogCloseEnabled(form, true);
}

// Without confirm the result is true however the box is closed, so it carries no answer. With
// confirm, only a click on Yes gives true; closing the box in another way counts as a refusal.
bool TDialogHooks::ShowMessageDialog(TForm1 &form, const QString &text, bool confirm)
{
    if (!confirm) {
        QMessageBox::information(&form, QApplication::applicationDisplayName(), text);
        return true;
    }
    return QMessageBox::question(&form, QApplication::applicationDisplayName(), text) == QMessageBox::Yes;
}

void TKeepAwakeHooks::SetCritical(bool) {}

void TSettingsHooks::LoadSeting(TForm1 &) {}
void TSettingsHooks::SaveSeting(TForm1 &) {}

void TSkinHooks::RegisterFileTypes(TForm1 &) {}
void TSkinHooks::NotifyAssocChanged(TForm1 &) {}
void TSkinHooks::ApplySkinToHTML(TForm1 &) {}

QColor TSkinHooks::ButtonFaceColor(TForm1 &form)
{
    return form.palette().color(QPalette::Button);
}

// Lightness runs from 0 to 255 and the theme counts as night below the middle. A button face of
// (240, 240, 240) has lightness 240 and is day; (45, 45, 45) has 45 and is night.
bool TSkinHooks::IsNightTheme(TForm1 &form)
{
    return ButtonFaceColor(form).lightness() < 128;
}

void TMachineHooks::MK_OFFline(TForm1 &) {}
void TMachineHooks::ApplyRouteConnection(TForm1 &) {}
void TMachineHooks::UpdateJogCaptions(TForm1 &) {}
void TMachineHooks::OnReconnectTimer(TForm1 &) {}
void TMachineHooks::CreateConnectionManager(TForm1 &) {}
void TMachineHooks::FreeConnectionManager(TForm1 &) {}
void TMachineHooks::LoadProfileList(TForm1 &) {}
void TMachineHooks::InstallMessageHook(TForm1 &) {}
void TMachineHooks::ShowHideFlashDialog(TForm1 &) {}
void TMachineHooks::UpdateTrackAndPowerLabels(TForm1 &) {}
void TMachineHooks::ApplyChartTheme(TForm1 &, bool) {}
void TMachineHooks::FreeChartEngine(TForm1 &) {}
void TMachineHooks::FreeCharts(TForm1 &) {}
void TMachineHooks::WaitForReconnectWorker(TForm1 &) {}
void TMachineHooks::CloseLink(TForm1 &) {}

void TPrintHooks::CreateCursorManager(TForm1 &) {}
void TPrintHooks::FreeCursorManager(TForm1 &) {}
void TPrintHooks::SetMarkerCursorFlags(TForm1 &, bool, bool) {}
void TPrintHooks::DrawCursors(TForm1 &, TLayeredView *) {}

void TPrintHooks::ComboBoxBackColorChange(TForm1 &form)
{
    // Until the layer list exists: a white background.
    zrm::TLayerModel &layers = form.IEVLayers->Layers();
    // A null image means there is no layer 0 to paint, and then EditDone is skipped too. After
    // painting, the whole rectangle is reported, because the fill touched each pixel.
    if (QImage *background = layers.EditImage(0)) {
        background->fill(255);
        layers.EditDone(0, background->rect());
    }
}

void TPrintHooks::CreateImagePrinter(TForm1 &) {}
void TPrintHooks::FreeImagePrinter(TForm1 &) {}
void TPrintHooks::UpdatePositionsInfo(TForm1 &form)
{
    ShowPositionLabels(form, form.CameraLaserOffset());
}

// Writes the reported position to the four coordinate labels. The position travels in a
// TLaserOffset as well, used there as a plain X and Y pair. Without a link the labels keep the
// text they had.
void ShowPositionLabels(TForm1 &form, const TLaserOffset &offset)
{
    TMachineLink *link = form.MachineLink();
    if (!link)
        return;
    // The last position the controller reported, also while it is away.
    const TPositionLabels labels = PositionLabels(TLaserOffset{link->ReportedX(), link->ReportedY()}, offset);
    // The table points into the local labels object, so that object must outlive the loop below.
    // The names are those of the SPCoordinates controls in the layout table; a label that isn't
    // found is skipped.
    const std::pair<const char *, const QString *> targets[] = {{"LCameraX", &labels.cameraX},
                                                               {"LCameraY", &labels.cameraY},
                                                               {"LLazerX", &labels.laserX},
                                                               {"LLazerY", &labels.laserY}};
    for (const auto &[name, text] : targets)
        if (QLabel *label = form.Control<QLabel>(QString::fromLatin1(name)))
            label->setText(*text);
}

// Fails for every path. The reason is written only when the caller passed an error string, so a
// null pointer is accepted.
bool TPrintHooks::LoadProjectFromZip(TForm1 &form, const QString &, QString *error)
{
    if (error)
        *error = form.GetTextOrDefault("Functionality_not_implemented");
    return false;
}

bool TPrintHooks::LoadCalibrationAIX(TForm1 &form, const QString &, QString *error)
{
    if (error)
        *error = form.GetTextOrDefault("Functionality_not_implemented");
    return false;
}

void TPrintHooks::FillLayerListBox(TForm1 &) {}
void TPrintHooks::ListBoxImageLayersListBoxClick(TForm1 &) {}
void TPrintHooks::StopWorkers(TForm1 &) {}
void TPrintHooks::FormClosing(TForm1 &) {}

void TVisionHooks::FormCreate_BridgeInit(TForm1 &) {}
void TVisionHooks::FormDestroy_BridgeCleanup(TForm1 &) {}
void TVisionHooks::LoadSightSettings(TForm1 &) {}
void TVisionHooks::LoadTrainProfileList(TForm1 &) {}
void TVisionHooks::LoadNeuralEngine(TForm1 &) {}
void TVisionHooks::UnloadNeuralEngine(TForm1 &) {}
void TVisionHooks::LoadCVProfileList(TForm1 &) {}
void TVisionHooks::CreateImageManager(TForm1 &) {}
void TVisionHooks::EnsureLayersExist(TForm1 &) {}
void TVisionHooks::SetVideoCameraOverlay(TForm1 &, bool, const QString &) {}
void TVisionHooks::CBUsePythonBridgeClick(TForm1 &) {}
void TVisionHooks::USBCameraUpdate(TForm1 &) {}
// Both camera calls answer false, having changed nothing.
bool TVisionHooks::PauseCamera(TForm1 &, const QString &) { return false; }
bool TVisionHooks::ResumeCamera(TForm1 &) { return false; }
void TVisionHooks::LanguageChanged(TForm1 &) {}

// Gives a default object to each area that is still null and leaves those already set alone, so a
// second call changes nothing. Afterwards the window can call its hooks without testing the
// pointers.
void TMainWindowHooks::FillDefaults()
{
    if (!shell)
        shell = std::make_shared<TShellHooks>();
    if (!translation)
        translation = std::make_shared<TTranslationHooks>();
    if (!dialogs)
        dialogs = std::make_shared<TDialogHooks>();
    if (!keepAwake)
        keepAwake = std::make_shared<TKeepAwakeHooks>();
    if (!settings)
        settings = std::make_shared<TSettingsHooks>();
    if (!skin)
        skin = std::make_shared<TSkinHooks>();
    if (!machine)
        machine = std::make_shared<TMachineHooks>();
    if (!print)
        print = std::make_shared<TPrintHooks>();
    if (!vision)
        vision = std::make_shared<TVisionHooks>();
}

TMainWindowHooks DefaultMainWindowHooks()
{
    TMainWindowHooks hooks;
    // Each area sets its own object here, e.g.
    //   hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.skin = std::make_shared<TSkinBinding>();
    hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.translation = std::make_shared<TTranslationBinding>();
    hooks.dialogs = std::make_shared<TDialogBinding>();
    hooks.keepAwake = std::make_shared<TKeepAwakeBinding>();
    hooks.machine = std::make_shared<TLinkJogBinding>();
    hooks.print = std::make_shared<TPrintBinding>();
    hooks.vision = std::make_shared<TVisionBinding>();
    // The print job takes the link's print reports.
    if (auto print = std::dynamic_pointer_cast<TPrintBinding>(hooks.print))
        if (auto machine = std::dynamic_pointer_cast<TMachineBinding>(hooks.machine)) {
            // Reached when both casts succeed, so a print or machine object of another class
            // leaves the two unconnected. Targets other than print keep their initial values.
            TMachineTargets targets;
            targets.print = print->PrintJobTarget();
            machine->SetTargets(targets);
        }
    // Of the areas, only shell was left null above, so it is the one that gets its default object
    // here.
    hooks.FillDefaults();
    return hooks;
}

} // namespace zrm
