// The layered view with a 30000 x 40000 grey layer (1.2 Gpx): preview levels built on
// the view's worker, repaints of a 1920 x 1080 view at several zooms, a 999-pixel edit
// shown, the pen of the editing sheet (the copy that parts the shown image from the
// original print image taken at Edit, then 999-pixel stamps shown), and the merge of
// three such layers on a worker; meanwhile the UI thread's
// event loop is watched for stalls. Prints the figures against the targets at the end.
#include "BenchTiming.h"
#include "DrawingOps.h"
#include "LayerModel.h"
#include "LayeredView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

constexpr int kWidth = 30000;
constexpr int kHeight = 40000;

struct Figures {
    double cacheSeconds = -1;
    double cacheMaxGapMs = -1;
    double repaintWorstMs = 0;
    double editWorstMs = 0;
    double editPressMs = -1;
    double stampWorstMs = 0;
    double mergeSeconds = -1;
    double mergeMaxGapMs = -1;
} figures;

zrm::TLayeredView *view = nullptr;
QImage board;

// A board-like image: white with one-pixel traces every 50 pixels and pads.
QImage makeBoard()
{
    QImage img(kWidth, kHeight, QImage::Format_Grayscale8);
    if (img.isNull())
        return img;
    std::vector<std::thread> pool;
    const int n = 8;
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&img, t] {
            for (int y = t; y < kHeight; y += n) {
                uchar *row = img.scanLine(y);
                if (y % 50 == 0) {
                    std::fill(row, row + kWidth, uchar(0));
                    continue;
                }
                std::fill(row, row + kWidth, uchar(255));
                for (int x = 0; x < kWidth; x += 50)
                    row[x] = 0;
                if (y % 400 < 20)
                    for (int x = 200; x < kWidth; x += 400)
                        std::fill(row + x, row + std::min(kWidth, x + 20), uchar(0));
            }
        });
    for (std::thread &t : pool)
        t.join();
    return img;
}

// Runs the event loop until `done` says so, and returns the longest gap between two
// ticks of a 5 ms timer: how long the UI thread was kept from its events.
template <class Done> double watchUiThread(Done done)
{
    zrm_bench::TLoopBeat beat;
    QTimer check;
    QEventLoop loop;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return beat.LongestMs();
}

void BM_PreviewCacheOnWorker(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        view->Layers().SetImage(0, board);
        board = QImage(); // the view holds the only reference: edits write in place
        const double gap = watchUiThread([] { return view->PreviewCacheReady(); });
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        figures.cacheSeconds = s;
        figures.cacheMaxGapMs = gap;
        state.counters["ui_max_gap_ms"] = gap;
    }
}

void BM_Repaint1920x1080(benchmark::State &state)
{
    const double zoom = state.range(0) / 10000.0;
    if (zoom <= 0)
        view->Fit();
    else
        view->SetZoom(zoom);
    int step = 0;
    for (auto _ : state) {
        // A new place each time, so nothing is painted from a previous frame.
        view->ScrollTo(QPointF((step * 7919) % kWidth, (step * 104729) % kHeight));
        ++step;
        const auto t0 = std::chrono::steady_clock::now();
        view->viewport()->repaint();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        figures.repaintWorstMs = std::max(figures.repaintWorstMs, s * 1e3);
    }
    state.SetLabel(zoom <= 0 ? "fit" : ("zoom " + std::to_string(zoom)));
}

void BM_Edit999Shown(benchmark::State &state)
{
    view->SetZoom(state.range(0) / 10000.0);
    zrm::TLayerModel &m = view->Layers();
    int step = 0;
    for (auto _ : state) {
        const QRect r(1000 + (step * 3001) % (kWidth - 3000), 1000 + (step * 5003) % (kHeight - 3000), 999,
                      999);
        ++step;
        view->ScrollTo(QPointF(r.center()) - QPointF(960, 540) / view->Zoom());
        const auto t0 = std::chrono::steady_clock::now();
        QImage *img = m.EditImage(0);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill(img->scanLine(y) + r.left(), img->scanLine(y) + r.right() + 1,
                      uchar(step & 1 ? 0 : 255));
        m.EditDone(0, r);
        view->viewport()->repaint();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        figures.editWorstMs = std::max(figures.editWorstMs, s * 1e3);
    }
}

