// Camera moves, camera-scale training and the train profiles in the main window.
#include "Unit1CameraMoves.h"

#include "CaptionLayout.h"

#include "CameraOffset.h"
#include "CaptionLayout.h"
#include "Format.h"
#include "IniFile.h"
#include "JogModel.h"
#include "LayeredView.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "Round.h"
#include "Unit1.h"
#include "Unit1Vision.h"
#include "Unit4.h"
#include "Unit6.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace zrm
{

namespace
{

// The value of a scale edit: its text as a point-decimal number, 0 when it is none
// (or not finite).
double scaleOfText(const QString &text)
{
    // Empty or half-typed text gives 0 here, and 0 counts as an untrained scale, so a move asked
    // for while the operator is still typing is refused.
    double v = 0.0;
    return ParseIniFloat(text, &v) ? v : 0.0;
}

// The shortest text of a value rounded to 5 decimal places (halves to even).
QString fiveDecimals(double v)
{
    // Beyond 9e15, just under 2^53, a double has no useful fraction left to round, so such values,
    // infinities and NaN go to the text unchanged. An ordinary scale of 0.0123456 becomes 1234.56,
    // then 1235, then 0.01235.
    const double scaled = v * 1e5;
    if (std::isfinite(scaled) && std::fabs(scaled) < 9e15)
        v = double(Round(scaled)) / 1e5;
    return FloatToIniText(v);
}

} // namespace

QPoint CameraFramePixel(const TLayeredView &view, QPoint client)
{
    const TLayer &frame = view.Layer(0);
    const bool scaled = !frame.Image.isNull() && frame.Width > 0 && frame.Height > 0 &&
                        (frame.Width != frame.Image.width() || frame.Height != frame.Image.height());
    // With the layer shown at its image's own size, one bitmap pixel is one frame pixel, and only
    // the layer's position has to be taken off.
    if (!scaled)
        return view.BitmapPixelAt(client) - QPoint(frame.PosX, frame.PosY);
    // The half pixel takes the centre of the client pixel, so rounding at a pixel's edge cannot
    // pick its neighbour. A 1280 wide image shown 640 wide at PosX 0 turns bitmap x 100.5 into
    // frame pixel 201.
    const QPointF bitmap = view.WidgetToBitmap(QPointF(client) + QPointF(0.5, 0.5));
    const double x = (bitmap.x() - frame.PosX) * frame.Image.width() / frame.Width;
    const double y = (bitmap.y() - frame.PosY) * frame.Image.height() / frame.Height;
    // floor, not a plain cast, keeps positions left of or above the frame negative: -0.5 gives -1,
    // where a cast would give 0, a pixel inside the frame.
    return {int(std::floor(x)), int(std::floor(y))};
}

TIntPair CarriagePosition(TForm1 &form)
{
    TMachineLink *link = form.MachineLink();
    if (!link)
        return {};
    const TLaserOffset p = CurrentPosition(link->ReportBuffers[Cmd::SET_X], link->ReportBuffers[Cmd::SET_Y]);
    return {p.X, p.Y};
}

bool SendCarriageMove(TForm1 &form, const TIntPair &target)
{
    TMachineLink *link = form.MachineLink();
    // False means that no move was sent. The callers then skip moveSent, so the status text and
    // CarriageMovedByUser stay as they are.
    if (!link || !link->ControllerOnline())
        return false;
    return SendMoveTo(link->ReportBuffers[Cmd::SET_X], link->ReportBuffers[Cmd::SET_Y], {target.X, target.Y},
                      [&form](const TMcuReport &r) { return form.WriteHID(r); });
}

TCameraMoves::TCameraMoves(TForm1 &form, QObject *parent) : QObject(parent), m_form(form) {}

TCameraMoves::~TCameraMoves() = default;

QCheckBox *TCameraMoves::trainingBox() const
{
    return m_form.Control<QCheckBox>("CheckBoxcbEnableTraining");
}

QCheckBox *TCameraMoves::liveTrackingBox() const
{
    return m_form.Control<QCheckBox>("CheckBoxLiveTracking");
}

QLineEdit *TCameraMoves::scaleEdit(bool x) const
{
    return m_form.Control<QLineEdit>(x ? "EditSightScaleX" : "EditSightScaleY");
}

QComboBox *TCameraMoves::profileCombo() const
{
    return m_form.Control<QComboBox>("CBoxProfileTrain");
}

TIntPair TCameraMoves::pixelAt(QPoint client) const
{
    // Drag points are kept as frame pixels, not as client positions, so a zoom or scroll between
    // the press and the release does not distort the offset.
    if (!m_form.IEVCamera)
        return {};
    const QPoint p = CameraFramePixel(*m_form.IEVCamera, client);
    return {p.x(), p.y()};
}

bool TCameraMoves::marking() const
{
    // Asked anew at each mouse event, so a marking mode that starts in the middle of a drag takes
    // over at the next event, whose handler cancels the drag.
    return m_marking && m_marking->MarkingActive();
}

void TCameraMoves::arrange()
{
    QWidget *sheet = m_form.spSkinTabSheet8;
    // The cast gives null when the sheet has no layout or one of another kind; the controls then
    // stay where the form put them.
    auto *sheetLayout = sheet ? qobject_cast<QVBoxLayout *>(sheet->layout()) : nullptr;
    if (!sheetLayout)
        return;
    auto *panel = new QFrame(sheet);
    panel->setObjectName("PanelTraining");
    panel->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);
    // The train profile row says that it is the training's, not the hole search's.
    PlaceCells(panel, grid,
               {{"CheckBoxcbEnableTraining", 0, 0, 2},
                {"CheckBoxLiveTracking", 0, 2, 2},
                {"LabelSightScaleX", 1, 0},
                {"EditSightScaleX", 1, 1},
                {"LabelSightScaleY", 1, 2},
                {"EditSightScaleY", 1, 3},
                {"spSkinLabel49", 2, 0},
                {"CBoxProfileTrain", 2, 1},
                {"BtnAddProfileTrain", 2, 2},
                {"BtnDeleteProfileTrain", 2, 3}});
    for (int i = 0; i < 4; ++i)
        grid->setColumnStretch(i, 1);
    // Above the page's closing stretch, when it has one.
    int at = sheetLayout->count();
    // The index is tested before itemAt, since an empty layout has no last item. With three items
    // and a spacer last, at goes from 3 to 2 and the panel lands just before the spacer.
    if (at > 0 && sheetLayout->itemAt(at - 1)->spacerItem())
        --at;
    sheetLayout->insertWidget(at, panel);
}

