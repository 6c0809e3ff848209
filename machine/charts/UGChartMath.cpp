#include "UGChartMath.h"

#include "Format.h"
#include "Round.h"

#include <algorithm>
#include <cmath>
#include <limits>

QString UGCFormatLabel(const TSmartFormat &fmt, double v, int precision)
{
    if (fmt.FmtFunc)
        return fmt.FmtFunc(v);
    if (!fmt.FmtStr.isEmpty())
        return zrm::Format(fmt.FmtStr, {v});
    return zrm::Format(QStringLiteral("%.") + QString::number(precision) + QLatin1Char('f'), {v});
}

namespace
{

bool labelsRepeat(const TUGCNiceScaleResult &R, int count)
{
    for (int i = 1; i < count; ++i)
        if (R.Labels[i] == R.Labels[i - 1])
            return true;
    return false;
}

} // namespace

void UGCDistinctLabels(TUGCNiceScaleResult &R, int count, const TSmartFormat &fmt)
{
    if (fmt.FmtFunc)
        return; // a formatter's texts (the tuning rulers' kilohertz) are not values to refine
    // A span far below the format's resolution gives repeated labels: more
    // decimals, up to six, until neighbours differ.
    // More labels than an axis can hold apart (a scale over next to nothing)
    // only keep their ends.
    const int most = count <= 30 ? 6 : 0;
    for (int precision = 1; precision <= most && labelsRepeat(R, count); ++precision) {
        const QString format = QStringLiteral("%.") + QString::number(precision) + QLatin1Char('f');
        for (int i = 0; i < count; ++i)
            R.Labels[i] = zrm::Format(format, {R.LabelValues[i]});
        R.Precision = precision;
    }
    // Still alike (a span of nothing): the first and the last label stay.
    if (labelsRepeat(R, count))
        for (int i = 1; i + 1 < count; ++i)
            R.Labels[i].clear();
}

int UGCRoundPxFar(double v)
{
    return zrm::Round32(v);
}

namespace
{

// floor(log10 x) and 10 to that power in single precision; x > 0.
double powerOfTen(double x)
{
    const double e = std::floor(std::log10(x));
    return static_cast<double>(static_cast<float>(std::pow(10.0, e)));
}

// A nice step of UGCNiceNumber / UGCNextNiceStep as its exact decimal (their
// single-precision powers of ten would drop the last label of a range).
double exactNice(double s)
{
    const double p = std::pow(10.0, std::floor(std::log10(s) + 1e-6));
    const double f = s / p;
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f <= m * (1 + 1e-6))
            return m * p;
    return 10 * p;
}

int precisionOf(double step)
{
    if (step >= 1)
        return 0;
    return std::max(0, UGCTruncPx(-std::floor(std::log10(step))));
}

template <typename T> void ensureSize(std::vector<T> &v, size_t n)
{
    if (v.size() < n)
        v.resize(std::max(n, v.size() * 2));
}

void push(TUGCDecimated &out, float x, float y)
{
    if (static_cast<size_t>(out.Count) >= out.Points.size())
        out.Points.resize(std::max<size_t>(64, out.Points.size() * 2));
    out.Points[out.Count++] = {x, y};
}

float clampY(float y, const TUGCTransformCtx &cy)
{
    const float lo = static_cast<float>(cy.PlotRect.Top - 1);
    const float hi = static_cast<float>(cy.PlotRect.Bottom + 1);
    return y < lo ? lo : (y > hi ? hi : y);
}

} // namespace

double UGCNiceNumber(double x)
{
    if (!(x > 0))
        return 1;
    const double p = powerOfTen(x);
    const double f = x / p;
    double m;
    if (f <= 1)
        m = 1;
    else if (f <= 2)
        m = 2;
    else if (f <= 2.5)
        m = 2.5;
    else if (f <= 5)
        m = 5;
    else
        m = 10;
    return p * m;
}

double UGCNextNiceStep(double x)
{
    if (!(x > 0))
        return 1;
    const double p = powerOfTen(x);
    const double f = x / p;
    if (f < 1.99)
        return 2 * p;
    if (f < 2.49)
        return 2.5 * p;
    if (f < 4.99)
        return 5 * p;
    return 10 * p;
}

