/*
 * Saves the window's state to a project file and restores it, with the file work on a worker and
 * the window touched before and after it. StartSave() hands a snapshot() to the worker;
 * StartLoad() has the worker fill a TProjectContents, which apply() then puts into the window.
 * Both refuse to start while the worker is busy, and both bracket the operation with begin() and
 * end(), which block and release the closing of the log window.
 */
#include "Unit1Project.h"

#include "FileDialogs.h"
#include "Format.h"
#include "LayeredImageFile.h"
#include "LayeredView.h"
#include "Unit1.h"
#include "Unit1Calibration.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <memory>

namespace zrm
{

namespace
{

// The effect bars' ranges (the drawing tools give them the same).
struct BarRange {
    const char *name;
    int min, max;
};
const BarRange kBars[] = {
    {"TrackBarNoiseReductionKS", 0, 5},
    {"TrackBarDilateKSX", -30, 30},
    {"TrackBarDilateKSY", -30, 30},
};

// Replaces every layer of the model by `layers` (image layers, bottom first).
void replaceLayers(TLayerModel &model, const QVector<TLayer> &layers)
{
    // Clear() leaves one empty layer, so the first image goes in at 0 and the empty one, pushed to
    // index 1, is removed after it. For three images the steps are insert 0, remove 1, insert 1,
    // insert 2. An empty list leaves just the empty layer.
    model.Clear();
    if (layers.isEmpty())
        return;
    model.InsertLayer(0, layers[0]);
    model.RemoveLayer(1); // the empty layer Clear() left
    for (int i = 1; i < layers.size(); ++i)
        model.InsertLayer(i, layers[i]);
}

// Overlays are left out, so a project holds image layers in their model order.
QVector<TLayer> imageLayers(const TLayerModel &model)
{
    QVector<TLayer> out;
    for (const TLayer &l : model.Layers())
        if (!l.IsOverlay())
            out.push_back(l);
    return out;
}

} // namespace

TProjectArea::TProjectArea(TForm1 &form, TMarkerSet &markers, TFileDialogs &dialogs,
                           TPrintImageArea *printImage)
    : m_form(form), m_markers(markers), m_dialogs(dialogs), m_printImage(printImage)
{
    SetImageReaderLimitToCap();
    // The ranges must be in place before a project is applied, because a slider clamps setValue()
    // to its range: a dilation of -12 would become 0 under Qt's default of 0 to 99.
    for (const BarRange &b : kBars)
        if (auto *bar = form.Control<QSlider>(QString::fromLatin1(b.name)))
            bar->setRange(b.min, b.max);
    // With the worker as context object the connection ends when the worker is destroyed, so a
    // later click cannot reach this area through it.
    if (auto *save = form.Control<QPushButton>(QStringLiteral("BtnSaveProject")))
        QObject::connect(save, &QPushButton::clicked, &m_worker, [this] { BtnSaveProjectClick(); });
    if (auto *load = form.Control<QPushButton>(QStringLiteral("BtnLoadProject")))
        QObject::connect(load, &QPushButton::clicked, &m_worker, [this] { BtnLoadProjectClick(); });
}

TProjectArea::~TProjectArea()
{
    // The completion steps capture this, so the worker is stopped while the members they use still
    // exist.
    m_worker.Stop();
}

void TProjectArea::Stop()
{
    m_worker.Stop();
}

void TProjectArea::log(const QString &text)
{
    m_form.Hooks().dialogs->PrintText(m_form, text);
}

void TProjectArea::refuseBusy()
{
    m_form.Hooks().dialogs->ShowLogWindow(m_form);
    log(m_form.GetTextOrDefault("Project_operation_running"));
}

// Needs a matching end() on each way out of the operation, or the log window stays blocked from
// closing. The log shows the bare file name: board.zrm for /jobs/board.zrm.
void TProjectArea::begin(const char *titleKey, const QString &fileName)
{
    TDialogHooks &dialogs = *m_form.Hooks().dialogs;
    dialogs.ShowLogWindow(m_form);
    dialogs.SetLogCloseEnabled(m_form, false);
    log(m_form.GetTextOrDefault(QString::fromLatin1(titleKey)));
    log(Format(m_form.GetTextOrDefault("File_s"), {QFileInfo(fileName).fileName()}));
}

void TProjectArea::end()
{
    m_form.Hooks().dialogs->SetLogCloseEnabled(m_form, true);
}

void TProjectArea::BtnSaveProjectClick()
{
    // The dialog is shared with other features, so title, filter and extension are set again
    // before each Execute().
    TFileDialog &dlg = m_dialogs.SaveDialog1;
    dlg.Title = m_form.GetTextOrDefault("Save_project");
    dlg.Filter = m_form.GetTextOrDefault("ZRM_project_files");
    dlg.DefaultExt = QStringLiteral("zrm");
    if (dlg.Execute(&m_form))
        StartSave(dlg.FileName);
}

void TProjectArea::BtnLoadProjectClick()
{
    TFileDialog &dlg = m_dialogs.OpenDialog1;
    dlg.Title = m_form.GetTextOrDefault("Open_project");
    dlg.Filter = m_form.GetTextOrDefault("ZRM_project_files");
    dlg.DefaultExt = QStringLiteral("zrm");
    if (dlg.Execute(&m_form))
        StartLoad(dlg.FileName, false);
}

// Runs on the UI thread, since it reads controls and changes the print view. A control that is not
// found leaves its setting at the default of TProjectSettings.
TProjectContents TProjectArea::snapshot()
{
    TForm1 &f = m_form;
    TProjectContents c;
    TProjectSettings s;
    if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarNoiseReductionKS")))
        s.NoiseReductionKS = bar->value();
    if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarDilateKSX")))
        s.DilateKSX = bar->value();
    if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarDilateKSY")))
        s.DilateKSY = bar->value();
    if (auto *combo = f.Control<QComboBox>(QStringLiteral("CBoxInterpol")))
        s.Interpol = combo->currentIndex();
    if (f.StatusPanelAIXPath)
        s.StatusPanelAIXPath = f.StatusPanelAIXPath->text();
    if (TPrintBinding *print = PrintBindingOf(f); print && print->Calibration()) {
        s.AIXFullPath = print->Calibration()->AixFilePath();
        s.AIXFileModified = print->Calibration()->AixFileModified();
    }
    c.Settings = s;
    c.ActiveView = 0;
    c.Markers = m_markers;
    c.Calibration = imageLayers(f.IEVCalibration->Layers());
    // The print view keeps layer 0 only: its overlays leave the live view until
    // something makes them again.
    TLayerModel &print = f.IEVPrinting->Layers();
    // Counting down keeps the remaining indices valid: with four layers it removes 3, 2 and 1, and
    // layer 0 stays.
    for (int i = print.Count() - 1; i >= 1; --i)
        print.RemoveLayer(i);
    c.Print = QVector<TLayer>{print.Layer(0)};
    c.Layers = imageLayers(f.IEVLayers->Layers());
    // A missing or zero-sized image leaves Original unset, so it counts as absent and not as an
    // empty picture.
    if (f.FPrintOriginalImage && f.FPrintOriginalImage->width() > 0 && f.FPrintOriginalImage->height() > 0)
        c.Original = *f.FPrintOriginalImage; // shared, not copied
    return c;
}

bool TProjectArea::StartSave(const QString &fileName)
{
    if (m_worker.Busy()) {
        refuseBusy();
        return false;
    }
    begin("Saving_project", fileName);
    m_form.Hooks().shell->ProcessMessages();
    // The work step and the completion step hold the same shared objects, so what the first writes
    // is there for the second after this function has returned.
    auto contents = std::make_shared<TProjectContents>(snapshot());
    auto error = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    const QString prefix = m_form.GetTextOrDefault("Project_saved_to_file");
    // The worker uses its own copy of the storage object, not the member.
    const TProjectStorage storage = m_storage;
    m_worker.Start(
        [=](const std::atomic<bool> &cancel) {
            *ok = storage.SaveAllToZipFile(fileName, *contents, error.get(), &cancel);
            contents->Calibration.reset(); // the images are let go on the worker
            contents->Print.reset();
            contents->Layers.reset();
            contents->Original.reset();
        },
        [=, this] {
            log(*ok ? prefix + fileName : Format(m_form.GetTextOrDefault("Error_s"), {*error}));
            end();
            if (m_form.StatusPanelZrmPath)
                m_form.StatusPanelZrmPath->setText(fileName);
        });
    return true;
}

// True means that the load was started, not that it succeeded. The outcome goes to the log and,
// with startup, to StartupProjectLoaded(); errorOut is written just when the load is refused.
bool TProjectArea::StartLoad(const QString &fileName, bool startup, QString *errorOut)
{
    if (m_worker.Busy()) {
        refuseBusy();
        if (errorOut)
            *errorOut = m_form.GetTextOrDefault("Project_operation_running");
        return false;
    }
    // Comes before the load starts, because apply() will replace the original image and the print
    // layers that a generation deals with.
    if (!startup && m_printImage)
        m_printImage->CancelGeneration();
    begin("Loading_project", fileName);
    auto contents = std::make_shared<TProjectContents>();
    auto error = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    const QString prefix = m_form.GetTextOrDefault("Project_loaded_from_file");
    const TProjectStorage storage = m_storage;
    m_worker.Start(
        [=](const std::atomic<bool> &cancel) {
            *ok = storage.LoadAllFromZipFile(fileName, contents.get(), error.get(), &cancel);
        },
        [=, this] {
            TForm1 &f = m_form;
            // A failure returns before apply(), so the window keeps its state, and end() is called
            // here too to release the log window.
            if (!*ok) {
                log(Format(f.GetTextOrDefault("Error_s"), {*error}));
                end();
                if (startup)
                    f.StartupProjectLoaded(false, *error);
                return;
            }
            // The contents are emptied right after this, so the shared block does not hold on to
            // the images during the rest of the step.
            apply(*contents);
            *contents = TProjectContents();
            log(prefix + fileName); // taken literally: a file name is no pattern
            end();
            if (f.StatusPanelZrmPath)
                f.StatusPanelZrmPath->setText(fileName);
            if (startup) {
                f.StartupProjectLoaded(true, QString());
                return;
            }
            // These follow apply() because it has exchanged the layers: the list has to show the
            // new ones, and the print view has lost the extra layers it had above its image.
            f.Hooks().print->FillLayerListBox(f);
            ClearPrintProgressOverlay(f);
            EnsurePrintLayersExist(f);
            if (auto *bar = f.Control<QProgressBar>(QStringLiteral("ProgressBarPrintProgress")))
                bar->setValue(0);
        });
    return true;
}

// Each part is optional. One that is absent leaves the window's own in place, except the markers,
// which are then initialized anew.
void TProjectArea::apply(TProjectContents &c)
{
    TForm1 &f = m_form;
    if (c.Settings) {
        const TProjectSettings &s = *c.Settings;
        // Through the controls, so that their handlers refresh what they show.
        if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarNoiseReductionKS")))
            bar->setValue(s.NoiseReductionKS);
        if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarDilateKSX")))
            bar->setValue(s.DilateKSX);
        if (auto *bar = f.Control<QSlider>(QStringLiteral("TrackBarDilateKSY")))
            bar->setValue(s.DilateKSY);
        // An index outside the list falls back to 3: with five entries 0 to 4 are taken as they
        // are, while -1 and 5 both select 3.
        if (auto *combo = f.Control<QComboBox>(QStringLiteral("CBoxInterpol")))
            combo->setCurrentIndex(s.Interpol >= 0 && s.Interpol < combo->count() ? s.Interpol : 3);
        if (f.StatusPanelAIXPath)
            f.StatusPanelAIXPath->setText(s.StatusPanelAIXPath);
        // The panel follows the path and flag at once.
        if (TPrintBinding *print = PrintBindingOf(f); print && print->Calibration())
            print->Calibration()->SetAixFile(s.AIXFullPath, s.AIXFileModified);
    }
    m_activeView = c.ActiveView;
    if (c.Markers) {
        const TPointInteger offset = m_markers.LaserOffset; // the machine's, not the project's
        // This overwrites the whole set, so the offset has to be read before it and put back after
        // it.
        m_markers = *c.Markers;
        m_markers.LaserOffset = offset;
    } else {
        m_markers.Initialize();
    }
    if (c.Calibration) {
        TLayerModel &m = f.IEVCalibration->Layers();
        replaceLayers(m, *c.Calibration);
        m.SetCurrent(0);
        // The new images may differ in size from the old ones, so the view is fitted once they are
        // in the model.
        f.IEVCalibration->Fit();
        f.IEVCalibration->Update();
    }
    if (c.Print) {
        replaceLayers(f.IEVPrinting->Layers(), *c.Print);
        f.IEVPrinting->Fit();
        f.IEVPrinting->Update();
    }
    if (c.Layers) {
        replaceLayers(f.IEVLayers->Layers(), *c.Layers);
        f.IEVLayers->Fit();
        f.IEVLayers->Update();
    }
    if (c.Original) {
        // The image object is made when first needed and otherwise assigned to, so pointers to an
        // existing one stay valid.
        if (!f.FPrintOriginalImage)
            f.FPrintOriginalImage = std::make_unique<QImage>();
        *f.FPrintOriginalImage = *c.Original;
    }
}

} // namespace zrm
