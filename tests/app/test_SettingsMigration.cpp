/*
 * Checks the one-time conversion of an old setting.dat into setting.ini, from the parsing of
 * single numbers up to whole folders. Each folder test prepares a temporary directory, runs the
 * migration on its path and reads the resulting INI back, either as raw text or through the normal
 * settings load. The old file is the marker that work remains: it disappears after success and
 * stays after a failed write, so a later run can try again. The last test compares the migration
 * table with the table of current settings.
 */
#include "IniFile.h"
#include "Settings.h"
#include "SettingsMigration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cmath>

using namespace zrm;

namespace {

QString fixture(const QString &name) { return zrmtest::FixturePath("settings", name); }

QByteArray readAll(const QString &fileName) { return zrmtest::ReadFileBytes(fileName); }

// A settings folder holding a copy of one old file.
struct OldFolder {
    // Owns the directory and deletes it with its contents on destruction, so the paths below are
    // valid only while this object lives.
    QTemporaryDir dir;
    // An empty name leaves the folder without an old file, for tests that write their own or need
    // none.
    explicit OldFolder(const QString &datFixture)
    {
        if (!datFixture.isEmpty()) {
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // failed copy is only recorded here.
            EXPECT_TRUE(QFile::copy(fixture(datFixture), dat()));
        }
    }
    QString dat() const { return dir.filePath("setting.dat"); }
    QString ini() const { return dir.filePath("setting.ini"); }
    // Opens the INI anew on each call, so it shows what is on disk at that moment.
    IniFile migrated() const { return IniFile(ini()); }
};

DatMigrationResult migrate(const OldFolder &f, QString *error = nullptr)
{
    // The migration gets a real string to write to even when the caller wants no message.
    QString e;
    DatMigrationResult r = MigrateSettingsDat(f.dir.path(), &e);
    if (error)
        *error = e;
    return r;
}

} // namespace