void UGCNiceScale(const TUGCAxisParams &P, TUGCNiceScaleResult &R)
{
    R.Degenerate = false;
    R.IsSlave = false;
    double lo, hi;
    if (P.ScalingMode == smManual) {
        lo = P.MinManual;
        hi = P.MaxManual;
    } else {
        if (!(P.DataMin < P.DataMax)) {
            R.Degenerate = true;
            R.NiceMin = P.DataMin - 0.5;
            R.NiceMax = P.DataMin + 0.5;
            R.Step = 1;
            R.LabelCount = 0;
            return;
        }
        lo = P.DataMin;
        hi = P.DataMax;
    }
    R.NiceMin = lo;
    R.NiceMax = hi;

    double range = hi - lo;
    if (!(range > 0))
        range = 1;
    const int slot = std::max(1, P.LabelSizePx + P.MinGapPx);
    int k = P.AxisSizePx / slot;
    if (k <= 1)
        k = 2;
    double step = range / k;
    if (P.NiceStep) {
        step = UGCNiceNumber(step);
        for (int i = 0; i < 21 && step > 0 && step / range * P.AxisSizePx < slot; ++i)
            step = UGCNextNiceStep(step);
    }

    int count = 0;
    const auto labelAt = [&](double s) {
        double first = std::ceil(lo / s) * s;
        if (first < lo - s * 1e-9)
            first += s;
        const int prec = precisionOf(s);
        count = 0;
        const double limit = hi + s * 1e-9;
        while (count < 1000 && first + count * s <= limit)
            ++count;
        ensureSize(R.LabelValues, count);
        ensureSize(R.Labels, count);
        for (int i = 0; i < count; ++i) {
            R.LabelValues[i] = first + i * s;
            R.Labels[i] = UGCFormatLabel(P.LabelFormat, R.LabelValues[i], prec);
        }
        R.Precision = prec;
        R.LabelCount = count;
        R.Step = s;
    };
    labelAt(step);
    // More labels than more decimals may tell apart, reading alike (a whole-number
    // format over a few dozen steps): a coarser nice step, at least a label's
    // room apart, with a text under every tick.
    if (!P.LabelFormat.FmtFunc && count > 30 && labelsRepeat(R, count)) {
        double s = UGCNiceNumber(step);
        if (s <= step)
            s = UGCNextNiceStep(s);
        for (int i = 0; i < 21; ++i, s = UGCNextNiceStep(s)) {
            if (s / range * P.AxisSizePx < slot)
                continue;
            labelAt(exactNice(s));
            if (!labelsRepeat(R, count))
                break;
        }
    }
    UGCDistinctLabels(R, count, P.LabelFormat);
}

void UGCSlaveScale(const TUGCNiceScaleResult &M, const TUGCTransformCtx &C, double AMin, double AMax,
                   const TSmartFormat &F, TUGCNiceScaleResult &R)
{
    R.IsSlave = true;
    R.Degenerate = false;
    R.Step = 0;
    R.NiceMin = AMin;
    R.NiceMax = AMax;
    double d = AMax - AMin;
    double m = C.AxisMax - C.AxisMin;
    if (std::fabs(d) < 1e-30)
        d = 1;
    if (std::fabs(m) < 1e-30)
        m = 1;
    const int k = M.LabelCount > 1 ? M.LabelCount : 1;
    R.Precision = d / k >= 1 ? 0 : std::max(0, UGCTruncPx(-std::floor(std::log10(d / k))));
    const int n = M.LabelCount;
    ensureSize(R.LabelValues, n);
    ensureSize(R.Labels, n);
    ensureSize(R.MasterPixelPos, n);
    for (int i = 0; i < n; ++i) {
        const float px = UGCValueToPxY(C, M.LabelValues[i]);
        R.MasterPixelPos[i] = px;
        R.LabelValues[i] = C.ScaleY == 0 ? AMin : AMin + (C.OffsetY - px) / C.ScaleY * (d / m);
        R.Labels[i] = UGCFormatLabel(F, R.LabelValues[i], R.Precision);
    }
    R.LabelCount = n;
    UGCDistinctLabels(R, n, F);
}

