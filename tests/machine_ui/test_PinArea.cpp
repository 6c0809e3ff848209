// The pin profiles of the "Ports" sheet with fake dialogs: adding, choosing and
// deleting profiles, the duplicate-pin check, what is saved on each change and
// what survives a restart, the automatic profile and the light controls.
#include "AppPaths.h"
#include "IniFile.h"
#include "PinArea.h"
#include "TestFiles.h"
#include "Translation.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace zrm;

namespace
{

// The controls of the window that the area binds by name.
struct FakeWindow {
    // Builds the few controls that exist before the area is attached, each with the object name it
    // is looked up by. The widgets hang below root, which owns and deletes them. The pin boxes are
    // not made here: they appear once TPinArea has been attached.
    FakeWindow()
    {
        auto *sheet = new QWidget(&root);
        sheet->setObjectName("spSkinTabSheet11");
        auto *layout = new QVBoxLayout(sheet);
        auto *grid = new QGridLayout();
        layout->addLayout(grid);
        layout->addStretch(1);
        int col = 0;
        // Puts the controls side by side in row 0 of the grid, one column further on each call.
        auto place = [&](QWidget *w, const char *name) {
            w->setObjectName(name);
            grid->addWidget(w, 0, col++);
        };
        place(new QComboBox(sheet), "CBoxProfilePin");
        place(new QPushButton(sheet), "BtnAddProfilePin");
        place(new QPushButton(sheet), "BtnDeleteProfilePin");
        place(new QCheckBox(sheet), "CB_AutoProfile");
        place(new QCheckBox(sheet), "CBLedStatusInvert");
        auto *panel = new QWidget(&root);
        panel->setObjectName("spSkinPanel12");
        new QVBoxLayout(panel);
        QWidget *lights[] = {new QCheckBox(panel), new QLabel(panel), new QSlider(panel)};
        const char *names[] = {"CBoxEnableLight1", "LLight1", "TBarLight1"};
        for (int i = 0; i < 3; ++i) {
            lights[i]->setObjectName(names[i]);
            panel->layout()->addWidget(lights[i]);
        }
    }
    // Searches the whole tree below root, so it also finds the boxes the area adds later. The
    // result is null when the name is missing or the widget is of another type.
    template <class T> T *get(const char *name) { return root.findChild<T *>(name); }
    QWidget root;
};

// Drives a real TPinArea with scripted dialogs: typed and answerYes supply the answers, while
// captions, messages and questions record what was asked. Settings go to a temporary folder, so a
// test can compare the file's bytes and call start() again to play a restart.
class PinArea : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder must be redirected before start(), which already reads the profile list from
        // it. The tests compare captions and messages as literal English text, so language 2 has
        // to be active by then too.
        SetProgramFolderOverride(dir.path());
        TTranslation::Instance().LoadBuiltIn();
        TTranslation::Instance().SetActiveLanguage(2);
        start();
    }
    void TearDown() override
    {
        area.reset();
        window.reset();
        // Language and folder override are global to the process and would otherwise reach the
        // tests that run next.
        TTranslation::Instance().SetActiveLanguage(1);
        SetProgramFolderOverride(QString());
    }
    // A fresh window and area over the same folder: a restart.
    void start(bool loadList = true)
    {
        // The area goes first because it works on widgets owned by the window. Replacing the
        // window first would leave it with pointers to deleted controls.
        area.reset();
        window = std::make_unique<FakeWindow>();
        area = std::make_unique<TPinArea>();
        TPinArea::TEnvironment env;
        env.lookup = [](const QString &key) { return GetTextOrDefault("TForm1", key); };
        // Names are handed out in the order they were queued. Both an empty queue and the entry
        // "<cancel>" act as a cancelled dialog, while a blank name is returned as typed and left
        // to the area to refuse.
        env.askName = [this](const QString &caption) -> std::optional<QString> {
            captions << caption;
            if (typed.empty())
                return std::nullopt;
            const QString name = typed.front();
            typed.pop_front();
            if (name == "<cancel>")
                return std::nullopt;
            return name;
        };
        // Calls back into the area while that is still inside its own handler, so area must be
        // assigned before Attach hands this function over.
        env.showMessage = [this](const QString &m) {
            messages << m;
            // What the poll would send while the message is open.
            tablesAtMessage.push_back(area->PinTable());
        };
        env.confirm = [this](const QString &q) {
            questions << q;
            return answerYes;
        };
        // The list can be loaded only after Attach, which gives the area its controls and its
        // dialogs.
        area->Attach(&window->root, std::move(env));
        if (loadList)
            area->LoadProfileList();
    }
    // The name is queued before the click because the handler asks for it during the call.
    void add(const QString &name)
    {
        typed.push_back(name);
        area->BtnAddProfilePinClick();
    }
    // Composes the object name from the signal's key and the field's suffix. A null result is
    // meaningful: XEncA and XEncB have no output box.
    QComboBox *combo(const char *signal, TPinField field)
    {
        return window->get<QComboBox>(
            (QByteArray("CBox") + signal + PinFieldSuffix(field).toLatin1()).constData());
    }
    QComboBox *profiles() { return window->get<QComboBox>("CBoxProfilePin"); }
    QString path() const { return dir.filePath("settings/settings_port.ini"); }
    QByteArray file() const { return zrmtest::ReadFileBytes(path()); }
    void writeFile(const QByteArray &text)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Reads from the file and not from the area, so a value that was changed but not saved shows
    // up. The default of 1000 differs from the values the tests expect, so a missing key cannot
    // pass for a stored 0.
    int stored(const QString &profile, const char *key) const
    {
        return IniFile(path()).ReadInteger(profile, key, 1000);
    }
    // Returns the common state of the pin boxes and checks on the way that there is one. With a
    // single box disabled among enabled ones, all is false and any is true, and the comparison
    // fails. The delete button must share that state.
    bool pinControlsEnabled()
    {
        bool all = true, any = false;
        for (int r = 0; r < kPinSignalCount; ++r)
            for (int f = 0; f < kPinFieldCount; ++f)
                if (QComboBox *box = area->PinCombo(r, TPinField(f))) {
                    all = all && box->isEnabled();
                    any = any || box->isEnabled();
                }
        EXPECT_EQ(all, any) << "the pin boxes go together";
        EXPECT_EQ(window->get<QWidget>("BtnDeleteProfilePin")->isEnabled(), all);
        return all;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<TPinArea> area;
    std::deque<QString> typed;
    QStringList captions, messages, questions;
    std::vector<std::array<TPinEntryBytes, kPinCount>> tablesAtMessage;
    bool answerYes = true;
};

