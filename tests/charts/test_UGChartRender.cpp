// Pixels: bars, the thin and the wide polyline, grid, labels, turned titles, header,
// and one whole chart against a golden PNG, all in box fonts.
#include "UGChart.h"
#include "UGChartMath.h"
#include "UGChartRender.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>

namespace
{

const TUGCBoxText kBox(6, 10);
constexpr TColor32 kBg = 0xFF000000, kPlot = 0xFF000010;

// Draws only the cells of characters that are not blanks, so a turned text shows
// which way it reads.
class TCellText : public TUGCTextEngine
{
public:
    QSize Measure(const TUGCFont *, const QString &t) const override { return QSize(4 * t.size(), 6); }
    void Draw(QImage &img, int x, int y, const TUGCFont *, const QString &t, TColor32 c, bool) const override
    {
        for (int i = 0; i < t.size(); ++i)
            if (t[i] != ' ')
                for (int r = 0; r < 6; ++r)
                    for (int k = 0; k < 4; ++k)
                        if (x + 4 * i + k >= 0 && y + r >= 0 && x + 4 * i + k < img.width() &&
                            y + r < img.height())
                            img.setPixel(x + 4 * i + k, y + r, c);
    }
};

int64_t countColor(const QImage &img, TColor32 c, QRect area = QRect())
{
    if (area.isNull())
        area = img.rect();
    int64_t n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixel(x, y) == c;
    return n;
}

// The whole Bresenham walk, every pixel, keeping those inside the bitmap.
std::set<std::pair<int, int>> referenceWalk(int x0, int y0, int x1, int y1, int W, int H)
{
    std::set<std::pair<int, int>> out;
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    const bool xMajor = dx >= dy;
    const int64_t dmaj = xMajor ? dx : dy, dmin = xMajor ? dy : dx;
    int64_t maj = xMajor ? x0 : y0, mnr = xMajor ? y0 : x0;
    int64_t D = 2 * dmin - dmaj;
    for (int64_t i = 0; i <= dmaj; ++i) {
        const int64_t x = xMajor ? maj : mnr, y = xMajor ? mnr : maj;
        if (x >= 0 && y >= 0 && x < W && y < H)
            out.insert({int(x), int(y)});
        if (D > 0) {
            mnr += xMajor ? sy : sx;
            D -= 2 * dmaj;
        }
        D += 2 * dmin;
        maj += xMajor ? sx : sy;
    }
    return out;
}

std::set<std::pair<int, int>> pixelsOf(const QImage &img, TColor32 c)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == c)
                out.insert({x, y});
    return out;
}

// A frame with a 100 x 50 plot at (10, 10) and nothing else to draw.
TUGCRenderFrame plainFrame()
{
    TUGCRenderFrame f;
    f.PlotRect = f.InnerPlotRect = {10, 10, 110, 60};
    f.BgColor = kBg;
    f.PlotBgColor = kPlot;
    f.Text = &kBox;
    return f;
}

} // namespace

TEST(UGChartRender, BarsWriteBlendOrSkipByAlphaAndClipToTheBitmap)
{
    TUGCRenderer r;
    r.SetSize(20, 10);
    struct Case {
        TColor32 c;
        QRgb want;
    } cases[] = {
        {0xFF336699, 0xFF336699},
        // (s * 128 + d * 127 + 127) / 255 over the pixel 0xFF102030
        {0x80FF8000, qRgba((0xFF * 128 + 0x10 * 127 + 127) / 255, (0x80 * 128 + 0x20 * 127 + 127) / 255,
                           (0x00 * 128 + 0x30 * 127 + 127) / 255, 255)},
        {0x00FFFFFF, 0xFF102030},
    };
    for (const Case &c : cases) {
        const_cast<QImage &>(r.Bitmap()).fill(0xFF102030);
        r.HBar(-3, -5, 30, 5, c.c); // rows -3..1, clipped to rows 0..1, all columns
        r.VBar(18, 8, 40, 4, c.c);  // columns 18..21 -> 18..19, rows 8..9
        EXPECT_EQ(countColor(r.Bitmap(), c.want, QRect(0, 0, 20, 2)), 40) << std::hex << c.c;
        EXPECT_EQ(countColor(r.Bitmap(), c.want, QRect(18, 8, 2, 2)), 4) << std::hex << c.c;
        EXPECT_EQ(r.Bitmap().pixel(17, 8), 0xFF102030u);
        EXPECT_EQ(r.Bitmap().pixel(5, 2), 0xFF102030u);
    }
    // Empty spans draw nothing; a thickness below one draws one row.
    const_cast<QImage &>(r.Bitmap()).fill(0xFF000000);
    r.HBar(4, 9, 8, 1, 0xFFFFFFFF);
    EXPECT_EQ(countColor(r.Bitmap(), 0xFFFFFFFF), 0);
    r.HBar(4, 2, 4, 0, 0xFFFFFFFF);
    EXPECT_EQ(countColor(r.Bitmap(), 0xFFFFFFFF), 3);
}

