// The layer import of the import sheet: Gerber, Excellon and picture files.
#include "Unit1Import.h"

#include "AppPaths.h"
#include "Format.h"
#include "LayerCanvas.h"
#include "LayerModel.h"
#include "LayerNameUtils.h"
#include "LayeredView.h"
#include "Unit1.h"
#include "Unit1Layers.h"
#include "Unit1Print.h"
#include "Unit7.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace zrm
{

namespace
{

QString sizeText(int width, int height)
{
    return QStringLiteral("%1\u00D7%2 px").arg(width).arg(height);
}

int layerOfSerial(const TLayerModel &model, std::uint64_t serial)
{
    for (int i = 1; i < model.Count(); ++i)
        if (model.Layer(i).ImageSerial == serial && !model.Layer(i).IsOverlay())
            return i;
    return -1;
}

const char *const kImageFilter =
    "|*.bmp;*.jpg;*.jpeg;*.jpe;*.jif;*.jfif;*.png;*.gif;*.tif;*.tiff;*.ico;"
    "*.cur;*.webp;*.svg;*.heic;*.heif;*.avif;*.jxl;*.pcx;*.dcx;*.tga;*.targa;*.pxm;*.pbm;*.pgm;*.ppm;"
    "*.dcm;*.dic;*.dicom;*.psd;*.psb;*.j2k;*.jpc;*.j2c;*.jp2|"
    "JPEG (*.jpg, *.jpeg, *.jpe, *.jif, *.jfif)|*.jpg;*.jpeg;*.jpe;*.jif;*.jfif|"
    "JPEG 2000 (*.j2k, *.jpc, *.j2c, *.jp2)|*.j2k;*.jpc;*.j2c;*.jp2|"
    "PNG (*.png)|*.png|"
    "GIF (*.gif)|*.gif|"
    "BMP (*.bmp, *.dib, *.rle)|*.bmp;*.dib;*.rle|"
    "TIFF (*.tif, *.tiff, *.fax, *.g3f, *.g3n)|*.tif;*.tiff;*.fax;*.g3f;*.g3n|"
    "ICO (*.ico)|*.ico|"
    "CUR (*.cur)|*.cur|"
    "WebP (*.webp)|*.webp|"
    "SVG (*.svg)|*.svg|"
    "HEIF/HEIC/AVIF (*.heic, *.heif, *.avif)|*.heic;*.heif;*.avif|"
    "JPEG XL (*.jxl)|*.jxl|"
    "PCX/DCX (*.pcx, *.dcx)|*.pcx;*.dcx|"
    "Targa (*.tga, *.targa, *.vda, *.icb, *.vst)|*.tga;*.targa;*.vda;*.icb;*.vst|"
    "PXM/PPM/PGM/PBM (*.pxm, *.pbm, *.pgm, *.ppm)|*.pxm;*.pbm;*.pgm;*.ppm|"
    "DICOM (*.dcm, *.dic, *.dicom, *.v2)|*.dcm;*.dic;*.dicom;*.v2|"
    "Adobe Photoshop (*.psd, *.psb)|*.psd;*.psb|";

} // namespace

TImportArea::TImportArea(TForm1 &form) : m_form(form)
{
    TForm1 *f = &form;
    ShowExcellonOptions = [f] {
        if (!Form7)
            return;
        Form7->CentreOver(f);
        Form7->exec();
    };
    GerbvPath = ResolveGerbvPath(ProgramFolder());

    const std::pair<const char *, void (TImportArea::*)()> buttons[] = {
        {"BGerberImport", &TImportArea::BGerberImportClick},
        {"BExcellonImport", &TImportArea::BExcellonImportClick},
        {"BImageImport", &TImportArea::BImageImportClick},
    };
    for (const auto &[name, handler] : buttons)
        if (auto *b = form.Control<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
    for (const char *name : {"CheckBoxFilterX2", "CheckBoxUseGerbv"})
        if (auto *box = form.Control<QCheckBox>(QString::fromLatin1(name)))
            box->installEventFilter(this);
}

TImportArea::~TImportArea()
{
    Stop();
}

bool TImportArea::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched->objectName() == QLatin1String("CheckBoxFilterX2"))
            CheckBoxFilterX2Enter();
        else if (watched->objectName() == QLatin1String("CheckBoxUseGerbv"))
            CheckBoxUseGerbvEnter();
    }
    return QObject::eventFilter(watched, event);
}

