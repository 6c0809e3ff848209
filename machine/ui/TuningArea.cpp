/*
 * Turns bar movements on the X and Y tuning pages into value labels, acceleration tables, charts
 * and an upload. Attach comes first: it stores the collaborators, lays out the pages and connects
 * the bars, whose handlers rewrite labels and, where a table depends on the bar, ask for a
 * rebuild. Requests are dropped until EnableTuningGeneration sets the two generation flags; after
 * that they are merged into one runRebuild on a later turn of the event loop. A Y rebuild ends in
 * an X rebuild, and that ends in the upload, which was given a pointer to the shared FTables.
 */
#include "TuningArea.h"

#include "AxisScales.h"
#include "ChartView.h"
#include "ChartViews.h"
#include "Format.h"
#include "MachineControls.h"
#include "MachineLink.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace zrm
{

namespace
{

// Distance in bar positions that powerMaxChange and powerMinChange restore by pushing the other
// bar when the two come closer.
constexpr int kDurationGap = 10;

// A bar with its caption on the left and its value label on the right.
struct TBarRow {
    const char *caption;
    const char *bar;
    const char *value;
    const char *russian; // the caption until the translation table is applied
};

// Layout of one page by object names, resolved in placeCaptions. A name that is not found leaves
// its widget out, except a caption, which is created.
struct TTuningPage {
    const char *page;
    std::vector<TBarRow> rows;
    std::vector<const char *> lines; // full-width rows after the bars, in order
};

const std::vector<TTuningPage> &tuningPages()
{
    static const std::vector<TTuningPage> pages = {
        {"TabSheet12",
         {
             {"LabelCapPowerMaxX", "TrackBarPowerMaxX", "LabePowerMaxX", "Макс. Длительность:"},
             {"LabelCapPowerMinX", "TrackBarPowerMinX", "LabePowerMinX", "Мин. Длительность:"},
             {"LabelCapAccelX", "TrackBarAccelX", "LabelAccelX", "Шаги разгона/торможения:"},
             {"LabelCapKoefKX", "TrackBarKoefKX", "LabelKoefKX", "Коэффициент наклона:"},
             {"LabelCapTrackX_S", "TrackBarTrackX_Stepper", "LabelTrackX_S", "Длина трека:"},
         },
         {"LabelTerkXL_S", "LabelTerkXR_S", "LabelTerkXLR_S", "Label_X_SEND_IFO", "ImageTuningX"}},
        {"spSkinTabSheet20",
         {
             {"LabelCapPowerMaxY", "TrackBarPowerMaxY", "LabePowerMaxY", "Макс. Длительность:"},
             {"LabelCapPowerMinY", "TrackBarPowerMinY", "LabePowerMinY", "Мин. Длительность:"},
             {"LabelCapAccelY", "TrackBarAccelY", "LabelAccelY", "Шаги разгона/торможения:"},
             {"LabelCapKoefKY", "TrackBarKoefKY", "LabelKoefKY", "Коэффициент наклона:"},
         },
         {"Label_Y_SEND_IFO", "ImageTuningY"}},
    };
    return pages;
}

// The bars and clicks that UpdateTrackAndPowerLabels follows.
const char *const kTrackAndPowerBars[] = {
    "TBXModeDualMaxPower", "TBXModeSingleMaxPower", "TrackBarMaxPowerTR", "TrackBarSetKP",
    "TrackBarSetKI",       "TrackBarSetSpeedTR",    "TrackBarIdentX",     "TrackBarTrackX",
    "TrackBarMaxPowerST",  "TrackBarStepPowST",     "TrackBarSetSpeedST", "TrackBarSetKP_POS",
};

// One bar position is a tenth of a percent, so 455 becomes "45.5 %".
QString percent(int position)
{
    return QString::number(position / 10.0, 'f', 1) + QStringLiteral(" %");
}

} // namespace

TTuningArea::TTuningArea() : m_upload(std::make_shared<TTuningUpload>()) {}

TTuningArea::~TTuningArea() = default;

const QStringList &TTuningArea::CaptionNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const TTuningPage &p : tuningPages())
            for (const TBarRow &r : p.rows)
                n << QString::fromLatin1(r.caption);
        return n;
    }();
    return names;
}

