// Pack and send on the data-set panel against the fake upload server on
// 127.0.0.1: delivered packs and their images leave the folder, a refused pack
// stays and goes again, an unreachable server leaves everything with the four
// lines, one run at a time with the bar following the bytes, and the failures
// outside the post in the shell's message box.
#include "../machine/ConnectionFixtures.h"
#include "CameraTestKit.h"
#include "AppPaths.h"
#include "FakeCamServer.h"
#include "FakeUploadServer.h"
#include "Format.h"
#include "IniFile.h"
#include "QuietWindowHooks.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include "Unit1DataSets.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

using namespace zrm;
using conntest::ScriptLink;
using fake::TUploadReply;

namespace
{

using zrm_test::FastClock;

// Records each message box text instead of opening a dialog, so a test can check what would have
// been shown and no modal window can stall the run.
struct Shell : zrm_test::QuietShell {
    void ShowMessageBox(TForm1 &, const QString &text) override { boxes << text; }
    QStringList boxes;
};

// Builds the real main window around a temporary program folder and two fake servers. Tests drop
// image pairs into the data-set folder, press the button, and judge the run by three things: the
// files left on disk, the lines in the log memo and the requests the upload server received.
class DataSetSendWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must come before the settings are written and the form is built, so that paths taken
        // from the program folder land in the temporary one.
        SetProgramFolderOverride(dir.path());
        ASSERT_TRUE(camServer.Start());
        ASSERT_TRUE(upload.Start());
        IniFile ini(dir.filePath("settings/setting.ini"));
        ini.WriteString("AiDataset", "Ds_UserNick", "lab");
        // The upload server picks its port in Start(), so the address can only be written once it
        // runs, and must be saved before the form exists.
        ini.WriteString("AiDataset", "Ds_UploadHost", QStringLiteral("127.0.0.1:%1").arg(upload.Port()));
        ini.WriteString("AiDataset", "Ds_ManualUploadPage", "http://127.0.0.1/by-hand");
        QDir().mkpath(dir.filePath("settings"));
        ASSERT_TRUE(ini.Save());
        auto vision = std::make_shared<TVisionBinding>(std::make_shared<FastClock>());
        vision->SetServerPort(camServer.Port());
        TMainWindowHooks hooks;
        hooks.shell = shell;
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.machine = std::make_shared<TLinkJogBinding>(script.Api());
        hooks.translation = std::make_shared<TTranslationBinding>();
        hooks.vision = vision;
        form = std::make_unique<TForm1>(hooks);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        panel().SetUploadTimeouts(2000, 2000);
        panel().ToggleMode(); // wmIdle: the panel is shown
        ASSERT_TRUE(form->PanelDS->isVisible());
    }
    // The form goes first, while the servers and the folder override it may still be using are in
    // place. TearDown also runs after a failed assertion in SetUp; the form may then be null,
    // which reset() accepts.
    void TearDown() override
    {
        form.reset();
        upload.Stop();
        camServer.Stop();
        SetProgramFolderOverride(QString());
    }
    TDataSetPanel &panel() { return *VisionBindingOf(*form)->DataSets(); }
    QString folder() { return panel().ImageManager()->Path(); }
    QString tr(const char *key) { return form->GetTextOrDefault(QString::fromLatin1(key)); }
    QPushButton *sendButton() { return form->Control<QPushButton>("BtnPackAndSendDS"); }
    QProgressBar *bar() { return form->Control<QProgressBar>("ProgressBarSendDS"); }
    QString count() { return form->Control<QLabel>("LabelCountDS")->text(); }
    QStringList memo() { return form->Control<QPlainTextEdit>("MemoLogDS")->toPlainText().split('\n'); }
    QStringList files(const char *pattern)
    {
        return QDir(folder()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // n tiny pairs with point files.
    void pairs(int n, int from = 0)
    {
        for (int i = from; i < from + n; ++i) {
            const QString base = QStringLiteral("lab_20240131_142530_%1").arg(i, 8, 16, QChar('0'));
            QImage img(8, 8, QImage::Format_RGB32);
            img.fill(qRgb(i % 256, 10, 20));
            ASSERT_TRUE(img.save(folder() + "/" + base + ".jpg", "JPG"));
            QFile txt(folder() + "/" + base + ".txt");
            ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
            txt.write("0 0.500000 0.500000 0.057500 0.076667\r\n");
        }
        panel().UpdateDataSetFileList();
    }
    // Clicks Pack and send and waits for the run to end.
    void packAndSend(int timeoutMs = 5000)
    {
        // A click on a disabled button does nothing, and the wait below would then end at once as
        // if a run had finished.
        ASSERT_TRUE(sendButton()->isEnabled());
        sendButton()->click();
        // The wait keeps the event loop turning, which the run needs to make progress.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel().PackAndSendRunning(); }, timeoutMs));
    }

    QTemporaryDir dir;
    fake::TFakeCamServer camServer;
    fake::TFakeUploadServer upload;
    ScriptLink script;
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    std::unique_ptr<TForm1> form;
};

TEST_F(DataSetSendWindow, DeliveredPacksLeaveRefusedStayAndGoAgain)
{
    pairs(3);
    upload.Script({TUploadReply::Body("OK: saved")});
    packAndSend();
    ASSERT_EQ(upload.RequestCount(), 1);
    // The form has three parts; the second carries the user nick and the third the pack's file
    // name in base64.
    const fake::TUploadRequest req = upload.Requests().first();
    ASSERT_EQ(req.parts.size(), 3);
    EXPECT_EQ(req.parts[1].body, "lab");
    const QString packName = QString::fromUtf8(QByteArray::fromBase64(req.parts[2].body));
    EXPECT_TRUE(IsDataSetPackName(packName)) << packName.toStdString();
    EXPECT_TRUE(packName.startsWith("lab_"));
    EXPECT_TRUE(files("*").isEmpty()) << files("*").join(' ').toStdString();
    const QStringList log = memo();
    EXPECT_TRUE(log.first().endsWith("] " + Format(tr("FramesFound"), {3}))) << log.first().toStdString();
    EXPECT_EQ(log.last(), tr("Delivered") + ": " + packName);
    // The third number counts the packs in the folder: 0 here, 1 after the refusal below, 2 when
    // two packs stay behind.
    EXPECT_EQ(count(), Format(tr("FilesEmptyCount"), {0, 0, 0}));
    EXPECT_FALSE(bar()->isVisible());

    // A refusal keeps the pack; the next run sends it again.
    pairs(2, 10);
    upload.Script({TUploadReply::Body("Quota exceeded")});
    packAndSend();
    ASSERT_EQ(files("*.zip").size(), 1);
    EXPECT_TRUE(files("*.jpg").isEmpty());
    EXPECT_EQ(
        memo().mid(memo().size() - 3),
        (QStringList{tr("ServerError") + ": Quota exceeded", tr("TryManually") + ": http://127.0.0.1/by-hand",
                     tr("FilesInFolder") + " " + QDir::toNativeSeparators(folder())}));
    EXPECT_EQ(count(), Format(tr("FilesEmptyCount"), {0, 0, 1}));
    // The name is taken now because a delivered pack is deleted. Finding it in the last request
    // proves that the same pack was sent again.
    const QString refused = files("*.zip").first();

    upload.Script({TUploadReply::Body("OK: saved")});
    packAndSend();
    EXPECT_TRUE(files("*").isEmpty());
    EXPECT_EQ(upload.Requests().last().parts[2].body, refused.toUtf8().toBase64());
}

TEST_F(DataSetSendWindow, TheBarGoesOverTheWholeRunOfPacks)
{
    // A pack holds up to 100 pairs, so 250 make packs of 100, 100 and 50.
    pairs(250); // three packs
    upload.Script({TUploadReply::Body("OK: 1"), TUploadReply::Body("OK: 2"), TUploadReply::Body("OK: 3")});
    QList<int> values;
    // Connected before the click so that no step of the bar is missed.
    QObject::connect(bar(), &QProgressBar::valueChanged, bar(), [&](int v) { values << v; });
    packAndSend(15000);
    ASSERT_EQ(upload.RequestCount(), 3);
    EXPECT_EQ(bar()->maximum(), 100);
    for (int i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1])
            << "back at " << i << ": " << values[i - 1] << " to " << values[i];
    // The bar covers the run, not one pack: after one of three packs it stands at 33, after two at
    // 67 (66.7 rounded), after the last at 100. Starting over for each pack would also break the
    // never-back check above.
    for (int done : {33, 67, 100})
        EXPECT_TRUE(values.contains(done)) << done;
}