void TImportArea::CheckBoxFilterX2Enter()
{
    if (auto *other = m_form.Control<QCheckBox>(QStringLiteral("CheckBoxUseGerbv")))
        other->setChecked(false);
}

void TImportArea::CheckBoxUseGerbvEnter()
{
    if (auto *other = m_form.Control<QCheckBox>(QStringLiteral("CheckBoxFilterX2")))
        other->setChecked(false);
}

QString TImportArea::pickFile(const QString &title, const QString &filter, const QString &defaultExt)
{
    TPrintBinding *binding = PrintBindingOf(m_form);
    if (!binding)
        return QString();
    TFileDialog &dialog = binding->FileDialogs().OpenDialog1;
    dialog.Title = title;
    dialog.Filter = filter;
    dialog.DefaultExt = defaultExt;
    return dialog.Execute(&m_form) ? dialog.FileName : QString();
}

QString TImportArea::text(const char *key) const
{
    return m_form.GetTextOrDefault(QString::fromLatin1(key));
}

void TImportArea::log(const QString &line)
{
    m_form.Hooks().dialogs->PrintText(m_form, line);
}

void TImportArea::logEnd()
{
    log(QStringLiteral("-----"));
    log(text("Done"));
    m_form.Hooks().dialogs->SetLogCloseEnabled(m_form, true);
}

void TImportArea::Stop()
{
    m_stopped = true;
    for (auto &w : m_canvasWorkers)
        w->Thread.join();
    m_canvasWorkers.clear();
    if (m_jobs.empty())
        return;
    for (auto &job : m_jobs)
        job->Cancel();
    TLayerModel *model = m_form.IEVLayers ? &m_form.IEVLayers->Layers() : nullptr;
    for (auto &job : m_jobs) {
        job->Join();
        if (model) {
            const int layer = layerOfSerial(*model, job->FLayerSerial);
            if (layer > 0)
                model->RemoveLayer(layer);
        }
    }
    m_jobs.clear();
}

void TImportArea::start(std::unique_ptr<TLayerConversionThread> job)
{
    TLayerModel &model = m_form.IEVLayers->Layers();
    // Listed at once, so that the list's items stand for their layers while it converts;
    // the place bears the file's name from the start.
    TLayersArea *area = LayersAreaOf(m_form);
    TLayerNameInfo place;
    place.FullName = job->FLayerName;
    const QString name = FormatLayerName(place);
    const int layer = area ? area->AddLayer(QImage(), name) : model.AddLayer(QImage(), name);
    model.SetCurrent(layer);
    job->FLayerSerial = model.Layer(layer).ImageSerial;
    if (job->Kind() != TLayerImportKind::Image && layer > 1) {
        const TLayerNameInfo base = ParseLayerName(model.Layer(1).Name);
        job->FMirrorX = base.MirrorX;
        job->FMirrorY = base.MirrorY;
    }
    TLayerConversionThread *raw = job.get();
    if (raw->Kind() != TLayerImportKind::Image)
        raw->OnFileSize = [this](qint64 size) {
            QMetaObject::invokeMethod(
                this,
                [this, size] {
                    if (!m_stopped)
                        log(Format(text("Source_file_size"), {double(size) / 1024.0}));
                },
                Qt::QueuedConnection);
        };
    raw->OnDone = [this, raw] {
        QMetaObject::invokeMethod(
            this, [this, raw] { complete(raw); }, Qt::QueuedConnection);
    };
    m_jobs.push_back(std::move(job));
    // Its row says from now on that it converts.
    if (area)
        area->RelistLayers();
    raw->Start();
}

bool TImportArea::Converts(const TLayer &layer) const
{
    if (layer.IsOverlay() || layer.ImageSerial == 0)
        return false;
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [&layer](const auto &job) { return job->FLayerSerial == layer.ImageSerial; });
}

