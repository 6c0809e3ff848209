// The firmware update of the main window against the controller simulator: the
// offer, the Boot and App images written through both restarts, the boot
// loader's own cases, and the faults of the transfer.
#include "SimWindowFixture.h"

#include "../machine/HexFixtures.h"
#include "ControllerModel.h"
#include "FirmwareArea.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "PrintJob.h"
#include "ReportLog.h"
#include "Translation.h"
#include "TranslatorHooks.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <mutex>
#include <string>

using namespace zrm;

namespace
{

// The signature words that open an area's tag. App and Boot share the first word and differ in the
// other three, so an image with the wrong set would not pass as the area it is meant for.
constexpr std::uint32_t kF103App[4] = {0x10300000, 0x244F9766, 0x884016F2, 0x0C4F36FA};
constexpr std::uint32_t kF103Boot[4] = {0x10300000, 0x7AE58357, 0x58D8422B, 0xF940ACB1};

// A whole image of an area: some code at its start, the tag at its end.
QByteArray AreaImage(std::uint32_t start, const std::uint32_t (&sig)[4], std::uint32_t version, char seed)
{
    // An area is 32 KiB. The rest of it stays 0xFF like erased flash, which is also the fill that
    // srecImage uses for its reference.
    QByteArray image(0x8000, char(0xFF));
    // The seed makes the two images differ, so that App bytes written into the Boot area, or the
    // reverse, would show up in the flash comparison.
    for (int i = 0; i < 700; ++i)
        image[i] = char(seed + i * 3);
    const std::uint32_t words[5] = {sig[0], sig[1], sig[2], sig[3], version};
    // The tag is five words, 20 bytes long. At 0x7FEC it ends exactly at the end of the area,
    // 0x8000; in the Boot area it starts at 0x7FE8 and leaves the last four bytes free.
    const int at = start == 0x08000000 ? 0x7FEC : 0x7FE8;
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b)
            image[at + 4 * w + b] = char(words[w] >> (8 * b));
    // The words above were stored lowest byte first, so version 7 becomes 07 00 00 00.
    return zrmtest::ImageToHex(start, image);
}

