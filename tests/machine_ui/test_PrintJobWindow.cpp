// The print job of the main window against the controller simulator over
// loopback TCP: what the simulator exposes equals the thresholded, repeated print
// image at the rows of the row table; its faults end the job with their status,
// text, the laser off and the carriage back (not when off line); closing the
// window mid-job stops it and switches the laser off.
#include "SimWindowFixture.h"

#include "ControllerModel.h"
#include "JogModel.h"
#include "PrintJob.h"
#include "TranslatorHooks.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"
#include "Unit1PrintJob.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

using namespace zrm;

namespace
{

using zrmtest::LogRecorder;

// The camera view's message panel; no camera runs (nothing to pause or resume).
struct CameraPanel : TVisionHooks {
    QStringList shown; // the panel's texts, "" for a frame again
    void SetVideoCameraOverlay(TForm1 &, bool show, const QString &text) override
    {
        shown << (show ? QString() : text);
    }
};

// A print image with dark, light and mid-grey pixels (129 is light, 128 dark).
QImage Picture(int w, int h)
{
    // One byte per pixel, so x indexes a scan line directly. Qt pads lines to four bytes, which is
    // why each row is fetched through scanLine.
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The remainder picks one of five grey levels, and the x * y term varies the step from
            // row to row. Pixel (1, 0) gives 7 % 5 = 2, so 129 and light; pixel (1, 1) gives 21 %
            // 5 = 1, so 128 and dark.
            const int v = (x * 7 + y * 13 + x * y) % 5;
            img.scanLine(y)[x] = std::uint8_t(v == 0 ? 0 : v == 1 ? 128 : v == 2 ? 129 : v == 3 ? 255 : 60);
        }
    return img;
}

// A marker set that counts as calibrated, with fixed shifts and axis ratio; only the image scale
// varies between tests. The fields are assigned after Initialize so that these values are the ones
// that stand.
TMarkerSet Calibrated(double scale)
{
    TMarkerSet m;
    m.Initialize();
    m.IsTransformed = true;
    m.ScaleImage = scale;
    m.Results.shiftX = -40;
    m.Results.shiftY = -20;
    m.Results.scaleYtoXRatio = 3;
    return m;
}

class PrintJobWindow : public zrmtest::SimWindowTest
{
protected:
    // Brings up simulator, settings and window in that order, because the window needs the
    // server's port and the stored address when it connects. It returns only after the controller
    // has identified itself or 15 seconds have passed.
    TForm1 &startOnline(zrmsim::ModelConfig config = {})
    {
        startSimulator(nullptr, config);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
        auto machine = std::make_shared<TLinkJogBinding>();
        machine->SetTcpPort(server->port());
        auto print = std::make_shared<TPrintBinding>();
        TMachineTargets targets;
        targets.print = print->PrintJobTarget();
        // The machine binding gets the print binding's job target before the form is built, which
        // ties the link and the print job together.
        machine->SetTargets(targets);
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<zrmtest::QuietShell>();
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.dialogs = logs;
        hooks.translation = std::make_shared<TTranslationBinding>();
        hooks.machine = machine;
        hooks.print = print;
        hooks.vision = camera;
        form = std::make_unique<TForm1>(hooks);
        form->show();
        // EXPECT rather than ASSERT, because the fatal form needs a function returning void and
        // this one returns the form.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
        return *form;
    }
    // Looked up from the form on each call, so this and job() may be used only while form holds a
    // window.
    TPrintBinding &print() { return *PrintBindingOf(*form); }
    TPrintJob &job() { return print().PrintJob()->Job(); }
    // Layer 0 is the picture to be printed. The scale set with it decides how often each pixel is
    // repeated, so both are set before a job starts.
    void setImage(const QImage &img, double scale)
    {
        form->IEVPrinting->Layers().SetImage(0, img);
        print().Markers() = Calibrated(scale);
    }
    // Keeps processing Qt events while it waits, and returns false if the job is still printing at
    // the timeout.
    bool waitIdle(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return !job().IsPrinting(); }, ms);
    }
    // The last job's record once the simulator has the laser-off and both return moves.
    zrmsim::PrintJobRecord endedJob()
    {
        (void)QTest::qWaitFor([&] { return model->printJobs().back().after.size() >= 3; }, 3000);
        // Returns a copy, so later changes in the simulator do not alter it. A timeout of the wait
        // above is ignored, so callers check the size of after before indexing it. At least one
        // job must have been started.
        return model->printJobs().back();
    }

    // Shared with the window's hooks, so the test can read what the window logged. The fixture is
    // built anew for each test, so the lines start empty.
    std::shared_ptr<LogRecorder> logs = std::make_shared<LogRecorder>();
    std::shared_ptr<CameraPanel> camera = std::make_shared<CameraPanel>();
};

} // namespace

