// The hole search in the main window: Auto Center, continuous detection, the
// neural library and the vision profiles.
#include "Unit1HoleSearch.h"

#include "AppPaths.h"
#include "BitmapMat.h"
#include "CoordTransform.h"
#include "FileDialogs.h"
#include "Format.h"
#include "GuardedTabWidget.h"
#include "JogModel.h"
#include "LayeredView.h"
#include "MachineLink.h"
#include "Round.h"
#include "Unit1.h"
#include "Unit1CameraMoves.h"
#include "Unit1Vision.h"
#include "Unit4.h"
#include "Unit6.h"
#include "WorkMode.h"
#include "korelin.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <memory>

namespace zrm
{

namespace
{

// The busy cursor until the end of a scope, on every path.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would call restoreOverrideCursor a second time. Qt keeps override cursors on a stack,
    // so that would take off one set elsewhere.
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// One row per slider. Bind walks the table twice, first to set ranges and start values, then to
// connect; the name is the object name that slider() looks up, and a row whose slider is absent is
// skipped.
struct TSliderSetup {
    const char *name;
    int min, max, start;
};
// The detector sliders' ranges and start values.
constexpr TSliderSetup kSliders[] = {
    {"tbCamSensBlur", 0, 10, 1},  {"tbCamSensThreshold", 5, 100, 5},  {"tbCamSensMinR", 1, 100, 1},
    {"tbCamSensMaxR", 5, 300, 5}, {"tbCVNeuralThreshold", 1, 100, 5},
};

} // namespace

THoleSearch::THoleSearch(TForm1 &form, TVisionBinding &vision, QObject *parent)
    : QObject(parent), m_form(form), m_vision(vision)
{
}

THoleSearch::~THoleSearch()
{
    // The worker may still be searching: wait for it before the library and this
    // object go. Its queued result then finds no receiver and is dropped.
    m_engine.Unload();
}

// The result may be null, so callers test it before use.
QSlider *THoleSearch::slider(const char *name) const
{
    return m_form.Control<QSlider>(QString::fromLatin1(name));
}

QComboBox *THoleSearch::profileCombo() const
{
    return m_form.Control<QComboBox>("CBoxProfileCV");
}

// Page 1 is the neural method, page 0 the Hough search. A window without the page control counts
// as not neural.
bool THoleSearch::neuralPage() const
{
    return m_form.pcCVMethod && m_form.pcCVMethod->currentIndex() == 1;
}

// Decides whether LoadNeuralEngine loads the library, and is passed on when a profile is read or
// written. In other modes loading a profile also forces method page 0.
bool THoleSearch::fullMode() const
{
    return WorkMode == 2;
}

// While this box is checked, chkCVUseNeuralClick returns at once, and a search result that still
// arrives is stored but not drawn.
bool THoleSearch::sightTwo() const
{
    return m_form.CBUseCustomSight2 && m_form.CBUseCustomSight2->isChecked();
}

// Needed by the continuous detection only; Auto Center works on whatever frame the view holds.
bool THoleSearch::videoChecked() const
{
    const auto *box = m_form.Control<QCheckBox>("CBVideoStartStop");
    return box && box->isChecked();
}

void THoleSearch::Bind()
{
    // A second run would connect every signal twice, so one timer tick or one press would be
    // handled twice.
    if (m_bound)
        return;
    m_bound = true;
    // Ranges before values: a value set first would be clamped by the old range.
    for (const TSliderSetup &s : kSliders)
        if (QSlider *sl = slider(s.name)) {
            // Listeners do not see the passing values; the labels are written together by the
            // CamSensChange call below.
            const QSignalBlocker block(sl);
            sl->setRange(s.min, s.max);
            sl->setValue(s.start);
        }
    if (m_form.pcCVMethod)
        m_form.pcCVMethod->setCurrentIndex(1);
    // With a null sender the labels are refreshed and neither radius slider is moved. It has to
    // follow the loop above, as it shows the start values.
    CamSensChange(nullptr);

    // Connected only after the start values are in. Each slider passes itself as the sender, which
    // is how CamSensChange knows which of the two radius sliders was moved.
    for (const TSliderSetup &s : kSliders)
        if (QSlider *sl = slider(s.name))
            connect(sl, &QSlider::valueChanged, this, [this, sl] { CamSensChange(sl); });
    if (m_form.pcCVMethod)
        connect(m_form.pcCVMethod, &QTabWidget::currentChanged, this, [this] { pcCVMethodChange(); });
    // The model is read once the path is typed in, not at every keystroke.
    if (m_form.edtCVNeuralPath)
        connect(m_form.edtCVNeuralPath, &QLineEdit::editingFinished, this,
                [this] { edtCVNeuralPathChange(); });
    if (m_form.btnBrowseModel)
        connect(m_form.btnBrowseModel, &QPushButton::clicked, this, [this] { btnBrowseModelClick(); });
    if (m_form.chkCVUseNeural)
        connect(m_form.chkCVUseNeural, &QCheckBox::clicked, this, [this] { chkCVUseNeuralClick(false); });
    if (m_form.TimerHoleAI) {
        m_form.TimerHoleAI->setInterval(1000);
        // Ticks share the handler of the check box. The argument true keeps them from writing the
        // profile each second and from retrying a model file that is known to fail.
        connect(m_form.TimerHoleAI, &QTimer::timeout, this, [this] { chkCVUseNeuralClick(true); });
    }
    if (auto *button = m_form.Control<QPushButton>("btnSnapToCameraCenter"))
        connect(button, &QPushButton::clicked, this, [this] { btnSnapToCameraCenterClick(); });
    // activated is sent for the user's choice only, so refilling the list or selecting an entry
    // from code loads no profile.
    if (QComboBox *combo = profileCombo())
        connect(combo, &QComboBox::activated, this, [this] { CBoxProfileCVChange(); });
    // The label must exist first: showEngineState does nothing when it cannot find it.
    arrangeStateLabel();
    showEngineState();
    if (auto *button = m_form.Control<QPushButton>("BtnAddProfileCV"))
        connect(button, &QPushButton::clicked, this, [this] { BtnAddProfileCVClick(); });
    if (auto *button = m_form.Control<QPushButton>("BtnDeleteProfileCV"))
        connect(button, &QPushButton::clicked, this, [this] { BtnDeleteProfileCVClick(); });
}

// ---- The neural library ----

void THoleSearch::LoadNeuralEngine()
{
    // Harmless to call again: a loaded library stays as it is.
    if (m_engine.Loaded() || !fullMode())
        return;
    // The outcome is not tested here; showEngineState asks the engine itself whether the library
    // is loaded.
    m_engine.Load(ProgramFolder() + QStringLiteral("libsorvane.so"));
    showEngineState();
}

void THoleSearch::UnloadNeuralEngine()
{
    // The timer stops first, so that no tick asks for a new search while the engine goes.
    if (m_form.TimerHoleAI)
        m_form.TimerHoleAI->stop();
    m_engine.Unload();
    // A result already queued for this thread is then ignored by takeResult.
    m_busy = false;
    m_ready = false;
    m_engineState = TEngineState::NoModel;
    showEngineState();
}

// Adds the state label once; it is found again by its object name, so a second call changes
// nothing. The page needs a box layout, since the label is inserted at an index.
void THoleSearch::arrangeStateLabel()
{
    QWidget *page = m_form.spSkinTabSheet19;
    auto *layout = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
    if (!layout || m_form.Control<QLabel>("LabelNeuralEngineState"))
        return;
    auto *label = new QLabel(page);
    label->setObjectName(QStringLiteral("LabelNeuralEngineState"));
    label->setWordWrap(true);
    // Below the page's controls, above its closing stretch when it has one.
    int at = layout->count();
    // With five items of which the last is a stretch, at goes from 5 to 4 and the label lands just
    // before the stretch. Without a stretch it is appended.
    if (at > 0 && layout->itemAt(at - 1)->spacerItem())
        --at;
    layout->insertWidget(at, label);
}

void THoleSearch::showEngineState()
{
    // The library is asked about first: m_engineState describes a model and counts only while the
    // library is loaded.
    auto *label = m_form.Control<QLabel>("LabelNeuralEngineState");
    if (!label)
        return;
    QString text;
    if (!m_engine.Loaded())
        text = m_form.GetTextOrDefault("Neural_state_no_library");
    else if (m_engineState == TEngineState::Loaded)
        text = Format(m_form.GetTextOrDefault("Neural_state_loaded"), {m_modelName});
    else if (m_engineState == TEngineState::Failed)
        text = Format(m_form.GetTextOrDefault("Neural_state_failed"), {m_engineMessage});
    else
        text = m_form.GetTextOrDefault("Neural_state_no_model");
    label->setText(text);
    label->setToolTip(text);
}

void THoleSearch::LanguageChanged()
{
    showEngineState();
    // Only while the panel still shows what was made for it.
    if (m_engineText && m_form.spSkinStatusPanel3 && m_form.spSkinStatusPanel3->text() == m_engineTextShown)
        setEngineText(m_engineText);
}

// Keeps the function that makes the text, not just the text, so that LanguageChanged can run it
// again in the new language. The string shown is remembered too, to tell whether something else
// has written to the panel since.
void THoleSearch::setEngineText(std::function<QString()> maker)
{
    m_engineText = std::move(maker);
    m_engineTextShown = m_engineText ? m_engineText() : QString();
    if (m_form.spSkinStatusPanel3) {
        m_form.spSkinStatusPanel3->setText(m_engineTextShown);
        m_form.spSkinStatusPanel3->setToolTip(m_engineTextShown); // the narrow panel may cut a long message
    }
}

// The lambda keeps the bare key pointer and may run much later, so the key must live as long as
// the program, as a string literal does.
void THoleSearch::setEngineKey(const char *key)
{
    TForm1 *form = &m_form;
    setEngineText([form, key] { return form->GetTextOrDefault(QString::fromLatin1(key)); });
}

void THoleSearch::edtCVNeuralPathChange()
{
    // During a profile load the path is still being filled in; LoadCVProfileSettings makes this
    // call itself once all the controls are set.
    if (m_loading || !neuralPage())
        return;
    initModel(false);
}

// Reads the model named in the path edit and records the outcome in m_ready, m_failed and
// m_engineState. tick marks a call from the timer, which skips a known failure and stores nothing
// in the profile.
void THoleSearch::initModel(bool tick)
{
    const QString typed = m_form.edtCVNeuralPath ? m_form.edtCVNeuralPath->text() : QString();
    const QString file = ModelFilePath(typed, ProgramFolder());
    const QFileInfo info(file);
    const bool missing = file.isEmpty() || !info.isFile();
    // Identifies the file by path, size and time of change. A missing file gets size -1, which no
    // real file has, so the stamp differs as soon as the file appears and the next tick tries it.
    const TModelStamp stamp = missing
                                  ? TModelStamp{typed, -1, {}}
                                  : TModelStamp{info.absoluteFilePath(), info.size(), info.lastModified()};
    if (tick && m_failed && stamp == m_failedModel)
        return; // the same missing or broken file again: not looked at every second
    if (missing) {
        m_failed = true;
        m_failedModel = stamp;
        if (!m_ready) // else the engine keeps the model it has
            m_engineState = TEngineState::NoModel;
        setEngineKey("FileNotFound");
        showEngineState();
        // The path typed is stored with the profile; a tick stores nothing.
        if (!tick)
            CamSensChange(nullptr);
        return;
    }
    setEngineKey("LoadingAI");
    // Painted at once, because Init below runs on this same thread and an ordinary update would
    // wait until it is over.
    if (m_form.spSkinStatusPanel3)
        m_form.spSkinStatusPanel3->repaint();
    if (m_engine.Loaded()) {
        QString message;
        // Init returns 0 for success; any other value counts as a failed model.
        m_ready = m_engine.Init(file, &message) == 0;
        m_failed = !m_ready;
        // After a failure the stamp is kept, and ticks leave this file alone until its path, size
        // or time changes.
        m_failedModel = m_ready ? TModelStamp{} : stamp;
        m_engineState = m_ready ? TEngineState::Loaded : TEngineState::Failed;
        m_engineMessage = message.trimmed();
        m_modelName = info.fileName();
        // The library's own message, as it wrote it.
        setEngineText([message] { return message; });
        showEngineState();
        if (!tick)
            CamSensChange(nullptr);
    } else {
        setEngineKey("Neural_engine_not_loaded");
        showEngineState();
    }
}

void THoleSearch::btnBrowseModelClick()
{
    // The chosen path is stored with the selected profile, so without a selection no dialog opens.
    if (m_profiles.Selected() < 0)
        return;
    TFileDialog dialog(false);
    dialog.Filter = QStringLiteral("ONNX Model|*.onnx|All Files (*.*)|*.*");
    if (m_form.edtCVNeuralPath)
        dialog.FileName = ModelFilePath(m_form.edtCVNeuralPath->text(), ProgramFolder());
    if (!dialog.Execute(&m_form) || !m_form.edtCVNeuralPath)
        return;
    m_form.edtCVNeuralPath->setText(ModelPathForEdit(dialog.FileName, ProgramFolder()));
    // setText does not send editingFinished, so the model is read by a direct call.
    edtCVNeuralPathChange();
}

// Keeps the smallest radius below the largest, refreshes the labels and saves the selected
// profile. The sender is the slider that moved, and the other one gives way: MinR moved to 20 with
// MaxR at 20 makes MaxR 21; MaxR moved to 8 with MinR at 12 makes MinR 7. A null sender moves
// neither.
void THoleSearch::CamSensChange(QSlider *sender)
{
    QSlider *blur = slider("tbCamSensBlur");
    QSlider *threshold = slider("tbCamSensThreshold");
    QSlider *minR = slider("tbCamSensMinR");
    QSlider *maxR = slider("tbCamSensMaxR");
    QSlider *neural = m_form.tbCVNeuralThreshold;
    if (minR && maxR && minR->value() >= maxR->value()) {
        if (sender == minR)
            maxR->setValue(minR->value() + 1); // its own change runs this again
        else if (sender == maxR)
            minR->setValue(std::max(maxR->value() - 1, 1));
    }
    auto label = [this](const char *name, const QString &text) {
        if (auto *l = m_form.Control<QLabel>(QString::fromLatin1(name)))
            l->setText(text);
    };
    if (blur)
        label("lbCamSensBlur", CamSensBlurLabel(blur->value()));
    if (threshold)
        label("lbCamSensThreshold", CamSensThresholdLabel(threshold->value()));
    if (minR)
        label("lbCamSensMinR", CamSensRadiusLabel(minR->value()));
    if (maxR)
        label("lbCamSensMaxR", CamSensRadiusLabel(maxR->value()));
    if (neural && m_form.lbCVNeuralThreshold)
        m_form.lbCVNeuralThreshold->setText(NeuralThresholdLabel(neural->value()));
    // During a load the controls hold a mix of old and new values, which must not be written over
    // the stored profile.
    if (!m_loading && m_profiles.Selected() >= 0)
        SaveCVProfileSettings(m_profiles.SelectedName());
}

void THoleSearch::pcCVMethodChange()
{
    // The labels do not depend on the page; the call is for its last step, which stores the chosen
    // method in the selected profile.
    CamSensChange(nullptr);
}

// ---- Auto Center ----

void THoleSearch::btnSnapToCameraCenterClick()
{
    // Without a link, an online controller, a view or a frame the press ends silently, before the
    // busy cursor is set.
    TMachineLink *link = m_form.MachineLink();
    TLayeredView *view = m_form.IEVCamera;
    if (!link || !link->ControllerOnline() || !view)
        return;
    // A QImage shares its pixels until written to, so this copy stays the same picture when the
    // view gets its next frame.
    const QImage frame = view->Layer(0).Image;
    if (frame.isNull())
        return;
    // The point the hole is brought to: a 640 x 480 frame gives 320, 240. A frame one pixel wide
    // or high gives 0 and is refused below.
    const int cx = frame.width() / 2;
    const int cy = frame.height() / 2;
    if (cx <= 0 || cy <= 0)
        return;
    const TBusyCursor busy;
    bool found = false;
    double x = 0, y = 0, confidence = 0, threshold = 0;
    const bool neural = neuralPage();
    if (!neural) {
        // The frame turns grey in the view; it stays grey until the next frame.
        const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
        view->SetFrame(grey);
        if (TMatPtr mat = BitmapToMat(grey, false)) {
            const QSlider *blur = slider("tbCamSensBlur");
            const QSlider *th = slider("tbCamSensThreshold");
            const QSlider *minR = slider("tbCamSensMinR");
            const QSlider *maxR = slider("tbCamSensMaxR");
            int32_t hx = 0, hy = 0;
            // The blur value is passed as an odd number: slider positions 0 to 10 become 1 to 21.
            // A missing slider leaves found false, as does a search that returns 0.
            if (blur && th && minR && maxR &&
                SnapToCameraHole(mat.get(), &hx, &hy, 2 * blur->value() + 1, th->value(), minR->value(),
                                 maxR->value()) != 0) {
                found = true;
                x = hx;
                y = hy;
            }
        } // the matrix is released here, found or not
        view->SetFrame(grey.convertToFormat(QImage::Format_RGB888));
    } else {
        const TBgrFrame buffer = MakeBgrFrame(frame);
        // The slider holds percent and the engine takes a fraction: 25 becomes 0.25. Without the
        // slider it is 0.5.
        threshold = (m_form.tbCVNeuralThreshold ? m_form.tbCVNeuralThreshold->value() : 50) / 100.0;
        if (m_engine.Loaded()) {
            found = m_engine.SearchHole(buffer, threshold, &x, &y, &confidence);
            if (found)
                y = frame.height() - y;
        }
    }
    // What the press came to, in the operator's language also after a switch.
    TForm1 *form = &m_form;
    auto keyText = [form](const char *key) {
        return [form, key] { return form->GetTextOrDefault(QString::fromLatin1(key)); };
    };
    std::function<QString()> said;
    if (!found) {
        // The operator learns that the press found nothing; without a model the
        // neural search can find nothing, and that is what is said.
        if (neural && !m_engine.Loaded())
            said = keyText("AI_search_unavailable");
        else if (neural && !m_ready)
            said = keyText("AI_no_model_loaded");
        else
            said = keyText("Hole_not_found");
    } else {
        const QString result =
            neural ? QString::asprintf("AI Hole Found: X=%.1f Y=%.1f (Conf: %.0f%%, Thr: %.0f%%)", x, y,
                                       confidence * 100, threshold * 100)
                   : QString::asprintf("Hough Hole Found: X=%.0f Y=%.0f", x, y);
        said = [result] { return result; };
    }
    // Untrained scales leave the target where the carriage is: nothing is sent,
    // and the operator learns why, found or not, under the view at each press and
    // in the log window once until the scales are trained. What to do about a
    // missing model goes into the log window too.
    if (!CamTransform.Trained()) {
        m_vision.SetVideoInfo(m_form, TVisionBinding::TVideoInfo::HoleSearchUntrained, [said, form] {
            return said() + QStringLiteral(". ") + form->GetTextOrDefault("Camera_scale_not_trained");
        });
        if (TCameraMoves *moves = m_vision.CameraMoves())
            moves->LogUntrainedScale();
        return;
    }
    const bool toLog = !found && neural && m_engine.Loaded() && !m_ready;
    if (!found) {
        m_vision.SetVideoInfo(m_form, TVisionBinding::TVideoInfo::HoleSearch, said, toLog);
        return;
    }
    // The source point is the hole mirrored through the frame's centre. With the centre at 320,
    // 240 and a hole at 350, 200, dx is 30 and dy is -40, which gives 290, 280. The 64-bit
    // differences are clamped, so that an extreme coordinate cannot overflow the 32-bit point.
    const int64_t dx = Round(x) - cx;
    const int64_t dy = Round(y) - cy;
    CamTransform.SrcBase = {cx, cy};
    CamTransform.SrcPoint = {int32_t(std::clamp<int64_t>(cx - dx, INT32_MIN, INT32_MAX)),
                             int32_t(std::clamp<int64_t>(cy - dy, INT32_MIN, INT32_MAX))};
    // Ties the frame's centre to the place where the carriage stands now, so it is read anew at
    // each press.
    CamTransform.DstBase = CarriagePosition(m_form);
    // The order matters: a move is sent only when the point could be mapped, and the flag is set
    // only when the move was sent.
    if (CamTransform.MapPoint() && SendCarriageMove(m_form, CamTransform.DstPoint))
        CarriageMovedByUser = true; // the print view's carriage cursor follows
    m_vision.SetVideoInfo(m_form, TVisionBinding::TVideoInfo::HoleSearch, said);
}

// ---- Continuous detection ----

void THoleSearch::chkCVUseNeuralClick(bool tick)
{
    // Serves both the press of the box and the timer's tick. With the second sight in use neither
    // starts nor stops anything here.
    if (m_loading || sightTwo())
        return;
    QCheckBox *box = m_form.chkCVUseNeural;
    QTimer *timer = m_form.TimerHoleAI;
    if (!box || !box->isChecked()) {
        if (timer)
            timer->stop();
        // The count is cleared before drawing, so the old circles vanish. Clearing m_busy makes
        // takeResult drop a search that is still under way.
        m_vision.Detections().FFoundCount = 0;
        m_busy = false;
        m_vision.DrawSightCircles(m_form);
        if (!tick && m_profiles.Selected() >= 0)
            SaveCVProfileSettings(m_profiles.SelectedName());
        return;
    }
    if (timer) {
        timer->setInterval(1000);
        if (!timer->isActive())
            timer->start();
    }
    // Only a press is saved; a tick would write the same profile every second.
    if (!tick && m_profiles.Selected() >= 0)
        SaveCVProfileSettings(m_profiles.SelectedName());
    // Initialised again as a model path change would (the neural page only); a
    // tick re-reads a model that failed only once its file has changed.
    if (m_engine.Loaded() && !m_ready && neuralPage())
        initModel(tick);
    TLayeredView *view = m_form.IEVCamera;
    // One search at a time. If a search takes 2.5 s, the ticks at 1 s and 2 s end here and the one
    // at 3 s takes a fresh frame.
    if (m_busy || !view || !videoChecked())
        return;
    const QImage frame = view->Layer(0).Image;
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return;
    // From here on every path that starts no search must clear the flag again, or no later tick
    // would get past the test above.
    m_busy = true;
    // The worker gets a buffer of its own, moved into the call below, so the view may take new
    // frames during the search.
    TBgrFrame copy = MakeBgrFrame(frame);
    if (copy.Empty()) {
        m_busy = false;
        return;
    }
    const double threshold = (m_form.tbCVNeuralThreshold ? m_form.tbCVNeuralThreshold->value() : 50) / 100.0;
    QPointer<THoleSearch> self(this);
    const bool started =
        m_engine.StartSearchAll(std::move(copy), threshold, [self](const THoleDetections &r) {
            // Queued: the worker never waits for the main thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, r] {
                    if (self)
                        self->takeResult(r);
                },
                Qt::QueuedConnection);
        });
    // No result will come to clear the flag, so it is done here and the next tick may try again.
    if (!started)
        m_busy = false;
}

