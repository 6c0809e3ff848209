// The window's heavy operations on board-sized images, each timed from the click to
// its result shown, with the UI thread's longest stall meanwhile (a 5 ms heartbeat
// on the event loop):
//   - the layer operations of the import sheet (a move that grows the canvas,
//     Mirror X, Rotate +90, Negative, Delete) on a 300 x 400 mm board at 2400 dpi
//     (28347 x 37795 pixels) with two layers: stall <= 50 ms, shown <= 1.5 s;
//   - Apply of the image effects (median 11, thickness -30/-30) on 30000 x 40000:
//     stall <= 50 ms;
//   - the first Edit on that image (the copy that parts it from the original):
//     stall <= 50 ms.
// ZRM_BENCH_SCALE (default 1) scales every side, for machines without the memory
// (about 6 GB at scale 1).
#include "AppPaths.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "LayerModel.h"
#include "LayeredView.h"
#include "MainWindowHooks.h"
#include "PrintImageEffects.h"
#include "Unit1.h"
#include "Unit1Drawing.h"
#include "Unit1Layers.h"
#include "Unit1Print.h"
#include "Unit4.h"
#include "WorkMode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Quiet = zrm_bench::QuietShell;
using Lines = zrm_bench::LogLines;

double scale()
{
    bool ok = false;
    const double s = qEnvironmentVariable("ZRM_BENCH_SCALE").toDouble(&ok);
    return ok && s > 0 && s <= 1 ? s : 1.0;
}

int scaled(int n)
{
    return std::max(16, int(n * scale()));
}

struct Figure {
    const char *what;
    double shownMs;
    double stallMs;
    double shownTarget; // 0: no target for the time
};

// Runs `start` and then the event loop until `done`, watching the loop's beat.
Figure measure(const char *what, const std::function<void()> &start, const std::function<bool()> &done,
               double shownTarget)
{
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    zrm_bench::TLoopBeat beat;
    start();
    beat.Note(); // the click itself
    while (!done() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    beat.Stop();
    return {what, ms, beat.LongestMs(), shownTarget};
}

std::unique_ptr<TForm1> makeForm()
{
    zrm::TMainWindowHooks hooks;
    hooks.shell = std::make_shared<Quiet>();
    hooks.print = std::make_shared<zrm::TPrintBinding>();
    hooks.dialogs = std::make_shared<Lines>();
    auto form = std::make_unique<TForm1>(hooks);
    form->resize(1920, 1080);
    form->show();
    QCoreApplication::processEvents();
    return form;
}

QImage board(int w, int h, int value)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(value);
    // Some structure, so that nothing is uniform by accident.
    for (int y = 0; y < h; y += 97)
        std::fill_n(img.scanLine(y), w, uchar(255 - value));
    return img;
}

std::vector<Figure> layerOps()
{
    std::vector<Figure> out;
    auto form = makeForm();
    zrm::TLayersArea &area = *zrm::LayersAreaOf(*form);
    zrm::TLayerModel &layers = form->IEVLayers->Layers();
    const int w = scaled(28347), h = scaled(37795);
    const int top = layers.AddLayer(board(w, h, 0), QStringLiteral("VNX0Y0#/pcb/top.gbr"));
    const int drill = layers.AddLayer(board(w, h, 255), QStringLiteral("VBX0Y0#/pcb/board.drl"));
    area.UpdateCanvasSize(nullptr, 50);
    area.FillLayerListBox();
    form->IEVLayers->Fit();
    QCoreApplication::processEvents();
    auto idle = [&area] { return !area.LayerWorkPending(); };
    auto click = [&form](const char *name) {
        form->Control<QPushButton>(QString::fromLatin1(name))->click();
    };

    out.push_back(measure(
        "layer moved (canvas grows)",
        [&] {
            area.IEVLayersMouseDown(Qt::LeftButton, QPoint(100, 100));
            layers.SetPos(drill, layers.Layer(drill).PosX - 2000, layers.Layer(drill).PosY - 1000);
            area.IEVLayersLayerNotify(drill, zrm::TLayerEvent::Moved);
        },
        idle, 1500));
    form->IEVLayers->SetLayersCurrent(drill);
    out.push_back(measure("Mirror X", [&] { click("spSkinButton6"); }, idle, 1500));
    out.push_back(measure("Negative", [&] { click("spSkinButton5"); }, idle, 1500));
    out.push_back(measure("Rotate +90", [&] { click("spSkinButton20"); }, idle, 1500));
    struct Yes : zrm::IMessageDialog {
        bool ShowMessageDialog(const QString &, bool) override { return true; }
    } yes;
    zrm::SetMessageDialog(&yes);
    form->ListBoxImageLayers->setCurrentRow(0);
    out.push_back(measure("Delete", [&] { click("ButtonLayerDelete"); }, idle, 1500));
    zrm::SetMessageDialog(nullptr);
    Q_UNUSED(top);
    form.reset();
    return out;
}

