#pragma once
// TChartEngineController: the tracker chart engine. It turns the controller's
// TRACK_DATA samples into speed and power curves over the X position, one pair
// of curves for the latest pass in each direction, and draws the tracker chart
// into its display control.
//
// A sample (64 bytes, little-endian): int32 X position at byte 4, uint16 step
// period in microseconds at 8 (0 while the carriage stands), int16 drive power
// x 50 at 10 (sign ignored). A new direction counts from the second sample in a
// row that shows it. Direction 1 (X falling) feeds SpeedFwd / PowerFwd,
// direction 0 (X rising) SpeedBwd / PowerBwd; a new pass of a direction clears
// its two series first.
//
// The charts, the renderer, the series and the display belong to the main
// window; the engine only refers to them and owns its lock. Adding points and
// redrawing take the lock, and a sample that arrives during a redraw is dropped.
#include "UGChart.h"
#include "UGChartRender.h"
#include "UGChartSeries.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <mutex>

namespace zrm
{

// The display control the tracker chart is drawn into.
class TChartSurface
{
public:
    virtual ~TChartSurface() = default;
    virtual QSize SurfaceSize() const = 0;
    virtual void SetBitmap(const QImage &bitmap) = 0;
};

class TChartEngineController
{
public:
    TChartEngineController(TChartSurface *AMonitor, TUGCChart *AChart, TUGCRenderer *ARenderer,
                           TUGCSeries *ASpeedFwd, TUGCSeries *ASpeedBwd, TUGCSeries *APowerFwd,
                           TUGCSeries *APowerBwd, double AD_MM_X);
    TChartEngineController(const TChartEngineController &) = delete;
    TChartEngineController &operator=(const TChartEngineController &) = delete;

    // One received report; ignored when shorter than 64 bytes or during a redraw.
    void ProcessPacket(const std::uint8_t *Data, std::uint16_t Size);
    // Lays the chart out at the control's size (both above 15 px), draws it and
    // hands the bitmap to the control.
    void Redraw();
    void ClearAllSeries();
    void UpdateFPS();
    int GetFPS() const;
    void SetStep(double AStep);

    // State, for the display and tests.
    int Dir() const { return FDir; }
    int Counter() const { return FCounter; }
    double StepsPerMm() const { return FD_MM_X; }
    bool Redrawing() const { return FRedrawing; }
    // Runs inside Redraw while the lock is held and FRedrawing is set (tests).
    std::function<void()> DuringRedraw;

private:
    void resetDirection();

    TChartSurface *TrackerMonitor;
    TUGCChart *TrackerChart;
    TUGCRenderer *TrackerRenderer;
    TUGCSeries *SpeedFwd;
    TUGCSeries *SpeedBwd;
    TUGCSeries *PowerFwd;
    TUGCSeries *PowerBwd;

    mutable std::recursive_mutex FLock;
    TUGCRenderFrame FFrame;
    std::int32_t FPosOld = 0;
    int FDir = -1;
    int FNewDir = -1;
    int FDirChangeCnt = 0;
    std::uint8_t FPolarOld = 255;
    int FCounter = 0;
    int FFPSRaw = 0;
    double FD_MM_X = 0;
    bool FRedrawing = false;
};

// The drive power of a sample's power field in percent: |field| / 50, taken in
// 32 bits (-32768 gives 655.36).
double TrackerPowerPercent(std::int16_t field);

} // namespace zrm