void TImportArea::BGerberImportClick()
{
    const QString file =
        pickFile(text("Open_Gerber_file"),
                 text("Gerber_files") +
                     QStringLiteral(" (*.gbr;*.gtl;*.gbl;*.gts;*.gbs)|*.gbr;*.gtl;*.gbl;*.gts;*.gbs|") +
                     text("All_files"),
                 QString());
    if (file.isEmpty())
        return;
    TDialogHooks &dialogs = *m_form.Hooks().dialogs;
    dialogs.ShowLogWindow(m_form);
    // The operator may close the log while a Gerber file converts.
    dialogs.SetLogCloseEnabled(m_form, true);
    log(text("Importing_Gerber_file"));
    log(QStringLiteral("-----"));
    log(Format(text("File_s"), {QFileInfo(file).fileName()}));
    auto *dpiEdit = m_form.Control<QLineEdit>(QStringLiteral("EGerberDPI"));
    const int dpi = ImportDpiFromText(dpiEdit ? dpiEdit->text() : QString());
    log(Format(text("Resolution_d_DPI"), {qint64(dpi)}));
    log(text("Starting_background_conversion"));
    auto *filter = m_form.Control<QCheckBox>(QStringLiteral("CheckBoxFilterX2"));
    auto *gerbv = m_form.Control<QCheckBox>(QStringLiteral("CheckBoxUseGerbv"));
    auto job =
        std::make_unique<TGerberConversionThread>(file, TempFolder(), dpi, filter && filter->isChecked(),
                                                  gerbv && gerbv->isChecked(), GerbvPath, Converter);
    job->GerbvTimeoutMs = GerbvTimeoutMs;
    start(std::move(job));
}

void TImportArea::BExcellonImportClick()
{
    const QString file = pickFile(text("Open_Excellon_file"),
                                  text("Excellon_files") +
                                      QStringLiteral(" (*.drl;*.txt;*.nc;*.exc;*.xln;*.drill)|"
                                                     "*.drl;*.txt;*.nc;*.exc;*.xln;*.drill|") +
                                      text("All_files"),
                                  QStringLiteral("drl"));
    if (file.isEmpty())
        return;
    if (ShowExcellonOptions)
        ShowExcellonOptions();
    TExcellonOptions options;
    options.UseMetricFormat = false;
    options.UniformDrills = m_form.PCB_UniformDrills;
    options.UniformDrillsMillimeters = true;
    options.UniformDrillDiameter = m_form.PCB_DrillDiam;
    options.OptBoarder = m_form.PCB_Border;
    options.OptInvertPolarity = m_form.PCB_Invert;
    auto *dpiEdit = m_form.Control<QLineEdit>(QStringLiteral("EGerberDPI"));
    const int dpi = ImportDpiFromText(dpiEdit ? dpiEdit->text() : QString());
    TDialogHooks &dialogs = *m_form.Hooks().dialogs;
    dialogs.ShowLogWindow(m_form);
    dialogs.SetLogCloseEnabled(m_form, false);
    log(Format(text("Importing_Excellon_file_s"), {QFileInfo(file).fileName()}));
    log(QStringLiteral("-----"));
    start(std::make_unique<TExcellonConversionThread>(file, TempFolder(), dpi, options, Converter));
}

void TImportArea::BImageImportClick()
{
    const QString file = pickFile(
        text("Open_image"),
        text("All_supported_formats") + QString::fromLatin1(kImageFilter) + text("All_files"), QString());
    if (file.isEmpty())
        return;
    m_form.Hooks().dialogs->ShowLogWindow(m_form);
    log(text("Importing_image"));
    log(QStringLiteral("-----"));
    log(Format(text("File_s"), {QFileInfo(file).fileName()}));
    start(std::make_unique<TImageDecodeThread>(file));
}

