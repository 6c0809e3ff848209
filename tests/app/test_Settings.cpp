/*
 * Checks the settings from file to controls. A table of sections, keys and types governs
 * TSettingsValues, which keeps a text for each key and converts it when a typed getter asks.
 * Loading falls back to defaults for what is missing or malformed; saving writes the keys of the
 * table in its order and drops all others. The last test examines the sequence of steps in which
 * loaded keys are applied. Expected defaults and files come from fixtures, and saves go to
 * temporary folders.
 */
#include "IniFile.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

using namespace zrm;

namespace {

QString fixture(const QString &name) { return zrmtest::FixturePath("settings", name); }

QByteArray readAll(const QString &fileName) { return zrmtest::ReadFileBytes(fileName); }

// Takes the same way from ini text to values as a file would, but in memory, so a case needs only
// one line of text.
TSettingsValues fromText(const QByteArray &text)
{
    IniFile ini;
    ini.LoadFromBytes(text);
    return TSettingsValues::FromIni(ini);
}

struct ExpectedDefault {
    QString section, key, type, value;
};

// The defaults as the key table states them, in its own words ("True", "-1020.0", "$FF0000").
std::vector<ExpectedDefault> expectedDefaults()
{
    std::vector<ExpectedDefault> out;
    const QString text = QString::fromUtf8(readAll(fixture("defaults.tsv")));
    for (const QString &line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Empty fields are kept by split(), so a row whose default is the empty string still has
        // four.
        const QStringList f = line.split('\t');
        if (f.size() != 4) {
            // ASSERT cannot be used in a function that returns a value, so a bad row is reported
            // and passed over; the count compared later then fails too.
            ADD_FAILURE() << "bad fixture line: " << line.toStdString();
            continue;
        }
        out.push_back({f[0], f[1], f[2], f[3]});
    }
    return out;
}

} // namespace

TEST(SettingsValues, ValueTextsAreReadByTypeWithDefaultOnMalformed)
{
    // A number is taken whole or not at all: "12abc" gives the default 689 and not 12, and
    // 99999999999 does too because it exceeds the int range. "$00FF00" is hexadecimal: 255 * 256 =
    // 65280.
    struct Case {
        const char *key;
        const char *text; // nullptr: key absent
        const char *expect;
    } cases[] = {
        // integers
        {"Mot_MaxStepX", "1200", "1200"},
        {"Mot_MaxStepX", " -5 ", "-5"},
        {"Mot_MaxStepX", "12abc", "689"},
        {"Mot_MaxStepX", "", "689"},
        {"Mot_MaxStepX", "99999999999", "689"},
        {"Mot_MaxStepX", nullptr, "689"},
        {"Prn_FillColor", "$00FF00", "65280"},
        // Booleans: an integer, any value but 0 is True
        {"Cam_FlipV", "0", "false"},
        {"Cam_FlipV", "2", "true"},
        {"Cam_FlipH", "1", "true"},
        {"Cam_FlipH", "-1", "true"},
        {"Ds_ShowCaptureBtn", "word", "true"},
        {"Cam_FlipH", "True", "false"},
        // floats: point decimal only
        {"Lsr_BiasX", "-1020.5", "-1020.5"},
        {"Lsr_BiasX", "0,5", "-1020"},
        {"Lsr_BiasX", "1e3", "1000"},
        {"Lsr_BiasX", "abc", "-1020"},
        {"DrillDiameter", nullptr, "0.5"},
        // strings: as written, one pair of quotes stripped
        {"Prn_GerberDPI", "600", "600"},
        {"Pth_LastOpenFile", "\"C:\\boards\\a.zrm\"", "C:\\boards\\a.zrm"},
        {"Ds_UserNick", nullptr, "ZRM_User"},
    };
    for (const Case &c : cases) {
        // The section comes from the table, so the cases name only keys. The ASSERT below keeps a
        // misspelt key from being dereferenced as null.
        const SettingRow *row = FindSettingRow(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        QByteArray text = "[" + row->section.toUtf8() + "]\r\n";
        // An absent key and a key with empty text are separate cases: the latter still puts
        // "Mot_MaxStepX=" in the file.
        if (c.text)
            text += QByteArray(c.key) + "=" + c.text + "\r\n";
        const TSettingsValues v = fromText(text);
        QString got;
        switch (row->type) {
        case SettingType::Integer:
            got = QString::number(v.Integer(c.key));
            break;
        // Words are malformed here. "True" gives the default of Cam_FlipH, which is false, and
        // "word" the default of Ds_ShowCaptureBtn, which is true.
        case SettingType::Boolean:
            got = v.Boolean(c.key) ? "true" : "false";
            break;
        // Compared in the written form, so "1e3" is expected as 1000. The comma in "0,5" makes it
        // malformed and gives the default -1020.
        case SettingType::Float:
            got = SettingFloatText(v.Float(c.key));
            break;
        case SettingType::String:
            got = v.String(c.key);
            break;
        }
        EXPECT_EQ(got.toStdString(), c.expect) << c.key << "=" << (c.text ? c.text : "(absent)");
        // WasRead() tells that the key was present, not that its text was valid: "12abc" and the
        // empty text count as read although the default is returned.
        EXPECT_EQ(v.WasRead(c.key), c.text != nullptr) << c.key;
    }
}

TEST(SettingsValues, FloatsAreWrittenShortestWithAPoint)
{
    // At most 15 significant digits are written, so 1/3 ends after fifteen threes. Negative zero
    // loses its sign, and very small numbers take the exponent form.
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {-1020, "-1020"},      {-1020.5, "-1020.5"},    {0.5, "0.5"},       {283, "283"},
        {10000, "10000"},      {0.1, "0.1"},            {1.0 / 3, "0.333333333333333"},
        {-0.0, "0"},           {123456789.125, "123456789.125"},           {1e-7, "1e-07"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SettingFloatText(c.value).toStdString(), c.text) << c.value;
        // What is written reads back as the same number (to the written precision).
        double back = 0;
        ASSERT_TRUE(ParseSettingFloat(SettingFloatText(c.value), &back)) << c.text;
        // The texts are compared and not the numbers, because 1/3 cut to 15 digits does not read
        // back as the identical double.
        EXPECT_EQ(SettingFloatText(back), SettingFloatText(c.value));
    }
}