TEST(UGChartRender, ThinLinesDrawTheWalksPixelsWithoutWalkingFarOffEnds)
{
    TUGCRenderer r;
    const int W = 64, H = 48;
    r.SetSize(W, H);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> nearby(-30, 90), far(-40000, 40000);
    for (int k = 0; k < 400; ++k) {
        const bool wide = k % 2;
        const int x0 = nearby(rng), y0 = nearby(rng);
        const int x1 = wide ? far(rng) : nearby(rng), y1 = wide ? far(rng) : nearby(rng);
        const_cast<QImage &>(r.Bitmap()).fill(kBg);
        r.ThinLine(x0, y0, x1, y1, 0xFFFFFFFF);
        ASSERT_EQ(pixelsOf(r.Bitmap(), 0xFFFFFFFF), referenceWalk(x0, y0, x1, y1, W, H))
            << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
    // Ends at the int range's limits: exact rows, columns and diagonals.
    struct Case {
        int x0, y0, x1, y1;
        int64_t pixels;
        QRect where;
    } cases[] = {
        {INT_MIN, 5, INT_MAX, 5, W, QRect(0, 5, W, 1)},
        {7, INT_MAX, 7, INT_MIN, H, QRect(7, 0, 1, H)},
        {-1000000000, -1000000000, 1000000000, 1000000000, H, QRect(0, 0, H, H)},
    };
    for (const Case &c : cases) {
        const_cast<QImage &>(r.Bitmap()).fill(kBg);
        r.ThinLine(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        EXPECT_EQ(countColor(r.Bitmap(), 0xFFFFFFFF), c.pixels);
        EXPECT_EQ(countColor(r.Bitmap(), 0xFFFFFFFF, c.where), c.pixels);
    }
    EXPECT_EQ(r.Bitmap().pixel(20, 20), 0xFFFFFFFFu); // the diagonal
}

TEST(UGChartRender, SeriesLinesThinToTheBitmapWideToTheInnerPlot)
{
    TUGCRenderer r;
    r.SetSize(120, 70);
    TUGCRenderFrame f = plainFrame();
    f.InnerPlotRect = {20, 10, 100, 60};
    f.SeriesCount = 2;
    f.Series.resize(2);
    for (int s = 0; s < 2; ++s) {
        f.Series[s].Style.Visible = true;
        f.Series[s].Style.Color = s ? 0xFF00FF00 : 0xFFFF0000;
        f.Series[s].Style.LineMinWidthPx = s ? 3.0f : 0.5f; // thin, then wide
        const float y = s ? 40.f : 20.f;
        f.Series[s].Data.Points = {{-1e30f, y}, {60, y}, {1e9f, y}};
        f.Series[s].Data.Count = 3;
    }
    r.Draw(f);
    // The thin line runs across the whole bitmap (clipped to it only).
    EXPECT_EQ(countColor(r.Bitmap(), 0xFFFF0000, QRect(0, 20, 120, 1)), 120);
    // The wide one: antialiased inside [20, 100), nothing outside.
    int inside = 0, outside = 0;
    for (int y = 30; y < 50; ++y)
        for (int x = 0; x < 120; ++x) {
            const QRgb p = r.Bitmap().pixel(x, y);
            const bool green = qGreen(p) > 0;
            (x >= 20 && x < 100 ? inside : outside) += green;
        }
    EXPECT_GE(inside, 80 * 3);
    EXPECT_EQ(outside, 0);
    // A nothing-wide bitmap is left alone.
    TUGCRenderer none;
    none.Draw(f);
    EXPECT_TRUE(none.Bitmap().isNull());
}

TEST(UGChartRender, GridSnapsToTheEdgesAndSkipsLabelsOutside)
{
    TUGCRenderer r;
    r.SetSize(120, 70);
    TUGCRenderFrame f = plainFrame();
    f.GridColor = 0xFFFF0000;
    f.GridWidth = 1;
    f.AxisX.Visible = true;
    f.AxisX.Ctx.OffsetX = 10;
    f.AxisX.Ctx.ScaleX = 1;
    // pixel x = 10 + value
    struct Case {
        double value;
        int column; // -1: skipped
    } cases[] = {{-0.4, 10},  {1.4, 10},    {1.6, 12},   {50.5, 60}, {51.5, 62},
                 {98.6, 110}, {100.4, 110}, {100.7, -1}, {-0.6, -1}};
    for (const Case &c : cases) {
        f.AxisX.Scale.LabelValues = {c.value};
        f.AxisX.Scale.LabelCount = 1;
        r.Draw(f);
        for (int x = 0; x < 120; ++x)
            EXPECT_EQ(r.Bitmap().pixel(x, 30) == f.GridColor, x == c.column) << c.value << " at " << x;
    }
    // A thicker grid centres on the snapped column; horizontal lines follow the master axis.
    f.GridWidth = 3;
    f.AxisX.Scale.LabelValues = {50};
    f.AxesYCount = 1;
    f.AxesY.resize(1);
    f.AxesY[0].Ctx.OffsetY = 60;
    f.AxesY[0].Ctx.ScaleY = 1;
    f.AxesY[0].Scale.LabelValues = {0, 20, 50.4, 50.6, 60};
    f.AxesY[0].Scale.LabelCount = 5;
    r.Draw(f);
    // (rows 10..59: the X axis' tick covers row 60)
    EXPECT_EQ(countColor(r.Bitmap(), f.GridColor, QRect(59, 10, 3, 50)), 3 * 50);
    // 0 -> y 60 and 50.4 -> y 9.6 clamp into the plot; 50.6 (9.4) and 60 lie above it.
    for (int y : {59, 60, 61, 39, 40, 41, 9, 10, 11})
        EXPECT_EQ(r.Bitmap().pixel(30, y), f.GridColor) << y;
    EXPECT_EQ(countColor(r.Bitmap(), f.GridColor, QRect(0, 9, 120, 1)), 101);
    EXPECT_EQ(countColor(r.Bitmap(), f.GridColor, QRect(0, 0, 120, 8)), 0);
}

TEST(UGChartRender, LabelsLeavingTheBitmapAreNotDrawnAtAll)
{
    TUGCRenderer r;
    r.SetSize(120, 80);
    TUGCRenderFrame f = plainFrame();
    f.PlotRect = f.InnerPlotRect = {30, 10, 110, 60};
    TUGCFont yf, xf;
    yf.Color = 0x0000FF; // red
    xf.Color = 0x00FF00;
    f.AxesYCount = 1;
    f.AxesY.resize(1);
    TUGCAxisDrawParamsY &y = f.AxesY[0];
    y.AxisDef = UGCDefaultAxisY(0, ugcSideLeft, 0);
    y.AxisDef.ShowLine = false;
    y.LabelFont = &yf;
    y.Ctx.OffsetY = 60;
    y.Ctx.ScaleY = 1;
    y.Scale.LabelValues = {5, 30, 48};
    y.Scale.Labels = {"0", "100", "7"};
    y.Scale.LabelCount = 3;
    f.AxisX.Visible = true;
    f.AxisX.ShowLabels = true;
    f.AxisX.LabelFont = &xf;
    f.AxisX.TickDir = ugcTickOut;
    f.AxisX.TickLenPx = 5;
    f.AxisX.TickToLabelGapPx = 4;
    f.AxisX.Ctx.OffsetX = 30;
    f.AxisX.Ctx.ScaleX = 1;
    f.AxisX.TickColor = 0xFF0000FF;
    f.AxisX.Scale.LabelValues = {10, 82};
    f.AxisX.Scale.Labels = {"a", "wide"};
    f.AxisX.Scale.LabelCount = 2;
    r.Draw(f);
    const TColor32 red = 0xFFFF0000, green = 0xFF00FF00;
    // "0" at 30 - 5 - 4 - 6 = 15, rows 55 - 5 = 50..59; "100" would start at 3: it fits too;
    // "7" at y 12 - 5 = 7.
    EXPECT_EQ(countColor(r.Bitmap(), red, QRect(15, 50, 6, 10)), 60);
    EXPECT_EQ(countColor(r.Bitmap(), red, QRect(3, 25, 18, 10)), 180);
    EXPECT_EQ(countColor(r.Bitmap(), red, QRect(15, 7, 6, 10)), 60);
    // Narrow the band: "100" would start at -1 and is dropped whole.
    f.PlotRect.Left = 26;
    f.AxisX.Ctx.OffsetX = 26;
    r.Draw(f);
    EXPECT_EQ(countColor(r.Bitmap(), red), 120);
    // X labels, top 60 + 5 + 4: "a" centred at 36 (left 33); "wide" (24 px) centred at
    // 108 ends at 120 and fits; one pixel further it is dropped.
    EXPECT_EQ(countColor(r.Bitmap(), green, QRect(33, 69, 6, 10)), 60);
    EXPECT_EQ(countColor(r.Bitmap(), green, QRect(96, 69, 24, 10)), 240);
    f.AxisX.Ctx.OffsetX = 27;
    r.Draw(f);
    EXPECT_EQ(countColor(r.Bitmap(), green), 60);
}

TEST(UGChartRender, TurnedTitlesReadUpOnTheLeftAndDownOnTheRight)
{
    const TCellText cells; // 4 x 6 per character; blanks stay empty
    TUGCRenderer r;
    r.SetSize(100, 80);
    TUGCRenderFrame f = plainFrame();
    f.Text = &cells;
    f.PlotRect = f.InnerPlotRect = {30, 10, 70, 70};
    TUGCFont tf;
    tf.Color = 0xFFFFFF;
    f.AxesYCount = 2;
    f.AxesY.resize(2);
    for (int i = 0; i < 2; ++i) {
        TUGCAxisDrawParamsY &a = f.AxesY[i];
        a.AxisDef = UGCDefaultAxisY(i, i ? ugcSideRight : ugcSideLeft, 0);
        a.AxisDef.ShowLine = a.AxisDef.ShowLabels = false;
        a.AxisDef.TitleText = "A  "; // 12 px long, first cell filled
        a.TitleFont = &tf;
    }
    r.Draw(f);
    // Anchor x = 30 - (5 + 4 + 0 + 6) = 15 (left) and 70 + 15 = 85 (right); top y =
    // 10 + 30 - 6 = 34; the title spans rows 34..45 and 6 columns.
    const TColor32 w = 0xFFFFFFFF;
    EXPECT_EQ(countColor(r.Bitmap(), w, QRect(10, 42, 6, 4)), 24); // left: first cell at the bottom
    EXPECT_EQ(countColor(r.Bitmap(), w, QRect(85, 34, 6, 4)), 24); // right: first cell at the top
    EXPECT_EQ(countColor(r.Bitmap(), w), 48);
}

TEST(UGChartRender, HeaderIsCentredOverThePlotInItsFontColour)
{
    TUGCRenderer r;
    r.SetSize(120, 70);
    TUGCRenderFrame f = plainFrame();
    TUGCFont hf;
    hf.Color = 0x30FF00; // BGR: green FF, blue 30
    f.Header = {"Hi!", 2, 0, true};
    f.HeaderFont = &hf;
    r.Draw(f);
    // 18 px wide: x = 10 + (100 - 18) / 2 = 51, rows 2..11
    EXPECT_EQ(countColor(r.Bitmap(), 0xFF00FF30, QRect(51, 2, 18, 10)), 180);
    EXPECT_EQ(countColor(r.Bitmap(), 0xFF00FF30), 180);
    f.HeaderFont = nullptr;
    f.Header.Text = "A header much wider than the plot";
    r.Draw(f);
    EXPECT_EQ(r.Bitmap().pixel(0, 5), 0xFFFFFFFFu); // clamped to x 0, white without a font
}

TEST(UGChartRender, WholeChartMatchesItsGoldenImage)
{
    TUGCChart chart;
    chart.SetTextEngine(&kBox);
    chart.Header = {"Tracker", 3, 3, true};
    chart.GridMasterID = 1;
    TUGCAxisX ax = UGCDefaultAxisX();
    ax.ShowTitle = true;
    ax.TitleText = "Steps";
    ax.LabelFormat = "%.0f";
    chart.SetAxisX(ax);
    TUGCAxisY speed = UGCDefaultAxisY(0, ugcSideLeft, 0);
    speed.TitleText = "Speed";
    speed.LineColor = speed.TickColor = 0xFF60A0FF;
    TUGCAxisY power = UGCDefaultAxisY(1, ugcSideRight, 1);
    power.TitleText = "Power";
    power.ScalingMode = smManual;
    power.MaxManual = 100;
    power.LineColor = 0xFFFF6060;
    chart.SetAxesY({speed, power}, 2);
    TUGCSeriesStyle st;
    st.Visible = true;
    st.DecimationMode = dmMinMax;
    st.Color = 0xFF60A0FF;
    st.LineMinWidthPx = 2;
    TUGCSeries *a = chart.Series().Add(st);
    st.YAxisID = 1;
    st.Color = 0xFFFF6060;
    st.LineMinWidthPx = 1;
    st.DecimationMode = dmStride;
    TUGCSeries *b = chart.Series().Add(st);
    for (int i = 0; i <= 4000; ++i) {
        a->AddPoint(i, 20 + 15 * std::sin(i / 300.0) + (i % 50) * 0.1);
        b->AddPoint(i, 50 + 40 * std::cos(i / 500.0));
    }
    TUGCRenderFrame frame;
    TUGCRenderer r;
    r.SetSize(480, 260);
    chart.PrepareFrame(480, 260, frame);
    r.Draw(frame);

    const QString golden = QStringLiteral(ZRM_FIXTURES_DIR "/charts/ugchart_box.png");
    if (qEnvironmentVariableIsSet("ZRM_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).path());
        ASSERT_TRUE(r.Bitmap().save(golden));
    }
    const QImage want = QImage(golden).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(want.isNull()) << "missing " << golden.toStdString();
    ASSERT_EQ(want.size(), r.Bitmap().size());
    // A little room for the font-free pixels of another compiler's float rounding.
    int off = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb p = r.Bitmap().pixel(x, y), q = want.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            off += d > 8;
        }
    EXPECT_LE(off, 20);
}

TEST(UGChartRender, QFontTextIsMeasuredAt96DpiAndTurnedWithoutAntialiasing)
{
    const TUGCTextEngine &qt = UGCDefaultText();
    TUGCFont f8, f16;
    f16.Size = 16;
    const QSize s8 = qt.Measure(&f8, "Power, %"), s16 = qt.Measure(&f16, "Power, %");
    // 8 pt at 96 dpi is 10.67 px: a line is some 12 to 14 px high whatever the screen.
    EXPECT_GE(s8.height(), 11);
    EXPECT_LE(s8.height(), 15);
    EXPECT_NEAR(s16.width(), 2 * s8.width(), 0.1 * s16.width()); // hinting rounds each glyph
    EXPECT_EQ(qt.Measure(nullptr, "Power, %"), s8);              // no font: 8 pt

    QImage img(60, 80, QImage::Format_ARGB32);
    img.fill(kBg);
    qt.DrawTurned(img, 5, 3, &f8, "Power, %", 0xFFFF6060, true);
    // Every pixel is background or the text colour, all within the turned box.
    int64_t ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == kBg)
                continue;
            ++ink;
            EXPECT_EQ(p, 0xFFFF6060u) << x << "," << y;
            EXPECT_TRUE(x >= 5 && x < 5 + s8.height() && y >= 3 && y < 3 + s8.width()) << x << "," << y;
        }
    EXPECT_GT(ink, 20);
}