void TImportArea::logFailure(const TLayerConversionThread &job)
{
    if (!job.FStartError.isEmpty())
        log(job.FStartError);
    switch (job.FResultCode) {
    case kResultGerbvMissing:
        log(QStringLiteral("Error: gerbv not found"));
        return;
    case kResultNoPng:
        log(QStringLiteral("Error: Failed to generate PNG with gerbv"));
        return;
    case kResultUnsupported:
        log(text("Error_unsupported_file_format"));
        return;
    case kResultTooLarge: {
        const QSize s = job.Kind() == TLayerImportKind::Image
                            ? static_cast<const TImageDecodeThread &>(job).FDeclaredSize
                            : job.FLoadedSize;
        log(Format(text("Error_image_too_large"),
                   {qint64(std::max(0, s.width())), qint64(std::max(0, s.height()))}));
        return;
    }
    default:
        log(text("Conversion_error") +
            GetErrorDescriptionExportGerberExcellon(
                job.FResultCode, [this](const QString &key) { return m_form.GetTextOrDefault(key); }));
    }
}

void TImportArea::complete(TLayerConversionThread *raw)
{
    const auto it =
        std::find_if(m_jobs.begin(), m_jobs.end(), [raw](const auto &j) { return j.get() == raw; });
    if (it == m_jobs.end())
        return;
    std::unique_ptr<TLayerConversionThread> job = std::move(*it);
    m_jobs.erase(it);
    job->Join();
    if (m_stopped || job->FResultCode == kResultCancelled) {
        emit Completed();
        return;
    }
    TLayerModel &model = m_form.IEVLayers->Layers();
    const int layer = layerOfSerial(model, job->FLayerSerial);
    bool pending = false;
    if (layer <= 0) {
        log(Format(text("Import_layer_deleted"), {job->FLayerName}));
        logEnd();
    } else if (job->FResultCode != 0) {
        logFailure(*job);
        removeLayer(layer);
        logEnd();
    } else {
        pending = finish(*job, layer);
    }
    // The temporary folder goes with the conversion, success or not.
    job.reset();
    if (!pending)
        emit Completed();
}

bool TImportArea::finish(TLayerConversionThread &job, int layer)
{
    TLayerModel &model = m_form.IEVLayers->Layers();
    TLayersArea *area = LayersAreaOf(m_form);
    const TLayerImportKind kind = job.Kind();
    auto *gerber = kind == TLayerImportKind::Gerber ? static_cast<TGerberConversionThread *>(&job) : nullptr;
    auto *excellon =
        kind == TLayerImportKind::Excellon ? static_cast<TExcellonConversionThread *>(&job) : nullptr;
    const bool gerbvMode = gerber && gerber->FUseGerbvMode;

    if (kind != TLayerImportKind::Image)
        log(text("Processing_image"));
    model.SetCurrent(layer);
    if (gerbvMode && gerber->FEmptyDrawing) {
        removeLayer(layer);
        log(text("No_image_detected"));
        logEnd();
        return false;
    }
    TLayerNameInfo info;
    InitLayerNameInfo(info);
    info.IsVisible = true;
    info.TransparencyType = QLatin1Char('N');
    info.FullName = job.FLayerName;
    info.Name = LayerFileNamePart(job.FLayerName);
    QImage image = std::move(job.FImage);
    if (gerber || excellon) {
        info.OffsetX = gerber ? gerber->FOffsetX : excellon->FOffsetX;
        info.OffsetY = gerber ? gerber->FOffsetY : excellon->FOffsetY;
        if (model.Count() > 2 && layer > 1) {
            const TLayerNameInfo base = ParseLayerName(model.Layer(1).Name);
            info.MirrorX = base.MirrorX;
            info.MirrorY = base.MirrorY;
        }
        // The worker flipped by layer 1's flags at the start; only a change since is flipped here.
        if (info.MirrorX != job.FMirrorX || info.MirrorY != job.FMirrorY)
            image.mirror(info.MirrorX != job.FMirrorX, info.MirrorY != job.FMirrorY);
    }
    model.SetImage(layer, image);
    model.SetName(layer, FormatLayerName(info));
    // Converted: its row becomes an ordinary one at once.
    if (area)
        area->RelistLayers();
    log(text("Image_dimensions"));
    log(Format(text("Width_d_pixels"), {qint64(job.FLoadedSize.width())}));
    log(Format(text("Height_d_pixels"), {qint64(job.FLoadedSize.height())}));
    if (excellon)
        log(Format(text("Hole_count"), {qint64(excellon->FDrillCount)}));
    for (const QString &warning : job.FWarnings)
        log(Format(text("Converter_warning_s"), {warning}));
    log(text("Converting_to_monochrome"));
    if (gerbvMode || kind == TLayerImportKind::Image) {
        log(text("Centering_layer_relative_to_base_layer"));
        if (area)
            area->CenterLayerRelativeToBase(layer);
    } else if (area) {
        area->CenterAndAlignLayer(layer);
    }
    const TLayer &placed = model.Layer(layer);
    m_form.StatusPanelImageInfoWH->setText(sizeText(placed.Width, placed.Height));
    resizeCanvas(kind);
    return true;
}

