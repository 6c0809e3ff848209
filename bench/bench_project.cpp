// A project of 30000 x 40000 calibration and print images and the original
// (1.2 Gpx each, board-like: white with traces and pads): the save and the load
// on the worker, with the peak resident memory, and the longest pause of the
// event loop (a 10 ms timer) while they run and while the loaded layers are put
// into layer models, as the window does. ZRM_BENCH_PROJECT_SCALE=2 halves both
// sides (a quick run). Prints the figures against the targets at the end.
#include "BenchTiming.h"
#include "LayerModel.h"
#include "ProjectStorage.h"
#include "ProjectWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace zrm;

namespace
{

int scale()
{
    const char *s = std::getenv("ZRM_BENCH_PROJECT_SCALE");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 1;
}
const int kWidth = 30000 / scale();
const int kHeight = 40000 / scale();

struct Figures {
    double saveSeconds = -1, loadSeconds = -1, peakBytes = -1, fileBytes = -1;
    double longestPauseMs = -1, applyMs = -1;
} figures;

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakResidentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return -1;
}

QImage board(int seed)
{
    QImage img(kWidth, kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kHeight; ++y) {
        uchar *row = img.scanLine(y);
        const bool trace = (y + seed) % 50 == 0;
        for (int x = 0; x < kWidth; ++x)
            row[x] =
                trace || (x + seed) % 50 == 0 || ((x / 200 + y / 200) % 7 == 0 && x % 200 < 60) ? 0 : 255;
    }
    return img;
}

TLayer layer(const QImage &img, const char *name)
{
    TLayer l;
    l.Image = img;
    l.Name = QString::fromLatin1(name);
    l.Width = img.width();
    l.Height = img.height();
    return l;
}

// Runs a job on the project worker while the event loop ticks every 10 ms; the
// longest gap between ticks goes into `pause`.
double runOnWorker(const std::function<void(const std::atomic<bool> &)> &job, double *pause)
{
    TProjectWorker worker;
    QElapsedTimer total;
    bool done = false;
    total.start();
    zrm_bench::TLoopBeat beat(10);
    worker.Start(job, [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    *pause = std::max(*pause, beat.LongestMs());
    return double(total.nsecsElapsed()) / 1e9;
}

void BM_ProjectSaveAndLoad(benchmark::State &state)
{
    const QString file = QDir::temp().absoluteFilePath(QStringLiteral("bench_project.zrm"));
    TProjectContents in;
    in.Settings = TProjectSettings{};
    in.Markers = TMarkerSet{};
    in.Calibration = QVector<TLayer>{layer(board(0), "merged")};
    in.Print = QVector<TLayer>{layer(board(7), "X1")};
    in.Layers = QVector<TLayer>{layer(QImage(100, 100, QImage::Format_Grayscale8), "background")};
    in.Original = in.Print->front().Image;
    TProjectStorage storage;
    for (auto _ : state) {
        double pause = 0;
        resetPeak();
        QString error;
        bool ok = false;
        figures.saveSeconds = runOnWorker(
            [&](const std::atomic<bool> &cancel) {
                ok = storage.SaveAllToZipFile(file, in, &error, &cancel);
            },
            &pause);
        if (!ok)
            state.SkipWithError(error.toUtf8().constData());
        figures.fileBytes = double(QFileInfo(file).size());
        // The load decodes while the old images are still held, as in the window.
        TProjectContents out;
        figures.loadSeconds = runOnWorker(
            [&](const std::atomic<bool> &cancel) {
                ok = storage.LoadAllFromZipFile(file, &out, &error, &cancel);
            },
            &pause);
        if (!ok || !out.Calibration || out.Calibration->front().Image != in.Calibration->front().Image)
            state.SkipWithError("the loaded project differs");
        QElapsedTimer apply;
        apply.start();
        TLayerModel calibration, print;
        calibration.InsertLayer(0, out.Calibration->front());
        print.InsertLayer(0, out.Print->front());
        figures.applyMs = double(apply.nsecsElapsed()) / 1e6;
        figures.peakBytes = peakResidentBytes();
        figures.longestPauseMs = pause;
    }
    QFile::remove(file);
    state.counters["save_s"] = figures.saveSeconds;
    state.counters["load_s"] = figures.loadSeconds;
    state.counters["peak_GB"] = figures.peakBytes / 1e9;
}
BENCHMARK(BM_ProjectSaveAndLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d x %d calibration, print and original images\n", kWidth, kHeight);
    std::printf("save       %7.2f s   (target <= 20 s on 8 cores)\n", figures.saveSeconds);
    std::printf("load       %7.2f s   (target <= 15 s on 8 cores)\n", figures.loadSeconds);
    std::printf("file       %7.1f MB\n", figures.fileBytes / 1e6);
    std::printf("peak RSS   %7.2f GB  (inputs %.2f GB, held while the load decodes)\n",
                figures.peakBytes / 1e9, 3.0 * kWidth * kHeight / 1e9);
    std::printf("event loop %7.1f ms  longest pause during save and load (target < 100 ms)\n",
                figures.longestPauseMs);
    std::printf("apply      %7.1f ms  loaded layers into the models (target < 100 ms)\n", figures.applyMs);
    benchmark::Shutdown();
    return 0;
}
