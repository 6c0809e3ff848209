#pragma once
// The print area in the main window: markers, print image, image printer, print
// job, print profiles, layers, import and projects reach the window through here.
//
// The binding sets itself up on the first of its hooks that runs, which is the
// cursor manager's creation early in FormCreate (before setting.ini is read), the
// way the machine binding does; the areas of the print subsystem hang their
// window objects on that set-up. StopWorkers runs first in FormDestroy: every
// print worker is cancelled and joined there, before anything it reaches goes.
#include "FileDialogs.h"
#include "MainWindowHooks.h"
#include "MarkerTypes.h"

#include <memory>

namespace zrm {

class TPrintProfilesArea;
class TCalibrationArea;
class TLayersArea;
class TImportArea;
class TPrintImageArea;
class TDrawingArea;
class TProjectArea;
class TPrintJob;
class TPrintJobArea;

class TPrintBinding : public TPrintHooks {
public:
    TPrintBinding();
    ~TPrintBinding() override;

    void CreateCursorManager(TForm1 &form) override;
    void StopWorkers(TForm1 &form) override;
    void ComboBoxBackColorChange(TForm1 &form) override;
    void FillLayerListBox(TForm1 &form) override;
    void ListBoxImageLayersListBoxClick(TForm1 &form) override;
    // The calibration sheet: cursors, the start-up .aix file, the position labels.
    void FreeCursorManager(TForm1 &form) override;
    void SetMarkerCursorFlags(TForm1 &form, bool cursorsEnabled, bool cursorCurrentEnabled) override;
    void DrawCursors(TForm1 &form, TLayeredView *view) override;
    bool LoadCalibrationAIX(TForm1 &form, const QString &path, QString *error) override;
    void UpdatePositionsInfo(TForm1 &form) override;
    // A project load first cancels a running print-image generation.
    bool LoadProjectFromZip(TForm1 &form, const QString &path, QString *error) override;
    // The print job: the image printer, and stop and laser off when the window closes.
    void CreateImagePrinter(TForm1 &form) override;
    void FreeImagePrinter(TForm1 &form) override;
    void FormClosing(TForm1 &form) override;
    // The print-view cursor at the carriage (the camera-training timer calls it).
    void OnCarriageMove(TForm1 &form, int physicalX, int physicalY) override;

    // The window the binding is set up for, else nullptr.
    TForm1 *Form() const { return m_form; }
    // The print profiles, sliders and resolution edits once set up, else nullptr.
    TPrintProfilesArea *PrintProfiles() const { return m_profiles.get(); }
    // The print image generation once set up, else nullptr.
    TPrintImageArea *PrintImage() const { return m_printImage.get(); }
    // The one marker set of the current print image: the calibration sheet edits
    // it, the print image, the print job and the projects read and restore it.
    TMarkerSet &Markers() { return m_markers; }
    // The layer list, the layer view's canvas and the merge once set up, else nullptr.
    TLayersArea *Layers() const { return m_layers.get(); }
    // The calibration sheet once set up, else nullptr.
    TCalibrationArea *Calibration() const { return m_calibration.get(); }
    // The drawing edits and image effects of the editing sheet once set up, else nullptr.
    TDrawingArea *Drawing() const { return m_drawing.get(); }
    // The project files once set up, else nullptr.
    TProjectArea *Project() const { return m_project.get(); }
    // The shared open and save dialogs (OpenDialog1, SaveDialog1) of the window.
    TFileDialogs &FileDialogs() { return m_fileDialogs; }
    // The Gerber, Excellon and picture import once set up, else nullptr.
    TImportArea *Import() const { return m_import.get(); }
    // The print job, the link's print target (installed before the link is made).
    std::shared_ptr<TPrintJob> PrintJobTarget() const { return m_job; }
    // The print job's window side once set up, else nullptr.
    TPrintJobArea *PrintJob() const { return m_printJob.get(); }

protected:
    // Sets up the area's objects for this window; runs once, on the first hook call.
    virtual void Setup(TForm1 &form);
    // Cancels and joins every worker of the area; runs once, at the start of FormDestroy.
    virtual void Stop(TForm1 &form);

    void ensure(TForm1 &form);

private:
    TForm1 *m_form = nullptr;
    bool m_stopped = false;
    std::unique_ptr<TPrintProfilesArea> m_profiles;
    TMarkerSet m_markers;
    std::unique_ptr<TDrawingArea> m_drawing; // after the marker set; outlives the print image's hook
    std::unique_ptr<TPrintImageArea> m_printImage; // after the marker set: it holds a reference to it
    std::unique_ptr<TLayersArea> m_layers;
    TFileDialogs m_fileDialogs;
    std::unique_ptr<TCalibrationArea> m_calibration;
    std::unique_ptr<TImportArea> m_import;
    std::shared_ptr<TPrintJob> m_job;
    std::unique_ptr<TPrintJobArea> m_printJob;
    std::unique_ptr<TProjectArea> m_project; // last: it reaches the areas above
};

// The print binding of the window, or nullptr when its hooks use another.
TPrintBinding *PrintBindingOf(TForm1 &form);

// Places the print area's controls and their captions on their pages (import,
// markers, generation, printing, resolution).
void ArrangePrintControls(TForm1 &form);

} // namespace zrm