void TCameraMoves::Bind()
{
    // A second pass would connect the signals again, and one release of the button would then run
    // its handler twice.
    if (m_bound)
        return;
    m_bound = true;
    arrange();
    // clicked comes from the operator alone; the setChecked in finishTraining does not emit it, so
    // that method clears the hint itself.
    if (QCheckBox *box = trainingBox())
        connect(box, &QCheckBox::clicked, this, [this] { CheckBoxcbEnableTrainingClick(); });
    // textChanged, unlike textEdited, also reports text set by the program. setScaleText depends
    // on this to carry a trained or loaded value into CamTransform.
    if (QLineEdit *edit = scaleEdit(true))
        connect(edit, &QLineEdit::textChanged, this, [this] { EditSightScaleXChange(); });
    if (QLineEdit *edit = scaleEdit(false))
        connect(edit, &QLineEdit::textChanged, this, [this] { EditSightScaleYChange(); });
    // activated is emitted for a choice by the operator, not when the combo is filled or its index
    // set in code, so filling the list loads no profile by itself.
    if (QComboBox *combo = profileCombo())
        connect(combo, &QComboBox::activated, this, [this] { CBoxProfileTrainChange(); });
    if (auto *button = m_form.Control<QPushButton>("BtnAddProfileTrain"))
        connect(button, &QPushButton::clicked, this, [this] { BtnAddProfileTrainClick(); });
    if (auto *button = m_form.Control<QPushButton>("BtnDeleteProfileTrain"))
        connect(button, &QPushButton::clicked, this, [this] { BtnDeleteProfileTrainClick(); });
    if (m_form.TimerTraining)
        connect(m_form.TimerTraining, &QTimer::timeout, this, [this] { TimerTrainingTimer(); });
    if (TLayeredView *view = m_form.IEVCamera) {
        connect(
            view, &TLayeredView::MouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint w, QPoint) { IEVCameraMouseDown(b, w); });
        connect(view, &TLayeredView::MouseMove, this,
                [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint w, QPoint) {
                    IEVCameraMouseMove(b, w);
                });
        connect(
            view, &TLayeredView::MouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint w, QPoint) { IEVCameraMouseUp(b, w); });
        // Qt delivers mouse input to the viewport and can hide it together with or apart from the
        // view, so both are watched; eventFilter ends a drag when either one is hidden.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    m_form.installEventFilter(this);
    // The edits start at "0": untrained, every move blocked.
    for (bool x : {true, false})
        setScaleText(x, QStringLiteral("0"));
}

