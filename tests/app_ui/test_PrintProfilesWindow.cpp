// The print profiles in the main window: loaded with the settings, added,
// chosen and deleted through the window's dialogs, kept in settings_print.ini
// across a restart, and written at once by a print slider move; the dot
// density labels of the resolution edits.
#include "QuietWindowHooks.h"
#include "AppPaths.h"
#include "AxisScales.h"
#include "IniFile.h"
#include "PrintProfiles.h"
#include "Unit1.h"
#include "Unit1Print.h"
#include "Unit1PrintProfiles.h"
#include "Unit1Settings.h"
#include "Unit4.h"
#include "Unit6.h"
#include "WorkMode.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace zrm;

namespace
{

using QuietShell = zrm_test::QuietShell;

// The texts by key, but for the save error's pattern.
struct Texts : TTranslationHooks {
    // Returning the key itself lets the tests compare captions and messages with plain key names.
    // The save error needs a real pattern, because its %s is where the failure reason shows up and
    // a test checks that reason.
    QString GetTextOrDefault(const QString &key) override
    {
        return key == "Print_profiles_save_error" ? QStringLiteral("Not saved: %s") : key;
    }
};

// Stands in for the message boxes. Each text is recorded, and the result is true only for a
// confirmation while answerYes is set, so a plain notice returns false whatever the answer.
struct FakeMessages : IMessageDialog {
    bool ShowMessageDialog(const QString &text, bool confirm) override
    {
        shown << text;
        return confirm && answerYes;
    }
    QStringList shown;
    bool answerYes = true;
};

class PrintProfilesWindow : public ::testing::Test
{
protected:
    // Points the program folder at a temporary directory before any window exists, so profiles are
    // read and written there. The directory is checked first, as an invalid one would give no
    // usable path.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        // StepsPerMmX is a global that the resolution edits change. It is kept here for TearDown
        // to put back, and zeroed so that each test starts without a density.
        savedSteps = StepsPerMmX;
        StepsPerMmX = 0;
        SetMessageDialog(&messages);
        // The name dialog "closes with OK" on the name given, or with Cancel on none.
        SetModalRunner([this](QDialog &d) {
            // A dialog other than TForm6, or a name dialog with no name waiting, counts as
            // cancelled. The caption is recorded only on the accepted path.
            auto *form6 = qobject_cast<TForm6 *>(&d);
            if (!form6 || !nextName)
                return int(QDialog::Rejected);
            captions << form6->windowTitle();
            form6->EdtProfileName->setText(*nextName);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        // The window goes first, while the runner, the message dialog and the folder override are
        // still in place. The runner captures this fixture and the message dialog is one of its
        // members, so both must be unhooked before the fixture is destroyed.
        form.reset();
        SetModalRunner({});
        SetMessageDialog(nullptr);
        SetProgramFolderOverride(QString());
        WorkMode = -1;
        StepsPerMmX = savedSteps;
    }
    // Call it before start(), since the profiles are loaded with the window. The file is flushed
    // and closed when f goes out of scope. A failed ASSERT leaves only this helper, not the
    // calling test.
    void writeFile(const char *name, const QByteArray &text)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(dir.filePath(QStringLiteral("settings/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    TForm1 &start()
    {
        // The old window is destroyed before the new one is built; assigning to form alone would
        // build the new one first and let both live for a moment. The settings and print bindings
        // are the real ones, while the shell and the texts are test doubles.
        form.reset();
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<QuietShell>();
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.translation = std::make_shared<Texts>();
        hooks.print = std::make_shared<TPrintBinding>();
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    // Closes the window as the operator does (setting.ini, then the profiles).
    void closeWindow()
    {
        // After this, form is null, so panel(), box() and the slider helpers may not be used until
        // start() has run again.
        form->FormClose();
        form.reset();
    }
    // The reference belongs to the current window, so fetch it again after a restart instead of
    // keeping it.
    TPrintProfilePanel &panel() { return PrintBindingOf(*form)->PrintProfiles()->Panel(); }
    QComboBox *box() { return form->Control<QComboBox>("CmbProfileListPrint"); }
    QSlider *power() { return form->Control<QSlider>("TrackBarPrintLaserPower"); }
    QSlider *speed() { return form->Control<QSlider>("TrackBarPrintSpeed"); }
    // Builds a new IniFile from the path on each call, so it shows the disk at that moment. A copy
    // kept by a test does not follow later writes.
    IniFile file() { return IniFile(PrintProfilesFileName()); }
    // The name is set only for the duration of the click, because the modal runner is called
    // inside it. A later direct click on the add button therefore acts as Cancel.
    void add(const QString &name)
    {
        nextName = name;
        panel().BtnAddProfilePrintClick();
        nextName.reset();
    }

    QTemporaryDir dir;
    double savedSteps = 0;
    FakeMessages messages;
    // No value means Cancel. A blank string is still an OK with that text, which is how the blank
    // name gets tested.
    std::optional<QString> nextName;
    QStringList captions;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(PrintProfilesWindow, SlidersStartInTheirRangesAndTheBoxInTheLayout)
{
    start();
    ASSERT_TRUE(box());
    EXPECT_TRUE(form->TSPrintPrinting->isAncestorOf(box()));
    EXPECT_EQ(power()->minimum(), 0);
    EXPECT_EQ(power()->maximum(), 100);
    EXPECT_EQ(speed()->minimum(), 30);
    EXPECT_EQ(speed()->maximum(), 1500);
    // No file: no profile, the fallback defaults clamped into the ranges.
    EXPECT_EQ(box()->count(), 0);
    EXPECT_EQ(box()->currentIndex(), -1);
    EXPECT_EQ(power()->value(), 50);
    EXPECT_EQ(speed()->value(), 1500);
}

TEST_F(PrintProfilesWindow, AProfileWithoutItsSectionIsSelectedWithTheDefaults)
{
    writeFile("settings_print.ini", "[PrintProfiles]\r\nA=A\r\nB=B\r\n[PrintProfiles_A]\r\nLaserPower=30\r\n"
                                    "[Selected]\r\nItemIndex=1\r\n");
    start();
    // A has no speed key and is not applied, so it keeps the default 6000. B has no section and
    // starts from the defaults, but ItemIndex=1 applies it: the speed slider stops at its maximum
    // 1500, and that value goes back into the profile.
    EXPECT_EQ(panel().PrintProfileArray(), (TPrintProfileList{{"A", 30, 6000}, {"B", 50, 1500}}))
        << "the applied profile takes the slider's value";
    EXPECT_EQ(box()->currentIndex(), 1);
    EXPECT_EQ(box()->currentText(), "B");
    EXPECT_EQ(power()->value(), 50);
    EXPECT_EQ(speed()->value(), 1500);
    // Slider position 50 of 100 gives 0.5 * 0.5 = 0.25, hence 25.0 %.
    EXPECT_EQ(form->Control<QLabel>("LabelPrintLaserPower")->text(), "25.0 %") << "square-law scale";

    box()->setCurrentIndex(0); // the operator chooses A
    EXPECT_EQ(power()->value(), 30);
}

TEST_F(PrintProfilesWindow, ASliderMoveWritesOnlyTheSelectedProfilesKeyAtOnce)
{
    writeFile("settings_print.ini", "[PrintProfiles]\r\nA=A\r\nB=B\r\nC=C\r\n"
                                    "[PrintProfiles_A]\r\nLaserPower=10\r\nPrintSpeed=100\r\n"
                                    "[PrintProfiles_B]\r\nLaserPower=20\r\nPrintSpeed=200\r\n"
                                    "[PrintProfiles_C]\r\nLaserPower=30\r\nPrintSpeed=300\r\n"
                                    "[Selected]\r\nItemIndex=2\r\n");
    start();
    power()->setValue(77);
    // Read while the window is still open, so the 77 can only come from the slider move and not
    // from the save on closing.
    const IniFile f = file();
    EXPECT_EQ(f.ReadInteger("PrintProfiles_C", "LaserPower"), 77);
    EXPECT_EQ(f.ReadInteger("PrintProfiles_C", "PrintSpeed"), 300);
    EXPECT_EQ(f.ReadInteger("PrintProfiles_A", "LaserPower"), 10);
    EXPECT_EQ(f.ReadInteger("PrintProfiles_B", "LaserPower"), 20);
    EXPECT_EQ(panel().PrintProfileArray()[2].LaserPower, 77);

    // With no profile selected a move writes nothing (it once wrote entry -1).
    box()->setCurrentIndex(-1);
    // Comparing the whole file catches a write to any section, not just to the three known
    // profiles.
    const QByteArray before = IniFile(PrintProfilesFileName()).ToBytes();
    speed()->setValue(555);
    power()->setValue(5);
    EXPECT_EQ(IniFile(PrintProfilesFileName()).ToBytes(), before);
    EXPECT_EQ(panel().PrintProfileArray()[2].PrintSpeed, 300);
}

TEST_F(PrintProfilesWindow, AddedChosenAndDeletedProfilesSurviveARestart)
{
    start();
    power()->setValue(40);
    speed()->setValue(800);
    // The surrounding spaces must be trimmed: the box and the file are later expected to hold
    // plain "Resist".
    add("  Resist  ");
    EXPECT_EQ(captions, QStringList{"Adding_print_profile"});
    add("Board");
    EXPECT_EQ(box()->currentText(), "Board");
    // Board took over the slider values 40 and 800 when it was added. This move changes the power
    // of the selected Board only, so Resist keeps 40 and Board ends as 60 and 800.
    power()->setValue(60);
    add("Gone");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('|').toStdString();

    box()->setCurrentIndex(2);
    panel().BtnDeleteProfilePrintClick();
    EXPECT_EQ(messages.shown, QStringList{"Confirm_profile_deletion" + QStringLiteral("Gone\"?")});
    EXPECT_EQ(box()->currentText(), "Resist") << "the first profile is applied";
    EXPECT_EQ(power()->value(), 40);
    EXPECT_FALSE(file().SectionExists("PrintProfiles_Gone"));

    // Selects the second entry before closing, so the restart has to restore a stored index and
    // cannot pass by falling back to the first profile.
    box()->setCurrentIndex(1);
    closeWindow();

    start();
    EXPECT_EQ(panel().PrintProfileArray(), (TPrintProfileList{{"Resist", 40, 800}, {"Board", 60, 800}}));
    EXPECT_EQ(box()->currentText(), "Board");
    EXPECT_EQ(power()->value(), 60);
    EXPECT_EQ(file().Keys("PrintProfiles"), (QStringList{"Resist", "Board"}));
}

TEST_F(PrintProfilesWindow, RefusedNamesAndCancelAddNothing)
{
    start();
    add("Resist");
    messages.shown.clear();
    // A name becomes both a key and part of a section name in the INI file, so '=', brackets and
    // quotes are refused. "resist" shows that duplicates are found regardless of case. A null
    // message marks the blank name, which is dropped without a notice.
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"resist", "Profile_already_exists"},        {"a=b", "Print_profile_name_not_allowed"},
        {"[x", "Print_profile_name_not_allowed"},    {"x]y", "Print_profile_name_not_allowed"},
        {"\"q\"", "Print_profile_name_not_allowed"}, {"   ", nullptr},
    };
    for (const auto &c : cases) {
        messages.shown.clear();
        add(QString::fromLatin1(c.name));
        EXPECT_EQ(messages.shown, c.message ? QStringList{c.message} : QStringList{}) << c.name;
        EXPECT_EQ(panel().PrintProfileArray().size(), 1u) << c.name;
    }
    panel().BtnAddProfilePrintClick(); // Cancel
    EXPECT_EQ(box()->count(), 1);
}

TEST_F(PrintProfilesWindow, DeletingTheOnlyProfileLeavesNoSelectionAndTheSaveWritesTheFallback)
{
    start();
    messages.answerYes = false;
    panel().BtnDeleteProfilePrintClick();
    EXPECT_EQ(messages.shown, QStringList{"Select_profile_to_delete"});

    add("Only");
    messages.shown.clear();
    panel().BtnDeleteProfilePrintClick(); // No
    EXPECT_EQ(box()->count(), 1);
    messages.answerYes = true;
    panel().BtnDeleteProfilePrintClick();
    EXPECT_EQ(box()->count(), 0);
    EXPECT_EQ(box()->currentIndex(), -1);

    power()->setValue(17);
    speed()->setValue(321);
    closeWindow();
    const IniFile f = file();
    // The default 99 tells a stored -1 apart from a missing key.
    EXPECT_EQ(f.ReadInteger("Selected", "ItemIndex", 99), -1);
    EXPECT_EQ(f.ReadInteger("Fallback", "LaserPower"), 17);
    EXPECT_EQ(f.ReadInteger("Fallback", "PrintSpeed"), 321);
    EXPECT_FALSE(f.SectionExists("PrintProfiles_Only"));
    // With no profile left, the sliders come back from the Fallback section. 17 and 321 lie inside
    // the slider ranges, so clamping does not alter them.
    start();
    EXPECT_EQ(power()->value(), 17);
    EXPECT_EQ(speed()->value(), 321);
}

TEST_F(PrintProfilesWindow, AFailedWriteKeepsTheOldFileAndShowsTheReasonOnce)
{
    start();
    add("Resist");
    const QByteArray before = IniFile(PrintProfilesFileName()).ToBytes();
    messages.shown.clear();
    // The fault switch is global. It is turned off again before the ASSERT below, which could
    // otherwise leave the test with saving still broken for the ones that follow.
    SetIniSaveFaultForTesting(true);
    // Two moves in a row fail, but only the first may show a message; the failed add then reports
    // on its own, which makes two in all.
    power()->setValue(3);
    power()->setValue(4);
    add("Second");
    SetIniSaveFaultForTesting(false);
    ASSERT_EQ(messages.shown.size(), 2) << "once for the slider run, once for the add";
    for (const QString &m : messages.shown)
        EXPECT_EQ(m, "Not saved: No space left on device");
    EXPECT_EQ(IniFile(PrintProfilesFileName()).ToBytes(), before);
}

TEST_F(PrintProfilesWindow, DotDensityLabelsFollowTheEditsAndSkipNoNumbers)
{
    start();
    auto *n = form->Control<QLineEdit>("EditDPI_X");
    auto *l = form->Control<QLineEdit>("EditDPI_MKM_X");
    ASSERT_TRUE(n && l);
    // The length goes in first, so the count of 600 completes the pair. 25400 micrometres are one
    // inch: 25400 / 600 = 42.3333 micrometres per dot, 600 / 25.4 = 23.622 dots per mm, and 600
    // dots per inch.
    l->setText("25400");
    n->setText("600");
    EXPECT_EQ(form->Control<QLabel>("LabelDPmkm_X")->text(), "42.3333");
    EXPECT_EQ(form->Control<QLabel>("LabelmmD_X")->text(), "23.622");
    EXPECT_EQ(form->Control<QLabel>("LabelDPI_X")->text(), "600");
    EXPECT_NEAR(StepsPerMmX, 23.622047, 1e-6);
    // Zero, a negative number and text must leave both the label and StepsPerMmX at the last valid
    // result, so no unusable density reaches the global.
    for (const char *bad : {"0", "-1", "x"}) {
        n->setText(bad);
        EXPECT_EQ(form->Control<QLabel>("LabelDPI_X")->text(), "600") << bad;
        EXPECT_NEAR(StepsPerMmX, 23.622047, 1e-6) << bad;
    }
    // The speed label needs a density; the profile is written without one as well.
    EXPECT_EQ(form->Control<QLabel>("LabelPrintSpeed")->text().contains("Speed_d_mm_s"), true);
}