TEST_F(DataSetSendWindow, UnreachableServerLeavesEverything)
{
    pairs(150);
    // Stopped only after SetUp has stored its port, so the panel posts to an address where nothing
    // listens.
    upload.Stop();
    packAndSend();
    // Packing is finished for all 150 pairs (100 and 50) before the failure, so the images are
    // gone and both packs remain.
    ASSERT_EQ(files("*.zip").size(), 2);
    EXPECT_TRUE(files("*.jpg").isEmpty());
    EXPECT_TRUE(files("up_*").isEmpty());
    const QStringList log = memo();
    ASSERT_GE(log.size(), 5);
    const QStringList four = log.mid(log.size() - 4);
    EXPECT_TRUE(four[0].startsWith(tr("PartError") + "1): ")) << four[0].toStdString();
    EXPECT_EQ(four.mid(1), (QStringList{tr("BlockedByFirewall"),
                                        tr("FilesHere") + " " + QDir::toNativeSeparators(folder()),
                                        tr("SiteURL") + " http://127.0.0.1/by-hand"}));
    // The line just before the four names the first pack, so the run ended at the first failure
    // and did not try the second pack.
    EXPECT_EQ(log[log.size() - 5], tr("SendingFile") + ": " + files("*.zip").first() + "...");
    EXPECT_EQ(count(), Format(tr("FilesEmptyCount"), {0, 0, 2}));
}

