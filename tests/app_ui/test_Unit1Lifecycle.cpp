// Creation, first show, close and destruction of the main window: the order of
// the calls into the areas and the state the window is left in.
#include "test_Unit1Fixture.h"

#include "MachineLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using zrm_test::MainWindowTest;

using Calls = std::vector<std::string>;

// create() only runs the constructor and no event loop, so the log holds exactly the calls made
// directly by it. The queued start-up step cannot have added anything yet.
TEST_F(MainWindowTest, CreationCallsTheAreasInOrderAndQueuesTheStartUpStep)
{
    TForm1 &f = create();
    const Calls expected = {
        "CreateCursorManager", "FormCreate_BridgeInit", "SetCritical(true)", "MK_OFFline",
        "LoadSightSettings", "LoadBuiltInTable", "LoadSeting", "RegisterFileTypes",
        "ComboBoxBackColorChange", "CreateImagePrinter", "UpdateJogCaptions", "CreateConnectionManager",
        "ApplySkinToHTML", "LoadProfileList", "LoadTrainProfileList", "LoadNeuralEngine",
        "LoadCVProfileList", "UpdatePositionsInfo", "ButtonFaceColor", "InstallMessageHook",
    };
    // Compares the whole list, so an extra, missing or moved call fails. A new hook call in the
    // constructor needs its place in the expected list.
    EXPECT_EQ(rec.log->calls, expected);
    EXPECT_EQ(Form1, &f);

    // The state creation leaves behind.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("ZRM Laser v 4.7 x64 FULL"));
    EXPECT_EQ(f.ProgramFolder, zrm::ProgramFolder());
    EXPECT_FALSE(f.btnAddToDataset->isEnabled());
    EXPECT_EQ(f.btnAddToDataset->text(), QStringLiteral("+ 0"));
    EXPECT_EQ(f.ProgressBarFIFOBuffer->maximum(), 30);
    EXPECT_EQ(f.ProgressBarFIFOPosY->maximum(), 10);
    EXPECT_FALSE(f.CheckBoxStartTrack->isEnabled());
    EXPECT_FALSE(f.CheckBoxStartTrack->isChecked());
    // The angle brackets come from the recorder's GetTextOrDefault: the text was looked up under
    // the key Video_Stopped. "Off Line" below has no brackets, so it did not pass through the
    // lookup.
    EXPECT_EQ(f.spSkinStatusPanel1->text(), QStringLiteral("<Video_Stopped>"));
    EXPECT_TRUE(f.StatusPanelVideoInfo->text().isEmpty());
    EXPECT_EQ(f.SSPanel3->text(), QStringLiteral("<Speed_0_0_mm_s>"));
    EXPECT_EQ(f.SSPanel1->text(), QStringLiteral("Off Line"));
    EXPECT_EQ(f.IEVCamera->Background(), QColor(10, 20, 30));
    EXPECT_EQ(f.IEVLayers->Layer(0).Image.size(), QSize(1000, 1000));
    EXPECT_EQ(f.IEVLayers->Layer(0).Image.format(), QImage::Format_Grayscale8);
    // The format has one byte per pixel, so index 500 in row 500 is a pixel near the middle of the
    // 1000 by 1000 image.
    EXPECT_EQ(f.IEVLayers->Layer(0).Image.constScanLine(500)[500], 255); // white until the colour box says
    EXPECT_EQ(f.IEVLayers->GetMouseInteraction(), zrm::TMouseInteraction::Layers);
    EXPECT_EQ(f.IEVLayers->LayersCurrent(), 0);
    EXPECT_EQ(f.ListBoxImageLayers->count(), 0);
    // An ASSERT, because the next lines dereference the timer; with an EXPECT a missing timer
    // would crash the test.
    ASSERT_TRUE(f.FReconnectTimer);
    EXPECT_EQ(f.FReconnectTimer->interval(), 600);
    EXPECT_FALSE(f.FReconnectTimer->isActive());
    EXPECT_FALSE(f.TimUdateDataHID->isActive());
    EXPECT_TRUE(f.TimerSeppedTest->isActive());
    EXPECT_TRUE(f.TimerLedIndicator->isActive());
    EXPECT_TRUE(f.TimerTraining->isActive());
    EXPECT_FALSE(f.TimerHoleAI->isActive());
    EXPECT_TRUE(f.FileListDSTextColors && f.FPrintOriginalImage && f.BootImage && f.AppImage);
    EXPECT_FALSE(f.IsPrinting);
    // A window without a link is accepted; when there is one, it must be neither online nor
    // identified.
    if (zrm::TMachineLink *link = f.MachineLink()) {
        EXPECT_FALSE(link->ControllerOnline() || link->McuIdentified());
    }
    EXPECT_EQ(f.FLastRotateIndex, -1);
    EXPECT_TRUE(QDir(zrm::TempFolder()).exists());
    for (QTabWidget *tabs : {static_cast<QTabWidget *>(f.SPTabsMainMenu), static_cast<QTabWidget *>(f.PCTabsPrint),
                             static_cast<QTabWidget *>(f.spSkinPageControl2),
                             static_cast<QTabWidget *>(f.spSkinPageControl4),
                             static_cast<QTabWidget *>(f.PageControl3)})
        EXPECT_EQ(tabs->currentIndex(), 0) << tabs->objectName().toStdString();

    // The start-up step waits in the queue; the reconnect timer reaches the link code.
    const size_t mark = rec.log->calls.size();
    // Interval 0 fires on the next pass of the event loop instead of after 600 ms. qWaitFor runs
    // that loop and returns once something is logged, or gives up after 5 seconds.
    f.FReconnectTimer->setInterval(0);
    f.FReconnectTimer->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rec.log->since(mark).empty(); }, 5000));
    f.FReconnectTimer->stop();
    EXPECT_EQ(rec.log->since(mark), Calls{"OnReconnectTimer"});
}

