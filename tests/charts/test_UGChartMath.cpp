// Nice numbers and scales, slave labels, visible range and the three decimations.
#include "Round.h"
#include "UGChartMath.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace
{

// Checks the chart's arithmetic without a chart or a font: steps and label texts, visible ranges,
// pixel transforms and point decimation, against numbers worked out by hand or a second, plain
// implementation. The helpers params and makeCtx build the inputs; a scale's NiceMin and NiceMax
// go into a transform, which then places slave labels and decimated points in pixels. Results are
// filled in place, and a scale's arrays can be longer than its label list, so LabelCount bounds
// what may be read.
const double kTenth = static_cast<double>(0.1f);      // 0.100000001490116
// Ten times this is 0.0999999978, just under 0.1, while twice kTenth is 0.2000000030, just over
// 0.2. That difference decides whether the last label of a 0..1 axis still fits.
const double kHundredth = static_cast<double>(0.01f); // 0.00999999977648258

TUGCAxisParams params(double lo, double hi, int axisPx, bool nice = true)
{
    TUGCAxisParams p;
    p.DataMin = lo;
    p.DataMax = hi;
    p.AxisSizePx = axisPx;
    p.LabelSizePx = 13;
    p.MinGapPx = 2;
    p.NiceStep = nice;
    return p;
}

QStringList labels(const TUGCNiceScaleResult &r)
{
    QStringList l;
    // Stops at LabelCount, not at the array's size, since a reused result can keep texts of an
    // earlier, longer scale behind it.
    for (int i = 0; i < r.LabelCount; ++i)
        l << r.Labels[i];
    return l;
}

// X over [xmin, xmax] into rect's width, Y over [ymin, ymax] into its height.
struct Ctx {
    TUGCTransformCtx x, y;
};
Ctx makeCtx(TUGCPlotRect r, double xmin, double xmax, double ymin, double ymax)
{
    // The transforms need just the range, so the scales are filled by hand and no step or label is
    // computed. Min and max reach the transform as given, reversed ones included.
    TUGCNiceScaleResult sx, sy;
    sx.NiceMin = xmin;
    sx.NiceMax = xmax;
    sy.NiceMin = ymin;
    sy.NiceMax = ymax;
    return {UGCMakeCtxX(r, sx), UGCMakeCtxY(r, sy)};
}

} // namespace

TEST(UGChartMath, NiceNumberAndNextStepUseASinglePrecisionPowerOfTen)
{
    // The ladder is 1, 2, 2.5, 5, 10 times a power of ten. The nice number is the first rung not
    // below x, the next step the rung after it when x already sits on one: 2.5 stays 2.5 but moves
    // on to 5. Zero and negative input give 1.
    struct Case {
        double x, nice, next;
    } cases[] = {
        {-3, 1, 1},
        {0, 1, 1},
        {1, 1, 2},
        {1.5, 2, 2},
        {2, 2, 2.5},
        {2.2, 2.5, 2.5},
        {2.5, 2.5, 5},
        {3, 5, 5},
        {5, 5, 10},
        {7.69, 10, 10},
        {150, 200, 200},
        {1.0 / 6, 2 * kTenth, 2 * kTenth},
        {1.0 / 13, 10 * kHundredth, 10 * kHundredth},
        {0.25, 2.5 * kTenth, 5 * kTenth},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(UGCNiceNumber(c.x), c.nice) << c.x;
        EXPECT_DOUBLE_EQ(UGCNextNiceStep(c.x), c.next) << c.x;
    }
    // These pin the numbers without the constants above. The tolerance of 1e-10 is smaller than
    // the 3e-9 between 0.2000000030 and 0.2, so a power of ten computed in double would fail here.
    EXPECT_NEAR(UGCNiceNumber(1.0 / 6), 0.2000000030, 1e-10);
    EXPECT_NEAR(UGCNiceNumber(1.0 / 13), 0.0999999978, 1e-10);
}

