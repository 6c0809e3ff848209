#pragma once
// The print image in the main window: the interpolation choice, "Generate Print
// Image" with its refusals, the generation on the worker and its completion into
// the print view, the original print image and the marker set, with the report
// in the log window.
//
// The generation reads layer 0 of IEVCalibration and the marker set of the print
// binding; the camera pauses through the vision hooks while it runs and
// TForm1::ImageGenerating is set. The newest generation wins: a second click or
// a project load cancels the running one, whose late result is dropped; the
// scale, the layer name and the report come from the code the generation ran
// with. A print image over the image cap is refused before anything is made,
// with a text that names its size.
#include "MarkerTypes.h"
#include "PrintImageGenerator.h"

#include <functional>
#include <memory>

class TForm1;

namespace zrm
{

class TPrintImageArea
{
public:
    // Fills CBoxInterpol and binds its setting; call before setting.ini is read.
    TPrintImageArea(TForm1 &form, TMarkerSet &markers);
    ~TPrintImageArea();

    void ButtonGeneratePrintImageClick();
    void TransformCompleted(const TPrintImageOutcome &outcome);
    // Cancels a running generation (its result is dropped) and lets the camera run again.
    void CancelGeneration();
    // Cancels and joins the worker.
    void Stop();

    TPrintImageGenerator &Generator() { return m_generator; }
    // Told when a generation starts (true) and when it ends or is cancelled.
    std::function<void(bool)> OnGeneratingChanged;

private:
    void log(const QString &text);
    void logDone();
    void setGenerating(bool on);

    TForm1 &m_form;
    TMarkerSet &m_markers;
    TPrintImageGenerator m_generator;
    bool m_cameraPaused = false;
};

// The print view's overlay layers 1 to 3, added where missing (hidden).
void EnsurePrintLayersExist(TForm1 &form);
// No progress band any more: both overlay flags off, layer 3 hidden and emptied.
void ClearPrintProgressOverlay(TForm1 &form);

} // namespace zrm