// ---- Mouse ----

void TCameraMoves::IEVCameraMouseDown(Qt::MouseButton button, QPoint client)
{
    // A camera drag begun before the marking is dropped first, so its release cannot turn into a
    // carriage move.
    if (marking()) {
        if (button == Qt::RightButton) {
            CancelDrag();
            m_marking->MarkingMouseDown(client, CameraFramePixel(*m_form.IEVCamera, client));
        }
        return;
    }
    // The left button scrolls the image; a right-button drag does not.
    if (m_form.IEVCamera)
        m_form.IEVCamera->SetMouseInteraction(button == Qt::LeftButton ? TMouseInteraction::Scroll
                                                                       : TMouseInteraction::None);
    // Pressing another button during a right-button drag gives the drag up; the right release that
    // follows finds no drag and sends nothing.
    if (button != Qt::RightButton) {
        CancelDrag();
        // The training takes the right button: a left press is told so.
        if (const QCheckBox *training = trainingBox(); training && training->isChecked())
            ShowTrainingHint();
        return;
    }
    m_rightDragActive = true;
    CarriageMovedByUser = true;
    // The grab brings the release to the viewport even when the pointer has left it. Qt grants a
    // grab to visible widgets only, and m_grabbed records that this class asked for one.
    if (m_form.IEVCamera && m_form.IEVCamera->viewport()->isVisible()) {
        m_form.IEVCamera->viewport()->grabMouse();
        m_grabbed = true;
    }
    m_mousePoint = pixelAt(client);
    const QCheckBox *training = trainingBox();
    if (training && training->isChecked()) {
        // Both halves of the first point at once: the carriage may have been
        // jogged to the feature since the box was checked.
        CamTransform.CamA = m_mousePoint;
        CamTransform.MachA = CarriagePosition(m_form);
    } else {
        // The base pair stays fixed for the whole drag. A live tick therefore maps the full offset
        // from the press, and rounding does not add up from tick to tick.
        CamTransform.SrcBase = m_mousePoint;
        CamTransform.DstBase = CarriagePosition(m_form);
    }
}

void TCameraMoves::IEVCameraMouseMove(Qt::MouseButtons buttons, QPoint client)
{
    if (marking()) {
        CancelDrag();
        if (buttons & Qt::RightButton)
            m_marking->MarkingMouseMove(client, CameraFramePixel(*m_form.IEVCamera, client));
        return;
    }
    if (!m_rightDragActive)
        return;
    // A release that never arrived: the button is up, the drag is over.
    if (!(buttons & Qt::RightButton)) {
        CancelDrag();
        return;
    }
    // A move event just records the point. Sending is left to the timer tick or to the release, so
    // a burst of mouse events does not become a burst of controller commands.
    m_mousePoint = pixelAt(client);
}

void TCameraMoves::IEVCameraMouseUp(Qt::MouseButton button, QPoint client)
{
    // Letting go of another button leaves a right-button drag running.
    if (button != Qt::RightButton)
        return;
    if (marking()) {
        CancelDrag();
        m_marking->MarkingMouseUp(client, CameraFramePixel(*m_form.IEVCamera, client));
        return;
    }
    releaseGrab();
    if (!m_rightDragActive)
        return; // ended already: nothing more goes out
    // Cleared before the result is worked out: the log window that finishTraining shows can
    // deactivate this window, and neither eventFilter nor a timer tick may then find a drag in
    // progress.
    m_rightDragActive = false;
    m_mousePoint = pixelAt(client);
    const QCheckBox *training = trainingBox();
    if (training && training->isChecked()) {
        finishTraining();
        return;
    }
    sendMove();
}

