// Series storage and extremes; the list's range and extreme queries with their fallbacks.
#include "UGChartSeries.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

namespace
{

TUGCSeriesStyle style(int axis, bool visible = true, TColor32 color = 0xFF112233)
{
    TUGCSeriesStyle s;
    s.Color = color;
    s.LineMinWidthPx = 1;
    s.Visible = visible;
    s.YAxisID = axis;
    return s;
}

} // namespace

TEST(UGChartSeries, GrowsByDoublingFrom512AndKeepsStorageOnClear)
{
    TUGCSeries s;
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.GetRawX(), nullptr);
    EXPECT_EQ(s.MinX(), std::numeric_limits<double>::max());
    EXPECT_EQ(s.MaxY(), -std::numeric_limits<double>::max());
    for (int i = 0; i < 513; ++i)
        s.AddPoint(i, -i);
    EXPECT_EQ(s.Capacity(), 1024);
    std::vector<double> x(1500, 1.0), y(1200, 2.0);
    s.AddArray(x, y, 5000); // the shortest of the three counts
    EXPECT_EQ(s.Count(), 513 + 1200);
    EXPECT_EQ(s.Capacity(), 2048);
    s.AddArray(x, y, 0);
    s.AddArray(x, y, -4);
    EXPECT_EQ(s.Count(), 1713);

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Capacity(), 2048);
    EXPECT_EQ(s.GetRawY(), nullptr);
    EXPECT_EQ(s.MinY(), std::numeric_limits<double>::max());
    s.FreeMemory();
    EXPECT_EQ(s.Capacity(), 0);

    TUGCSeries a;
    a.AddArray(x, y, 1200); // from empty: 512 -> 1024 -> 2048
    EXPECT_EQ(a.Capacity(), 2048);
}

TEST(UGChartSeries, ExtremesStartFromTheFirstPointAfterAClear)
{
    TUGCSeries s;
    s.AddPoint(-5, 100);
    s.AddPoint(3, -7);
    EXPECT_EQ(s.MinX(), -5);
    EXPECT_EQ(s.MaxX(), 3);
    EXPECT_EQ(s.MinY(), -7);
    EXPECT_EQ(s.MaxY(), 100);
    s.Clear();
    s.AddPoint(10, 20); // not min(-5, 10)
    EXPECT_EQ(s.MinX(), 10);
    EXPECT_EQ(s.MaxY(), 20);
}

TEST(UGChartSeries, AddYArrayNumbersFromTheCountBeforeTheCall)
{
    TUGCSeries s;
    s.AddPoint(100, 1);
    s.AddPoint(200, 2);
    const std::vector<double> y{7, 8, 9};
    s.AddYArray(y, 2);
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.GetRawX()[2], 2);
    EXPECT_EQ(s.GetRawX()[3], 3);
    EXPECT_EQ(s.GetRawY()[3], 8);
    EXPECT_EQ(s.MinX(), 2);
    EXPECT_EQ(s.MaxX(), 200);
    s.AddYArray(y, 10);
    EXPECT_EQ(s.Count(), 7);
    EXPECT_EQ(s.GetRawX()[6], 6);
}

