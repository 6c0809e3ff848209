// The calibration sheet in the main window: right-click picking at several
// zooms and scrolls, the pad snap, the mouse-move text, binding to the carriage
// position of the report buffers, the AIX status panel in both languages, Save
// and Load AIX through the shared dialogs, and the start-up .aix file.
#include "AppPaths.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include "Unit1Calibration.h"
#include "Unit1Link.h"
#include "Unit1Machine.h"
#include "Unit1Print.h"
#include "Unit1Settings.h"
#include "Unit4.h"
#include "WorkMode.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace zrm;

namespace
{

// Shell hooks that show nothing: message boxes are collected in boxes, and args stands in for the
// command line. A test that needs other arguments sets them before start() builds the form.
struct QuietShell : TShellHooks {
    QStringList Arguments() override { return args; }
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &text) override { boxes << text; }
    void ProcessMessages() override {}
    QStringList args{QStringLiteral("ZRM")};
    QStringList boxes;
};

// Keeps each text and answers true at once, so the code under test runs on without a user.
struct FakeMessages : IMessageDialog {
    bool ShowMessageDialog(const QString &text, bool) override
    {
        shown << text;
        return true;
    }
    QStringList shown;
};

// Answers each dialog with the next queued name (nullopt: cancel) and keeps the requests.
struct FakeFileDialogs : IFileDialogRunner {
    // The request is kept even when the answer is a cancel, so requests counts the dialogs opened.
    // An empty queue also means cancel, so a test that expects a cancel need not queue anything.
    std::optional<QString> Run(QWidget *, const TFileDialogRequest &request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<std::optional<QString>> answers;
    std::vector<TFileDialogRequest> requests;
};

// A light 400x300 board with a dark pad centred at (220, 180).
QImage board()
{
    // The pad has a radius of 12 (12*12 = 144) and covers columns 208 to 232 and rows 168 to 192.
    // Rows count downwards here, while the markers count Y from the bottom: the centre row 180 is
    // marker Y 300-180-1 = 119.
    QImage img(400, 300, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = -12; y <= 12; ++y)
        for (int x = -12; x <= 12; ++x)
            if (x * x + y * y <= 144)
                img.setPixel(220 + x, 180 + y, 0);
    return img;
}

// Runs the real main window in a temporary program folder, with the shell, the message dialog and
// the file dialogs replaced by the fakes above. start() builds the form; the accessors below go
// through it and must not be used earlier.
class CalibrationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        // These are plain pointers to members of the fixture, so TearDown has to take them back
        // before the fixture is gone.
        SetMessageDialog(&messages);
        SetFileDialogRunner(&dialogs);
        // The program's own cursor and indicator images.
        for (const char *name : {"marker_lb", "marker_rb", "marker_lt", "marker_cur", "ind_off", "ind_on"})
            QFile::copy(QStringLiteral(ZRM_SOURCE_DIR "/app/data/%1.png").arg(QLatin1String(name)),
                        path(QStringLiteral("%1.png").arg(QLatin1String(name))));
    }
    void TearDown() override
    {
        // The form goes first, while the dialogs, the folder override and the work mode it may
        // still use are in place.
        form.reset();
        SetFileDialogRunner(nullptr);
        SetMessageDialog(nullptr);
        SetProgramFolderOverride(QString());
        WorkMode = -1;
    }
    // Builds the form without a settings hook, so no saved settings are involved. The calibration
    // page is made current and the board set before the events run, which lets the layout and the
    // view settle before a test works with widget positions.
    TForm1 &start(std::shared_ptr<TMachineHooks> machine = std::make_shared<TMachineBinding>())
    {
        TMainWindowHooks hooks;
        hooks.shell = shell;
        hooks.translation = std::make_shared<TTranslationBinding>();
        hooks.print = std::make_shared<TPrintBinding>();
        hooks.machine = std::move(machine);
        form = std::make_unique<TForm1>(hooks);
        form->resize(1500, 940);
        form->show();
        form->PCTabsPrint->setCurrentWidget(form->TSPrintCalibration);
        view().Layers().SetImage(0, board());
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return *form;
    }
    TLayeredView &view() { return *form->IEVCalibration; }
    TPrintBinding &print() { return *PrintBindingOf(*form); }
    TMarkerSet &markers() { return print().Markers(); }
    TCalibrationArea &area() { return *print().Calibration(); }
    QString status() const { return form->StatusPanelImage->text(); }
    QString aixPanel() const { return form->StatusPanelAIXPath->text(); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    void click(const char *button) { form->Control<QAbstractButton>(QString::fromLatin1(button))->click(); }
    // The widget position whose pixel is the bitmap pixel (as near as the zoom allows).
    QPoint widgetAt(QPointF bitmap)
    {
        // Adding 0.5 aims at the middle of the bitmap pixel; taking 0.5 off turns the spot into a
        // widget pixel index. At zoom 2 with both corners together, bitmap 10 gives 10.5*2-0.5 =
        // 20.5, rounded to 21, one of the two widget pixels (20 and 21) that show it.
        return (view().BitmapToWidget(bitmap + QPointF(0.5, 0.5)) - QPointF(0.5, 0.5)).toPoint();
    }
    // Clicks there; returns the pixel the view reports for it.
    QPoint rightClickAt(QPointF bitmap)
    {
        const QPoint w = widgetAt(bitmap);
        QTest::mouseClick(view().viewport(), Qt::RightButton, {}, w);
        // Asks the view instead of returning the target: when zoomed out, one widget pixel stands
        // for several bitmap pixels, and the one hit may be a neighbour.
        return view().BitmapPixelAt(w);
    }
    void setCarriage(int x, int y)
    {
        // The link exists only with a machine hook that makes one. The assertion leaves just this
        // helper, not the calling test, but the failure is still recorded.
        TMachineLink *link = form->MachineLink();
        ASSERT_TRUE(link);
        // As the controller reports it: its SET_X and SET_Y replies.
        TMcuReport setX, setY;
        setX.SetCommand(Cmd::SET_X);
        setX.PutI32(SetX::Position, x);
        setY.SetCommand(Cmd::SET_Y);
        setY.PutI32(SetY::Position, y);
        // Sent through the link's own entry for received data, so the test covers the way from a
        // reply to the position that the buttons read.
        link->ProcessRouteData(setX.data(), std::uint16_t(setX.size()));
        link->ProcessRouteData(setY.data(), std::uint16_t(setY.size()));
    }
    void english()
    {
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // signal is sent by hand.
        form->ComboBoxLang->setCurrentIndex(1);
        emit form->ComboBoxLang->activated(1);
    }

    QTemporaryDir dir;
    std::shared_ptr<QuietShell> shell = std::make_shared<QuietShell>();
    FakeMessages messages;
    FakeFileDialogs dialogs;
    // Declared last and so destroyed first, should TearDown not have done it: the form uses the
    // fakes above.
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(CalibrationWindow, RightClicksPickTheBitmapPixelAtAnyZoomAndScroll)
{
    start();
    // The targets lie up to 240 widget pixels from the scroll origin, so a narrower view would put
    // clicks outside it.
    ASSERT_GT(view().viewport()->width(), 300);
    const struct {
        double zoom;
        QPointF origin;
        QPointF target;
    } cases[] = {
        {1.0, {0, 0}, {10, 20}},   {2.0, {100, 50}, {150, 120}},  {4.0, {200, 150}, {230, 170}},
        {0.5, {0, 0}, {399, 299}}, {3.0, {300, 200}, {380, 290}},
    };
    for (const auto &c : cases) {
        view().SetZoom(c.zoom);
        view().ScrollTo(c.origin);
        const QPoint hit = rightClickAt(c.target);
        // From zoom 1 up, each bitmap pixel has a widget pixel of its own and the hit must be
        // exact. At 0.5 a widget pixel covers 2x2 bitmap pixels, so the checks below use the pixel
        // that the view reports.
        if (c.zoom >= 1.0) {
            ASSERT_EQ(hit, c.target.toPoint()) << c.zoom;
        }
        const int x = hit.x(), y = hit.y();
        EXPECT_EQ(markers().Current.X, x) << c.zoom;
        // Marker Y counts from the bottom edge: row 20 of the 300 rows is Y = 300-20-1 = 279.
        EXPECT_EQ(markers().Current.Y, 300 - y - 1) << c.zoom;
        EXPECT_EQ(status(), QStringLiteral("X=%1 px  Y=%2 px").arg(x).arg(300 - y - 1));
    }
    EXPECT_TRUE(markers().CursorsEnabled);
    EXPECT_TRUE(markers().CursorCurrentEnabled);
    // Picking draws the cursors into layer 1 but must leave the board's layer 0 as the current
    // one.
    EXPECT_EQ(view().LayersCurrent(), 0);
    EXPECT_TRUE(view().Layer(1).IsOverlay()) << "the cursor layer";

    // Beside the canvas (the view is larger than the zoomed-out board): clamped to its edges.
    view().SetZoom(0.5);
    // At zoom 0.5 the board takes 200x150 widget pixels, which leaves room for a click 20 pixels
    // outside its corner. The top left then gives column 0 and row 0, so Y = 299; the bottom right
    // gives column 399 and row 299, so Y = 0.
    const QPointF topLeft = view().BitmapToWidget(QPointF(0, 0));
    QTest::mouseClick(view().viewport(), Qt::RightButton, {}, (topLeft - QPointF(20, 20)).toPoint());
    EXPECT_EQ(status(), "X=0 px  Y=299 px");
    const QPointF bottomRight = view().BitmapToWidget(QPointF(400, 300));
    QTest::mouseClick(view().viewport(), Qt::RightButton, {}, (bottomRight + QPointF(20, 20)).toPoint());
    EXPECT_EQ(status(), "X=399 px  Y=0 px");

    // The left button picks nothing; the mouse move shows the pixel without clamping.
    const TPositionMarker before = markers().Current;
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, widgetAt(QPointF(5, 5)));
    EXPECT_EQ(markers().Current, before);
    view().SetZoom(1.0);
    view().ScrollTo(QPointF(0, 0));
    QTest::mouseMove(view().viewport(), widgetAt(QPointF(7, 2)));
    EXPECT_EQ(status(), "X=7 px  Y=297 px");
    // Called directly with a point outside the bitmap. Nothing is clamped for a mere move: row 310
    // gives 300-310-1 = -11.
    area().IEVCalibrationMouseMove(QPoint(-4, 310));
    EXPECT_EQ(status(), "X=-4 px  Y=-11 px");
}