void TCameraMoves::CancelDrag()
{
    releaseGrab();
    m_rightDragActive = false;
}

void TCameraMoves::releaseGrab()
{
    if (!m_grabbed)
        return;
    m_grabbed = false;
    // Another widget may have taken the mouse in the meantime; in that case just the flag is
    // cleared.
    if (m_form.IEVCamera && QWidget::mouseGrabber() == m_form.IEVCamera->viewport())
        m_form.IEVCamera->viewport()->releaseMouse();
}

bool TCameraMoves::eventFilter(QObject *watched, QEvent *event)
{
    // The form, the view and its viewport share this filter. Deactivation and blocking count for
    // the form, hiding for the other two. The event itself is passed on, not consumed.
    if (m_rightDragActive) {
        const QEvent::Type t = event->type();
        const bool window =
            watched == &m_form && (t == QEvent::WindowDeactivate || t == QEvent::WindowBlocked);
        const bool hidden = watched != &m_form && t == QEvent::Hide;
        if (window || hidden)
            CancelDrag();
    }
    return QObject::eventFilter(watched, event);
}

void TCameraMoves::ReportUntrainedScale()
{
    // Nothing could move: the operator learns why.
    TForm1 *form = &m_form;
    // The lambda copies the form pointer and refers to no local variable, so it can still be
    // called after this method has returned, as long as the form lives.
    auto text = [form] { return form->GetTextOrDefault(QStringLiteral("Camera_scale_not_trained")); };
    if (TVisionBinding *vision = VisionBindingOf(m_form))
        vision->SetVideoInfo(m_form, TVisionBinding::TVideoInfo::ScaleNotTrained, text);
    else if (m_form.StatusPanelVideoInfo)
        m_form.StatusPanelVideoInfo->setText(text());
    LogUntrainedScale();
}

void TCameraMoves::LogUntrainedScale()
{
    // The flag is set only once there is a dialogs hook to write to, so a refusal that comes
    // before that does not use up the one message.
    if (m_untrainedLogged || !m_form.Hooks().dialogs)
        return;
    m_untrainedLogged = true;
    m_form.Hooks().dialogs->LogLine(m_form,
                                    m_form.GetTextOrDefault(QStringLiteral("Camera_scale_not_trained")));
}

void TCameraMoves::ShowTrainingHint()
{
    TForm1 *form = &m_form;
    auto text = [form] { return form->GetTextOrDefault(QStringLiteral("Training_how")); };
    if (TVisionBinding *vision = VisionBindingOf(m_form))
        vision->SetVideoInfo(m_form, TVisionBinding::TVideoInfo::Training, text);
}

void TCameraMoves::scalesChanged()
{
    // With one axis still at 0 the warning stays. When both are trained the log flag is rearmed,
    // so a later loss of the scales is logged again.
    if (!CamTransform.Trained())
        return;
    m_untrainedLogged = false;
    if (TVisionBinding *vision = VisionBindingOf(m_form))
        vision->ClearVideoInfo(m_form, TVisionBinding::TVideoInfo::ScaleNotTrained);
}

void TCameraMoves::moveSent()
{
    CarriageMovedByUser = true;
    if (TVisionBinding *vision = VisionBindingOf(m_form))
        vision->ClearVideoInfo(m_form, TVisionBinding::TVideoInfo::ScaleNotTrained);
}

void TCameraMoves::sendMove()
{
    if (!CamTransform.Trained()) {
        ReportUntrainedScale();
        return;
    }
    // MapPoint works from SrcPoint and the bases taken at the press, so the point is set first;
    // DstPoint is used only if the mapping succeeded.
    CamTransform.SrcPoint = m_mousePoint;
    if (CamTransform.MapPoint() && SendCarriageMove(m_form, CamTransform.DstPoint))
        moveSent();
}