namespace
{

// Today's wide line as Qt's stroker draws it: antialiased, flat ends, miter joins
// with limit 4, clipped to the inner plot.
QImage qtStroke(const std::vector<TUGCPointF> &pts, TColor32 c, float w, QSize size, QRect clip)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(kPlot);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(clip);
    QPen pen(QColor::fromRgba(c), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4);
    p.setPen(pen);
    std::vector<QPointF> q;
    for (const TUGCPointF &pt : pts)
        q.emplace_back(pt.X, pt.Y);
    p.drawPolyline(q.data(), int(q.size()));
    return img;
}

struct TDiff {
    int worst = 0;      // the largest difference of a channel
    double mean = 0;    // over the pixels either drawing touched
    double within = 0;  // the share of those within 32 levels
    int64_t touched = 0;
};

TDiff diff(const QImage &a, const QImage &b)
{
    TDiff d;
    int64_t sum = 0, close = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == kPlot && q == kPlot)
                continue;
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            d.worst = std::max(d.worst, m);
            sum += m;
            close += m <= 32;
            ++d.touched;
        }
    d.mean = d.touched ? double(sum) / d.touched : 0;
    d.within = d.touched ? double(close) / d.touched : 1;
    return d;
}

} // namespace

TEST(UGChartRender, WideLinesLookLikeQtsStrokeAndThinOnesAreTheWalk)
{
    // Traces as the charts give them: min/max columns (two points a column), stride
    // points, steps, a gap and a flat line.
    auto minmax = [](int from, int to, float lo, float hi) {
        std::vector<TUGCPointF> v;
        for (int c = from; c < to; ++c) {
            const float jitter = float((c * 7919) % 13);
            v.push_back({c + 0.5f, lo + jitter});
            v.push_back({c + 0.5f, hi - jitter});
        }
        return v;
    };
    std::vector<TUGCPointF> zig, steps, gap;
    for (int i = 0; i < 90; ++i)
        zig.push_back({15.0f + i * 1.3f, (i % 2) ? 20.5f : 70.25f});
    for (int i = 0; i < 8; ++i) {
        steps.push_back({15.0f + i * 15, 30.0f + (i % 3) * 12});
        steps.push_back({30.0f + i * 15, 30.0f + (i % 3) * 12});
    }
    gap = {{12, 40}, {50, 45}, {51, 60}, {110, 62}, {111, 30}, {130, 35}};
    const struct {
        const char *name;
        std::vector<TUGCPointF> pts;
    } traces[] = {
        {"flat", {{5, 40.5f}, {80, 40.5f}, {150, 40.5f}}},
        {"zig-zag", zig},
        {"min/max columns", minmax(12, 135, 15, 75)},
        {"steps", steps},
        {"gaps", gap},
    };
    const QSize size(160, 90);
    const TUGCPlotRect clip{10, 10, 140, 80};
    for (const auto &t : traces) {
        for (float w : {2.0f, 3.0f}) {
            TUGCRenderer r;
            r.SetSize(size.width(), size.height());
            const_cast<QImage &>(r.Bitmap()).fill(kPlot);
            r.Polyline(t.pts.data(), int(t.pts.size()), 0xFF60A0FF, w, clip);
            const QImage want = qtStroke(t.pts, 0xFF60A0FF, w, size, QRect(10, 10, 130, 70));
            const TDiff d = diff(r.Bitmap(), want);
            // Only the antialiased rims differ, and little; where thin strokes
            // crowd (a zig-zag of 1.3 px pitch) a little more.
            EXPECT_GT(d.touched, 50) << t.name;
            EXPECT_LE(d.mean, 10.0) << t.name << " width " << w;
            EXPECT_GE(d.within, 0.85) << t.name << " width " << w;
            // Nothing outside the clip.
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (!QRect(10, 10, 130, 70).contains(x, y)) {
                        ASSERT_EQ(r.Bitmap().pixel(x, y), kPlot) << t.name << " at " << x << "," << y;
                    }
        }
        // One pixel wide: every segment's walk between the rounded ends, nothing else.
        TUGCRenderer r;
        r.SetSize(size.width(), size.height());
        const_cast<QImage &>(r.Bitmap()).fill(kPlot);
        r.Polyline(t.pts.data(), int(t.pts.size()), 0xFFFFFFFF, 1.0f, clip);
        std::set<std::pair<int, int>> walk;
        for (size_t i = 1; i < t.pts.size(); ++i) {
            const auto s = referenceWalk(UGCRoundPx(t.pts[i - 1].X), UGCRoundPx(t.pts[i - 1].Y),
                                         UGCRoundPx(t.pts[i].X), UGCRoundPx(t.pts[i].Y), size.width(),
                                         size.height());
            walk.insert(s.begin(), s.end());
        }
        EXPECT_EQ(pixelsOf(r.Bitmap(), 0xFFFFFFFF), walk) << t.name;
    }
}

TEST(UGChartRender, WideLinesBlendTheirCoverageOnceByTheRenderersBlend)
{
    // A translucent wide line over a zig-zag: pixels where segments overlap are
    // blended once, with the colour's alpha times the coverage.
    TUGCRenderer r;
    r.SetSize(60, 40);
    const_cast<QImage &>(r.Bitmap()).fill(0xFF102030);
    const std::vector<TUGCPointF> pts = {{10.5f, 5}, {10.5f, 35}, {11.5f, 5}, {11.5f, 35}};
    r.Polyline(pts.data(), int(pts.size()), 0x80FFFFFF, 2.0f, {0, 0, 60, 40});
    // Fully covered pixels get exactly one blend at alpha 0x80.
    EXPECT_EQ(r.Bitmap().pixel(11, 20), UGCBlend(0x80FFFFFF, 0xFF102030));
    // The rim: some coverage, blended at a lower alpha, never above the full one.
    const QRgb rim = r.Bitmap().pixel(9, 20);
    EXPECT_GT(qRed(rim), 0x10);
    EXPECT_LT(qRed(rim), qRed(UGCBlend(0x80FFFFFF, 0xFF102030)));
    EXPECT_EQ(r.Bitmap().pixel(40, 20), 0xFF102030u);
}