void THoleSearch::takeResult(const THoleDetections &result)
{
    if (!m_busy)
        return; // the detection was switched off meanwhile
    THoleDetections &state = m_vision.Detections();
    // The count is limited before it sizes the copy: -1 becomes 0, and more than
    // kMaxHoleDetections becomes that number. Entries beyond the count keep old values, so readers
    // must go by FFoundCount.
    state.FFoundCount = std::clamp(result.FFoundCount, 0, kMaxHoleDetections);
    std::copy_n(result.FDetections.begin(), state.FFoundCount, state.FDetections.begin());
    if (!sightTwo())
        m_vision.DrawSightCircles(m_form);
    // Cleared also when nothing was drawn, otherwise the detection would stay blocked after the
    // second sight is switched off.
    m_busy = false;
}

// ---- Vision profiles ----

QString THoleSearch::ResolveHolmarkPath(const QString &BasePath) const
{
    // The zrm:: is needed: without it the name finds this one-argument member and the call does
    // not compile.
    return zrm::ResolveHolmarkPath(BasePath, ProgramFolder());
}

void THoleSearch::fillCombo() { ShowProfileList(profileCombo(), m_profiles); }

void THoleSearch::LoadCVProfileList()
{
    // The list comes first, as it holds the selection; the combo and the settings loaded below
    // both follow from it.
    m_profiles = m_file.ReadList();
    fillCombo();
    if (m_profiles.Selected() >= 0)
        LoadCVProfileSettings(m_profiles.SelectedName());
}

