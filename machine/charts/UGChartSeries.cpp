/*
 * Stores chart points in parallel X and Y arrays that grow as needed, and answers range queries
 * over a list of such series. Each append passes the point to track before FCount rises, so the
 * running extremes match the stored points without a rescan. The list's queries read those
 * extremes and walk the points only where the extremes cannot give the answer. Point count and
 * storage size are separate, so elements at or past FCount are leftovers, not data.
 */
#include "UGChartSeries.h"

#include "UGChartMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr int kMinCapacity = 512;
} // namespace

TUGCSeries::TUGCSeries()
{
    resetExtremes();
    FStyle.Color = 0xFF4080FF;
    FStyle.LineMinWidthPx = 1.0f;
    FStyle.Visible = true;
    FStyle.YAxisID = 0;
    FStyle.DecimationMode = dmStride;
}

void TUGCSeries::resetExtremes()
{
    // Least above greatest marks a series without points; the first point then replaces all four
    // values.
    FMinX = FMinY = kMaxDouble;
    FMaxX = FMaxY = -kMaxDouble;
}

void TUGCSeries::track(double x, double y)
{
    if (FCount == 0) {
        FMinX = FMaxX = x;
        FMinY = FMaxY = y;
        return;
    }
    // std::min and std::max return their first argument when the comparison fails, so with the
    // running value first a later NaN is passed over, while a NaN from the first point stays.
    FMinX = std::min(FMinX, x);
    FMaxX = std::max(FMaxX, x);
    FMinY = std::min(FMinY, y);
    FMaxY = std::max(FMaxY, y);
}

void TUGCSeries::setCapacity(int n)
{
    // Both arrays get the same length, because one FCapacity stands for the two. Resizing may move
    // them, so pointers taken earlier from GetRawX or GetRawY must be fetched again.
    n = std::max(n, kMinCapacity);
    FX.resize(n);
    FY.resize(n);
    FCapacity = n;
}

void TUGCSeries::grow(int needed)
{
    if (needed <= FCapacity)
        return;
    // Counted in 64 bits so that doubling can pass the int maximum before it is capped. From 512
    // with 1200 needed it goes 1024, 2048.
    int64_t cap = std::max(kMinCapacity, FCapacity);
    while (cap < needed)
        cap *= 2;
    setCapacity(static_cast<int>(std::min<int64_t>(cap, std::numeric_limits<int>::max())));
}

void TUGCSeries::AddPoint(double X, double Y)
{
    if (FCount >= FCapacity)
        setCapacity(std::max(kMinCapacity, FCapacity * 2));
    track(X, Y);
    FX[FCount] = X;
    FY[FCount] = Y;
    ++FCount;
}

void TUGCSeries::AddArray(const double *AX, qsizetype lenX, const double *AY, qsizetype lenY, int ACount)
{
    // The shortest of the three lengths wins: ACount 9 with 10 X and 8 Y values adds 8 points. A
    // negative ACount adds none.
    const qsizetype n = std::min<qsizetype>({static_cast<qsizetype>(ACount), lenX, lenY});
    if (n <= 0)
        return;
    grow(static_cast<int>(FCount + n));
    for (qsizetype i = 0; i < n; ++i) {
        track(AX[i], AY[i]);
        FX[FCount] = AX[i];
        FY[FCount] = AY[i];
        ++FCount;
    }
}

void TUGCSeries::AddYArray(const double *AY, qsizetype lenY, int ACount)
{
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(ACount), lenY);
    if (n <= 0)
        return;
    grow(static_cast<int>(FCount + n));
    for (qsizetype i = 0; i < n; ++i) {
        // Numbering goes on from the points already held: after three points the next X is 3.
        const double x = FCount;
        track(x, AY[i]);
        FX[FCount] = x;
        FY[FCount] = AY[i];
        ++FCount;
    }
}

void TUGCSeries::Clear()
{
    FCount = 0;
    resetExtremes();
}

void TUGCSeries::FreeMemory()
{
    Clear();
    // Swapping with an empty temporary releases the memory; clear() alone would keep the vector's
    // capacity.
    std::vector<double>().swap(FX);
    std::vector<double>().swap(FY);
    FCapacity = 0;
}

TUGCSeries *TUGCSeriesList::Add(const TUGCSeriesStyle &AStyle)
{
    // Slots past FCount hold null and are filled again after Clear. Growing moves only the owning
    // pointers, so series handed out before stay at their addresses.
    if (static_cast<size_t>(FCount) >= FItems.size())
        FItems.resize(FItems.size() + 8);
    auto s = std::make_unique<TUGCSeries>();
    s->SetStyle(AStyle);
    FItems[FCount] = std::move(s);
    return FItems[FCount++].get();
}

