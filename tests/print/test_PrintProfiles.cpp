// The print profiles file and the names it can hold, and the X dot density of
// the resolution edits.
#include "AppPaths.h"
#include "DotDensity.h"
#include "PrintProfiles.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Feeds INI text built in memory to the profile reader and writer and compares the results with
// values worked out by hand. Names that pass the check are also written, turned into bytes, parsed
// again and read back. Only the failed write test goes to disk, in a temporary program folder. It
// sets a folder override and a save fault that outlive the calls, so it must reset both.
IniFile iniOf(const char *text)
{
    IniFile ini;
    ini.LoadFromBytes(QByteArray(text));
    return ini;
}

} // namespace

TEST(PrintProfilesFile, MissingSectionsAndKeysReadAsTheirDefaults)
{
    // B has no section and A's speed is not a number, so 50 and 6000 are filled in key by key
    // while A keeps its power of 30.
    const TPrintProfilesFile f =
        ReadPrintProfiles(iniOf("[PrintProfiles]\r\nA=A\r\nB=B\r\n"
                                "[PrintProfiles_A]\r\nLaserPower=30\r\nPrintSpeed=x\r\n"
                                "[Selected]\r\nItemIndex=1\r\n"));
    EXPECT_EQ(f.Profiles, (TPrintProfileList{{"A", 30, 6000}, {"B", 50, 6000}}));
    EXPECT_EQ(f.Selected, 1);

    // With one profile only index 0 names an entry, so an index past the end, a negative one and a
    // non-number all select 0.
    for (const char *selected : {"2", "-1", "z"})
        EXPECT_EQ(ReadPrintProfiles(iniOf((QByteArray("[PrintProfiles]\r\nA=A\r\n[Selected]\r\nItemIndex=") +
                                           selected + "\r\n")
                                              .constData()))
                      .Selected,
                  0)
            << selected;

    const TPrintProfilesFile empty = ReadPrintProfiles(iniOf("[Fallback]\r\nLaserPower=12\r\n"));
    EXPECT_TRUE(empty.Profiles.empty());
    EXPECT_EQ(empty.FallbackPower, 12);
    EXPECT_EQ(empty.FallbackSpeed, 6000);
}

TEST(PrintProfilesFile, WriteLeavesNoSectionOfAnUnlistedProfileAndKeepsOtherSections)
{
    IniFile ini = iniOf("[Other]\r\nK=1\r\n[PrintProfiles]\r\nOld=Old\r\n"
                        "[PrintProfiles_Old]\r\nLaserPower=1\r\n[printprofiles_stray]\r\nPrintSpeed=2\r\n");
    // Neither Old nor stray is in the new list, so both sections must go. The lower-case spelling
    // of stray shows that the section prefix is matched without regard to case.
    WritePrintProfiles(ini, {{"Resist", 40, 900}}, -1, 7, 300);
    EXPECT_EQ(ini.Sections(),
              (QStringList{"Other", "PrintProfiles", "PrintProfiles_Resist", "Selected", "Fallback"}));
    EXPECT_EQ(ini.ReadString("PrintProfiles", "Resist"), "Resist");
    // The writer stores -1 unchanged; it is the reader that turns such an index into 0 when there
    // are profiles.
    EXPECT_EQ(ini.ReadInteger("Selected", "ItemIndex"), -1);
    EXPECT_EQ(ini.ReadInteger("Fallback", "LaserPower"), 7);
    EXPECT_EQ(ini.ReadInteger("Fallback", "PrintSpeed"), 300);
    EXPECT_EQ(ReadPrintProfiles(ini).Profiles, (TPrintProfileList{{"Resist", 40, 900}}));
}