// ---- Training and live tracking ----

void TCameraMoves::CheckBoxcbEnableTrainingClick()
{
    const QCheckBox *box = trainingBox();
    if (box && box->isChecked()) {
        // Point A is taken at the right-button press, where the operator found the feature.
        ShowTrainingHint();
    } else if (TVisionBinding *vision = VisionBindingOf(m_form)) {
        vision->ClearVideoInfo(m_form, TVisionBinding::TVideoInfo::Training);
    }
}

void TCameraMoves::finishTraining()
{
    TCoordTransform &t = CamTransform;
    // Point A was stored at the press. Both halves of point B have to be in place before CalcScale
    // runs, and the position is read first, ahead of the slower work on the edits and the log.
    t.MachB = CarriagePosition(m_form);
    t.CamB = m_mousePoint;
    t.CalcScale();
    // The edits' handlers make the rounded values the scales and store them.
    setScaleText(true, fiveDecimals(t.ScaleX));
    setScaleText(false, fiveDecimals(t.ScaleY));
    if (QCheckBox *box = trainingBox())
        box->setChecked(false);
    if (TVisionBinding *vision = VisionBindingOf(m_form))
        vision->ClearVideoInfo(m_form, TVisionBinding::TVideoInfo::Training);

    TDialogHooks &log = *m_form.Hooks().dialogs;
    const auto text = [this](const char *key) { return m_form.GetTextOrDefault(QString::fromLatin1(key)); };
    log.ShowLogWindow(m_form);
    log.PrintText(m_form, text("Training_completed"));
    log.PrintText(m_form, Format(text("X_scale_f"), {t.ScaleX}));
    log.PrintText(m_form, Format(text("Y_scale_f"), {t.ScaleY}));
    log.PrintText(m_form, Format(text("Camera_A_X_d_Y_d"), {t.CamA.X, t.CamA.Y}));
    log.PrintText(m_form, Format(text("Camera_B_X_d_Y_d"), {t.CamB.X, t.CamB.Y}));
    log.PrintText(m_form, Format(text("Machine_A_X_d_Y_d"), {t.MachA.X, t.MachA.Y}));
    log.PrintText(m_form, Format(text("Machine_B_X_d_Y_d"), {t.MachB.X, t.MachB.Y}));
    log.SetLogCloseEnabled(m_form, true);
}

void TCameraMoves::TimerTrainingTimer()
{
    // Another widget took the mouse: the view no longer sees the button.
    if (m_rightDragActive && m_grabbed && m_form.IEVCamera &&
        QWidget::mouseGrabber() != m_form.IEVCamera->viewport())
        CancelDrag();
    const QCheckBox *training = trainingBox();
    const QCheckBox *live = liveTrackingBox();
    // Untrained scales are passed over without a message here, or the text would be repeated at
    // every tick; sendMove reports them at the release. Targets are absolute, so sending the same
    // one again while the mouse rests adds no travel.
    if (m_rightDragActive && !(training && training->isChecked()) && live && live->isChecked() &&
        CamTransform.Trained()) {
        CamTransform.SrcPoint = m_mousePoint;
        if (CamTransform.MapPoint() && SendCarriageMove(m_form, CamTransform.DstPoint))
            moveSent();
    }
    // The print view's carriage cursor follows every move: jogs, drags, Auto Center.
    const TIntPair at = CarriagePosition(m_form);
    m_form.Hooks().print->OnCarriageMove(m_form, at.X, at.Y);
}

void TCameraMoves::setScaleText(bool x, const QString &text)
{
    QLineEdit *edit = scaleEdit(x);
    if (!edit)
        return;
    // The change handler runs also when the text stays: the scale takes the
    // edit's value either way.
    if (edit->text() == text) {
        x ? EditSightScaleXChange() : EditSightScaleYChange();
        return;
    }
    edit->setText(text);
}

void TCameraMoves::EditSightScaleXChange()
{
    const QLineEdit *edit = scaleEdit(true);
    CamTransform.ScaleX = edit ? scaleOfText(edit->text()) : 0.0;
    scalesChanged();
    // While a profile loads, saving is held back: the new X arrives before the new Y, and a save
    // between the two would write the profile with the Y of the previous one.
    if (!m_trainProfileLoading && m_profiles.Selected() >= 0)
        SaveTrainProfileSettings(m_profiles.SelectedName());
}

