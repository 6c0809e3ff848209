#pragma once
// Camera moves, camera-scale training and the train profiles in the main window.
//
// A right-button drag in the camera view IEVCamera moves the carriage by the
// drag's pixel offset times the trained scales (CamTransform), once at the
// release, or every 100 ms tick of TimerTraining while "Continuous Monitoring"
// is checked (the target always follows the whole drag from its start). With
// "Training Start" checked the drag teaches the scales instead: the frame pixel
// and the machine position at the press (A), the pixel and the position at the
// release (B), so that a jog between the box and the press, to find a feature,
// does not enter the scales. The scales, with the live-tracking
// choice, live in named train profiles in settings_train.ini. Every tick of
// TimerTraining also hands the carriage position to the print view's carriage
// cursor (the print hooks' OnCarriageMove). A move with untrained scales (0)
// sends nothing and says so in the status line under the camera view.
//
// A drag ends as soon as the right button is no longer held for the view: at its
// release, and also when the view loses the mouse grab, the window is
// deactivated or blocked by a modal dialog, the view is hidden, or a move event
// arrives without the right button. Such an end sends nothing further.
//
// In the data-set marking mode the right button belongs to the marking
// (TCameraMarking) instead. Everything runs on the main thread.
#include "CoordTransform.h"
#include "ProfileList.h"
#include "TrainProfiles.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class TForm1;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zrm
{

class TLayeredView;

// The data-set marking mode's share of the camera view's mouse. While
// MarkingActive, the right button's press, its moves while held and its release
// go here (client: view client coordinates; pixel: the frame pixel under it).
class TCameraMarking
{
public:
    virtual ~TCameraMarking() = default;
    virtual bool MarkingActive() const = 0;
    virtual void MarkingMouseDown(QPoint client, QPoint pixel) = 0;
    virtual void MarkingMouseMove(QPoint client, QPoint pixel) = 0;
    virtual void MarkingMouseUp(QPoint client, QPoint pixel) = 0;
};

// The pixel of the frame in layer 0 under a client position of the view,
// following its zoom and scroll (a layer 0 shown at another size is scaled back).
QPoint CameraFramePixel(const TLayeredView &view, QPoint client);

// The carriage position of the controller's last SET_X and SET_Y replies; 0, 0
// without a controller link.
TIntPair CarriagePosition(TForm1 &form);

// The move command to an absolute target through TForm1::WriteHID, only while the
// controller is on line; true when SET_X and SET_Y were both sent.
bool SendCarriageMove(TForm1 &form, const TIntPair &target);

class TCameraMoves : public QObject
{
    Q_OBJECT
public:
    explicit TCameraMoves(TForm1 &form, QObject *parent = nullptr);
    ~TCameraMoves() override;

    // Arranges the training controls, connects them, the camera view's mouse and
    // the training timer. Once per window, before the train profiles are loaded.
    void Bind();

    // The marking mode of the data sets (nullptr: none; not owned).
    void SetMarking(TCameraMarking *marking) { m_marking = marking; }

    bool RightDragActive() const { return m_rightDragActive; }
    TIntPair MousePoint() const { return m_mousePoint; }
    bool TrainProfileLoading() const { return m_trainProfileLoading; }
    const TCVProfileList &TrainProfiles() const { return m_profiles; }
    TTrainProfileFile &TrainFile() { return m_file; }

    // ---- The camera view's mouse (client coordinates of the view) ----
    void IEVCameraMouseDown(Qt::MouseButton button, QPoint client);
    void IEVCameraMouseMove(Qt::MouseButtons buttons, QPoint client);
    void IEVCameraMouseUp(Qt::MouseButton button, QPoint client);
    // Ends a right-button drag without a move or a training result.
    void CancelDrag();

    // ---- Training and live tracking ----
    void CheckBoxcbEnableTrainingClick();
    void TimerTrainingTimer();
    void EditSightScaleXChange();
    void EditSightScaleYChange();
    // A move asked for (a drag, Auto Center) with an axis untrained: nothing
    // moves, and the operator is told that the scale must be trained first.
    void ReportUntrainedScale();
    // The untrained scale's instruction in the log window: once until the scales
    // are trained, however often a move is refused meanwhile (the status line under
    // the camera view says it each time).
    void LogUntrainedScale();
    // While "Training Start" is checked: how the training is done (the right
    // button held on a feature across a jog), under the camera view.
    void ShowTrainingHint();

    // ---- Train profiles ----
    void LoadTrainProfileList();
    void LoadTrainProfileSettings(const QString &ProfileName);
    void SaveTrainProfileSettings(const QString &ProfileName);
    void SaveTrainProfileList();
    void CBoxProfileTrainChange();
    void BtnAddProfileTrainClick();
    void BtnDeleteProfileTrainClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCheckBox *trainingBox() const;
    QCheckBox *liveTrackingBox() const;
    QLineEdit *scaleEdit(bool x) const;
    QComboBox *profileCombo() const;
    TIntPair pixelAt(QPoint client) const;
    bool marking() const;
    void arrange();
    void fillCombo();
    void setScaleText(bool x, const QString &text);
    void finishTraining();
    void sendMove();
    // The untrained-scale text goes once both scales are trained or a move went out.
    void scalesChanged();
    void moveSent();
    void releaseGrab();

    TForm1 &m_form;
    TCameraMarking *m_marking = nullptr;
    bool m_bound = false;
    bool m_rightDragActive = false;
    bool m_grabbed = false;
    bool m_trainProfileLoading = false;
    bool m_untrainedLogged = false; // the log window has the untrained scale's instruction
    TIntPair m_mousePoint;
    TCVProfileList m_profiles;
    TTrainProfileFile m_file;
};

} // namespace zrm
