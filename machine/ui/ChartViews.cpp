/*
 * Builds the two tuning charts and the tracker chart and draws them into the TChartView controls
 * found by name below the attached root. Charts and renderers come into being together in
 * InitCharts and go together in FreeCharts; resizes, theme changes and RedrawCharts render them
 * anew. The tracker also needs FChartEngine, which exists from a start click until it is freed:
 * ProcessPacket feeds it received data, TrackerTick makes it redraw. The engine works on the
 * tracker chart, its renderer and its series through plain pointers, so it has to be freed before
 * them.
 */
#include "ChartViews.h"

#include "AxisScales.h"
#include "ChartView.h"
#include "MachineLink.h"
#include "McuCommands.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QWidget>

#include <algorithm>

namespace zrm
{

namespace
{

// A view must be larger than this in both directions to be drawn: 16 x 16 pixels pass, 15 x 200 do
// not.
constexpr int kMinTuningPx = 15;
constexpr int kMinTrackerPx = 9;

constexpr TColor32 kGridColor = 0x0D606080;
constexpr TColor32 kAxisXColor = 0xFFAAAAAA;
constexpr TColor kAxisXFont = 0xAAAAAA;
// Line colours carry alpha, red, green, blue, while font colours run blue, green, red. So the line
// colour 0xFF60A0FF and the font colour 0xFFA060 are the same blue.
constexpr TColor32 kSpeedColor = 0xFF60A0FF;
constexpr TColor kSpeedFont = 0xFFA060;
constexpr TColor32 kPowerColor = 0xFFFF6060; // also the tuning charts' deceleration
constexpr TColor kPowerFont = 0x6060FF;
constexpr TColor32 kAccelColor = 0xFF40FF80;
constexpr TColor kAccelFont = 0x80FF40;

struct TThemeColors {
    TColor32 Bg;
    TColor32 PlotBg;
    TColor HeaderFont;
};
constexpr TThemeColors kNight{0xFF2A2E3F, 0xFF3A3F55, 0xFFF0F0};
constexpr TThemeColors kDay{0xFFE8E8E8, 0xFFFFFFFF, 0x000000};

void setupHeader(TUGCChart &chart, const QString &text)
{
    chart.Header.Text = text;
    chart.Header.Visible = true;
    chart.Header.TopGapPx = 3;
    chart.Header.BottomGapPx = 3;
    chart.HeaderFont().Size = 10;
}

void setupAxisX(TUGCChart &chart, const QString &title, bool tickWidth)
{
    TUGCAxisX x = chart.AxisX();
    x.ShowTitle = true;
    x.TitleText = title;
    x.LabelFormat = "%.0f";
    x.TickLenPx = 3;
    if (tickWidth)
        x.TickWidthPx = 1;
    x.NiceStep = false;
    x.LineColor = kAxisXColor;
    x.TickColor = kAxisXColor;
    x.TickToLabelGapPx = 3;
    x.LabelToTitleGapPx = 3;
    x.TitleToEdgeGapPx = 3;
    chart.SetAxisX(x);
    chart.AxisXLabelFont().Color = kAxisXFont;
    chart.AxisXTitleFont().Color = kAxisXFont;
    chart.AxisXTitleFont().Italic = true;
}

// id also picks the side: 0 goes to the left, another id to the right. Scaling starts out
// automatic, and InitTrackerChart overrides that for the power axis.
TUGCAxisY axisY(int id, const QString &title, TColor32 color, bool niceStep, bool tickWidth)
{
    TUGCAxisY a = UGCDefaultAxisY(id, id == 0 ? ugcSideLeft : ugcSideRight, id);
    a.TitleText = title;
    a.ScalingMode = smAuto;
    a.LineColor = color;
    a.TickColor = color;
    a.TickLenPx = 3;
    if (tickWidth)
        a.TickWidthPx = 1;
    a.NiceStep = niceStep;
    a.TickToLabelGapPx = 3;
    a.LabelToTitleGapPx = 3;
    a.TitleToEdgeGapPx = 3;
    return a;
}

// The font pointers are used unchecked, so the axes must exist by now; both setups call SetAxesY
// first.
void setAxisFonts(TUGCChart &chart, int idx, TColor color)
{
    chart.AxisYLabelFont(idx)->Color = color;
    chart.AxisYTitleFont(idx)->Color = color;
}

TUGCSeries *addSeries(TUGCChart &chart, const char *caption, TColor32 color, int axis)
{
    TUGCSeriesStyle s;
    s.Color = color;
    s.LineMinWidthPx = 2.0f;
    s.Visible = true;
    s.YAxisID = axis;
    s.Caption = QString::fromLatin1(caption);
    s.DecimationMode = dmMinMax;
    return chart.Series().Add(s);
}

void drawInto(TUGCChart &chart, TUGCRenderer &renderer, TChartView &view)
{
    TUGCRenderFrame frame;
    // Frame and renderer must get the same size, and the bitmap is fetched after Draw because it
    // holds that result.
    chart.PrepareFrame(view.width(), view.height(), frame);
    renderer.SetSize(view.width(), view.height());
    renderer.Draw(frame);
    view.SetBitmap(renderer.Bitmap());
}

} // namespace

TChartViews::TChartViews() = default;

TChartViews::~TChartViews()
{
    FreeChartEngine();
    FreeCharts();
}

template <class T> T *TChartViews::control(const char *name) const
{
    // Looked up afresh at each call. The result is null before Attach, when no child has the name
    // and when the child is not a T, so callers check it.
    return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

TChartView *TChartViews::ImageTuningY() const
{
    return control<TChartView>("ImageTuningY");
}
TChartView *TChartViews::ImageTuningX() const
{
    return control<TChartView>("ImageTuningX");
}
TChartView *TChartViews::TrackerMonitor() const
{
    return control<TChartView>("TrackerMonitor");
}

QString TChartViews::text(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    return m_lookup ? m_lookup(k) : k;
}

void TChartViews::Attach(QWidget *root, TMachineLink &link, TTextLookup lookup)
{
    m_root = root;
    m_link = &link;
    m_lookup = std::move(lookup);
    // The lambdas fetch chart and renderer when the signal comes, so it does not matter whether
    // InitCharts has run yet: a null chart makes RedrawTuningChart return.
    if (TChartView *v = ImageTuningY())
        connect(v, &TChartView::Resized, this,
                [this] { RedrawTuningChart(FTuningChartY.get(), FTuningRendererY.get(), ImageTuningY()); });
    if (TChartView *v = ImageTuningX())
        connect(v, &TChartView::Resized, this,
                [this] { RedrawTuningChart(FTuningChartX.get(), FTuningRendererX.get(), ImageTuningX()); });
    if (TChartView *v = TrackerMonitor())
        connect(v, &TChartView::Resized, this, [this] { RenderTrackerChart(); });
    if (auto *box = control<QAbstractButton>("CheckBoxStartTrack")) {
        connect(box, &QAbstractButton::clicked, this, [this] { CheckBoxStartTrackClick(); });
        // The lower box shows the upper one's state, however it changed; only a
        // click runs a handler, so the mirroring restarts nothing.
        connect(box, &QAbstractButton::toggled, this, [this](bool on) {
            if (auto *two = control<QAbstractButton>("CheckBoxStartTrack2"))
                two->setChecked(on);
        });
    }
    if (auto *box = control<QAbstractButton>("CheckBoxStartTrack2"))
        connect(box, &QAbstractButton::clicked, this, [this] { CheckBoxStartTrack2Click(); });
}

// --- charts --------------------------------------------------------------------

void TChartViews::setupTuningChart(TUGCChart &chart, const QString &headerKey, const char *maxBar,
                                   TUGCSeries *&s1, TUGCSeries *&s2)
{
    chart.GridWidth = 1;
    chart.GridColor = kGridColor;
    chart.GridMasterID = 0;
    setupHeader(chart, m_lookup ? m_lookup(headerKey) : headerKey);
    setupAxisX(chart, text("AxisXTitleSteps"), false);
    TUGCAxisYArray axes{axisY(0, text("AYLTitle"), kAccelColor, false, false),
                        axisY(1, text("AYRTitle"), kPowerColor, false, false)};
    // The formatter reads the bar when a label is made, so the ruler follows its present position.
    // It keeps the maxBar pointer itself, which is why a string literal is passed.
    const TSmartFormat ruler(
        TUGCValueFormatter([this, maxBar](double v) { return rulerFrequency(maxBar, v); }));
    for (TUGCAxisY &a : axes)
        a.LabelFormat = ruler;
    chart.SetAxesY(axes, 2);
    setAxisFonts(chart, 0, kAccelFont);
    setAxisFonts(chart, 1, kPowerFont);
    // The last letter of the bar's name tells the axis: TrackBarPowerMaxY gives the captions
    // TuningSeriesY1 and TuningSeriesY2.
    const bool y = QByteArray(maxBar).endsWith('Y');
    s1 = addSeries(chart, y ? "TuningSeriesY1" : "TuningSeriesX1", kAccelColor, 0);
    s2 = addSeries(chart, y ? "TuningSeriesY2" : "TuningSeriesX2", kPowerColor, 1);
}

void TChartViews::InitTuningCharts()
{
    FTuningChartY = std::make_unique<TUGCChart>();
    FTuningRendererY = std::make_unique<TUGCRenderer>();
    setupTuningChart(*FTuningChartY, QStringLiteral("TuningChartYHeader"), "TrackBarPowerMaxY",
                     TuningSeriesY1, TuningSeriesY2);
    FTuningChartX = std::make_unique<TUGCChart>();
    FTuningRendererX = std::make_unique<TUGCRenderer>();
    setupTuningChart(*FTuningChartX, QStringLiteral("TuningChartXHeader"), "TrackBarPowerMaxX",
                     TuningSeriesX1, TuningSeriesX2);
}

void TChartViews::InitTrackerChart()
{
    FTrackerChart = std::make_unique<TUGCChart>();
    FTrackerRenderer = std::make_unique<TUGCRenderer>();
    TUGCChart &chart = *FTrackerChart;
    chart.GridWidth = 1;
    chart.GridColor = kGridColor;
    chart.GridMasterID = 1; // the power axis leads the grid
    setupHeader(chart, text("TrackerChartHeader"));
    setupAxisX(chart, text("AxisXTitleSteps"), true);
    TUGCAxisYArray axes{axisY(0, text("AY0Title"), kSpeedColor, false, true),
                        axisY(1, text("AY1Title"), kPowerColor, true, true)};
    axes[0].LabelFormat = "%.0f";
    axes[1].LabelFormat = "%.0f";
    // Power keeps a fixed scale of 0 to 100, while the speed axis adapts to its data.
    axes[1].ScalingMode = smManual;
    axes[1].MinManual = 0;
    axes[1].MaxManual = 100;
    chart.SetAxesY(axes, 2);
    setAxisFonts(chart, 0, kSpeedFont);
    setAxisFonts(chart, 1, kPowerFont);
    TrackerSeriesSpeedFwd = addSeries(chart, "TrackerSeriesSpeedFwd", kSpeedColor, 0);
    TrackerSeriesSpeedBwd = addSeries(chart, "TrackerSeriesSpeedBwd", kSpeedColor, 0);
    TrackerSeriesPowerFwd = addSeries(chart, "TrackerSeriesPowerFwd", kPowerColor, 1);
    TrackerSeriesPowerBwd = addSeries(chart, "TrackerSeriesPowerBwd", kPowerColor, 1);
}

void TChartViews::InitCharts(bool IsNight)
{
    // One chart stands for the three, as they are created and freed together. A second call
    // therefore changes nothing, not even the theme.
    if (FTuningChartY)
        return;
    InitTuningCharts();
    InitTrackerChart();
    ApplyChartTheme(IsNight);
}

// Makes no RedrawCharts call of its own; the new texts show with the next drawing.
void TChartViews::UpdateChartTitles()
{
    if (!FTuningChartY)
        return;
    const QString steps = text("AxisXTitleSteps");
    for (TUGCChart *c : {FTuningChartY.get(), FTuningChartX.get()}) {
        if (!c)
            continue;
        c->Header.Text = text(c == FTuningChartY.get() ? "TuningChartYHeader" : "TuningChartXHeader");
        c->SetAxisXTitle(steps);
        c->SetAxisYTitle(0, text("AYLTitle"));
        c->SetAxisYTitle(1, text("AYRTitle"));
    }
    if (FTrackerChart) {
        FTrackerChart->Header.Text = text("TrackerChartHeader");
        FTrackerChart->SetAxisXTitle(steps);
        FTrackerChart->SetAxisYTitle(0, text("AY0Title"));
        FTrackerChart->SetAxisYTitle(1, text("AY1Title"));
    }
}

void TChartViews::ApplyChartTheme(bool IsNight)
{
    const TThemeColors &t = IsNight ? kNight : kDay;
    for (TUGCChart *c : {FTuningChartY.get(), FTuningChartX.get(), FTrackerChart.get()}) {
        if (!c)
            continue;
        c->BgColor = t.Bg;
        c->PlotBgColor = t.PlotBg;
        c->HeaderFont().Color = t.HeaderFont;
    }
    RedrawCharts();
}

void TChartViews::RedrawCharts()
{
    RedrawTuningChart(FTuningChartY.get(), FTuningRendererY.get(), ImageTuningY());
    RedrawTuningChart(FTuningChartX.get(), FTuningRendererX.get(), ImageTuningX());
    RenderTrackerChart();
}

void TChartViews::RedrawTuningChart(TUGCChart *AChart, TUGCRenderer *ARenderer, TChartView *AImage)
{
    if (!AChart || !ARenderer || !AImage || AImage->width() <= kMinTuningPx ||
        AImage->height() <= kMinTuningPx)
        return;
    drawInto(*AChart, *ARenderer, *AImage);
}

void TChartViews::RenderTrackerChart()
{
    TChartView *view = TrackerMonitor();
    if (!FTrackerChart || !FTrackerRenderer || !view || view->width() <= kMinTrackerPx ||
        view->height() <= kMinTrackerPx)
        return;
    drawInto(*FTrackerChart, *FTrackerRenderer, *view);
}

// v is measured down from the bar's value b, and the difference becomes a frequency: b = 50 and v
// = 25 give 1000 / 50 = 20.00. Differences up to 0.5 read MAX, which also keeps zero and negative
// values out of the division. Without the bar b is 0, so v from 0 upwards reads MAX.
QString TChartViews::rulerFrequency(const char *maxBar, double v) const
{
    const auto *bar = control<QAbstractSlider>(maxBar);
    const double b = bar ? TrackBarLogValue({bar->minimum(), bar->maximum(), bar->value()}) : 0;
    if (b - v > 0.5)
        return QString::number(1000.0 / ((b - v) * 2), 'f', 2);
    return QStringLiteral("MAX");
}

QString TChartViews::FormatRulerAsFrequencyY(double v) const
{
    return rulerFrequency("TrackBarPowerMaxY", v);
}
QString TChartViews::FormatRulerAsFrequencyX(double v) const
{
    return rulerFrequency("TrackBarPowerMaxX", v);
}

// The series pointers are cleared before their charts go, so that MaxTrackerSpeed finds null
// instead of a dangling pointer. With FTuningChartY empty, InitCharts can build the set again.
void TChartViews::FreeCharts()
{
    FreeChartEngine(); // it refers to the tracker chart
    TrackerSeriesSpeedFwd = TrackerSeriesSpeedBwd = TrackerSeriesPowerFwd = TrackerSeriesPowerBwd = nullptr;
    FTrackerChart.reset();
    FTrackerRenderer.reset();
    TuningSeriesY1 = TuningSeriesY2 = TuningSeriesX1 = TuningSeriesX2 = nullptr;
    FTuningChartY.reset();
    FTuningRendererY.reset();
    FTuningChartX.reset();
    FTuningRendererX.reset();
}

// --- tracker -------------------------------------------------------------------

bool TChartViews::trackerMayRun() const
{
    const auto *box = control<QAbstractButton>("CheckBoxStartTrack");
    // The box can be checked without an engine, for instance after a start refused in stepper
    // mode, so both are tested.
    return FChartEngine && box && box->isChecked() && XMotorMode.ModeID != kXModeStepper;
}

bool TChartViews::sendRequest(TMachineLink &link)
{
    if (!link.LinkHandle() || !link.LinkUp())
        return false;
    TMcuReport request;
    request.SetCommand(Cmd::TRACK_DATA);
    return link.SendDirect(request) > 0;
}

void TChartViews::ProcessPacket(TMachineLink &, const std::uint8_t *data, std::uint16_t size)
{
    // Packets arriving after the tracker was stopped are dropped.
    if (FChartEngine)
        FChartEngine->ProcessPacket(data, size);
}

void TChartViews::LinkOnline(TMachineLink &link)
{
    // The sample in flight died with the old link: one request restarts the flow.
    if (trackerMayRun())
        sendRequest(link);
}

void TChartViews::CheckBoxStartTrackClick()
{
    const auto *box = control<QAbstractButton>("CheckBoxStartTrack");
    if (!box || !box->isChecked()) {
        // The series keep their points, so the last curves remain until the next start clears
        // them.
        FreeChartEngine();
        return;
    }
    if (XMotorMode.ModeID == kXModeStepper || !FTrackerChart)
        return;
    // A repeated start replaces the engine, and the old one goes before the series it works on are
    // emptied.
    FreeChartEngine();
    for (TUGCSeries *s :
         {TrackerSeriesSpeedFwd, TrackerSeriesSpeedBwd, TrackerSeriesPowerFwd, TrackerSeriesPowerBwd})
        s->Clear();
    FChartEngine = std::make_unique<TChartEngineController>(
        TrackerMonitor(), FTrackerChart.get(), FTrackerRenderer.get(), TrackerSeriesSpeedFwd,
        TrackerSeriesSpeedBwd, TrackerSeriesPowerFwd, TrackerSeriesPowerBwd, StepsPerMmX);
    // Sent after the engine exists, since ProcessPacket would drop the answer without it.
    if (m_link)
        sendRequest(*m_link);
}

void TChartViews::CheckBoxStartTrack2Click()
{
    auto *two = control<QAbstractButton>("CheckBoxStartTrack2");
    auto *one = control<QAbstractButton>("CheckBoxStartTrack");
    if (!two || !one)
        return;
    // setChecked raises toggled but not clicked, so the click of the upper box is emitted by hand
    // to run its handler. The toggled mirror finds this box already in that state and stops there.
    one->setChecked(two->isChecked());
    emit one->clicked(one->isChecked());
}

void TChartViews::TrackerTick()
{
    if (!FChartEngine)
        return;
    // Passed on at each tick, so a changed StepsPerMmX reaches a running engine.
    FChartEngine->SetStep(StepsPerMmX);
    FChartEngine->Redraw();
}

double TChartViews::MaxTrackerSpeed() const
{
    // Starts at 0, which is the result with no charts or no points; MaxY is asked of non-empty
    // series.
    double best = 0;
    for (const TUGCSeries *s : {TrackerSeriesSpeedFwd, TrackerSeriesSpeedBwd})
        if (s && s->Count() > 0)
            best = std::max(best, s->MaxY());
    return best;
}

void TChartViews::FreeChartEngine()
{
    // Resetting an empty pointer does nothing, so callers need not check, and the destructor may
    // come here twice.
    FChartEngine.reset();
}

} // namespace zrm
