// The controller poll of the main window against the controller simulator over
// loopback TCP, for 10 s once the controller is identified:
//   BM_Poll/latency_ms:0    reports sent per second and replies per second with
//                           a controller that answers at once
//   BM_Poll/latency_ms:200  the same with every reply 200 ms late, and the
//                           reports waiting unread at the simulator (sent by the
//                           program, not yet taken by the simulator): mean and
//                           largest, sampled every 20 ms
// Targets: at latency 0 the poll keeps its pace (about one report per 10 ms
// tick); at latency 200 no more than 2 reports ever wait at the simulator.
#include "AppPaths.h"
#include "BenchWindow.h"
#include "ControllerModel.h"
#include "SimServer.h"
#include "Unit1.h"
#include "Unit1Link.h"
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
#include <atomic>
#include <functional>

using namespace zrm;

namespace
{



int received(const zrmsim::ModelState &s)
{
    int n = 0;
    for (int c : s.received)
        n += c;
    return n;
}

void BM_Poll(benchmark::State &state)
{
    const int latencyMs = int(state.range(0));
    QTemporaryDir dir;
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
    zrmsim::Faults faults;
    faults.latencyMs = latencyMs;
    server.setFaults(faults);
    zrm_bench::WriteSimLinkSettings(dir.path());

    // Every report the program hands to the link.
    std::atomic<int> sent{0};
    TRouteApi api;
    api.send = [&sent](TRouteHandle h, const std::uint8_t *d, int len) {
        const int n = route_send(h, d, len);
        if (n == len)
            ++sent;
        return n;
    };
    auto machine = std::make_shared<TLinkJogBinding>(api);
    machine->SetTcpPort(server.port());
    TMainWindowHooks hooks;
    hooks.shell = std::make_shared<zrm_bench::QuietShell>();
    hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.machine = machine;
    {
        auto form = std::make_unique<TForm1>(hooks);
        if (!QTest::qWaitFor(
                [&] { return form->MachineLink()->McuIdentified() && form->TimUdateDataHID->isActive(); },
                30000)) {
            state.SkipWithError("the simulator did not come on line");
            return;
        }
        for (auto _ : state) {
            const int sent0 = sent.load();
            const zrmsim::ModelState s0 = model.state();
            const int rx0 = received(s0);
            const int replies0 = s0.received[zrmsim::cmd::SetX] + s0.received[zrmsim::cmd::SetY];
            double depthSum = 0;
            int depthMax = 0, samples = 0;
            QElapsedTimer clock;
            clock.start();
            zrm_bench::RunEventLoop(10000, [&] {
                const int depth = (sent.load() - sent0) - (received(model.state()) - rx0);
                depthMax = std::max(depthMax, depth);
                depthSum += depth;
                ++samples;
                return false;
            });
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            state.SetIterationTime(seconds);
            const zrmsim::ModelState s1 = model.state();
            state.counters["reports_per_s"] = double(sent.load() - sent0) / seconds;
            state.counters["replies_per_s"] =
                double(s1.received[zrmsim::cmd::SetX] + s1.received[zrmsim::cmd::SetY] - replies0) / seconds;
            state.counters["waiting_mean"] = samples ? depthSum / samples : 0.0;
            state.counters["waiting_max"] = depthMax;
        }
        form->FormClose();
    }
    SetProgramFolderOverride(QString());
}
BENCHMARK(BM_Poll)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return zrm_bench::RunWindowBenchmarks(argc, argv);
}