// Searches the root's descendants on each call. The answer is null once the window is gone, or
// when no widget of type T has the name.
template <class T> T *TTuningArea::control(const char *name) const
{
    return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

int TTuningArea::position(const char *name) const
{
    const QAbstractSlider *b = bar(name);
    return b ? b->value() : 0;
}

void TTuningArea::setText(const char *name, const QString &text)
{
    if (QLabel *label = control<QLabel>(name))
        label->setText(text);
}

QString TTuningArea::text(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return m_env.lookup ? m_env.lookup(k) : k;
}

QString TTuningArea::fmt(const char *key, int value) const
{
    return Format(text(key), {value});
}

// Call it once: the connections are made with lambdas, so a second call would add a second set and
// run each handler twice per change. The link, controls and charts are kept as plain pointers and
// must outlive their use here.
void TTuningArea::Attach(QWidget *root, TMachineLink &link, TMachineControls &controls, TChartViews &charts,
                         TEnvironment env)
{
    m_root = root;
    m_link = &link;
    m_controls = &controls;
    m_charts = &charts;
    m_env = std::move(env);

    TTuningUpload::TEnvironment up;
    up.tables = &FTables;
    // The upload asks for the step count through this call, so it gets the bar's position at that
    // moment, not the one at Attach.
    up.accelSteps = [this](TTuningUpload::TAxis axis) {
        return position(axis == TTuningUpload::TAxis::Y ? "TrackBarAccelY" : "TrackBarAccelX");
    };
    up.setLabel = [this](TTuningUpload::TAxis axis, const QString &t) {
        setText(axis == TTuningUpload::TAxis::Y ? "Label_Y_SEND_IFO" : "Label_X_SEND_IFO", t);
    };
    up.lookup = m_env.lookup;
    m_upload->SetEnvironment(std::move(up));

    placeCaptions();
    bindBars();
    if (auto *box = control<QAbstractButton>("CBSpeedTest"))
        connect(box, &QAbstractButton::clicked, this, [this] { CBSpeedTestClick(); });
    if (auto *timer = control<QTimer>("TimerSeppedTest"))
        connect(timer, &QTimer::timeout, this, [this] { TimerSeppedTestTimer(); });
    setText("LabelSpeedTestInfo", TSpeedTest::IdleInfo());
}

void TTuningArea::placeCaptions()
{
    for (const TTuningPage &p : tuningPages()) {
        QWidget *page = control<QWidget>(p.page);
        QGridLayout *grid = page ? page->findChild<QGridLayout *>() : nullptr;
        if (!grid)
            continue;
        int row = grid->rowCount();
        for (const TBarRow &r : p.rows) {
            auto *caption = control<QLabel>(r.caption);
            if (!caption) {
                caption = new QLabel(QString::fromUtf8(r.russian), page);
                caption->setObjectName(QString::fromLatin1(r.caption));
            }
            grid->addWidget(caption, row, 0);
            if (QWidget *b = control<QWidget>(r.bar)) {
                grid->removeWidget(b);
                grid->addWidget(b, row, 1, 1, 2);
            }
            if (QWidget *v = control<QWidget>(r.value)) {
                grid->removeWidget(v);
                grid->addWidget(v, row, 3);
            }
            // A row is used up even when its bar and value are missing, since the caption is there
            // in any case; the full-width rows below advance only for a widget that exists.
            ++row;
        }
        for (const char *name : p.lines) {
            if (QWidget *w = control<QWidget>(name)) {
                grid->removeWidget(w);
                grid->addWidget(w, row++, 0, 1, 4);
            }
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
    }
}

void TTuningArea::bindBars()
{
    const auto onChange = [this](const char *name, void (TTuningArea::*handler)()) {
        if (QAbstractSlider *b = bar(name))
            connect(b, &QAbstractSlider::valueChanged, this, [this, handler] { (this->*handler)(); });
    };
    onChange("TrackBarPowerMaxY", &TTuningArea::TrackBarPowerMaxYChange);
    onChange("TrackBarPowerMinY", &TTuningArea::TrackBarPowerMinYChange);
    onChange("TrackBarPowerMaxX", &TTuningArea::TrackBarPowerMaxXChange);
    onChange("TrackBarPowerMinX", &TTuningArea::TrackBarPowerMinXChange);
    onChange("TrackBarAccelX", &TTuningArea::TrackBarAccelXChange);
    onChange("TrackBarAccelY", &TTuningArea::TrackBarAccelYChange);
    onChange("TrackBarKoefKX", &TTuningArea::TrackBarKoefKXChange);
    onChange("TrackBarKoefKY", &TTuningArea::TrackBarKoefKYChange);
    onChange("TrackBarTrackX_Stepper", &TTuningArea::TrackBarTrackX_StepperChange);
    for (const char *name : kTrackAndPowerBars)
        onChange(name, &TTuningArea::UpdateTrackAndPowerLabels);
    if (auto *modes = control<QTabWidget>("PageControlModesX"))
        connect(modes, &QTabWidget::currentChanged, this, [this] { UpdateTrackAndPowerLabels(); });
    for (const char *name : {"CheckBoxDriverX", "CheckBoxDriverY"})
        if (auto *box = control<QAbstractButton>(name))
            connect(box, &QAbstractButton::clicked, this, [this] { UpdateTrackAndPowerLabels(); });
}

// --- track and power labels -------------------------------------------------------

void TTuningArea::UpdateTrackAndPowerLabels()
{
    // The mode is asked for anew on each call, which is why a tab switch or a driver box click
    // also leads here.
    if (m_controls)
        XMotorMode = m_controls->GetMotorXParams();
    const bool stepper = XMotorMode.ModeID == kXModeStepper;
    if (QAbstractSlider *print = bar("TrackBarPrintSpeed")) {
        // The range is 20 to 5000 for the stepper and 30 to 1500 otherwise. Qt clamps the bar to a
        // new range: at 3000, leaving stepper mode moves it to 1500 and fires its valueChanged.
        print->setMaximum(stepper ? 5000 : 1500);
        print->setMinimum(stepper ? 20 : 30);
    }
    setText("LBXModeDualMaxPower", percent(position("TBXModeDualMaxPower")));
    setText("LBXModeSingleMaxPower", percent(position("TBXModeSingleMaxPower")));
    setText("LabelMaxPowerTR", percent(position("TrackBarMaxPowerTR")));
    setText("LabelMaxPowerST", percent(position("TrackBarMaxPowerST")));
    const int ident = position("TrackBarIdentX");
    const int track = position("TrackBarTrackX");
    setText("LabelIdentX", fmt("Steps_d", ident));
    setText("LabelTrackX", fmt("Steps_d", track));
    // The ident steps lie on both sides of the track. With ident 100 and track 2000 the labels get
    // -100 for the left end, 2100 for the right and 2200 for the length.
    setText("LabelTerkXL", fmt("X_position_left_d", -ident));
    setText("LabelTerkXR", fmt("X_position_right_d", ident + track));
    setText("LabelTerkXLR", fmt("X_track_length_d", 2 * ident + track));
    setText("LabelSetKP", QString::number(position("TrackBarSetKP")) + QStringLiteral(" %"));
    setText("LabelSetKI", QString::number(position("TrackBarSetKI")) + QStringLiteral(" %"));
    setText("LabelSetKP_POS", QString::number(position("TrackBarSetKP_POS")));
    setText("LabeMaxPowerST", QString::number(position("TrackBarStepPowST")));
    // While the X scale is 0 the two speed labels keep the text they have.
    if (StepsPerMmX != 0) {
        setText("LabelGetSpeedTR", fmt("Speed_d_mm_s", position("TrackBarSetSpeedTR")));
        setText("LabelGetSpeedST", fmt("Speed_d_mm_s", position("TrackBarSetSpeedST")));
    }
    if (m_env.printSpeedChange)
        m_env.printSpeedChange();
}

// Rewrites texts only and asks for no rebuild, since the tables do not depend on the language. The
// kHz and k labels are left alone because they have no translated part.
void TTuningArea::LanguageChanged()
{
    UpdateTrackAndPowerLabels();
    // The step counts carry a word of the language.
    setText("LabelAccelX", fmt("Steps_d", position("TrackBarAccelX")));
    setText("LabelAccelY", fmt("Steps_d", position("TrackBarAccelY")));
    TrackBarTrackX_StepperChange();
    m_upload->RetranslateLabels();
}

// --- step durations, acceleration, slope ---------------------------------------------

void TTuningArea::durationLabel(const char *barName, const char *label)
{
    // The value is taken as half a period in microseconds: 50 gives 1000 / 50 / 2 = 10.00 kHz. A
    // value of 0 or less shows 0.00 kHz instead of being divided by.
    const int v = TrackBarLogValue(bar(barName));
    const double khz = v > 0 ? 1000.0 / v / 2 : 0.0;
    setText(label, QString::number(khz, 'f', 2) + QStringLiteral(" kHz"));
}

// The Max bar has to stand at least 10 positions below the Min bar. With Min at 50, moving Max to
// 45 passes the limit of 40, so Min goes to 55. That runs powerMinChange, which finds 55 < 55
// false and pushes nothing back, so the two handlers do not chase each other. Both ask for a
// rebuild, and requestRebuild merges the two.
void TTuningArea::powerMaxChange(const char *maxBar, const char *minBar, const char *label, bool y)
{
    QAbstractSlider *mx = bar(maxBar);
    QAbstractSlider *mn = bar(minBar);
    if (mx && mn && mx->value() > mn->value() - kDurationGap)
        mn->setValue(mx->value() + kDurationGap); // runs the other bar's handler
    durationLabel(maxBar, label);
    requestRebuild(y);
}

// The mirror case: with Max at 45, moving Min to 30 sends Max to 20, and powerMaxChange then finds
// 20 > 20 false and stops. If either bar is missing, nothing is pushed, but the label is still
// written.
void TTuningArea::powerMinChange(const char *maxBar, const char *minBar, const char *label, bool y)
{
    QAbstractSlider *mx = bar(maxBar);
    QAbstractSlider *mn = bar(minBar);
    if (mx && mn && mn->value() < mx->value() + kDurationGap)
        mx->setValue(mn->value() - kDurationGap);
    durationLabel(minBar, label);
    requestRebuild(y);
}

void TTuningArea::TrackBarPowerMaxYChange()
{
    powerMaxChange("TrackBarPowerMaxY", "TrackBarPowerMinY", "LabePowerMaxY", true);
}
void TTuningArea::TrackBarPowerMinYChange()
{
    powerMinChange("TrackBarPowerMaxY", "TrackBarPowerMinY", "LabePowerMinY", true);
}
void TTuningArea::TrackBarPowerMaxXChange()
{
    powerMaxChange("TrackBarPowerMaxX", "TrackBarPowerMinX", "LabePowerMaxX", false);
}
void TTuningArea::TrackBarPowerMinXChange()
{
    powerMinChange("TrackBarPowerMaxX", "TrackBarPowerMinX", "LabePowerMinX", false);
}

void TTuningArea::TrackBarAccelXChange()
{
    setText("LabelAccelX", fmt("Steps_d", position("TrackBarAccelX")));
    TrackBarTrackX_StepperChange();
    requestRebuild(false);
}

void TTuningArea::TrackBarAccelYChange()
{
    setText("LabelAccelY", fmt("Steps_d", position("TrackBarAccelY")));
    requestRebuild(true);
}

void TTuningArea::TrackBarKoefKXChange()
{
    setText("LabelKoefKX", QStringLiteral("k = %1").arg(position("TrackBarKoefKX")));
    requestRebuild(false);
}

void TTuningArea::TrackBarKoefKYChange()
{
    setText("LabelKoefKY", QStringLiteral("k = %1").arg(position("TrackBarKoefKY")));
    requestRebuild(true);
}

// With 200 acceleration steps and a track of 1000 the labels get -200 for the left end, 1200 for
// the right and 1400 for the length. No rebuild is asked for, because the track length is no input
// of GenTuningTable.
void TTuningArea::TrackBarTrackX_StepperChange()
{
    const int accel = position("TrackBarAccelX");
    const int track = position("TrackBarTrackX_Stepper");
    setText("LabelTrackX_S", QString::number(track) + QStringLiteral(" px"));
    setText("LabelTerkXL_S", fmt("X_position_left_d", -accel));
    setText("LabelTerkXR_S", fmt("X_position_right_d", accel + track));
    setText("LabelTerkXLR_S", fmt("X_track_length_d", 2 * accel + track));
}

// --- tables and charts ----------------------------------------------------------------

void TTuningArea::requestRebuild(bool y)
{
    // Requests made while the axis is switched off are dropped, not saved up.
    // EnableTuningGeneration makes up for them by building both tables from the bars as they then
    // stand.
    if (y ? !FGenerateTuningY : !FGenerateTuningX)
        return;
    (y ? m_rebuildY : m_rebuildX) = true;
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // The zero timer fires only after the current handler has returned to the event loop, so a
    // burst of bar changes costs one rebuild. With this as context it is dropped if the area is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { runRebuild(); });
}

void TTuningArea::runRebuild()
{
    // The flags are cleared before the build, so a change that arrives during it can queue a new
    // run instead of being wiped afterwards.
    m_rebuildQueued = false;
    const bool y = m_rebuildY;
    const bool x = m_rebuildX;
    m_rebuildY = m_rebuildX = false;
    if (y)
        GenTuningChartY(); // builds X as well
    else if (x)
        GenTuningChartX();
}

// Writes the same texts as the bar handlers, but without pushing a bar or asking for a rebuild.
void TTuningArea::refreshLabels()
{
    durationLabel("TrackBarPowerMaxY", "LabePowerMaxY");
    durationLabel("TrackBarPowerMinY", "LabePowerMinY");
    durationLabel("TrackBarPowerMaxX", "LabePowerMaxX");
    durationLabel("TrackBarPowerMinX", "LabePowerMinX");
    setText("LabelAccelX", fmt("Steps_d", position("TrackBarAccelX")));
    setText("LabelAccelY", fmt("Steps_d", position("TrackBarAccelY")));
    setText("LabelKoefKX", QStringLiteral("k = %1").arg(position("TrackBarKoefKX")));
    setText("LabelKoefKY", QStringLiteral("k = %1").arg(position("TrackBarKoefKY")));
    TrackBarTrackX_StepperChange();
}

void TTuningArea::EnableTuningGeneration()
{
    // A bar whose stored value equals its start value ran no handler.
    refreshLabels();
    // Both flags have to be set before the one call below: it goes on to GenTuningChartX, which
    // returns at once while its own flag is off.
    FGenerateTuningY = true;
    FGenerateTuningX = true;
    GenTuningChartY();
}

namespace
{

void fillSeries(TUGCSeries *series, const std::vector<TTuningPoint> &points)
{
    if (!series)
        return;
    series->Clear();
    for (const TTuningPoint &p : points)
        series->AddPoint(p.X, p.Y);
}

void manualY(TUGCChart &chart, int axis, double max)
{
    TUGCAxisY a = chart.AxisY(axis);
    a.ScalingMode = smManual;
    a.MinManual = 0;
    a.MaxManual = max;
    chart.UpdateAxisY(axis, a);
}

} // namespace

// Builds at once, without the queue. Returning early here skips the X rebuild and the upload too.
void TTuningArea::GenTuningChartY()
{
    if (!m_charts || !m_charts->TuningChartY() || !FGenerateTuningY)
        return;
    const TTuningCurve curve =
        GenTuningTable(TrackBarLogValue(bar("TrackBarPowerMaxY")), TrackBarLogValue(bar("TrackBarPowerMinY")),
                       position("TrackBarAccelY"), position("TrackBarKoefKY"), FTables.FTuningY);
    TUGCChart &chart = *m_charts->TuningChartY();
    manualY(chart, 0, curve.D);
    manualY(chart, 1, curve.D);
    FTables.FTuningYBottomMax = curve.N;
    fillSeries(m_charts->TuningSeriesY1, curve.Accel);
    fillSeries(m_charts->TuningSeriesY2, curve.Decel);
    m_charts->RedrawTuningChart(&chart, m_charts->TuningRendererY(), m_charts->ImageTuningY());
    // X comes last because it ends with the upload, which must find both tables finished.
    GenTuningChartX();
}

void TTuningArea::GenTuningChartX()
{
    if (!m_charts || !m_charts->TuningChartX() || !FGenerateTuningX)
        return;
    const TTuningCurve curve =
        GenTuningTable(TrackBarLogValue(bar("TrackBarPowerMaxX")), TrackBarLogValue(bar("TrackBarPowerMinX")),
                       position("TrackBarAccelX"), position("TrackBarKoefKX"), FTables.FTuningX);
    TUGCChart &chart = *m_charts->TuningChartX();
    TUGCAxisX x = chart.AxisX();
    x.ScalingMode = smManual;
    x.MinManual = 0;
    x.MaxManual = curve.N;
    chart.SetAxisX(x);
    manualY(chart, 0, curve.D);
    FTables.FTuningXBottomMax = curve.N;
    fillSeries(m_charts->TuningSeriesX1, curve.Accel);
    fillSeries(m_charts->TuningSeriesX2, curve.Decel);
    m_charts->RedrawTuningChart(&chart, m_charts->TuningRendererX(), m_charts->ImageTuningX());
    // A rebuild that gets this far ends here once, whether it began with Y or X. Without a link
    // the tables and charts are still brought up to date.
    if (m_link)
        m_upload->Write_USB_TUNING_Y(*m_link);
}

// --- speed test ---------------------------------------------------------------------

void TTuningArea::CBSpeedTestClick()
{
    const auto *box = control<QAbstractButton>("CBSpeedTest");
    if (m_link)
        m_speed.CBSpeedTestClick(*m_link, box && box->isChecked());
}

void TTuningArea::TimerSeppedTestTimer()
{
    if (!m_link)
        return;
    // Stays empty when there is no chart engine, so that the speed test can tell no reading from a
    // rate of 0.
    std::optional<int> trackFps;
    if (m_charts)
        if (TChartEngineController *engine = m_charts->ChartEngine()) {
            engine->UpdateFPS();
            trackFps = engine->GetFPS();
        }
    const auto *box = control<QAbstractButton>("CBSpeedTest");
    const TSpeedTest::TTexts t =
        m_speed.TimerSeppedTestTimer(*m_link, trackFps, box && box->isChecked(), m_env.lookup);
    setText("SSPanel2", t.Panel);
    setText("LabelSpeedTestInfo", t.Info);
}

} // namespace zrm
