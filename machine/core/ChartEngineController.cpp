/*
 * Turns tracker samples into speed and power points over position, kept in one pair of series per
 * travel direction, and redraws the chart from them. ProcessPacket finds the direction, clears the
 * pair that a new pass is about to fill and appends to it; Redraw sizes the renderer, prepares the
 * frame, draws it and hands the bitmap to the surface. Both take the same lock around the series,
 * and samples arriving during a redraw are dropped.
 */
#include "ChartEngineController.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zrm
{

namespace
{

constexpr std::uint16_t kSampleSize = 64;
constexpr int kMinRedrawPx = 15;

std::int32_t readI32(const std::uint8_t *d)
{
    std::uint32_t v = 0;
    std::memcpy(&v, d, 4);
    return static_cast<std::int32_t>(v); // little-endian host
}

std::uint16_t readU16(const std::uint8_t *d)
{
    return std::uint16_t(d[0] | (d[1] << 8));
}

} // namespace

double TrackerPowerPercent(std::int16_t field)
{
    // Widened before abs, so -32768 has a positive counterpart. A field of -2500 gives 50.
    return std::abs(std::int32_t(field)) / 50.0;
}

TChartEngineController::TChartEngineController(TChartSurface *AMonitor, TUGCChart *AChart,
                                               TUGCRenderer *ARenderer, TUGCSeries *ASpeedFwd,
                                               TUGCSeries *ASpeedBwd, TUGCSeries *APowerFwd,
                                               TUGCSeries *APowerBwd, double AD_MM_X)
    : TrackerMonitor(AMonitor), TrackerChart(AChart), TrackerRenderer(ARenderer), SpeedFwd(ASpeedFwd),
      SpeedBwd(ASpeedBwd), PowerFwd(APowerFwd), PowerBwd(APowerBwd), FD_MM_X(AD_MM_X)
{
}

void TChartEngineController::resetDirection()
{
    // -1 means no direction yet, and 255 means no earlier pass whose end would clear a pair.
    FDir = -1;
    FNewDir = -1;
    FDirChangeCnt = 0;
    FPosOld = 0;
    FPolarOld = 255;
}

void TChartEngineController::ProcessPacket(const std::uint8_t *Data, std::uint16_t Size)
{
    // Longer packets are accepted, but only their first 64 bytes are used.
    if (FRedrawing || !Data || Size < kSampleSize)
        return;
    std::uint8_t s[kSampleSize];
    std::memcpy(s, Data, kSampleSize);
    ++FCounter;

    const std::int32_t x = readI32(s + 4);
    // 64-bit, because the difference of two int32 positions can overflow 32 bits.
    const std::int64_t d = std::int64_t(x) - FPosOld;
    // An unchanged position counts as the current direction, so it also resets the change counter.
    FNewDir = d > 0 ? 0 : d < 0 ? 1 : FDir;
    if (FNewDir == FDir) {
        // A change takes two differing samples in a row; a single jittering position does not
        // start a new pass.
        FDirChangeCnt = 0;
    } else if (++FDirChangeCnt >= 2) {
        FDir = FNewDir;
        FDirChangeCnt = 0;
    }
    FPosOld = x;
    // Until a direction is settled, samples are counted for the rate but not plotted.
    if (FDir < 0)
        return;

    std::lock_guard<std::recursive_mutex> lock(FLock);
    // The first settled direction clears nothing. Going from 1 to 0 clears the Bwd pair, which
    // direction 0 fills below.
    if (FDir != FPolarOld && FPolarOld != 255) {
        // A new pass: its direction's pair starts again.
        if (FPolarOld == 1) {
            SpeedBwd->Clear();
            PowerBwd->Clear();
        } else {
            SpeedFwd->Clear();
            PowerFwd->Clear();
        }
    }
    FPolarOld = std::uint8_t(FDir);

    const std::uint16_t period = readU16(s + 8);
    const auto powerField = static_cast<std::int16_t>(readU16(s + 10));
    // Zero period or step would divide by zero. Such samples add no point, though direction and
    // pass are already updated.
    if (period == 0 || FD_MM_X < 1e-6 || powerField == 0)
        return;
    // Period 100 with FD_MM_X 20 gives 500.
    const double speed = 1000000.0 / period / FD_MM_X;
    if (!std::isfinite(speed) || !(speed > 0))
        return;
    const double power = TrackerPowerPercent(powerField);
    if (FDir == 1) {
        SpeedFwd->AddPoint(x, speed);
        PowerFwd->AddPoint(x, power);
    } else {
        SpeedBwd->AddPoint(x, speed);
        PowerBwd->AddPoint(x, power);
    }
}

void TChartEngineController::Redraw()
{
    if (!TrackerMonitor || !TrackerChart || !TrackerRenderer)
        return;
    const QSize size = TrackerMonitor->SurfaceSize();
    if (size.width() <= kMinRedrawPx || size.height() <= kMinRedrawPx)
        return;
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Clears the flag on every exit, exceptions included; otherwise ProcessPacket would drop all
    // later samples. Being declared after the lock, it runs while the lock is still held.
    struct TReset {
        bool &flag;
        ~TReset() { flag = false; }
    } reset{FRedrawing};
    FRedrawing = true;
    TrackerRenderer->SetSize(size.width(), size.height());
    TrackerChart->PrepareFrame(size.width(), size.height(), FFrame);
    if (DuringRedraw)
        DuringRedraw();
    TrackerRenderer->Draw(FFrame);
    TrackerMonitor->SetBitmap(TrackerRenderer->Bitmap());
}

void TChartEngineController::ClearAllSeries()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (TUGCSeries *s : {SpeedFwd, SpeedBwd, PowerFwd, PowerBwd})
        if (s)
            s->Clear();
    // Forgetting the direction means new points appear only after two samples have settled it
    // again.
    resetDirection();
    FCounter = 0;
}

void TChartEngineController::UpdateFPS()
{
    // The rate is the number of packets since the previous call, so it is per second only if
    // called once a second.
    FFPSRaw = FCounter;
    FCounter = 0;
}

int TChartEngineController::GetFPS() const
{
    return FFPSRaw;
}

void TChartEngineController::SetStep(double AStep)
{
    FD_MM_X = AStep;
}

} // namespace zrm