TEST_F(CalibrationWindow, TheSnapMovesToThePadCentreAndSaysSo)
{
    start();
    form->Control<QLineEdit>("EGerberDPI")->setText("1024");
    auto *snap = form->Control<QAbstractButton>("cbSnapToCenterCalibration");
    view().SetZoom(1.0);
    view().ScrollTo(QPointF(100, 100));

    snap->setChecked(false);
    // The click is 8 left of and 10 below the pad's centre. 8*8+10*10 = 164 is more than 144, so
    // it falls just outside the pad, on the light ground. With the snap off that very pixel
    // counts: Y = 300-190-1 = 109.
    rightClickAt(QPointF(212, 190));
    EXPECT_EQ(status(), "X=212 px  Y=109 px");

    snap->setChecked(true);
    rightClickAt(QPointF(212, 190));
    // The same click now has to find the pad nearby. One pixel of tolerance leaves room for
    // rounding in the centre search; the status text is then compared with the marker itself, so
    // the two must agree exactly.
    EXPECT_NEAR(markers().Current.X, 220, 1);
    EXPECT_NEAR(markers().Current.Y, 300 - 180 - 1, 1);
    EXPECT_EQ(status(),
              QStringLiteral("X=%1 px  Y=%2 px (A)").arg(markers().Current.X).arg(markers().Current.Y));

    // No pad within reach: the clicked pixel, without the mark.
    rightClickAt(QPointF(102, 102));
    // About 141 pixels from the pad. The snap is still on, but without a find the text has no
    // "(A)".
    EXPECT_EQ(status(), "X=102 px  Y=197 px");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is restored";
}

