// Packing a data set: 100 pairs of 1920 x 1080 camera-like JPEGs (quality 100, as
// the panel saves them) with their point files into one pack, as pack-and-send
// does it (written, read back and checked, the sources deleted). The sources are
// copied back between runs, outside the timing. Prints the figures against the
// target at the end.
#include "UImageDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace zrm;

namespace
{

constexpr int kPairs = 100;

struct Figures {
    double bestSeconds = -1, worstSeconds = -1, sourceBytes = 0, packBytes = 0;
} figures;

// A board under a camera: a gradient, copper pads and holes, sensor noise.
QImage cameraFrame(int seed)
{
    QImage img(1920, 1080, QImage::Format_RGB888);
    QRandomGenerator rng{quint32(seed)};
    QPainter p(&img);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(40, 90, 50));
    g.setColorAt(1, QColor(70, 120, 60));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        const QPointF c(rng.bounded(1920), rng.bounded(1080));
        p.setBrush(QColor(190, 140, 70));
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, 30, 30);
        p.setBrush(QColor(20, 20, 20));
        p.drawEllipse(c, 12, 12);
    }
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < img.width() * 3; ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(rng.bounded(17)) - 8, 0, 255));
    }
    return img;
}

struct Sources {
    QTemporaryDir dir;
    QString originals, folder;
    QStringList names;
    Sources()
    {
        originals = dir.filePath("originals");
        folder = dir.filePath("ImageDataSet");
        QDir().mkpath(originals);
        QDir().mkpath(folder);
        for (int i = 0; i < kPairs; ++i) {
            const QString base = QStringLiteral("bench_20240131_142530_%1").arg(i, 8, 16, QChar('0'));
            cameraFrame(i).save(originals + "/" + base + ".jpg", "JPG", 100);
            QFile txt(originals + "/" + base + ".txt");
            txt.open(QIODevice::WriteOnly);
            txt.write("0 0.500000 0.500000 0.057500 0.076667\r\n");
            names << base + ".jpg" << base + ".txt";
            figures.sourceBytes += QFileInfo(originals + "/" + base + ".jpg").size() + txt.size();
        }
    }
    void restore() const
    {
        for (const QString &f : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + "/" + f);
        for (const QString &n : names)
            QFile::copy(originals + "/" + n, folder + "/" + n);
    }
};

void BM_PackHundredPairs(benchmark::State &state)
{
    static Sources sources;
    TImageDataSetManager manager("bench", sources.folder);
    for (auto _ : state) {
        state.PauseTiming();
        sources.restore();
        const QStringList images = manager.ImageFiles();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const TDataSetPackRun run =
            TImageDataSetManager::PackImages(sources.folder, "bench", images, QDateTime::currentDateTime());
        const double s = clock.nsecsElapsed() / 1e9;
        if (run.packs.size() != 1 || !run.packs[0].packed) {
            state.SkipWithError("the pack was not made");
            return;
        }
        figures.packBytes = double(QFileInfo(run.packs[0].zipPath).size());
        figures.bestSeconds = figures.bestSeconds < 0 ? s : std::min(figures.bestSeconds, s);
        figures.worstSeconds = std::max(figures.worstSeconds, s);
    }
}
BENCHMARK(BM_PackHundredPairs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d pairs of 1920 x 1080 JPEGs (quality 100), %.1f MB\n", kPairs,
                figures.sourceBytes / 1e6);
    std::printf("pack     %6.2f s best, %.2f s worst   (target <= 3 s; on the packing worker)\n",
                figures.bestSeconds, figures.worstSeconds);
    std::printf("archive  %6.1f MB\n", figures.packBytes / 1e6);
    return 0;
}
