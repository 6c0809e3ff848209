// The window re-translator: captions, titles, tab texts and combo items by
// objectName, selection kept, no handler fired, later windows, other windows.
#include "Translation.h"
#include "Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using zrm::TTranslation;
using zrm::TTranslationTable;
using zrm::TTranslator;

namespace {

// Each value holds the Russian text, then the English one, each ended by the delimiter @:
// TFormT.Button1 gives "Печать" for language 1 and "Print" for language 2. Label1 has an empty
// second column, which tests the fallback to Russian. Combo items are a quoted list inside one
// column, and the key's first part is the window's class, so Button1 can appear under both TFormT
// and TFormD.
const char *kTable = "\xEF\xBB\xBF[OPTIONS]\r\nDelimiter=@\r\nIsUTF8File=1\r\n"
                     "[Language names - for internal use only!]\r\nLanguage_1=Russian\r\nLanguage_2=English\r\n"
                     "[Captions]\r\n"
                     "TFormT.TFormT=Окно@Window@\r\n"
                     "TFormT.Button1=Печать@Print@\r\n"
                     "TFormT.Check1=Включить лазер@Enable Laser@\r\n"
                     "TFormT.Label1=Только русский@@\r\n"
                     "TFormT.Group1=Профили@Profiles@\r\n"
                     "TFormT.Page1=Общие@General@\r\n"
                     "TFormT.Page2=Транспорт@Communication@\r\n"
                     "TFormD.TFormD=Диалог@Dialog@\r\n"
                     "TFormD.Button1=Закрыть@Close@\r\n"
                     "TForm9.TForm9=Девять@Nine@\r\n"
                     "[Multilines]\r\n"
                     "TFormT.Combo1.Items=\"RUS - Русский\",\"ENG - Английский\"@\"RUS - Russian\",\"ENG - "
                     "English\"@\r\n"
                     "TFormT.Combo2.Items=\"Постоянно\",\"1 s\",\"500 ms\"@\"Constant\",\"1 s\",\"500 ms\"@\r\n"
                     "[Fonts]\r\n"
                     "TFormT.Combo2=DejaVu Sans@@\r\n";

// A window whose control names match the TFormT keys of kTable. The window itself is named Form1,
// so the class has to be given to LinkWindow. Only the window is owned here; the raw pointers are
// its descendants and dangle once it is destroyed.
struct SmallForm {
    SmallForm()
    {
        window = std::make_unique<QWidget>();
        window->setObjectName("Form1");
        window->setWindowTitle("design");
        auto *l = new QVBoxLayout(window.get());
        // Adding a widget to the layout also makes it a child of the window, which deletes it
        // later. The name has to be set because the table finds controls by it.
        auto make = [&](QWidget *w, const char *name) {
            w->setObjectName(name);
            l->addWidget(w);
            return w;
        };
        button = static_cast<QPushButton *>(make(new QPushButton("Печать"), "Button1"));
        check = static_cast<QCheckBox *>(make(new QCheckBox("Включить лазер"), "Check1"));
        label = static_cast<QLabel *>(make(new QLabel("Только русский"), "Label1"));
        untouched = static_cast<QLabel *>(make(new QLabel("as designed"), "LabelNotInTable"));
        group = static_cast<QGroupBox *>(make(new QGroupBox("Профили"), "Group1"));
        tabs = static_cast<QTabWidget *>(make(new QTabWidget, "Tabs"));
        // The pages carry the names, not the tab set: the text of tab 0 comes from the key
        // TFormT.Page1.
        auto *p1 = new QWidget;
        p1->setObjectName("Page1");
        auto *p2 = new QWidget;
        p2->setObjectName("Page2");
        tabs->addTab(p1, "Общие");
        tabs->addTab(p2, "Транспорт");
        lang = static_cast<QComboBox *>(make(new QComboBox, "Combo1"));
        lang->addItems({"RUS - Русский", "ENG - Английский"});
        flash = static_cast<QComboBox *>(make(new QComboBox, "Combo2"));
        // The item data lets a test see whether re-translation changes the items' texts in place
        // or loses what is attached to them.
        flash->addItem("Постоянно", 100);
        flash->addItem("1 s", 200);
        flash->addItem("500 ms", 300);
        flash->setCurrentIndex(2);
    }
    std::unique_ptr<QWidget> window;
    QPushButton *button;
    QCheckBox *check;
    QLabel *label, *untouched;
    QGroupBox *group;
    QTabWidget *tabs;
    QComboBox *lang, *flash;
};

// Table and active language are shared by the whole process, so each test starts with kTable in
// Russian and puts the built-in table back at the end.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTranslationTable t;
        t.LoadFromBytes(kTable);
        TTranslation::Instance().SetTable(t);
        TTranslator::SetActiveLanguage(1);
    }
    void TearDown() override
    {
        TTranslator::SetActiveLanguage(1);
        TTranslation::Instance().LoadBuiltIn();
    }
};

} // namespace