// The print view's layer 0 shares its pixels with the original print image until
// Edit parts them; then each 999-pixel stamp writes and rebuilds only its box.
void BM_PenStamp999Shown(benchmark::State &state)
{
    view->SetZoom(state.range(0) / 10000.0);
    zrm::TLayerModel &m = view->Layers();
    const QImage original = m.Layer(0).Image; // shared, as after a generation
    {
        const auto t0 = std::chrono::steady_clock::now();
        QImage *img = m.EditImage(0);
        img->bits();
        m.EditDone(0, QRect(0, 0, 1, 1));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        figures.editPressMs = std::max(figures.editPressMs, s * 1e3);
    }
    int step = 0;
    for (auto _ : state) {
        const QPoint at(1500 + (step * 3001) % (kWidth - 3000), 1500 + (step * 5003) % (kHeight - 3000));
        ++step;
        view->ScrollTo(QPointF(at) - QPointF(960, 540) / view->Zoom());
        const auto t0 = std::chrono::steady_clock::now();
        QImage *img = m.EditImage(0);
        const QRect r = zrm::StampPen(*img, at.x(), at.y(), 999, step & 1, step & 2 ? 0 : 255);
        m.EditDone(0, r);
        view->viewport()->repaint();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        figures.stampWorstMs = std::max(figures.stampWorstMs, s * 1e3);
    }
    if (m.Layer(0).Image.constBits() == original.constBits())
        state.SkipWithError("the stamps wrote into the original");
}

void BM_MergeThreeLayersOnWorker(benchmark::State &state)
{
    const QImage board = view->Layer(0).Image; // after the edits: nothing writes it any more
    zrm::TLayerModel m;
    m.SetImage(0, board);
    m.AddLayer(board);
    const int transparent = m.AddLayer(board);
    m.SetAlpha(transparent, board); // black is transparent: the alpha is the image itself
    const QVector<zrm::TLayer> snapshot = m.Snapshot();
    for (auto _ : state) {
        zrm::TMergeResult result;
        std::atomic<bool> finished{false};
        QElapsedTimer t;
        t.start();
        std::thread worker([&] {
            result = zrm::MergeLayers(snapshot, 8); // the target is for 8 cores
            finished = true;
        });
        const double gap = watchUiThread([&] { return finished.load(); });
        worker.join();
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        figures.mergeSeconds = s;
        figures.mergeMaxGapMs = gap;
        state.counters["ui_max_gap_ms"] = gap;
        if (result.Error != zrm::TMergeError::None)
            state.SkipWithError("merge refused");
    }
}

void report(const char *what, double value, double target, const char *unit)
{
    std::printf("  %-46s %9.1f %-2s  target <= %6.1f %-2s  %s\n", what, value, unit, target, unit,
                value >= 0 && value <= target ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Making a %d x %d grey board...\n", kWidth, kHeight);
    board = makeBoard();
    if (board.isNull()) {
        std::fprintf(stderr, "not enough memory for the board image\n");
        return 1;
    }
    auto widget = std::make_unique<zrm::TLayeredView>();
    view = widget.get();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(1920, 1080);
    view->show();
    QApplication::processEvents();

    benchmark::RegisterBenchmark("PreviewCacheOnWorker", BM_PreviewCacheOnWorker)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (int zoom : {0, 100, 400, 1250, 2500, 5000, 10000, 40000, 160000})
        benchmark::RegisterBenchmark("Repaint1920x1080", BM_Repaint1920x1080)
            ->Arg(zoom)
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    for (int zoom : {250, 10000})
        benchmark::RegisterBenchmark("Edit999Shown", BM_Edit999Shown)
            ->Arg(zoom)
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    for (int zoom : {250, 10000})
        benchmark::RegisterBenchmark("PenStamp999Shown", BM_PenStamp999Shown)
            ->Arg(zoom)
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MergeThreeLayersOnWorker", BM_MergeThreeLayersOnWorker)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nLayered view, %d x %d grey layer, %u cores:\n", kWidth, kHeight,
                std::thread::hardware_concurrency());
    report("preview levels built on the worker", figures.cacheSeconds, 1.5, "s");
    report("UI thread's longest stall meanwhile", figures.cacheMaxGapMs, 50, "ms");
    report("repaint of 1920 x 1080, worst of all zooms", figures.repaintWorstMs, 20, "ms");
    report("999-px edit shown, worst", figures.editWorstMs, 20, "ms");
    std::printf("  %-46s %9.1f ms  (once, when Edit is pressed)\n", "copy parting the image from the original",
                figures.editPressMs);
    report("999-px pen stamp shown, worst", figures.stampWorstMs, 20, "ms");
    report("merge of three layers on a worker, 8 threads", figures.mergeSeconds, 3, "s");
    report("UI thread's longest stall meanwhile", figures.mergeMaxGapMs, 50, "ms");
    widget.reset();
    return 0;
}
