// setting.ini through the main window: first start, restart, maximised window,
// keys of controls not built yet, the old file and failing writes.
#include "AppPaths.h"
#include "IniFile.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit1Settings.h"
#include "WorkMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the shell: messages are collected in a list instead of opening a box that would
// block the test, and the argument list holds nothing but the program name.
struct Shell : zrm::TShellHooks {
    QStringList Arguments() override { return {QStringLiteral("ZRM")}; }
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &text) override { messages << text; }
    void ProcessMessages() override {}
    QStringList messages;
};

// Counts the clicks that reach two check boxes while the settings load.
struct Vision : zrm::TVisionHooks {
    // Runs while the form is being built, ahead of the settings load, so clicks raised by the load
    // are already counted. The lambdas keep a bare pointer to this object, which must therefore
    // outlive the form's check boxes.
    void FormCreate_BridgeInit(TForm1 &form) override
    {
        QObject::connect(form.CBUsePythonBridge, &QCheckBox::clicked, [this] { ++bridgeClicks; });
        QObject::connect(form.Control<QCheckBox>("CheckBoxDriverX"), &QCheckBox::clicked, [this] { ++driverClicks; });
    }
    void CBUsePythonBridgeClick(TForm1 &) override {}
    void USBCameraUpdate(TForm1 &) override {}
    int bridgeClicks = 0;
    int driverClicks = 0;
};