void THoleSearch::LoadCVProfileSettings(const QString &ProfileName)
{
    if (!IsValidCVProfileName(ProfileName))
        return;
    const bool full = fullMode();
    m_loading = true;
    {
        // Clears the flag at the end of this block on every way out. It must be down before the
        // calls after the block, since edtCVNeuralPathChange and the saving in CamSensChange do
        // nothing while it is set.
        struct Done {
            bool &flag;
            ~Done() { flag = false; }
        } done{m_loading};
        const TVisionProfileSettings s = m_file.ReadProfile(ProfileName, full);
        const std::pair<const char *, int> values[] = {{"tbCamSensBlur", s.Blur},
                                                       {"tbCamSensThreshold", s.Threshold},
                                                       {"tbCamSensMinR", s.MinRadius},
                                                       {"tbCamSensMaxR", s.MaxRadius}};
        // Each setValue may still run the radius rule of CamSensChange. If MinR is loaded as 50
        // while MaxR is at 20, MaxR is pushed to 51 and then gets its own stored value from the
        // next row.
        for (const auto &[name, value] : values)
            if (QSlider *sl = slider(name))
                sl->setValue(value);
        // setChecked runs no click handler: loading starts no detection.
        if (m_form.chkCVUseNeural)
            m_form.chkCVUseNeural->setChecked(s.UseNeural);
        if (full) {
            if (m_form.tbCVNeuralThreshold)
                m_form.tbCVNeuralThreshold->setValue(s.NeuralThresh);
            if (m_form.edtCVNeuralPath)
                m_form.edtCVNeuralPath->setText(ResolveHolmarkPath(s.NeuralPathUI));
            // A stored page number outside the two pages is brought into range: 7 becomes 1 and -1
            // becomes 0.
            if (m_form.pcCVMethod)
                m_form.pcCVMethod->setCurrentIndex(std::clamp(s.SelectedMethod, 0, 1));
        } else if (m_form.pcCVMethod) {
            m_form.pcCVMethod->setCurrentIndex(0);
        }
    }
    CamSensChange(nullptr);
    // The model is read once, after path, threshold and page are all in place. On page 0 it is
    // left unread.
    if (full && neuralPage())
        edtCVNeuralPathChange();
}

