// The tracker chart engine: ProcessPacket per sample (target under 1 us), and a
// Redraw of 4 x 100,000 points with min/max decimation at 800 x 300 px (target
// under 5 ms, one core). Then, side by side with the controller simulator
// answering at once (its --track-interval 0) over loopback TCP through the
// device link: the samples per second the program's request-and-reply flow
// takes while the engine redraws every 100 ms (target: at least 2,000/s).
#include "ChartEngineController.h"
#include "ControllerModel.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "SimServer.h"

#include "BenchTiming.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace zrm;

namespace
{

constexpr int kW = 800, kH = 300;

// Stands in for the window: it reports a fixed size and keeps the latest picture in memory, so a
// redraw runs in full without anything on screen.
struct Surface : TChartSurface {
    QSize SurfaceSize() const override { return {kW, kH}; }
    void SetBitmap(const QImage &b) override { last = b; }
    QImage last;
};

// The tracker chart as the main window sets it up, in short.
struct Tracker {
    TUGCChart chart;
    TUGCRenderer renderer;
    Surface surface;
    TUGCSeries *s[4];
    // Declared last and so destroyed first, while the surface, chart and renderer it was given
    // pointers to still exist.
    std::unique_ptr<TChartEngineController> engine;

    Tracker()
    {
        chart.GridMasterID = 1;
        chart.Header.Text = "X Motor — Speed & Power";
        chart.Header.Visible = true;
        TUGCAxisX x = UGCDefaultAxisX();
        x.ShowTitle = true;
        x.TitleText = "Steps";
        x.LabelFormat = "%.0f";
        chart.SetAxisX(x);
        TUGCAxisYArray axes{UGCDefaultAxisY(0, ugcSideLeft, 0), UGCDefaultAxisY(1, ugcSideRight, 1)};
        // The right axis has a manual maximum of 100, whatever values the series on it hold.
        axes[1].ScalingMode = smManual;
        axes[1].MaxManual = 100;
        chart.SetAxesY(axes, 2);
        for (int i = 0; i < 4; ++i) {
            TUGCSeriesStyle st;
            st.Visible = true;
            st.LineMinWidthPx = 2;
            st.DecimationMode = dmMinMax;
            // Integer division pairs the series: 0 and 1 go to the left axis, 2 and 3 to the right
            // one. The colours below follow the same split.
            st.YAxisID = i / 2;
            st.Color = i < 2 ? 0xFF60A0FF : 0xFFFF6060;
            s[i] = chart.Series().Add(st);
        }
        engine =
            std::make_unique<TChartEngineController>(&surface, &chart, &renderer, s[0], s[1], s[2], s[3], 80);
    }
};

// Lays out one report: four bytes of position at offset 4, then two bytes each at offsets 8 and
// 10. memcpy writes them in the host's byte order without any alignment demands on the buffer, and
// the parameter types must keep these sizes.
TMcuReport sample(std::int32_t x, std::uint16_t period, std::int16_t power)
{
    TMcuReport r;
    r.SetCommand(Cmd::TRACK_DATA);
    std::memcpy(r.data() + 4, &x, 4);
    std::memcpy(r.data() + 8, &period, 2);
    std::memcpy(r.data() + 10, &power, 2);
    return r;
}

// A sweep of n samples each way, the X position one step further each time.
std::vector<TMcuReport> sweep(int n)
{
    std::vector<TMcuReport> out;
    out.reserve(2 * n);
    // Positions run 0 to n-1, then n down to 1. For n = 3 that is 0 1 2 3 2 1, so starting over
    // after the last sample is again a move of one step. The power changes sign with the
    // direction.
    for (int i = 0; i < n; ++i)
        out.push_back(sample(i, std::uint16_t(100 + i % 400), std::int16_t(2500 + i % 1000)));
    for (int i = n; i > 0; --i)
        out.push_back(sample(i, std::uint16_t(100 + i % 400), std::int16_t(-2500 - i % 1000)));
    return out;
}

void BM_ProcessPacket(benchmark::State &state)
{
    Tracker t;
    // 100,000 samples, built before the timed loop so that only ProcessPacket is measured.
    const std::vector<TMcuReport> samples = sweep(50000);
    std::size_t i = 0;
    for (auto _ : state) {
        t.engine->ProcessPacket(samples[i].data(), 64);
        if (++i == samples.size())
            i = 0;
    }
}
BENCHMARK(BM_ProcessPacket);

// A long run as the tracker records it: smooth speed and power curves over X
// with a little sample-to-sample noise.
void fillFull(Tracker &t)
{
    // Fills the series directly instead of going through the engine. The noise is repeatable, from
    // 0 to 0.5, and its int product stays in range: 99,999 * 7919 is about 792 million. Above
    // roughly 271,000 points it would overflow.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 100000; ++i) {
            const double noise = ((i * 7919 + k * 104729) % 11) * 0.05;
            const double y = k < 2 ? 120 + 8 * std::sin(i / 3000.0 + k) + noise
                                   : 45 + 10 * std::cos(i / 5000.0 + k) + noise;
            t.s[k]->AddPoint(i, y);
        }
}

void BM_Redraw4x100k(benchmark::State &state)
{
    Tracker t;
    fillFull(t);
    for (auto _ : state)
        t.engine->Redraw();
}
BENCHMARK(BM_Redraw4x100k)->Unit(benchmark::kMillisecond);

