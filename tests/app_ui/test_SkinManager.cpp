/*
 * Checks the way of a skin from the chosen file to the application's palette, style sheet and
 * stored path, and on to the About text and chart colours of the main window. Tests put a function
 * in place of the file dialog, call ChooseSkin or a load method, and then compare colours as text.
 * The manager, the palette and the current skin path are shared by the whole process, so the
 * fixture gives each test its own program folder and puts the shared state back afterwards.
 */
#include "AppPaths.h"
#include "Settings.h"
#include "SkinManager.h"
#include "SkinManagerHooks.h"
#include "Unit1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace zrm;

namespace {

// Tests copy the skins from this source folder and work on the copies, so they are free to delete
// or replace them.
const QString kData = QStringLiteral(ZRM_SOURCE_DIR "/app/data/");

// Compares colours as "#rrggbb" text, which leaves out the alpha value and reads well in a failure
// message.
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// Windows take a new application palette from posted events, as the event loop runs.
void settle()
{
    // Handling one round of posted events can post further ones, so a single pass may not reach
    // child widgets.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // QFile::copy refuses to overwrite, so a file left at the target would make the copy fail.
    QFile::remove(to);
    // A failed assertion leaves this helper only; the calling test carries on.
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// A program folder of its own with the shipped skins, and a clean manager.
class SkinManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Ends in a slash because the tests append relative names straight to it.
        m_program = m_tmp.path() + "/program/";
        copyFile(kData + "skin/Air2_Aero.sk", m_program + "skin/Air2_Aero.sk");
        copyFile(kData + "skin/Graphite_Night.sk", m_program + "skin/Graphite_Night.sk");
        copyFile(kData + "default.sk", m_program + "default.sk");
        SetProgramFolderOverride(m_program);
        // Errors are collected instead of shown. The function keeps a pointer to this fixture,
        // which the manager outlives, so TearDown has to take it out again.
        TSkinManager::Instance().SetErrorSink([this](QWidget *, const QString &m) { m_errors << m; });
    }
    void TearDown() override
    {
        TSkinManager &skins = TSkinManager::Instance();
        skins.SetFilePicker({});
        skins.SetErrorSink({});
        // Puts back the built-in colours and the default path, as the next test meets the same
        // manager and the same application palette.
        skins.Apply(BuiltInSkin());
        SetCurrentSkinFile(QString::fromLatin1(kDefaultSkinFile));
        SetProgramFolderOverride(QString());
    }
    // Replaces the dialog by one that answers at once with the given file; an empty name means the
    // user cancelled. It stays in place until replaced, and notes the folder and the preselected
    // file it was offered.
    void pick(const QString &file)
    {
        TSkinManager::Instance().SetFilePicker(
            [this, file](QWidget *, const QString &folder, const QString &current) {
                m_pickerFolder = folder;
                m_pickerCurrent = current;
                return file;
            });
    }

    QTemporaryDir m_tmp;
    QString m_program;
    QStringList m_errors;
    QString m_pickerFolder, m_pickerCurrent;
};

} // namespace

