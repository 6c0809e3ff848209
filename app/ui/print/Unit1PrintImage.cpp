/*
 * Turns the calibration image and the marker points into the image that gets printed. A click runs
 * through a chain of refusals on the window's thread, then hands a request holding its own image,
 * points and code to the generator, whose OnComplete leads back into TransformCompleted. That
 * method puts the result into the print view, the original image and the marker set together, so
 * the three agree. The camera pause and the ImageGenerating flag both go through setGenerating.
 */
#include "Unit1PrintImage.h"

#include "Format.h"
#include "ImageCap.h"
#include "InterpolationUtils.h"
#include "KorelinTransformPlan.h"
#include "PrintImageEffects.h"
#include "Unit1.h"
#include "Unit1Settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zrm
{

namespace
{

// The form's items (Russian); the translation table replaces them by language.
const char *const kInterpolationTexts[kInterpolationItems] = {
    "X4 – Интерполяция ×4", "X3 – Интерполяция ×3", "X2 – Интерполяция ×2", "X1 – Без интерполяции",
    "/2 – Деление на 2",    "/3 – Деление на 3",    "/4 – Деление на 4",    "/5 – Деление на 5",
    "/6 – Деление на 6",    "/7 – Деление на 7",    "/8 – Деление на 8",    "/9 – Деление на 9",
    "/10 – Деление на 10",  "/11 – Деление на 11",  "/12 – Деление на 12",
};

} // namespace

TPrintImageArea::TPrintImageArea(TForm1 &form, TMarkerSet &markers) : m_form(form), m_markers(markers)
{
    auto *combo = form.Control<QComboBox>(QStringLiteral("CBoxInterpol"));
    auto *button = form.Control<QPushButton>(QStringLiteral("ButtonGeneratePrintImage"));
    if (combo) {
        combo->clear();
        for (const char *item : kInterpolationTexts)
            combo->addItem(QString::fromUtf8(item));
        // The index is set before the setting is bound below, so the default stands until a stored
        // value is loaded.
        combo->setCurrentIndex(kInterpolationDefaultIndex);
    }
    // The generation belongs to the editing sheet, above the drawing tools.
    if (combo && button && form.TSPrintEditing) {
        if (auto *sheet = qobject_cast<QVBoxLayout *>(form.TSPrintEditing->layout())) {
            // The new row becomes a child of the sheet and takes over both controls as their
            // parent, so Qt deletes them along with the sheet. Index 0 puts the row at the top of
            // the layout.
            auto *row = new QWidget(form.TSPrintEditing);
            row->setObjectName(QStringLiteral("PanelGeneratePrintImage"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            combo->setParent(row);
            button->setParent(row);
            h->addWidget(combo);
            h->addWidget(button);
            h->addStretch(1);
            sheet->insertWidget(0, row);
        }
    }
    if (TSettingsBinding *settings = SettingsBindingOf(form))
        settings->BindControl(QStringLiteral("Prn_Interpol"));
    // The generator is the context object, so this connection ends with it and no later click
    // reaches the captured this.
    if (button)
        QObject::connect(button, &QPushButton::clicked, &m_generator,
                         [this] { ButtonGeneratePrintImageClick(); });
    m_generator.OnComplete = [this](const TPrintImageOutcome &outcome) { TransformCompleted(outcome); };
}

TPrintImageArea::~TPrintImageArea()
{
    // Stopped while the other members still exist, because OnComplete calls back into this object.
    m_generator.Stop();
}

void TPrintImageArea::log(const QString &text)
{
    m_form.Hooks().dialogs->PrintText(m_form, text);
}

// Each refusal and both outcomes of TransformCompleted end here. A new exit from those methods
// must call it too, or the log window that was locked before Start stays locked.
void TPrintImageArea::logDone()
{
    m_form.Hooks().dialogs->SetLogCloseEnabled(m_form, true);
}

void TPrintImageArea::setGenerating(bool on)
{
    // The flag is written on each call, but the callback and the camera hooks run only on a
    // change. A second click during a generation therefore does not pause the camera twice, and a
    // cancel with nothing running does not resume a camera this class never paused.
    m_form.ImageGenerating = on;
    if (on == m_cameraPaused)
        return;
    m_cameraPaused = on;
    if (OnGeneratingChanged)
        OnGeneratingChanged(on);
    if (on)
        m_form.Hooks().vision->PauseCamera(m_form, m_form.GetTextOrDefault("Camera_stopped_for_generation"));
    else
        m_form.Hooks().vision->ResumeCamera(m_form);
}

void TPrintImageArea::ButtonGeneratePrintImageClick()
{
    TForm1 &f = m_form;
    TDialogHooks &dialogs = *f.Hooks().dialogs;
    dialogs.ShowLogWindow(f);
    if (f.DrawingActive) {
        log(f.GetTextOrDefault("Generate_New_Image_Denied"));
        logDone();
        return;
    }
    const QImage &calibration = f.IEVCalibration->Layer(0).Image;
    // A missing image has size 0 and is refused here, and so is one that is a single pixel wide or
    // high.
    if (!(calibration.width() > 1 && calibration.height() > 1)) {
        log(f.GetTextOrDefault("No_source_image_for_conversion"));
        log(f.GetTextOrDefault("Import_and_merge_layers_first"));
        log(QStringLiteral("-----"));
        logDone();
        f.Hooks().shell->ProcessMessages();
        return;
    }
    // Checked before the plan, so that missing or collinear markers get their own explanation in
    // the log.
    if (!m_markers.IsValidForTransform()) {
        log(f.GetTextOrDefault("Cannot_perform_conversion_possible_reasons"));
        log(f.GetTextOrDefault("Marker_points_on_same_line"));
        log(f.GetTextOrDefault("Not_all_points_specified"));
        log(QStringLiteral("-----"));
        logDone();
        f.Hooks().shell->ProcessMessages();
        return;
    }
    auto *combo = f.Control<QComboBox>(QStringLiteral("CBoxInterpol"));
    TPrintImageRequest request;
    // Without the combo box the index is -1, the same value Qt gives for no selection.
    request.Code = InterpolationCodeFromIndex(combo ? combo->currentIndex() : -1);
    m_markers.MarkerToAix(request.Points);
    // The size of the print image is known before anything is made: one over the
    // cap is refused now, naming its size; the running generation, if any, goes on.
    TKorelinTransformPlan plan;
    const TKorelinPlanStatus status = KorelinPlanTransformStatus(calibration.width(), calibration.height(),
                                                                 &request.Points, request.Code, &plan);
    // Two ways to be too large: the planner says so itself, or it succeeds and the planned size at
    // one byte per pixel is over the image cap.
    const bool tooLarge = status == KORELIN_PLAN_TOO_LARGE ||
                          (status == KORELIN_PLAN_OK && !ImageFitsCap(plan.Cols, plan.Rows, 1));
    if (status != KORELIN_PLAN_OK || tooLarge) {
        if (tooLarge) {
            // The sides are widened to 64 bits before they are multiplied. For 40000 by 40000 the
            // product is 1,600,000,000 bytes, and adding 1,048,575 before the shift by 20 rounds
            // 1525.9 up to 1526. Larger sides go through double, capped at 9.0e18 so that the
            // result still fits a qint64.
            const qint64 cols = plan.Cols, rows = plan.Rows;
            // Whole megabytes, rounded up (sides past 32 bits: as near as a double holds it).
            const qint64 mb = cols <= INT32_MAX && rows <= INT32_MAX
                                  ? (cols * rows + (1 << 20) - 1) >> 20
                                  : qint64(std::min(std::ceil(double(cols) * double(rows) / 1048576.0), 9.0e18));
            log(Format(f.GetTextOrDefault("Print_image_too_large_d_d_d"), {cols, rows, mb}));
        } else if (status == KORELIN_PLAN_ON_ONE_LINE) {
            log(f.GetTextOrDefault("Print_image_markers_on_one_line"));
        } else if (status == KORELIN_PLAN_BAD_CODE) {
            log(Format(f.GetTextOrDefault("Print_image_bad_interpolation_d"), {qint64(request.Code)}));
        } else {
            log(f.GetTextOrDefault("Print_image_no_transform"));
        }
        log(QStringLiteral("-----"));
        logDone();
        f.Hooks().shell->ProcessMessages();
        return;
    }
    log(f.GetTextOrDefault("Generating_print_image"));
    log(QStringLiteral("-----"));
    // The log window stays locked while the worker runs; TransformCompleted unlocks it through
    // logDone.
    dialogs.SetLogCloseEnabled(f, false);
    f.Hooks().shell->ProcessMessages();
    setGenerating(true);
    // QImage detaches on write, so a later change to the layer leaves the worker's pixels as they
    // were.
    request.Calibration = f.IEVCalibration->Layer(0).Image; // shared, not copied
    request.Results = m_markers.Results;
    request.FailText = f.GetTextOrDefault("Conversion_error");
    m_generator.Start(std::move(request));
}

void TPrintImageArea::TransformCompleted(const TPrintImageOutcome &outcome)
{
    TForm1 &f = m_form;
    // Done before the outcome is looked at, so a failed generation also lets the camera run again.
    // On failure the print image and the marker set keep their former contents.
    setGenerating(false);
    if (!outcome.Success) {
        log(Format(f.GetTextOrDefault("Processing_error_s"), {outcome.ErrorMessage}));
        logDone();
        return;
    }
    // The result into the original print image, the print view and the marker set.
    *f.FPrintOriginalImage = outcome.PrintImage;
    TLayerModel &print = f.IEVPrinting->Layers();
    // The model is emptied first, so the new image starts as layer 0 without layers left from the
    // previous one.
    print.Clear();
    print.SetImage(0, outcome.PrintImage);
    m_markers.Results = outcome.Results;
    m_markers.IsTransformed = true;

    TLayerModel &calibration = f.IEVCalibration->Layers();
    calibration.SetCurrent(0);
    // Converted only when needed: a null image and one that is already 8-bit gray are left alone.
    if (!calibration.Layer(0).Image.isNull() &&
        calibration.Layer(0).Image.format() != QImage::Format_Grayscale8)
        calibration.SetImage(0, calibration.Layer(0).Image.convertToFormat(QImage::Format_Grayscale8));
    // The code the generation ran with, not the one chosen since.
    const double factor = InterpolationFactor(outcome.Code);
    const QString name = InterpolationName(outcome.Code);
    m_markers.ScaleImage = factor;
    print.SetName(0, name);
    f.Hooks().print->DrawCursors(f, f.IEVPrinting);
    // With no job running, the old band's flags are dropped and the overlay layers are added again
    // after the Clear above. During a job the flags stay as the job set them.
    if (!f.IsPrinting) {
        ClearPrintProgressOverlay(f);
        EnsurePrintLayersExist(f);
    }
    f.IEVPrinting->Update();
    f.IEVPrinting->Fit();
    f.Hooks().shell->ProcessMessages();

    log(m_markers.GetTransformReport());
    log(f.GetTextOrDefault("IMAGE_SCALE"));
    // The sign of the code picks the wording: positive enlarges, negative reduces, zero leaves the
    // size unchanged.
    if (outcome.Code > 0)
        log(Format(f.GetTextOrDefault("Scaling_s_interpolation_by_f"), {name, factor}));
    else if (outcome.Code < 0)
        log(Format(f.GetTextOrDefault("Scaling_s_reduction_to_f"), {name, factor}));
    else
        log(Format(f.GetTextOrDefault("Scaling_s_no_change"), {name}));

    f.StatusPanelImageInfoWH->setText(
        Format(QString::fromUtf8("%d×%d px  (Interp: %s)"),
               {outcome.PrintImage.width(), outcome.PrintImage.height(), name}));
    if (auto *start = f.Control<QPushButton>(QStringLiteral("ButtonPrintSart")))
        start->setEnabled(true);
    f.PCTabsPrint->setCurrentWidget(f.TSPrintEditing);
    log(QStringLiteral("-----"));
    log(f.GetTextOrDefault("Done_image_ready_for_printing"));
    logDone();
}

void TPrintImageArea::CancelGeneration()
{
    // Cancelled first, so that the camera resumes only after the generator has been told to drop
    // the result.
    m_generator.Cancel();
    setGenerating(false);
}

void TPrintImageArea::Stop()
{
    // Unlike CancelGeneration, this leaves ImageGenerating and the paused camera as they are.
    m_generator.Stop();
}

void EnsurePrintLayersExist(TForm1 &form)
{
    EnsurePrintLayersExist(form.IEVPrinting->Layers());
}

// With both flags off, DrawPrintProgressOverlay returns at once, so moving the colour or alpha
// controls cannot bring the old band back.
void ClearPrintProgressOverlay(TForm1 &form)
{
    form.FPrintOverlayVisible = false;
    form.FPrintHasOverlay = false;
    ClearPrintProgressLayer(form.IEVPrinting->Layers());
    form.IEVPrinting->Update();
}

} // namespace zrm