TEST(UGChartMath, NiceScaleCases)
{
    struct Case {
        const char *name;
        TUGCAxisParams p;
        double step;
        int precision;
        QStringList labels;
    };
    // The data range 40..60 must be ignored in manual mode; taken by mistake, it would give
    // another step and other labels than 0..100.
    TUGCAxisParams manual = params(40, 60, 200);
    manual.ScalingMode = smManual;
    manual.MinManual = 0;
    manual.MaxManual = 100;
    TUGCAxisParams tight = params(0, 100, 20); // one slot only: the step grows until a label fits
    // Single precision shows in the 0..1 cases. With step 0.2000000030 the fifth multiple is
    // slightly above 1, so the label 1.0 is missing; with 0.0999999978 the tenth is slightly below
    // 1, so 1.00 is there. For -5..5 the labels are multiples of the step 2, which leaves both
    // ends without one.
    const Case cases[] = {
        {"0..100 in 200 px",
         params(0, 100, 200),
         10,
         0,
         {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
        {"0..1 in 100 px", params(0, 1, 100), 2 * kTenth, 1, {"0.0", "0.2", "0.4", "0.6", "0.8"}},
        {"0..1 in 200 px",
         params(0, 1, 200),
         10 * kHundredth,
         2,
         {"0.00", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80", "0.90", "1.00"}},
        {"-5..5 in 100 px", params(-5, 5, 100), 2, 0, {"-4", "-2", "0", "2", "4"}},
        {"manual 0..100", manual, 10, 0, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
        {"one slot", tight, 100, 0, {"0", "100"}},
        {"no nice step",
         params(0, 100, 200, false),
         100.0 / 13,
         0,
         {"0", "8", "15", "23", "31", "38", "46", "54", "62", "69", "77", "85", "92", "100"}},
    };
    for (const Case &c : cases) {
        TUGCNiceScaleResult r;
        UGCNiceScale(c.p, r);
        EXPECT_DOUBLE_EQ(r.Step, c.step) << c.name;
        EXPECT_EQ(r.Precision, c.precision) << c.name;
        EXPECT_EQ(labels(r), c.labels) << c.name;
        EXPECT_FALSE(r.Degenerate) << c.name;
        // The axis spans the data (or manual) range itself, not the label grid.
        EXPECT_EQ(r.NiceMin, c.p.ScalingMode == smManual ? c.p.MinManual : c.p.DataMin) << c.name;
        EXPECT_EQ(r.NiceMax, c.p.ScalingMode == smManual ? c.p.MaxManual : c.p.DataMax) << c.name;
    }
}

TEST(UGChartMath, FlatDataMakesADegenerateScaleThatKeepsItsStorage)
{
    TUGCNiceScaleResult r;
    UGCNiceScale(params(0, 100, 200), r);
    ASSERT_EQ(r.LabelCount, 11);
    // The same result object goes in again on purpose: what the first call left in it must not
    // survive as visible labels.
    UGCNiceScale(params(3, 3, 200), r);
    EXPECT_TRUE(r.Degenerate);
    EXPECT_EQ(r.NiceMin, 2.5);
    EXPECT_EQ(r.NiceMax, 3.5);
    EXPECT_EQ(r.Step, 1);
    EXPECT_EQ(r.LabelCount, 0);
    // Old texts may remain in the array, so a reader has to go by LabelCount, which is 0 here, and
    // never by Labels.size().
    EXPECT_GE(r.Labels.size(), 11u); // arrays are only grown
}

TEST(UGChartMath, FormatsGoThroughFunctionThenPatternThenPrecision)
{
    TUGCAxisParams p = params(0, 100, 200);
    p.LabelFormat = TSmartFormat("%.1f mm");
    TUGCNiceScaleResult r;
    UGCNiceScale(p, r);
    EXPECT_EQ(r.Labels[1], "10.0 mm");
    // Wrapped in TUGCValueFormatter so that the constructor taking a function is chosen. Label 2
    // has the value 20, hence the text <20>.
    p.LabelFormat = TSmartFormat(TUGCValueFormatter([](double v) { return QString("<%1>").arg(v); }));
    UGCNiceScale(p, r);
    EXPECT_EQ(r.Labels[2], "<20>");
    EXPECT_FALSE(p.LabelFormat.IsAuto());
    EXPECT_TRUE(TSmartFormat().IsAuto());
}

TEST(UGChartMath, SlaveLabelsSitAtTheMastersHeights)
{
    TUGCNiceScaleResult master;
    UGCNiceScale(params(0, 100, 200), master);
    // Top 5 and Bottom 205 make 200 px for 100 units. Value 0 lies at the bottom, so larger values
    // have smaller pixel Y.
    const TUGCTransformCtx mc = UGCMakeCtxY({0, 5, 100, 205}, master); // 2 px per unit
    // The second label sits a tenth of the way up. For -20..20 that is -20 + 0.1 * 40 = -16; for
    // 0..1 it is 0.1, written with two decimals.
    struct Case {
        double lo, hi;
        int precision;
        QString second, last;
    } cases[] = {
        {0, 50, 0, "5", "50"},
        {0, 1, 2, "0.10", "1.00"},
        {-20, 20, 0, "-16", "20"},
    };
    for (const Case &c : cases) {
        TUGCNiceScaleResult s;
        UGCSlaveScale(master, mc, c.lo, c.hi, TSmartFormat(), s);
        EXPECT_TRUE(s.IsSlave);
        EXPECT_EQ(s.NiceMin, c.lo);
        EXPECT_EQ(s.NiceMax, c.hi);
        ASSERT_EQ(s.LabelCount, 11);
        EXPECT_EQ(s.Precision, c.precision) << c.hi;
        // Master labels are 10 units apart, so label i stands 20 * i px above the bottom at 205,
        // whatever range the slave itself has.
        for (int i = 0; i < 11; ++i)
            EXPECT_FLOAT_EQ(s.MasterPixelPos[i], 205 - 20 * i);
        EXPECT_EQ(s.Labels[1], c.second) << c.hi;
        EXPECT_EQ(s.Labels[10], c.last) << c.hi;
    }
    // A degenerate master has no labels, so neither has the slave.
    TUGCNiceScaleResult flat, s;
    UGCNiceScale(params(1, 1, 200), flat);
    UGCSlaveScale(flat, UGCMakeCtxY({0, 5, 100, 205}, flat), 0, 10, TSmartFormat(), s);
    EXPECT_EQ(s.LabelCount, 0);
}

// A nearly flat series under a fixed-decimals format: the labels must still
// tell the heights apart, or leave only the ends when nothing separates them.
TEST(UGChartMath, TinySpansGetLabelsThatDiffer)
{
    TUGCNiceScaleResult master;
    UGCNiceScale(params(0, 100, 200), master);
    const TUGCTransformCtx mc = UGCMakeCtxY({0, 5, 100, 205}, master);
    TSmartFormat whole;
    // With no decimals, 106..107 would read 106 or 107 at all eleven heights; decimals have to be
    // added until neighbours differ.
    whole.FmtStr = QStringLiteral("%.0f");
    // The 11 labels split a span into ten parts. 106..107 has parts of 0.1 and needs one decimal;
    // 0.5..0.5001 has parts of 0.00001 and needs five. For 3 .. 3 + 1e-9 even six decimals read
    // 3.000000 throughout.
    struct Case {
        double lo, hi;
        QString second, last;
        int precision;
    } cases[] = {
        {106, 107, "106.1", "107.0", 1}, // speed nearly flat: 11 labels over 1 mm/s
        {0.5, 0.5001, "0.50001", "0.50010", 5},
        {0, 50, "5", "50", 0},            // a span the format resolves stays as it is
        {3, 3 + 1e-9, "", "3.000000", 6}, // nothing to tell apart: the ends only
    };
    for (const Case &c : cases) {
        TUGCNiceScaleResult s;
        UGCSlaveScale(master, mc, c.lo, c.hi, whole, s);
        // Blanked labels still count: the inner texts become empty strings while the eleven
        // entries and their positions remain.
        ASSERT_EQ(s.LabelCount, 11);
        EXPECT_EQ(s.Labels[1], c.second) << c.hi;
        EXPECT_EQ(s.Labels[10], c.last) << c.hi;
        EXPECT_EQ(s.Precision, c.precision) << c.hi;
        // Pairs with a blank are skipped, because two neighbouring blanks are equal and would fail
        // although nothing is drawn for them.
        for (int i = 1; i < 11; ++i)
            if (!s.Labels[i].isEmpty() && !s.Labels[i - 1].isEmpty()) {
                EXPECT_NE(s.Labels[i], s.Labels[i - 1]) << c.hi << " at " << i;
            }
    }
    // Over a hundred labels on next to nothing: no decimals, the ends only.
    {
        // Built by hand to call UGCDistinctLabels directly, so both arrays must be sized to
        // LabelCount first.
        TUGCNiceScaleResult many;
        many.LabelCount = 101;
        many.LabelValues.assign(101, 0.0);
        many.Labels.assign(101, QStringLiteral("0"));
        for (int i = 0; i < 101; ++i)
            many.LabelValues[i] = i * 1e-9;
        UGCDistinctLabels(many, 101, TSmartFormat{});
        EXPECT_EQ(many.Labels[0], "0");
        EXPECT_EQ(many.Labels[50], "");
        EXPECT_EQ(many.Labels[100], "0");
    }
    // The master scale's own labels follow the same rule.
    TUGCNiceScaleResult flat;
    // The span of 0.2 over 13 slots gives a step of about 0.02, and %.0f alone would write 106
    // each time. The loop below makes no exception for blanks, so here the labels must really gain
    // decimals.
    TUGCAxisParams p = params(106.2, 106.4, 200);
    p.LabelFormat = whole;
    UGCNiceScale(p, flat);
    ASSERT_GT(flat.LabelCount, 2);
    for (int i = 1; i < flat.LabelCount; ++i)
        EXPECT_NE(flat.Labels[i], flat.Labels[i - 1]);
}

// Labels too many to tell apart with more decimals take a coarser nice step,
// each labelled; a formatter's texts stay its own, alike or not.
TEST(UGChartMath, CrowdedLabelsTakeACoarserStepAndAFormatterKeepsItsTexts)
{
    TSmartFormat whole;
    whole.FmtStr = QStringLiteral("%.0f");
    // A count of 0 marks the case whose raw step must stay. In the first case the raw step is 40 /
    // 60 = 0.67, which whole numbers would write as 0, 1, 1, 2; step 1 is the coarser nice one. In
    // the last, 11.1 already differs in whole numbers.
    struct Case {
        double hi;
        int axisPx;
        double step;
        int count;
    } cases[] = {
        {40, 600, 1, 41}, // 60 slots over 40 steps: every step
        {40, 450, 1, 41}, // 45 slots
        {400, 4500, 1, 401},
        {1000, 900, 0, 0}, // 90 slots over 1000: 11.1 apart, alike nowhere, as it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hi);
        TUGCAxisParams p = params(0, c.hi, c.axisPx, false);
        // With the gap of 2 px this makes slots of 10 px, so the slot count is the axis length
        // divided by 10.
        p.LabelSizePx = 8;
        p.LabelFormat = whole;
        TUGCNiceScaleResult r;
        UGCNiceScale(p, r);
        if (c.count) {
            EXPECT_DOUBLE_EQ(r.Step, c.step);
            EXPECT_EQ(r.LabelCount, c.count);
        } else {
            EXPECT_DOUBLE_EQ(r.Step, c.hi / 90);
        }
        for (int i = 0; i < r.LabelCount; ++i) {
            // Shows that no decimals crept in: the format stays %.0f and the step is what changed.
            EXPECT_EQ(r.Labels[i], QString::number(r.LabelValues[i], 'f', 0)) << i;
            if (i > 0) {
                EXPECT_NE(r.Labels[i], r.Labels[i - 1]) << i;
            }
        }
    }

    // A formatter that reads alike over much of the range: its texts as it wrote them.
    TUGCAxisParams p = params(0, 100, 300, false);
    // The 300 px hold 20 slots of 15 px, so the step is 5 and there are 21 labels. Those from 0 to
    // 85 all read 0.10, which would trigger a coarser step or blanks if the texts weren't a
    // formatter's.
    p.LabelFormat.FmtFunc = [](double v) { return v < 90 ? QStringLiteral("0.10") : QStringLiteral("MAX"); };
    TUGCNiceScaleResult r;
    UGCNiceScale(p, r);
    ASSERT_EQ(r.LabelCount, 21);
    for (int i = 0; i < r.LabelCount; ++i)
        EXPECT_EQ(r.Labels[i], p.LabelFormat.FmtFunc(r.LabelValues[i])) << i;
    TUGCNiceScaleResult master;
    UGCNiceScale(params(0, 100, 200), master);
    const TUGCTransformCtx mc = UGCMakeCtxY({0, 5, 100, 205}, master);
    TUGCNiceScaleResult slave;
    // The slave runs 0..1, below the formatter's limit of 90, so all of its labels read alike and
    // must be kept that way.
    UGCSlaveScale(master, mc, 0, 1, p.LabelFormat, slave);
    for (int i = 0; i < slave.LabelCount; ++i)
        EXPECT_EQ(slave.Labels[i], "0.10") << i;
}

TEST(UGChartMath, VisibleRangeTakesOnePointBeyondEachEnd)
{
    const double x[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The extra point lets a line run to the plot's edge. A limit exactly on a point still takes
    // the neighbour: 3..6 gives 2..7. The result is cut at the array's ends, and a window beside
    // the data still gives the two nearest points.
    struct Case {
        double lo, hi;
        int first, last;
    } cases[] = {
        {2.5, 6.5, 2, 7}, {3, 6, 2, 7}, {-5, 100, 0, 9}, {9, 20, 8, 9}, {20, 30, 8, 9}, {-10, -5, 0, 1},
    };
    for (const Case &c : cases) {
        int f, l;
        UGCVisibleRange(x, 10, c.lo, c.hi, f, l);
        EXPECT_EQ(f, c.first) << c.lo << ".." << c.hi;
        EXPECT_EQ(l, c.last) << c.lo << ".." << c.hi;
    }
    // Preset to 5 so that the test sees both being written. An empty series gives 0..-1, a range
    // whose loop doesn't run.
    int f = 5, l = 5;
    UGCVisibleRange(x, 0, 0, 1, f, l);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, -1);
}

TEST(UGChartMath, MinMaxKeepsTheExtremesOfEveryColumn)
{
    const int n = 10000;
    std::vector<double> x(n), y(n);
    // The wave stays within -60..66, inside the axis range of -70..70, so the one value that needs
    // clamping is the spike at i = 5000.
    for (int i = 0; i < n; ++i) {
        x[i] = i;
        y[i] = std::sin(i * 0.01) * 60 + (i % 7) + (i == 5000 ? 1e9 : 0);
    }
    const Ctx c = makeCtx({0, 10, 500, 110}, 0, n - 1, -70, 70);
    TUGCDecimated d;
    UGCDecimate(dmMinMax, x.data(), y.data(), n, 500, c.x, c.y, d);
    // Columns 0 to 500 inclusive are 501, with at most two points each. The last one holds just
    // the final point and so needs one.
    EXPECT_LE(d.Count, 1002);
    EXPECT_GE(d.Count, 1000);

    // Brute force: every column's clamped least and greatest pixel Y.
    std::map<int, std::pair<float, float>> cols;
    for (int i = 0; i < n; ++i) {
        const int col = static_cast<int>(UGCValueToPxX(c.x, x[i]));
        // The bounds are Top - 1 = 9 and Bottom + 1 = 111, one pixel outside the plot.
        const float py = std::clamp(UGCValueToPxY(c.y, y[i]), 9.0f, 111.0f);
        auto it = cols.find(col);
        if (it == cols.end())
            cols[col] = {py, py};
        else
            it->second = {std::min(it->second.first, py), std::max(it->second.second, py)};
    }
    // Rebuilds the pairs from the output order. A column that emitted one point has equal least
    // and greatest, so one entry fills both.
    std::map<int, std::pair<float, float>> got;
    for (int i = 0; i < d.Count; ++i) {
        const int col = static_cast<int>(d.Points[i].X);
        EXPECT_EQ(d.Points[i].X, col + 0.5f);
        auto it = got.find(col);
        if (it == got.end())
            got[col] = {d.Points[i].Y, d.Points[i].Y};
        else
            it->second.second = d.Points[i].Y; // least first, then greatest
    }
    EXPECT_EQ(got, cols);
    EXPECT_EQ(got[250].first, 9.0f); // the spike is clamped to Top - 1
}

TEST(UGChartMath, MinMaxEmitsAColumnAgainWhenTheWalkReturnsAndSkipsPointsOutside)
{
    const double x[] = {5.1, 5.2, 5.3, 6.1, 6.2, 99, 5.4};
    const double y[] = {50, 40, 60, 30, 30, 0, 45};
    const Ctx c = makeCtx({0, 0, 10, 100}, 0, 10, 0, 100); // 1 px per unit in both
    TUGCDecimated d;
    // Called directly: through UGCDecimate, seven points on ten pixels would be too few for
    // min/max and take the lossless way.
    UGCDecimateMinMax(x, y, 7, c.x, c.y, d);
    // Column 5 (least, greatest), column 6 once (one value), closed by the point
    // outside the columns, then column 5 again.
    const float want[][2] = {{5.5f, 40}, {5.5f, 60}, {6.5f, 70}, {5.5f, 55}};
    ASSERT_EQ(d.Count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Points[i].X, want[i][0]) << i;
        EXPECT_EQ(d.Points[i].Y, want[i][1]) << i;
    }
}

namespace
{

// Min/max the plain way: every point converted to its column and pixel Y.
void referenceMinMax(const double *X, const double *Y, int count, const TUGCTransformCtx &cx,
                     const TUGCTransformCtx &cy, std::vector<TUGCPointF> &out)
{
    out.clear();
    const float top = float(cy.PlotRect.Top - 1), bottom = float(cy.PlotRect.Bottom + 1);
    // NaN fails both comparisons and passes through unchanged, so it reaches the output instead of
    // turning into a plot edge.
    auto clampY = [&](float y) { return y < top ? top : (y > bottom ? bottom : y); };
    bool open = false;
    int col = 0;
    float least = 0, greatest = 0;
    // Emits the open column and does nothing when none is open, so it may be called at any break.
    // The second point is left out when both extremes are equal after clamping, as when the whole
    // column lies above the plot. NaN differs from itself, so a NaN column gives two points.
    auto close = [&] {
        if (!open)
            return;
        open = false;
        const float a = clampY(least), b = clampY(greatest);
        out.push_back({float(col + 0.5), a});
        if (b != a)
            out.push_back({float(col + 0.5), b});
    };
    for (int i = 0; i < count; ++i) {
        const int c = UGCTruncPx(UGCValueToPxX(cx, X[i]));
        // Right belongs to the columns too. A point outside ends the open column, so a later
        // return to the same column emits it anew instead of extending it.
        if (c < cx.PlotRect.Left || c > cx.PlotRect.Right) {
            close();
            continue;
        }
        const float py = UGCValueToPxY(cy, Y[i]);
        if (open && c == col) {
            // The argument order matters for NaN: std::min and std::max return their first
            // argument when the comparison is false. A NaN after a number is ignored, while a NaN
            // that came first in its column stays.
            least = std::min(least, py);
            greatest = std::max(greatest, py);
            continue;
        }
        // Has to run before col changes, since it writes the point with the old column's X.
        close();
        open = true;
        col = c;
        least = greatest = py;
    }
    // The last column has no successor to close it; without this call its points would be lost.
    close();
}

bool sameBits(float a, float b)
{
    // Compares bytes, so 0.0 and -0.0 differ, which == would let pass. NaNs can differ in their
    // bits too, hence the separate NaN test where Y is compared.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(UGChartMath, MinMaxGivesThePointByPointResultOnEveryKindOfSeries)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    // A fixed seed makes a failure repeatable. All cases draw from this one generator in turn, so
    // a case put in the middle changes the noise of those after it.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> any(-50, 1050), noise(-1, 1);
    struct Case {
        const char *name;
        std::vector<double> x, y;
        TUGCPlotRect rect;
        double x0, x1, y0, y1; // the transforms' ranges
    };
    std::vector<Case> cases;
    // The functions run at once, x before y for each i, so their captures by reference need not
    // outlive the call. The default plot is 700 px wide for 1000 units.
    auto add = [&](const char *name, int n, auto fx, auto fy, TUGCPlotRect rect = {40, 10, 740, 290},
                   double x0 = 0, double x1 = 1000, double y0 = -20, double y1 = 120) {
        Case c{name, {}, {}, rect, x0, x1, y0, y1};
        for (int i = 0; i < n; ++i) {
            c.x.push_back(fx(i));
            c.y.push_back(fy(i));
        }
        cases.push_back(std::move(c));
    };
    auto wave = [&](int i) { return 50 + 40 * std::sin(i * 0.003) + 5 * noise(rng); };
    add(
        "ascending, many a column", 100000, [](int i) { return i * 0.01; }, wave);
    add(
        "descending (a backward pass)", 50000, [](int i) { return 1000 - i * 0.02; }, wave);
    add(
        "unsorted", 5000, [&](int) { return any(rng); }, wave);
    // One column is 1000 / 700 units wide and the points are a quarter of that apart, so every
    // fourth falls on a boundary, where a rounding difference would put it in the wrong column.
    add(
        "on the column edges", 4000, [](int i) { return i * (1000.0 / 700) * 0.25; }, wave);
    add(
        "steps back and forth", 20000, [](int i) { return (i % 3000) * 0.3 + (i / 3000) * 7.1; }, wave);
    add(
        "points outside the window", 30000, [](int i) { return -200 + i * 0.05; }, wave);
    add(
        "NaN and infinite X", 9000,
        [&](int i) { return i % 97 == 0 ? nan : (i % 89 == 0 ? (i % 2 ? inf : -inf) : i * 0.1); }, wave);
    // A point moves 0.07 px, about 14.3 points to a column. NaN at each 14th point therefore
    // drifts through the columns and also comes first in some of them.
    add(
        "NaN and infinite Y, first in their column too", 9000, [](int i) { return i * 0.1; },
        [&](int i) { return i % 14 == 0 ? nan : (i % 31 == 0 ? inf : (i % 37 == 0 ? -inf : wave(i))); });
    // 1e300 is far beyond the range of float, so the extremes have to survive a conversion that
    // can't hold the value.
    add(
        "far off values", 3000, [](int i) { return i * 0.3; },
        [&](int i) { return i % 5 ? wave(i) : (i % 2 ? 1e300 : -1e300); });
    add(
        "an axis running the other way", 20000, [](int i) { return i * 0.05; }, wave, {40, 10, 740, 290},
        1000, 0, 120, -20);
    add("a plot at the bitmap's left edge, NaN X in its column 0", 20000,
        [&](int i) { return i % 50 == 7 ? nan : -5 + i * 0.05; }, wave, {0, 10, 300, 290});
    // The span of 3.4e308 overflows double to infinity, so no usable pixels per unit can come of
    // it.
    add(
        "a Y span beyond double (no scale)", 5000, [](int i) { return i * 0.2; }, wave, {40, 10, 740, 290}, 0,
        1000, -1.7e308, 1.7e308);
    add(
        "sparse: fewer points than columns", 300, [](int i) { return i * 3.3; }, wave);
    for (const Case &c : cases) {
        TUGCNiceScaleResult sx, sy;
        sx.NiceMin = c.x0;
        sx.NiceMax = c.x1;
        sy.NiceMin = c.y0;
        sy.NiceMax = c.y1;
        const TUGCTransformCtx cx = UGCMakeCtxX(c.rect, sx), cy = UGCMakeCtxY(c.rect, sy);
        const int n = int(c.x.size());
        std::vector<TUGCPointF> want;
        referenceMinMax(c.x.data(), c.y.data(), n, cx, cy, want);
        TUGCDecimated got;
        UGCDecimateMinMax(c.x.data(), c.y.data(), n, cx, cy, got);
        // Compared first and with ASSERT, since the loop below indexes both lists up to this
        // count.
        ASSERT_EQ(got.Count, int(want.size())) << c.name;
        for (int i = 0; i < got.Count; ++i) {
            ASSERT_TRUE(sameBits(got.Points[i].X, want[i].X)) << c.name << " point " << i;
            ASSERT_TRUE(sameBits(got.Points[i].Y, want[i].Y) ||
                        (std::isnan(got.Points[i].Y) && std::isnan(want[i].Y)))
                << c.name << " point " << i << ": " << got.Points[i].Y << " vs " << want[i].Y;
        }
    }
}

TEST(UGChartMath, LosslessDropsSubHalfPixelMovesAndKeepsTheLastUnclamped)
{
    // 300 points at a quarter pixel apart on a 500 px plot: too few for min/max.
    const int n = 300;
    // 2000 units on 500 px put neighbours 0.25 px apart, so every second point reaches the half
    // pixel and the even indexes are kept.
    std::vector<double> x(n), y(n, 50);
    for (int i = 0; i < n; ++i)
        x[i] = i;
    y[101] = 1e6; // far above the plot, kept where it is
    const Ctx c = makeCtx({0, 0, 500, 100}, 0, 2000, 0, 100);
    TUGCDecimated d;
    UGCDecimate(dmMinMax, x.data(), y.data(), n, 500, c.x, c.y, d);
    std::vector<int> kept;
    for (int i = 0; i < n; i += 2)
        kept.push_back(i);
    // Indexes 0 to 100 in steps of two fill places 0 to 50, so the spike comes at 51. Point 299 is
    // a quarter pixel from 298 and stays because it is the last.
    kept.insert(kept.begin() + 51, 101);
    kept.push_back(299);
    ASSERT_EQ(d.Count, static_cast<int>(kept.size()));
    for (size_t k = 0; k < kept.size(); ++k)
        EXPECT_EQ(d.Points[k].X, kept[k] * 0.25f) << k;
    EXPECT_FLOAT_EQ(d.Points[51].Y, 100 - 1e6f);
}

TEST(UGChartMath, StrideKeepsEverySthPointAndTheLastOnce)
{
    // The stride is n / maxPoints rounded down, here 3. For 1000 points, 0, 3 .. 999 are 334 and
    // include the last; for 1001 the last is added, making 335. The count may thus exceed
    // maxPoints. With 200 points nothing is dropped.
    struct Case {
        int n, maxPoints, count;
    } cases[] = {{1000, 300, 334}, {1001, 300, 335}, {200, 300, 200}};
    for (const Case &cs : cases) {
        std::vector<double> x(cs.n), y(cs.n, 50);
        for (int i = 0; i < cs.n; ++i)
            x[i] = i;
        // Index 3 is the second point kept at stride 3, so the clamp is seen at Points[1].
        y[3] = -1e9;
        const Ctx c = makeCtx({0, 0, 300, 100}, 0, cs.n - 1, 0, 100);
        TUGCDecimated d;
        UGCDecimate(dmStride, x.data(), y.data(), cs.n, cs.maxPoints, c.x, c.y, d);
        ASSERT_EQ(d.Count, cs.count) << cs.n;
        EXPECT_FLOAT_EQ(d.Points[d.Count - 1].X, UGCValueToPxX(c.x, cs.n - 1)) << cs.n;
        if (cs.n > cs.maxPoints) {
            EXPECT_FLOAT_EQ(d.Points[1].X, UGCValueToPxX(c.x, 3));
            EXPECT_EQ(d.Points[1].Y, 101.0f); // clamped to Bottom + 1
        }
    }
}

TEST(UGChartMath, DecimateDrawsNothingForNoPointsOrNoPixels)
{
    const double x[] = {0, 1}, y[] = {0, 1};
    const Ctx c = makeCtx({0, 0, 10, 10}, 0, 1, 0, 1);
    TUGCDecimated d;
    // A stale count: drawing nothing must mean writing 0, not merely returning early.
    d.Count = 7;
    UGCDecimate(dmStride, x, y, 0, 10, c.x, c.y, d);
    EXPECT_EQ(d.Count, 0);
    d.Count = 7;
    UGCDecimate(dmMinMax, x, y, 2, 0, c.x, c.y, d);
    EXPECT_EQ(d.Count, 0);
}

TEST(UGChartMath, RangesBeyondDoubleGiveNoLabelsAndNoUndefinedConversions)
{
    TUGCAxisParams p = params(0, 0, 200);
    p.ScalingMode = smManual;
    p.MinManual = -1.7e308;
    p.MaxManual = 1.7e308; // the range overflows to infinity
    TUGCNiceScaleResult r;
    UGCNiceScale(p, r);
    EXPECT_EQ(r.LabelCount, 0);
    EXPECT_EQ(UGCRoundPx(std::nan("")), 0);
    // Converting a double outside int's range is undefined in C++, so values beyond it are held at
    // the limits, and NaN becomes 0 in the rounding above.
    EXPECT_EQ(UGCTruncPx(1e300), INT_MAX);
    EXPECT_EQ(UGCTruncPx(-1e300), INT_MIN);
    EXPECT_EQ(UGCRoundPx(2.5), 2); // halves to even
    EXPECT_EQ(UGCRoundPx(-3.5), -4);
    // The same as the program's rounding everywhere, limits included.
    for (double v : {0.0,
                     -0.0,
                     0.5,
                     -0.5,
                     1.5,
                     -1.5,
                     0.49999999999999994,
                     7.25,
                     -7.75,
                     1e9 + 0.5,
                     -1e9 - 0.5,
                     2147483646.5,
                     2147483646.75,
                     2147483647.0,
                     2147483647.5,
                     -2147483647.5,
                     -2147483648.0,
                     -2147483648.5,
                     -2147483649.0,
                     1e300,
                     -1e300,
                     HUGE_VAL,
                     -HUGE_VAL,
                     std::nan("")})
        EXPECT_EQ(UGCRoundPx(v), zrm::Round32(v)) << v;
}