// Neither the file nor its folder exists, so each value read here is a default, and the table
// itself is compared row by row with the fixture.
TEST(SettingsFile, MissingFileGivesEveryDefaultOfTheTableInOrder)
{
    QTemporaryDir dir;
    const TSettingsValues v = LoadSettingsFile(dir.filePath("no-such/setting.ini"));
    const std::vector<ExpectedDefault> expected = expectedDefaults();
    const auto &schema = SettingsSchema();
    // Both lists are walked with one index, so they must have the same length before the loop
    // starts.
    ASSERT_EQ(schema.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedDefault &e = expected[i];
        const SettingRow &r = schema[i];
        EXPECT_EQ(r.section, e.section) << i;
        EXPECT_EQ(r.key, e.key) << i;
        const QString key = e.key;
        // Such rows are checked for section, key and place only; they have no default to compare.
        if (e.value == "(not read)")
            continue;
        if (e.type == "integer") {
            int want = 0;
            // The settings parser is used for the expected number too, because the fixture may
            // state it as "$FF0000".
            ASSERT_TRUE(ParseSettingInteger(e.value, &want)) << key.toStdString();
            EXPECT_EQ(r.type, SettingType::Integer) << key.toStdString();
            EXPECT_EQ(v.Integer(key), want) << key.toStdString();
        } else if (e.type == "Boolean") {
            EXPECT_EQ(r.type, SettingType::Boolean) << key.toStdString();
            // The fixture says "True" in words, which the settings parser would refuse, so the
            // word is compared directly.
            EXPECT_EQ(v.Boolean(key), e.value == "True") << key.toStdString();
        } else if (e.type == "float") {
            EXPECT_EQ(r.type, SettingType::Float) << key.toStdString();
            EXPECT_EQ(v.Float(key), e.value.toDouble()) << key.toStdString();
        } else {
            EXPECT_EQ(r.type, SettingType::String) << key.toStdString();
            EXPECT_EQ(v.String(key), e.value) << key.toStdString();
        }
    }
}

