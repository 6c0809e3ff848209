#pragma once
// Nice numbers and scales, value-to-pixel transforms, the visible index range of
// a series and its decimation to pixel points.
//
// The power of ten of a nice number is taken in single precision (10^-1 is
// 0.100000001490116), the rest in double, so a step of 0.2 comes out as
// 0.2000000030 and a step of 0.1 as 0.0999999978.
#include "UGChartTypes.h"

#include <cmath>
#include <limits>

// Label text of a value with precision P: FmtFunc, else FmtStr, else "%.Pf".
QString UGCFormatLabel(const TSmartFormat &fmt, double v, int precision);

// Neighbouring labels of a scale that read alike get more decimals (up to six;
// none for more than 30 labels); when that leaves them alike, only the first
// and the last keep a text. The labels of a formatter function (fmt.FmtFunc)
// are its own and stay as it wrote them.
void UGCDistinctLabels(TUGCNiceScaleResult &R, int count, const TSmartFormat &fmt);

// Float to int: rounds to nearest (halves to even), saturates, NaN gives 0.
int UGCRoundPxFar(double v); // (beyond the int range, and NaN)
inline int UGCRoundPx(double v)
{
    if (v > -2147483648.0 && v < 2147483647.0) {
        // Within int range (NaN fails the test): the floor, then up past a half or
        // at a half onto the even neighbour, as zrm::Round32 rounds.
        int i = static_cast<int>(v);
        if (v < i)
            --i; // v is negative here, i - 1 stays in range
        const double frac = v - i;
        if (frac > 0.5 || (frac == 0.5 && (i & 1)))
            ++i; // i < 2147483647 here: frac > 0 means v > i
        return i;
    }
    return UGCRoundPxFar(v);
}
// Float to int toward zero, saturating, NaN gives 0.
inline int UGCTruncPx(double v)
{
    if (v > -2147483648.0 && v < 2147483647.0)
        return static_cast<int>(v);
    if (std::isnan(v))
        return 0;
    return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

double UGCNiceNumber(double x);
double UGCNextNiceStep(double x);

void UGCNiceScale(const TUGCAxisParams &P, TUGCNiceScaleResult &R);
// A secondary Y axis: its own range AMin..AMax labelled at the master's label heights.
void UGCSlaveScale(const TUGCNiceScaleResult &M, const TUGCTransformCtx &C, double AMin, double AMax,
                   const TSmartFormat &F, TUGCNiceScaleResult &R);

TUGCTransformCtx UGCMakeCtxY(const TUGCPlotRect &rect, const TUGCNiceScaleResult &scale);
TUGCTransformCtx UGCMakeCtxX(const TUGCPlotRect &rect, const TUGCNiceScaleResult &scale);

inline float UGCValueToPxY(const TUGCTransformCtx &c, double v)
{
    return static_cast<float>(c.OffsetY - (v - c.AxisMin) * c.ScaleY);
}
inline float UGCValueToPxX(const TUGCTransformCtx &c, double v)
{
    return static_cast<float>(c.OffsetX + (v - c.AxisMin) * c.ScaleX);
}

// First index whose X is at least XMin, taking X as ascending.
int UGCLowerBound(const double *X, int count, double XMin);

// Index range First..Last of the points within [XMin, XMax] plus one beyond
// each end; (0, -1) for an empty array.
void UGCVisibleRange(const double *X, int count, double XMin, double XMax, int &First, int &Last);

void UGCDecimateLossless(const double *X, const double *Y, int count, const TUGCTransformCtx &cx,
                         const TUGCTransformCtx &cy, TUGCDecimated &out);
void UGCDecimateStride(const double *X, const double *Y, int count, int MaxPoints, const TUGCTransformCtx &cx,
                       const TUGCTransformCtx &cy, TUGCDecimated &out);
void UGCDecimateMinMax(const double *X, const double *Y, int count, const TUGCTransformCtx &cx,
                       const TUGCTransformCtx &cy, TUGCDecimated &out);
void UGCDecimate(TUGCDecimationMode mode, const double *X, const double *Y, int count, int MaxPoints,
                 const TUGCTransformCtx &cx, const TUGCTransformCtx &cy, TUGCDecimated &out);
