// Frame layout in the box font (every character a 6 x 10 box), so every band is exact.
#include "UGChart.h"
#include "UGChartMath.h"

#include <gtest/gtest.h>

namespace
{

// Lays out a chart with a fixed-size text engine and compares bands, plot rectangles and scales
// with pixel sums added up by hand. The fixture fills one chart with a header, an X axis, two Y
// axes and a series; the layout tests change it through its setters, call PrepareFrame and read
// the result. The frame is an output argument, so a change shows in it after the next
// PrepareFrame. The font test reads the chart directly and needs no frame.
const TUGCBoxText kBox(6, 10);

// Googletest builds a fresh fixture for each test, so a test may clear the series or replace the
// axes without touching the next one.
struct UGChartLayout : ::testing::Test {
    TUGCChart chart;
    TUGCRenderFrame frame;

    void SetUp() override
    {
        // The chart is given an address, so the engine has to outlive it; kBox has static storage
        // and does.
        chart.SetTextEngine(&kBox);
        chart.Header = {"Head", 3, 3, true};
        TUGCAxisX ax = UGCDefaultAxisX();
        ax.ShowTitle = true;
        ax.TitleText = "Steps";
        // The X paddings lie inside the plot rectangle, not in the axis bands: they move
        // InnerPlotRect from 53 to 63 on the left and from 357 to 352 on the right.
        ax.PaddingLeftPx = 10;
        ax.PaddingRightPx = 5;
        chart.SetAxisX(ax);
        TUGCAxisY left = UGCDefaultAxisY(0, ugcSideLeft, 0);
        left.TitleText = "Speed";
        TUGCAxisY right = UGCDefaultAxisY(1, ugcSideRight, 1);
        // No series uses axis 1, so its range is set by hand: 0..1 against the data's 0..100 makes
        // a slave label the master's label divided by 100.
        right.ScalingMode = smManual;
        right.MinManual = 0;
        right.MaxManual = 1;
        chart.SetAxesY({left, right}, 2);
        TUGCSeriesStyle st;
        st.Visible = true;
        st.LineMinWidthPx = 1;
        st.YAxisID = 0;
        // The sawtooth i % 101 reaches both 0 and 100, so axis 0 spans exactly 0..100 while X
        // spans 0..1000.
        TUGCSeries *s = chart.Series().Add(st);
        for (int i = 0; i <= 1000; ++i)
            s->AddPoint(i, i % 101);
    }
};

} // namespace

TEST_F(UGChartLayout, BandsAndRectangles)
{
    chart.PrepareFrame(400, 300, frame);
    // Header 3 + 10 + 3; X axis tick 5 + label 10 + 4 + 4 + title 10 + 6 + 2.
    EXPECT_EQ(frame.PlotRect.Top, 16);
    EXPECT_EQ(frame.PlotRect.Bottom, 300 - 41);
    // Left: tick 5 + "100" 18 + 4 + 6 + title 10 + 8 + 2; right: 5 + "1.00" 24 + 4 + 8 + 2.
    EXPECT_EQ(chart.AxisY(0).WidthPx, 53);
    EXPECT_EQ(chart.AxisY(1).WidthPx, 43);
    EXPECT_EQ(frame.AxesY[0].AxisDef.WidthPx, 53);
    EXPECT_EQ(frame.PlotRect.Left, 53);
    EXPECT_EQ(frame.PlotRect.Right, 400 - 43);
    EXPECT_EQ(frame.InnerPlotRect.Left, 63);
    EXPECT_EQ(frame.InnerPlotRect.Right, 352);
    EXPECT_EQ(frame.InnerPlotRect.Top, 16);
    EXPECT_EQ(frame.InnerPlotRect.Bottom, 259);
    // Y transforms stop inside the paddings.
    EXPECT_EQ(frame.AxesY[0].Ctx.PlotRect.Top, 21);
    EXPECT_EQ(frame.AxesY[0].Ctx.PlotRect.Bottom, 254);
    // Values 0, 10 .. 100 make 11 labels; the slave must have the same count, as it labels these
    // very heights.
    EXPECT_EQ(frame.AxesY[0].Scale.LabelCount, 11);
    // The right axis labels the master's heights with its own range.
    const TUGCNiceScaleResult &slave = frame.AxesY[1].Scale;
    EXPECT_TRUE(slave.IsSlave);
    ASSERT_EQ(slave.LabelCount, 11);
    EXPECT_EQ(slave.Labels[3], "0.30");
    EXPECT_FLOAT_EQ(slave.MasterPixelPos[3], UGCValueToPxY(frame.AxesY[0].Ctx, 30));
    // X: labels "1000.0" wide (36 px) in 289 px: step 200.
    EXPECT_EQ(frame.AxisX.Scale.Step, 200);
    EXPECT_EQ(frame.AxisX.Scale.LabelCount, 6);
    EXPECT_EQ(frame.AxisX.Ctx.OffsetX, 63);
    EXPECT_EQ(frame.GridMasterIdx, 0);
}