TEST(SettingsFile, DefaultSaveMatchesTheGoldenFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("setting.ini");
    QString error;
    // A freshly constructed TSettingsValues holds the defaults, so no file has to be loaded first.
    ASSERT_TRUE(SaveSettingsFile(name, TSettingsValues(), &error)) << error.toStdString();
    const QByteArray got = readAll(name);
    const QByteArray want = readAll(fixture("default_setting.ini"));
    // Guards against a fixture that is missing or empty, which would otherwise be compared as if
    // it were the wanted content.
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(got.contains("\n\n")) << "every line ends with CR LF";
    // Equal counts mean that each LF has its CR; a lone LF would make the right side larger.
    EXPECT_EQ(got.count("\r\n"), got.count('\n'));
}

TEST(SettingsFile, LoadSaveLoadKeepsEveryValueAndDropsForeignKeys)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("setting.ini");
    // Works on a copy, since the save below overwrites the file.
    ASSERT_TRUE(QFile::copy(fixture("changed_setting.ini"), name));

    const TSettingsValues first = LoadSettingsFile(name);
    EXPECT_EQ(first.Integer("Win_Top"), 12);
    EXPECT_EQ(first.Integer("Ui_LangIndex"), 1);
    EXPECT_EQ(first.Float("Lsr_BiasX"), -1020.5);
    EXPECT_EQ(first.String("Ds_UserNick"), QString::fromUtf8("Оператор"));
    EXPECT_EQ(first.String("Ui_SkinFile"), "skin/Night.sk");
    // A key name in another case and a section name in another case are the same key.
    EXPECT_EQ(first.Integer("Mot_JumpStepX"), 5000);
    // A malformed text stays as it was until a control takes it.
    EXPECT_EQ(first.Text("Mot_MaxStepY"), "fast");
    // Text() returns the raw entry while Integer() falls back to the default. This lets a load and
    // save carry "fast" through unchanged, as checked below.
    EXPECT_EQ(first.Integer("Mot_MaxStepY"), 1469);

    QString error;
    ASSERT_TRUE(SaveSettingsFile(name, first, &error)) << error.toStdString();
    const QByteArray saved = readAll(name);
    // These stand for sections and keys that the table does not know; saving starts from the table
    // and so leaves them out.
    for (const char *gone : {"[Fixture]", "Fix_PinProfileIndex", "Con_USB_VID", "Con_USB_PID", "Con_ServerIP1",
                             "Con_ClientPort", "Con_ServerPort", "Con_ComPortName", "Con_BaudRate", "Obsolete"})
        EXPECT_FALSE(saved.contains(gone)) << gone;
    EXPECT_TRUE(saved.contains("Mot_MaxStepY=fast\r\n"));
    EXPECT_TRUE(saved.contains("Mot_JumpStepX=5000\r\n")) << "the key is written with its own spelling";

    const TSettingsValues second = LoadSettingsFile(name);
    // Compares the values and not the files, whose bytes do differ after the foreign keys are
    // gone.
    EXPECT_TRUE(second == first);
    // And the saved file has exactly the sections and keys of the table, in its order.
    IniFile ini(name);
    QStringList keys, sections;
    for (const QString &s : ini.Sections()) {
        sections << s;
        keys << ini.Keys(s);
    }
    QStringList wantKeys, wantSections;
    for (const SettingRow &r : SettingsSchema()) {
        wantKeys << r.key;
        if (!wantSections.contains(r.section))
            wantSections << r.section;
    }
    EXPECT_EQ(sections, wantSections);
    // The keys of the file were gathered section by section, so this also requires the rows of one
    // section to stand together in the table.
    EXPECT_EQ(keys, wantKeys);
}

TEST(SettingsFile, TypedSettersWriteTheFileForms)
{
    TSettingsValues v;
    v.SetBoolean("Cam_FlipH", true);
    v.SetFloat("Cal_DPI_X", 283.5);
    v.SetInteger("Win_State", 2);
    // A line break would end the entry in the file. CR and LF each become a blank, hence two of
    // them in the result, and blanks at the ends are trimmed.
    v.SetString("Pth_LastOpenFile", "  /boards/a\r\nb.zrm ");
    EXPECT_EQ(v.Text("Cam_FlipH"), "1");
    EXPECT_EQ(v.Text("Cal_DPI_X"), "283.5");
    EXPECT_EQ(v.Text("Win_State"), "2");
    EXPECT_EQ(v.Text("Pth_LastOpenFile"), "/boards/a  b.zrm");
}

