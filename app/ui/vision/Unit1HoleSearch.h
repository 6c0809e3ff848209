#pragma once
// The hole search in the main window: the detector controls, Auto Center, the
// continuous neural detection and the vision profiles (settings_vision.ini).
//
// Auto Center (btnSnapToCameraCenter) finds one hole in the current camera frame,
// by the classic circle search of korelin (page 0 of pcCVMethod) or by the
// neural library (page 1), and moves the carriage so that the hole comes under
// the frame's centre (CamTransform and the camera moves' move command).
//
// With chkCVUseNeural checked, TimerHoleAI runs the neural search over every
// hole once a second on a worker of the engine, on a private copy of the frame;
// the result comes back by a queued call into the vision binding's detection
// state and the sight draws it. A tick while a search runs is skipped.
//
// The neural library (libsorvane.so) is loaded only from the program folder, by
// its absolute path, and only in the FULL work mode. The model is initialised
// when its path edit's editing is finished (Enter, leaving the field, browsing or
// reading a profile), not per keystroke; the neural page shows the engine's state
// (no library, no model, model loaded, model failed) in LabelNeuralEngineState.
// An Auto Center that finds no hole says so in StatusPanelVideoInfo. Everything
// here runs on the main thread except the worker's search.
#include "HoleSearch.h"
#include "NeuralEngine.h"
#include "ProfileList.h"

#include <QDateTime>
#include <QObject>

#include <functional>

class TForm1;
class QComboBox;
class QSlider;

namespace zrm
{

class TVisionBinding;

class THoleSearch : public QObject
{
    Q_OBJECT
public:
    THoleSearch(TForm1 &form, TVisionBinding &vision, QObject *parent = nullptr);
    ~THoleSearch() override;

    // Gives the sliders their ranges and start values, sets the labels and
    // connects the controls and TimerHoleAI. Once per window.
    void Bind();

    TNeuralEngine &Engine() { return m_engine; }
    bool NeuralEngineLoaded() const { return m_engine.Loaded(); }
    bool NeuralEngineReady() const { return m_ready; }
    bool NeuralSearchBusy() const { return m_busy; }
    bool VisionProfileLoading() const { return m_loading; }
    const TCVProfileList &VisionProfiles() const { return m_profiles; }
    TVisionProfileFile &VisionFile() { return m_file; }

    // ---- The neural library ----
    void LoadNeuralEngine();
    void UnloadNeuralEngine();

    // ---- Handlers ----
    void edtCVNeuralPathChange();
    void btnBrowseModelClick();
    // sender: the slider that changed, nullptr for none.
    void CamSensChange(QSlider *sender);
    void pcCVMethodChange();
    void btnSnapToCameraCenterClick();
    // A click on the box (tick false) or a tick of TimerHoleAI (tick true). Only a
    // click writes the vision profile: a tick changes nothing in it.
    void chkCVUseNeuralClick(bool tick = false);
    // The texts built here, again in the new language.
    void LanguageChanged();

    // The engine's state as the neural page shows it.
    enum class TEngineState { NoModel, Loaded, Failed };
    TEngineState EngineState() const { return m_engineState; }

    // ---- Vision profiles ----
    QString ResolveHolmarkPath(const QString &BasePath) const;
    void LoadCVProfileList();
    void LoadCVProfileSettings(const QString &ProfileName);
    void SaveCVProfileSettings(const QString &ProfileName);
    void SaveCVProfileList();
    void CBoxProfileCVChange();
    void BtnAddProfileCVClick();
    void BtnDeleteProfileCVClick();

private:
    QSlider *slider(const char *name) const;
    QComboBox *profileCombo() const;
    bool neuralPage() const;
    bool fullMode() const;
    bool sightTwo() const;
    bool videoChecked() const;
    void fillCombo();
    // spSkinStatusPanel3 from a text maker, run again on a language change.
    void setEngineText(std::function<QString()> maker);
    void setEngineKey(const char *key);
    void showEngineState();
    void arrangeStateLabel();
    // tick: a tick of the detection, which re-reads a model only once its file
    // has changed and writes no profile.
    void initModel(bool tick);
    void takeResult(const THoleDetections &result);

    TForm1 &m_form;
    TVisionBinding &m_vision;
    TNeuralEngine m_engine;
    bool m_bound = false;
    bool m_ready = false;   // the last InitDeepEngine returned 0
    bool m_busy = false;    // a continuous search runs
    bool m_loading = false; // a vision profile is being read
    TCVProfileList m_profiles;
    TVisionProfileFile m_file;
    // The model file of the last failed initialisation, as it was then: the
    // timer tries again only once it has changed.
    struct TModelStamp {
        QString Path;
        qint64 Size = -1;
        QDateTime Modified;
        bool operator==(const TModelStamp &) const = default;
    };
    TModelStamp m_failedModel;
    bool m_failed = false;
    TEngineState m_engineState = TEngineState::NoModel;
    QString m_engineMessage; // the engine's message of the last initialisation
    QString m_modelName;     // the model file last initialised
    std::function<QString()> m_engineText; // makes spSkinStatusPanel3's text
    QString m_engineTextShown;             // the text it was given last
};

} // namespace zrm