TEST_F(CalibrationWindow, BindTakesTheCarriageAndMarksTheFileModifiedOnlyOnAChange)
{
    start();
    // SetAixFile serves here and below to set the path and clear the modified flag; the file
    // itself is not needed.
    area().SetAixFile(path("board.aix"), false);
    EXPECT_EQ(aixPanel(), path("board.aix"));

    markers().Current = {12, 34};
    setCarriage(5000, -700);
    click("ButtonSetLB");
    // Binding joins the picked image point with the carriage position reported last, and enables
    // the marker.
    EXPECT_EQ(markers().LB, (TExtendedPoint{{12, 34}, {5000, -700}, true}));
    EXPECT_TRUE(area().AixFileModified());
    // Each marker has four labels: carriage X and Y, then image X and Y. LB starts at 0, RB at 4
    // and LT at 8.
    EXPECT_EQ(form->MarkerLabels[0]->text(), "X: 5000");
    EXPECT_EQ(form->MarkerLabels[1]->text(), "Y: -700");
    EXPECT_EQ(form->MarkerLabels[2]->text(), "X: 12");
    EXPECT_EQ(form->MarkerLabels[3]->text(), "Y: 34");
    EXPECT_FALSE(form->ImageIndicatorLB->pixmap().isNull()) << "the shipped indicator is shown";

    // The same carriage and point again: not a change.
    area().SetAixFile(path("board.aix"), false);
    // The flag was cleared just before, so it would show a bind that counts as a change although
    // point, carriage and enabled state are the same.
    click("ButtonSetLB");
    EXPECT_FALSE(area().AixFileModified());
    // The carriage moved: a change. RB and LT bind their own markers.
    setCarriage(5001, -700);
    // One step in X is enough to count as a change.
    click("ButtonSetLB");
    EXPECT_TRUE(area().AixFileModified());
    click("ButtonSetRB");
    click("ButtonSetLT");
    EXPECT_TRUE(markers().RB.Enabled && markers().LT.Enabled);
    EXPECT_EQ(markers().LT.Cam, (TPositionMarker{5001, -700}));

    // Reset always counts, even on an unbound marker.
    area().SetAixFile(path("board.aix"), false);
    click("ButtonResetRB");
    // A reset marker equals a default one: not enabled, both points at zero.
    EXPECT_EQ(markers().RB, TExtendedPoint{});
    EXPECT_TRUE(area().AixFileModified());
    area().SetAixFile(path("board.aix"), false);
    // RB is already reset here, so the values do not change, yet the file must become modified.
    click("ButtonResetRB");
    EXPECT_TRUE(area().AixFileModified());
    EXPECT_EQ(form->MarkerLabels[4]->text(), "X: 0");
}