// The key stems of a profile section in file order.
const char *const kFileOrder[] = {"XStep",    "XDir",     "XEn",   "XHMOR", "XHMOL",    "XStepDB25",
                                  "XDirDB25", "XEnDB25",  "XEncA", "XEncB", "YStep",    "YDir",
                                  "YEn",      "LaserPwm", "Led1",  "Led2",  "LedStatus"};

} // namespace

TEST_F(PinArea, PagesRowsAndItems)
{
    QTabWidget *pages = area->Pages();
    ASSERT_TRUE(pages);
    QStringList tabs;
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"PORT X", "PORT Y", "PORT LED/LAZER", "INDIKATOR"}));
    int boxes = 0;
    for (const TPinSignal &s : PinSignals())
        for (int f = 0; f < kPinFieldCount; ++f)
            if (QComboBox *box = combo(s.key, TPinField(f))) {
                ++boxes;
                // Each box must sit directly on its page, and the signal's page value doubles as
                // the tab index.
                EXPECT_EQ(pages->indexOf(box->parentWidget()), int(s.page)) << s.key;
                QStringList items;
                for (int i = 0; i < box->count(); ++i)
                    items << box->itemText(i);
                EXPECT_EQ(items, PinFieldItems(TPinField(f)));
            }
    // 17 signals with 4 fields make 68, less the output boxes that the two encoder inputs lack.
    EXPECT_EQ(boxes, 66);
    EXPECT_FALSE(combo("XEncA", pfOutput));
    EXPECT_FALSE(combo("XEncB", pfOutput));
    // FakeWindow created this box on the sheet, so attaching the area has moved it to the
    // indicator page.
    EXPECT_EQ(window->get<QCheckBox>("CBLedStatusInvert")->parentWidget(), pages->widget(ppIndicator));
    // A fresh start: no profile, the pin boxes off, Auto Profile on.
    EXPECT_EQ(profiles()->count(), 0);
    EXPECT_EQ(profiles()->currentIndex(), -1);
    // The boxes are off because the list is empty. A list with profiles but no selection leaves
    // them on, as the fallback test shows.
    EXPECT_FALSE(pinControlsEnabled());
    EXPECT_TRUE(window->get<QCheckBox>("CB_AutoProfile")->isChecked());
}