TEST_F(SkinManagerTest, ChosenSkinRecoloursEveryWindow)
{
    TSkinManager &skins = TSkinManager::Instance();
    QWidget main;
    QDialog dialog;
    // Has no colours of its own; it shows that a child widget takes the new palette as well as
    // top-level windows do.
    QLabel child(&main);
    main.show();
    dialog.show();
    QSignalSpy changed(&skins, &TSkinManager::SkinChanged);

    pick(m_program + "skin/Graphite_Night.sk");
    ASSERT_EQ(skins.ChooseSkin(&main), TSkinManager::Choice::Loaded);
    settle();
    EXPECT_EQ(m_pickerFolder, m_program + "skin/");
    // One choice gives one signal, though several windows and the style sheet change.
    EXPECT_EQ(changed.count(), 1);
    for (QWidget *w :
         {static_cast<QWidget *>(&main), static_cast<QWidget *>(&dialog), static_cast<QWidget *>(&child)})
        EXPECT_EQ(hex(w->palette().color(QPalette::Window)), "#2b2f3a");
    EXPECT_EQ(hex(dialog.palette().color(QPalette::Disabled, QPalette::Text)), "#6d7482");
    EXPECT_TRUE(qApp->styleSheet().contains("QToolTip"));
    EXPECT_TRUE(skins.IsSkinLoaded());
    EXPECT_TRUE(skins.IsNightTheme());
    EXPECT_EQ(hex(skins.ButtonFace()), "#353a47");
    // A skin inside the program folder is stored relative to it, so the setting does not depend on
    // where that folder lies.
    EXPECT_EQ(CurrentSkinFile(), "skin/Graphite_Night.sk");

    pick(m_program + "skin/Air2_Aero.sk");
    ASSERT_EQ(skins.ChooseSkin(&main), TSkinManager::Choice::Loaded);
    settle();
    EXPECT_EQ(m_pickerCurrent, m_program + "skin/Graphite_Night.sk"); // the current skin is preselected
    EXPECT_EQ(hex(dialog.palette().color(QPalette::Window)), "#e8eef5");
    EXPECT_FALSE(skins.IsNightTheme());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SkinManagerTest, CancelAndFailureKeepTheSkin)
{
    TSkinManager &skins = TSkinManager::Instance();
    ASSERT_TRUE(skins.LoadChosenFile(m_program + "skin/Air2_Aero.sk").ok());
    // Remembered so that the end of the test can show that neither a cancel nor a failed load
    // touched the stored path.
    const QString stored = CurrentSkinFile();

    pick(QString());
    EXPECT_EQ(skins.ChooseSkin(nullptr), TSkinManager::Choice::Cancelled);

    QFile broken(m_program + "skin/Broken.sk");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file exists and has the right section, but its value is not a colour, so the load fails
    // on the content.
    broken.write("[Colors]\nButtonFace=no colour\n");
    broken.close();
    pick(broken.fileName());
    EXPECT_EQ(skins.ChooseSkin(nullptr), TSkinManager::Choice::Failed);
    // A single entry also shows that the cancel before it reported no error.
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains(broken.fileName())) << m_errors[0].toStdString();

    EXPECT_EQ(CurrentSkinFile(), stored);
    EXPECT_EQ(skins.Current().name, "Air2 Aero");
    EXPECT_EQ(hex(QApplication::palette().color(QPalette::Window)), "#e8eef5");
}

TEST_F(SkinManagerTest, ChoiceSurvivesARestart)
{
    TSkinManager &skins = TSkinManager::Instance();
    // A skin outside the program folder is stored with its absolute path.
    const QString outside = m_tmp.path() + "/my skins/Night.sk";
    copyFile(kData + "skin/Graphite_Night.sk", outside);

    // The first path lies inside the program folder and the second outside, which covers both
    // forms in which a path is stored.
    for (const QString &chosen : {m_program + "skin/Graphite_Night.sk", outside}) {
        SCOPED_TRACE(chosen.toStdString());
        pick(chosen);
        ASSERT_EQ(skins.ChooseSkin(nullptr), TSkinManager::Choice::Loaded);

        // Close: the settings file keeps the current skin path; start: it is read back.
        const QString ini = m_tmp.path() + "/setting.ini";
        TSettingsValues saved;
        saved.SetString("Ui_SkinFile", CurrentSkinFile());
        ASSERT_TRUE(SaveSettingsFile(ini, saved));
        // Wipes the skin and its path, so that what is found after the load can only come from the
        // settings file.
        skins.Apply(BuiltInSkin());
        SetCurrentSkinFile(QString());

        const TSettingsValues loaded = LoadSettingsFile(ini);
        EXPECT_EQ(skins.LoadFromSetting(loaded.String("Ui_SkinFile")), SkinSource::Configured);
        // Canonical paths are compared because the same file may be reached by a relative path, an
        // absolute one or a link.
        EXPECT_EQ(QFileInfo(skins.Current().fileName).canonicalFilePath(),
                  QFileInfo(chosen).canonicalFilePath());
        EXPECT_EQ(hex(QApplication::palette().color(QPalette::Window)), "#2b2f3a");
    }
}

TEST_F(SkinManagerTest, SettingFallbacks)
{
    TSkinManager &skins = TSkinManager::Instance();
    // The default of a new settings file, with the old separator.
    EXPECT_EQ(skins.LoadFromSetting(QString::fromLatin1(kDefaultSkinFile)), SkinSource::Configured);
    EXPECT_EQ(skins.Current().name, "Air2 Aero");

    // The named file does not exist, so the manager turns to default.sk. The configured path is
    // kept all the same, and the skin is back once its file is.
    EXPECT_EQ(skins.LoadFromSetting("skin\\Gone.sk"), SkinSource::Fallback);
    EXPECT_EQ(skins.Current().name, "Default");
    EXPECT_EQ(CurrentSkinFile(), "skin\\Gone.sk"); // kept for the next start

    // With default.sk gone as well, the last step is left: the built-in colours, which count as no
    // skin loaded.
    ASSERT_TRUE(QFile::remove(m_program + "default.sk"));
    EXPECT_EQ(skins.LoadFromSetting("skin\\Gone.sk"), SkinSource::BuiltIn);
    EXPECT_FALSE(skins.IsSkinLoaded());
    EXPECT_TRUE(skins.IsNightTheme()); // no skin loaded
    // Without a skin the window colour must be that of the style itself, and no style sheet from
    // the skin before may remain.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              QApplication::style()->standardPalette().color(QPalette::Window));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(hex(skins.ButtonFace()), hex(BuiltInSkin().buttonFace));

    // The chooser still offers the skin folder and preselects the configured path.
    pick(QString());
    skins.ChooseSkin(nullptr);
    EXPECT_EQ(m_pickerFolder, m_program + "skin/");
}