TEST_F(CalibrationWindow, TheAixPanelInBothLanguages)
{
    start();
    // The path decides first: without one, the modified mark has nothing to stand before.
    area().SetAixFile(QString(), true);
    EXPECT_EQ(aixPanel(), "") << "no file: empty, modified or not";
    area().SetAixFile("/boards/a.aix", false);
    EXPECT_EQ(aixPanel(), "/boards/a.aix");
    area().SetAixFile("/boards/a.aix", true);
    // The form starts in Russian; english() then has to rewrite the text already on the panel,
    // without a new SetAixFile call.
    EXPECT_EQ(aixPanel(), QString::fromUtf8("(Изменён)  /boards/a.aix"));
    english();
    EXPECT_EQ(aixPanel(), "(Modified)  /boards/a.aix") << "a language switch rewrites it";
    EXPECT_EQ(form->Control<QAbstractButton>("cbSnapToCenterCalibration")->text(), "Auto Center");
}

TEST_F(CalibrationWindow, SaveAndLoadAixThroughTheSharedDialogs)
{
    start();
    english();
    markers().LB = {{10, 20}, {1000, 2000}, true};
    markers().RB = {{300, 20}, {9000, 2100}, true};
    markers().LT = {{12, 250}, {1100, 8000}, true};
    // Not a marker value. It is set so that the saved file can be checked for leaving it out.
    markers().ScaleImage = 2.5;

    // Save: a name typed without an extension gets ".aix".
    dialogs.answers.push_back(path("cal"));
    // This button saves and spSkinButton18 loads. The fake dialog answers at once, so the whole
    // save is done when click() returns.
    click("spSkinButton14");
    // Stops the test if no dialog was opened, since the next lines index into requests.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].Save);
    EXPECT_EQ(dialogs.requests[0].Filter, "Data Files (*.aix)|*.aix|All Files (*.*)|*.*");
    EXPECT_EQ(dialogs.requests[0].DefaultExt, "aix");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    const QString saved = path("cal.aix");
    ASSERT_TRUE(QFile::exists(saved));
    // The file is read back by key, so its layout is checked as well: a section per marker point,
    // with the coordinates as keys.
    EXPECT_EQ(IniFile(saved).ReadInteger("RB.Cam", "X"), 9000);
    EXPECT_FALSE(IniFile(saved).SectionExists("ScaleImage")) << "the .aix holds only the markers";
    EXPECT_EQ(area().AixFilePath(), saved);
    EXPECT_FALSE(area().AixFileModified());
    EXPECT_EQ(aixPanel(), saved);

    // Load: the markers come back, the rest of the set stays; the dialog opens in
    // the folder of the last opened file.
    print().FileDialogs().OpenDialog1.FileName = path("sub/old.zrm");
    QDir(dir.path()).mkpath("sub");
    // Wipes the markers and sets a scale other than the 2.5 of the time of saving. After loading,
    // the markers must be the saved ones while 4.0 stays, which shows that a load does not replace
    // the whole set.
    markers().Reset();
    markers().ScaleImage = 4.0;
    click("ButtonSetLB"); // modified
    dialogs.answers.push_back(saved);
    click("spSkinButton18");
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_FALSE(dialogs.requests[1].Save);
    EXPECT_EQ(dialogs.requests[1].Title, "Select file");
    EXPECT_EQ(dialogs.requests[1].DefaultExt, "aix");
    // The folder comes from the path in OpenDialog1.FileName; old.zrm itself is not created.
    EXPECT_EQ(dialogs.requests[1].Folder, path("sub"));
    EXPECT_EQ(markers().RB, (TExtendedPoint{{300, 20}, {9000, 2100}, true}));
    EXPECT_EQ(markers().LT.Cam, (TPositionMarker{1100, 8000}));
    EXPECT_EQ(markers().ScaleImage, 4.0);
    EXPECT_EQ(area().AixFilePath(), saved);
    EXPECT_FALSE(area().AixFileModified());
    EXPECT_EQ(form->MarkerLabels[8]->text(), "X: 1100") << "cursors redrawn";
    // The loaded file becomes the last opened one, so the next open dialog starts from its folder.
    EXPECT_EQ(print().FileDialogs().OpenDialog1.FileName, saved);

    // Cancelled dialogs change nothing.
    click("spSkinButton14");
    // The answer queue is empty by now, so both clicks are cancelled.
    click("spSkinButton18");
    EXPECT_EQ(area().AixFilePath(), saved);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(CalibrationWindow, AFailedSaveOrLoadShowsWhyAndKeepsEverything)
{
    start();
    english();
    markers().LB = {{1, 2}, {3, 4}, true};
    // Starts out modified, with a path, so that a failure which clears the flag or takes over the
    // new name is noticed.
    area().SetAixFile(path("keep.aix"), true);

    // The folders on the way do not exist, so the file cannot be created.
    dialogs.answers.push_back(path("no/such/folder/x.aix"));
    click("spSkinButton14");
    ASSERT_EQ(messages.shown.size(), 1);
    // Just the start of the text and the file name are compared; the reason between or after them
    // may depend on the system.
    EXPECT_TRUE(messages.shown[0].startsWith("AIX file not saved: ")) << messages.shown[0].toStdString();
    EXPECT_TRUE(messages.shown[0].contains("x.aix"));
    EXPECT_EQ(area().AixFilePath(), path("keep.aix"));
    EXPECT_TRUE(area().AixFileModified());

    dialogs.answers.push_back(path("missing.aix"));
    click("spSkinButton18");
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[1], QStringLiteral("AIX file \"%1\" does not exist").arg(path("missing.aix")));
    // The markers must survive a failed load, so nothing may be reset before the file is known to
    // be there.
    EXPECT_EQ(markers().LB, (TExtendedPoint{{1, 2}, {3, 4}, true}));
    EXPECT_EQ(area().AixFilePath(), path("keep.aix"));
    EXPECT_TRUE(area().AixFileModified());

    // The start-up hook reports the same way to its caller.
    QString error;
    // Here the reason goes to the caller through error and the result is false; the text must be
    // the one the button showed.
    EXPECT_FALSE(print().LoadCalibrationAIX(*form, path("missing.aix"), &error));
    EXPECT_EQ(error, messages.shown[1]);
    EXPECT_EQ(area().AixFilePath(), path("keep.aix"));
}