// Counts how often the route is applied and notes which protocol page was current at that moment.
// A page of -1 means the hook has not run.
struct Machine : zrm::TMachineHooks {
    void ApplyRouteConnection(TForm1 &form) override
    {
        ++routes;
        protocolTabAtRoute = form.PageControlProtocols->currentIndex();
    }
    int routes = 0;
    int protocolTabAtRoute = -1;
};

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must be set before a window is built: the settings paths of these tests lie under this
        // temporary folder, and the window loads them in its constructor.
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 1;
    }
    void TearDown() override
    {
        // The window goes first, while the folder override and the work mode it ran with are still
        // in place.
        form.reset();
        // The fault switch is global, so it is cleared here as well, for a test that ended before
        // its own reset.
        zrm::SetIniSaveFaultForTesting(false);
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    // Plays one program start over the files now in the folder. A second call is a restart: it
    // destroys the earlier window, so references from the earlier call are dead, and the new hook
    // objects begin with empty counters and messages.
    TForm1 &start()
    {
        // The old window has to go before its hooks are replaced, since its check boxes are
        // connected to the old Vision object.
        form.reset();
        shell = std::make_shared<Shell>();
        vision = std::make_shared<Vision>();
        machine = std::make_shared<Machine>();
        zrm::TMainWindowHooks hooks;
        hooks.shell = shell;
        hooks.vision = vision;
        hooks.machine = machine;
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        // The constructor loads the settings, which is why tests can check values right after
        // start() without showing the window.
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    // Closing is what saves the settings. The form object itself stays until the next start() or
    // TearDown, so tests may look at the file and the hooks afterwards.
    void closeWindow()
    {
        form->close();
        QCoreApplication::processEvents();
    }
    QString settingsFile() const { return dir.filePath("settings/setting.ini"); }
    QString datFile() const { return dir.filePath("settings/setting.dat"); }
    // A file that is missing or cannot be opened gives an empty array, so a test that needs the
    // file checks for that first.
    QByteArray settingsBytes() const
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        // A new temporary folder has no settings subfolder yet. Opening with WriteOnly also drops
        // earlier content, so a test can call this again to replace the whole file.
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Members are destroyed in reverse order: the form before the hook objects it uses, and the
    // folder last.
    QTemporaryDir dir;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<Vision> vision;
    std::shared_ptr<Machine> machine;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(SettingsWindow, FirstStartWritesEveryKeyWithItsDefault)
{
    TForm1 &w = start();
    // Read before the window is shown, so these are the default place and size as loaded, not yet
    // enlarged by the layout.
    EXPECT_EQ(w.normalGeometry(), QRect(108, 70, 1454, 719));
    EXPECT_EQ(w.ComboBoxLang->currentIndex(), 0);
    EXPECT_EQ(w.PageControlProtocols->currentIndex(), 0);
    EXPECT_EQ(machine->routes, 1);
    w.show();
    QCoreApplication::processEvents();
    // The window is never smaller than its layout needs.
    const QSize size(std::max(1454, w.minimumWidth()), std::max(719, w.minimumHeight()));
    closeWindow();

    QFile golden(QStringLiteral(ZRM_FIXTURES_DIR "/settings/default_setting.ini"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QByteArray want = golden.readAll();
    // The golden file holds the plain defaults, but the saved size is the larger of the default
    // and the layout's minimum. With a minimum height of 760, for example, the expected line
    // becomes Win_Height=760; with 700 it stays 719. Matching up to the line end keeps a longer
    // number from being hit.
    want.replace("Win_Height=719\r\n", "Win_Height=" + QByteArray::number(size.height()) + "\r\n");
    want.replace("Win_Width=1454\r\n", "Win_Width=" + QByteArray::number(size.width()) + "\r\n");
    const QByteArray got = settingsBytes();
    ASSERT_FALSE(got.isEmpty());
    // The panel sizes are the window's own after its layout: every other line is the default.
    auto withoutPanels = [](QByteArray text) {
        // Splitting at the line feed leaves the carriage return on each line, so a file written
        // with other line endings would still fail the comparison.
        QList<QByteArray> lines = text.split('\n');
        lines.removeIf([](const QByteArray &l) { return l.startsWith("Win_VerticalSplitWidth=") ||
                                                        l.startsWith("Win_HorizontalSplitHeight="); });
        return lines;
    };
    EXPECT_EQ(withoutPanels(got), withoutPanels(want));
    const zrm::TSettingsValues v = zrm::LoadSettingsFile(settingsFile());
    // The two lines left out of the comparison are checked here by range instead, since their
    // values depend on the fonts and style in use.
    EXPECT_GE(v.Integer("Win_VerticalSplitWidth"), 400);
    EXPECT_GT(v.Integer("Win_HorizontalSplitHeight"), 0);
    EXPECT_TRUE(shell->messages.isEmpty());
}

TEST_F(SettingsWindow, ChangedValuesComeBackAfterARestart)
{
    {
        // The reference lives in this block only, because the second start() below destroys the
        // window it names.
        TForm1 &w = start();
        w.setGeometry(200, 100, 1200, 700);
        w.ComboBoxLang->setCurrentIndex(1);
        w.Control<QCheckBox>("CBRotateH")->setChecked(true);
        w.Control<QRadioButton>("RBYModeStepperStepFwd")->setChecked(true);
        w.Control<QLineEdit>("EditBiasX")->setText("-1000.5");
        w.Control<QLineEdit>("EditClientIP4")->setText("77");
        w.EditUserNickDS->setText(QString::fromUtf8("Оператор"));
        w.CBUsePythonBridge->setChecked(false);
        w.PageControlProtocols->setCurrentIndex(1);
        // These are plain members of the form and not widgets. They have to be gathered on close
        // and put back on start in the same way.
        w.PCB_DrillDiam = 0.8;
        w.PCB_Invert = true;
        w.FLastBridgeCamName = "ignored";
        closeWindow();
    }
    const zrm::TSettingsValues saved = zrm::LoadSettingsFile(settingsFile());
    EXPECT_EQ(saved.Text("Lsr_BiasX"), "-1000.5");
    // One choice of the operator is stored under two keys: checking the "Fwd" button writes 1 for
    // the rising edge and 0 for the falling one.
    EXPECT_EQ(saved.Text("Y_StepEdgeRise"), "1");
    EXPECT_EQ(saved.Text("Y_StepEdgeFall"), "0");
    // The camera code decides which name is written; until then the name read stays.
    EXPECT_EQ(saved.Text("Cam_DeviceName"), "");

    TForm1 &w = start();
    EXPECT_EQ(w.normalGeometry(), QRect(200, 100, 1200, 700));
    EXPECT_EQ(w.ComboBoxLang->currentIndex(), 1);
    EXPECT_TRUE(w.Control<QCheckBox>("CBRotateH")->isChecked());
    EXPECT_TRUE(w.Control<QRadioButton>("RBYModeStepperStepFwd")->isChecked());
    EXPECT_FALSE(w.Control<QRadioButton>("RBYModeStepperStepRev")->isChecked());
    EXPECT_EQ(w.Control<QLineEdit>("EditBiasX")->text(), "-1000.5");
    EXPECT_EQ(w.Control<QLineEdit>("EditClientIP4")->text(), "77");
    EXPECT_EQ(w.EditUserNickDS->text(), QString::fromUtf8("Оператор"));
    EXPECT_FALSE(w.CBUsePythonBridge->isChecked());
    EXPECT_EQ(w.PageControlProtocols->currentIndex(), 1);
    // The link opens once, after the transport page has been set.
    EXPECT_EQ(machine->routes, 1);
    EXPECT_EQ(machine->protocolTabAtRoute, 1);
    EXPECT_EQ(w.PCB_DrillDiam, 0.8);
    EXPECT_TRUE(w.PCB_Invert);
    closeWindow();
    // Loading and closing without a change must give equal values again, so nothing drifts from
    // run to run through rounding, clamping or layout.
    EXPECT_TRUE(zrm::LoadSettingsFile(settingsFile()) == saved);
}

TEST_F(SettingsWindow, CameraPanelComesBackAtTheHeightSaved)
{
    auto startWith = [this](int windowHeight, int saved) -> TForm1 & {
        // The file has just the window keys. Whatever else the window needs comes from the
        // defaults, and the parameter decides the panel height under test.
        writeFile(settingsFile(), "[Window]\r\nWin_Top=40\r\nWin_Left=60\r\nWin_Height=" +
                                      QByteArray::number(windowHeight) +
                                      "\r\nWin_Width=1454\r\nWin_HorizontalSplitHeight=" +
                                      QByteArray::number(saved) + "\r\n");
        return start();
    };
    auto startShown = [&](int windowHeight, int saved) -> TForm1 & {
        TForm1 &w = startWith(windowHeight, saved);
        // The panel gets its real height when the window is shown and laid out, so the events have
        // to run before a height is measured.
        w.show();
        QCoreApplication::processEvents();
        return w;
    };
    struct Case {
        int windowHeight, saved;
    };
    // Three window heights with three panel heights show that the saved number is taken as pixels
    // and not scaled with the window.
    for (const Case c : {Case{719, 300}, Case{800, 350}, Case{900, 420}}) {
        SCOPED_TRACE(testing::Message() << c.windowHeight << " " << c.saved);
        TForm1 &w = startShown(c.windowHeight, c.saved);
        EXPECT_EQ(w.Panel9->height(), c.saved);
        closeWindow();
        // Closing must write the number that was read. A difference of even one pixel would add up
        // over many starts.
        EXPECT_EQ(zrm::LoadSettingsFile(settingsFile()).Integer("Win_HorizontalSplitHeight"), c.saved);
    }

    // Closed before it was ever shown: the height read is written back.
    startWith(719, 333);
    closeWindow();
    EXPECT_EQ(zrm::LoadSettingsFile(settingsFile()).Integer("Win_HorizontalSplitHeight"), 333);

    // A file without the key (a fresh program): the layout's own split stands
    // (the data-set window's test sees the camera view keep its room), and the
    // height shown is the one written.
    writeFile(settingsFile(), "[Window]\r\nWin_Top=40\r\nWin_Left=60\r\nWin_Height=719\r\nWin_Width=1454\r\n");
    TForm1 &fresh = start();
    fresh.show();
    QCoreApplication::processEvents();
    // Taken before the close, because the saved value is compared with what was on screen at that
    // time.
    const int shown = fresh.Panel9->height();
    closeWindow();
    EXPECT_EQ(zrm::LoadSettingsFile(settingsFile()).Integer("Win_HorizontalSplitHeight"), shown);

    // Outside what the layout allows: each part keeps the height its controls need.
    TForm1 &low = startShown(719, 20);
    // 20 pixels are less than the panel's controls need, so the panel stops at its minimum size
    // hint instead of collapsing.
    EXPECT_EQ(low.Panel9->height(), low.Panel9->minimumSizeHint().height());
    // 5000 is far more than a window of 719 has, so here the lower part is the one pushed down to
    // its minimum. This start destroys the window behind "low", which may not be used from here
    // on.
    const QWidget *lower = startShown(719, 5000).SplitterRight->widget(1);
    EXPECT_EQ(lower->height(), lower->minimumSizeHint().height());
}

TEST_F(SettingsWindow, SavedLanguageIsSwitchedToWhileLoading)
{
    // Records each language the form asks for, so the comparison below catches a wrong number and
    // a repeated call alike.
    struct Translation : zrm::TTranslationHooks {
        void SetActiveLanguage(TForm1 &, int language) override { languages << language; }
        QList<int> languages;
    };
    writeFile(settingsFile(), "[Interface]\r\nUi_LangIndex=1\r\n");
    auto translation = std::make_shared<Translation>();
    zrm::TMainWindowHooks hooks;
    hooks.shell = std::make_shared<Shell>();
    hooks.translation = translation;
    hooks.settings = std::make_shared<zrm::TSettingsBinding>();
    // Kept in the fixture's member although start() is not used, so that TearDown destroys this
    // window before it resets the folder.
    form = std::make_unique<TForm1>(hooks);
    // The hook counts languages from 1 and the combo box from 0, so the stored index 1 arrives as
    // 2.
    EXPECT_EQ(translation->languages, QList<int>({2}));
}

TEST_F(SettingsWindow, CheckBoxesRunTheirClicksExceptTheCameraServerBox)
{
    // Both boxes are stored as on, so a different number of clicks can only come from the way each
    // is loaded.
    writeFile(settingsFile(), "[Camera]\r\nCam_UsePythonBridge=1\r\n[DriverEnable]\r\nX_DriverActive=1\r\n");
    TForm1 &w = start();
    EXPECT_TRUE(w.CBUsePythonBridge->isChecked());
    // The box shows its stored state but its click handler must not run during the load, as with a
    // detached load of a check box.
    EXPECT_EQ(vision->bridgeClicks, 0);
    EXPECT_EQ(vision->driverClicks, 1);
}

TEST_F(SettingsWindow, MaximisedWindowSavesItsNormalGeometryAndStartsNormal)
{
    QRect normal;
    {
        TForm1 &w = start();
        w.show();
        QCoreApplication::processEvents();
        // Made larger than the layout's minimum, or Qt would enlarge the window and the numbers
        // compared below would not be the ones set here.
        normal = QRect(150, 90, w.minimumWidth() + 100, w.minimumHeight() + 50);
        w.setGeometry(normal);
        // The normal geometry has to be settled before the window is maximised, since it is the
        // one to be saved.
        QCoreApplication::processEvents();
        w.showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isMaximized());
        closeWindow();
    }
    const zrm::TSettingsValues v = zrm::LoadSettingsFile(settingsFile());
    // The maximised state is recorded as 2, while the four geometry keys describe the window
    // before it was maximised.
    EXPECT_EQ(v.Integer("Win_State"), 2);
    EXPECT_EQ(v.Integer("Win_Left"), normal.x());
    EXPECT_EQ(v.Integer("Win_Top"), normal.y());
    EXPECT_EQ(v.Integer("Win_Width"), normal.width());
    EXPECT_EQ(v.Integer("Win_Height"), normal.height());
    TForm1 &w = start();
    // The stored 2 does not bring the maximised state back: the next start opens a normal window
    // at the saved place.
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.normalGeometry(), normal);
}

// The panel sizes written for a maximised window are those of the normal
// window, as its geometry is: the camera panel does not grow run after run.
TEST_F(SettingsWindow, MaximisedWindowSavesThePanelSizesOfTheNormalWindow)
{
    writeFile(settingsFile(), "[Window]\r\nWin_Top=70\r\nWin_Left=50\r\nWin_Height=800\r\nWin_Width=1500\r\n"
                              "Win_HorizontalSplitHeight=350\r\n");
    int panelWidth = 0;
    // The second run starts from the file the first one wrote. If the taller panel of the
    // maximised window were saved, the second run would already begin with it and fail at the
    // first height check.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        TForm1 &w = start();
        w.show();
        QCoreApplication::processEvents();
        ASSERT_NEAR(w.Panel9->height(), 350, 2);
        // The width seen in the first run, before maximising, is the reference for both runs.
        if (run == 1)
            panelWidth = w.Panel1->width();
        w.showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isMaximized());
        // The maximised window's camera panel is taller.
        ASSERT_GT(w.Panel9->height(), 400);
        closeWindow();
        const zrm::TSettingsValues v = zrm::LoadSettingsFile(settingsFile());
        EXPECT_EQ(v.Integer("Win_State"), 2);
        EXPECT_EQ(QRect(v.Integer("Win_Left"), v.Integer("Win_Top"), v.Integer("Win_Width"),
                        v.Integer("Win_Height")),
                  QRect(50, 70, 1500, 800));
        EXPECT_NEAR(v.Integer("Win_HorizontalSplitHeight"), 350, 2);
        // The side panel width follows the same rule and must be equal in both runs, with no
        // tolerance.
        EXPECT_EQ(v.Integer("Win_VerticalSplitWidth"), panelWidth);
    }
}

