// The print job of the main window with a 4000 x 4000 print image against the
// controller simulator over loopback TCP (the simulator exposes rows as fast as
// they come):
//   BM_PrintJob/hidden  data replies per second, and the time from a PRINT_DATA
//                       request reaching the link's thread to its reply leaving
//                       the main thread (median, p99, max)
//   BM_PrintJob/shown   the same with the window shown (offscreen) on the print
//                       view, the job display repainting it every 100 ms
// Targets: >= 2000 replies/s, p99 <= 1 ms, the longest gap <= 30 ms shown.
#include "AppPaths.h"
#include "BenchWindow.h"
#include "ControllerModel.h"
#include "PrintJob.h"
#include "SimServer.h"
#include "Unit1.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit1PrintJob.h"
#include "Unit1Settings.h"
#include "WorkMode.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

using namespace zrm;

namespace
{

// A monotonic clock shared by all threads, so a request stamped on the link's thread and a reply
// stamped on the main thread can be subtracted, and a change of the system time does no harm.
std::int64_t nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Timestamps of the PRINT_DATA requests as the link's thread gets them and of the
// replies as the main thread sends them.
struct TTaps {
    // Guards the two vectors, which are filled from different threads. The stamp is taken with the
    // lock held, so each vector is in time order, which the pairing in BM_PrintJob relies on.
    std::mutex mutex;
    std::vector<std::int64_t> requests, replies;
    // The program's own callbacks and their user pointer, stored by the init hook before the link
    // is opened and only read afterwards.
    TRouteDataCallback onData = nullptr;
    TRouteStatusCallback onStatus = nullptr;
    void *user = nullptr;

    // The link gets the TTaps as its user pointer, so the program's pointer has to be put back
    // when the call is passed on.
    static void status(const RouteStatusInfo *info, void *self)
    {
        auto *t = static_cast<TTaps *>(self);
        t->onStatus(info, t->user);
    }

