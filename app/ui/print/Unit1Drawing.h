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
// image until it is written; "Edit" takes the copy that parts them, so that a
// stamp writes only its own box and reports only that region to the view. Save
// is all or nothing: the new original is complete before it replaces the old one.
// Edit is disabled while a print image is being generated, whose completion
// would replace the image under the pen.
//
// Outside drawing mode a right click marks the current point of the marker set;
// on the editing sheet with the controller on line and a transformed marker set
// it moves the camera there (SET_X, then SET_Y, each with its move request).
//
// Effects: the thickness X/Y (-30..30) and noise (0..5) bars, stored in
// setting.ini (Prn_DilateKSX, Prn_DilateKSY, Prn_NoiseReductionKS), applied by
// "Apply" always from the original print image.
#include "DrawingOps.h"
#include "MarkerTypes.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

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

    TForm1 &m_form;
    TMarkerSet &m_markers;
    bool m_penDown = false;
    bool m_penRound = false;
    int m_penSize = 1;
    std::uint8_t m_penColor = kPenBlack;
    // The glyphs of the pen buttons: white, black, round, square.
    std::array<QIcon, 4> m_glyphs;
};

} // namespace zrm
