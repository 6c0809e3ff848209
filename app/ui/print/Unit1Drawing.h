#pragma once
// The drawing edits and image effects of the editing sheet ("3. Редактирование"),
// and the print view's mouse.
//
// Drawing: "Edit" switches TForm1::DrawingActive on (the tab guard and the print
// image generation refuse while it is on); the right button stamps a square or
// round pen of 1..999 pixels in black or white into layer 0 of IEVPrinting; the
// pen cursor is the overlay layer 2, red at 100/255, following the mouse. "Save"
// makes the drawn image the original print image (TForm1::FPrintOriginalImage),
// "Cancel" puts the original back into the view. Both log their line, then run
// on the UI thread from the event loop (so the line shows first) and report to
// OnDrawingComplete.
//
// Large images: the view's layer 0 shares its pixels with the original print
// image until it is written; "Edit" has the copy that parts them made on a
// worker (the pen is enabled when it is in place), so that a stamp writes only
// its own box and reports only that region to the view. Save is all or nothing:
// the new original is complete before it replaces the old one.
// Edit is disabled while a print image is being generated, whose completion
// would replace the image under the pen.
//
// Outside drawing mode a right click marks the current point of the marker set;
// on the editing sheet with the controller on line and a transformed marker set
// it moves the camera there (SET_X, then SET_Y, each with its move request).
//
// Effects: the thickness X/Y (-30..30) and noise (0..5) bars, stored in
// setting.ini (Prn_DilateKSX, Prn_DilateKSY, Prn_NoiseReductionKS), applied by
// "Apply" always from the original print image, computed on a worker with its
// lines in the log. The newest Apply wins; its result is shown only when the
// original, the shown image and the drawing mode are as they were when it was
// asked for. "Edit" cancels an Apply under way (the image stays as it is).
// Stop() joins the workers and drops their results.
#include "DrawingOps.h"
#include "MarkerTypes.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class TForm1;

namespace zrm
{

enum class TDrawingOperationType { doSave, doCancel };

// The outcome of a save or revert, handed to OnDrawingComplete.
struct TDrawingOperationResult {
    TDrawingOperationType Operation = TDrawingOperationType::doSave;
    bool Success = false;
    QString ErrorMessage;
};

class TDrawingArea : public QObject
{
public:
    // Places and connects the controls of the editing sheet, gives the effect bars
    // their ranges and binds their keys; call before setting.ini is read.
    TDrawingArea(TForm1 &form, TMarkerSet &markers);
    ~TDrawingArea() override;

    // ---- Handlers ----
    void ButtonDrawingEnableClick();
    void ButtonDrawingSaveClick();
    void ButtonDrawingCanselClick();
    void ButtonDrawingTypeClick();
    void ButtonDrawingColorClick();
    void SpinEdditPenSizeChange();
    void Drawing_PenSyzeChange();
    // Stamps the pen at a bitmap position of the print image (Y from the top).
    void DrawPixel(int x, int y);
    // bitmap: the view's bitmap position of the mouse.
    void IEVPrintingMouseDown(Qt::MouseButton button, QPoint bitmap);
    void IEVPrintingMouseMove(QPoint bitmap);
    void IEVPrintingMouseUp(Qt::MouseButton button);
    void OnDrawingComplete(const TDrawingOperationResult &result);
    void ButtonApplyImageEffectsClick();
    void TrackBarImageEffectsChange();
    // A print image generation starts (true) or ends: Edit follows.
    void GeneratingChanged(bool generating);
    // Drops the result of the Apply under way, if any; the shown image stays.
    void CancelEffects();
    // An Apply's effects or Edit's copy being made on a worker.
    bool EffectsRunning() const { return m_effectWorker != 0; }
    bool EditCopyRunning() const { return m_copyWorker != 0; }
    // Workers not yet joined (a dropped Apply's runs out).
    int WorkersRunning() const { return int(m_workers.size()); }
    // Joins the workers; their results are dropped. Runs at the window's destruction.
    void Stop();

    // ---- Pen state (the drawing mode itself is TForm1::DrawingActive) ----
    bool DrawingPenDown() const { return m_penDown; }
    bool DrawingPenRound() const { return m_penRound; }
    int DrawingPenSize() const { return m_penSize; }
    std::uint8_t DrawingPenColor() const { return m_penColor; }

private:
    void placeControls();
    void setDrawingControlsEnabled(bool on);
    void updateGlyphs();
    void drawPenCursor();
    void startOperation(TDrawingOperationType operation);
    TDrawingOperationResult runOperation(TDrawingOperationType operation);
    void moveCameraTo(int bx, int yFromBottom);
    void log(const QString &text);
    void enableDrawing();
    void effectsDone(std::uint64_t id, const QImage &result);
    void copyDone(std::uint64_t id, const QImage &copy);
    void joinWorker(std::uint64_t id);

    struct TWorker {
        std::uint64_t Id = 0;
        std::thread Thread;
    };

    TForm1 &m_form;
    bool m_stopped = false;
    std::vector<std::unique_ptr<TWorker>> m_workers;
    std::uint64_t m_workerSerial = 0;
    // The Apply whose result is wanted (0 for none) and what it was made from.
    std::uint64_t m_effectWorker = 0;
    qint64 m_effectSource = 0;
    std::uint64_t m_effectShown = 0;
    // Edit's copy being made (0 for none) and the shown image it is made of.
    std::uint64_t m_copyWorker = 0;
    std::uint64_t m_copyOf = 0;
    TMarkerSet &m_markers;
    bool m_penDown = false;
    bool m_penRound = false;
    int m_penSize = 1;
    std::uint8_t m_penColor = kPenBlack;
    // The glyphs of the pen buttons: white, black, round, square.
    std::array<QIcon, 4> m_glyphs;
};

} // namespace zrm
