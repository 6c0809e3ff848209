// The language switch of the main window: the table loaded at creation, the
// language box re-translating every open window at once, and the chain of
// hooks that follows, and Qt's own texts in the chosen language.
#include "FileDialogs.h"
#include "QtTranslations.h"
#include "Translation.h"
#include "TranslatorHooks.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit6.h"
#include "test_Unit1Fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

using zrm_test::MainWindowTest;

namespace {

// Runs the main window with recorded hooks except for translation, which is the real binding. The
// translation state is shared by the process, so TearDown resets the Qt catalogue folder, the
// language and the table, which a test may have replaced.
class LanguageSwitchTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        zrm::SetQtTranslationsFolderOverride(QString());
        zrm::TTranslation::Instance().SetActiveLanguage(1);
        MainWindowTest::TearDown();
        zrm::TTranslation::Instance().LoadBuiltIn();
    }
    // The binding has to be in the hooks before the form is built, because the table is loaded
    // during creation. The fixture owns the form; the returned reference lasts as long as that one
    // does.
    TForm1 &createWithTable()
    {
        auto hooks = rec.hooks();
        hooks.translation = std::make_shared<zrm::TTranslationBinding>();
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    // What the settings load does with Ui_LangIndex: select the item, then run its reaction.
    static void chooseLanguage(TForm1 &f, int index)
    {
        // setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps for a user's
        // choice, so the reaction has to be set off by hand.
        f.ComboBoxLang->setCurrentIndex(index);
        emit f.ComboBoxLang->activated(index);
    }
    std::vector<std::string> callsSince(size_t mark) const { return rec.log->since(mark); }
};

// Texts of the program's file dialog, read while it is open, then cancelled.
struct FileDialogTexts {
    QString lookIn, fileName, cancel;
};

// Run blocks until the dialog closes, so the texts are read by a timer that fires in the dialog's
// own event loop. Every 10 ms it looks for an active modal file dialog; once there is one, it
// copies the texts and rejects it, which lets Run return. A label that is not found leaves its
// text empty.
FileDialogTexts openFileDialog(QWidget *parent)
{
    FileDialogTexts texts;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // These are the object names inside Qt's own widget dialog; a native system dialog would
        // not offer such labels.
        if (auto *l = dialog->findChild<QLabel *>("lookInLabel"))
            texts.lookIn = l->text();
        if (auto *l = dialog->findChild<QLabel *>("fileNameLabel"))
            texts.fileName = l->text();
        if (auto *box = dialog->findChild<QDialogButtonBox *>(); box && box->button(QDialogButtonBox::Cancel))
            texts.cancel = box->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    poll.start();
    zrm::TFileDialogRequest request;
    request.Title = "Open";
    request.Filter = "All|*.*";
    zrm::FileDialogRunner()->Run(parent, request);
    return texts;
}

} // namespace

TEST_F(LanguageSwitchTest, CreationLoadsTheTableInRussian)
{
    TForm1 &f = createWithTable();
    // QTabWidget keeps its pages in an inner stacked widget, so the tab set is the page's
    // grandparent.
    EXPECT_EQ(f.TSPrintImport->parentWidget()->parentWidget(), f.PCTabsPrint);
    EXPECT_EQ(f.PCTabsPrint->tabText(0), QString::fromUtf8("1. Импорт слоев"));
    EXPECT_EQ(f.Control<QPushButton>("ButtonPrintSart")->text(), QString::fromUtf8("Печать"));
    EXPECT_EQ(f.GetTextOrDefault("Video_Stopped"), QString::fromUtf8("Видео остановлено"));
    EXPECT_EQ(f.GetTextOrDefault("Neural_network_unavailable_LITE_mode"),
              QString::fromUtf8("ИИ выкл. (LITE)"));
}