TEST_F(UGChartLayout, AxesThatShowNothingOrAreHiddenTakeNoSpace)
{
    // A local copy: its changes reach the chart through UpdateAxisY, which is why each edited axis
    // is handed back.
    TUGCAxisY bare = chart.AxisY(0);
    bare.ShowLine = bare.ShowLabels = bare.ShowTitle = false;
    chart.UpdateAxisY(0, bare);
    TUGCAxisY hidden = chart.AxisY(1);
    hidden.Visible = false;
    chart.UpdateAxisY(1, hidden);
    TUGCAxisX ax = chart.AxisX();
    ax.ShowLabels = ax.ShowTitle = false;
    // Labels and title off still leave the tick, so its length goes to 0 as well before the X band
    // can vanish.
    ax.TickLenPx = 0;
    chart.SetAxisX(ax);
    chart.Header.Visible = false;
    chart.PrepareFrame(400, 300, frame);
    EXPECT_EQ(chart.AxisY(0).WidthPx, 0);
    EXPECT_EQ(frame.PlotRect.Left, 0);
    EXPECT_EQ(frame.PlotRect.Right, 400);
    EXPECT_EQ(frame.PlotRect.Top, 0);
    EXPECT_EQ(frame.PlotRect.Bottom, 300);

    // A plot squeezed to nothing keeps one pixel.
    chart.PrepareFrame(400, 0, frame);
    EXPECT_EQ(frame.PlotRect.Bottom, frame.PlotRect.Top + 1);
}

TEST_F(UGChartLayout, GridMasterIsTheLastMatchingAxisElseAxisZero)
{
    // The third case has two axes with ID 1, at indexes 0 and 2, and expects 2: the last match
    // wins. In the second case nothing has ID 7, so index 0 leads.
    struct Case {
        int masterId;
        std::vector<int> ids;
        int idx;
    } cases[] = {{1, {0, 1}, 1}, {7, {0, 1}, 0}, {1, {1, 0, 1}, 2}};
    for (const Case &c : cases) {
        TUGCAxisYArray axes;
        for (int id : c.ids)
            axes.push_back(UGCDefaultAxisY(id, ugcSideLeft, 0));
        chart.SetAxesY(axes, static_cast<int>(axes.size()));
        chart.GridMasterID = c.masterId;
        chart.PrepareFrame(400, 300, frame);
        EXPECT_EQ(frame.GridMasterIdx, c.idx) << c.masterId;
        for (int i = 0; i < frame.AxesYCount; ++i)
            EXPECT_EQ(frame.AxesY[i].Scale.IsSlave, i != c.idx) << c.masterId << " axis " << i;
    }
}

TEST_F(UGChartLayout, SeriesOnAnUnknownAxisUseTheFirstAxisAndNoAxesDrawNoSeries)
{
    TUGCSeriesStyle st = chart.Series().Items(0)->Style();
    st.YAxisID = 9;
    chart.Series().Items(0)->SetStyle(st);
    chart.PrepareFrame(400, 300, frame);
    ASSERT_EQ(frame.SeriesCount, 1);
    const TUGCDecimated &d = frame.Series[0].Data;
    // Guards the loop below, which would pass without checking anything if no points came out.
    ASSERT_GT(d.Count, 1);
    // Axis 9 has no points, so axis 0 spans 0..1 and the data (0..100) clamps to
    // its transform's rectangle: the points follow axis 0, not some other scale.
    const TUGCTransformCtx &c0 = frame.AxesY[0].Ctx;
    EXPECT_EQ(frame.AxesY[0].Scale.NiceMax, 1);
    for (int i = 0; i < d.Count; ++i) {
        // One pixel of slack on both sides, because decimated points are clamped to Top - 1 and
        // Bottom + 1 rather than to the rectangle itself.
        EXPECT_GE(d.Points[i].Y, c0.PlotRect.Top - 1);
        EXPECT_LE(d.Points[i].Y, c0.PlotRect.Bottom + 1);
    }

    // The series stays in the chart and in the frame; without an axis to scale it, its point count
    // must drop to 0.
    chart.SetAxesY({}, 0);
    EXPECT_EQ(chart.AxisYLabelFont(0), nullptr);
    chart.PrepareFrame(400, 300, frame);
    EXPECT_EQ(frame.Series[0].Data.Count, 0);
    EXPECT_EQ(frame.AxesYCount, 0);
}