void TUGCSeriesList::Clear()
{
    // Destroys the series, so pointers got from Add or Items end here; the slots themselves
    // remain.
    for (int i = 0; i < FCount; ++i)
        FItems[i].reset();
    FCount = 0;
}

TUGCSeries *TUGCSeriesList::Items(int i) const
{
    return i >= 0 && i < FCount ? FItems[i].get() : nullptr;
}

void TUGCSeriesList::GetYRangeInXRange(int AAxisID, double XMin, double XMax, double &AMin,
                                       double &AMax) const
{
    // One pass for both ends; the least and the greatest each follow std::min and
    // std::max from the first point met, so a NaN is passed over unless it comes first.
    bool any = false;
    double lo = 0, hi = 0;
    for (int s = 0; s < FCount; ++s) {
        const TUGCSeries &ser = *FItems[s];
        const int n = ser.Count();
        if (n <= 0 || ser.Style().YAxisID != AAxisID)
            continue;
        // A NaN extreme can come from the first point alone and hide finite ones after it, so such
        // a series is scanned point by point.
        if (XMin <= ser.MinX() && ser.MaxX() <= XMax && !std::isnan(ser.MinY()) && !std::isnan(ser.MaxY())) {
            // The whole series lies in the range (the usual case: the range is the
            // series' common one): the scan would meet every point, and its extremes,
            // kept the same way from its first point on, are what it would find.
            lo = any ? std::min(lo, ser.MinY()) : ser.MinY();
            hi = any ? std::max(hi, ser.MaxY()) : ser.MaxY();
            any = true;
            continue;
        }
        const double *x = ser.GetRawX();
        const double *y = ser.GetRawY();
        // With X 0, 1, 2, 3, 4 and the range 1.5 to 3, the walk starts at index 2, takes in index
        // 3 and stops at index 4.
        int i = UGCLowerBound(x, n, XMin);
        if (!any) {
            // Up to the first point in the range.
            for (; i < n && !(x[i] > XMax); ++i) {
                if (x[i] < XMin)
                    continue; // a series that is not ascending may start below the range
                // Seeds both ends and steps past this point, so the loop below carries on with the
                // next one.
                lo = hi = y[i++];
                any = true;
                break;
            }
        }
        for (; i < n; ++i) {
            const double xi = x[i];
            if (xi > XMax)
                break;
            if (xi < XMin)
                continue;
            lo = std::min(lo, y[i]);
            hi = std::max(hi, y[i]);
        }
    }
    AMin = any ? lo : 0.0;
    AMax = any ? hi : 1.0;
}

double TUGCSeriesList::GetMinYInXRange(int AAxisID, double XMin, double XMax) const
{
    double lo, hi;
    GetYRangeInXRange(AAxisID, XMin, XMax, lo, hi);
    return lo;
}

double TUGCSeriesList::GetMaxYInXRange(int AAxisID, double XMin, double XMax) const
{
    double lo, hi;
    GetYRangeInXRange(AAxisID, XMin, XMax, lo, hi);
    return hi;
}

double TUGCSeriesList::GetMinY(int AAxisID) const
{
    bool any = false;
    double r = 0;
    for (int s = 0; s < FCount; ++s) {
        const TUGCSeries &ser = *FItems[s];
        if (ser.Count() > 0 && ser.Style().YAxisID == AAxisID) {
            r = any ? std::min(r, ser.MinY()) : ser.MinY();
            any = true;
        }
    }
    return any ? r : 0.0;
}

double TUGCSeriesList::GetMaxY(int AAxisID) const
{
    bool any = false;
    double r = 1;
    for (int s = 0; s < FCount; ++s) {
        const TUGCSeries &ser = *FItems[s];
        if (ser.Count() > 0 && ser.Style().YAxisID == AAxisID) {
            r = any ? std::max(r, ser.MaxY()) : ser.MaxY();
            any = true;
        }
    }
    return any ? r : 1.0;
}

void TUGCSeriesList::GetCommonXRange(double &AMin, double &AMax) const
{
    bool any = false;
    AMin = 0;
    AMax = 1;
    for (int s = 0; s < FCount; ++s) {
        const TUGCSeries &ser = *FItems[s];
        // Hidden series do not widen the X range, though they do count in the Y queries above.
        if (ser.Count() <= 0 || !ser.Style().Visible)
            continue;
        AMin = any ? std::min(AMin, ser.MinX()) : ser.MinX();
        AMax = any ? std::max(AMax, ser.MaxX()) : ser.MaxX();
        any = true;
    }
}

uint32_t TUGCSeriesList::GetAxisAutoColor(int AAxisID) const
{
    for (int s = 0; s < FCount; ++s) {
        const TUGCSeries &ser = *FItems[s];
        // The point count is not checked, so a visible series gives its colour even while empty.
        if (ser.Style().Visible && ser.Style().YAxisID == AAxisID)
            return ser.Style().Color;
    }
    return 0xFFAAAAAA;
}
