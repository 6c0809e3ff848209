/*
 * Checks the start-up splash: which points choose a mode, how a choice or its absence ends up in
 * WorkMode and the mode file, and which texts start-up shows. The fixture gives each test its own
 * temporary program folder and sets WorkMode to -1, so a 0, 1 or 2 found afterwards comes from
 * SelectWorkMode. The tests create the splash first and queue their clicks or the close on a zero
 * timer, because SelectWorkMode waits in an event loop when no mode is saved.
 */
#include "AppPaths.h"
#include "NativeSplash.h"
#include "Settings.h"
#include "WorkMode.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = -1;
    }
    void TearDown() override
    {
        zrm::CloseSplash();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    QByteArray modeFile() const
    {
        QFile f(zrm::GetModeFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    QTemporaryDir dir;
};

} // namespace

TEST(SplashChoice, HitTestBoundsAreInclusiveAndCrossed)
{
    // Mode 2 covers x 80 to 230 and mode 1 x 310 to 460, both on y 185 to 235 with the edges
    // included. So (230, 235) gives 2, while (231, 200) in the gap and (150, 236) one row below
    // give 0.
    struct Case {
        int x, y, mode;
    } cases[] = {{80, 185, 2},  {230, 235, 2}, {150, 200, 2}, {231, 200, 0}, {309, 200, 0}, {310, 185, 1},
                 {460, 235, 1}, {461, 200, 0}, {79, 200, 0},  {150, 184, 0}, {150, 236, 0}, {400, 100, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(zrm::SplashChoiceAt(c.x, c.y), c.mode) << c.x << "," << c.y;
}

TEST_F(SplashTest, ClickOnChoiceWritesModeFileAndEndsTheLoop)
{
    zrm::CreateSplash();
    ASSERT_NE(zrm::SplashWidget(), nullptr);
    EXPECT_EQ(zrm::SplashWidget()->size(), QSize(540, 280));
    QTimer::singleShot(0, [] {
        QWidget *w = zrm::SplashWidget();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(231, 200)); // between the boxes: nothing
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(400, 210)); // LITE
    });
    EXPECT_TRUE(zrm::SelectWorkMode());
    EXPECT_EQ(zrm::WorkMode, 1);
    EXPECT_EQ(modeFile(), QByteArray("1\r\n"));
    EXPECT_EQ(zrm::SplashStatusText(), "Select work mode to continue...");
}

TEST_F(SplashTest, SavedModeSkipsTheChoice)
{
    {
        QFile f(zrm::GetModeFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The blanks and the line ending around the digit must not keep it from being read as mode
        // 2.
        f.write(" 2 \r\n");
    }
    zrm::CreateSplash();
    EXPECT_TRUE(zrm::SelectWorkMode());
    EXPECT_EQ(zrm::WorkMode, 2);
    EXPECT_EQ(zrm::SplashStatusText(), "Loading saved configuration...");
}

TEST_F(SplashTest, ClosingTheSplashDuringTheChoiceEndsWithoutMode)
{
    zrm::CreateSplash();
    QTimer::singleShot(0, [] { zrm::SplashWidget()->close(); });
    EXPECT_FALSE(zrm::SelectWorkMode());
    // 0 tells a closed splash from the -1 that SetUp left, and no mode file is written, so nothing
    // is saved for the next start.
    EXPECT_EQ(zrm::WorkMode, 0);
    EXPECT_EQ(modeFile(), QByteArray("<none>"));
}

TEST_F(SplashTest, StatusOutlivesTheWindow)
{
    zrm::CreateSplash();
    zrm::CloseSplash();
    EXPECT_FALSE(zrm::SplashOpen());
    zrm::SetSplashStatus("camera ready");
    EXPECT_EQ(zrm::SplashStatusText(), "camera ready");
}

// The second start's refusal in the language the settings name, read before
// the main window exists (none yet: Russian, the program's default).
TEST_F(SplashTest, TheSecondStartIsRefusedInTheInterfaceLanguage)
{
    const QString russian = QString::fromUtf8("Ошибка: программа уже запущена!");
    const struct {
        const char *settings;
        QString text;
    } cases[] = {
        {nullptr, russian},
        {"[Interface]\r\nUi_LangIndex=0\r\n", russian},
        {"[Interface]\r\nUi_LangIndex=1\r\n", QStringLiteral("Error: Application is already running!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings");
        // Removes the file the case before wrote; the null case has to run without one.
        QFile::remove(zrm::SettingsFileName());
        if (c.settings) {
            QFile f(zrm::SettingsFileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.settings);
        }
        EXPECT_EQ(zrm::StartupText("Application_already_running"), c.text);
    }
}
