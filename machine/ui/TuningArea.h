#pragma once
// TTuningArea: the motion tuning of the X and Y axis pages and the link speed
// test, as the main window shows them.
//
// - The track and power labels of the X drive pages (UpdateTrackAndPowerLabels),
//   which also refresh XMotorMode and give the print speed bar its range.
// - The step-duration bars of both stepper axes with their kHz labels, kept at
//   least 10 positions apart; the acceleration and slope bars; the stepper
//   track labels; the static captions beside the bars.
// - The acceleration tables (GenTuningChartY / X) with their charts, and their
//   upload (TTuningUpload, the link's tuning target). The bar changes of one
//   event-loop turn rebuild the tables once; generation stays off until the
//   settings load has set every bar (EnableTuningGeneration).
// - The speed test box and the once-a-second rate display.
// Everything runs on the main thread.
#include "LinkTexts.h"
#include "SpeedTest.h"
#include "TuningTables.h"
#include "TuningUpload.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAbstractSlider;
class QWidget;

namespace zrm
{

class TChartViews;
class TMachineControls;
class TMachineLink;

class TTuningArea : public QObject
{
    Q_OBJECT
public:
    TTuningArea();
    ~TTuningArea() override;

    // The link's tuning target; made with the area, before the link.
    std::shared_ptr<TTuningUpload> Upload() const { return m_upload; }

    struct TEnvironment {
        TTextLookup lookup;
        // The print speed bar's change handler (TrackBarPrintSpeedChange).
        std::function<void()> printSpeedChange;
    };
    // Binds the controls under root, places the static captions and binds the
    // speed test box and timer.
    void Attach(QWidget *root, TMachineLink &link, TMachineControls &controls, TChartViews &charts,
                TEnvironment env);

    void UpdateTrackAndPowerLabels();
    // Every text built from a translated pattern, again.
    void LanguageChanged();

    // Generation on (the settings load has set the bars), then the tables.
    void EnableTuningGeneration();
    void GenTuningChartY();
    void GenTuningChartX();

    void TrackBarPowerMaxYChange();
    void TrackBarPowerMinYChange();
    void TrackBarPowerMaxXChange();
    void TrackBarPowerMinXChange();
    void TrackBarAccelXChange();
    void TrackBarAccelYChange();
    void TrackBarKoefKXChange();
    void TrackBarKoefKYChange();
    void TrackBarTrackX_StepperChange();

    void CBSpeedTestClick();
    void TimerSeppedTestTimer();

    const TTuningTables &Tables() const { return FTables; }
    const TSpeedTest &SpeedTest() const { return m_speed; }
    bool GenerationEnabled() const { return FGenerateTuningY && FGenerateTuningX; }

    // The caption labels placed beside the bars, by bar.
    static const QStringList &CaptionNames();

private:
    template <class T> T *control(const char *name) const;
    QAbstractSlider *bar(const char *name) const { return control<QAbstractSlider>(name); }
    int position(const char *name) const;
    void setText(const char *name, const QString &text);
    QString text(const char *key) const;
    QString fmt(const char *key, int value) const;
    // Step-duration pair: keep the longer one 10 positions left of the shorter.
    void powerMaxChange(const char *maxBar, const char *minBar, const char *label, bool y);
    void powerMinChange(const char *maxBar, const char *minBar, const char *label, bool y);
    void durationLabel(const char *barName, const char *label);
    // A rebuild on the next turn of the event loop (y: both tables, else X only).
    void requestRebuild(bool y);
    // The value labels of every tuning bar, as their handlers write them.
    void refreshLabels();
    void runRebuild();
    void placeCaptions();
    void bindBars();

    QPointer<QWidget> m_root;
    TMachineLink *m_link = nullptr;
    TMachineControls *m_controls = nullptr;
    TChartViews *m_charts = nullptr;
    TEnvironment m_env;

    TTuningTables FTables;
    bool FGenerateTuningY = false;
    bool FGenerateTuningX = false;
    bool m_rebuildY = false;
    bool m_rebuildX = false;
    bool m_rebuildQueued = false;

    std::shared_ptr<TTuningUpload> m_upload;
    TSpeedTest m_speed;
};

} // namespace zrm
