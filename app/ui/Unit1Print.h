#pragma once
// The print area in the main window: markers, print image, image printer, print
// job, print profiles, layers, import and projects reach the window through here.
//
// The binding sets itself up on the first of its hooks that runs, which is the
// cursor manager's creation early in FormCreate (before setting.ini is read), the
// way the machine binding does; the areas of the print subsystem hang their
// window objects on that set-up. StopWorkers runs first in FormDestroy: every
// print worker is cancelled and joined there, before anything it reaches goes.
#include "MainWindowHooks.h"
#include "MarkerTypes.h"

#include <memory>

namespace zrm {

class TPrintProfilesArea;
class TPrintImageArea;

class TPrintBinding : public TPrintHooks {
public:
    TPrintBinding();
    ~TPrintBinding() override;

    void CreateCursorManager(TForm1 &form) override;
    void StopWorkers(TForm1 &form) override;
    // A project load first cancels a running print-image generation.
    bool LoadProjectFromZip(TForm1 &form, const QString &path, QString *error) override;

    // The window the binding is set up for, else nullptr.
    TForm1 *Form() const { return m_form; }
    // The print profiles, sliders and resolution edits once set up, else nullptr.
    TPrintProfilesArea *PrintProfiles() const { return m_profiles.get(); }
    // The print image generation once set up, else nullptr.
    TPrintImageArea *PrintImage() const { return m_printImage.get(); }
    // The one marker set of the current print image: the calibration sheet edits
    // it, the print image, the print job and the projects read and restore it.
    TMarkerSet &Markers() { return m_markers; }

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
    std::unique_ptr<TPrintImageArea> m_printImage;
    TMarkerSet m_markers;
};

// The print binding of the window, or nullptr when its hooks use another.
TPrintBinding *PrintBindingOf(TForm1 &form);

} // namespace zrm