// The file has to exist before create(), since the table is chosen during construction. SetUp made
// the temporary folder the working directory, so path() and the window's lookup lead to the same
// place. The content plays no part here, as the recorder only notes the path.
TEST_F(MainWindowTest, TranslationTableComesFromSysdataBinInTheWorkingDirectoryWhenPresent)
{
    QFile table(path("sysdata.bin"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("[OPTIONS]\r\n");
    table.close();
    create();
    EXPECT_EQ(rec.translation->loadedFile, path("sysdata.bin"));
    EXPECT_EQ(std::count(rec.log->calls.begin(), rec.log->calls.end(), "LoadBuiltInTable"), 0);
}

TEST_F(MainWindowTest, TranslationTableFailureShowsTheUntranslatedMessageAndCreationGoesOn)
{
    // The temporary folder holds no sysdata.bin, so it is the built-in table that fails. The
    // message is expected without angle brackets, since no table is there to translate it.
    rec.translation->failWith = QStringLiteral("disk full");
    create();
    ASSERT_EQ(rec.shell->messages.size(), 1);
    EXPECT_EQ(rec.shell->messages[0], QString::fromUtf8("Ошибка при работе с папкой \\temp: disk full"));
    const auto &c = rec.log->calls;
    const auto box = std::find(c.begin(), c.end(), "ShowMessageBox");
    const auto load = std::find(c.begin(), c.end(), "LoadSeting");
    // If the box was never shown, its iterator equals end() and cannot be less than the other, so
    // this also fails for a missing message.
    EXPECT_TRUE(box < load);
    // InstallMessageHook is the last call of a normal creation, so finding it shows that the
    // constructor ran through despite the error.
    EXPECT_NE(std::find(c.begin(), c.end(), "InstallMessageHook"), c.end());
}

TEST_F(MainWindowTest, FirstShowRunsOnceInOrder)
{
    TForm1 &f = create();
    const size_t mark = rec.log->calls.size();
    // No settle() follows: the expected calls must come from within show() itself, not from queued
    // events.
    f.show();
    const Calls expected = {
        "CreateImageManager", "ShowHideFlashDialog", "NotifyAssocChanged", "CloseSplash", "EnsureLayersExist",
        "SetVideoCameraOverlay(false, Select camera and press Start)", "USBCameraUpdate",
        "UpdateTrackAndPowerLabels", "IsNightTheme", "ApplyChartTheme(night)",
    };
    EXPECT_EQ(rec.log->since(mark), expected);

    // Hidden and shown again, minimised and restored: no second first show.
    const size_t again = rec.log->calls.size();
    f.hide();
    f.show();
    f.showMinimized();
    f.showNormal();
    settle();
    // CreateImageManager is the opening call of the first-show sequence and stands for all of it.
    // Other calls are allowed here.
    for (const std::string &call : rec.log->since(again))
        EXPECT_NE(call, "CreateImageManager");
}

TEST_F(MainWindowTest, FirstShowStartsTheCameraServerClientWhenItIsChosen)
{
    // setChecked() does not emit clicked(), so ticking the box during the load does not count as a
    // user's click. The CBUsePythonBridgeClick found after the mark comes from the show, where it
    // takes the place of USBCameraUpdate.
    rec.settings->onLoad = [](TForm1 &f) { f.CBUsePythonBridge->setChecked(true); };
    TForm1 &f = create();
    const size_t mark = rec.log->calls.size();
    f.show();
    const Calls shown = rec.log->since(mark);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "CBUsePythonBridgeClick"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "USBCameraUpdate"), shown.end());
}

