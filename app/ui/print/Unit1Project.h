#pragma once
// The project files of the main window: "Save to file" and "Restore from file"
// on the "Project" sheet, and the project named on the command line.
//
// A save takes a snapshot on the UI thread (the images are shared, not copied;
// the print view's layers above layer 0 leave the live view) and encodes and
// packs it on the worker. A load reads, checks and decodes on the worker and
// applies everything on the UI thread in one step: the three views, the
// original print image, the marker set (its camera-laser offset kept) and the
// settings keys through their controls. A failed load changes nothing. One
// operation runs at a time; a second is refused with a log line. Stop() cancels
// a load and abandons a save (the old file stays).
#include "ProjectStorage.h"
#include "ProjectWorker.h"

#include <QString>

class TForm1;

namespace zrm
{

class TMarkerSet;
class TPrintImageArea;
struct TFileDialogs;

class TProjectArea
{
public:
    TProjectArea(TForm1 &form, TMarkerSet &markers, TFileDialogs &dialogs, TPrintImageArea *printImage);
    ~TProjectArea();

    void BtnSaveProjectClick();
    void BtnLoadProjectClick();

    // Starts a save of the window's state to `fileName`; false when one runs.
    bool StartSave(const QString &fileName);
    // Starts a load; with `startup` the start-up follow-up (or its error box)
    // runs at the end instead of the sheet's. False with *error when one runs.
    bool StartLoad(const QString &fileName, bool startup, QString *error = nullptr);

    bool Busy() const { return m_worker.Busy(); }
    // The ActiveView value of the last project loaded.
    int LastActiveView() const { return m_activeView; }
    void Stop();

private:
    void log(const QString &text);
    void begin(const char *titleKey, const QString &fileName);
    void end();
    TProjectContents snapshot();
    void apply(TProjectContents &contents);
    void refuseBusy();

    TForm1 &m_form;
    TMarkerSet &m_markers;
    TFileDialogs &m_dialogs;
    TPrintImageArea *m_printImage;
    TProjectStorage m_storage;
    TProjectWorker m_worker;
    int m_activeView = 0;
};

} // namespace zrm