// The flow against the simulator: seconds of samples taken while redrawing.
double samplesPerSecondAgainstSimulator(double seconds)
{
    // Starts a simulator in this process, connects the link to it, sets the chain of requests
    // going and counts what reaches the engine. Returns -1 if the server does not start or the
    // link is not online within 5 s; that value also fails the check in summary.
    zrmsim::ModelConfig config;
    config.trackSampleMs = 0; // answered at once
    config.xMin = 0;
    config.xMax = 20000;
    config.trackSpeedX = 20000;
    zrmsim::ControllerModel model(config);
    zrmsim::SimServer server(model);
    if (!server.start(0))
        return -1;

    Tracker t;
    // Where the link delivers tracker packets: each is counted and passed to the engine. It does
    // not own the engine; t is declared earlier and so outlives both this object and the link.
    struct Target : TTrackerTarget {
        TChartEngineController *engine = nullptr;
        long samples = 0;
        bool EngineExists() override { return true; }
        void ProcessPacket(TMachineLink &, const std::uint8_t *d, std::uint16_t n) override
        {
            ++samples;
            engine->ProcessPacket(d, n);
        }
    };
    auto target = std::make_shared<Target>();
    target->engine = t.engine.get();
    struct Host : TMachineLinkHost {
        bool TrackerBoxChecked() override { return true; }
    } host;
    TMachineTargets targets;
    targets.tracker = target;
    TMachineLink link(&host, targets);
    link.ApplyRouteConnection(ChooseRoute(1, true, 127, 0, 0, 1, server.port()));
    QElapsedTimer wait;
    wait.start();
    // No exec() runs here, so events are processed by hand until the link reports itself online or
    // the time is up.
    while (!link.ControllerOnline() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!link.ControllerOnline())
        return -1;
    // The tracker flag, then the first request.
    TSetXSettings setX;
    setX.TrackerOn = true;
    link.PostSET_X(setX);
    TMcuReport request;
    request.SetCommand(Cmd::TRACK_DATA);
    // The only request sent from here; the later ones come out of the event processing below.
    link.SendDirect(request);

    // The timer fires inside processEvents on this thread, so the time a redraw takes is lost to
    // the loop and shows in the rate, as it would in the program.
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, [&] { t.engine->Redraw(); });
    redraw.start(100);
    QElapsedTimer clock;
    clock.start();
    // Samples that arrived before the clock started are left out of the count.
    const long start = target->samples;
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Divides by the time that really passed, as the last round of events can run past the
    // requested end.
    const double rate = (target->samples - start) / (clock.elapsed() / 1000.0);
    // The link is closed before its server stops, so it does not see the connection drop from the
    // other side.
    link.CloseLink();
    server.stop();
    return rate;
}

// Measures each target on a fresh Tracker, so points left by one check do not slow the next. ok
// gathers the results for the last line.
void summary()
{
    bool ok = true;
    std::printf("\nTargets (one core):\n");
    {
        Tracker t;
        const std::vector<TMcuReport> samples = sweep(100000);
        const auto t0 = std::chrono::steady_clock::now();
        for (const TMcuReport &r : samples)
            t.engine->ProcessPacket(r.data(), 64);
        // A mean over 200,000 samples, since one call is too short to time alone: 100 ms in total
        // would be 0.5 us a sample.
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
            double(samples.size());
        const bool met = us < 1.0;
        ok = ok && met;
        std::printf("  ProcessPacket: %.3f us a sample  (target < 1 us)  %s\n", us, met ? "ok" : "MISSED");
    }
    {
        Tracker t;
        fillFull(t);
        // The target is held against the best batch, which other load on the machine disturbs
        // least; the worst is printed to show the spread.
        const zrm_bench::TBatchTiming r = zrm_bench::TimeInBatches([&t] { t.engine->Redraw(); }, 31);
        const double m = r.BestMs;
        const bool met = m < 5.0;
        ok = ok && met;
        std::printf(
            "  Redraw 4 x 100,000 at %d x %d: %.3f ms median of 31, best of 5 batches  (target < 5 ms)  %s"
            "   worst batch %.3f ms\n",
            kW, kH, m, met ? "ok" : "MISSED", r.WorstMs);
        // Where the time goes: the layout alone, and the drawing with one-pixel lines.
        TUGCRenderFrame frame;
        // This figure and the thin-line one only explain the time above. They do not change ok.
        const double prepareMs =
            zrm_bench::TimeInBatches([&] { t.chart.PrepareFrame(kW, kH, frame); }, 31, 1).BestMs;
        std::printf("    of which PrepareFrame: %.3f ms\n", prepareMs);
        for (int k = 0; k < 4; ++k) {
            // Starts from the style in use and changes the width alone, so the difference in time
            // comes from the line width.
            TUGCSeriesStyle st = t.s[k]->Style();
            st.LineMinWidthPx = 1;
            t.s[k]->SetStyle(st);
        }
        const double thinMs = zrm_bench::TimeInBatches([&t] { t.engine->Redraw(); }, 31, 1).BestMs;
        std::printf("    the same redraw with width-1 lines: %.3f ms\n", thinMs);
    }
    {
        const double rate = samplesPerSecondAgainstSimulator(3.0);
        const bool met = rate >= 2000;
        ok = ok && met;
        std::printf(
            "  Simulator answering at once, redraw every 100 ms: %.0f samples/s  (target >= 2,000)  %s\n",
            rate, met ? "ok" : "MISSED");
    }
    std::printf("%s\n", ok ? "All targets met." : "Some targets MISSED.");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A value
    // set by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // On Unix the Qt application object takes the locale from the environment, so this has to
    // follow it. It keeps the decimal point a point in printf and in number labels.
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    // The exit code is 0 even when a target is missed; the result stands in the printed summary.
    return 0;
}
