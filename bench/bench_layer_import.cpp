// The Gerber import of a 300 x 400 mm board at 2400 dpi (28347 x 37795 pixels) in
// the main window, from the click to the layer shown, through plotvek; meanwhile the
// UI thread's event loop is watched for stalls. Targets: at most 5 s on 8 cores,
// no stall over 100 ms.
#include "AppPaths.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "FileDialogs.h"
#include "LayerModel.h"
#include "LayeredView.h"
#include "MainWindowHooks.h"
#include "Unit1.h"
#include "Unit1Import.h"
#include "Unit1Print.h"
#include "WorkMode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace
{

using Quiet = zrm_bench::QuietShell;
using Lines = zrm_bench::LogLines;

// Filled by the benchmark and printed by main after the run. The negative defaults mean "not
// measured", and a size left empty is what main takes for a failed import.
struct Figures {
    double seconds = -1;
    double maxGapMs = -1;
    QSize size;
    QStringList log;
} figures;

// A board of 300 x 400 mm: outline, a grid of tracks every 5 mm, a pad at every crossing.
QByteArray makeBoard()
{
    // FSLAX46Y46 with MOMM means absolute millimetre coordinates with six decimals, leading zeros
    // dropped, so one unit is 1e-6 mm.
    QByteArray g =
        "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.250000*%\n%ADD11C,1.500000*%\n%ADD12R,2.000000X2.000000*%\n";
    // Millimetres to file units: 295 mm becomes 295000000.
    auto coord = [](double mm) { return QByteArray::number(qint64(mm * 1000000)); };
    g += "D10*\n";
    g += "X0Y0D02*\nX" + coord(300) + "Y0D01*\nX" + coord(300) + "Y" + coord(400) + "D01*\nX0Y" + coord(400) +
         "D01*\nX0Y0D01*\n";
    // The tracks run at y = 5 to 395 and x = 5 to 295, that is 79 across and 59 up, which gives 79
    // x 59 = 4661 crossings for the pads below.
    for (double y = 5; y < 400; y += 5)
        g += "X" + coord(5) + "Y" + coord(y) + "D02*\nX" + coord(295) + "Y" + coord(y) + "D01*\n";
    for (double x = 5; x < 300; x += 5)
        g += "X" + coord(x) + "Y" + coord(5) + "D02*\nX" + coord(x) + "Y" + coord(395) + "D01*\n";
    g += "D11*\n";
    for (double y = 5; y < 400; y += 5)
        for (double x = 5; x < 300; x += 5)
            g += "X" + coord(x) + "Y" + coord(y) + "D03*\n";
    // The one square pad sits on the crossing at (150, 200) and covers the 1.5 mm round pad
    // already flashed there.
    g += "D12*\nX" + coord(150) + "Y" + coord(200) + "D03*\nM02*\n";
    return g;
}

// The open dialog's stand-in: always the board.
struct FixedPick : zrm::IFileDialogRunner {
    explicit FixedPick(QString f) : file(std::move(f)) {}
    std::optional<QString> Run(QWidget *, const zrm::TFileDialogRequest &) override { return file; }
    QString file;
};

void BM_GerberImport2400(benchmark::State &state)
{
    // Serves as the program folder and holds the board; it is deleted when the function returns,
    // so it must outlive the window.
    QTemporaryDir dir;
    zrm::SetProgramFolderOverride(dir.path());
    zrm::WorkMode = 1;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("board.gbr"));
    {
        // The inner scope closes the file, so the whole board is on disk before the import reads
        // it.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(makeBoard());
    }
    for (auto _ : state) {
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Quiet>();
        hooks.print = std::make_shared<zrm::TPrintBinding>();
        auto lines = std::make_shared<Lines>();
        hooks.dialogs = lines;
        auto form = std::make_unique<TForm1>(hooks);
        form->resize(1920, 1080);
        form->show();
        // Lets the new window finish its first events before the clock starts, so opening it is
        // not counted.
        QCoreApplication::processEvents();
        zrm::TImportArea &import = *zrm::ImportAreaOf(*form);
        FixedPick pick(file);
        // The runner is a plain pointer to a local: it is cleared again below before pick goes out
        // of scope.
        zrm::SetFileDialogRunner(&pick);
        form->Control<QLineEdit>(QStringLiteral("EGerberDPI"))->setText(QStringLiteral("2400"));

        QElapsedTimer clock;
        clock.start();
        zrm_bench::TLoopBeat beat;
        form->Control<QPushButton>(QStringLiteral("BGerberImport"))->click();
        // Each turn handles events for up to 5 ms, which keeps the beat ticking; after 120 s the
        // wait is given up.
        while (import.Running() > 0 && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The layer shown: the view has painted it.
        form->IEVLayers->Update();
        QCoreApplication::processEvents();
        const double seconds = clock.nsecsElapsed() / 1e9;
        beat.Stop();
        state.SetIterationTime(seconds);
        figures.seconds = seconds;
        figures.maxGapMs = beat.LongestMs();
        const zrm::TLayerModel &layers = form->IEVLayers->Layers();
        // The import is looked for in layer 1, so a model with one layer or none leaves the size
        // empty.
        figures.size = layers.Count() > 1 ? layers.Layer(1).Image.size() : QSize();
        figures.log = lines->lines;
        // The window goes first, while the dialog runner and the program folder it may use still
        // exist.
        form.reset();
        zrm::SetFileDialogRunner(nullptr);
    }
    zrm::SetProgramFolderOverride(QString());
}
// One import is run, and the reported time is the one given to SetIterationTime, so building the
// window stays out of it.
BENCHMARK(BM_GerberImport2400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.size.isEmpty())
        std::printf("\nimport failed:\n%s\n", qPrintable(figures.log.join(QLatin1Char('\n'))));
    std::printf("\nlayer %d x %d px\n", figures.size.width(), figures.size.height());
    std::printf("click to layer shown: %.2f s (target <= 5 s on 8 cores)\n", figures.seconds);
    std::printf("longest UI-thread stall: %.1f ms (target <= 100 ms)\n", figures.maxGapMs);
    return 0;
}