// A window saved for a larger screen is moved into the screen it is on, then
// shrunk to it: the whole window with its frame shows, its right column too.
// The close writes the place it got.
TEST_F(SettingsWindow, AWindowLargerThanItsScreenIsFittedIntoIt)
{
    // Needs a desktop whose second screen covers this point and has 1366 by 768 pixels available;
    // on other desktops the test stops here.
    QScreen *laptop = QGuiApplication::screenAt(QPoint(1700, 100));
    ASSERT_TRUE(laptop && laptop->availableGeometry().size() == QSize(1366, 768))
        << "the test desktop's second screen";
    const QRect area = laptop->availableGeometry();
    // The window starts 108 pixels inside the second screen. Its width of 1454 exceeds 1366, so
    // moving it cannot be enough and it has to shrink. With the screen's top at 0, its lower edge
    // at 70 + 719 = 789 would also pass 768.
    writeFile(settingsFile(), "[Window]\r\nWin_Top=70\r\nWin_Left=" + QByteArray::number(area.x() + 108) +
                                  "\r\nWin_Height=719\r\nWin_Width=1454\r\n");
    TForm1 &w = start();
    w.show();
    // The frame's margins are known only after the window system has put the window on screen, and
    // the fit depends on them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    // Without a frame the check below would pass even if the fit took just the inner area into
    // account.
    ASSERT_FALSE(w.windowHandle()->frameMargins().isNull()) << "the frame the fit is to take in";
    const auto show = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toStdString();
    };
    EXPECT_TRUE(area.contains(w.frameGeometry())) << show(w.frameGeometry());
    // The panel's rectangle is turned into desktop coordinates, because the screen area is given
    // in those.
    const QRect column(w.Panel1->mapToGlobal(QPoint(0, 0)), w.Panel1->size());
    EXPECT_TRUE(area.contains(column)) << show(column);
    EXPECT_LT(w.width(), 1454);
    // Read before closing, as the file must hold the place after the fit and not the one the test
    // wrote.
    const QRect placed = w.normalGeometry();
    closeWindow();
    const zrm::TSettingsValues v = zrm::LoadSettingsFile(settingsFile());
    EXPECT_EQ(
        QRect(v.Integer("Win_Left"), v.Integer("Win_Top"), v.Integer("Win_Width"), v.Integer("Win_Height")),
        placed);
}

