// Redraw cost of a tracker-sized chart: PrepareFrame + Draw of 4 x 10,000 points
// into 1000 x 400 px, with min/max and stride decimation at line widths 1 and 2,
// beside one plain QPainter::drawPolyline of all the points. Then a summary
// against the targets: at most 5 ms a redraw at width 2 (both decimations), at
// most 1.5 ms with min/max at width 1 and 2 ms with stride at width 1; no
// more allocations in PrepareFrame for 1,000,000 points than for 10,000 once the
// frame is warm; 4 x 1,000,000 points with a manual X window of 10,000 within
// twice the 10,000-point time.
#include "UGChart.h"
#include "UGChartRender.h"

#include "BenchTiming.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{

// Raised by the operator new at the end of the file, which may run on any thread and before main.
// Atomic for the first; constant initialisation to zero covers the second.
std::atomic<long> g_allocations{0};
constexpr int kW = 1000, kH = 400;

struct Setup {
    TUGCChart chart;
    TUGCRenderer renderer;
    // Kept between redraws so that PrepareFrame can reuse the memory it already holds;
    // prepareAllocations relies on this.
    TUGCRenderFrame frame;

    // sameRange spreads the points over X 0..9,999 whatever their number, so the
    // labels (and their strings) stay the same and only the point count differs.
    Setup(int points, TUGCDecimationMode mode, float width, double windowFrom = 0, double windowTo = 0,
          bool sameRange = false)
    {
        TUGCAxisX ax = UGCDefaultAxisX();
        ax.ShowTitle = true;
        ax.TitleText = "Steps";
        ax.LabelFormat = "%.0f";
        // The defaults 0 and 0 fail this test and leave the X axis scaling as UGCDefaultAxisX sets
        // it.
        if (windowTo > windowFrom) {
            ax.ScalingMode = smManual;
            ax.MinManual = windowFrom;
            ax.MaxManual = windowTo;
        }
        chart.SetAxisX(ax);
        TUGCAxisY speed = UGCDefaultAxisY(0, ugcSideLeft, 0);
        speed.TitleText = "Speed, mm/s:";
        TUGCAxisY power = UGCDefaultAxisY(1, ugcSideRight, 1);
        power.TitleText = "Power, %";
        power.ScalingMode = smManual;
        power.MaxManual = 100;
        chart.SetAxesY({speed, power}, 2);
        chart.Header = {"X Motor - Speed & Power", 3, 3, true};
        chart.GridMasterID = 1;
        std::vector<double> x(points), y(points);
        // With sameRange, 10,000 points are 1 apart and 1,000,000 points about 0.01, and both end
        // at 9,999. It needs at least two points, or the divisor is zero.
        const double dx = sameRange ? 9999.0 / (points - 1) : 1.0;
        for (int s = 0; s < 4; ++s) {
            TUGCSeriesStyle st;
            st.Visible = true;
            st.Color = s < 2 ? 0xFF60A0FF : 0xFFFF6060;
            st.LineMinWidthPx = width;
            // Series 0 and 1 use the left axis, 2 and 3 the right one.
            st.YAxisID = s / 2;
            st.DecimationMode = mode;
            TUGCSeries *ser = chart.Series().Add(st);
            for (int i = 0; i < points; ++i) {
                x[i] = i * dx;
                y[i] = 50 + 30 * std::sin(x[i] * 0.002 + s) + (static_cast<int>(x[i]) * 7919 % 97) * 0.1;
            }
            ser->AddArray(x, y, points);
        }
        // The renderer gets the same size that redraw passes to PrepareFrame; the two must stay
        // equal.
        renderer.SetSize(kW, kH);
    }

    void redraw()
    {
        // The frame is laid out first and then drawn from, so Draw depends on the PrepareFrame
        // just before it.
        chart.PrepareFrame(kW, kH, frame);
        renderer.Draw(frame);
    }
};

void BM_Redraw(benchmark::State &state)
{
    // The first argument picks the decimation, 0 for stride and 1 for min/max; the second is the
    // line width. ArgsProduct below runs all four pairs.
    Setup s(10000, state.range(0) ? dmMinMax : dmStride, static_cast<float>(state.range(1)));
    for (auto _ : state) {
        s.redraw();
        benchmark::DoNotOptimize(s.renderer.Bitmap().constBits());
    }
    state.SetLabel(state.range(0) ? "dmMinMax" : "dmStride");
}
BENCHMARK(BM_Redraw)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond);

// The layout without the drawing. Taken from the BM_Redraw time for min/max at width 2, it leaves
// roughly the cost of Draw.
void BM_PrepareFrameOnly(benchmark::State &state)
{
    Setup s(10000, dmMinMax, 2);
    for (auto _ : state)
        s.chart.PrepareFrame(kW, kH, s.frame);
}
BENCHMARK(BM_PrepareFrameOnly)->Unit(benchmark::kMicrosecond);

