// The camera view with the local camera: a scripted capture delivers 1920 x 1080
// frames at 30 fps with both flips and the 90-degree turn on; the main thread's
// time per frame (frame intake into layer 0, layer upkeep, repaint of the view at
// fit) is measured in the real main window. Target: at most 10 ms per frame.
#include "../tests/vision/FakeCapture.h"
#include "AppPaths.h"
#include "IniFile.h"
#include "LayeredView.h"
#include "Unit1.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "WorkMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{

struct Shell : zrm::TShellHooks {
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
};

// A binding whose frame step is timed, repaint included.
struct TimedVision : zrm::TVisionBinding {
    using TVisionBinding::TVisionBinding;
    std::vector<double> mainMs;
    void FrameArrived(TForm1 &form, const QImage &frame) override
    {
        const auto start = std::chrono::steady_clock::now();
        TVisionBinding::FrameArrived(form, frame);
        form.IEVCamera->viewport()->repaint();
        mainMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
};

void BM_LocalStream(benchmark::State &state)
{
    QTemporaryDir dir;
    zrm::SetProgramFolderOverride(dir.path());
    zrm::WorkMode = 1;
    QDir().mkpath(dir.filePath("settings"));
    zrm::IniFile ini(dir.filePath("settings/setting.ini"));
    ini.WriteBool("Camera", "Cam_UsePythonBridge", false);
    ini.WriteBool("Camera", "Cam_FlipH", true);
    ini.WriteBool("Camera", "Cam_FlipV", true);
    ini.WriteInteger("Camera", "Cam_RotateDeg", 1);
    ini.WriteInteger("Camera", "Cam_ResolutionIndex", 0);
    ini.Save();

    zrm::test::TFakeCapture *capture = nullptr;
    auto vision = std::make_shared<TimedVision>(std::shared_ptr<zrm::TBridgeClock>(), [&capture] {
        auto c = std::make_unique<zrm::test::TFakeCapture>();
        capture = c.get();
        return c;
    });
    vision->SetServerPort(1);
    zrm::TMainWindowHooks hooks;
    hooks.shell = std::make_shared<Shell>();
    hooks.vision = vision;
    hooks.settings = std::make_shared<zrm::TSettingsBinding>();
    auto form = std::make_unique<TForm1>(hooks);
    capture->inputs = {{"Bench Camera", {zrm::test::Mode(1920, 1080)}}};
    form->show();
    auto *box = form->Control<QCheckBox>("CBVideoStartStop");
    box->setChecked(true);
    emit box->clicked(true);

    QImage raw(1920, 1080, QImage::Format_RGB888);
    for (int y = 0; y < raw.height(); ++y)
        for (int x = 0; x < raw.width(); ++x)
            raw.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    QTimer camera;
    camera.setTimerType(Qt::PreciseTimer);
    QObject::connect(&camera, &QTimer::timeout, [&] { capture->Push(raw); });
    camera.start(33);

    for (auto _ : state) {
        vision->mainMs.clear();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(t.elapsed() / 1000.0);
    }
    camera.stop();
    // The first frame also sizes layers 1 and 2 to the turned frame; it is shown apart.
    const double first = vision->mainMs.empty() ? 0 : vision->mainMs.front();
    std::vector<double> v(vision->mainMs.begin() + (vision->mainMs.empty() ? 0 : 1), vision->mainMs.end());
    std::sort(v.begin(), v.end());
    const double median = v.empty() ? 0 : v[v.size() / 2];
    const double p95 = v.empty() ? 0 : v[v.size() * 95 / 100];
    const double worst = v.empty() ? 0 : v.back();
    state.counters["fps"] = double(vision->mainMs.size()) / 3.0;
    state.counters["first_frame_ms"] = first;
    state.counters["main_ms_median"] = median;
    state.counters["main_ms_p95"] = p95;
    state.counters["main_ms_max"] = worst;
    const QSize shown = form->IEVCamera->Layer(0).Image.size();
    std::printf("frames %zu, layer 0 %dx%d, main thread per frame: first (layers sized) %.2f ms; then median "
                "%.2f ms, p95 %.2f ms, max %.2f ms (target <= 10 ms): %s\n",
                vision->mainMs.size(), shown.width(), shown.height(), first, median, p95, worst,
                worst <= 10.0 ? "met" : "MISSED");
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
BENCHMARK(BM_LocalStream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