// Puts the real main window in front of the simulator. A test calls startSim, then fills the
// update folder, then calls start: the window looks for firmware once the controller has
// identified itself, so the files should be there by then.
class FirmwareWindow : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        ASSERT_TRUE(TTranslation::Instance().LoadBuiltIn());
        // TTranslation is one instance for the whole process, so the language found here is put
        // back in TearDown. The tests compare English texts and depend on the language set next.
        previousLanguage = TTranslation::Instance().ActiveLanguage();
        TTranslation::Instance().SetActiveLanguage(2);
        // The sink and trail() both take the mutex, because the simulator may log while the test
        // is reading the lines.
        simLog.setSink([this](const std::string &line) {
            std::lock_guard lock(mutex);
            simLines.push_back(line);
        });
    }
    void TearDown() override
    {
        SimWindowTest::TearDown();
        TTranslation::Instance().SetActiveLanguage(previousLanguage);
    }
    // The dialog's text and the last lines of the simulator's log, for a failure.
    std::string trail()
    {
        std::string s = "dialog: " + dialog()->Label1->text().toStdString() + "\n";
        std::lock_guard lock(mutex);
        int shown = 0;
        // Walks from the newest line backwards and passes over the SET_ commands, since the steady
        // polling would otherwise fill all twelve places and hide the flash traffic.
        for (auto it = simLines.rbegin(); it != simLines.rend() && shown < 12; ++it)
            if (it->find("\"cmd\":\"SET_") == std::string::npos) {
                s += it->substr(0, 200) + "\n";
                ++shown;
            }
        return s;
    }
    // Mode 0 starts the controller in its App and mode 1 in its boot loader. It reports App 5 and
    // Boot 3, so that the files of putApp7 and putBoot4 count as newer. A flash passed in replaces
    // the default content.
    void startSim(std::uint8_t mode, std::vector<std::uint8_t> flash = {})
    {
        zrmsim::ModelConfig c;
        c.mode = mode;
        c.appVersion = 5;
        c.bootVersion = 3;
        c.restartDelayMs = 100;
        c.flash = std::move(flash);
        startSimulator(&simLog, c);
    }
    void put(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(dir.filePath("update"));
        ASSERT_TRUE(zrmtest::WriteFile(dir.filePath("update/" + name), bytes));
    }
    void putApp7() { put("app7.hex", AreaImage(0x08000000, kF103App, 7, 0x11)); }
    void putBoot4() { put("boot4.hex", AreaImage(0x08008000, kF103Boot, 4, 0x55)); }
    // The lines naming skipped files go to logLines, or, with windowLog, where the
    // window sends them: its log window (the program's own with TDialogBinding).
    TForm1 &start(TTransferTimeouts timeouts = {}, std::shared_ptr<TDialogHooks> windowLog = nullptr)
    {
        // The settings must be on disk before startWindow creates the window that reads them.
        writeSettings("[Interface]\r\nUi_LangIndex=1\r\n"
                      "[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
        binding = std::make_shared<TLinkJogBinding>();
        // The print target has to be in place before the window starts. The base fixture gets the
        // same object through print, so the link and the window work with one print side.
        if (printSide) {
            TMachineTargets targets;
            targets.print = printSide->PrintJobTarget();
            binding->SetTargets(targets);
            print = printSide;
        }
        TForm1 &f = startWindow(binding);
        TFirmwareArea *area = binding->Firmware();
        // start returns a reference, so the ASSERT macros, which return nothing, cannot be used
        // here.
        EXPECT_NE(area, nullptr);
        // Timeouts and the log receiver are set before the window is shown, ahead of the waiting
        // in the test body during which the identification and any transfer run.
        area->Handler()->Transfer().SetTimeouts(timeouts);
        if (windowLog)
            f.Hooks().dialogs = std::move(windowLog);
        else
            area->Handler()->Log = [this](const QString &line) { logLines << line; };
        f.show();
        return f;
    }
    // Waits without the pauses of QTest::qWaitFor: the transfer runs reply by reply.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        // Wakes processEvents every 5 ms. Without this timer WaitForMoreEvents could sleep past
        // the deadline when neither the link nor the window has anything to do.
        QTimer tick;
        tick.start(5);
        QDeadlineTimer deadline(ms);
        // The condition is tested before the deadline, so one that comes true in the last pass
        // still counts as met.
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    // Reaches through binding, so it can be used only after start(); the same goes for trail(). It
    // returns the dialog whether or not an offer is showing.
    TForm2 *dialog() { return binding->Firmware()->Dialog(nullptr); }
    bool pollRunning() { return form->Control<QTimer>("TimUdateDataHID")->isActive(); }
    int flashReports()
    {
        // Takes one copy of the state, so that both counts belong to the same moment. 0x16 is the
        // erase; with 0x17 added, a sum that stands still means the flash is left alone.
        const zrmsim::ModelState s = model->state();
        return s.received[0x16] + s.received[0x17];
    }
    bool waitForState(const QString &state, int ms = 20000)
    {
        return waitFor([&] { return text("SSPanel1") == state; }, ms);
    }
    // srec_cat's image of the two files over the erased 64 KiB flash.
    QByteArray srecImage()
    {
        // An independent reference: srec_cat reads the same two files, fills the gaps with 0xFF
        // and shifts the result to start at zero, so it can be compared byte by byte with the
        // simulator's flash. It needs srec_cat on the path, and both putApp7 and putBoot4 called
        // first.
        QProcess p;
        p.setWorkingDirectory(dir.filePath("update"));
        p.start("srec_cat", {"(", "boot4.hex", "-Intel", "app7.hex", "-Intel", ")", "-fill", "0xFF",
                             "0x08000000", "0x08010000", "-offset", "-0x08000000", "-o", "-", "-Binary"});
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
    QByteArray flashDump()
    {
        const std::vector<std::uint8_t> f = model->flash();
        // This QByteArray constructor copies the bytes, so the result stays valid after the vector
        // is gone.
        return QByteArray(reinterpret_cast<const char *>(f.data()), qsizetype(f.size()));
    }

    zrmsim::ReportLog simLog;
    std::mutex mutex;
    std::vector<std::string> simLines;
    QStringList logLines;
    int previousLanguage = 1;
    std::shared_ptr<TLinkJogBinding> binding;
    // The window's print side when set: it shows the position line at each
    // position report and when the link is lost.
    std::shared_ptr<TPrintBinding> printSide;
};

TEST_F(FirmwareWindow, OfferThenBootAndAppThroughBothRestarts)
{
    startSim(0);
    putApp7();
    putBoot4();
    // A well-formed record with a wrong checksum: 0x10 plus sixteen times 0xFF is 0x1000, whose
    // low byte asks for 00 and not 01. The file must be skipped without spoiling the offer made
    // from the other two.
    put("broken.hex", ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n");
    start();

    ASSERT_TRUE(waitFor([&] { return dialog()->isVisible(); }, 15000));
    EXPECT_EQ(dialog()->Label1->text(), "New firmware found.( App ver: 7, Boot ver: 4) Update?");
    EXPECT_TRUE(dialog()->ButtonOK->isEnabled());
    // The poll rests while the offer is open, and it has to come back once the update is over.
    EXPECT_FALSE(pollRunning());
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].contains("broken.hex")) << logLines[0].toStdString();

    QTest::mouseClick(dialog()->ButtonOK, Qt::LeftButton);
    // This state shows the order of the update: the new Boot is written while the old App runs,
    // then the controller restarts into the boot loader, which at that point still reports App 5.
    // The App follows, and the second restart ends in the next state.
    ASSERT_TRUE(waitForState("STM32F103C8Tx - Boot mode (App ver: 5, Boot ver: 4)")) << trail();
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 7, Boot ver: 4")) << trail();
    ASSERT_TRUE(waitFor([&] { return !dialog()->isVisible(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 2000));
    EXPECT_EQ(logLines.size(), 1) << "named once, not again at each identification of the update";
    EXPECT_EQ(model->state().received[0x19], 1); // START_BOOT
    EXPECT_EQ(model->state().received[0x20], 1); // RESET_MK

    const QByteArray expected = srecImage();
    // Rules out an empty or short image from a failed srec_cat run before the contents are
    // compared.
    ASSERT_EQ(expected.size(), 0x10000);
    EXPECT_TRUE(flashDump() == expected) << "the flash differs from srec_cat's image";
}

TEST_F(FirmwareWindow, AControllerThatAnswersTheEraseWithZerosGetsBothImagesWritten)
{
    startSim(0);
    zrmsim::FlashFaults zeroed;
    zeroed.zeroEraseReply = true;
    // The faults belong to the model that startSim has just created, so they are set after it and
    // before the window connects.
    model->setFlashFaults(zeroed);
    putApp7();
    putBoot4();
    start();

    ASSERT_TRUE(waitFor([&] { return dialog()->isVisible() && dialog()->ButtonOK->isEnabled(); }, 15000));
    QTest::mouseClick(dialog()->ButtonOK, Qt::LeftButton);
    ASSERT_TRUE(waitForState("STM32F103C8Tx - Boot mode (App ver: 5, Boot ver: 4)")) << trail();
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 7, Boot ver: 4")) << trail();
    ASSERT_TRUE(waitFor([&] { return !dialog()->isVisible(); }, 5000));
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 2000));
    // One erase for Boot and one for App. A reply full of zeros must be taken as an answer and not
    // lead to a second erase.
    EXPECT_EQ(model->state().received[0x16], 2) << "one erase a program";
    EXPECT_TRUE(flashDump() == srecImage()) << "the flash differs from srec_cat's image";
}

