// The drawing edits and image effects of the editing sheet in the main window:
// Edit parting the shown image from the original, stamping, Cancel and Save
// with their log lines, the pen cursor, Apply from the original with its block
// and labels, the right click's camera move on both sheets, Edit during a
// generation, and the effect bars across a restart.
#include "QuietWindowHooks.h"
#include "AppPaths.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "PrintImageEffects.h"
#include "Unit1.h"
#include "Unit1Drawing.h"
#include "Unit1Machine.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"
#include "Unit1Settings.h"
#include "WorkMode.h"
#include "test_Unit1Hooks.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zrm;

namespace
{

using QuietShell = zrm_test::QuietShell;

// Puts each key in angle brackets instead of looking it up. A log line such as "<Saving_changes>"
// thus shows both which key was used and that it went through the translation.
struct Texts : TTranslationHooks {
    QString GetTextOrDefault(const QString &key) override { return QStringLiteral("<") + key + ">"; }
};

// The machine binding on a scripted device link that takes every report.
struct ScriptedLink : TMachineBinding {
    TRouteApi LinkCreating(TForm1 &, TMachineLinkHost &, TMachineTargets &) override
    {
        TRouteApi api;
        // The handle only has to be non-null; the functions here ignore it.
        api.init = [](int, const char *, TRouteDataCallback, TRouteStatusCallback, void *) {
            return reinterpret_cast<TRouteHandle>(1);
        };
        // Records each report the program sends. The function holds this binding's address, so the
        // binding must outlive the link; the fixture keeps it until after the window is gone.
        api.send = [this](TRouteHandle, const std::uint8_t *data, int len) {
            sent.push_back(TMcuReport::FromBytes(data, std::size_t(len)));
            return 64;
        };
        api.close = [](TRouteHandle) {};
        return api;
    }
    std::vector<TMcuReport> sent;
};

// A grey print image: white with black bars of 1 to 6 pixels and single specks.
QImage printImage()
{
    QImage img(240, 160, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Bar i starts at x = 20 * i and is i pixels wide, so the widest one covers x 120 to 125. The
    // tests pick their pen positions by these numbers.
    for (int i = 1; i <= 6; ++i)
        p.drawRect(20 * i, 10, i, 120);
    // The remainders scatter the specks without randomness over x 150 to 229 and y 20 to 139,
    // right of the bars: speck 1 is at 187, 73. The same image comes out each time, so results can
    // be compared pixel by pixel.
    for (int i = 0; i < 20; ++i)
        p.drawRect(150 + (i * 37) % 80, 20 + (i * 53) % 120, 1, 1);
    p.end();
    return img;
}

// Runs the real main window with its print and settings bindings on a temporary program folder;
// the shell, the texts, the dialogs and the device link are test doubles. start() may be called
// again in one test: it replaces the window and the recorders but keeps the folder, which is how a
// restart is played.
class DrawingWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder and the pen pictures have to be in place before start() builds a window.
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        for (const char *name : {"pen_white", "pen_black", "pen_round", "pen_square"})
            QFile::copy(QStringLiteral(ZRM_SOURCE_DIR "/app/data/%1.png").arg(QLatin1String(name)),
                        QDir(dir.path()).filePath(QStringLiteral("%1.png").arg(QLatin1String(name))));
    }
    void TearDown() override
    {
        // The window goes first, while the folder override and WorkMode are still the ones it was
        // built with.
        form.reset();
        SetProgramFolderOverride(QString());
        WorkMode = -1;
    }
    TForm1 &start()
    {
        // Destroys the previous window before its recorders are replaced. References taken from
        // it, such as those from drawing(), markers() and shown(), are invalid from here on.
        form.reset();
        log = std::make_shared<zrm_test::CallLog>();
        dialogs = std::make_shared<zrm_test::RecDialogs>(log);
        machine = std::make_shared<ScriptedLink>();
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<QuietShell>();
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.translation = std::make_shared<Texts>();
        hooks.dialogs = dialogs;
        hooks.machine = machine;
        hooks.print = std::make_shared<TPrintBinding>();
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    // The window with a print image in the view and as the original, on the editing sheet.
    TForm1 &startWithImage()
    {
        TForm1 &f = start();
        f.resize(1200, 800);
        f.show();
        *f.FPrintOriginalImage = printImage();
        // QImage shares its pixels on copy, so the view and the original point at the same memory
        // until one of them is written to or replaced.
        f.IEVPrinting->Layers().SetImage(0, *f.FPrintOriginalImage);
        EnsurePrintLayersExist(f);
        f.PCTabsPrint->setCurrentWidget(f.TSPrintEditing);
        // Lets the show and the change of sheet take effect before a test maps pixels to widget
        // positions.
        QCoreApplication::processEvents();
        return f;
    }
    // Brings the link on line without a device: a route is set, one DEVICE_DATA report is handed
    // to the data callback as if it had been received, and MK_ONline() is called. A failed
    // assertion here ends only this helper, not the test that called it.
    void goOnline()
    {
        TMachineLink &link = machine->Link(*form);
        link.ApplyRouteConnection(TRouteChoice{true, ROUTE_TRANSPORT_TCP, "127.0.0.1:7790"});
        TMcuReport hello;
        hello.SetCommand(Cmd::DEVICE_DATA);
        TMachineLink::OnRouteData(hello.data(), 64, &link);
        link.MK_ONline();
        form->TimUdateDataHID->stop(); // no poll traffic between the reports looked at
        QCoreApplication::processEvents();
        ASSERT_TRUE(link.ControllerOnline());
        // Drops what was sent while connecting, so the tests can count reports from zero.
        machine->sent.clear();
    }
    TDrawingArea &drawing() { return *PrintBindingOf(*form)->Drawing(); }
    TMarkerSet &markers() { return PrintBindingOf(*form)->Markers(); }
    // Clicks, then waits for the work the click started on workers.
    void click(const char *name)
    {
        press(name);
        waitForWorkers();
    }
    // Does not wait, for tests that look at the window while the worker is still busy or before a
    // queued step has run.
    void press(const char *name) { form->Control<QPushButton>(QString::fromLatin1(name))->click(); }
    void waitForWorkers()
    {
        QElapsedTimer t;
        t.start();
        // Events are processed while waiting, since a worker's result is taken over on this
        // thread; a plain sleep would hold it up. The limit of 20 seconds turns a stuck worker
        // into a failure instead of a hang.
        while (drawing().WorkersRunning() > 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        ASSERT_EQ(drawing().WorkersRunning(), 0);
    }
    QSlider *bar(const char *name) { return form->Control<QSlider>(QString::fromLatin1(name)); }
    QString label(const char *name) { return form->Control<QLabel>(QString::fromLatin1(name))->text(); }
    // A reference to the view's own image, so reading it does not add a sharer; take a copy to
    // compare with a later state.
    const QImage &shown() { return form->IEVPrinting->Layer(0).Image; }
    const TLayer &pen() { return form->IEVPrinting->Layer(2); }
    QStringList &printed() { return dialogs->printed; }
    // The queued save or revert and its completion.
    void settle()
    {
        // One round is not enough: the queued work posts its completion, which needs a further
        // round.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A right press on the print view's widget at a bitmap pixel.
    void rightPressAt(QPoint bitmap)
    {
        TLayeredView &v = *form->IEVPrinting;
        // Aims at the middle of the pixel, so rounding to whole widget coordinates does not slip
        // into a neighbour. The check below maps the position back and confirms it.
        const QPoint w = (v.BitmapToWidget(QPointF(bitmap) + QPointF(0.5, 0.5))).toPoint();
        ASSERT_EQ(v.BitmapPixelAt(w), bitmap);
        QTest::mousePress(v.viewport(), Qt::RightButton, {}, w);
    }

    QTemporaryDir dir;
    std::shared_ptr<zrm_test::CallLog> log;
    std::shared_ptr<zrm_test::RecDialogs> dialogs;
    std::shared_ptr<ScriptedLink> machine;
    // Declared last and so destroyed first, before the recorders and the folder it uses.
    std::unique_ptr<TForm1> form;
};

// The controls that are enabled only while drawing is active. The strings must match the controls'
// names letter for letter, odd spellings included, since they are looked up by name.
const char *const kDrawingControls[] = {"ButtonDrawingType", "ButtonDrawingColor",  "SpinEdditPenSize",
                                        "ButtonDrawingSave", "ButtonDrawingCansel", "LabelDrawingColor",
                                        "LabelDrawingType",  "LabelPenSize"};

TEST_F(DrawingWindow, EditPartsTheImageAndCancelPutsTheOriginalBack)
{
    TForm1 &f = startWithImage();
    for (const char *name : kDrawingControls)
        EXPECT_FALSE(f.Control<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(f.Control<QPushButton>("ButtonDrawingColor")->icon().isNull());
    const QImage original = *f.FPrintOriginalImage;
    // Compares addresses, not pixels: equal pointers mean one shared buffer. constBits() is used
    // because bits() would split the two by itself.
    ASSERT_EQ(shown().constBits(), f.FPrintOriginalImage->constBits()) << "shared until Edit";

    press("ButtonDrawingEnable");
    EXPECT_TRUE(f.DrawingActive);
    // The copy is made on a worker; the pen waits for it.
    EXPECT_TRUE(drawing().EditCopyRunning());
    EXPECT_FALSE(f.Control<QWidget>("ButtonDrawingSave")->isEnabled());
    // A stamp now would write to pixels still shared with the original, so it must be ignored.
    drawing().DrawPixel(5, 5);
    EXPECT_EQ(shown().constBits(), f.FPrintOriginalImage->constBits()) << "no stamp before the copy";
    waitForWorkers();
    for (const char *name : kDrawingControls)
        EXPECT_TRUE(f.Control<QWidget>(name)->isEnabled()) << name;
    EXPECT_NE(shown().constBits(), f.FPrintOriginalImage->constBits()) << "the copy is taken at Edit";
    EXPECT_EQ(shown(), original);
    const uchar *drawnBits = shown().constBits();

    // A pen of size 4 at x 60 starts at 60 - 4 / 2 = 58, and at x 70 it starts at 68. The pixels
    // checked below, 58 and 69, lie outside the bars and were white before.
    f.Control<QSpinBox>("SpinEdditPenSize")->setValue(4);
    rightPressAt({60, 40});
    EXPECT_TRUE(drawing().DrawingPenDown());
    drawing().IEVPrintingMouseMove({70, 40});
    drawing().IEVPrintingMouseUp(Qt::RightButton);
    EXPECT_FALSE(drawing().DrawingPenDown());
    drawing().IEVPrintingMouseMove({90, 40}); // pen up: no stamp
    EXPECT_EQ(shown().constBits(), drawnBits) << "stamps write in place";
    EXPECT_EQ(shown().pixelColor(58, 38), QColor(0, 0, 0));
    EXPECT_EQ(shown().pixelColor(69, 41), QColor(0, 0, 0));
    EXPECT_EQ(shown().pixelColor(90, 40), QColor(255, 255, 255));
    EXPECT_EQ(*f.FPrintOriginalImage, original) << "the stamp changes only the shown image";

    // Cancel prints its line at once but only queues the work, so the user sees the line before
    // the window gets busy; settle() then runs the rest.
    press("ButtonDrawingCansel");
    EXPECT_FALSE(f.DrawingActive);
    for (const char *name : kDrawingControls)
        EXPECT_FALSE(f.Control<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(printed(), QStringList{"<Undoing_changes>"}) << "the line shows before the work";
    settle();
    EXPECT_EQ(printed(), (QStringList{"<Undoing_changes>", "<Operation_completed_successfully>"}));
    EXPECT_EQ(shown(), original);
    EXPECT_EQ(*f.FPrintOriginalImage, original);
    EXPECT_EQ(log->calls.back(), "SetLogCloseEnabled(true)");
}

TEST_F(DrawingWindow, SaveKeepsTheDrawingAndApplyStartsFromIt)
{
    TForm1 &f = startWithImage();
    click("ButtonDrawingEnable");
    click("ButtonDrawingColor"); // white
    // A pen of size 10 at x 123 starts at 118 and covers the whole bar from 120 to 125, so the
    // drawing visibly removes it.
    f.Control<QSpinBox>("SpinEdditPenSize")->setValue(10);
    drawing().IEVPrintingMouseDown(Qt::RightButton, {123, 70}); // across the 6-px bar
    const QImage drawn = shown();
    ASSERT_EQ(drawn.pixelColor(122, 70), QColor(255, 255, 255));

    press("ButtonDrawingSave");
    EXPECT_EQ(printed(), QStringList{"<Saving_changes>"});
    settle();
    EXPECT_EQ(printed().last(), "<Operation_completed_successfully>");
    // Save makes the drawing the new original, so a later Apply or Cancel starts from it.
    EXPECT_EQ(*f.FPrintOriginalImage, drawn);

    bar("TrackBarDilateKSX")->setValue(2);
    click("ButtonApplyImageEffects");
    const QImage once = shown();
    TLayerModel expected;
    // The expected image comes from calling the effect directly on the saved drawing; the bar's 2
    // becomes -2 in the parameters.
    ASSERT_TRUE(ApplyImageOptimization(drawn, &expected, {-2, 0, 0, 1}));
    EXPECT_EQ(once, expected.Layer(0).Image);
    EXPECT_EQ(f.StatusPanelImageInfoWH->text(), QString::fromUtf8("240×160 px"));
    // Apply reads the original, not the shown image. If it read the shown one, the second run
    // would change the thickness once more.
    click("ButtonApplyImageEffects");
    EXPECT_EQ(shown(), once) << "applied twice is applied once";
    EXPECT_EQ(*f.FPrintOriginalImage, drawn);
}

// +10 thickness goes out as -10 and shows 10; noise position 3 goes out as 3 and shows 7.
TEST_F(DrawingWindow, TheEffectBlockAndTheLabels)
{
    TForm1 &f = startWithImage();
    EXPECT_EQ(bar("TrackBarDilateKSX")->minimum(), -30);
    EXPECT_EQ(bar("TrackBarDilateKSY")->maximum(), 30);
    EXPECT_EQ(bar("TrackBarNoiseReductionKS")->maximum(), 5);
    bar("TrackBarDilateKSX")->setValue(10);
    bar("TrackBarNoiseReductionKS")->setValue(3);
    EXPECT_EQ(label("LabelDilateKSX"), "10");
    EXPECT_EQ(label("LabelDilateKSY"), "0");
    // The label shows twice the position plus one: 2 * 3 + 1 = 7. The parameters take the position
    // itself.
    EXPECT_EQ(label("LabelNoiseReductionKS"), "7");
    click("ButtonApplyImageEffects");

    auto effect = [&f](const TEffectParams &p) {
        TLayerModel m;
        ApplyImageOptimization(*f.FPrintOriginalImage, &m, p);
        return m.Layer(0).Image;
    };
    EXPECT_EQ(shown(), effect({-10, 0, 3, 1}));
    // Guards against losing the change of sign: +10 in the block must give a different picture.
    EXPECT_NE(shown(), effect({10, 0, 3, 1}));
    EXPECT_EQ(printed(), (QStringList{"<Applying_image_effects>", "<Image_effects_applied>"}))
        << "the kernel size 7 as the index would be refused";
}

TEST_F(DrawingWindow, ApplyReportsAMissingOrUnusableOriginal)
{
    TForm1 &f = startWithImage();
    const QImage before = shown();
    // A null image stands for no original at all; the one-bit format is an original that the
    // effect refuses. Both must leave the shown image alone and still enable the log's Close
    // button.
    const struct {
        QImage original;
        QString line;
    } cases[] = {{QImage(), "<Error_original_image_missing>"},
                 {QImage(20, 20, QImage::Format_Mono), "<Image_processing_error>"}};
    for (const auto &c : cases) {
        // The window is shared by the cases, so the lines of the case before are dropped first.
        printed().clear();
        *f.FPrintOriginalImage = c.original;
        click("ButtonApplyImageEffects");
        EXPECT_EQ(printed().last(), c.line);
        EXPECT_EQ(log->calls.back(), "SetLogCloseEnabled(true)");
        EXPECT_EQ(shown(), before);
    }
}

// The marker and the status text are set in each case. The camera moves only with all three
// conditions met, and each of the other cases lacks exactly one of them.
TEST_F(DrawingWindow, TheRightClickMarksThePointAndMovesTheCameraOnlyWhenItCan)
{
    const struct {
        const char *what;
        bool editingSheet, online, transformed, moves;
    } cases[] = {
        {"editing, on line, transformed", true, true, true, true},
        {"editing, on line, not transformed", true, true, false, false},
        {"editing, off line", true, false, true, false},
        {"printing sheet", false, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so a connection or marker state from the last one cannot
        // help the next.
        TForm1 &f = startWithImage();
        TMarkerSet &m = markers();
        m.IsTransformed = c.transformed;
        m.ScaleImage = 2;
        m.Results.shiftX = 10;
        m.Results.shiftY = -5;
        m.Results.scaleYtoXRatio = 1.25;
        if (c.online)
            goOnline();
        if (!c.editingSheet)
            f.PCTabsPrint->setCurrentWidget(f.TSPrintPrinting);

        rightPressAt({31, 40});
        // Bitmap rows count from the top, the shown Y from the bottom: row 40 of 160 becomes 119.
        const int up = 160 - 40 - 1;
        EXPECT_EQ(f.StatusPanelImage->text(), QStringLiteral("X=31 px, Y=%1 px").arg(up));
        EXPECT_EQ(m.Current.X, 31);
        EXPECT_EQ(m.Current.Y, up);
        EXPECT_FALSE(m.CursorsEnabled);
        EXPECT_TRUE(m.CursorCurrentEnabled);
        if (!c.moves) {
            // goOnline() emptied the list, so a single report sent by the click would show here,
            // even while on line.
            EXPECT_TRUE(machine->sent.empty());
            continue;
        }
        ASSERT_EQ(machine->sent.size(), 2u);
        const TMcuReport &x = machine->sent[0], &y = machine->sent[1];
        EXPECT_EQ(x.Command(), Cmd::SET_X);
        // 31 / 2 - 10 is 5.5, which rounds up to 6; cutting off the fraction would give 5.
        EXPECT_EQ(x.GetI32(12), 6); // Round(31 / 2 - 10)
        EXPECT_EQ(x.GetU8(23), 1);
        EXPECT_EQ(y.Command(), Cmd::SET_Y);
        // 119 / 2 + 5 is 64.5, and times 1.25 it is 80.625, so 81 is sent. The shift is taken off
        // before the ratio is applied.
        EXPECT_EQ(y.GetI32(12), std::lround((up / 2.0 + 5) * 1.25));
        EXPECT_EQ(y.GetU8(8), 1);
    }
}

// Cancel and Save treat the cursor differently. Cancel hides the layer, and the next Edit leaves
// it hidden until a pen setting changes. Save leaves the layer visible and empties it on
// completion, and the next Edit fills it again.
TEST_F(DrawingWindow, ThePenCursorFollowsTheMouseAndItsVisibilityTheSaveOrCancel)
{
    TForm1 &f = startWithImage();
    ASSERT_FALSE(pen().Visible);
    click("ButtonDrawingEnable");
    EXPECT_EQ(f.IEVPrinting->LayersCurrent(), 2);
    f.Control<QSpinBox>("SpinEdditPenSize")->setValue(7);
    EXPECT_TRUE(pen().Visible);
    EXPECT_EQ(QSize(pen().Width, pen().Height), QSize(8, 8));
    ASSERT_EQ(pen().Items.size(), 1);
    EXPECT_EQ(pen().Items[0].Rect, QRectF(0, 0, 7, 7));
    click("ButtonDrawingType");
    EXPECT_EQ(pen().Items[0].Kind, TOverlayItemKind::Ellipse);
    drawing().IEVPrintingMouseMove({50, 60});
    // The cursor is centred by half the pen size in whole pixels: 7 / 2 = 3, so 50 and 60 become
    // 47 and 57.
    EXPECT_EQ(QPoint(pen().PosX, pen().PosY), QPoint(47, 57));
    // Row 60 of 160 counted from the bottom is 160 - 60 - 1 = 99.
    EXPECT_EQ(f.StatusPanelImage->text(), "X=50 px  Y=99 px");

    click("ButtonDrawingCansel");
    EXPECT_FALSE(pen().Visible) << "Cancel hides it at once";
    settle();
    click("ButtonDrawingEnable");
    EXPECT_FALSE(pen().Visible) << "hidden until a pen setting changes";
    click("ButtonDrawingColor");
    EXPECT_TRUE(pen().Visible);

    click("ButtonDrawingSave");
    EXPECT_TRUE(pen().Visible);
    settle();
    EXPECT_TRUE(pen().Items.isEmpty()) << "the completion empties it";
    EXPECT_EQ(f.IEVPrinting->LayersCurrent(), 2);
    click("ButtonDrawingEnable");
    EXPECT_TRUE(pen().Visible);
    EXPECT_EQ(pen().Items.size(), 1);
}

// A generation would replace the image under the pen: Edit waits for it.
TEST_F(DrawingWindow, EditIsDisabledWhileAPrintImageIsGenerated)
{
    TForm1 &f = start();
    QImage board(320, 260, QImage::Format_Grayscale8);
    board.fill(255);
    f.IEVCalibration->Layers().SetImage(0, board);
    TMarkerSet &m = markers();
    const TPositionMarker bits[3] = {{40, 30}, {280, 30}, {40, 220}};
    TExtendedPoint *points[3] = {&m.LB, &m.RB, &m.LT};
    // Each board pixel gets a machine position of three times its coordinates plus an offset, so
    // 40, 30 becomes 220, 290. The three points give the generation a plain scale and shift to
    // work with.
    for (int i = 0; i < 3; ++i)
        *points[i] = {bits[i], {bits[i].X * 3 + 100, bits[i].Y * 3 + 200}, true};

    auto *edit = f.Control<QPushButton>("ButtonDrawingEnable");
    // click() waits for the drawing area's workers, and the generation is not counted among them,
    // so it is still running on return.
    click("ButtonGeneratePrintImage");
    ASSERT_TRUE(f.ImageGenerating);
    EXPECT_FALSE(edit->isEnabled());
    // Calls the handler directly, past the disabled button: it has to refuse by itself as well.
    drawing().ButtonDrawingEnableClick();
    EXPECT_FALSE(f.DrawingActive);
    QElapsedTimer t;
    t.start();
    while (f.ImageGenerating && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(f.ImageGenerating);
    EXPECT_TRUE(edit->isEnabled());
    click("ButtonDrawingEnable");
    EXPECT_TRUE(f.DrawingActive);
}

TEST_F(DrawingWindow, TheEffectBarsSurviveARestart)
{
    start();
    bar("TrackBarDilateKSX")->setValue(7);
    bar("TrackBarDilateKSY")->setValue(-3);
    bar("TrackBarNoiseReductionKS")->setValue(4);
    // The bars are stored on closing, so this comes before start() destroys the window. The new
    // window reads them back from the same temporary folder.
    form->FormClose();
    start();
    EXPECT_EQ(bar("TrackBarDilateKSX")->value(), 7);
    EXPECT_EQ(bar("TrackBarDilateKSY")->value(), -3);
    EXPECT_EQ(bar("TrackBarNoiseReductionKS")->value(), 4);
    EXPECT_EQ(label("LabelDilateKSY"), "-3");
    EXPECT_EQ(label("LabelNoiseReductionKS"), "9");
}

} // namespace

// The editing sheet with the pen over a print image, for a look by eye; runs
// only when ZRM_SCREENSHOT_DIR names a folder, on a real X display (see
// test_Unit1Screens.cpp).
TEST(DrawingScreens, ThePenOverThePrintImageInBothLanguages)
{
    // Not part of the fixture, so the program folder, the pictures and WorkMode are set up and put
    // back here.
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    for (const char *name : {"pen_white", "pen_black", "pen_round", "pen_square", "marker_lb", "marker_rb",
                             "marker_lt", "marker_cur", "ind_off", "ind_on"})
        QFile::copy(QStringLiteral(ZRM_SOURCE_DIR "/app/data/%1.png").arg(QLatin1String(name)),
                    QDir(programFolder.path()).filePath(QStringLiteral("%1.png").arg(QLatin1String(name))));
    SetProgramFolderOverride(programFolder.path());
    WorkMode = 2;
    QDir().mkpath(out);
    {
        // The usual hooks, so the pictures show the real texts and dialogs; only the machine
        // binding is replaced.
        TMainWindowHooks hooks = DefaultMainWindowHooks();
        hooks.machine = std::make_shared<TMachineBinding>();
        TForm1 f(hooks);
        f.move(0, 0);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        QImage board(1200, 900, QImage::Format_Grayscale8);
        board.fill(255);
        QPainter p(&board);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(100 + 120 * i, 80, 30, 740);
            p.drawEllipse(QPointF(160 + 120 * i, 450), 40, 40);
        }
        p.end();
        *f.FPrintOriginalImage = board;
        f.IEVPrinting->Layers().SetImage(0, board);
        EnsurePrintLayersExist(f);
        f.PCTabsPrint->setCurrentWidget(f.TSPrintEditing);
        f.IEVPrinting->Fit();
        TDrawingArea &d = *PrintBindingOf(f)->Drawing();
        f.Control<QPushButton>("ButtonDrawingEnable")->click();
        f.Control<QPushButton>("ButtonDrawingType")->click();
        f.Control<QSpinBox>("SpinEdditPenSize")->setValue(60);
        // Steps of 20 pixels are well below the pen size of 60, so neighbouring stamps overlap
        // into one stroke.
        for (int x = 300; x <= 700; x += 20)
            d.IEVPrintingMouseDown(Qt::RightButton, {x, 300});
        d.IEVPrintingMouseUp(Qt::RightButton);
        f.Control<QPushButton>("ButtonDrawingColor")->click();
        for (int x = 300; x <= 700; x += 20)
            d.IEVPrintingMouseDown(Qt::RightButton, {x, 600});
        d.IEVPrintingMouseUp(Qt::RightButton);
        d.IEVPrintingMouseMove({760, 450});
        f.Control<QSlider>("TrackBarDilateKSX")->setValue(4);
        f.Control<QSlider>("TrackBarNoiseReductionKS")->setValue(2);
        // Waits with events running so that the window is repainted, then lets the external import
        // program grab the whole screen. A program that cannot be started gives a non-zero code
        // and fails the check too.
        auto shoot = [&](const QString &name) {
            QTest::qWait(300);
            const QString file = QDir(out).absoluteFilePath(name + ".png");
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
        };
        shoot(QStringLiteral("drawing-ru"));
        f.ComboBoxLang->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the language change is triggered by hand.
        emit f.ComboBoxLang->activated(1);
        shoot(QStringLiteral("drawing-en"));
    }
    SetProgramFolderOverride(QString());
    WorkMode = -1;
}

// Apply works on a worker and leaves the shown image alone until it is done. A second press while
// the first still runs replaces it: both print their start line, but only the newer one reports
// success and changes the image.
TEST_F(DrawingWindow, ApplyRunsAsideAndTheNewestWins)
{
    TForm1 &f = startWithImage();
    const QImage before = shown();
    auto effect = [&f](const TEffectParams &p) {
        TLayerModel m;
        ApplyImageOptimization(*f.FPrintOriginalImage, &m, p);
        return m.Layer(0).Image;
    };
    bar("TrackBarDilateKSX")->setValue(2);
    press("ButtonApplyImageEffects");
    EXPECT_TRUE(drawing().EffectsRunning());
    EXPECT_EQ(shown(), before) << "shown when done";
    bar("TrackBarDilateKSX")->setValue(4);
    press("ButtonApplyImageEffects");
    waitForWorkers();
    EXPECT_EQ(shown(), effect({-4, 0, 0, 1}));
    EXPECT_EQ(printed(), (QStringList{"<Applying_image_effects>", "<Applying_image_effects>",
                                      "<Image_effects_applied>"}));
}

TEST_F(DrawingWindow, ACancelledApplyLeavesTheImage)
{
    TForm1 &f = startWithImage();
    const QImage before = shown();
    bar("TrackBarDilateKSY")->setValue(3);
    press("ButtonApplyImageEffects");
    drawing().CancelEffects();
    // Counts as cancelled at once, although the worker itself may still be finishing; its late
    // result must not reach the view.
    EXPECT_FALSE(drawing().EffectsRunning());
    waitForWorkers();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(printed(), (QStringList{"<Applying_image_effects>", "<Image_effects_cancelled>"}));

    // Edit while an Apply runs: the pen draws on the image shown, which stays.
    printed().clear();
    press("ButtonApplyImageEffects");
    // Edit cancels the running Apply, then makes its copy. Otherwise the Apply would finish later
    // and replace the image under the pen.
    press("ButtonDrawingEnable");
    waitForWorkers();
    EXPECT_TRUE(f.DrawingActive);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(printed(), (QStringList{"<Applying_image_effects>", "<Image_effects_cancelled>"}));
    EXPECT_TRUE(f.Control<QWidget>("ButtonDrawingSave")->isEnabled());
}

// The workers must not outlive the window they report to, so destroying it waits for them. Both
// kinds of worker are tried, each with a new window.
TEST_F(DrawingWindow, ClosingTheWindowDuringAnApplyOrAnEditCopyJoinsItsWorker)
{
    for (const char *button : {"ButtonApplyImageEffects", "ButtonDrawingEnable"}) {
        SCOPED_TRACE(button);
        TForm1 &f = startWithImage();
        // Large enough that the worker is still busy when the window goes.
        QImage big(4000, 3000, QImage::Format_Grayscale8);
        big.fill(255);
        *f.FPrintOriginalImage = big;
        f.IEVPrinting->Layers().SetImage(0, big);
        bar("TrackBarNoiseReductionKS")->setValue(2);
        press(button);
        // Confirms that the worker is really running; if it had finished already, the reset below
        // would prove nothing.
        EXPECT_EQ(drawing().WorkersRunning(), 1);
        form.reset(); // joins, drops the result, and nothing reaches the freed window
        // Delivers whatever is still queued: a completion aimed at the destroyed window would do
        // its harm here, inside the test.
        QCoreApplication::processEvents();
    }
}