TEST_F(PrintJobWindow, TheSimulatorExposesThePrintImageAtTheRowsOfTheTable)
{
    startOnline();
    struct Case {
        int w, h;
        double scale;
        int repeat;
    };
    // The expected repeat is the inverse of the scale, 0.5 giving 2 and 1/3 giving 3, but not
    // below one: 2.0 still gives 1. The heights are both odd and even, so the last row runs in
    // either direction.
    const Case cases[] = {{13, 7, 1.0, 1}, {11, 5, 0.5, 2}, {9, 9, 1.0 / 3, 3}, {14, 6, 2.0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        const QImage img = Picture(c.w, c.h);
        setImage(img, c.scale);
        logs->lines.clear();
        print().PrintJob()->ButtonPrintSartClick();
        // Checked without waiting, so the job has to be under way by the time the click handler
        // returns.
        ASSERT_TRUE(job().IsPrinting());
        EXPECT_TRUE(form->IsPrinting);
        ASSERT_TRUE(waitIdle());
        EXPECT_FALSE(form->IsPrinting);

        const zrmsim::PrintJobRecord rec = endedJob();
        EXPECT_EQ(rec.end, "completed");
        EXPECT_EQ(rec.anomalyCount, 0)
            << (rec.anomalies.empty() ? "" : rec.anomalies[0].kind + ": " + rec.anomalies[0].detail);
        // Each pixel occupies repeat bits: a width of 11 at scale 0.5 makes rows of 22 bits.
        EXPECT_EQ(rec.rowBits, std::int64_t(c.w) * c.repeat);
        EXPECT_EQ(rec.rowY, job().PrintRowTable());
        const zrmsim::PrintPicture pic = model->printPicture();
        ASSERT_EQ(pic.exposed.size(), std::size_t(c.h));
        for (int k = 0; k < c.h; ++k) {
            const uchar *row = img.constScanLine(c.h - 1 - k); // exposed bottom up
            for (int i = 0; i < c.w * c.repeat; ++i) {
                // With width 11 and repeat 2, bit 3 belongs to pixel 1 in row 0, but to pixel 11 -
                // 1 - 1 = 9 in row 1, which runs backwards.
                const int x = k % 2 == 0 ? i / c.repeat : c.w - 1 - i / c.repeat; // serpentine
                ASSERT_EQ(pic.bit(std::size_t(k), i), row[x] <= 128) << "row " << k << " bit " << i;
            }
        }
        // The laser off, then the carriage back in X and Y.
        ASSERT_GE(rec.after.size(), 3u);
        EXPECT_EQ(rec.after[0].code, 0x11);
        EXPECT_EQ(rec.after[0].value, 0);
        EXPECT_EQ(rec.after[1].code, 0x24);
        EXPECT_EQ(rec.after[1].move, 1);
        EXPECT_EQ(rec.after[2].code, 0x25);
        EXPECT_EQ(rec.after[2].move, 1);
        // The three closing commands must reach the simulator at least 150 ms apart.
        EXPECT_GE(rec.after[1].ms - rec.after[0].ms, 150);
        EXPECT_GE(rec.after[2].ms - rec.after[1].ms, 150);
        EXPECT_TRUE(logs->lines.contains(form->GetTextOrDefault("Print_completed_successfully")));
        EXPECT_EQ(logs->lines.back(), "-----");
        EXPECT_EQ(form->Control<QProgressBar>("ProgressBarPrintProgress")->maximum(), c.h);
        EXPECT_EQ(form->Control<QProgressBar>("ProgressBarPrintProgress")->value(), c.h)
            << "a completed job is full";
    }
}

TEST_F(PrintJobWindow, WithTheCameraOffThePanelSaysPrintingThenReady)
{
    startOnline();
    setImage(Picture(10, 6), 1.0);
    // Drops whatever the panel was told during start-up, so the comparisons below see only the
    // texts of this job.
    camera->shown.clear();
    print().PrintJob()->ButtonPrintSartClick();
    ASSERT_TRUE(job().IsPrinting());
    EXPECT_EQ(camera->shown, QStringList{form->GetTextOrDefault("Camera_Printing")});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(camera->shown, (QStringList{form->GetTextOrDefault("Camera_Printing"),
                                          form->GetTextOrDefault("Cam_Ready_press_start")}));
    // Compared with the literal text, because the check above uses the same lookup on both sides
    // and would also pass if that lookup returned something wrong.
    EXPECT_EQ(form->GetTextOrDefault("Cam_Ready_press_start"), QString::fromUtf8("Готово. Нажмите Старт."));
}

TEST_F(PrintJobWindow, EachFaultEndsTheJobWithItsTextAndTheLaserOff)
{
    startOnline();
    struct Case {
        std::uint8_t status;
        const char *key;
    };
    // The last case has no key: status 7 must be reported by its number instead of a translated
    // text.
    const Case cases[] = {{2, "General_print_error"},
                          {4, "Y_axis_positioning_error"},
                          {5, "X_axis_positioning_error"},
                          {8, "Print_interrupted_USB_disconnected"},
                          {7, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.status));
        zrmsim::PrintFaults faults;
        // Row 3 of an 8-row picture, so the fault strikes before the job could complete by itself.
        faults.statusAtRow = 3;
        faults.status = c.status;
        model->setPrintFaults(faults);
        setImage(Picture(10, 8), 1.0);
        logs->lines.clear();
        print().PrintJob()->ButtonPrintSartClick();
        ASSERT_TRUE(waitIdle());
        const zrmsim::PrintJobRecord rec = endedJob();
        EXPECT_EQ(rec.status, c.status);
        // The literal fits status 7 only; a further case without a key would need its own number
        // in the text.
        const QString text = c.key ? form->GetTextOrDefault(c.key) : QStringLiteral("Неизвестная ошибка: 7");
        EXPECT_TRUE(logs->lines.contains(text)) << logs->lines.join('|').toStdString();
        // The link stays up during these faults, so the carriage return is expected for each
        // status, unlike after a lost connection.
        EXPECT_TRUE(logs->lines.contains(form->GetTextOrDefault("Carriage_returned_to_home_position")))
            << logs->lines.join('|').toStdString();
        ASSERT_GE(rec.after.size(), 3u);
        EXPECT_EQ(rec.after[0].code, 0x11);
        EXPECT_EQ(rec.after[0].value, 0);
        EXPECT_EQ(model->state().laserPwm, 0);
    }
}