// A click as the display server hands it over: to the window, which passes it
// to its widget unless something keeps input away from the window.
void clickAsTheOperator(QWidget *w)
{
    QWindow *window = w->window()->windowHandle();
    // A window has a handle only once its native window exists, so this also catches a click on
    // something that was not shown yet.
    ASSERT_NE(window, nullptr);
    // The click goes to the window and not to the widget, so the position has to be in the
    // window's coordinates.
    const QPoint at = window->mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

TEST_F(FirmwareWindow, TheOfferAndTheLogWindowStayUsableWhicheverOpenedFirst)
{
    for (const bool logFirst : {true, false}) {
        SCOPED_TRACE(logFirst ? "the log window first" : "the offer first");
        // Both passes share one fixture, so the old window goes first and its simulator after it,
        // before a new pair is started.
        form.reset();
        server.reset();
        startSim(0);
        putApp7();
        if (logFirst)
            put("broken.hex", ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n");
        else
            QFile::remove(dir.filePath("update/broken.hex"));
        auto dialogs = std::make_shared<TDialogBinding>();
        TForm1 &f = start({}, dialogs);
        ASSERT_TRUE(waitFor([&] { return dialog()->isVisible() && dialog()->ButtonOK->isEnabled(); }, 15000));
        if (!logFirst) {
            // Another operation's lines while the offer is open.
            dialogs->ShowLogWindow(f);
            dialogs->PrintText(f, "a line");
            // The log window's Close button is clicked further down, so it has to be enabled here,
            // as an operation does when it has finished.
            dialogs->SetLogCloseEnabled(f, true);
        }
        ASSERT_TRUE(Form3 && Form3->isVisible());
        if (logFirst) {
            EXPECT_TRUE(Form3->Memo1->toPlainText().contains("broken.hex"));
        }

        // The main window takes no input while either is open: a button of its own.
        auto *probe = new QPushButton(QStringLiteral("probe"), f.centralWidget());
        // A fixed place on top of the other controls, so that the click hits the probe and nothing
        // that might cover it.
        probe->setGeometry(0, 0, 80, 24);
        probe->show();
        probe->raise();
        int clicks = 0;
        QObject::connect(probe, &QPushButton::clicked, [&] { ++clicks; });
        clickAsTheOperator(probe);
        EXPECT_EQ(clicks, 0);

        // The log window's Close works with the offer open.
        clickAsTheOperator(Form3->ButtonClose);
        EXPECT_TRUE(waitFor([&] { return !Form3->isVisible(); }, 2000));
        ASSERT_TRUE(dialog()->isVisible());
        clickAsTheOperator(probe);
        EXPECT_EQ(clicks, 0) << "the offer still blocks the main window";

        // ... and so does the offer's Cancel, also with the log window open again.
        dialogs->ShowLogWindow(f);
        clickAsTheOperator(dialog()->spSkinButton2);
        EXPECT_TRUE(waitFor([&] { return !dialog()->isVisible(); }, 2000));
        EXPECT_TRUE(Form3->isVisible());
        clickAsTheOperator(probe);
        EXPECT_EQ(clicks, 0) << "the log window still blocks the main window";
        Form3->close();
        clickAsTheOperator(probe);
        // Also confirms the zeros before it: the same click does reach the probe when nothing
        // blocks the window, so the earlier clicks were held back and did not simply miss.
        EXPECT_EQ(clicks, 1) << "free again";
    }
}

TEST_F(FirmwareWindow, BootLoaderWithNothingNewerIsRestartedOnce)
{
    startSim(1);
    // The update folder has no images here, so one RESET_MK must be enough to leave the boot
    // loader. A second one would mean that the window keeps restarting a controller it has nothing
    // to give.
    start();
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 5, Boot ver: 3")) << trail();
    EXPECT_EQ(model->state().received[0x20], 1);
    EXPECT_EQ(flashReports(), 0);
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 2000));
    EXPECT_TRUE(waitFor([&] { return !dialog()->isVisible(); }, 2000));
}

