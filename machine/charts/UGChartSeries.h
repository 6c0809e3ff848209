#pragma once
// The data of a chart: series of (X, Y) points and the list that owns them.
//
// A series grows its storage by doubling from 512 points and keeps the running
// extremes of its points, so adding is amortised constant time. Layout asks the
// list for the Y extremes of an axis within an X range; those queries take X as
// ascending and find the start by binary search.
#include "UGChartTypes.h"

#include <memory>

class TUGCSeries
{
public:
    TUGCSeries();

    void AddPoint(double X, double Y);
    void AddArray(const double *AX, qsizetype lenX, const double *AY, qsizetype lenY, int ACount);
    void AddArray(const std::vector<double> &AX, const std::vector<double> &AY, int ACount)
    {
        AddArray(AX.data(), static_cast<qsizetype>(AX.size()), AY.data(), static_cast<qsizetype>(AY.size()),
                 ACount);
    }
    // Points whose X is their index in the series.
    void AddYArray(const double *AY, qsizetype lenY, int ACount);
    void AddYArray(const std::vector<double> &AY, int ACount)
    {
        AddYArray(AY.data(), static_cast<qsizetype>(AY.size()), ACount);
    }
    // Count 0 and extremes reset; the storage stays.
    void Clear();
    // Clear and release the storage.
    void FreeMemory();

    // The first element of the storage, null when the series is empty.
    const double *GetRawX() const { return FCount > 0 ? FX.data() : nullptr; }
    const double *GetRawY() const { return FCount > 0 ? FY.data() : nullptr; }

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    double MinX() const { return FMinX; }
    double MaxX() const { return FMaxX; }
    double MinY() const { return FMinY; }
    double MaxY() const { return FMaxY; }
    const TUGCSeriesStyle &Style() const { return FStyle; }
    void SetStyle(const TUGCSeriesStyle &s) { FStyle = s; }

private:
    void setCapacity(int n);
    void grow(int needed);
    void resetExtremes();
    void track(double x, double y);

    std::vector<double> FX, FY;
    int FCapacity = 0;
    int FCount = 0;
    double FMinX, FMaxX, FMinY, FMaxY;
    TUGCSeriesStyle FStyle;
};

class TUGCSeriesList
{
public:
    TUGCSeriesList() = default;
    TUGCSeriesList(const TUGCSeriesList &) = delete;
    TUGCSeriesList &operator=(const TUGCSeriesList &) = delete;

    // Makes a series with the style; the list keeps ownership.
    TUGCSeries *Add(const TUGCSeriesStyle &AStyle);
    void Clear();
    int Count() const { return FCount; }
    // Null outside 0..Count-1.
    TUGCSeries *Items(int i) const;

    // Least / greatest Y of the points with X in [XMin, XMax] of every non-empty
    // series on the axis, visible or not; 0 / 1 when there is none.
    double GetMinYInXRange(int AAxisID, double XMin, double XMax) const;
    double GetMaxYInXRange(int AAxisID, double XMin, double XMax) const;
    // Both at once, in one pass over the points.
    void GetYRangeInXRange(int AAxisID, double XMin, double XMax, double &AMin, double &AMax) const;
    // Least MinY / greatest MaxY of the axis' non-empty series; 0 / 1 when none.
    double GetMinY(int AAxisID) const;
    double GetMaxY(int AAxisID) const;
    // Least MinX and greatest MaxX of the visible non-empty series; 0 and 1 when none.
    void GetCommonXRange(double &AMin, double &AMax) const;
    // Colour of the first visible series on the axis; 0xFFAAAAAA when none.
    uint32_t GetAxisAutoColor(int AAxisID) const;

private:
    std::vector<std::unique_ptr<TUGCSeries>> FItems; // grown by 8 entries when full
    int FCount = 0;
};