// An error status is told in the interface's language, with its code and the
// address posted to, not in Qt's English ("Error transferring ... - server
// replied: Internal Server Error").
TEST_F(DataSetSendWindow, AnErrorStatusIsToldInTheInterfacesLanguage)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(upload.Port());
    const struct {
        int language;
        QString expected;
    } cases[] = {
        {1, QString::fromUtf8("сервер %1 ответил ошибкой HTTP 500").arg(url)},
        {2, QStringLiteral("the server %1 answered with HTTP error 500").arg(url)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        form->ComboBoxLang->setCurrentIndex(c.language - 1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        emit form->ComboBoxLang->activated(c.language - 1);
        pairs(1, c.language * 10);
        upload.Script({TUploadReply::Body("Internal Server Error", 500)});
        packAndSend();
        const QStringList log = memo();
        ASSERT_GE(log.size(), 4);
        // The failure is the first of the four closing lines, hence size - 4. tr() is read after
        // the switch, so the prefix is in the same language as the expected text.
        const QString failure = log[log.size() - 4];
        EXPECT_EQ(failure, tr("PartError") + "1): " + c.expected) << failure.toStdString();
        EXPECT_FALSE(failure.contains("Internal Server Error"));
        EXPECT_FALSE(failure.contains("transferring"));
    }
}

TEST_F(DataSetSendWindow, OneRunAtATimeBarFollowsTheBytes)
{
    pairs(40);
    upload.Script({TUploadReply::Faulty(TUploadReply::Fault::Hang)});
    // The second timeout differs from the first so that the log line below, which names 1000,
    // shows which one ran out.
    panel().SetUploadTimeouts(2000, 1000);
    // Clicked directly, as packAndSend() would return only after the run, and the checks here look
    // at its middle.
    sendButton()->click();
    // While the worker packs, nothing on the panel changes the folder.
    EXPECT_FALSE(form->Control<QPushButton>("BtnCreateDS")->isEnabled());
    EXPECT_FALSE(form->Control<QWidget>("ListBoxFileListDS")->isEnabled());
    EXPECT_FALSE(sendButton()->isEnabled());
    // The form is sent whole, the reply never comes: the bar stops short of its end.
    QList<int> values;
    QObject::connect(bar(), &QProgressBar::valueChanged, bar(), [&](int v) { values << v; });
    // 99 of 100 means all bytes are out; the last step waits for the server's answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar()->isVisible() && bar()->maximum() == 100 && bar()->value() == 99; }, 3000))
        << bar()->value() << " of " << bar()->maximum();
    EXPECT_TRUE(panel().PackAndSendRunning());
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_TRUE(
        form->Control<QPushButton>("BtnCreateDS")->isEnabled()); // posting leaves the folder to the panel
    // Calls the handler past the disabled button, so the refusal has to come from the handler
    // itself. A second run would show as another up_ copy or a second request.
    panel().BtnPackAndSendDSClick();                             // refused
    panel().ToggleMode();
    panel().ToggleMode(); // back in wmIdle, the button stays off
    EXPECT_FALSE(sendButton()->isEnabled());
    ASSERT_EQ(files("up_*.tmp").size(), 1);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel().PackAndSendRunning(); }, 3000));
    EXPECT_FALSE(values.contains(100)) << "no reply, so the run never came to its end";
    EXPECT_EQ(upload.RequestCount(), 1);
    EXPECT_TRUE(memo().contains(tr("PartError") + "1): " + Format(tr("UploadTimeout"), {1000})))
        << memo().join('\n').toStdString();
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_TRUE(sendButton()->isEnabled());
    EXPECT_TRUE(files("up_*").isEmpty());
    EXPECT_EQ(files("*.zip").size(), 1);
}