TUGCTransformCtx UGCMakeCtxY(const TUGCPlotRect &rect, const TUGCNiceScaleResult &scale)
{
    TUGCTransformCtx c;
    c.PlotRect = rect;
    c.AxisMin = scale.NiceMin;
    c.AxisMax = scale.NiceMax;
    const double span = scale.NiceMax - scale.NiceMin;
    c.ScaleY = span == 0 ? 1 : rect.Height() / span;
    c.OffsetY = rect.Bottom;
    return c;
}

TUGCTransformCtx UGCMakeCtxX(const TUGCPlotRect &rect, const TUGCNiceScaleResult &scale)
{
    TUGCTransformCtx c;
    c.PlotRect = rect;
    c.AxisMin = scale.NiceMin;
    c.AxisMax = scale.NiceMax;
    const double span = scale.NiceMax - scale.NiceMin;
    c.ScaleX = span == 0 ? 1 : rect.Width() / span;
    c.OffsetX = rect.Left;
    return c;
}

int UGCLowerBound(const double *X, int count, double XMin)
{
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (XMin > X[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void UGCVisibleRange(const double *X, int count, double XMin, double XMax, int &First, int &Last)
{
    if (count <= 0 || !X) {
        First = 0;
        Last = -1;
        return;
    }
    const int lb = UGCLowerBound(X, count, XMin);
    First = lb > 0 ? lb - 1 : 0;
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (XMax < X[mid])
            hi = mid - 1;
        else
            lo = mid;
    }
    Last = lo < count - 1 ? lo + 1 : count - 1;
}

void UGCDecimateLossless(const double *X, const double *Y, int count, const TUGCTransformCtx &cx,
                         const TUGCTransformCtx &cy, TUGCDecimated &out)
{
    out.Count = 0;
    if (count <= 0)
        return;
    float lx = UGCValueToPxX(cx, X[0]);
    float ly = UGCValueToPxY(cy, Y[0]);
    push(out, lx, ly);
    for (int i = 1; i < count; ++i) {
        const float px = UGCValueToPxX(cx, X[i]);
        const float py = UGCValueToPxY(cy, Y[i]);
        if (i == count - 1 || std::fabs(px - lx) >= 0.5f || std::fabs(py - ly) >= 0.5f) {
            push(out, px, py);
            lx = px;
            ly = py;
        }
    }
}

void UGCDecimateStride(const double *X, const double *Y, int count, int MaxPoints, const TUGCTransformCtx &cx,
                       const TUGCTransformCtx &cy, TUGCDecimated &out)
{
    if (MaxPoints >= count) {
        UGCDecimateLossless(X, Y, count, cx, cy, out);
        return;
    }
    out.Count = 0;
    const int s = std::max(1, count / std::max(1, MaxPoints));
    for (int i = 0; i < count; i += s)
        push(out, UGCValueToPxX(cx, X[i]), clampY(UGCValueToPxY(cy, Y[i]), cy));
    if ((count - 1) % s != 0)
        push(out, UGCValueToPxX(cx, X[count - 1]), clampY(UGCValueToPxY(cy, Y[count - 1]), cy));
}

namespace
{

// The column of an X value: its pixel X truncated.
inline int columnOf(const TUGCTransformCtx &cx, double x)
{
    return UGCTruncPx(UGCValueToPxX(cx, x));
}

// The pixel Y of a value as a monotone map of the value: true when the axis is
// finite and not flat, so that the least and greatest pixel Y of a column are the
// pixels of its greatest and least value (or the other way round when the axis
// runs upward) and a pixel Y is NaN exactly when its value is.
bool monotoneY(const TUGCTransformCtx &cy)
{
    return std::isfinite(cy.OffsetY) && std::isfinite(cy.AxisMin) && std::isfinite(cy.ScaleY) &&
           cy.ScaleY != 0;
}

} // namespace

void UGCDecimateMinMax(const double *X, const double *Y, int count, const TUGCTransformCtx &cx,
                       const TUGCTransformCtx &cy, TUGCDecimated &out)
{
    // The walk keeps the column's least and greatest value rather than their pixels
    // where the Y map allows (one pixel conversion a column instead of one a point),
    // and a range of X values known to fall in the current column, so that along
    // sorted X a point costs two comparisons rather than a conversion. The points
    // emitted are the same as converting every point.
    out.Count = 0;
    if (count <= 0)
        return;
    const int left = cx.PlotRect.Left, right = cx.PlotRect.Right;
    const bool byValue = monotoneY(cy);
    const bool falling = cy.ScaleY > 0; // a greater value lies higher, at a smaller pixel Y
    // Points walked in order: the open column and the extremes seen in it (values
    // or pixels, as byValue says).
    bool open = false;
    int col = 0;
    double lo = 0, hi = 0;
    // X values in [inLo, inHi] lie in column col (empty while unknown).
    double inLo = 1, inHi = 0;
    const bool cacheX =
        std::isfinite(cx.ScaleX) && cx.ScaleX != 0 && std::isfinite(cx.AxisMin) && std::isfinite(cx.OffsetX);
    auto close = [&] {
        if (!open)
            return;
        open = false;
        float least, greatest;
        if (byValue) {
            least = UGCValueToPxY(cy, falling ? hi : lo);
            greatest = UGCValueToPxY(cy, falling ? lo : hi);
        } else {
            least = static_cast<float>(lo);
            greatest = static_cast<float>(hi);
        }
        const float a = clampY(least, cy), b = clampY(greatest, cy);
        const float x = static_cast<float>(col + 0.5);
        push(out, x, a);
        if (b != a)
            push(out, x, b);
    };
    // X values a little inside the column's edges, kept only when both ends
    // convert to the column: every value between them then does too (the map
    // from X to the column never turns back).
    const double invScaleX = cacheX ? 1.0 / cx.ScaleX : 0.0;
    auto learnColumn = [&](int c) {
        const double a = cx.AxisMin + ((c + 1e-3) - cx.OffsetX) * invScaleX;
        const double b = cx.AxisMin + ((c + 1 - 1e-3) - cx.OffsetX) * invScaleX;
        inLo = std::min(a, b);
        inHi = std::max(a, b);
        if (!(columnOf(cx, inLo) == c && columnOf(cx, inHi) == c)) {
            inLo = 1;
            inHi = 0;
        }
    };
    for (int i = 0; i < count; ++i) {
        const double xv = X[i];
        if (open && xv >= inLo && xv <= inHi) {
            // The open column goes on.
            const double v = byValue ? Y[i] : static_cast<double>(UGCValueToPxY(cy, Y[i]));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            continue;
        }
        const int c = columnOf(cx, xv);
        if (c < left || c > right) {
            close();
            continue;
        }
        const double v = byValue ? Y[i] : static_cast<double>(UGCValueToPxY(cy, Y[i]));
        if (open && c == col) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            // A second point in the column: the points likely run on in it.
            if (cacheX)
                learnColumn(c);
            continue;
        }
        // The walk moving on to the next column: the points likely run on in it.
        const bool next = open && (c == col + 1 || c == col - 1);
        close();
        open = true;
        col = c;
        lo = hi = v;
        inLo = 1;
        inHi = 0;
        if (next && cacheX)
            learnColumn(c);
    }
    close();
}

void UGCDecimate(TUGCDecimationMode mode, const double *X, const double *Y, int count, int MaxPoints,
                 const TUGCTransformCtx &cx, const TUGCTransformCtx &cy, TUGCDecimated &out)
{
    out.Count = 0;
    if (count <= 0 || MaxPoints <= 0 || !X || !Y)
        return;
    if (mode == dmStride)
        UGCDecimateStride(X, Y, count, MaxPoints, cx, cy, out);
    else if (cx.PlotRect.Width() < count)
        UGCDecimateMinMax(X, Y, count, cx, cy, out);
    else
        UGCDecimateLossless(X, Y, count, cx, cy, out);
}