TEST_F(SettingsWindow, KeysOfControlsNotBuiltYetAreWrittenBackUnchanged)
{
    // The values are picked to show any conversion: 5000 is beyond the slider range used in the
    // control tests, and "abc" is no number. They survive only if an unbound key is carried over
    // as its text.
    writeFile(settingsFile(), "[DriverEnable]\r\nMot_JumpStepX=5000\r\n[Motion]\r\nMot_MaxStepX=7000\r\n"
                              "[Lighting]\r\nLgt_Ch2Brightness=abc\r\n[Paths]\r\nPth_LastOpenFile=C:\\b\\a.zrm\r\n"
                              "[Fixture]\r\nFix_PinProfileIndex=2\r\n");
    start();
    closeWindow();
    const QByteArray saved = settingsBytes();
    EXPECT_TRUE(saved.contains("Mot_JumpStepX=5000\r\n"));
    EXPECT_TRUE(saved.contains("Mot_MaxStepX=7000\r\n"));
    EXPECT_TRUE(saved.contains("Lgt_Ch2Brightness=abc\r\n"));
    EXPECT_TRUE(saved.contains("Pth_LastOpenFile=C:\\b\\a.zrm\r\n"));
    // The carrying over has a limit: this section is in the file that was read but does not appear
    // in the one written.
    EXPECT_FALSE(saved.contains("Fixture"));
}