TEST_F(DataSetSendWindow, ClosingTheWindowMidPostLeavesNoCopy)
{
    pairs(5);
    upload.Script({TUploadReply::Faulty(TUploadReply::Fault::Hang)});
    sendButton()->click();
    // Waits until the upload copy exists and the form is fully sent, so the window closes while
    // the reply is pending and before the 2000 ms timeout from SetUp.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return files("up_*.tmp").size() == 1 && bar()->value() == bar()->maximum() - 1; }, 3000));
    // folder() and files() go through the form, so the path is kept before the form is destroyed
    // and the folder is read directly afterwards.
    const QString data = folder();
    form.reset();
    EXPECT_TRUE(QDir(data).entryList({"up_*"}, QDir::Files).isEmpty());
    EXPECT_EQ(QDir(data).entryList({"*.zip"}, QDir::Files).size(), 1);
}

TEST_F(DataSetSendWindow, FailuresOutsideThePost)
{
    pairs(120);
    // The first group cannot be packed (a folder in a point file's place): its files
    // stay with one line, the second goes.
    const QString txt = folder() + "/" + files("*.txt").first();
    // The first point file by name belongs to the first group of 100, so that group fails and the
    // 20 pairs of the second are packed.
    QFile::remove(txt);
    QDir().mkpath(txt + "/inner");
    packAndSend();
    const QStringList log = memo();
    // Formatting with an empty name leaves the fixed text to search for. value(0) yields an empty
    // string when no line matches, so the check below fails without reading out of range.
    const QString failed = log.filter(Format(tr("PackFailed"), {""})).value(0);
    EXPECT_TRUE(failed.endsWith("_part1.zip")) << log.join('\n').toStdString();
    EXPECT_EQ(files("*.jpg").size(), 100);
    EXPECT_EQ(upload.RequestCount(), 1);
    EXPECT_TRUE(shell->boxes.isEmpty());

    // An upload copy that cannot be made: the shell's message box, the bar hidden,
    // the list not refreshed.
    QDir().rmdir(txt + "/inner");
    QDir().rmdir(txt);
    const QString before = count();
    // The upload copy is named after the current second, so folders block both this one and the
    // next in case the clock ticks before the copy is made: at 14:25:30 these are up_142530_0.tmp
    // and up_142531_0.tmp.
    for (int i = 0; i < 2; ++i)
        QDir().mkpath(
            folder() +
            QStringLiteral("/up_%1_0.tmp/x").arg(QTime::currentTime().addSecs(i).toString("HHmmss")));
    packAndSend();
    ASSERT_EQ(shell->boxes.size(), 1);
    EXPECT_TRUE(shell->boxes[0].contains("up_")) << shell->boxes[0].toStdString();
    EXPECT_FALSE(bar()->isVisible());
    // The images have become a pack by now, yet the label keeps its old numbers, which shows that
    // the list was not read again.
    EXPECT_EQ(count(), before);
    EXPECT_EQ(files("*.zip").size(), 1); // packed, not sent
    EXPECT_TRUE(sendButton()->isEnabled());
}

} // namespace