    static void data(const std::uint8_t *d, int len, void *self)
    {
        auto *t = static_cast<TTaps *>(self);
        // The second byte holds the command; the length check keeps a shorter report from being
        // read past its end.
        if (len > 1 && d[1] == 0x22) {
            std::lock_guard lock(t->mutex);
            t->requests.push_back(nowNs());
        }
        // Passed on after the lock is released. A callback that sent a reply on this same thread
        // would otherwise block on the mutex, which is not recursive, and the main thread would
        // wait for the callback to finish.
        t->onData(d, len, t->user);
    }
};

// Answers each message dialog with true at once, so a job never waits for a user.
struct QuietDialogs : TDialogHooks {
    void ShowLogWindow(TForm1 &) override {}
    void PrintText(TForm1 &, const QString &) override {}
    void SetLogCloseEnabled(TForm1 &, bool) override {}
    bool ShowMessageDialog(TForm1 &, const QString &, bool) override { return true; }
};


// Nearest rank on a sorted copy, hence the parameter by value. With 4000 values, p = 0.99 gives
// 3959.01 + 0.5, cut to index 3959, and p = 1 gives the last index, 3999.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_PrintJob(benchmark::State &state)
{
    const bool shown = state.range(0) != 0;
    QTemporaryDir dir;
    // Set before the settings are written and the form is built, so both work in the temporary
    // folder.
    SetProgramFolderOverride(dir.path());
    WorkMode = 1;
    zrmsim::ModelConfig config;
    zrmsim::ControllerModel model(config);
    zrmsim::SimServer server(model, nullptr);
    std::string error;
    if (!server.start(0, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    zrm_bench::WriteSimLinkSettings(dir.path());

    // Declared outside the form's block because the link's callbacks and the send hook point into
    // it for as long as the form lives.
    TTaps taps;
    TRouteApi api;
    api.init = [&taps](int transport, const char *cfg, TRouteDataCallback onData,
                       TRouteStatusCallback onStatus, void *user) {
        // Stored before route_init, since a callback may come as soon as the link is open and
        // would find null pointers.
        taps.onData = onData;
        taps.onStatus = onStatus;
        taps.user = user;
        return route_init(transport, cfg, &TTaps::data, &TTaps::status, &taps);
    };
    api.send = [&taps](TRouteHandle h, const std::uint8_t *d, int len) {
        if (len > 1 && d[1] == 0x22) {
            std::lock_guard lock(taps.mutex);
            // Stamped before route_send, so the latency covers the program's own work and not the
            // time spent in the send.
            taps.replies.push_back(nowNs());
        }
        return route_send(h, d, len);
    };
    auto machine = std::make_shared<TLinkJogBinding>(api);
    machine->SetTcpPort(server.port());
    auto print = std::make_shared<TPrintBinding>();
    TMachineTargets targets;
    // The same print binding goes to the machine link as its print target and to the form as a
    // hook, so requests from the link reach the job that the form starts.
    targets.print = print->PrintJobTarget();
    machine->SetTargets(targets);
    TMainWindowHooks hooks;
    hooks.shell = std::make_shared<zrm_bench::QuietShell>();
    hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.dialogs = std::make_shared<QuietDialogs>();
    hooks.machine = machine;
    hooks.print = print;
    {
        auto form = std::make_unique<TForm1>(hooks);
        if (shown) {
            form->resize(1600, 1000);
            form->show();
            form->PCTabsPrint->setCurrentWidget(form->TSPrintPrinting);
        }
        if (!QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000)) {
            state.SkipWithError("the simulator did not come on line");
            return;
        }
        // The variable gives another image side for a shorter or longer run. Unset, not a number,
        // zero or negative, it leaves 4000.
        const int side = qEnvironmentVariableIntValue("ZRM_BENCH_PRINT_SIDE") > 0
                             ? qEnvironmentVariableIntValue("ZRM_BENCH_PRINT_SIDE")
                             : 4000;
        QImage image(side, side, QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            // Blocks of 50 x 40 px, one in three black: x = 120, y = 50 gives 2 + 1 = 3 and is
            // black, x = 60, y = 10 gives 1 + 0 and is white.
            for (int x = 0; x < image.width(); ++x)
                line[x] = ((x / 50 + y / 40) % 3 == 0) ? 0 : 255;
        }
        form->IEVPrinting->Layers().SetImage(0, image);
        TMarkerSet &m = print->Markers();
        // Gives the markers the state of a finished transform with scale and ratio 1, without
        // running one. The fields are set after Initialize() so that it cannot overwrite them.
        m.Initialize();
        m.IsTransformed = true;
        m.ScaleImage = 1;
        m.Results.scaleYtoXRatio = 1;

        for (auto _ : state) {
            {
                // Drops stamps from before the job; the lock is needed because the link's thread
                // is already running.
                std::lock_guard lock(taps.mutex);
                taps.requests.clear();
                taps.replies.clear();
            }
            const std::int64_t start = nowNs();
            print->PrintJob()->ButtonPrintSartClick();
            // The job advances through the main thread's event loop, so the wait has to keep that
            // loop running. It gives up after 120 s, and done is then false.
            const bool done =
                zrm_bench::RunEventLoop(120000, [&] { return !print->PrintJob()->Job().IsPrinting(); });
            const double seconds = double(nowNs() - start) / 1e9;
            state.SetIterationTime(seconds);
            // Held to the end of the iteration, as the link's thread may still add a request while
            // the vectors are read.
            std::lock_guard lock(taps.mutex);
            if (!done) {
                fprintf(stderr, "replies %zu requests %zu rows %d\n", taps.replies.size(),
                        taps.requests.size(), model.state().print.rowsDone);
                state.SkipWithError("the job did not end");
                break;
            }
            std::vector<double> latencyMs;
            // Pairs each request with the first unused reply that is not older, in one pass over
            // both lists. Requests at 10 and 20 ms with replies at 9, 12 and 21 ms skip the 9 and
            // give latencies of 2 and 1 ms. Requests left without a later reply are not counted.
            std::size_t j = 0;
            for (std::int64_t rq : taps.requests) {
                while (j < taps.replies.size() && taps.replies[j] < rq)
                    ++j;
                if (j == taps.replies.size())
                    break;
                latencyMs.push_back(double(taps.replies[j] - rq) / 1e6);
                ++j;
            }
            // Over the exchange: from the first data reply to the last.
            const double exchange =
                taps.replies.size() > 1 ? double(taps.replies.back() - taps.replies.front()) / 1e9 : seconds;
            state.counters["replies_per_s"] = double(taps.replies.size() - 1) / exchange;
            state.counters["replies"] = double(taps.replies.size());
            state.counters["latency_ms_median"] = percentile(latencyMs, 0.5);
            state.counters["latency_ms_p99"] = percentile(latencyMs, 0.99);
            state.counters["latency_ms_max"] = latencyMs.empty() ? 0.0 : percentile(latencyMs, 1.0);
            const auto jobs = model.printJobs();
            // The last job in the model is the one just run; its row count shows whether the whole
            // image was exposed.
            state.counters["rows_exposed"] = jobs.empty() ? 0.0 : double(jobs.back().rowY.size());
        }
        form->FormClose();
    }
    // Comes after the block that owns the form, so the form is closed and destroyed while the
    // temporary folder is still in force.
    SetProgramFolderOverride(QString());
}
// Runs once with the window hidden (0) and once shown (1). The reported time is the length of the
// job alone, without start-up and the making of the image.
BENCHMARK(BM_PrintJob)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return zrm_bench::RunWindowBenchmarks(argc, argv);
}