TEST_F(UGChartLayout, AxisFontsStayForKeptIndexesAndAreMadeForNewOnes)
{
    TUGCFont *f0 = chart.AxisYLabelFont(0);
    ASSERT_NE(f0, nullptr);
    // Written through the pointer into the chart's own font. After SetAxesY the font is fetched
    // again instead of reusing f0, so the test doesn't depend on the object staying at its
    // address.
    f0->Color = 0x123456;
    chart.SetAxesY({UGCDefaultAxisY(0, ugcSideLeft, 0), UGCDefaultAxisY(1, ugcSideLeft, 0),
                    UGCDefaultAxisY(2, ugcSideLeft, 0)},
                   3);
    EXPECT_EQ(chart.AxisYLabelFont(0)->Color, 0x123456u);
    EXPECT_EQ(chart.AxisYTitleFont(2)->Color, 0xCCCCCCu);
    EXPECT_TRUE(chart.AxisYTitleFont(2)->Italic);
    EXPECT_EQ(chart.AxisYLabelFont(3), nullptr);
    EXPECT_EQ(chart.AxisY(3).Visible, false); // zeroed outside the range
    EXPECT_EQ(chart.AxisY(-1).TickLenPx, 0);
}

TEST_F(UGChartLayout, AFlatSeriesMakesItsAxisDegenerate)
{
    TUGCSeries *s = chart.Series().Items(0);
    s->Clear();
    for (int i = 0; i < 10; ++i)
        s->AddPoint(i, 42);
    chart.PrepareFrame(400, 300, frame);
    EXPECT_TRUE(frame.AxesY[0].Scale.Degenerate);
    // A single value v gets the range v - 0.5 .. v + 0.5, here 42 - 0.5 and 42 + 0.5, so the span
    // is never zero.
    EXPECT_EQ(frame.AxesY[0].Scale.NiceMin, 41.5);
    EXPECT_EQ(frame.AxesY[0].Scale.NiceMax, 42.5);
    EXPECT_EQ(frame.AxesY[0].Scale.LabelCount, 0);
    EXPECT_EQ(frame.AxesY[1].Scale.LabelCount, 0); // the slave follows the master's labels
}

// A secondary axis shows the master's heights in its own values: its band is as
// wide as those labels, flat data included (a speed that holds still while the
// power axis leads the grid).
TEST_F(UGChartLayout, ASecondaryAxisIsAsWideAsTheLabelsItShows)
{
    // Makes the manual 0..1 axis lead, which has labels whatever the series holds; axis 0 then
    // becomes the slave whose width is measured.
    chart.GridMasterID = 1;
    struct Case {
        const char *name;
        double from, to;
    } cases[] = {{"flat", 106, 106}, {"rising", 0, 12345.6}, {"small", -0.004, 0.003}};
    for (const Case &c : cases) {
        TUGCSeries *s = chart.Series().Items(0);
        s->Clear();
        for (int i = 0; i <= 100; ++i)
            s->AddPoint(i, c.from + (c.to - c.from) * i / 100);
        chart.PrepareFrame(400, 300, frame);
        const TUGCNiceScaleResult &slave = frame.AxesY[0].Scale;
        ASSERT_TRUE(slave.IsSlave) << c.name;
        ASSERT_GT(slave.LabelCount, 1) << c.name;
        qsizetype widest = 1;
        for (int k = 0; k < slave.LabelCount; ++k)
            widest = std::max(widest, slave.Labels[k].size());
        // Tick 5 + the widest label + 4 + 6 + title 10 + 8 + 2.
        EXPECT_EQ(chart.AxisY(0).WidthPx, 35 + 6 * widest) << c.name;
        EXPECT_EQ(frame.PlotRect.Left, chart.AxisY(0).WidthPx) << c.name;
    }
}