TEST_F(CalibrationWindow, AnAixFileOnTheCommandLineOpensWithItsCursors)
{
    // The upper-case extension checks that the file is recognised whatever its case.
    const QString file = path("start.AIX");
    {
        // Saved by the marker set itself, so the file has the program's own format. RB stays
        // unbound: a file with just some of its markers must open too.
        TMarkerSet set;
        set.Initialize();
        set.LB = {{40, 30}, {111, 222}, true};
        set.LT = {{45, 260}, {333, 444}, true};
        ASSERT_TRUE(set.SaveToIniFileAIX(file));
    }
    // Set before start(), because the arguments are handled while the form starts up.
    shell->args = {QStringLiteral("ZRM"), file};
    start();
    EXPECT_TRUE(shell->boxes.isEmpty()) << shell->boxes.join('\n').toStdString();
    EXPECT_EQ(markers().LB, (TExtendedPoint{{40, 30}, {111, 222}, true}));
    EXPECT_EQ(area().AixFilePath(), QFileInfo(file).absoluteFilePath());
    EXPECT_FALSE(area().AixFileModified());
    EXPECT_EQ(aixPanel(), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(form->MarkerLabels[0]->text(), "X: 111");
    // The last of LT's four labels, its image Y, so the cursors read from the file have reached
    // the labels.
    EXPECT_EQ(form->MarkerLabels[11]->text(), "Y: 260");
}

TEST_F(CalibrationWindow, TheCameraLaserOffsetOfTheOffsetsPageReachesTheMarkerSet)
{
    // This test takes another machine binding than the default, as it needs the position readouts
    // to be filled in.
    start(std::make_shared<TLinkJogBinding>());
    form->Control<QLineEdit>("EditBiasX")->setText("-1020");
    form->Control<QLineEdit>("EditBiasY")->setText("35.5");
    EXPECT_EQ(markers().LaserOffset.X, -1020);
    // The marker set holds whole steps: 35.5 is rounded to 36.
    EXPECT_EQ(markers().LaserOffset.Y, 36);
    setCarriage(2000, 100);
    form->Hooks().print->UpdatePositionsInfo(*form);
    // The laser readout is where the print fires on the image point under the camera.
    EXPECT_EQ(form->Control<QLabel>("LLazerX")->text(), "X: 3020");
    // The laser position is the carriage minus the offset: 2000-(-1020) = 3020 and 100-36 = 64.
    EXPECT_EQ(form->Control<QLabel>("LLazerY")->text(), "Y: 64");
    TMarkerSet &m = markers();
    // Gives the set a transform by hand. Nothing refreshes the labels after this, so the way
    // through the image, from carriage to bitmap and from there to the laser, has to come to the
    // same 3020 and 64 that are already shown.
    m.IsTransformed = true;
    m.ScaleImage = 0.5;
    m.Results.shiftX = -300;
    m.Results.shiftY = 40;
    m.Results.scaleYtoXRatio = 1;
    EXPECT_EQ(form->Control<QLabel>("LLazerX")->text(),
              QStringLiteral("X: %1").arg(m.GetLazerX(m.GetBitmapX(2000))));
    EXPECT_EQ(form->Control<QLabel>("LLazerY")->text(),
              QStringLiteral("Y: %1").arg(m.GetLazerY(m.GetBitmapY(100))));
}

// The calibration sheet with three bound markers and a picked point, for a look
// by eye; runs only when ZRM_SCREENSHOT_DIR names a folder, on a real X display
// (see test_Unit1Screens.cpp).
TEST(CalibrationScreens, ThreeBoundMarkersInBothLanguages)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    for (const char *name : {"marker_lb", "marker_rb", "marker_lt", "marker_cur", "ind_off", "ind_on"})
        QFile::copy(QStringLiteral(ZRM_SOURCE_DIR "/app/data/%1.png").arg(QLatin1String(name)),
                    QDir(programFolder.path()).filePath(QStringLiteral("%1.png").arg(QLatin1String(name))));
    SetProgramFolderOverride(programFolder.path());
    WorkMode = 2;
    QDir().mkpath(out);
    {
        TMainWindowHooks hooks = DefaultMainWindowHooks();
        hooks.machine = std::make_shared<TMachineBinding>(); // no link: the carriage is set by hand
        TForm1 f(hooks);
        f.move(0, 0);
        f.show();
        // The pictures are taken from the screen, so the window must really be visible first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.PCTabsPrint->setCurrentWidget(f.TSPrintCalibration);
        QImage img(400, 300, QImage::Format_Grayscale8);
        img.fill(255);
        // The first three are bound as LB, RB and LT: row 260 is near the bottom, where the marker
        // Y is 300-260-1 = 39. The fourth is picked but not bound.
        const QPoint pads[] = {{40, 260}, {360, 260}, {40, 40}, {200, 150}};
        for (const QPoint &c : pads)
            for (int y = -10; y <= 10; ++y)
                for (int x = -10; x <= 10; ++x)
                    if (x * x + y * y <= 100)
                        img.setPixel(c.x() + x, c.y() + y, 0);
        f.IEVCalibration->Layers().SetImage(0, img);
        f.IEVCalibration->Fit();
        TCalibrationArea &area = *PrintBindingOf(f)->Calibration();
        area.SetAixFile(QStringLiteral("/boards/panel.aix"), false);
        // With the snap on, the clicks below, 4 right of and 3 above each centre, should end up at
        // the centre of the pad.
        f.Control<QAbstractButton>("cbSnapToCenterCalibration")->setChecked(true);
        // nullptr stands for the fourth pad, which stays the current point without a bind.
        const char *bind[] = {"ButtonSetLB", "ButtonSetRB", "ButtonSetLT", nullptr};
        for (int i = 0; i < 4; ++i) {
            // i % 2 picks the column and i / 2 the row, so the carriage goes to (1000, 2000),
            // (31000, 2000), (1000, 27000) and (31000, 27000), matching the layout of the first
            // three pads. It must be set before the bind button is clicked, which reads it.
            f.MachineLink()->ReportBuffers[Cmd::SET_X].PutI32(SetX::Position, 1000 + 30000 * (i % 2));
            f.MachineLink()->ReportBuffers[Cmd::SET_Y].PutI32(SetY::Position, 2000 + 25000 * (i / 2));
            area.IEVCalibrationMouseDown(Qt::RightButton, pads[i] + QPoint(4, -3));
            if (bind[i])
                f.Control<QAbstractButton>(bind[i])->click();
        }
        // Waits for the repaint, then has ImageMagick's import grab the whole root window. A tool
        // that is missing or fails gives a code other than 0 and fails the check.
        auto shoot = [&](const QString &name) {
            QTest::qWait(300);
            const QString file = QDir(out).absoluteFilePath(name + ".png");
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
        };
        shoot(QStringLiteral("calibration-ru"));
        f.ComboBoxLang->setCurrentIndex(1);
        emit f.ComboBoxLang->activated(1);
        shoot(QStringLiteral("calibration-en"));
    }
    // Done after the scope above has destroyed the form, which still used the folder and the mode.
    SetProgramFolderOverride(QString());
    WorkMode = -1;
}