TEST_F(SettingsWindow, AreaBindingTakesTheKeyFromTheWindow)
{
    // Above the maximum of 1000 that the area sets below, so the clamp tells whether the slider
    // took part in the load.
    writeFile(settingsFile(), "[Motion]\r\nMot_MaxStepX=1200\r\n");
    // An area that has set its slider's range binds the key before the load.
    struct Area : zrm::TMachineHooks {
        void MK_OFFline(TForm1 &form) override
        {
            // The range has to come first. A slider's default maximum is 99, so a value loaded
            // before this line would be cut to that.
            form.Control<QSlider>("TBarMaxStepX")->setRange(1, 1000);
            zrm::SettingsBindingOf(form)->BindControl("Mot_MaxStepX");
        }
    };
    zrm::TMainWindowHooks hooks;
    hooks.shell = std::make_shared<Shell>();
    hooks.machine = std::make_shared<Area>();
    hooks.settings = std::make_shared<zrm::TSettingsBinding>();
    form = std::make_unique<TForm1>(hooks);
    // The stored 1200 is cut to the maximum of 1000, which also shows that the binding was made
    // before the values were applied.
    EXPECT_EQ(form->Control<QSlider>("TBarMaxStepX")->value(), 1000);
    form->Control<QSlider>("TBarMaxStepX")->setValue(640);
    closeWindow();
    // Once bound, the key is written from the slider. The text 1200 that was read is no longer
    // carried over.
    EXPECT_TRUE(settingsBytes().contains("Mot_MaxStepX=640\r\n"));
}