TEST_F(PinArea, AddingProfilesAndAPinChangeWriteTheFileInItsLayout)
{
    // Cancelling still asks for the name once but must not create the file.
    add("<cancel>");
    EXPECT_EQ(captions, QStringList{"Adding pin profile"});
    EXPECT_FALSE(pinControlsEnabled());
    EXPECT_FALSE(QFile::exists(path()));

    // The blanks around the name are cut off, so "Alpha" is stored. "ALPHA" then counts as the
    // same name, and the file's own section name is refused in any case and with brackets.
    add("  Alpha  ");
    EXPECT_TRUE(pinControlsEnabled());
    add("ALPHA");
    add("[Profiles]");
    add("profiles");
    add("   ");
    EXPECT_EQ(messages, (QStringList{"Profile with this name already exists!", "Invalid profile name",
                                     "Invalid profile name", "Invalid profile name"}));
    add("Beta");
    ASSERT_EQ(area->PinProfiles().size(), 2u);
    EXPECT_EQ(area->PinProfiles()[0].Name, "Alpha");
    EXPECT_EQ(profiles()->currentText(), "Beta");
    // Adding a profile writes only the list. This first pin change writes the whole section of the
    // selected profile, which is why the expected file has [Beta] but no [Alpha].
    combo("YStep", pfPort)->setCurrentIndex(3); // GPIOC

    QByteArray golden =
        "[Profiles]\r\nCount=2\r\n0=Alpha\r\n1=Beta\r\nCurrentProfile=Beta\r\nActiveIndex=1\r\n"
        "[Beta]\r\n";
    for (const char *stem : kFileOrder) {
        const bool input = QByteArray(stem).startsWith("XEnc");
        for (const char *field : {"Port", "Pin", "Output", "Pull"}) {
            // The encoder inputs have no output box and so no Output key, just as they make no gap
            // in the file.
            if (input && QByteArray(field) == "Output")
                continue;
            const bool gpioc = QByteArray(stem) == "YStep" && QByteArray(field) == "Port";
            golden += QByteArray(stem) + field + "=" + (gpioc ? "3" : "0") + "\r\n";
        }
    }
    golden += "LedStatusInvert=0\r\n";
    EXPECT_EQ(file().toStdString(), golden.toStdString());
    // The table's order differs from the file's: YStep is entry 8 here but the eleventh stem in
    // kFileOrder. The first byte is the port index less one, so GPIOC at index 3 gives 2 and a
    // disabled port gives 255. The second is the pin, and the last is 1 only with a port chosen.
    EXPECT_EQ(area->PinTable()[8], (TPinEntryBytes{2, 0, 1, 0, 0, 1}));

    // After a restart: the list, the selected profile and its pins.
    start();
    EXPECT_EQ(profiles()->count(), 2);
    EXPECT_EQ(profiles()->currentText(), "Beta");
    EXPECT_EQ(combo("YStep", pfPort)->currentIndex(), 3);
    EXPECT_EQ(area->PinTable()[8], (TPinEntryBytes{2, 0, 1, 0, 0, 1}));
    EXPECT_EQ(area->PinTableSaved(), area->PinTableEntries());
    EXPECT_TRUE(pinControlsEnabled());
    const qsizetype beta = golden.indexOf("[Beta]");
    EXPECT_TRUE(file().contains(golden.mid(beta))) << "loading leaves the profile's section as it was";

    // Choosing the other profile loads it (no section yet: all disabled) and is remembered.
    profiles()->setCurrentIndex(0);
    EXPECT_EQ(combo("YStep", pfPort)->currentIndex(), 0);
    EXPECT_EQ(area->PinTable()[8], (TPinEntryBytes{255, 0, 1, 0, 0, 0}));
    // Nothing but the selection changed since the last start, so finding Alpha again shows that
    // choosing a profile is saved at once.
    start();
    EXPECT_EQ(profiles()->currentText(), "Alpha");
}