TEST(PrintProfilesFile, NamesAreRefusedExactlyWhenTheFileCannotHoldThem)
{
    const TPrintProfileList existing = {{"Resist", 50, 6000}};
    // Position decides some cases: a bracket or semicolon is refused in front but allowed inside.
    // A closing bracket is refused even inside, as the name also goes into a section header such
    // as [PrintProfiles_Resist].
    const struct {
        const char *name;
        TProfileNameCheck check;
    } cases[] = {
        {"", TProfileNameCheck::Empty},
        {"resist", TProfileNameCheck::Duplicate},
        {"RESIST", TProfileNameCheck::Duplicate},
        {"a=b", TProfileNameCheck::Unstorable},
        {"a\nb", TProfileNameCheck::Unstorable},
        {"a\rb", TProfileNameCheck::Unstorable},
        {"[a", TProfileNameCheck::Unstorable},
        {";a", TProfileNameCheck::Unstorable},
        {"\"a\"", TProfileNameCheck::Unstorable},
        {"a]b", TProfileNameCheck::Unstorable},
        {"Resist 2", TProfileNameCheck::Ok},
        {"a;b", TProfileNameCheck::Ok},
        {"a[b", TProfileNameCheck::Ok},
        {"\"a", TProfileNameCheck::Ok},
        {"Фоторезист 40%", TProfileNameCheck::Ok},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(CheckNewProfileName(existing, name), c.check) << c.name;
        if (c.check != TProfileNameCheck::Ok)
            continue;
        // Every name that is taken survives the file.
        IniFile ini;
        WritePrintProfiles(ini, {{name, 33, 444}}, 0, 0, 0);
        // A second object parses the bytes, so the name has to survive as text and not just in
        // memory. 33 and 444 differ from the defaults, so a lost key would show.
        IniFile back;
        back.LoadFromBytes(ini.ToBytes());
        EXPECT_EQ(ReadPrintProfiles(back).Profiles, (TPrintProfileList{{name, 33, 444}})) << c.name;
    }
}

TEST(PrintProfilesFile, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramFolderOverride(dir.path());
    ASSERT_TRUE(UpdatePrintProfilesFile([](IniFile &ini) {
        WritePrintProfiles(ini, {{"A", 1, 2}}, 0, 0, 0);
    }));
    const QByteArray before = zrmtest::ReadFileBytes(PrintProfilesFileName());
    // Two failed reads would both give empty bytes and compare equal below.
    ASSERT_FALSE(before.isEmpty());

    SetIniSaveFaultForTesting(true);
    QString error;
    EXPECT_FALSE(
        UpdatePrintProfilesFile([](IniFile &ini) { WritePrintProfiles(ini, {}, -1, 0, 0); }, &error));
    SetIniSaveFaultForTesting(false);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(zrmtest::ReadFileBytes(PrintProfilesFileName()), before);

    // A file that cannot be read is not replaced by one without its profiles.
    QFile::setPermissions(PrintProfilesFileName(), QFileDevice::WriteOwner);
    if (!QFile(PrintProfilesFileName()).open(QIODevice::ReadOnly)) { // not when the tests run as root
        error.clear();
        // If an unreadable file were taken for an empty one, saving this single key would wipe out
        // profile A.
        EXPECT_FALSE(UpdatePrintProfilesFile(
            [](IniFile &ini) { ini.WriteInteger("PrintProfiles_A", "X", 1); }, &error));
        EXPECT_FALSE(error.isEmpty());
        // Read permission has to return before the bytes can be compared.
        QFile::setPermissions(PrintProfilesFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(zrmtest::ReadFileBytes(PrintProfilesFileName()), before);
    }
    SetProgramFolderOverride(QString());
}

TEST(DotDensity, FromTheResolutionEdits)
{
    // 25400 um is one inch, so 600 dots give 25400 / 600 = 42.3333 um per dot and 1000 / 42.3333 =
    // 23.622 steps per mm.
    const std::optional<TDotDensity> d = DotDensityFromEdits("600", "25400");
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->UmPerDot, 42.333333, 1e-6);
    EXPECT_NEAR(d->StepsPerMm, 23.622047, 1e-6);
    EXPECT_DOUBLE_EQ(d->Dpi, 600);
    EXPECT_EQ(UmPerDotText(*d), "42.3333");
    EXPECT_EQ(StepsPerMmText(*d), "23.622");
    EXPECT_EQ(DpiText(*d), "600");

    // Both edits must be finite numbers above zero. A nan is false in every ordering comparison,
    // so a plain test for zero or less would let it through, and 1e999 is beyond the range of a
    // double.
    for (const auto &[n, l] : {std::pair{"0", "25400"},
                               {"600", "0"},
                               {"-1", "25400"},
                               {"600", "-5"},
                               {"abc", "25400"},
                               {"", "25400"},
                               {"nan", "1"},
                               {"1e999", "1"}})
        EXPECT_FALSE(DotDensityFromEdits(n, l)) << n << " / " << l;
}