TEST_F(MainWindowTest, CloseGoesOffLineThenSavesAndDestructionFreesInOrder)
{
    TForm1 &f = createShown();
    size_t mark = rec.log->calls.size();
    // Closing does not destroy the window: form still owns it, and the freeing calls come only
    // with form.reset().
    f.close();
    EXPECT_EQ(rec.log->since(mark), (Calls{"MK_OFFline", "SaveSeting"}));

    // While the reconnect worker is waited for, the timer is gone and nothing
    // the link's callbacks reach has been freed yet.
    bool timerGone = false, stateAlive = false;
    rec.machine->onWait = [&](TForm1 &w) {
        // Checks both the member and the child list, so a timer that was merely forgotten by the
        // member, but still lives under the window, is noticed.
        timerGone = w.FReconnectTimer == nullptr && !w.findChild<QTimer *>("FReconnectTimer");
        stateAlive = w.FileListDSTextColors && w.FPrintOriginalImage && w.BootImage;
    };
    mark = rec.log->calls.size();
    form.reset();
    // The wait comes first and the link is closed next; charts, bridge and managers are freed only
    // after that, when the worker can no longer use them.
    const Calls expected = {
        "WaitForReconnectWorker", "CloseLink", "FreeChartEngine", "FreeCharts", "FormDestroy_BridgeCleanup",
        "SetCritical(false)", "FreeCursorManager", "FreeImagePrinter", "FreeConnectionManager",
        "UnloadNeuralEngine",
    };
    EXPECT_EQ(rec.log->since(mark), expected);
    EXPECT_TRUE(timerGone);
    EXPECT_TRUE(stateAlive);
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(MainWindowTest, DestroyingAVisibleWindowRunsNoPageHandlers)
{
    TForm1 &f = createShown();
    f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet2);
    f.spSkinPageControl2->setCurrentWidget(f.spSkinTabSheet6);
    f.CBSpeedTest->setChecked(true);
    int clicks = 0;
    // The lambda holds a reference to clicks, so the window must be destroyed inside this test,
    // while the variable still exists.
    QObject::connect(f.CBSpeedTest, &QCheckBox::clicked, [&] { ++clicks; });
    form.reset(); // still visible: the controls go with the window
    EXPECT_EQ(clicks, 0);
}

TEST_F(MainWindowTest, StartUpStepWithParameterOneReopensTheLink)
{
    // createShown() has already run the step queued by creation, so after the mark only the steps
    // posted here can add calls.
    TForm1 &f = createShown();
    size_t mark = rec.log->calls.size();
    f.PostAfterCreate(1);
    EXPECT_TRUE(rec.log->since(mark).empty()); // queued, not called
    settle();
    EXPECT_EQ(rec.log->since(mark), Calls{"ApplyRouteConnection"});

    // wParam 0 with no start-up file does nothing.
    mark = rec.log->calls.size();
    f.PostAfterCreate(0);
    settle();
    EXPECT_TRUE(rec.log->since(mark).empty());
}