TEST(UGChartSeries, RangeQueriesCoverAscendingAndBackwardPasses)
{
    TUGCSeriesList list;
    TUGCSeries *fwd = list.Add(style(0));
    TUGCSeries *bwd = list.Add(style(0, false)); // invisible series count too
    TUGCSeries *other = list.Add(style(1));
    for (int i = 0; i <= 100; ++i) {
        fwd->AddPoint(i, i % 10);       // 0..9 repeating
        bwd->AddPoint(100 - i, 50 + i); // X falling: 50..150
        other->AddPoint(i, -1000);
    }
    double lo, hi;
    list.GetCommonXRange(lo, hi);
    EXPECT_EQ(lo, 0); // only the visible series
    EXPECT_EQ(hi, 100);
    // Over the common range the backward pass is scanned whole.
    EXPECT_EQ(list.GetMinYInXRange(0, lo, hi), 0);
    EXPECT_EQ(list.GetMaxYInXRange(0, lo, hi), 150);
    // A window inside an ascending series.
    EXPECT_EQ(list.GetMinYInXRange(1, 10, 20), -1000);
    // A window of a backward pass: the search takes X as ascending, lands on its
    // first point (X 100) and stops there, so only the forward points count.
    EXPECT_EQ(list.GetMinYInXRange(0, 21.5, 24.5), 2);
    EXPECT_EQ(list.GetMaxYInXRange(0, 21.5, 24.5), 4);
    // No point in range, or no series on the axis: 0 and 1.
    EXPECT_EQ(list.GetMinYInXRange(0, 200, 300), 0);
    EXPECT_EQ(list.GetMaxYInXRange(0, 200, 300), 1);
    EXPECT_EQ(list.GetMinYInXRange(7, lo, hi), 0);
    EXPECT_EQ(list.GetMaxYInXRange(7, lo, hi), 1);
    // Both ends in one pass agree with the single queries, and a NaN is passed
    // over unless it is the first point met.
    double a, b;
    list.GetYRangeInXRange(0, 21.5, 24.5, a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    other->AddPoint(101, std::nan(""));
    other->AddPoint(102, 7);
    list.GetYRangeInXRange(1, 0, 200, a, b);
    EXPECT_EQ(a, -1000);
    EXPECT_EQ(b, 7);
    list.GetYRangeInXRange(1, 100.5, 200, a, b);
    EXPECT_TRUE(std::isnan(a) && std::isnan(b));
    // A series starting with a NaN, asked over all of it, gives the scan's NaN.
    TUGCSeries *late = list.Add(style(2));
    late->AddPoint(0, std::nan(""));
    late->AddPoint(1, 5);
    list.GetYRangeInXRange(2, -10, 10, a, b);
    EXPECT_TRUE(std::isnan(a) && std::isnan(b));
}

TEST(UGChartSeries, ExtremeQueriesAndColoursFallBack)
{
    TUGCSeriesList list;
    double lo = -1, hi = -1;
    list.GetCommonXRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(list.GetMinY(0), 0);
    EXPECT_EQ(list.GetMaxY(0), 1);
    EXPECT_EQ(list.GetAxisAutoColor(0), 0xFFAAAAAAu);
    EXPECT_EQ(list.Items(0), nullptr);

    TUGCSeries *hidden = list.Add(style(2, false, 0xFF000001));
    TUGCSeries *shown = list.Add(style(2, true, 0xFF000002));
    hidden->AddPoint(-50, -3);
    shown->AddPoint(5, 0.25);
    shown->AddPoint(6, 0.5);
    EXPECT_EQ(list.GetMinY(2), -3);
    EXPECT_EQ(list.GetMaxY(2), 0.5); // below the fallback 1: a real value wins
    EXPECT_EQ(list.GetAxisAutoColor(2), 0xFF000002u);
    list.GetCommonXRange(lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(list.Items(1), shown);
    EXPECT_EQ(list.Items(2), nullptr);
    EXPECT_EQ(shown->Style().Color, 0xFF000002u); // Add copies the caller's style

    for (int i = 0; i < 20; ++i)
        list.Add(style(0));
    EXPECT_EQ(list.Count(), 22);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(UGChartSeries, ANewSeriesHasTheDefaultStyle)
{
    TUGCSeries s;
    EXPECT_EQ(s.Style().Color, 0xFF4080FFu);
    EXPECT_EQ(s.Style().LineMinWidthPx, 1.0f);
    EXPECT_TRUE(s.Style().Visible);
    EXPECT_EQ(s.Style().YAxisID, 0);
    EXPECT_EQ(s.Style().DecimationMode, dmStride);
}