TEST_F(CalibrationWindow, TheResolutionEditAndTheDialogsFoldersComeFromTheSettings)
{
    QDir(dir.path()).mkpath("settings");
    QFile ini(path("settings/setting.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Print]\r\nPrn_GerberDPI=600\r\n[Paths]\r\nPth_LastOpenFile=/boards/in/a.zrm\r\n"
              "Pth_LastSaveFile=/boards/out/b.aix\r\n");
    // Closed, and so flushed to disk, before the form reads it.
    ini.close();
    // Builds the form here instead of through start(), which gives it no settings hook. The window
    // is not shown, as nothing depends on its layout.
    TMainWindowHooks hooks;
    hooks.shell = shell;
    hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.print = std::make_shared<TPrintBinding>();
    form = std::make_unique<TForm1>(hooks);
    EXPECT_EQ(form->Control<QLineEdit>("EGerberDPI")->text(), "600");
    // The edit belongs to the import page, although the calibration tests set it too.
    EXPECT_TRUE(form->TSPrintImport->isAncestorOf(form->Control<QLineEdit>("EGerberDPI")));
    EXPECT_EQ(print().FileDialogs().OpenDialog1.FileName, "/boards/in/a.zrm");
    EXPECT_EQ(print().FileDialogs().SaveDialog1.FileName, "/boards/out/b.aix");

    // The file chosen last is written back.
    dialogs.answers.push_back(path("next.aix"));
    click("spSkinButton14");
    // Closing the form writes the settings, so the file can be read back after this and not
    // before.
    form->FormClose();
    const IniFile saved(path("settings/setting.ini"));
    EXPECT_EQ(saved.ReadString("Paths", "Pth_LastSaveFile"), path("next.aix"));
    // Saving changed just the save path; the open path must come back as it was read.
    EXPECT_EQ(saved.ReadString("Paths", "Pth_LastOpenFile"), "/boards/in/a.zrm");
}