TEST_F(PinArea, DuplicatePinIsRefusedAndOnlyPullOrOutputChangesPass)
{
    add("Board");
    messages.clear();
    combo("YStep", pfPort)->setCurrentIndex(2); // GPIOB
    combo("YStep", pfPin)->setCurrentIndex(5);
    combo("XStep", pfPin)->setCurrentIndex(5); // still disabled: no check
    EXPECT_TRUE(messages.isEmpty());
    // This completes the pair GPIOB and 5 that YStep already holds, so the check fires now.
    // Setting the pin alone did not trigger it, because XStep had no port yet.
    combo("XStep", pfPort)->setCurrentIndex(2);
    EXPECT_EQ(messages, QStringList{"Port GPIOB Pin 5 is already used. The pin will be disabled."});
    // The table had lost the duplicate before the message came up.
    ASSERT_EQ(tablesAtMessage.size(), 1u);
    EXPECT_EQ(tablesAtMessage[0][0], (TPinEntryBytes{255, 5, 1, 0, 0, 0}));
    // Only the port is taken back. The pin stays at 5 in the box, in the file and in the table,
    // where the entry reads 255, 5.
    EXPECT_EQ(combo("XStep", pfPort)->currentIndex(), 0);
    EXPECT_EQ(stored("Board", "XStepPort"), 0);
    EXPECT_EQ(stored("Board", "XStepPin"), 5);
    EXPECT_EQ(area->PinTable()[0], (TPinEntryBytes{255, 5, 1, 0, 0, 0}));

    // Two signals on one pin from the file: changing only a pull or an output is saved silently.
    writeFile("[Profiles]\r\nCount=1\r\n0=Shared\r\nActiveIndex=0\r\n"
              "[Shared]\r\nXStepPort=2\r\nXStepPin=5\r\nYStepPort=2\r\nYStepPin=5\r\n");
    start();
    messages.clear();
    combo("XStep", pfPull)->setCurrentIndex(1);
    combo("YStep", pfOutput)->setCurrentIndex(1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(stored("Shared", "XStepPull"), 1);
    EXPECT_EQ(stored("Shared", "YStepOutput"), 1);
    // Both signals still share port 2 and pin 5. A duplicate check on each change, whatever the
    // field, would have set one of the ports to 0.
    EXPECT_EQ(combo("XStep", pfPort)->currentIndex(), 2);
}

TEST_F(PinArea, PushPullChosenWhereNothingWasSelectedIsSaved)
{
    writeFile(
        "[Profiles]\r\nCount=1\r\n0=Board\r\nActiveIndex=0\r\n[Board]\r\nLed1Port=1\r\nLed1Output=-1\r\n");
    start();
    EXPECT_EQ(combo("Led1", pfOutput)->currentIndex(), -1);
    EXPECT_EQ(area->PinTable()[15][2], 0) << "mode 0 without an output selection";
    // Going from -1 to 0 is a change, so the box signals it and the choice is saved. Had the box
    // shown index 0 for the stored -1, choosing push-pull would change nothing and the mode byte
    // would stay 0 instead of becoming 1.
    combo("Led1", pfOutput)->setCurrentIndex(0);
    EXPECT_EQ(area->PinTable()[15][2], 1);
    EXPECT_EQ(stored("Board", "Led1Output"), 0);
    start();
    EXPECT_EQ(combo("Led1", pfOutput)->currentIndex(), 0);
    EXPECT_EQ(area->PinTable()[15], (TPinEntryBytes{0, 0, 1, 0, 0, 1}));
}

TEST_F(PinArea, LedInvertAndAutoProfileBoxesAreWrittenAtOnce)
{
    add("Board");
    window->get<QCheckBox>("CBLedStatusInvert")->setChecked(true);
    // The invert flag is kept in the section of the selected profile, whereas AutoProfile below
    // goes into [setting] and holds for the whole list.
    EXPECT_EQ(stored("Board", "LedStatusInvert"), 1);
    window->get<QCheckBox>("CB_AutoProfile")->setChecked(false);
    EXPECT_EQ(stored("setting", "AutoProfile"), 0);
    start();
    EXPECT_TRUE(window->get<QCheckBox>("CBLedStatusInvert")->isChecked());
    EXPECT_FALSE(window->get<QCheckBox>("CB_AutoProfile")->isChecked());
    EXPECT_EQ(stored("setting", "AutoProfile"), 0) << "loading the box does not write it back";
}

TEST_F(PinArea, SelectionFallsBackToTheCurrentProfileName)
{
    struct Case {
        const char *profiles;
        int selected;
    };
    const Case cases[] = {
        {"ActiveIndex=7\r\nCurrentProfile=second\r\n", 1}, // out of range: by name, any case
        {"ActiveIndex=-1\r\nCurrentProfile=Second\r\n", 1},
        {"ActiveIndex=0\r\nCurrentProfile=Second\r\n", 0}, // a valid index wins
        {"ActiveIndex=9\r\nCurrentProfile=Other\r\n", -1}, // nothing matches
        {"CurrentProfile=\r\n", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profiles);
        // The file is replaced as a whole in each round, so no key of an earlier case remains.
        // XDirPort exists only in [Second], which makes it visible in the table whether that
        // section was loaded.
        writeFile(QByteArray("[Profiles]\r\nCount=2\r\n0=First\r\n1=Second\r\n") + c.profiles +
                  "[Second]\r\nXDirPort=4\r\n");
        start();
        EXPECT_EQ(profiles()->count(), 2);
        EXPECT_EQ(profiles()->currentIndex(), c.selected);
        // Holds for the cases with index -1 as well: the pin boxes depend on the list having
        // entries, not on one being selected.
        EXPECT_TRUE(pinControlsEnabled());
        if (c.selected == 1) {
            // Port index 4 is sent as 3, and the missing pin, output and pull keys count as 0.
            EXPECT_EQ(area->PinTable()[1], (TPinEntryBytes{3, 0, 1, 0, 0, 1}));
        }
    }
}

TEST_F(PinArea, DeletingAskFirstAndTheLastOneLeavesNothingSelected)
{
    // With nothing selected the area shows a message and asks no question.
    area->BtnDeleteProfilePinClick();
    EXPECT_EQ(messages, QStringList{"Select profile to delete."});
    add("One");
    add("Two");
    // The pin change is needed to give "Two" a section at all. Without it there would be nothing
    // in the file for the deletion to remove.
    combo("XEn", pfPort)->setCurrentIndex(1);
    ASSERT_TRUE(IniFile(path()).SectionExists("Two"));

    answerYes = false;
    area->BtnDeleteProfilePinClick();
    EXPECT_EQ(questions,
              QStringList{"Confirm profile deletion: Do you really want to delete profile \"Two\"?"});
    EXPECT_EQ(area->PinProfiles().size(), 2u);

    answerYes = true;
    area->BtnDeleteProfilePinClick();
    EXPECT_FALSE(IniFile(path()).SectionExists("Two"));
    EXPECT_EQ(profiles()->count(), 1);
    EXPECT_EQ(profiles()->currentText(), "One") << "the first one is selected";
    // "One" has no section of its own, so selecting it must reset the box and not leave the 1 of
    // the deleted profile standing.
    EXPECT_EQ(combo("XEn", pfPort)->currentIndex(), 0);
    EXPECT_TRUE(pinControlsEnabled());

    area->BtnDeleteProfilePinClick();
    EXPECT_EQ(profiles()->count(), 0);
    EXPECT_EQ(profiles()->currentIndex(), -1);
    EXPECT_FALSE(pinControlsEnabled());
    const IniFile ini(path());
    // The defaults -9, "x" and 9 differ from the expected values, so a key that is missing from
    // the file fails the check.
    EXPECT_EQ(ini.ReadInteger("Profiles", "Count", -9), 0);
    EXPECT_EQ(ini.ReadString("Profiles", "CurrentProfile", "x"), "");
    EXPECT_EQ(ini.ReadInteger("Profiles", "ActiveIndex", 9), -1);
    // A pin change with nothing selected saves nothing.
    const QByteArray before = file();
    // The boxes are disabled, but that stops only the user: a change made in code still emits the
    // signal, so the area's handler has to refuse the save itself.
    combo("XEn", pfPort)->setCurrentIndex(2);
    EXPECT_EQ(file(), before);
}

TEST_F(PinArea, ProfilesNamedLikeTheFilesOwnSectionsStayListedButUntouched)
{
    // The pin key in [setting] is bait: if the section were loaded as a profile, the XStep box
    // would show index 2.
    const QByteArray setting = "[setting]\r\nAutoProfile=1\r\nXStepPort=2\r\n";
    writeFile(setting + "[Profiles]\r\nCount=1000000000\r\n0=Good\r\n1=setting\r\n2=Profiles\r\n"
                        "CurrentProfile=Good\r\nActiveIndex=99\r\n[Good]\r\nXStepPort=99\r\nXDirPort=1\r\n");
    start();
    // The count in the file claims far more than the three names it has, and the list must end
    // with the names. ActiveIndex 99 is out of range, so the selection comes from CurrentProfile.
    EXPECT_EQ(profiles()->count(), 3);
    EXPECT_EQ(profiles()->currentText(), "Good");
    // Port 99 has no item in the box, so nothing is selected and the table treats the signal as
    // disabled.
    EXPECT_EQ(combo("XStep", pfPort)->currentIndex(), -1);
    EXPECT_EQ(area->PinTable()[0], (TPinEntryBytes{255, 0, 1, 0, 0, 0}));

    profiles()->setCurrentIndex(1); // "setting": not loaded from the [setting] section
    EXPECT_EQ(combo("XStep", pfPort)->currentIndex(), -1);
    combo("YEn", pfPort)->setCurrentIndex(3);
    window->get<QCheckBox>("CBLedStatusInvert")->setChecked(true);
    answerYes = true;
    area->BtnDeleteProfilePinClick();
    // The pin change, the invert box and the deletion each had a chance to write to or remove
    // [setting]. Its bytes at the head of the file must still be the same.
    EXPECT_TRUE(file().startsWith(setting)) << file().toStdString();
    // The value that no box can show is left in the file as it was written, since loading a
    // profile does not save it back.
    EXPECT_EQ(IniFile(path()).ReadString("Good", "XStepPort"), "99");
    // Deleting takes the entry off the list, from 3 to 2, even though the section of that name is
    // kept.
    EXPECT_EQ(profiles()->count(), 2);
}

TEST_F(PinArea, AutoProfileSelectsTheModelsProfileOnEveryReply)
{
    writeFile("[Profiles]\r\nCount=2\r\n0=Other\r\n1=stm32f411ceux\r\nActiveIndex=0\r\n"
              "[stm32f411ceux]\r\nLaserPwmPort=2\r\nLaserPwmPin=9\r\n");
    start();
    // The model name and the profile name differ in case only and must still match.
    area->TryActivateProfile("STM32F411CEUx");
    EXPECT_EQ(profiles()->currentIndex(), 1);
    EXPECT_EQ(area->PinTable()[14], (TPinEntryBytes{1, 9, 1, 0, 0, 1}));

    // Every reply selects again and reloads the stored pins.
    {
        // With its signals blocked the box shows 2 while the area is not told, so the file keeps
        // 9. The profile is already selected, and reselecting the same index emits no signal, so
        // the 9 comes back only if the reply itself reloads the pins.
        QSignalBlocker quiet(combo("LaserPwm", pfPin));
        combo("LaserPwm", pfPin)->setCurrentIndex(2);
    }
    area->TryActivateProfile("STM32F411CEUx");
    EXPECT_EQ(combo("LaserPwm", pfPin)->currentIndex(), 9);
    // A choice made by hand lasts only until the next reply while Auto Profile is on.
    profiles()->setCurrentIndex(0);
    area->TryActivateProfile("STM32F411CEUx");
    EXPECT_EQ(profiles()->currentIndex(), 1);

    // No match, a refused name, or the box off: nothing changes.
    profiles()->setCurrentIndex(0);
    for (const char *model : {"STM32F103C8Tx", "Unknown MCU", "", "[setting]"}) {
        area->TryActivateProfile(model);
        EXPECT_EQ(profiles()->currentIndex(), 0) << model;
    }
    window->get<QCheckBox>("CB_AutoProfile")->setChecked(false);
    area->TryActivateProfile("STM32F411CEUx");
    EXPECT_EQ(profiles()->currentIndex(), 0);
}

TEST_F(PinArea, LightControlsFollowTheLedPorts)
{
    // No profile at start: light 1 has no port.
    for (const char *name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        EXPECT_FALSE(window->get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(window->get<QWidget>("spSkinPanel12")->height(), 30);
    add("Board");
    struct Case {
        int led1, led2;
        bool light1;
        int height;
    };
    // LED1's port alone decides whether light 1 is enabled. The height is 30 with neither port, 50
    // with only LED1, and 75 as soon as LED2 has one, even if LED1 has none.
    const Case cases[] = {{0, 0, false, 30}, {1, 0, true, 50}, {0, 3, false, 75}, {4, 2, true, 75}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.led1 << " " << c.led2);
        // Both pins stay at 0, so giving the two LEDs one port would set off the duplicate check.
        // The cases avoid that also between these two lines: the last one passes through ports 4
        // and 3.
        combo("Led1", pfPort)->setCurrentIndex(c.led1);
        combo("Led2", pfPort)->setCurrentIndex(c.led2);
        for (const char *name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
            EXPECT_EQ(window->get<QWidget>(name)->isEnabled(), c.light1) << name;
        EXPECT_EQ(window->get<QWidget>("spSkinPanel12")->height(), c.height);
        // A light's row shows only where the height has room for it, never squeezed.
        EXPECT_EQ(window->get<QWidget>("TBarLight1")->isVisibleTo(window->get<QWidget>("spSkinPanel12")),
                  c.height > 30);
    }
    // A restart selects the profile with LED1 on a port again; deleting the last
    // profile leaves no port.
    combo("Led2", pfPort)->setCurrentIndex(0);
    start();
    EXPECT_TRUE(window->get<QWidget>("TBarLight1")->isEnabled());
    // "Board" is the only profile, and its LED1 port is still 4. The lights must go off because no
    // profile is left, not because the port was changed.
    area->BtnDeleteProfilePinClick();
    ASSERT_EQ(profiles()->count(), 0);
    for (const char *name : {"CBoxEnableLight1", "TBarLight1", "LLight1"})
        EXPECT_FALSE(window->get<QWidget>(name)->isEnabled()) << name;
}