TEST_F(PrintJobWindow, ALostLinkEndsTheJobWithoutMovesAndTheLaserGoesOffOnceBack)
{
    zrmsim::ModelConfig config;
    // At 200 rows per second the 400 rows take about two seconds, which leaves time to cut the
    // link after the first few rows.
    config.printRowsPerSecond = 200;
    startOnline(config);
    setImage(Picture(10, 400), 1.0);
    print().PrintJob()->ButtonPrintSartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().print.rowsDone > 5; }, 5000));
    logs->lines.clear();
    // Kept before the stop, because the window goes on using the port it was given and the server
    // must return on the same one.
    const std::uint16_t port = server->port();
    server->stop();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(logs->lines.contains(form->GetTextOrDefault("General_print_error")));
    EXPECT_TRUE(logs->lines.contains(form->GetTextOrDefault("Cannot_return_carriage_device_disconnected")));
    EXPECT_FALSE(logs->lines.contains(form->GetTextOrDefault("Carriage_returned_to_home_position")));

    // The simulator comes back as a controller that kept lasing: the guard switches it off.
    std::string error;
    ASSERT_TRUE(server->start(port, &error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->state().laserReports > 0 && model->state().laserPwm == 0; }, 5000));
}

TEST_F(PrintJobWindow, StopAndClosingTheWindowMidJob)
{
    zrmsim::ModelConfig config;
    config.printRowsPerSecond = 200;
    startOnline(config);
    setImage(Picture(10, 400), 1.0);

    // A click toggles the button, so it is clicked only when unchecked; the overlay is then on
    // whatever the initial state was.
    auto *fill = form->Control<QAbstractButton>("cbPrintVisFill");
    if (!fill->isChecked())
        fill->click();
    print().PrintJob()->ButtonPrintSartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().print.rowsDone > 5; }, 5000));
    // The job display runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Control<QProgressBar>("ProgressBarPrintProgress")->value() > 0; }, 3000));
    // The button goes dead within the click itself and comes back once the job has ended, which
    // the check after the wait confirms.
    form->Control<QPushButton>("ButtonPrintStop")->click();
    EXPECT_FALSE(form->Control<QPushButton>("ButtonPrintStop")->isEnabled());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->printJobs().back().end, "stopped");
    EXPECT_TRUE(logs->lines.contains(form->GetTextOrDefault("Print_canceled_by_user")));
    EXPECT_TRUE(form->Control<QPushButton>("ButtonPrintStop")->isEnabled());
    // The printed band stays on layer 3 of the print view: the bottom rows done.
    const TLayerModel &layers = form->IEVPrinting->Layers();
    // Read after the job is idle, so the band is compared with the final row count and not with
    // one still moving.
    const int done = form->Control<QProgressBar>("ProgressBarPrintProgress")->value();
    EXPECT_GT(done, 0);
    EXPECT_TRUE(form->FPrintHasOverlay);
    // Fatal on purpose: layer 3 is indexed next and exists only from a count of four.
    ASSERT_GE(layers.Count(), 4);
    EXPECT_TRUE(layers.Layer(3).Visible);
    ASSERT_EQ(layers.Layer(3).Items.size(), 1);
    EXPECT_EQ(layers.Layer(3).Items[0].Kind, TOverlayItemKind::Band);
    EXPECT_EQ(layers.Layer(3).Items[0].Rect.toRect(), PrintProgressBand(10, 400, done));
    EXPECT_EQ(layers.Layer(3).Items[0].Fill.alpha(),
              form->Control<QAbstractSlider>("tbPrintVisAlpha")->value());
    const int alpha = form->Control<QAbstractSlider>("tbPrintVisAlpha")->value();
    // The slider holds raw alpha from 0 to 255 and the label shows its rounded percentage: 120 *
    // 100 / 255 = 47.06 reads 47%.
    EXPECT_EQ(text("lblPrintVisPercent"), QString::number(qRound(alpha * 100.0 / 255)) + "%");
    fill->click(); // unchecked: hidden at once
    EXPECT_FALSE(layers.Layer(3).Visible);

    print().PrintJob()->ButtonPrintSartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().print.rowsDone > 5; }, 5000));
    // Taken while the second job runs. A higher count after closing shows that a new laser command
    // arrived, which a power of zero alone would not prove.
    const int lasers = model->state().laserReports;
    form->FormClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->state().print.running; }, 3000));
    EXPECT_EQ(model->printJobs().back().end, "stopped");
    EXPECT_GT(model->state().laserReports, lasers);
    EXPECT_EQ(model->state().laserPwm, 0);
}

