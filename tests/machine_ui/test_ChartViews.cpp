// The chart views over a window of their own controls and a scripted device
// link: the tracker's start and stop and its request-and-reply flow, the look
// of the three charts, the themes, the titles and the redraw thresholds.
#include "../machine/MachineLinkFixtures.h"

#include "AxisScales.h"
#include "ChartView.h"
#include "ChartViews.h"
#include "UGChartText.h"

#include <QCheckBox>
#include <QHash>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>

using namespace zrm;
using namespace zrmtest;

namespace
{

// The link's view of the window: the tracker box as the window shows it.
class BoxHost : public TMachineLinkHost
{
public:
    // Keeps a reference to the caller's pointer, not a copy of it. The fixture builds its host
    // while the pointer is still null and SetUp creates the box later, so a copied pointer would
    // stay null and the box would read as unchecked for the whole test.
    explicit BoxHost(QCheckBox *&box) : m_box(box) {}
    bool TrackerBoxChecked() override { return m_box && m_box->isChecked(); }

private:
    QCheckBox *&m_box;
};

// Builds a tracker report as the controller would send it: position in bytes 4 to 7, period in 8
// and 9, power in 10 and 11, each copied in the byte order of the host. The samples in these tests
// differ in x alone, so the default period and power apply throughout.
TMcuReport trackSample(std::int32_t x, std::uint16_t period = 500, std::int16_t power = 2500)
{
    TMcuReport r;
    r.SetCommand(Cmd::TRACK_DATA);
    std::memcpy(r.data() + 4, &x, 4);
    std::memcpy(r.data() + 8, &period, 2);
    std::memcpy(r.data() + 10, &power, 2);
    return r;
}

// Joins the real chart views and the real link, with a scripted route below them. Tests push
// reports in through route and read the answers from its sent list. InitCharts is left to each
// test, so that the state before the charts exist can be tested too.
class ChartViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // XMotorMode and StepsPerMmX are globals of the program. Both are saved here and put back
        // in TearDown, so that a test's mode or scale does not leak into the next one.
        savedMode = XMotorMode;
        savedSteps = StepsPerMmX;
        XMotorMode = {};
        StepsPerMmX = 80;
        auto *layout = new QVBoxLayout(&root);
        // The charts are handed the root widget alone, so the object names are what ties them to
        // these views. The views stay out of the layout on purpose: a layout would override the
        // 400 x 200 size that the bitmap checks rely on once root is shown.
        for (const char *name : {"ImageTuningY", "ImageTuningX", "TrackerMonitor"}) {
            auto *v = new TChartView(&root);
            v->setObjectName(name);
            v->resize(400, 200);
        }
        box = new QCheckBox(&root);
        box->setObjectName("CheckBoxStartTrack");
        box2 = new QCheckBox(&root);
        box2->setObjectName("CheckBoxStartTrack2");
        for (const char *name : {"TrackBarPowerMaxY", "TrackBarPowerMaxX"}) {
            auto *bar = new QSlider(&root);
            bar->setObjectName(name);
            // The range must cover the slider values the frequency test sets, 5000 and 2510,
            // because QSlider clamps a value outside its range.
            bar->setRange(20, 5000);
            layout->addWidget(bar);
        }
        // The charts come before the link because the link takes its targets in its constructor.
        // Attach then closes the circle: the link delivers samples to the charts, and the charts
        // send their requests through the link.
        charts = std::make_shared<TChartViews>();
        TMachineTargets targets;
        targets.tracker = charts;
        link = std::make_unique<TMachineLink>(&host, targets, route.Api());
        link->SetTextLookup(EnglishLookup());
        // A key without an entry in texts comes back as itself, so with texts empty a title equals
        // its key and the layout test can compare against key names. The lambda reads the member
        // at each call, so filling texts later takes effect at the next title update.
        charts->Attach(&root, *link, [this](const QString &k) { return texts.value(k, k); });
    }
    void TearDown() override
    {
        // The charts were given the link in Attach, so they are freed while it still exists.
        charts->FreeCharts();
        link.reset();
        XMotorMode = savedMode;
        StepsPerMmX = savedSteps;
    }
    // Opens a TCP route, reports it as up and then wipes what that caused: the sent list and the
    // report counter start from zero for the test. The assertion inside leaves this helper only,
    // and the test body would still go on.
    void bringOnline()
    {
        TRouteChoice c;
        c.Open = true;
        c.Transport = ROUTE_TRANSPORT_TCP;
        c.Config = "127.0.0.1:7790";
        link->ApplyRouteConnection(c);
        route.Status(1, 300, 0, 0);
        Drain();
        ASSERT_TRUE(link->ControllerOnline());
        route.ClearSent();
        link->F_FPS_COUNTER = 0;
    }
    // Clicks a box as the operator does.
    static void click(QCheckBox *b, bool checked)
    {
        b->setChecked(checked);
        // setChecked emits toggled but not clicked, so the signal a real click would send has to
        // be emitted by hand.
        emit b->clicked(checked);
    }
    // Counts the tracker requests sent since the last ClearSent and does not clear the list
    // itself, so calling it twice gives the same number. It also compares each request with a
    // fresh report that has nothing but its code set.
    int trackRequests()
    {
        int n = 0;
        for (const TMcuReport &r : route.SentReports()) {
            if (r.Command() != Cmd::TRACK_DATA)
                continue;
            EXPECT_EQ(r, [] {
                TMcuReport q;
                q.SetCommand(Cmd::TRACK_DATA);
                return q;
            }()) << "a request is all zero but its code";
            ++n;
        }
        return n;
    }
    void receive(const TMcuReport &r)
    {
        route.Data(r);
        Drain();
    }
    TChartView *view(const char *name) { return root.findChild<TChartView *>(name); }

    TXMotorModeParams savedMode;
    double savedSteps = 0;
    // Owns the views, boxes and sliders as their Qt parent. Members are destroyed in reverse
    // order, so being declared ahead of charts and link lets the controls outlive both.
    QWidget root;
    QCheckBox *box = nullptr;
    QCheckBox *box2 = nullptr;
    QHash<QString, QString> texts;
    FakeRoute route;
    // Binds to the member box itself, which is still null at this point; see BoxHost.
    BoxHost host{box};
    std::shared_ptr<TChartViews> charts;
    std::unique_ptr<TMachineLink> link;
};

} // namespace

