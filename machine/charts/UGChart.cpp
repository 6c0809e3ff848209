/*
 * Lays out a chart: turns its axes, fonts, header and series into a frame of rectangles, scales,
 * transforms and thinned-out series. PrepareFrame works in a fixed order, since each step needs
 * the one before: band heights, Y scales, Y axis widths, plot rectangle, X scale, then series. The
 * axes and their label and title fonts lie in parallel vectors sharing one index, which SetAxesY
 * sizes together. Scales and transforms are kept as members and reused from call to call. The
 * frame receives plain pointers to fonts the chart owns, so it must not be used after those fonts
 * are gone.
 */
#include "UGChart.h"

#include "UGChartMath.h"

#include <algorithm>

namespace
{

// One shared default-constructed font, built on first use, that stands in for a missing one when
// text is measured.
const TUGCFont &font8()
{
    static const TUGCFont f;
    return f;
}

const TUGCFont *orDefault(const TUGCFont *f)
{
    return f ? f : &font8();
}

// Never shrinks, so elements keep their buffers between frames. A vector may therefore be longer
// than the valid count; loop to FAxesN or SeriesCount, not to size().
template <typename T> void growTo(std::vector<T> &v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
}

} // namespace

TUGCChart::TUGCChart() : FText(&UGCDefaultText())
{
    FAxisX = UGCDefaultAxisX();
    FAxisXLabelFont = makeFont(8, 0xAAAAAA, false, false);
    FAxisXTitleFont = makeFont(8, 0xCCCCCC, true, false);
    FHeaderFont = makeFont(10, 0xFFFFFF, true, false);
}

std::unique_ptr<TUGCFont> TUGCChart::makeFont(int size, TColor color, bool bold, bool italic)
{
    auto f = std::make_unique<TUGCFont>();
    f->Size = size;
    f->Color = color;
    f->Bold = bold;
    f->Italic = italic;
    return f;
}

void TUGCChart::SetAxesY(const TUGCAxisYArray &AAxes, int ACount)
{
    // A negative count becomes 0 and one beyond the array becomes the array's size, so the copy
    // below stays in range.
    const int n = std::clamp(ACount, 0, static_cast<int>(AAxes.size()));
    FAxes.assign(AAxes.begin(), AAxes.begin() + n);
    FAxesN = n;
    const size_t old = FAxisYLabelFonts.size();
    FAxisYLabelFonts.resize(n);
    FAxisYTitleFonts.resize(n);
    // Only added axes get new fonts; the others keep theirs by index, whatever axis now stands
    // there. Going from 2 axes to 3 creates fonts for index 2 alone. Going back to 2 destroys
    // them, along with the validity of pointers handed out for them.
    for (size_t i = old; i < static_cast<size_t>(n); ++i) {
        FAxisYLabelFonts[i] = makeFont(8, 0xAAAAAA, false, false);
        FAxisYTitleFonts[i] = makeFont(8, 0xCCCCCC, false, true);
    }
}

// An index out of range gives a default axis, not an error.
TUGCAxisY TUGCChart::AxisY(int AIdx) const
{
    return AIdx >= 0 && AIdx < FAxesN ? FAxes[AIdx] : TUGCAxisY{};
}

// Replaces the whole definition, ID included, but leaves the fonts at this index as they are. An
// index out of range is ignored.
void TUGCChart::UpdateAxisY(int AIdx, const TUGCAxisY &AD)
{
    if (AIdx >= 0 && AIdx < FAxesN)
        FAxes[AIdx] = AD;
}

void TUGCChart::SetAxisYTitle(int AIdx, const QString &ATitle)
{
    if (AIdx >= 0 && AIdx < FAxesN)
        FAxes[AIdx].TitleText = ATitle;
}

// The chart keeps ownership. The pointer stays valid until SetAxesY drops this axis or the chart
// is destroyed; null for an index out of range.
TUGCFont *TUGCChart::AxisYLabelFont(int AIdx)
{
    return AIdx >= 0 && AIdx < FAxesN ? FAxisYLabelFonts[AIdx].get() : nullptr;
}