TEST(SettingsFile, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("setting.ini");
    ASSERT_TRUE(QFile::copy(fixture("changed_setting.ini"), name));
    const QByteArray before = readAll(name);

    TSettingsValues changed = LoadSettingsFile(name);
    changed.SetInteger("Win_Top", 500);

    // The switch outlives this call, so it is turned off before the first check; the result waits
    // in ok until then.
    SetIniSaveFaultForTesting(true);
    QString error;
    const bool ok = SaveSettingsFile(name, changed, &error);
    SetIniSaveFaultForTesting(false);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    // The old content must be intact byte for byte: a failed save may not truncate the file first.
    EXPECT_EQ(readAll(name), before);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"setting.ini"}));

    // A folder that cannot take the file fails the same way.
    EXPECT_FALSE(SaveSettingsFile(dir.filePath("missing/setting.ini"), changed, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Loading a key into its control may set off reactions, so the order of steps matters. The test
// checks that each key is taken once and that the keys stand on the right side of the actions that
// depend on them.
TEST(SettingsLoadOrder, EveryReadKeyIsTakenOnceWithItsReactionsInPlace)
{
    const auto &order = SettingsLoadOrder();
    QStringList keys;
    // Gives the index of the first matching step, or -1. With no key given, the action alone
    // decides.
    auto pos = [&order](SettingsLoadAction a, const QString &key = QString()) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].action == a && (key.isEmpty() || order[i].key == key))
                return static_cast<int>(i);
        return -1;
    };
    // A key is applied either with its handlers active or with them detached, so both kinds of
    // step are searched.
    auto keyPos = [&](const QString &key) {
        const int a = pos(SettingsLoadAction::Key, key);
        return a >= 0 ? a : pos(SettingsLoadAction::KeyDetached, key);
    };
    for (const SettingsLoadStep &s : order)
        if (s.action == SettingsLoadAction::Key || s.action == SettingsLoadAction::KeyDetached)
            keys << s.key;
    // Every key of the table but the window state, which is written and never read.
    QStringList want;
    for (const SettingRow &r : SettingsSchema())
        if (r.key != "Win_State")
            want << r.key;
    // Sorted copies are compared, as the load order differs from the table's order on purpose; the
    // positions are checked separately below.
    QStringList sortedKeys = keys, sortedWant = want;
    sortedKeys.sort();
    sortedWant.sort();
    EXPECT_EQ(sortedKeys, sortedWant);
    // A set drops repeats, so a key taken twice would make it smaller than the list.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // The slider maxima widen the jump-step ranges before the steps are set.
    EXPECT_LT(keyPos("Mot_MaxStepX"), keyPos("Mot_JumpStepX"));
    EXPECT_LT(keyPos("Mot_MaxStepY"), keyPos("Mot_JumpStepY"));
    EXPECT_LT(pos(SettingsLoadAction::WindowNormalState), keyPos("Win_Top"));
    EXPECT_LT(keyPos("Ui_SkinFile"), pos(SettingsLoadAction::ApplySkin));
    EXPECT_LT(keyPos("Mot_JumpStepY"), pos(SettingsLoadAction::JogCaptions));
    EXPECT_LT(keyPos("X_DriverModeTab"), pos(SettingsLoadAction::EnableTuningGeneration));
    EXPECT_LT(pos(SettingsLoadAction::EnableTuningGeneration), keyPos("Con_ClientIP1"));
    EXPECT_LT(keyPos("Con_ProtocolTab"), pos(SettingsLoadAction::ApplyRouteConnection));
    EXPECT_EQ(order.front().action, SettingsLoadAction::InitCharts);
    EXPECT_EQ(order.back().action, SettingsLoadAction::LoadPrintProfiles);

    // Only the camera-server box and the connection controls are set with their handlers detached.
    QStringList detached;
    for (const SettingsLoadStep &s : order)
        if (s.action == SettingsLoadAction::KeyDetached)
            detached << s.key;
    // Compared as a list, so the order of the detached steps is fixed along with their choice.
    EXPECT_EQ(detached, QStringList({"Cam_UsePythonBridge", "Con_ClientIP1", "Con_ClientIP2", "Con_ClientIP3",
                                     "Con_ClientIP4", "Con_ConnectToClient", "Con_ProtocolTab"}));
}