TEST_F(LanguageSwitchTest, TheLanguageBoxSwitchesEveryOpenWindowAtOnce)
{
    TForm1 &f = createWithTable();
    // These windows exist before the switch, two without a parent and one under the main form, so
    // the switch has to reach more than the form's children.
    TForm4 message;
    TForm6 profile;
    TForm3 log(&f);
    QSignalSpy changed(f.ComboBoxLang, &QComboBox::currentIndexChanged);

    // Marks the end of the calls made during creation, so that only those of the switch are
    // compared below.
    const size_t mark = rec.log->calls.size();
    chooseLanguage(f, 1);
    EXPECT_EQ(changed.count(), 1); // the selection itself, not the re-translation

    EXPECT_EQ(f.PCTabsPrint->tabText(0), "1. Layers Import");
    EXPECT_EQ(f.SPTabsMainMenu->tabText(1), "Settings");
    EXPECT_EQ(f.Control<QPushButton>("ButtonPrintSart")->text(), "Print");
    EXPECT_EQ(f.Control<QPushButton>("spSkinButton12")->text(), "Change Skin");
    EXPECT_EQ(f.ComboBoxLang->currentIndex(), 1);
    EXPECT_EQ(f.ComboBoxLang->currentText(), "ENG - English");
    EXPECT_EQ(message.windowTitle(), "Message");
    EXPECT_EQ(profile.LblProfileName->text(), "Profile name:");
    EXPECT_EQ(log.ButtonClose->text(), "Close");
    EXPECT_EQ(f.GetTextOrDefault("Video_Stopped"), "Video stopped");
    // The texts made from patterns, then the About text.
    EXPECT_EQ(callsSince(mark),
              (std::vector<std::string>{"UpdateTrackAndPowerLabels", "UpdateJogCaptions", "ApplySkinToHTML"}));

    chooseLanguage(f, 0);
    EXPECT_EQ(f.PCTabsPrint->tabText(0), QString::fromUtf8("1. Импорт слоев"));
    EXPECT_EQ(f.ComboBoxLang->currentText(), QString::fromUtf8("RUS - Русский"));
    EXPECT_EQ(message.windowTitle(), QString::fromUtf8("Сообщение"));
}

TEST_F(LanguageSwitchTest, DialogsCreatedLaterTakeTheActiveLanguage)
{
    TForm1 &f = createWithTable();
    chooseLanguage(f, 1);
    TForm4 message;
    EXPECT_EQ(message.windowTitle(), "Message");
    // The confirmation pair is the same in every language.
    QString yes;
    // Takes the place of the modal loop: it reads the button while the message is set up and
    // returns at once. It refers to local variables, so it has to be removed before the test ends.
    zrm::SetModalRunner([&](QDialog &d) {
        yes = message.ButtonOK->text();
        return int(d.result());
    });
    message.ShowMessageDialog("x", true);
    zrm::SetModalRunner({});
    // The active language is English here, yet the button stays Russian.
    EXPECT_EQ(yes, QString::fromUtf8("Да"));
}

TEST_F(LanguageSwitchTest, TableInTheWorkingDirectoryReplacesTheBuiltInOne)
{
    // Has to be written before the form is created, since that is when the table is loaded.
    QFile file(path("sysdata.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF[OPTIONS]\r\nDelimiter=@\r\n[Captions]\r\nTForm1.ButtonPrintSart=Пуск@Go@\r\n"
               "[Strings]\r\nTForm1.Video_Stopped=Стоп@Halted@\r\n");
    file.close();
    TForm1 &f = createWithTable();
    chooseLanguage(f, 1);
    EXPECT_EQ(f.Control<QPushButton>("ButtonPrintSart")->text(), "Go");
    EXPECT_EQ(f.GetTextOrDefault("Video_Stopped"), "Halted");
    // The file replaces the built-in table as a whole: a key it lacks is not looked up there, and
    // the key itself comes back.
    EXPECT_EQ(f.GetTextOrDefault("File_not_found"), "File_not_found");
    EXPECT_TRUE(rec.shell->messages.isEmpty());
}

TEST_F(LanguageSwitchTest, QtsOwnDialogTextsFollowTheLanguage)
{
    TForm1 &f = createWithTable();
    // No language has been chosen yet, so Qt's texts must already be Russian after creation alone.
    FileDialogTexts t = openFileDialog(&f);
    EXPECT_EQ(t.lookIn, QString::fromUtf8("Перейти к:"));
    EXPECT_EQ(t.fileName, QString::fromUtf8("&Имя файла:"));
    EXPECT_EQ(t.cancel, QString::fromUtf8("Отмена"));

    chooseLanguage(f, 1);
    t = openFileDialog(&f);
    EXPECT_EQ(t.lookIn, "Look in:");
    EXPECT_EQ(t.fileName, "File &name:");
    EXPECT_EQ(t.cancel, "Cancel");

    chooseLanguage(f, 0);
    // Going back to Russian must bring Qt's catalogue back too, not just the program's own table.
    EXPECT_EQ(openFileDialog(&f).cancel, QString::fromUtf8("Отмена"));
}

TEST_F(LanguageSwitchTest, WithoutQtsCatalogueItsTextsStayEnglish)
{
    // The folder is never created, and it is set before the form so that creation already finds no
    // catalogue. The program's texts still turn Russian, as they come from the table, and the lack
    // raises no message.
    zrm::SetQtTranslationsFolderOverride(path("no-catalogue"));
    TForm1 &f = createWithTable();
    EXPECT_EQ(f.Control<QPushButton>("ButtonPrintSart")->text(), QString::fromUtf8("Печать"));
    const FileDialogTexts t = openFileDialog(&f);
    EXPECT_EQ(t.lookIn, "Look in:");
    EXPECT_EQ(t.cancel, "Cancel");
    EXPECT_TRUE(rec.shell->messages.isEmpty());
}