TEST_F(SkinManagerTest, TheDialogOpensTheSkinFolder)
{
    TSkinManager &skins = TSkinManager::Instance();
    skins.SetFilePicker({}); // the real dialog
    // Filled while the dialog is open and read after it has closed, so it must outlive the call of
    // ChooseSkin.
    struct Seen {
        QString folder;
        QStringList selected, filters;
    };
    // Has to be called before ChooseSkin, which blocks in the modal dialog. The zero timer fires
    // inside the dialog's own event loop, looks at the dialog and then ends it. An empty name
    // rejects it; another name is selected and accepted.
    auto look = [](Seen *seen, const QString &choose) {
        QTimer::singleShot(0, [seen, choose] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen->folder = dialog->directory().absolutePath();
            seen->selected = dialog->selectedFiles();
            seen->filters = dialog->nameFilters();
            if (choose.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(choose);
                // The call is virtual, so QFileDialog's own handling of the selected file still
                // runs.
                static_cast<QDialog *>(dialog)->accept(); // public in QDialog
            }
        });
    };

    // The current skin of the skin folder is preselected.
    ASSERT_TRUE(skins.LoadChosenFile(m_program + "skin/Air2_Aero.sk").ok());
    Seen seen;
    look(&seen, m_program + "skin/Graphite_Night.sk");
    EXPECT_EQ(skins.ChooseSkin(nullptr), TSkinManager::Choice::Loaded);
    EXPECT_EQ(seen.folder, QDir(m_program + "skin").absolutePath());
    EXPECT_EQ(seen.selected, QStringList{m_program + "skin/Air2_Aero.sk"});
    ASSERT_EQ(seen.filters.size(), 1);
    EXPECT_TRUE(seen.filters[0].endsWith("(*.sk)"));
    EXPECT_EQ(CurrentSkinFile(), "skin/Graphite_Night.sk");

    // A skin from elsewhere does not move the dialog away from the skin folder.
    const QString outside = m_tmp.path() + "/other/Night.sk";
    copyFile(kData + "skin/Graphite_Night.sk", outside);
    ASSERT_TRUE(skins.LoadChosenFile(outside).ok());
    look(&seen, QString());
    EXPECT_EQ(skins.ChooseSkin(nullptr), TSkinManager::Choice::Cancelled);
    // The current skin lies in another folder, yet the dialog opened in the skin folder. The path
    // of that skin stays stored after the cancel.
    EXPECT_EQ(seen.folder, QDir(m_program + "skin").absolutePath());
    EXPECT_EQ(CurrentSkinFile(), outside);
}

// Records the links handed to the desktop.
class LinkSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name as text, so it has to be a slot with this signature
    // in a class with Q_OBJECT.
    void open(const QUrl &url) { urls << url; }
};