// Takes the values from the controls as they stand. Nothing is written during a load or under a
// name that is not valid.
void THoleSearch::SaveCVProfileSettings(const QString &ProfileName)
{
    if (m_loading || !IsValidCVProfileName(ProfileName))
        return;
    auto value = [this](const char *name, int def) {
        const QSlider *sl = slider(name);
        return sl ? sl->value() : def;
    };
    TVisionProfileSettings s;
    // The current s.Blur is the struct's default and serves as the fallback when the slider is
    // absent; the lines below do the same.
    s.Blur = value("tbCamSensBlur", s.Blur);
    s.Threshold = value("tbCamSensThreshold", s.Threshold);
    s.MinRadius = value("tbCamSensMinR", s.MinRadius);
    s.MaxRadius = value("tbCamSensMaxR", s.MaxRadius);
    s.UseNeural = m_form.chkCVUseNeural && m_form.chkCVUseNeural->isChecked();
    s.NeuralThresh = value("tbCVNeuralThreshold", s.NeuralThresh);
    s.NeuralPathUI = m_form.edtCVNeuralPath ? m_form.edtCVNeuralPath->text() : QString();
    s.SelectedMethod = m_form.pcCVMethod ? m_form.pcCVMethod->currentIndex() : 0;
    m_file.WriteProfile(ProfileName, s, fullMode());
}