// Without a controller: the fill colour is stored as a colour value (red in the
// lowest byte), a colour the box does not offer is added, and the print-view
// cursor follows the carriage only on the editing sheet after a manual move.
TEST_F(PrintJobWindow, FillColourSettingAndCarriageCursor)
{
    writeSettings("[Print]\r\nPrn_FillColor=1193046\r\nPrn_FillAlpha=200\r\n"); // 0x123456
    auto print = std::make_shared<TPrintBinding>();
    TMainWindowHooks hooks;
    hooks.shell = std::make_shared<zrmtest::QuietShell>();
    hooks.settings = std::make_shared<TSettingsBinding>();
    // The machine hook stays unset, so this window works without a controller link.
    hooks.print = print;
    form = std::make_unique<TForm1>(hooks);
    TPrintJobArea &area = *print->PrintJob();
    // 0x123456 splits from the lowest byte up: red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(area.FillColor(), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(form->Control<QAbstractSlider>("tbPrintVisAlpha")->maximum(), 255);
    // A Qt slider's default maximum is 99, so setting 200 before widening the range would have
    // left 99.
    EXPECT_EQ(form->Control<QAbstractSlider>("tbPrintVisAlpha")->value(), 200)
        << "the range came before the value";
    EXPECT_EQ(text("lblPrintVisPercent"), "78%");
    auto *box = form->Control<QComboBox>("clbPrintVisColor");
    // Pure green is 255 in the middle byte, 255 * 256 = 65280, the value expected in the settings
    // after the form closes.
    box->setCurrentIndex(box->findData(QColor(Qt::green)));
    form->FormClose();
    EXPECT_EQ(static_cast<TSettingsBinding &>(*form->Hooks().settings).Values().Text("Prn_FillColor"),
              "65280");

    TMarkerSet &m = print->Markers();
    m = Calibrated(0.5);
    form->IEVPrinting->Layers().SetImage(0, Picture(40, 30));
    // This flag is global and outlives the test, so it is put back at the end. The checks in
    // between are non-fatal, so a failing one does not skip the restore.
    const bool moved = CarriageMovedByUser;
    CarriageMovedByUser = true;
    form->PCTabsPrint->setCurrentWidget(form->TSPrintPrinting);
    // The same position is sent on both sheets, so the selected sheet is the only thing that can
    // change the outcome.
    area.OnCarriageMove(100, 60);
    EXPECT_FALSE(m.CursorCurrentEnabled) << "not on the editing sheet";
    form->PCTabsPrint->setCurrentWidget(form->TSPrintEditing);
    area.OnCarriageMove(100, 60);
    EXPECT_TRUE(m.CursorCurrentEnabled);
    EXPECT_EQ(m.Current.X, m.GetBitmapX(100));
    EXPECT_EQ(m.Current.Y, m.GetBitmapY(60));
    CarriageMovedByUser = moved;
}