TEST_F(SkinManagerTest, AboutPageInSkinColoursAndLanguage)
{
    TSkinManager &skins = TSkinManager::Instance();
    ASSERT_TRUE(skins.LoadChosenFile(m_program + "skin/Graphite_Night.sk").ok());
    QLabel about;
    skins.ApplySkinToHTML(&about, 1);
    EXPECT_TRUE(about.autoFillBackground());
    // The page's background is the skin's button face colour, not its window colour.
    EXPECT_EQ(hex(about.palette().color(QPalette::Window)), "#353a47");
    EXPECT_TRUE(about.text().contains(QString::fromUtf8("Ресурсы проекта")));
    EXPECT_TRUE(about.text().contains("color:#e3e7ee;"));
    EXPECT_TRUE(about.text().contains("color:#6fb3ff;"));

    // A new skin and language rebuild it at once.
    ASSERT_TRUE(skins.LoadChosenFile(m_program + "skin/Air2_Aero.sk").ok());
    // Language 2 gives the English text and 1, above, the Russian one.
    skins.ApplySkinToHTML(&about, 2);
    EXPECT_EQ(hex(about.palette().color(QPalette::Window)), "#dfe7f0");
    EXPECT_TRUE(about.text().contains("Project Resources"));
    EXPECT_TRUE(about.text().contains("color:#1f62b5;"));

    // Runs the text through Qt's HTML reader, so the check is made on what a user would read and
    // not on the markup.
    QTextDocument doc;
    doc.setHtml(about.text());
    EXPECT_TRUE(doc.toPlainText().contains("Open Help"));

    // Links go to the desktop, the help link as a file URL of the program folder.
    LinkSink sink;
    // Takes over both kinds of link, so that the test starts no browser or file viewer.
    QDesktopServices::setUrlHandler("https", &sink, "open");
    QDesktopServices::setUrlHandler("file", &sink, "open");
    const QString help = QUrl::fromLocalFile(m_program + "help/Help.html").toString(QUrl::FullyEncoded);
    // Emitting the label's signal stands for a click on the link.
    emit about.linkActivated(help);
    emit about.linkActivated("https://zrm.example.org/forum");
    // If this call added a second connection, the next link would arrive twice and the sink would
    // hold 4 entries instead of 3.
    skins.ApplySkinToHTML(&about, 2); // again: still one connection
    emit about.linkActivated("https://zrm.example.org/boards");
    // The handlers are registered for the whole process and point to a local object, so they must
    // be removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(sink.urls.size(), 3);
    EXPECT_EQ(sink.urls[0].toLocalFile(), m_program + "help/Help.html");
    EXPECT_EQ(sink.urls[1].host(), "zrm.example.org");
}

// The chart colours the main window is asked for.
struct ThemeLog : TMachineHooks {
    // One entry for each call, in order: the last is the theme now shown, and the size tells
    // whether another call came.
    std::vector<bool> nights;
    void ApplyChartTheme(TForm1 &, bool night) override { nights.push_back(night); }
};

TEST_F(SkinManagerTest, ChangeSkinButtonOfTheMainWindow)
{
    TMainWindowHooks hooks;
    hooks.skin = std::make_shared<TSkinBinding>();
    auto machine = std::make_shared<ThemeLog>();
    hooks.machine = machine;
    TForm1 form(hooks);
    ASSERT_NE(form.spSkinButton12, nullptr);
    ASSERT_NE(form.DzHTMLText1, nullptr);

    pick(m_program + "skin/Graphite_Night.sk");
    // Goes through the real button, and so through the form's handler and the skin binding, where
    // the earlier tests called the manager directly.
    form.spSkinButton12->click();
    settle();
    EXPECT_EQ(m_pickerFolder, m_program + "skin/");
    EXPECT_EQ(CurrentSkinFile(), "skin/Graphite_Night.sk");
    EXPECT_EQ(hex(form.palette().color(QPalette::Window)), "#2b2f3a");
    EXPECT_EQ(hex(form.spSkinButton12->palette().color(QPalette::Button)), "#353a47");
    EXPECT_EQ(hex(form.DzHTMLText1->palette().color(QPalette::Window)), "#353a47");
    EXPECT_TRUE(form.DzHTMLText1->text().contains("color:#6fb3ff;"));
    // The binding has to report the same button face colour that the button's own palette shows.
    EXPECT_EQ(hex(hooks.skin->ButtonFaceColor(form)), "#353a47");
    ASSERT_FALSE(machine->nights.empty());
    EXPECT_TRUE(machine->nights.back());

    // Cancelled: the skin stays, the About text and the chart colours are applied all the same.
    const size_t themes = machine->nights.size();
    pick(QString());
    form.spSkinButton12->click();
    // Only the growth by one is checked, since the number of calls made up to this point does not
    // matter here.
    EXPECT_EQ(machine->nights.size(), themes + 1);
    EXPECT_EQ(CurrentSkinFile(), "skin/Graphite_Night.sk");

    pick(m_program + "skin/Air2_Aero.sk");
    form.spSkinButton12->click();
    settle();
    // The change from a night skin to a light one must reach the charts as well as the palette and
    // the About text.
    EXPECT_FALSE(machine->nights.back());
    EXPECT_EQ(hex(form.palette().color(QPalette::Window)), "#e8eef5");
    EXPECT_EQ(hex(form.DzHTMLText1->palette().color(QPalette::Window)), "#dfe7f0");
}

#include "test_SkinManager.moc"