// One plain antialiased polyline per series through every point, no decimation.
void BM_PlainQPainterPolyline(benchmark::State &state)
{
    const int n = 10000;
    // The points are worked out before the timed loop. They span x from 60 to just under 940 and y
    // from 100 to about 329, so every line lies inside the image.
    std::vector<std::vector<QPointF>> lines(4, std::vector<QPointF>(n));
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < n; ++i)
            lines[s][i] = QPointF(60 + i * (kW - 120.0) / n,
                                  200 + 100 * std::sin(i * 0.002 + s) + (i * 7919 % 97) * 0.3);
    QImage img(kW, kH, QImage::Format_ARGB32);
    for (auto _ : state) {
        // Clearing is part of the measured time, as each pass has to start from an empty picture.
        img.fill(0xFF13233A);
        // Made anew in each pass, so it has finished with the image before the next fill.
        QPainter p(&img);
        // Smoothing is on at width 2 and off at width 1.
        p.setRenderHint(QPainter::Antialiasing, state.range(0) > 1);
        for (int s = 0; s < 4; ++s) {
            p.setPen(
                QPen(QColor(0x60, 0xA0, 0xFF), state.range(0), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawPolyline(lines[s].data(), n);
        }
    }
}
BENCHMARK(BM_PlainQPainterPolyline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The median of runs redraws, taken from the best batch.
double medianMs(Setup &s, int runs)
{
    return zrm_bench::TimeInBatches([&s] { s.redraw(); }, runs).BestMs;
}

long prepareAllocations(Setup &s)
{
    // The first redraws let the frame's buffers grow to their working size. Without them the count
    // would include that one-time growth, which is not what the target is about.
    s.redraw();
    s.redraw(); // the frame is warm now
    // The counter covers the whole process, so nothing but PrepareFrame may stand between the two
    // readings.
    const long before = g_allocations.load();
    s.chart.PrepareFrame(kW, kH, s.frame);
    return g_allocations.load() - before;
}

// Checks each target on charts of its own and prints a line for each. A miss clears ok, but the
// remaining checks still run.
void summary()
{
    std::printf("\nTargets (one core; the median of 50 redraws, best of 5 batches, the worst batch beside it):\n");
    bool ok = true;
    for (int mode = 0; mode < 2; ++mode)
        for (int width = 1; width <= 2; ++width) {
            Setup s(10000, mode ? dmMinMax : dmStride, static_cast<float>(width));
            const zrm_bench::TBatchTiming t = zrm_bench::TimeInBatches([&s] { s.redraw(); }, 50);
            const double ms = t.BestMs;
            // Width 2 has one limit, 5 ms, for both decimations. At width 1 it is 1.5 ms for
            // min/max and 2 ms for stride.
            const double target = width == 2 ? 5.0 : (mode ? 1.5 : 2.0);
            ok &= ms <= target;
            std::printf("  redraw 4 x 10,000, %s, width %d: %7.3f ms  (target <= %.1f ms)  %s   worst batch %.3f ms\n",
                        mode ? "dmMinMax" : "dmStride", width, ms, target, ms <= target ? "ok" : "MISSED",
                        t.WorstMs);
        }
    {
        // Both charts cover the same X range, so labels cannot account for a difference in the
        // counts. The larger chart may allocate as often as the smaller, but not more.
        Setup small(10000, dmMinMax, 2, 0, 0, true), big(1000000, dmMinMax, 2, 0, 0, true);
        const long a = prepareAllocations(small), b = prepareAllocations(big);
        ok &= b <= a;
        std::printf("  PrepareFrame allocations, warm frame: 10,000 points %ld, 1,000,000 points %ld  %s\n",
                    a, b, b <= a ? "ok" : "MISSED");
    }
    {
        Setup small(10000, dmMinMax, 2);
        // The points are 1 apart, so the window from 400,000 to 410,000 shows about as many as the
        // small chart holds. A time far above the small chart's would mean that points outside the
        // window cost work too.
        Setup big(1000000, dmMinMax, 2, 400000, 410000);
        const double a = medianMs(small, 30), b = medianMs(big, 30);
        ok &= b <= 2 * a;
        std::printf("  4 x 1,000,000 with an X window of 10,000: %.3f ms vs %.3f ms for 4 x 10,000 = %.2fx  "
                    "(target <= 2x)  %s\n",
                    b, a, b / a, b <= 2 * a ? "ok" : "MISSED");
    }
    std::printf("%s\n", ok ? "All targets met." : "Some targets MISSED.");
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object, which reads it on construction; a platform chosen by the
    // caller stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // After QGuiApplication, since on Unix that applies the environment's locale; a decimal comma
    // would otherwise appear in the printed numbers.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

// Replaces the global allocator for the whole program in order to count. It has to stand outside
// the unnamed namespace, as a replacement must be a global function.
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but new must give a valid pointer even for zero bytes, so at
    // least one byte is requested.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    // Goes through the single-object form, so an array allocation is counted exactly once.
    return operator new(size);
}
// Memory now comes from malloc, so each form of delete here must hand it back with free.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
// The sized forms, which compilers may call since C++14; free does not need the size.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
