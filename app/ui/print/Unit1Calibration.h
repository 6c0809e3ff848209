#pragma once
// The calibration sheet of the main window ("2. Калибровка"): the marker
// cursors with their indicators and labels, picking a point on IEVCalibration,
// binding the three markers to the carriage position, and the .aix files.
//
// The marker set is the print binding's one (TPrintBinding::Markers()); the
// carriage position is that of the last SET_X and SET_Y replies in the
// controller link's report buffers. AixFilePath is the current .aix file
// (empty: none); AixFileModified says the markers changed since it was loaded
// or saved. A failed save or load shows its reason in the message dialog and
// changes neither the markers nor the path and flag.
#include "MarkerManager.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class TForm1;

namespace zrm
{

class TLayeredView;
struct TFileDialogs;

enum class TMarkerId { LB = 0, RB = 1, LT = 2 };

class TCalibrationArea : public QObject
{
public:
    // Connects the calibration controls of the window.
    TCalibrationArea(TForm1 &form, TMarkerSet &markers, TFileDialogs &dialogs);
    ~TCalibrationArea() override;

    // The cursor manager on the program folder, bound to the indicators and labels.
    void CreateCursorManager();
    void FreeCursorManager();
    TCursorManager *CursorManager() const { return m_cursors.get(); }
    void SetMarkerCursorFlags(bool cursorsEnabled, bool cursorCurrentEnabled);
    void DrawCursors(TLayeredView *view);

    // ---- Handlers ----
    // bitmap: the view's bitmap position of the mouse.
    void IEVCalibrationMouseDown(Qt::MouseButton button, QPoint bitmap);
    void IEVCalibrationMouseMove(QPoint bitmap);
    void IEVCalibrationDblClick();
    void ButtonSetClick(TMarkerId marker);
    void ButtonResetClick(TMarkerId marker);
    void spSkinButton14Click(); // Save AIX
    void spSkinButton18Click(); // Load AIX
    void UpdateStatusPanelAIXPath();

    // Reads an .aix file into the marker set; on success it becomes the current,
    // unmodified file. False with the reader's text.
    bool LoadCalibrationAIX(const QString &path, QString *error);

    QString AixFilePath() const { return m_aixPath; }
    bool AixFileModified() const { return m_aixModified; }
    // The projects restore both; the status panel follows.
    void SetAixFile(const QString &path, bool modified);

private:
    TExtendedPoint &point(TMarkerId marker);
    QImage layer0() const;
    void message(const QString &text);

    TForm1 &m_form;
    TMarkerSet &m_markers;
    TFileDialogs &m_dialogs;
    std::unique_ptr<TCursorManager> m_cursors;
    QString m_aixPath;
    bool m_aixModified = false;
};

} // namespace zrm