TUGCFont *TUGCChart::AxisYTitleFont(int AIdx)
{
    return AIdx >= 0 && AIdx < FAxesN ? FAxisYTitleFonts[AIdx].get() : nullptr;
}

int TUGCChart::headerHeight() const
{
    if (!Header.Visible || Header.Text.isEmpty())
        return 0;
    TUGCFont nine;
    nine.Size = 9;
    const int th = FText->Height(FHeaderFont ? FHeaderFont.get() : &nine, Header.Text);
    // Gaps of 4 and 2 around text 13 high give 19. A header that is shown takes at least one
    // pixel, even with negative gaps.
    return std::max(1, Header.TopGapPx + th + Header.BottomGapPx);
}

int TUGCChart::axisXHeight() const
{
    const TUGCAxisX &a = FAxisX;
    if (!a.ShowLabels && !a.ShowTitle && a.TickLenPx == 0)
        return 0;
    // A title without text counts as no title, so its gap to the labels is left out as well.
    const bool title = a.ShowTitle && !a.TitleText.isEmpty();
    int h = 0;
    // Ticks pointing only into the plot need no room in this band.
    if (a.TickLenPx > 0 && (a.TickDir == ugcTickOut || a.TickDir == ugcTickBoth))
        h += a.TickLenPx;
    if (a.ShowLabels)
        h += FText->Height(orDefault(FAxisXLabelFont.get()), QStringLiteral("0")) + a.TickToLabelGapPx;
    if (a.ShowLabels && title)
        h += a.LabelToTitleGapPx;
    if (title) {
        // The title falls back to the label font and then to the shared default.
        const TUGCFont *f = FAxisXTitleFont ? FAxisXTitleFont.get() : FAxisXLabelFont.get();
        h += FText->Height(orDefault(f), a.TitleText);
    }
    // Outward ticks of 5, labels 12 high with a gap of 3, no title and an edge gap of 2 give 5 +
    // 15 + 2 + 2 = 24.
    h += a.TitleToEdgeGapPx + 2;
    return std::max(1, h);
}

// Unlike axisXHeight, this counts the tick length whatever the tick direction. The title adds its
// text height, not its width, as fits text running along the axis.
int TUGCChart::axisYWidth(const TUGCAxisY &a, const TUGCFont *labelFont, const TUGCFont *titleFont,
                          const QString &widest) const
{
    const bool title = a.ShowTitle && !a.TitleText.isEmpty();
    int w = std::max(0, a.TickLenPx);
    if (a.ShowLabels)
        w += FText->Width(orDefault(labelFont), widest) + a.TickToLabelGapPx;
    if (a.ShowLabels && title)
        w += a.LabelToTitleGapPx;
    if (title)
        w += FText->Height(orDefault(titleFont), a.TitleText);
    w += a.TitleToEdgeGapPx + 2;
    return std::max(1, w);
}