std::vector<Figure> effectsAndEdit()
{
    std::vector<Figure> out;
    auto form = makeForm();
    const int w = scaled(30000), h = scaled(40000);
    *form->FPrintOriginalImage = board(w, h, 255);
    form->IEVPrinting->Layers().SetImage(0, *form->FPrintOriginalImage);
    zrm::EnsurePrintLayersExist(form->IEVPrinting->Layers());
    form->PCTabsPrint->setCurrentWidget(form->TSPrintEditing);
    QCoreApplication::processEvents();
    zrm::TDrawingArea &drawing = *zrm::PrintBindingOf(*form)->Drawing();
    form->Control<QSlider>(QStringLiteral("TrackBarDilateKSX"))->setValue(30);
    form->Control<QSlider>(QStringLiteral("TrackBarDilateKSY"))->setValue(30);
    form->Control<QSlider>(QStringLiteral("TrackBarNoiseReductionKS"))->setValue(5);
    out.push_back(measure(
        "Apply (median 11, thickness -30/-30)",
        [&] { form->Control<QPushButton>(QStringLiteral("ButtonApplyImageEffects"))->click(); },
        [&] { return drawing.WorkersRunning() == 0; }, 0));
    // Edit parts the shown image from the original: the effect gave it its own
    // pixels, so the original goes back into the view first (shared again).
    form->IEVPrinting->Layers().SetImage(0, *form->FPrintOriginalImage);
    QCoreApplication::processEvents();
    out.push_back(measure(
        "first Edit (the copy)",
        [&] { form->Control<QPushButton>(QStringLiteral("ButtonDrawingEnable"))->click(); },
        [&] { return drawing.WorkersRunning() == 0; }, 0));
    form.reset();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    zrm::SetProgramFolderOverride(dir.path());
    zrm::WorkMode = 1;
    std::vector<Figure> all = layerOps();
    for (const Figure &f : effectsAndEdit())
        all.push_back(f);
    zrm::SetProgramFolderOverride(QString());

    std::printf("\nscale %.2f of the full sizes\n", scale());
    bool ok = true;
    for (const Figure &f : all) {
        const bool stallOk = f.stallMs <= 50;
        const bool shownOk = f.shownTarget <= 0 || f.shownMs <= f.shownTarget;
        ok &= stallOk && shownOk;
        if (f.shownTarget > 0)
            std::printf("  %-38s shown %7.0f ms (target <= %.0f)  longest UI stall %6.1f ms (target <= 50)  %s\n",
                        f.what, f.shownMs, f.shownTarget, f.stallMs, stallOk && shownOk ? "ok" : "MISSED");
        else
            std::printf("  %-38s done  %7.0f ms                 longest UI stall %6.1f ms (target <= 50)  %s\n",
                        f.what, f.shownMs, f.stallMs, stallOk ? "ok" : "MISSED");
    }
    std::printf("%s\n", ok ? "All targets met." : "Some targets MISSED.");
    return 0;
}