// A job running against the simulator on screen, in both languages, and the log
// window at its end (only with ZRM_SCREENSHOT_DIR set).
TEST(PrintJobScreens, RunningJobAndItsEndInBothLanguages)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    QTemporaryDir programFolder;
    zrm::SetProgramFolderOverride(programFolder.path());
    zrm::WorkMode = 2;
    zrmsim::ModelConfig config;
    // 400 rows at 60 per second last about 6.7 seconds. The first picture is due after 4.3 and the
    // second after about 6.1, plus the time the captures take; longer waits would need a slower
    // rate.
    config.printRowsPerSecond = 60;
    zrmsim::ControllerModel model(config);
    zrmsim::SimServer server(model, nullptr);
    std::string error;
    // Port 0 lets the system choose a free port, which is read back below for the machine binding.
    ASSERT_TRUE(server.start(0, &error)) << error;
    QDir().mkpath(programFolder.filePath("settings"));
    QFile ini(programFolder.filePath("settings/setting.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
              "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n"
              "[Print]\r\nPrn_FillEnabled=1\r\nPrn_FillAlpha=120\r\nPrn_FillColor=255\r\n");
    // Closing flushes the buffered text to disk before the window reads the settings.
    ini.close();
    TMainWindowHooks hooks = DefaultMainWindowHooks();
    hooks.shell = std::make_shared<zrmtest::QuietShell>();
    // Relies on the default machine hook being a TLinkJogBinding; with another type the cast
    // yields null and the call would dereference it.
    std::dynamic_pointer_cast<TLinkJogBinding>(hooks.machine)->SetTcpPort(server.port());
    auto form = std::make_unique<TForm1>(hooks);
    TForm1 &f = *form;
    f.move(0, 0);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->McuIdentified(); }, 15000));
    // The scaling doubles the width only; the height stays 400, and with it the number of rows to
    // print.
    f.IEVPrinting->Layers().SetImage(0, Picture(300, 400).scaled(600, 400));
    PrintBindingOf(f)->Markers() = Calibrated(1.0);
    EnsurePrintLayersExist(f);
    f.SPTabsMainMenu->setCurrentIndex(0);
    f.PCTabsPrint->setCurrentWidget(f.TSPrintPrinting);
    // Waits 300 ms with events running so the window can repaint, then captures the whole X11 root
    // window with ImageMagick's import. If that tool is absent, execute returns a non-zero code
    // and the check fails.
    auto shoot = [&](const QString &name) {
        QTest::qWait(300);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    PrintBindingOf(f)->PrintJob()->ButtonPrintSartClick();
    QTest::qWait(4000);
    shoot("print-job-running-ru");
    f.ComboBoxLang->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to trigger the language change.
    emit f.ComboBoxLang->activated(1);
    QTest::qWait(1500);
    shoot("print-job-running-en");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.IsPrinting; }, 20000));
    shoot("print-job-ended-en");
    // The window goes first, so its teardown still runs with the temporary program folder in force
    // and the simulator alive.
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