// F may be reused from call to call: its vectors only grow, and AxesYCount and SeriesCount tell
// how much of them is valid. The call also writes the measured widths back into FAxes.
void TUGCChart::PrepareFrame(int TotalW, int TotalH, TUGCRenderFrame &F)
{
    const int W = TotalW, H = TotalH;
    // 1. Bands and the chart-wide settings.
    const int hh = headerHeight();
    const int xh = axisXHeight();
    F.Header = Header;
    F.HeaderFont = FHeaderFont.get();
    F.BgColor = BgColor;
    F.PlotBgColor = PlotBgColor;
    F.GridColor = GridColor;
    F.GridWidth = GridWidth;
    F.Text = FText;

    // 2. X range.
    double xMin, xMax;
    if (FAxisX.ScalingMode == smManual) {
        xMin = FAxisX.MinManual;
        xMax = FAxisX.MaxManual;
    } else {
        FSeriesList.GetCommonXRange(xMin, xMax);
    }

    // 3.-4. Y scales and band widths.
    F.GridMasterIdx = 0;
    // If no axis has the ID GridMasterID, the first one stays master; if several have it, the last
    // one wins.
    int master = 0;
    growTo(FScales, FAxesN);
    growTo(FCtxY, FAxesN);
    for (int i = 0; i < FAxesN; ++i) {
        TUGCAxisY &a = FAxes[i];
        const TUGCFont *lf = FAxisYLabelFonts[i].get();
        // FParams is one scratch object for every Y axis and later the X axis. Each user must set
        // all the fields it relies on, or a value of the previous axis carries over.
        TUGCAxisParams &P = FParams;
        // A manual axis takes its range from its settings: its data need not be scanned.
        if (a.ScalingMode == smManual) {
            P.DataMin = 0;
            P.DataMax = 1;
        } else {
            // Only data inside the current X range counts, so an automatic Y axis follows the
            // visible part.
            FSeriesList.GetYRangeInXRange(a.ID, xMin, xMax, P.DataMin, P.DataMax);
        }
        // With H 400, a header of 20, an X band of 30 and paddings of 5 and 5, the axis is 340
        // pixels long. The lower bound of 1 covers a chart too small for its bands.
        P.AxisSizePx = std::max(1, H - hh - xh - a.PaddingTopPx - a.PaddingBotPx);
        P.LabelSizePx = FText->Height(orDefault(lf), QStringLiteral("0"));
        P.MinGapPx = Spacing.MinGapYPx;
        P.YAxisID = a.ID;
        P.PaddingTopPx = a.PaddingTopPx;
        P.PaddingBotPx = a.PaddingBotPx;
        P.ScalingMode = a.ScalingMode;
        P.MinManual = a.MinManual;
        P.MaxManual = a.MaxManual;
        P.LabelFormat = a.LabelFormat;
        P.NiceStep = a.NiceStep;
        if (a.ID == GridMasterID) {
            F.GridMasterIdx = i;
            master = i;
        }
        TUGCNiceScaleResult &S = FScales[i];
        UGCNiceScale(P, S);
    }

    // The plot's top and bottom do not depend on the axes' widths, so the
    // secondary axes can take their labels (the master's heights in their own
    // values) before the widths are measured: each axis is as wide as the labels
    // it shows.
    {
        const int top = hh, bottom = std::max(hh + 1, H - xh);
        auto ctxOf = [&](int i) {
            // The left and right edges are dummies, as the widths are still unknown. Top and
            // bottom must match those of step 6, or the secondary labels would be computed for
            // other heights than the ones drawn.
            TUGCPlotRect r{0, top + FAxes[i].PaddingTopPx, 1, bottom - FAxes[i].PaddingBotPx};
            if (r.Top >= r.Bottom)
                r.Bottom = r.Top + 1;
            return UGCMakeCtxY(r, FScales[i]);
        };
        const TUGCTransformCtx masterCtx = ctxOf(master);
        for (int i = 0; i < FAxesN; ++i)
            if (i != master) {
                // Copied out first because FScales[i] is also the output of the call.
                const double lo = FScales[i].NiceMin, hi = FScales[i].NiceMax;
                UGCSlaveScale(FScales[master], masterCtx, lo, hi, FAxes[i].LabelFormat, FScales[i]);
            }
    }
    for (int i = 0; i < FAxesN; ++i) {
        TUGCAxisY &a = FAxes[i];
        const TUGCFont *lf = FAxisYLabelFonts[i].get();
        const TUGCNiceScaleResult &S = FScales[i];
        if (a.Visible) {
            if (a.ShowLine || a.ShowLabels || a.ShowTitle) {
                const QString *widest = nullptr;
                static const QString zero = QStringLiteral("0");
                widest = &zero;
                for (int k = 0; k < S.LabelCount; ++k) {
                    const QString &l = S.Labels[k];
                    // Picks the widest label by character count, so that only one string per axis
                    // is measured. At equal length a minus sign wins: \"-10\" replaces \"100\".
                    // The starting \"0\" serves an axis without labels.
                    if (l.size() > widest->size() ||
                        (l.size() == widest->size() && l.startsWith(QLatin1Char('-')) &&
                         !widest->startsWith(QLatin1Char('-'))))
                        widest = &l;
                }
                a.WidthPx = axisYWidth(a, lf, FAxisYTitleFonts[i].get(), *widest);
            } else {
                a.WidthPx = 0;
            }
        }
    }

    // 5. Plot rectangle.
    TUGCPlotRect pr;
    int leftW = 0, rightW = 0;
    for (int i = 0; i < FAxesN; ++i) {
        // A hidden axis takes no room; its WidthPx was not updated above and may be an old value.
        if (!FAxes[i].Visible)
            continue;
        (FAxes[i].Side == ugcSideRight ? rightW : leftW) += FAxes[i].WidthPx;
    }
    // Left axes 45 and 40 wide and a right one of 50 in a chart 800 wide give a plot from 85 to
    // 750.
    pr.Left = leftW;
    pr.Right = W - rightW;
    pr.Top = hh;
    pr.Bottom = H - xh;
    // When the bands leave no room, the plot keeps one pixel each way, so later steps never get an
    // empty or reversed rectangle.
    if (pr.Left >= pr.Right)
        pr.Right = pr.Left + 1;
    if (pr.Top >= pr.Bottom)
        pr.Bottom = pr.Top + 1;
    F.PlotRect = pr;
    F.AxesYCount = FAxesN;

    // 6. Y transforms.
    for (int i = 0; i < FAxesN; ++i) {
        // The transforms are built again with the real left and right edges; each axis applies its
        // own vertical padding.
        TUGCPlotRect r{pr.Left, pr.Top + FAxes[i].PaddingTopPx, pr.Right, pr.Bottom - FAxes[i].PaddingBotPx};
        if (r.Top >= r.Bottom)
            r.Bottom = r.Top + 1;
        FCtxY[i] = UGCMakeCtxY(r, FScales[i]);
    }

    // 7. Everything into the frame (the secondary axes' labels were made above).
    growTo(F.AxesY, FAxesN);
    for (int i = 0; i < FAxesN; ++i) {
        TUGCAxisDrawParamsY &d = F.AxesY[i];
        // Definitions, scales and transforms are assigned into the frame, while the fonts are
        // passed as pointers.
        d.AxisDef = FAxes[i];
        d.Scale = FScales[i];
        d.Ctx = FCtxY[i];
        d.LabelFont = FAxisYLabelFonts[i].get();
        d.TitleFont = FAxisYTitleFonts[i].get();
        d.LabelFormat = FAxes[i].LabelFormat;
    }

    // 8. Width of an X label.
    const TUGCFont *xlf = orDefault(FAxisXLabelFont.get());
    QString sMin, sMax;
    // The X scale needs a label width before its labels exist, so the two ends of the range are
    // formatted as an estimate. An automatic format is measured with one decimal.
    if (FAxisX.LabelFormat.IsAuto()) {
        sMin = UGCFormatLabel(TSmartFormat("%.1f"), xMin, 1);
        sMax = UGCFormatLabel(TSmartFormat("%.1f"), xMax, 1);
    } else {
        sMin = UGCFormatLabel(FAxisX.LabelFormat, xMin, 1);
        sMax = UGCFormatLabel(FAxisX.LabelFormat, xMax, 1);
    }
    const int xLabelW = std::max(FText->Width(xlf, sMin), FText->Width(xlf, sMax));

    // 9. X scale and the inner rectangle.
    TUGCAxisParams &P = FParams;
    P.DataMin = xMin;
    P.DataMax = xMax;
    P.AxisSizePx = std::max(1, pr.Width() - FAxisX.PaddingLeftPx - FAxisX.PaddingRightPx);
    P.LabelSizePx = xLabelW;
    P.MinGapPx = Spacing.MinGapXPx;
    // The scratch object still holds the last Y axis, so its ID and paddings are overwritten too.
    P.YAxisID = -1;
    P.PaddingTopPx = 0;
    P.PaddingBotPx = 0;
    P.ScalingMode = FAxisX.ScalingMode;
    P.MinManual = FAxisX.MinManual;
    P.MaxManual = FAxisX.MaxManual;
    P.LabelFormat = FAxisX.LabelFormat;
    P.NiceStep = FAxisX.NiceStep;
    TUGCPlotRect inner{pr.Left + FAxisX.PaddingLeftPx, pr.Top, pr.Right - FAxisX.PaddingRightPx, pr.Bottom};
    if (inner.Left >= inner.Right)
        inner.Right = inner.Left + 1;
    // Must precede UGCMakeCtxX, which builds the transform from this scale.
    UGCNiceScale(P, FScaleX);
    FCtxX = UGCMakeCtxX(inner, FScaleX);

    // 10. X axis into the frame.
    TUGCAxisDrawParamsX &X = F.AxisX;
    X.TickDir = FAxisX.TickDir;
    X.TickLenPx = FAxisX.TickLenPx;
    X.TickWidthPx = FAxisX.TickWidthPx;
    X.TickToLabelGapPx = FAxisX.TickToLabelGapPx;
    X.LabelToTitleGapPx = FAxisX.LabelToTitleGapPx;
    X.TitleToEdgeGapPx = FAxisX.TitleToEdgeGapPx;
    X.LabelFont = FAxisXLabelFont.get();
    X.TitleFont = FAxisXTitleFont.get();
    X.TitleText = FAxisX.TitleText;
    X.LabelFormat = FAxisX.LabelFormat;
    X.Visible = FAxisX.Visible;
    X.ShowLine = FAxisX.ShowLine;
    X.ShowLabels = FAxisX.ShowLabels;
    X.ShowTitle = FAxisX.ShowTitle;
    X.ScalingMode = FAxisX.ScalingMode;
    X.MinManual = FAxisX.MinManual;
    X.MaxManual = FAxisX.MaxManual;
    X.PaddingLeftPx = FAxisX.PaddingLeftPx;
    X.PaddingRightPx = FAxisX.PaddingRightPx;
    X.AxisLineWidthPx = FAxisX.AxisLineWidthPx;
    X.Scale = FScaleX;
    X.Ctx = FCtxX;
    X.LineColor = FAxisX.LineColor;
    X.TickColor = FAxisX.TickColor;
    F.InnerPlotRect = inner;

    // 11. Series, cut to the visible range and decimated.
    const int n = FSeriesList.Count();
    F.SeriesCount = n;
    growTo(F.Series, n);
    for (int s = 0; s < n; ++s) {
        const TUGCSeries &ser = *FSeriesList.Items(s);
        TUGCDecimatedSeries &out = F.Series[s];
        out.Style = ser.Style();
        // Cleared before the tests below, so a skipped series leaves no points of an earlier frame
        // behind.
        out.Data.Count = 0;
        if (!ser.Style().Visible || ser.Count() <= 0 || FAxesN == 0)
            continue;
        // A series whose YAxisID matches no axis is drawn against the first one.
        int axis = 0;
        for (int i = 0; i < FAxesN; ++i) {
            if (FAxes[i].ID == ser.Style().YAxisID) {
                axis = i;
                break;
            }
        }
        int first, last;
        UGCVisibleRange(ser.GetRawX(), ser.Count(), FCtxX.AxisMin, FCtxX.AxisMax, first, last);
        // Both ends are inclusive: first 10 and last 19 make 10 points.
        const int cnt = last - first + 1;
        // X and Y start at the same offset, so the pairs stay matched; the points go through the
        // transforms of the X axis and of the series' own Y axis.
        UGCDecimate(ser.Style().DecimationMode, ser.GetRawX() + first, ser.GetRawY() + first, cnt, pr.Width(),
                    FCtxX, FCtxY[axis], out.Data);
    }
}
