// The print area in the main window.
#include "Unit1Print.h"

#include "CameraOffset.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "Unit1.h"
#include "Unit1Calibration.h"
#include "Unit1Drawing.h"
#include "Unit1Import.h"
#include "Unit1Layers.h"
#include "Unit1PrintImage.h"
#include "Unit1PrintJob.h"
#include "Unit1PrintProfiles.h"
#include "Unit1Project.h"

#include <QLabel>

namespace zrm {

// The job is made here and not in Setup, so PrintJobTarget() returns a real job before a window is
// bound, and a later set-up keeps the same one.
TPrintBinding::TPrintBinding() : m_job(std::make_shared<TPrintJob>()) {}
// Defaulted here because the unique_ptr members need their complete types to delete them, and the
// header only forward-declares most of them.
TPrintBinding::~TPrintBinding() = default;

void TPrintBinding::ensure(TForm1 &form)
{
    if (m_form == &form)
        return;
    // Set before the areas are built, so a hook that runs during the set-up passes the check above
    // instead of starting a second one; areas not built yet are still null to it.
    m_form = &form;
    m_stopped = false;
    m_profiles = std::make_unique<TPrintProfilesArea>(form);
    BindFileDialogSettings(form, m_fileDialogs);
    m_calibration = std::make_unique<TCalibrationArea>(form, m_markers, m_fileDialogs);
    Setup(form);
    ArrangePrintControls(form);
    // Edit waits while a print image is being generated.
    if (m_printImage && m_drawing)
        m_printImage->OnGeneratingChanged = [d = m_drawing.get()](bool on) { d->GeneratingChanged(on); };
}

void TPrintBinding::Setup(TForm1 &form)
{
    m_drawing = std::make_unique<TDrawingArea>(form, m_markers);
    m_layers = std::make_unique<TLayersArea>(form, m_markers);
    m_printImage = std::make_unique<TPrintImageArea>(form, m_markers);
    m_import = std::make_unique<TImportArea>(form);
    // Destroys the old job area before its successor is constructed. The assignment alone would
    // build the new one first, and both would briefly share m_job.
    m_printJob.reset();
    m_printJob = std::make_unique<TPrintJobArea>(form, m_markers, m_job);
    // Takes a raw pointer to the print image, so it must be built after it.
    m_project = std::make_unique<TProjectArea>(form, m_markers, m_fileDialogs, m_printImage.get());
}

void TPrintBinding::Stop(TForm1 &)
{
    // The null checks here and below cover an area that was never made. The import goes first
    // because it adds and removes layers through m_layers.
    if (m_import)
        m_import->Stop();
    if (m_project)
        m_project->Stop();
    if (m_layers)
        m_layers->Stop();
    if (m_drawing)
        m_drawing->Stop();
    if (m_printImage)
        m_printImage->Stop();
}

bool TPrintBinding::LoadProjectFromZip(TForm1 &form, const QString &path, QString *error)
{
    ensure(form);
    if (m_printImage)
        m_printImage->CancelGeneration();
    // Without a project area the base class's hook handles the load.
    if (!m_project)
        return TPrintHooks::LoadProjectFromZip(form, path, error);
    return m_project->StartLoad(path, true, error);
}

void TPrintBinding::CreateImagePrinter(TForm1 &form)
{
    ensure(form);
    m_printJob->CreateImagePrinter();
}

void TPrintBinding::FreeImagePrinter(TForm1 &form)
{
    // Closing hooks skip ensure(), which would build the areas just to tear them down; a call for
    // another window does nothing.
    if (m_form == &form && m_printJob)
        m_printJob->FreeImagePrinter();
}

void TPrintBinding::FormClosing(TForm1 &form)
{
    if (m_form == &form && m_printJob)
        m_printJob->FormClosing();
}

void TPrintBinding::OnCarriageMove(TForm1 &form, int physicalX, int physicalY)
{
    ensure(form);
    m_printJob->OnCarriageMove(physicalX, physicalY);
}

void TPrintBinding::CreateCursorManager(TForm1 &form)
{
    ensure(form);
    TPrintHooks::CreateCursorManager(form);
    m_calibration->CreateCursorManager();
}

void TPrintBinding::FreeCursorManager(TForm1 &form)
{
    if (m_form == &form && m_calibration)
        m_calibration->FreeCursorManager();
}

void TPrintBinding::SetMarkerCursorFlags(TForm1 &form, bool cursorsEnabled, bool cursorCurrentEnabled)
{
    ensure(form);
    m_calibration->SetMarkerCursorFlags(cursorsEnabled, cursorCurrentEnabled);
}

void TPrintBinding::DrawCursors(TForm1 &form, TLayeredView *view)
{
    ensure(form);
    m_calibration->DrawCursors(view);
}

bool TPrintBinding::LoadCalibrationAIX(TForm1 &form, const QString &path, QString *error)
{
    ensure(form);
    return m_calibration->LoadCalibrationAIX(path, error);
}

void TPrintBinding::UpdatePositionsInfo(TForm1 &form)
{
    // The laser position is the camera's plus the marker set's camera-laser offset.
    ShowPositionLabels(form, TLaserOffset{m_markers.LaserOffset.X, m_markers.LaserOffset.Y});
}

void TPrintBinding::StopWorkers(TForm1 &form)
{
    if (m_form != &form || m_stopped)
        return;
    // Set before Stop() runs, so a repeated or nested call returns at the check above; ensure()
    // clears it when it binds another window.
    m_stopped = true;
    Stop(form);
}

void TPrintBinding::ComboBoxBackColorChange(TForm1 &form)
{
    ensure(form);
    m_layers->ComboBoxBackColorChange();
}

void TPrintBinding::FillLayerListBox(TForm1 &form)
{
    ensure(form);
    m_layers->FillLayerListBox();
}

void TPrintBinding::ListBoxImageLayersListBoxClick(TForm1 &form)
{
    ensure(form);
    m_layers->ListBoxImageLayersListBoxClick();
}

TPrintBinding *PrintBindingOf(TForm1 &form)
{
    // The cast also gives nullptr when no print hooks are installed.
    return dynamic_cast<TPrintBinding *>(form.Hooks().print.get());
}

} // namespace zrm