void THoleSearch::SaveCVProfileList()
{
    m_file.WriteList(m_profiles);
}

void THoleSearch::CBoxProfileCVChange()
{
    const QComboBox *combo = profileCombo();
    // Without the combo the selection becomes -1 and no settings are loaded.
    m_profiles.Select(combo ? combo->currentIndex() : -1);
    if (m_profiles.Selected() >= 0)
        LoadCVProfileSettings(m_profiles.SelectedName());
    // The list carries the selection, so it is written after a mere change of profile too.
    SaveCVProfileList();
}

void THoleSearch::BtnAddProfileCVClick()
{
    if (!AddProfileFromPrompt(&m_form, m_form.GetTextOrDefault("Adding_vision_profile"), m_profiles, profileCombo()))
        return;
    SaveCVProfileList();
    // The new profile starts with the settings now in the controls, not with defaults.
    SaveCVProfileSettings(m_profiles.SelectedName());
}

void THoleSearch::BtnDeleteProfileCVClick()
{
    const std::optional<QString> name =
        DeleteSelectedProfile(m_form.GetTextOrDefault("Confirm_deletion"), m_profiles, profileCombo());
    // No name means that nothing was deleted, so file and controls stay untouched.
    if (!name)
        return;
    m_file.EraseProfile(*name);
    // The controls still show the deleted profile; they take over the one selected in its place,
    // if there is one.
    if (m_profiles.Selected() >= 0)
        LoadCVProfileSettings(m_profiles.SelectedName());
    SaveCVProfileList();
}

// ---- The vision binding's hooks ----

THoleSearch *TVisionBinding::HoleSearch() const
{
    // The binding keeps ownership. The pointer is null as long as there is no hole search, so
    // callers must test it.
    return m_holeSearch.get();
}

void TVisionBinding::LoadNeuralEngine(TForm1 &form)
{
    // Has to come first, since m_holeSearch is used below without a test.
    ensure(form);
    m_holeSearch->LoadNeuralEngine();
}

void TVisionBinding::UnloadNeuralEngine(TForm1 &form)
{
    // Does not create a hole search just to unload it, and a call for another window leaves this
    // one's engine alone.
    if (m_holeSearch && m_form == &form)
        m_holeSearch->UnloadNeuralEngine();
}

void TVisionBinding::LoadCVProfileList(TForm1 &form)
{
    ensure(form);
    m_holeSearch->LoadCVProfileList();
}

} // namespace zrm