TEST_F(FirmwareWindow, AnErasedAppTagGetsTheAppWritten)
{
    // An App write that broke off: the App area erased, the boot loader at version 3.
    std::vector<std::uint8_t> flash(0x10000, 0xFF);
    // The same tag that AreaImage writes for Boot, at 0x8000 + 0x7FE8 = 0xFFE8 of the whole flash.
    // The App area stays at 0xFF and so has no tag to read a version from.
    const std::uint32_t words[5] = {kF103Boot[0], kF103Boot[1], kF103Boot[2], kF103Boot[3], 3};
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b)
            flash[0xFFE8 + 4 * w + b] = std::uint8_t(words[w] >> (8 * b));
    startSim(1, flash);
    putApp7();
    start();
    // Nobody presses OK in this test: with no usable App on the controller, the image is written
    // without waiting for the operator.
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 7, Boot ver: 3")) << trail();
    // The controller is already in its boot loader, so START_BOOT must not be sent.
    EXPECT_EQ(model->state().received[0x19], 0);
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 2000));
}

TEST_F(FirmwareWindow, EachFaultEndsInItsTextWithThePollRunning)
{
    struct Case {
        const char *name;
        zrmsim::FlashFaults faults;
        const char *text;
    } cases[] = {
        {"stalled erase", {0, 0, true}, "The controller did not answer the erase. The update was stopped."},
        {"dropped write reply",
         {3, 0, false},
         "The controller did not answer a write. The update was stopped."},
        {"wrong echo", {0, 3, false}, "The controller confirmed a wrong address. The update was stopped."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        server.reset();
        startSim(0);
        model->setFlashFaults(c.faults);
        putBoot4();
        TTransferTimeouts t;
        // Short limits bring the timeout cases to their message well within the five seconds
        // allowed below.
        t.eraseMs = 300;
        t.writeMs = 300;
        start(t);
        ASSERT_TRUE(waitFor([&] { return dialog()->isVisible() && dialog()->ButtonOK->isEnabled(); }, 15000));
        QTest::mouseClick(dialog()->ButtonOK, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return dialog()->Label1->text() == c.text; }, 5000))
            << dialog()->Label1->text().toStdString();
        EXPECT_TRUE(pollRunning());
        EXPECT_FALSE(dialog()->ButtonOK->isEnabled());
        // The pause after this count is longer than the 300 ms timeouts, so a retry started by a
        // timeout would be noticed.
        const int sent = flashReports();
        QTest::qWait(400);
        EXPECT_EQ(flashReports(), sent) << "nothing more was written";
        EXPECT_EQ(text("SSPanel1"), "STM32F103C8Tx - App ver: 5, Boot ver: 3");
        QTest::mouseClick(dialog()->spSkinButton2, Qt::LeftButton);
        EXPECT_FALSE(dialog()->isVisible());
    }
}