TEST_F(TranslatorTest, SwitchTranslatesEveryKindOfControl)
{
    SmallForm f;
    // Linking translates at once: the title "design" gives way to the Russian text without any
    // language switch.
    TTranslator::LinkWindow(f.window.get(), "TFormT");
    EXPECT_EQ(f.window->windowTitle(), QString::fromUtf8("Окно"));

    TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(f.window->windowTitle(), "Window");
    EXPECT_EQ(f.button->text(), "Print");
    EXPECT_EQ(f.check->text(), "Enable Laser");
    EXPECT_EQ(f.label->text(), QString::fromUtf8("Только русский")); // no English text: keeps Russian
    EXPECT_EQ(f.untouched->text(), "as designed");
    EXPECT_EQ(f.group->title(), "Profiles");
    EXPECT_EQ(f.tabs->tabText(0), "General");
    EXPECT_EQ(f.tabs->tabText(1), "Communication");
    EXPECT_EQ(f.lang->itemText(1), "ENG - English");
    EXPECT_EQ(f.flash->itemText(0), "Constant");
    EXPECT_EQ(f.flash->font().family(), "DejaVu Sans");

    // The way back has to work from the keys, as the controls now show English texts.
    TTranslator::SetActiveLanguage(1);
    EXPECT_EQ(f.button->text(), QString::fromUtf8("Печать"));
    EXPECT_EQ(f.tabs->tabText(1), QString::fromUtf8("Транспорт"));
    EXPECT_EQ(f.flash->itemText(0), QString::fromUtf8("Постоянно"));
}

TEST_F(TranslatorTest, ComboSelectionKeptAndNoHandlerFires)
{
    SmallForm f;
    TTranslator::LinkWindow(f.window.get(), "TFormT");
    // Selected before the handlers are connected, so this change is not counted in fired.
    f.lang->setCurrentIndex(1);
    int fired = 0;
    // Covers both kinds of signal: activated comes from a user's choice, the other two also from
    // changes made by code, which is what rewriting the items could set off.
    for (QComboBox *c : {f.lang, f.flash}) {
        QObject::connect(c, &QComboBox::currentIndexChanged, [&] { ++fired; });
        QObject::connect(c, &QComboBox::activated, [&] { ++fired; });
        QObject::connect(c, &QComboBox::currentTextChanged, [&] { ++fired; });
    }

    TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(f.lang->currentIndex(), 1);
    EXPECT_EQ(f.lang->currentText(), "ENG - English");
    EXPECT_EQ(f.flash->currentIndex(), 2);
    EXPECT_EQ(f.flash->itemData(1), 200); // item data survives
    TTranslator::SetActiveLanguage(1);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(f.lang->currentText(), QString::fromUtf8("ENG - Английский"));
}

TEST_F(TranslatorTest, EmptyComboIsFilledAndStartsAtItsFirstItem)
{
    SmallForm f;
    // With its items gone the combo has no selection (index -1). Linking must fill it from the
    // table and select item 0, still without a signal, which is why the counter is connected
    // before LinkWindow.
    f.flash->clear();
    int fired = 0;
    QObject::connect(f.flash, &QComboBox::currentIndexChanged, [&] { ++fired; });
    TTranslator::LinkWindow(f.window.get(), "TFormT");
    EXPECT_EQ(f.flash->count(), 3);
    EXPECT_EQ(f.flash->currentIndex(), 0);
    EXPECT_EQ(fired, 0);
    // A shorter list keeps the selection where it still exists.
    f.flash->setCurrentIndex(2);
    TTranslationTable t;
    // Only the English list loses "500 ms", since the Russian one begins with another word. The
    // selected index 2 does not exist among two items, so the selection falls to the last one, 1.
    t.LoadFromBytes(QByteArray(kTable).replace("\"Constant\",\"1 s\",\"500 ms\"", "\"Constant\",\"1 s\""));
    TTranslation::Instance().SetTable(t);
    TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(f.flash->count(), 2);
    EXPECT_EQ(f.flash->currentIndex(), 1);
}

TEST_F(TranslatorTest, WindowsLinkedLaterTakeTheActiveLanguage)
{
    // The language is set before the form exists, so the English texts can only come from linking.
    TTranslator::SetActiveLanguage(2);
    SmallForm f;
    TTranslator::LinkWindow(f.window.get(), "TFormT");
    EXPECT_EQ(f.button->text(), "Print");
    EXPECT_EQ(f.lang->itemText(0), "RUS - Russian");
}

TEST_F(TranslatorTest, ChildDialogFollowsItsOwnClass)
{
    SmallForm f;
    // The dialog is a child of the main window, so a search through the main window's children
    // also reaches its Button1. It must take "Close" from TFormD.Button1 and not "Print" from
    // TFormT.Button1.
    auto *dialog = new QDialog(f.window.get());
    dialog->setObjectName("DialogD");
    auto *b = new QPushButton("Закрыть", dialog);
    b->setObjectName("Button1"); // the same name as a control of the main form
    TTranslator::LinkWindow(f.window.get(), "TFormT");
    TTranslator::LinkWindow(dialog, "TFormD");

    TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(b->text(), "Close");
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(f.button->text(), "Print");
}

TEST_F(TranslatorTest, FormNamedWindowsAreLinkedWithoutAsking)
{
    TTranslator::SetActiveLanguage(2);
    QWidget form;
    // The object name equals the class part of the key TForm9.TForm9, which is enough here: the
    // test never calls LinkWindow.
    form.setObjectName("TForm9");
    form.setWindowTitle("design");
    form.show(); // first show links it in the active language
    EXPECT_EQ(form.windowTitle(), "Nine");
    TTranslator::SetActiveLanguage(1);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Девять"));
}

TEST_F(TranslatorTest, DestroyedWindowsAreForgotten)
{
    auto f = std::make_unique<SmallForm>();
    TTranslator::LinkWindow(f->window.get(), "TFormT");
    f.reset();
    // There is nothing to compare: the test passes if the switch gets through without touching the
    // deleted window.
    TTranslator::SetActiveLanguage(2); // must not touch the freed window
    SUCCEED();
}
