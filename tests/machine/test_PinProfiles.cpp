// The pin profile file: defaults for what is missing, untrusted values read
// without harm, and saves that leave the file's own sections alone.
#include "AppPaths.h"
#include "IniFile.h"
#include "PinProfiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Gives each test its own temporary program folder, so no test reads or changes a real settings
// file. The override is global to the process, so TearDown has to clear it or later tests would
// point at a deleted folder.
class PinProfileFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
    }
    void TearDown() override { SetProgramFolderOverride(QString()); }
    QString path() const { return dir.filePath("settings/settings_port.ini"); }
    void write(const QByteArray &text)
    {
        // The temporary folder starts out empty, and opening a file for writing does not create
        // missing folders.
        QDir().mkpath(dir.filePath("settings"));
        QFile f(path());
        // A fatal failure leaves only this helper, not the test that called it. The file is
        // flushed and closed when f goes out of scope, before the test reads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The lines of one section as they stand in the file.
    QByteArray section(const char *name) const
    {
        const QByteArray text = zrmtest::ReadFileBytes(path());
        const QByteArray head = QByteArray("[") + name + "]";
        const qsizetype at = text.indexOf(head);
        if (at < 0)
            return {};
        // The section ends before the line break that precedes the next header. The text therefore
        // has no final line break unless the section is the last one in the file, where everything
        // to the end is returned.
        const qsizetype next = text.indexOf("\r\n[", at + head.size());
        return text.mid(at, next < 0 ? -1 : next - at);
    }

    QTemporaryDir dir;
};

int rowOf(const char *key)
{
    for (int r = 0; r < kPinSignalCount; ++r)
        if (QLatin1String(PinSignals()[r].key) == QLatin1String(key))
            return r;
    // Callers use the result directly as an index, so the key has to be one from PinSignals().
    return -1;
}

} // namespace

TEST_F(PinProfileFile, MissingFileSectionOrKeyReadAsDefaults)
{
    TPinProfileFile file;
    EXPECT_EQ(file.FileName(), path());
    // rmdir removes only an empty folder. Taking it away after the file object exists makes the
    // next read prove that the folder is created again.
    QDir(dir.path()).rmdir("settings");
    EXPECT_TRUE(file.ReadAutoProfile());
    EXPECT_TRUE(QDir(dir.filePath("settings")).exists()) << "the folder is made before every access";
    TPinProfileList list = file.ReadProfileList();
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.currentProfile.isEmpty());
    EXPECT_EQ(list.activeIndex, -1);

    // A profile without a section, and one with a single key.
    write("[Profiles]\r\nCount=2\r\n0=Empty\r\n1=Partial\r\n[Partial]\r\nYStepPin=7\r\n");
    list = file.ReadProfileList();
    EXPECT_EQ(list.names, (QStringList{"Empty", "Partial"}));
    for (const char *name : {"Empty", "Partial"}) {
        SCOPED_TRACE(name);
        const TPinProfileSettings s = file.ReadProfile(name);
        for (int r = 0; r < kPinSignalCount; ++r)
            for (int f = 0; f < kPinFieldCount; ++f) {
                // A missing key reads as index 0, the first item of the list. The exception is the
                // output of a signal that has none, which reads as -1. Only YStepPin in Partial
                // has a stored value.
                int expected = 0;
                if (f == pfOutput && !PinSignals()[r].hasOutput)
                    expected = -1;
                if (QLatin1String(name) == QLatin1String("Partial") && r == rowOf("YStep") && f == pfPin)
                    expected = 7;
                EXPECT_EQ(s.selection[r][f], expected) << PinSignals()[r].key << f;
            }
        EXPECT_FALSE(s.ledStatusInvert);
    }
}