TEST_F(SettingsWindow, OldSettingsFileIsMigratedOnce)
{
    // The old file names its entries by form and control and uses a decimal comma, so -1020,5 has
    // to arrive as -1020.5 under a new key.
    writeFile(datFile(), "[DAT]\r\nForm1.ComboBoxLang.ItemIndex=1\r\nForm1.EditBiasX.Value=-1020,5\r\n"
                         "Form1.PageControlProtocols.TabIndex=1\r\n");
    TForm1 &w = start();
    // The old file goes away when the migration succeeds, which leaves nothing to migrate at the
    // next start.
    EXPECT_FALSE(QFile::exists(datFile()));
    EXPECT_EQ(w.ComboBoxLang->currentIndex(), 1);
    EXPECT_EQ(w.Control<QLineEdit>("EditBiasX")->text(), "-1020.5");
    EXPECT_EQ(w.PageControlProtocols->currentIndex(), 1);
    EXPECT_TRUE(shell->messages.isEmpty());
    // The old defaults: 192 in every address octet.
    EXPECT_EQ(w.Control<QLineEdit>("EditClientIP4")->text(), "192");
    closeWindow();
    EXPECT_FALSE(settingsBytes().contains("Con_USB_VID"));
}

TEST_F(SettingsWindow, FailedMigrationIsShownAndTheOldFileStays)
{
    writeFile(datFile(), "[DAT]\r\nForm1.ComboBoxLang.ItemIndex=1\r\n");
    // The fault covers just the start, where the migrated settings are written. It is switched off
    // again before the checks, as the window may save later.
    zrm::SetIniSaveFaultForTesting(true);
    TForm1 &w = start();
    zrm::SetIniSaveFaultForTesting(false);
    ASSERT_EQ(shell->messages.size(), 1);
    // The message goes through the shell hook, so the recorded text can be checked by its
    // beginning.
    EXPECT_TRUE(shell->messages[0].startsWith("Settings_migration_error"));
    EXPECT_TRUE(QFile::exists(datFile()));
    // The old file held 1. After the failure the session runs with the default 0, and the old file
    // remains as the source for another try.
    EXPECT_EQ(w.ComboBoxLang->currentIndex(), 0);
}

TEST_F(SettingsWindow, FailedSaveIsShownAndTheOldFileStays)
{
    writeFile(settingsFile(), "[Interface]\r\nUi_LangIndex=1\r\n");
    // The bytes are kept as written here, so the final comparison also covers line endings and
    // keys that a save would add.
    const QByteArray before = settingsBytes();
    TForm1 &w = start();
    // Makes the window differ from the file, so a save that got through would show in the bytes.
    w.ComboBoxLang->setCurrentIndex(0);
    // Set only after the start, so that the load runs normally and the close is the step that
    // fails.
    zrm::SetIniSaveFaultForTesting(true);
    closeWindow();
    zrm::SetIniSaveFaultForTesting(false);
    ASSERT_EQ(shell->messages.size(), 1);
    EXPECT_TRUE(shell->messages[0].startsWith("Settings_save_error"));
    // The failed write must not leave a shortened or half-written file behind.
    EXPECT_EQ(settingsBytes(), before);
}
