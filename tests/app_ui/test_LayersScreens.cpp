// Screenshots of the layer list, the layer view and the merged calibration view
// for a look by eye; runs only when ZRM_SCREENSHOT_DIR names a folder, on a real
// X display, e.g. (one line)
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24"
//   build/bin/app_ui_tests --gtest_filter='LayersScreens.*'
#include "AppPaths.h"
#include "LayerNameUtils.h"
#include "Unit1.h"
#include "Unit1Layers.h"
#include "Unit3.h"
#include "WorkMode.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// A board-like layer: tracks and pads in black on white.
QImage board(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 6));
    for (int i = 0; i < 12; ++i) {
        // Spreads the tracks with a remainder, so the same seed gives the same picture. For h =
        // 400 and seed 1 the first is at 20 + 11 = 31, and y stays within 20 to 379. The height
        // must be above 40 and the width above 60, or a remainder here or below has no valid
        // divisor.
        const int y = 20 + (i * 37 + seed * 11) % (h - 40);
        p.drawLine(20, y, w - 20 - (i * 23) % 80, y);
    }
    p.setBrush(Qt::black);
    for (int i = 0; i < 20; ++i)
        p.drawEllipse(QPoint(30 + (i * 53 + seed * 7) % (w - 60), 30 + (i * 29) % (h - 60)), 9, 9);
    return img;
}

} // namespace

// Little is asserted here: the pictures are for the eye, and a failed check mostly means that a
// shot could not be taken.
TEST(LayersScreens, LayerViewAndMergedImage)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    zrm::SetProgramFolderOverride(programFolder.path());
    zrm::WorkMode = 2;
    QDir().mkpath(out);

    auto form = std::make_unique<TForm1>();
    form->move(0, 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TForm1 &f = *form;
    zrm::TLayersArea &area = *zrm::LayersAreaOf(f);
    zrm::TLayerModel &layers = f.IEVLayers->Layers();
    const struct {
        const char *name;
        QPoint pos;
        int seed;
    } added[] = {{"VNX0Y0#/home/op/pcb/top_copper.gbr", {0, 0}, 1},
                 {"VBX0Y0#/home/op/pcb/silkscreen.gbr", {120, 80}, 2},
                 {"HWX0Y0[MX]#C:\\pcb\\old\\drill.drl", {300, 200}, 3}};
    for (const auto &a : added) {
        // The layers go straight into the model, so the canvas size and the list are brought up to
        // date by hand after the loop.
        const int i = layers.AddLayer(board(600, 400, a.seed), a.name);
        layers.SetPos(i, a.pos.x(), a.pos.y());
    }
    zrm::ApplyLayerTransparency(layers, 2, 'N');
    zrm::ApplyLayerTransparency(layers, 2, 'B');
    area.UpdateCanvasSize(nullptr, 50);
    area.FillLayerListBox();

    auto shoot = [&](const QString &name) {
        // Lets the window repaint before the shot.
        QTest::qWait(300);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        // ImageMagick's import takes the whole screen, so other windows of the program are in the
        // picture too. A result other than 0 also covers a tool that could not be started.
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    // The second language starts from what the first left, including the layer moved by the drag.
    for (int lang : {0, 1}) {
        const QString suffix = lang == 0 ? QStringLiteral("ru") : QStringLiteral("en");
        f.ComboBoxLang->setCurrentIndex(lang);
        // Called directly, since setting an index that is already current emits no signal.
        f.ComboBoxLangChange();
        f.PCTabsPrint->setCurrentWidget(f.TSPrintImport);
        f.ListBoxImageLayers->setCurrentRow(1);
        area.ListBoxImageLayersListBoxClick();
        shoot("layers-" + suffix);
        // A drag of the selected layer shows its place and size beside the mouse.
        QWidget *viewport = f.IEVLayers->viewport();
        const QPoint from = f.IEVLayers->BitmapToWidget(QPointF(400, 300)).toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(viewport, from + QPoint(10 * step, 5 * step));
        shoot("layers-drag-" + suffix);
        // Released where the last move ended, 4 steps of (10, 5), so the drop adds no jump.
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 20));
        shoot("layers-dropped-" + suffix);

        f.PCTabsPrint->setCurrentWidget(f.TSPrintCalibration);
        f.Control<QPushButton>("ButtonImportImage")->click();
        QElapsedTimer t;
        t.start();
        // qWait() keeps the event loop running while the merge works; after 5 s the shots are
        // taken anyway.
        while (area.MergeRunning() && t.elapsed() < 5000)
            QTest::qWait(20);
        shoot("merge-log-" + suffix);
        // Closed so that it does not appear in the calibration shot.
        if (Form3)
            Form3->close();
        shoot("calibration-" + suffix);
    }
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