TEST_F(FirmwareWindow, CheckUpdateAsksAgainAndForceUpdateStaysDisabled)
{
    startSim(0);
    start();
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 5, Boot ver: 3")) << trail();
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 2000));
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_FALSE(form->Control<QPushButton>("ButtonForceFirmwareUpdate")->isEnabled());

    // The file arrives while the window is already running, so the offer can come only from the
    // button reading the folder again.
    putApp7();
    QPushButton *check = form->Control<QPushButton>("ButtonCheckUdate");
    ASSERT_TRUE(check->isEnabled());
    check->click();
    ASSERT_TRUE(waitFor([&] { return dialog()->isVisible(); }, 5000));
    // The text lists just the areas that have a newer file; with no Boot image in the folder the
    // Boot part is left out.
    EXPECT_EQ(dialog()->Label1->text(), "New firmware found.( App ver: 7) Update?");
    EXPECT_FALSE(pollRunning());
    QTest::mouseClick(dialog()->spSkinButton2, Qt::LeftButton);
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(pollRunning());
    EXPECT_EQ(model->state().received[0x19], 0) << "Cancel restarts nothing";
}

// The controller restarts (a reconnect) with older firmware than the update
// folder's: while the offer holds the poll, the position line keeps the
// position the controller last reported; the SET_X and SET_Y requests start
// from cleared fields, as after every loss of the link.
TEST_F(FirmwareWindow, TheOfferAfterAReconnectShowsTheLastKnownPosition)
{
    // Uses its own configuration in place of startSim because it needs a start position other than
    // zero, which is what makes a lost position visible.
    zrmsim::ModelConfig c;
    c.appVersion = 5;
    c.bootVersion = 3;
    c.restartDelayMs = 100;
    c.startX = 400;
    c.startY = 375;
    startSimulator(&simLog, c);
    // Must be set before start(), which passes it on; without it nothing would fill the position
    // labels.
    printSide = std::make_shared<TPrintBinding>();
    start();
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 5, Boot ver: 3")) << trail();
    ASSERT_TRUE(waitFor([&] { return text("LCameraX") == "X: 400" && text("LCameraY") == "Y: 375"; }, 5000));
    // The laser position is remembered as shown, so the test does not depend on the offset between
    // camera and laser.
    const QString laserX = text("LLazerX"), laserY = text("LLazerY");

    // The file is added after the first identification and before the restart, so the offer has to
    // come from the reconnect.
    putApp7();
    form->Control<QPushButton>("ButtonResetMK")->click();
    ASSERT_TRUE(waitFor([&] { return dialog()->isVisible() && dialog()->ButtonOK->isEnabled(); }, 15000))
        << trail();
    EXPECT_EQ(model->state().received[0x20], 1) << "the restart came before the offer";
    EXPECT_FALSE(pollRunning());
    EXPECT_EQ(text("LCameraX"), "X: 400");
    EXPECT_EQ(text("LCameraY"), "Y: 375");
    EXPECT_EQ(text("LLazerX"), laserX);
    EXPECT_EQ(text("LLazerY"), laserY);
    TMachineLink *link = form->MachineLink();
    // The request buffers are back at zero while the labels still read 400 and 375. A position
    // line filled from these buffers during the offer would jump to zero.
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_X].GetI32(SetX::Position), 0);
    EXPECT_EQ(link->ReportBuffers[Cmd::SET_Y].GetI32(SetY::Position), 0);
}