TEST(DatMigration, DecimalSeparatorDetectionAndFloatParsing)
{
    // A comma counts only between two digits. The path in the second line meets that rule too, so
    // a positive answer does not prove that the floats use commas; in the third line "a,b", "1,"
    // and ",5" each lack a digit on one side.
    EXPECT_TRUE(DatUsesDecimalComma("[DAT]\r\nA=-1020,5\r\n"));
    EXPECT_TRUE(DatUsesDecimalComma("P=D:\\v1,2\\x"));
    EXPECT_FALSE(DatUsesDecimalComma("A=-1020.5\r\nB=a,b\r\nC=1,\r\nD=,5"));

    // Either separator is accepted whatever the comma flag says, which makes a wrong detection
    // harmless for plain numbers. Two separators are refused, so "1.000,5" is not read as a
    // thousand and a half, and spaces around a number are ignored.
    struct Case {
        const char *text;
        bool comma;
        bool ok;
        double value;
    } cases[] = {
        {"-1020,5", true, true, -1020.5},
        {"-1020.5", true, true, -1020.5}, // a point in a comma file still reads
        {"283", true, true, 283},
        {"-1020.5", false, true, -1020.5},
        {"1,5", false, true, 1.5}, // a comma in a point file reads as well
        {",5", false, true, 0.5},
        {"1.000,5", true, false, 0},
        {"1,000.5", false, false, 0},
        {"1,2,3", true, false, 0},
        {"abc", false, false, 0},
        {"", true, false, 0},
        {" 7,25 ", true, true, 7.25},
    };
    for (const Case &c : cases) {
        // A start value that no case expects, so a parser that reports success without storing a
        // number is caught.
        double v = -99;
        EXPECT_EQ(ParseDatFloat(c.text, c.comma, &v), c.ok) << c.text << " comma=" << c.comma;
        if (c.ok) {
            // Exact comparison works because the expected values, such as 7.25 and -1020.5, have
            // exact binary forms.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(DatMigration, CommaFileMigratesEveryFloatAndDeletesTheOldFile)
{
    OldFolder f("comma.dat");
    QString error;
    ASSERT_EQ(migrate(f, &error), DatMigrationResult::Migrated) << error.toStdString();
    EXPECT_FALSE(QFile::exists(f.dat()));

    const IniFile ini = f.migrated();
    EXPECT_EQ(ini.ReadString("Version", "Ver_FileVersion"), "1");
    // The INI is written with a decimal point whatever separator the old file used.
    EXPECT_EQ(ini.ReadString("LaserCameraOffset", "Lsr_BiasX"), "-1020.5");
    EXPECT_EQ(ini.ReadString("LaserCameraOffset", "Lsr_BiasY"), "-1857.25");
    EXPECT_EQ(ini.ReadString("Calibration", "Cal_DPI_X"), "283.75");
    EXPECT_EQ(ini.ReadString("Calibration", "Cal_UmPerStep_X"), "10000") << "no number: the old default";
    EXPECT_EQ(ini.ReadString("PCB_Processing", "BorderOffset"), "1.5");
    EXPECT_EQ(ini.ReadString("PCB_Processing", "DrillDiameter"), "0.8");

    EXPECT_EQ(ini.ReadString("Window", "Win_State"), "2");
    EXPECT_EQ(ini.ReadString("Window", "Win_Width"), "1700");
    EXPECT_EQ(ini.ReadString("Interface", "Ui_LangIndex"), "1");
    EXPECT_EQ(ini.ReadString("Interface", "Ui_SkinFile"), "skin\\Blue.sk");
    // The old file is in the Windows Cyrillic code page.
    EXPECT_EQ(ini.ReadString("AiDataset", "Ds_UserNick"), QString::fromUtf8("Мастер"));
    EXPECT_EQ(ini.ReadString("AiDataset", "Ds_ShowCaptureBtn"), "0");
    EXPECT_EQ(ini.ReadString("Camera", "Cam_FlipH"), "0");
    EXPECT_EQ(ini.ReadString("Camera", "Cam_UsePythonBridge"), "1");
    EXPECT_EQ(ini.ReadString("DriverEnable", "Mot_JumpStepX"), "300");
    EXPECT_EQ(ini.ReadString("Motion", "Mot_KeyStepDiv3"), "33");
    EXPECT_EQ(ini.ReadString("Motion", "Mot_KeyStepDiv4"), "40");
    EXPECT_EQ(ini.ReadString("Connection", "Con_ClientIP1"), "10");
    EXPECT_EQ(ini.ReadString("Connection", "Con_ClientIP2"), "192");
    EXPECT_EQ(ini.ReadString("Connection", "Con_BaudRate"), "9600");
    EXPECT_EQ(ini.ReadString("Connection", "Con_ProtocolTab"), "1");
    // The comma in this path must come through unchanged: only float values have their separator
    // converted.
    EXPECT_EQ(ini.ReadString("Paths", "Pth_LastOpenFile"), "D:\\boards\\v1,2\\board.zrm");
    EXPECT_EQ(ini.ReadString("Fixture", "Fix_PinProfileIndex"), "2");
    // Keys the table does not name are not carried over.
    EXPECT_FALSE(readAll(f.ini()).contains("SomethingElse"));

    // No second migration: the old file is gone.
    EXPECT_EQ(migrate(f), DatMigrationResult::NoOldFile);
    // The temporary folder lives until the end of the full expression, so the directory still
    // exists while the migration looks into it.
    EXPECT_EQ(migrate(OldFolder(QString())), DatMigrationResult::NoOldFile);
}

TEST(DatMigration, StrayCommaInAPathKeepsThePointFloats)
{
    // A path such as "v1,2" makes the whole file look like a comma file. The floats survive
    // because "-1020.5" is still read as -1020.5 with the comma flag set; treating the point as an
    // error would replace them with defaults.
    OldFolder f("stray_comma.dat");
    ASSERT_EQ(migrate(f), DatMigrationResult::Migrated);
    const IniFile ini = f.migrated();
    EXPECT_EQ(ini.ReadString("LaserCameraOffset", "Lsr_BiasX"), "-1020.5");
    EXPECT_EQ(ini.ReadString("LaserCameraOffset", "Lsr_BiasY"), "-1857.125");
    EXPECT_EQ(ini.ReadString("Calibration", "Cal_DPI_X"), "283.75");
    EXPECT_EQ(ini.ReadString("Calibration", "Cal_UmPerStep_X"), "9990");
    EXPECT_EQ(ini.ReadString("PCB_Processing", "BorderOffset"), "0.25");
    EXPECT_EQ(ini.ReadString("PCB_Processing", "DrillDiameter"), "0.6");
}

TEST(DatMigration, MissingKeysTakeTheOldDefaultsAndNewOnlyKeysTheLoadDefaults)
{
    OldFolder f("point.dat");
    ASSERT_EQ(migrate(f), DatMigrationResult::Migrated);
    const IniFile ini = f.migrated();
    struct Expect {
        const char *section, *key, *value;
    } expects[] = {
        {"Window", "Win_Top", "5"},
        {"Window", "Win_Left", "108"},
        {"LaserCameraOffset", "Lsr_BiasX", "-1020.5"},
        {"LaserCameraOffset", "Lsr_BiasY", "-1857"},
        {"Calibration", "Cal_DPI_X", "283.75"},
        {"Calibration", "Cal_UmPerStep_X", "10000"},
        {"PCB_Processing", "BorderOffset", "0.25"},
        {"PCB_Processing", "DrillDiameter", "0.5"},
        // The old format's own defaults, which differ from the load's.
        {"Camera", "Cam_FlipH", "1"},
        {"Camera", "Cam_UsePythonBridge", "0"},
        {"Motion", "Mot_KeyStepDiv1", "10"},
        {"Motion", "Mot_KeyStepDiv9", "90"},
        {"Motion", "Mot_KeyStepDiv0", "2000"},
        {"Connection", "Con_ClientIP1", "192"},
        {"Connection", "Con_ClientIP4", "192"},
        {"Connection", "Con_ServerIP3", "192"},
        {"Connection", "Con_USB_VID", "0462"},
        {"Connection", "Con_USB_PID", "573C"},
        {"Connection", "Con_ComPortName", "COM3"},
        {"Connection", "Con_BaudRate", "115200"},
        {"Interface", "Ui_SkinFile", "skin\\Air2_Aero.sk"},
        {"AiDataset", "Ds_UserNick", "ZRM_User"},
        {"Print", "Prn_GerberDPI", "2400"},
        {"Print", "Prn_SnapToCenter", "1"},
        {"Fixture", "Fix_PinProfileIndex", "0"},
    };
    // The "(missing)" default tells an absent key apart from one written with a wrong or empty
    // value. Converting to std::string makes the comparison go by content rather than by pointer.
    for (const Expect &e : expects)
        EXPECT_EQ(ini.ReadString(e.section, e.key, "(missing)").toStdString(), e.value) << e.key;

    // Keys with no old counterpart are not written; loading gives them their defaults.
    for (const char *k : {"Lsr_Enabled", "Lsr_FlashLazerMode", "Cam_DeviceName", "Con_ConnectToClient",
                          "Win_VerticalSplitWidth", "Prn_FillColor", "Cam_IP1"})
        EXPECT_FALSE(ini.ValueExists(FindSettingRow(k)->section, k)) << k;
    // These three values come from the load, since the loop above showed that the INI holds no
    // such keys.
    const TSettingsValues v = LoadSettingsFile(f.ini());
    EXPECT_TRUE(v.Boolean("Con_ConnectToClient"));
    EXPECT_EQ(v.Integer("Win_VerticalSplitWidth"), 400);
    EXPECT_EQ(v.Integer("Cam_IP1"), 127);
}

TEST(DatMigration, BaudRateRule)
{
    // The whole value has to be a number. "57600 baud" therefore gives 115200, not the 57600 at
    // its start, and an empty or absent value gives the same default.
    struct Case {
        const char *line; // nullptr: key absent
        const char *want;
    } cases[] = {
        {nullptr, "115200"},
        {"Form1.EditComBaudRate.Value=", "115200"},
        {"Form1.EditComBaudRate.Value=9600", "9600"},
        {"Form1.EditComBaudRate.Value=fast", "115200"},
        {"Form1.EditComBaudRate.Value=57600 baud", "115200"},
    };
    for (const Case &c : cases) {
        // Braces are needed here: with parentheses, OldFolder f(QString()) would declare a
        // function instead of an object.
        OldFolder f{QString()};
        QFile dat(f.dat());
        ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
        // The header is written even when the key is absent, so there is an old file to migrate
        // and the result is Migrated rather than NoOldFile.
        dat.write(QByteArray("[DAT]\r\n") + (c.line ? QByteArray(c.line) + "\r\n" : QByteArray()));
        // Closing flushes the buffered bytes to disk before the migration reads the file.
        dat.close();
        ASSERT_EQ(migrate(f), DatMigrationResult::Migrated);
        EXPECT_EQ(f.migrated().ReadString("Connection", "Con_BaudRate").toStdString(), c.want)
            << (c.line ? c.line : "(absent)");
    }
}

TEST(DatMigration, ExistingSettingsKeepTheirOtherKeys)
{
    OldFolder f("point.dat");
    QFile ini(f.ini());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Win_Top is also a migration target, so its 999 is to be overwritten. The other two keys have
    // no old counterpart and must stay.
    ini.write("[Window]\r\nWin_Top=999\r\nWin_VerticalSplitWidth=650\r\n[LaserCameraOffset]\r\nLsr_Enabled=1\r\n");
    ini.close();
    ASSERT_EQ(migrate(f), DatMigrationResult::Migrated);
    const IniFile out = f.migrated();
    EXPECT_EQ(out.ReadString("Window", "Win_Top"), "5");
    EXPECT_EQ(out.ReadString("Window", "Win_VerticalSplitWidth"), "650");
    EXPECT_EQ(out.ReadString("LaserCameraOffset", "Lsr_Enabled"), "1");
}

TEST(DatMigration, FailedWriteKeepsTheOldFileForTheNextStart)
{
    OldFolder f("comma.dat");
    // Both files are kept as raw bytes, so even a rewrite with equal values but another layout
    // would be noticed.
    const QByteArray datBefore = readAll(f.dat());
    QFile ini(f.ini());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Window]\r\nWin_Top=999\r\n");
    ini.close();
    const QByteArray iniBefore = readAll(f.ini());

    // The fault stays on until it is switched off again. It is cleared before the first check,
    // with no ASSERT in between, so a failing check cannot leave it on for later tests.
    SetIniSaveFaultForTesting(true);
    QString error;
    const DatMigrationResult r = migrate(f, &error);
    SetIniSaveFaultForTesting(false);
    EXPECT_EQ(r, DatMigrationResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(f.dat()), datBefore);
    EXPECT_EQ(readAll(f.ini()), iniBefore);

    // The next start converts it.
    EXPECT_EQ(migrate(f), DatMigrationResult::Migrated);
    EXPECT_FALSE(QFile::exists(f.dat()));
    EXPECT_EQ(f.migrated().ReadString("LaserCameraOffset", "Lsr_BiasX"), "-1020.5");
}

TEST(DatMigration, LegacyKeysVanishAtTheNextSave)
{
    OldFolder f("comma.dat");
    ASSERT_EQ(migrate(f), DatMigrationResult::Migrated);
    // Makes sure a legacy key is there before the save; otherwise its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(readAll(f.ini()).contains("Con_USB_VID"));
    const TSettingsValues v = LoadSettingsFile(f.ini());
    EXPECT_EQ(v.Float("Lsr_BiasX"), -1020.5);
    EXPECT_EQ(v.Integer("Win_Width"), 1700);
    // The loaded values are written back over the file they came from, and keys outside the
    // current settings are dropped on the way.
    ASSERT_TRUE(SaveSettingsFile(f.ini(), v));
    const QByteArray saved = readAll(f.ini());
    // The search is by substring, so "Con_ServerIP" covers all four numbered address keys at once.
    for (const char *gone : {"[Fixture]", "Con_USB_VID", "Con_USB_PID", "Con_ServerIP", "Con_ClientPort",
                             "Con_ServerPort", "Con_ComPortName", "Con_BaudRate"})
        EXPECT_FALSE(saved.contains(gone)) << gone;
    // Loading again must give equal values, so the save lost nothing but the legacy entries.
    EXPECT_TRUE(LoadSettingsFile(f.ini()) == v);
}

TEST(DatMigration, EveryTargetIsAKnownOrLegacyKey)
{
    const QStringList legacy = {"Con_USB_VID",   "Con_USB_PID",    "Con_ServerIP1",   "Con_ServerIP2",
                                "Con_ServerIP3", "Con_ServerIP4",  "Con_ClientPort",  "Con_ServerPort",
                                "Con_ComPortName", "Con_BaudRate", "Fix_PinProfileIndex"};
    // Catches two table rows with the same target, where one would overwrite the other's value.
    QStringList seen;
    for (const DatMigrationRow &r : DatMigrationTable()) {
        EXPECT_FALSE(seen.contains(r.key)) << r.key.toStdString();
        seen << r.key;
        // Legacy keys are absent from the current settings table, so the lookup below would fail
        // for them.
        if (legacy.contains(r.key))
            continue;
        const SettingRow *row = FindSettingRow(r.key);
        // This has to be an ASSERT because the next lines dereference the row.
        ASSERT_NE(row, nullptr) << r.key.toStdString();
        EXPECT_EQ(row->section, r.section) << r.key.toStdString();
        // Compares two yes/no answers: a target is a float in the settings exactly when the
        // migration converts it as float text. A float copied as plain text would keep its decimal
        // comma.
        EXPECT_EQ(row->type == SettingType::Float, r.kind == DatValueKind::FloatText) << r.key.toStdString();
    }
    // The opposite direction: a legacy key that no table row writes any more must be removed from
    // the list above.
    for (const QString &k : legacy)
        EXPECT_TRUE(seen.contains(k)) << k.toStdString();
}