void TImportArea::removeLayer(int layer)
{
    if (TLayersArea *area = LayersAreaOf(m_form))
        area->RemoveLayer(layer);
    else
        m_form.IEVLayers->Layers().RemoveLayer(layer);
}

int TImportArea::backgroundFill() const
{
    auto *back = m_form.Control<QComboBox>(QStringLiteral("ComboBoxBackColor"));
    return back && back->currentIndex() == 1 ? 0 : 255;
}

void TImportArea::resizeCanvas(TLayerImportKind kind)
{
    // A canvas of a board at full resolution takes seconds to allocate and fill:
    // it is made on a worker and installed when the layers still need that size.
    TLayerModel &model = m_form.IEVLayers->Layers();
    const TCanvasPlan plan = PlanCanvas(model, 50);
    const int fill = backgroundFill();
    const std::uint64_t id = ++m_canvasSerial;
    auto worker = std::make_unique<TCanvasWorker>();
    worker->Id = id;
    worker->Thread = std::thread([this, plan, fill, id, kind] {
        QImage canvas = MakeCanvas(plan, fill);
        QMetaObject::invokeMethod(
            this,
            [this, id, plan, fill, kind, canvas = std::move(canvas)] {
                canvasMade(id, plan, fill, kind, canvas);
            },
            Qt::QueuedConnection);
    });
    m_canvasWorkers.push_back(std::move(worker));
}

void TImportArea::canvasMade(std::uint64_t id, const TCanvasPlan &plan, int fill, TLayerImportKind kind,
                             const QImage &canvas)
{
    const auto it = std::find_if(m_canvasWorkers.begin(), m_canvasWorkers.end(),
                                 [id](const auto &w) { return w->Id == id; });
    if (it == m_canvasWorkers.end())
        return;
    (*it)->Thread.join();
    m_canvasWorkers.erase(it);
    if (m_stopped)
        return;
    TLayerModel &model = m_form.IEVLayers->Layers();
    TLayeredView &view = *m_form.IEVLayers;
    TLayersArea *area = LayersAreaOf(m_form);
    bool sized = true;
    if (fill == backgroundFill() && ApplyCanvas(model, 50, plan, canvas)) {
        const TLayer &background = model.Layer(0);
        m_form.StatusPanelImageInfoWH->setText(sizeText(background.Width, background.Height));
    } else if (area) {
        // The layers changed meanwhile (or the canvas is over the cap): sized here.
        sized = area->UpdateCanvasSize(nullptr, 50);
    }
    view.Fit();
    view.Update();
    // A refused canvas has said so; the import did not succeed as a whole.
    if (sized)
        log(text(kind == TLayerImportKind::Gerber     ? "Gerber_layer_import_success"
                 : kind == TLayerImportKind::Excellon ? "Excellon_layer_import_success"
                                                      : "Image_import_success"));
    if (area) {
        area->FillLayerListBox();
        if (m_form.ListBoxImageLayers->count() > 0) {
            m_form.ListBoxImageLayers->setCurrentRow(0);
            area->ListBoxImageLayersListBoxClick();
        }
    }
    logEnd();
    emit Completed();
}

TImportArea *ImportAreaOf(TForm1 &form)
{
    TPrintBinding *binding = PrintBindingOf(form);
    return binding ? binding->Import() : nullptr;
}

} // namespace zrm