TEST_F(PinProfileFile, DamagedFileReadsWithoutHarmAndSavesKeepTheOwnSections)
{
    // XStepPort=2 is bait: if the section were read as a profile, the port would come back as 2
    // and not as the default 0.
    const QByteArray settingSection = "[setting]\r\nAutoProfile=0\r\nXStepPort=2";
    const QByteArray goodSection = "[Good]\r\nXStepPort=99\r\nXStepPin=3\r\nXEncAOutput=1\r\nYStepPort=-5\r\n"
                                   "XDirPull=2\r\nLedStatusInvert=1";
    // The huge count would mean a billion lookups if it were taken at its word. The names list
    // also contains the file's two own sections, as a damaged or hand-edited file might.
    write(settingSection +
          "\r\n[Profiles]\r\nCount=1000000000\r\n0=Good\r\n1=setting\r\n2=Profiles\r\n"
          "CurrentProfile=Good\r\nActiveIndex=99\r\n" +
          goodSection + "\r\n");
    TPinProfileFile file;
    EXPECT_FALSE(file.ReadAutoProfile());
    const TPinProfileList list = file.ReadProfileList();
    EXPECT_EQ(list.names, (QStringList{"Good", "setting", "Profiles"})) << "count capped by the keys present";
    // The index is returned as stored, although the list has only three names; reading does not
    // fit it to the list.
    EXPECT_EQ(list.activeIndex, 99);

    const TPinProfileSettings good = file.ReadProfile("Good");
    EXPECT_EQ(good.selection[rowOf("XStep")][pfPort], -1) << "an index outside the list selects nothing";
    EXPECT_EQ(good.selection[rowOf("XStep")][pfPin], 3);
    EXPECT_EQ(good.selection[rowOf("YStep")][pfPort], -1);
    EXPECT_EQ(good.selection[rowOf("XDir")][pfPull], 2);
    EXPECT_EQ(good.selection[rowOf("XEncA")][pfOutput], -1) << "inputs have no output box";
    EXPECT_TRUE(good.ledStatusInvert);
    // A profile named like the file's own section is not read from it.
    EXPECT_EQ(file.ReadProfile("setting").selection[rowOf("XStep")][pfPort], 0);

    // Writing or erasing those names touches nothing; the list is rewritten.
    TPinProfileSettings any;
    EXPECT_FALSE(file.WriteProfile("setting", any));
    EXPECT_FALSE(file.WriteProfile("Profiles", any));
    EXPECT_FALSE(file.DeleteProfile("setting"));
    // The comparison with the reserved names ignores case and surrounding spaces.
    EXPECT_FALSE(file.DeleteProfile(" profiles "));
    EXPECT_TRUE(file.WriteProfileList(list.names, 0));
    EXPECT_EQ(section("setting"), settingSection);
    EXPECT_EQ(section("Good"), goodSection);
    // Rewriting replaces the false count with the real 3 and the index 99 with the 0 passed in.
    EXPECT_EQ(section("Profiles"), "[Profiles]\r\nCount=3\r\n0=Good\r\n1=setting\r\n2=Profiles\r\n"
                                   "CurrentProfile=Good\r\nActiveIndex=0\r\n");
}

TEST_F(PinProfileFile, CountBelowZeroAndGapsInTheNames)
{
    struct Case {
        const char *profiles;
        QStringList names;
    };
    // The number of names is the smaller of Count and one past the highest numbered key, and never
    // below zero. With keys 0, 1 and 7 the cap is 8, so Count=2 decides. A count that is not a
    // number yields no names.
    const Case cases[] = {
        {"Count=-3\r\n0=A\r\n", {}},
        {"Count=5\r\n0=A\r\n2=C\r\n", {"A", "", "C"}}, // capped at one past "2"; "1" reads empty
        {"Count=2\r\n0=A\r\n1=B\r\n7=H\r\n", {"A", "B"}},
        {"Count=1000000000\r\n", {}},
        {"Count=x\r\n0=A\r\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profiles);
        write(QByteArray("[Profiles]\r\n") + c.profiles);
        // A new object for each case, so nothing read earlier can carry over.
        EXPECT_EQ(TPinProfileFile().ReadProfileList().names, c.names);
    }
}

TEST_F(PinProfileFile, ProfileRoundTripInFileOrder)
{
    TPinProfileFile file;
    TPinProfileSettings s;
    // The different divisors keep every field inside its list while the values vary from row to
    // row, so swapped fields or rows would be noticed.
    for (int r = 0; r < kPinSignalCount; ++r)
        s.selection[r] = {r % 5, r % 16, r % 2, r % 3};
    s.selection[rowOf("Led2")][pfOutput] = -1; // no selection is stored as -1
    s.ledStatusInvert = true;
    ASSERT_TRUE(file.WriteProfile("Board", s));
    TPinProfileSettings back = file.ReadProfile("board"); // sections ignore case
    // Inputs have no Output key in the file, so that field reads back as -1 whatever s held.
    // Copying it over lets the whole selection be compared at once.
    for (int r = 0; r < kPinSignalCount; ++r)
        if (!PinSignals()[r].hasOutput)
            back.selection[r][pfOutput] = s.selection[r][pfOutput];
    EXPECT_EQ(back.selection, s.selection);
    EXPECT_TRUE(back.ledStatusInvert);

    IniFile ini(path());
    const QStringList keys = ini.Keys("Board");
    // 15 signals with four keys and 2 inputs with three make 66, and LedStatusInvert is the 67th.
    ASSERT_EQ(keys.size(), 67);
    EXPECT_EQ(keys.mid(0, 4), (QStringList{"XStepPort", "XStepPin", "XStepOutput", "XStepPull"}));
    // The first eight signals take 8 x 4 = 32 keys, so the encoder inputs start at 32. With three
    // keys each they end at 37, and YStep follows at 38.
    EXPECT_EQ(keys.mid(32, 7), (QStringList{"XEncAPort", "XEncAPin", "XEncAPull", "XEncBPort", "XEncBPin",
                                            "XEncBPull", "YStepPort"}));
    EXPECT_EQ(keys.mid(62), (QStringList{"LedStatusPort", "LedStatusPin", "LedStatusOutput", "LedStatusPull",
                                         "LedStatusInvert"}));
    EXPECT_EQ(ini.ReadString("Board", "Led2Output"), "-1");

    ASSERT_TRUE(file.DeleteProfile("BOARD"));
    // Opens the file afresh, since ini was loaded before the section was deleted.
    EXPECT_FALSE(IniFile(path()).SectionExists("Board"));
}