// The log window as the window uses it: shown, lines, its close button.
struct LogWindow : TDialogHooks {
    int shown = 0;
    QStringList lines;
    bool closeEnabled = false;
    // Counts the calls where a flag would do less: the test can then tell a window opened once
    // from one opened again for the same file.
    void ShowLogWindow(TForm1 &) override { ++shown; }
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool enabled) override { closeEnabled = enabled; }
};

TEST_F(FirmwareWindow, AFileThatCannotBeParsedIsNamedInTheLogWindow)
{
    startSim(0);
    // ZZ is not a pair of hex digits, so this record fails while being read, unlike the broken.hex
    // of the other tests, which fails at its checksum.
    put("broken.hex", ":10000000ZZ\n");
    auto log = std::make_shared<LogWindow>();
    start({}, log);
    ASSERT_TRUE(waitForState("STM32F103C8Tx - App ver: 5, Boot ver: 3")) << trail();
    ASSERT_TRUE(waitFor([&] { return !log->lines.isEmpty(); }, 5000));
    // Stops here on a wrong count, since the checks below use the first line. One bad file must
    // give exactly one line.
    ASSERT_EQ(log->lines.size(), 1) << log->lines.join('|').toStdString();
    EXPECT_TRUE(log->lines[0].startsWith("Firmware file skipped: ")) << log->lines[0].toStdString();
    EXPECT_TRUE(log->lines[0].contains("broken.hex"));
    EXPECT_EQ(log->shown, 1);
    EXPECT_TRUE(log->closeEnabled);
    // Nothing else to offer: the poll runs as without the file.
    EXPECT_TRUE(waitFor([&] { return pollRunning(); }, 5000));
}

} // namespace