void TCameraMoves::EditSightScaleYChange()
{
    const QLineEdit *edit = scaleEdit(false);
    CamTransform.ScaleY = edit ? scaleOfText(edit->text()) : 0.0;
    scalesChanged();
    // The same guard as for X. After a training run both handlers save, so the profile briefly
    // holds the new X with the old Y until this second save completes it.
    if (!m_trainProfileLoading && m_profiles.Selected() >= 0)
        SaveTrainProfileSettings(m_profiles.SelectedName());
}

// ---- Train profiles ----

void TCameraMoves::fillCombo() { ShowProfileList(profileCombo(), m_profiles); }

void TCameraMoves::LoadTrainProfileList()
{
    m_profiles = m_file.ReadList();
    fillCombo();
    // Filling the combo does not emit activated, so the selected profile's values are loaded
    // explicitly. With nothing selected the edits keep their text.
    if (m_profiles.Selected() >= 0)
        LoadTrainProfileSettings(m_profiles.SelectedName());
}

void TCameraMoves::LoadTrainProfileSettings(const QString &ProfileName)
{
    if (!IsValidCVProfileName(ProfileName))
        return;
    m_trainProfileLoading = true;
    // The destructor clears the flag however the method is left, an exception included. A flag
    // left set would stop the saving of scales for good.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_trainProfileLoading};
    const TTrainProfileSettings s = m_file.ReadProfile(ProfileName);
    setScaleText(true, FloatToIniText(s.ScaleX));
    setScaleText(false, FloatToIniText(s.ScaleY));
    if (QCheckBox *live = liveTrackingBox())
        live->setChecked(s.LiveTracking);
}

void TCameraMoves::SaveTrainProfileSettings(const QString &ProfileName)
{
    if (m_trainProfileLoading || !IsValidCVProfileName(ProfileName))
        return;
    TTrainProfileSettings s;
    const QLineEdit *x = scaleEdit(true);
    const QLineEdit *y = scaleEdit(false);
    const QCheckBox *live = liveTrackingBox();
    // The values come from the edits, not from CamTransform, so the profile gets what the operator
    // sees; a missing edit is stored as 0.
    s.ScaleX = x ? scaleOfText(x->text()) : 0.0;
    s.ScaleY = y ? scaleOfText(y->text()) : 0.0;
    s.LiveTracking = live && live->isChecked();
    m_file.WriteProfile(ProfileName, s);
}

void TCameraMoves::SaveTrainProfileList()
{
    m_file.WriteList(m_profiles);
}

void TCameraMoves::CBoxProfileTrainChange()
{
    const QComboBox *combo = profileCombo();
    m_profiles.Select(combo ? combo->currentIndex() : -1);
    if (m_profiles.Selected() >= 0)
        LoadTrainProfileSettings(m_profiles.SelectedName());
    SaveTrainProfileList();
}

void TCameraMoves::BtnAddProfileTrainClick()
{
    if (!AddProfileFromPrompt(&m_form, m_form.GetTextOrDefault("Adding_train_profile"), m_profiles, profileCombo()))
        return;
    // The list is written first, then the new profile's settings, which are the scales and the
    // live-tracking choice on screen at that moment.
    SaveTrainProfileList();
    SaveTrainProfileSettings(m_profiles.SelectedName());
}

void TCameraMoves::BtnDeleteProfileTrainClick()
{
    const std::optional<QString> name =
        DeleteSelectedProfile(m_form.GetTextOrDefault("Confirm_deletion"), m_profiles, profileCombo());
    if (!name)
        return;
    // The entry has already left m_profiles, so its name comes from the returned value. If another
    // profile is now selected its scales are loaded; otherwise the edits keep the deleted
    // profile's values.
    m_file.EraseProfile(*name);
    if (m_profiles.Selected() >= 0)
        LoadTrainProfileSettings(m_profiles.SelectedName());
    SaveTrainProfileList();
}

} // namespace zrm