// No events run between creation and reset, so the step is still queued when its window goes.
// settle() would deliver it if it had survived.
TEST_F(MainWindowTest, QueuedStartUpStepIsDroppedWhenTheWindowIsGone)
{
    create();
    form.reset();
    const size_t mark = rec.log->calls.size();
    settle();
    EXPECT_TRUE(rec.log->since(mark).empty());
}

TEST_F(MainWindowTest, WorkModeDecidesTheNeuralControls)
{
    struct Case {
        int mode;
        bool full;
    };
    // Only mode 2 enables the neural controls; 0 is treated like 1. The mode must be set before
    // create(), because the constructor reads it.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{0, false}}) {
        SCOPED_TRACE(c.mode);
        zrm::WorkMode = c.mode;
        // The three windows share one log. Without the clear, the LoadNeuralEngine of mode 2 would
        // still be counted in the pass for mode 0, giving 1 instead of 0.
        rec.log->clear();
        TForm1 &f = create();
        const auto &calls = rec.log->calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadNeuralEngine"), c.full ? 1 : 0);
        EXPECT_EQ(f.pcCVMethod->isTabVisible(f.pcCVMethod->indexOf(f.spSkinTabSheet19)), c.full);
        EXPECT_EQ(f.chkCVUseNeural->isEnabled(), c.full);
        EXPECT_EQ(f.edtCVNeuralPath->isEnabled(), c.full);
        EXPECT_EQ(f.btnBrowseModel->isEnabled(), c.full);
        EXPECT_EQ(f.tbCVNeuralThreshold->isEnabled(), c.full);
        EXPECT_FALSE(f.chkCVUseNeural->isChecked());
        if (c.full) {
            EXPECT_TRUE(f.spSkinStatusPanel3->text().isEmpty());
        } else {
            // The neural page is hidden in this mode, so another page has to be the current one.
            EXPECT_EQ(f.pcCVMethod->currentWidget(), f.spSkinTabSheet18);
            EXPECT_FALSE(f.lbCVNeuralThreshold->isEnabled());
            EXPECT_EQ(f.spSkinStatusPanel3->text(), QStringLiteral("<Neural_network_unavailable_LITE_mode>"));
        }
        // Destroys this window before the next is built. create() alone would construct the new
        // one first and drop the old one on assignment, so two would exist for a while and the old
        // destructor would run after the new constructor.
        form.reset();
    }
}

TEST_F(MainWindowTest, LiteModeUnchecksTheNeuralBoxThroughItsClickReaction)
{
    zrm::WorkMode = 1;
    // A neural box left checked by the settings is cleared, and its reaction runs.
    int clicks = 0;
    rec.settings->onLoad = [&](TForm1 &f) {
        // Done before the connection and without emitting clicked(), so the count starts at 0. The
        // single click expected later must come from the constructor clearing the box after the
        // settings were loaded.
        f.chkCVUseNeural->setChecked(true);
        QObject::connect(f.chkCVUseNeural, &QCheckBox::clicked, [&](bool checked) {
            EXPECT_FALSE(checked);
            ++clicks;
        });
    };
    TForm1 &f = create();
    EXPECT_FALSE(f.chkCVUseNeural->isChecked());
    EXPECT_EQ(clicks, 1);
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheEventLoopWhileAnotherWindowIsOpen)
{
    TForm1 &f = createShown();
    QWidget other;
    other.show();
    bool timedOut = false;
    // Queued, so the close happens once exec() is running. With the window as context object, the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(0, &f, [&] { f.close(); });
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a loop that does not stop by itself: after 10 seconds exec() returns 1 and timedOut is
    // set, so the test fails instead of hanging. Qt's own rule of quitting with the last window
    // does not help here, as the other window stays visible.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    const size_t mark = rec.log->calls.size();
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    // A second pass through the close handling would log the same pair again, making four entries.
    EXPECT_EQ(rec.log->since(mark), (Calls{"MK_OFFline", "SaveSeting"})); // closed once
}