TEST_F(ChartViewsTest, TrackerStartsStopsAndAnswersEachSampleOnce)
{
    charts->InitCharts(true);
    bringOnline();

    // Stepper mode: the box stays checked, nothing is made or sent.
    XMotorMode.ModeID = kXModeStepper;
    click(box, true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(charts->EngineExists());
    EXPECT_EQ(trackRequests(), 0);

    // Outside stepper mode: a fresh engine with the steps per mm, one request.
    XMotorMode.ModeID = kXModeDual;
    charts->TrackerSeriesSpeedFwd->AddPoint(1, 1); // the last curves of a former run
    click(box, true);
    ASSERT_TRUE(charts->EngineExists());
    EXPECT_DOUBLE_EQ(charts->ChartEngine()->StepsPerMm(), 80);
    // A start empties the curves: the point added before the click is gone.
    EXPECT_EQ(charts->TrackerSeriesSpeedFwd->Count(), 0);
    EXPECT_EQ(trackRequests(), 1);

    // Each sample is answered with exactly one request; other reports are not.
    route.ClearSent();
    for (std::int32_t x : {100, 110, 120})
        receive(trackSample(x));
    // A report that is not a tracker sample. It must bring no request, so the count below stays at
    // three, and it is the one report that moves F_FPS_COUNTER to 1.
    receive(Report(Cmd::SET_X));
    EXPECT_EQ(trackRequests(), 3);
    // Speed needs two positions, so the samples 100, 110 and 120 give two points. Rising positions
    // land in the Bwd series.
    EXPECT_EQ(charts->TrackerSeriesSpeedBwd->Count(), 2);
    EXPECT_EQ(link->F_FPS_COUNTER, 1) << "tracker traffic is not counted as reports";
    // Ten steps between samples at 80 steps per mm are 0.125 mm, which with the default period of
    // 500 gives a speed of 25.
    EXPECT_DOUBLE_EQ(charts->MaxTrackerSpeed(), 25);

    // The second box runs the first one's handler: cleared, samples go unanswered.
    route.ClearSent();
    click(box2, false);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(charts->EngineExists());
    // A sample that was still under way when the tracker stopped: it is neither answered nor
    // drawn.
    receive(trackSample(130));
    EXPECT_EQ(trackRequests(), 0);
    EXPECT_EQ(charts->TrackerSeriesSpeedBwd->Count(), 2) << "the last curves stay after a stop";

    click(box2, true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(charts->EngineExists());
    EXPECT_EQ(trackRequests(), 1);
}

TEST_F(ChartViewsTest, TheTwoTrackerBoxesStayInStepBothWays)
{
    charts->InitCharts(true);
    bringOnline();
    XMotorMode.ModeID = kXModeDual;
    struct Step {
        QCheckBox *clicked;
        bool on;
    };
    // The first four steps start and stop with the same box. The last two start with the lower box
    // and stop with the upper one, which works only if a box that was merely mirrored counts as
    // fully switched on.
    for (const Step &s : {Step{box, true}, Step{box, false}, Step{box2, true}, Step{box2, false},
                          Step{box2, true}, Step{box, false}}) {
        SCOPED_TRACE(s.clicked == box ? "upper" : "lower");
        route.ClearSent();
        click(s.clicked, s.on);
        EXPECT_EQ(box->isChecked(), s.on);
        EXPECT_EQ(box2->isChecked(), s.on);
        EXPECT_EQ(charts->EngineExists(), s.on);
        // Setting the other box to match must not run the start again, or a click would send two
        // requests instead of one.
        EXPECT_EQ(trackRequests(), s.on ? 1 : 0) << "one start a click";
    }

    // Mirroring itself neither restarts the tracker nor clears its curves.
    click(box, true);
    // A restart would show twice: in a different engine pointer and in the loss of the point added
    // next.
    TChartEngineController *engine = charts->ChartEngine();
    charts->TrackerSeriesSpeedFwd->AddPoint(1, 1);
    route.ClearSent();
    box->setChecked(true);
    box2->setChecked(true);
    EXPECT_EQ(charts->ChartEngine(), engine);
    EXPECT_EQ(charts->TrackerSeriesSpeedFwd->Count(), 1);
    EXPECT_EQ(trackRequests(), 0);
}

TEST_F(ChartViewsTest, TrackerWithTheLinkDownAsksNothingAndResumesWhenItComesBack)
{
    charts->InitCharts(true);
    click(box, true); // no link at all
    EXPECT_TRUE(charts->EngineExists());
    EXPECT_EQ(trackRequests(), 0);

    // The link comes on line with the box checked: one request restarts the flow.
    bringOnline(); // clears what went out so far
    route.ClearSent();
    // Coming on line in bringOnline may already have sent a request, but that helper clears the
    // list. A full drop and return is played here so that the resume can be counted by itself.
    route.Status(0, 301, 0, 0);
    Drain();
    route.Status(1, 300, 0, 0);
    Drain();
    EXPECT_EQ(trackRequests(), 1);
    receive(trackSample(100));
    EXPECT_EQ(trackRequests(), 2) << "and the flow runs on, one request per sample";

    // No resume with the box cleared, in stepper mode or before the charts exist.
    for (int variant = 0; variant < 2; ++variant) {
        route.ClearSent();
        if (variant == 0)
            click(box, false);
        else {
            // The order matters: the click has to come while the mode is not stepper, since in
            // stepper mode it would start nothing. The mode changes afterwards, so the box is
            // checked and the mode alone must hold back the resume.
            click(box, true);
            XMotorMode.ModeID = kXModeStepper;
        }
        // Drops the request the click itself has just sent, which leaves only what the reconnect
        // causes.
        route.ClearSent();
        route.Status(0, 301, 0, 0);
        Drain();
        route.Status(1, 300, 0, 0);
        Drain();
        EXPECT_EQ(trackRequests(), 0) << variant;
    }
}

TEST_F(ChartViewsTest, ChartsTakeTheirLayoutColoursAndSeries)
{
    charts->InitCharts(true);
    // One row per chart. The vectors series, colours and axes run in parallel: entry i of each
    // describes the same curve, in the order in which the chart holds its series.
    struct Expect {
        TUGCChart *chart;
        int gridMaster;
        const char *header, *left, *right;
        TColor32 leftColor, rightColor;
        // Fonts store blue, green, red, while lines use alpha, red, green, blue. The same green is
        // therefore 0x80FF40 as a font colour and 0xFF40FF80 as a line colour, and a new row needs
        // both spellings.
        TColor leftFont, rightFont;
        bool rightNice;
        std::vector<TUGCSeries *> series;
        std::vector<TColor32> colours;
        std::vector<int> axes;
    };
    const Expect expected[] = {
        {charts->TuningChartY(),
         0,
         "TuningChartYHeader",
         "AYLTitle",
         "AYRTitle",
         0xFF40FF80,
         0xFFFF6060,
         0x80FF40,
         0x6060FF,
         false,
         {charts->TuningSeriesY1, charts->TuningSeriesY2},
         {0xFF40FF80, 0xFFFF6060},
         {0, 1}},
        {charts->TuningChartX(),
         0,
         "TuningChartXHeader",
         "AYLTitle",
         "AYRTitle",
         0xFF40FF80,
         0xFFFF6060,
         0x80FF40,
         0x6060FF,
         false,
         {charts->TuningSeriesX1, charts->TuningSeriesX2},
         {0xFF40FF80, 0xFFFF6060},
         {0, 1}},
        {charts->TrackerChart(),
         1,
         "TrackerChartHeader",
         "AY0Title",
         "AY1Title",
         0xFF60A0FF,
         0xFFFF6060,
         0xFFA060,
         0x6060FF,
         true,
         {charts->TrackerSeriesSpeedFwd, charts->TrackerSeriesSpeedBwd, charts->TrackerSeriesPowerFwd,
          charts->TrackerSeriesPowerBwd},
         {0xFF60A0FF, 0xFF60A0FF, 0xFFFF6060, 0xFFFF6060},
         {0, 0, 1, 1}},
    };
    for (const Expect &e : expected) {
        ASSERT_TRUE(e.chart);
        TUGCChart &c = *e.chart;
        SCOPED_TRACE(e.header);
        EXPECT_EQ(c.GridWidth, 1);
        EXPECT_EQ(c.GridColor, 0x0D606080u);
        EXPECT_EQ(c.GridMasterID, e.gridMaster);
        // With texts empty the lookup returns the key, so the key name is the expected header.
        EXPECT_EQ(c.Header.Text, e.header);
        EXPECT_TRUE(c.Header.Visible);
        EXPECT_EQ(c.Header.TopGapPx, 3);
        EXPECT_EQ(c.Header.BottomGapPx, 3);
        EXPECT_EQ(c.HeaderFont().Size, 10);

        const TUGCAxisX &x = c.AxisX();
        EXPECT_TRUE(x.ShowTitle);
        EXPECT_EQ(x.TitleText, "AxisXTitleSteps");
        EXPECT_EQ(x.LabelFormat.FmtStr, "%.0f");
        EXPECT_EQ(x.TickLenPx, 3);
        EXPECT_FALSE(x.NiceStep);
        EXPECT_EQ(x.LineColor, 0xFFAAAAAAu);
        EXPECT_EQ(x.TickColor, 0xFFAAAAAAu);
        // Checks the sum of the three gaps below the X axis, whereas the Y axes further down have
        // each gap checked on its own.
        EXPECT_EQ(x.TickToLabelGapPx + x.LabelToTitleGapPx + x.TitleToEdgeGapPx, 9);
        EXPECT_EQ(UGCFontColor32(c.AxisXLabelFont().Color), 0xFFAAAAAAu);
        EXPECT_EQ(UGCFontColor32(c.AxisXTitleFont().Color), 0xFFAAAAAAu);
        EXPECT_TRUE(c.AxisXTitleFont().Italic);

        ASSERT_EQ(c.AxesYCount(), 2);
        const TUGCAxisY l = c.AxisY(0), r = c.AxisY(1);
        EXPECT_EQ(l.ID, 0);
        EXPECT_EQ(l.Side, ugcSideLeft);
        EXPECT_EQ(r.ID, 1);
        EXPECT_EQ(r.Side, ugcSideRight);
        EXPECT_EQ(l.TitleText, e.left);
        EXPECT_EQ(r.TitleText, e.right);
        EXPECT_EQ(l.LineColor, e.leftColor);
        EXPECT_EQ(l.TickColor, e.leftColor);
        EXPECT_EQ(r.LineColor, e.rightColor);
        EXPECT_EQ(r.TickColor, e.rightColor);
        EXPECT_FALSE(l.NiceStep);
        EXPECT_EQ(r.NiceStep, e.rightNice);
        for (const TUGCAxisY &a : {l, r}) {
            EXPECT_EQ(a.TickLenPx, 3);
            EXPECT_EQ(a.TickToLabelGapPx, 3);
            EXPECT_EQ(a.LabelToTitleGapPx, 3);
            EXPECT_EQ(a.TitleToEdgeGapPx, 3);
        }
        EXPECT_EQ(c.AxisYLabelFont(0)->Color, e.leftFont);
        EXPECT_EQ(c.AxisYTitleFont(0)->Color, e.leftFont);
        EXPECT_EQ(c.AxisYLabelFont(1)->Color, e.rightFont);
        EXPECT_EQ(c.AxisYTitleFont(1)->Color, e.rightFont);

        // Stops the test on a wrong count, because the loop below uses the index on the chart's
        // own list.
        ASSERT_EQ(c.Series().Count(), int(e.series.size()));
        for (std::size_t i = 0; i < e.series.size(); ++i) {
            ASSERT_EQ(c.Series().Items(int(i)), e.series[i]);
            const TUGCSeriesStyle &s = e.series[i]->Style();
            EXPECT_EQ(s.Color, e.colours[i]);
            EXPECT_EQ(s.YAxisID, e.axes[i]);
            EXPECT_TRUE(s.Visible);
            EXPECT_EQ(s.DecimationMode, dmMinMax);
            EXPECT_FLOAT_EQ(s.LineMinWidthPx, 2.0f);
        }
    }
    // The font colours are BGR: the speed blue draws as $FF60A0FF.
    EXPECT_EQ(UGCFontColor32(charts->TrackerChart()->AxisYLabelFont(0)->Color), 0xFF60A0FFu);
    const TUGCAxisY speed = charts->TrackerChart()->AxisY(0), power = charts->TrackerChart()->AxisY(1);
    EXPECT_EQ(speed.ScalingMode, smAuto);
    EXPECT_EQ(speed.LabelFormat.FmtStr, "%.0f");
    // Power has a fixed scale of 0 to 100, while the speed axis beside it and the tuning axes fit
    // themselves to their data.
    EXPECT_EQ(power.ScalingMode, smManual);
    EXPECT_EQ(power.MinManual, 0);
    EXPECT_EQ(power.MaxManual, 100);
    EXPECT_EQ(charts->TuningChartY()->AxisY(0).ScalingMode, smAuto);
    EXPECT_EQ(charts->TuningChartY()->AxisY(1).ScalingMode, smAuto);
}

TEST_F(ChartViewsTest, TuningAxesLabelTheStepFrequencyOfTheirOwnBar)
{
    charts->InitCharts(true);
    root.findChild<QSlider *>("TrackBarPowerMaxY")->setValue(5000); // log value 20
    // The slider runs backwards on a logarithmic scale: its top, 5000, gives 20. 2510 is the
    // middle of 20 to 5000 and gives their geometric mean, the square root of 100000, about 316.
    root.findChild<QSlider *>("TrackBarPowerMaxX")->setValue(2510); // log value 316
    struct Case {
        TUGCChart *chart;
        double v;
        const char *label;
    };
    // A label is 1000 / (2 x (log value - v)). For X, v = 0 gives 1000 / 632 = 1.58 and v = 216
    // gives 1000 / 200 = 5.00. For Y, 19.5 leaves 0.5, which already reads MAX, and 100 would
    // leave a negative rest and reads MAX as well.
    const Case cases[] = {
        {charts->TuningChartY(), 0, "25.00"},     // 1000 / (20 x 2)
        {charts->TuningChartY(), 19.4, "833.33"}, // 1000 / (0.6 x 2)
        {charts->TuningChartY(), 19.5, "MAX"},    {charts->TuningChartY(), 100, "MAX"},
        {charts->TuningChartX(), 0, "1.58"},      {charts->TuningChartX(), 216, "5.00"},
    };
    for (const Case &c : cases)
        for (int axis : {0, 1}) {
            // Both axes of a chart must carry the same formatter, tied to the slider of that chart
            // and not to the other one.
            const TSmartFormat f = c.chart->AxisY(axis).LabelFormat;
            ASSERT_TRUE(f.FmtFunc);
            EXPECT_EQ(f.FmtFunc(c.v), c.label) << c.v << " axis " << axis;
        }
    EXPECT_EQ(charts->FormatRulerAsFrequencyY(0), "25.00");
    EXPECT_EQ(charts->FormatRulerAsFrequencyX(0), "1.58");
}

TEST_F(ChartViewsTest, ThemesRecolourAndRedrawTheChartsTitlesFollowTheLanguage)
{
    // Called before InitCharts on purpose: a language change may come before there are charts, and
    // it has to pass without effect.
    charts->UpdateChartTitles(); // nothing yet
    charts->InitCharts(true);
    for (const char *v : {"ImageTuningY", "ImageTuningX", "TrackerMonitor"})
        EXPECT_EQ(view(v)->Bitmap().size(), QSize(400, 200)) << v;
    struct Theme {
        bool night;
        TColor32 bg, plot;
        TColor header;
    };
    for (const Theme &t :
         {Theme{false, 0xFFE8E8E8, 0xFFFFFFFF, 0}, Theme{true, 0xFF2A2E3F, 0xFF3A3F55, 0xFFF0F0}}) {
        charts->ApplyChartTheme(t.night);
        for (TUGCChart *c : {charts->TuningChartY(), charts->TuningChartX(), charts->TrackerChart()}) {
            EXPECT_EQ(c->BgColor, t.bg) << t.night;
            EXPECT_EQ(c->PlotBgColor, t.plot) << t.night;
            EXPECT_EQ(c->HeaderFont().Color, t.header) << t.night;
        }
        // The corner pixel lies outside the plot and shows the background. Reading it from the
        // view's bitmap proves that the chart was drawn again, not just that its colour fields
        // changed.
        for (const char *v : {"ImageTuningY", "ImageTuningX", "TrackerMonitor"})
            EXPECT_EQ(view(v)->Bitmap().pixel(0, 0), t.bg) << v << " redrawn in the theme";
    }

    texts = {{"TuningChartYHeader", "Y-Kopf"},
             {"TuningChartXHeader", "X-Kopf"},
             {"AxisXTitleSteps", "Schritte"},
             {"AYLTitle", "Beschl."},
             {"AYRTitle", "Brems."},
             {"TrackerChartHeader", "Tracker"},
             {"AY0Title", "Tempo"},
             {"AY1Title", "Leistung"}};
    // Changing texts alone does nothing to the charts; the titles are fetched again in this call.
    charts->UpdateChartTitles();
    EXPECT_EQ(charts->TuningChartY()->Header.Text, "Y-Kopf");
    EXPECT_EQ(charts->TuningChartX()->Header.Text, "X-Kopf");
    EXPECT_EQ(charts->TrackerChart()->Header.Text, "Tracker");
    for (TUGCChart *c : {charts->TuningChartY(), charts->TuningChartX(), charts->TrackerChart()})
        EXPECT_EQ(c->AxisX().TitleText, "Schritte");
    EXPECT_EQ(charts->TuningChartX()->AxisY(0).TitleText, "Beschl.");
    EXPECT_EQ(charts->TuningChartY()->AxisY(1).TitleText, "Brems.");
    EXPECT_EQ(charts->TrackerChart()->AxisY(0).TitleText, "Tempo");
    EXPECT_EQ(charts->TrackerChart()->AxisY(1).TitleText, "Leistung");
}

TEST_F(ChartViewsTest, EachViewRedrawsOnResizeAboveItsThreshold)
{
    root.show(); // resize events reach shown widgets only
    charts->InitCharts(true);
    struct Case {
        const char *view;
        int threshold;
    };
    for (const Case &c : {Case{"ImageTuningY", 15}, Case{"ImageTuningX", 15}, Case{"TrackerMonitor", 9}}) {
        TChartView *v = view(c.view);
        // One side exactly at the threshold is enough to prevent drawing, however long the other
        // side is. The bitmap then keeps its former size of 400 x 200, which is how a skipped
        // redraw is recognised.
        for (QSize s : {QSize(c.threshold, 120), QSize(120, c.threshold)}) {
            v->resize(s);
            EXPECT_EQ(v->Bitmap().size(), QSize(400, 200))
                << c.view << " not drawn at " << s.width() << "x" << s.height();
        }
        // One pixel more on both sides is the smallest size that draws: 16 x 16 for the tuning
        // views and 10 x 10 for the tracker.
        v->resize(c.threshold + 1, c.threshold + 1);
        EXPECT_EQ(v->Bitmap().size(), QSize(c.threshold + 1, c.threshold + 1)) << c.view;
        v->resize(300, 150);
        EXPECT_EQ(v->Bitmap().size(), QSize(300, 150)) << c.view;
    }
    // The tracker engine draws only above 15 px.
    click(box, true);
    ASSERT_TRUE(charts->EngineExists());
    view("TrackerMonitor")->resize(12, 12); // the resize draws (above 9)
    EXPECT_EQ(view("TrackerMonitor")->Bitmap().size(), QSize(12, 12));
    charts->TrackerTick();
    EXPECT_EQ(view("TrackerMonitor")->Bitmap().size(), QSize(12, 12));
    // An empty view is not drawn, so the bitmap waits at 12 x 12 until the next resize brings it
    // to 200 x 100.
    view("TrackerMonitor")->resize(0, 0);
    view("TrackerMonitor")->resize(200, 100);
    // The engine was made with 80 steps per mm. One tick has to hand it the current value, so a
    // changed scale reaches a running tracker without a restart.
    StepsPerMmX = 40;
    charts->TrackerTick();
    EXPECT_EQ(view("TrackerMonitor")->Bitmap().size(), QSize(200, 100));
    EXPECT_DOUBLE_EQ(charts->ChartEngine()->StepsPerMm(), 40);
}
