// The train profile file: the list section with its bounds and its selection,
// the profile names, the scales of point and comma files, and the layout written.
#include "IniFile.h"
#include "TrainProfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Each test gets its own temporary folder, so a train file written by one test cannot reach
// another. Files are written and compared as raw bytes, which makes line ends, key order and
// section order part of what is checked.
class TrainProfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("settings/settings_train.ini"); }
    void write(const QByteArray &text)
    {
        // QFile creates no folders, so the settings folder has to exist before the open. WriteOnly
        // truncates, so a loop that calls this for every case leaves nothing of the case before.
        QDir().mkpath(dir.filePath("settings"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray read() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST(CVProfileNames, ValidNames)
{
    struct Case {
        const char *name;
        bool valid;
    };
    // The names are judged after trimming and without case, which is why " Setting " fails like
    // "setting". Only the whole word is reserved, so "settings" passes. Brackets and line breaks
    // would damage the section header that a name becomes.
    const Case cases[] = {
        {"Board A", true},   {"  padded  ", true}, {"", false},        {"   ", false},
        {"Profiles", false}, {"PROFILES", false},  {"setting", false}, {" Setting ", false},
        {"settings", true},  {"a]b", false},       {"[x", false},      {"two\nlines", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidCVProfileName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(CVProfileNames, AddTrimsRefusesInvalidAndCaseDuplicatesAndRemoveSelectsTheFirst)
{
    TCVProfileList list;
    // Add selects what it added and leaves the selection alone when it refuses. After "Board" and
    // "Fine" the selection is 1; removing 1 falls back to 0, and removing the last entry gives -1.
    EXPECT_EQ(list.Add("  Board  "), TProfileAdd::Added);
    EXPECT_EQ(list.SelectedName(), "Board");
    EXPECT_EQ(list.Add("BOARD"), TProfileAdd::Exists);
    EXPECT_EQ(list.Add("setting"), TProfileAdd::Invalid);
    EXPECT_EQ(list.Add(" "), TProfileAdd::Invalid);
    EXPECT_EQ(list.Add("Fine"), TProfileAdd::Added);
    EXPECT_EQ(list.Names(), QStringList({"Board", "Fine"}));
    EXPECT_EQ(list.Selected(), 1);
    EXPECT_TRUE(list.Remove(1));
    EXPECT_EQ(list.SelectedName(), "Board");
    EXPECT_TRUE(list.Remove(0));
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_FALSE(list.Remove(0));
}

TEST_F(TrainProfileFileTest, ListSectionsAsRead)
{
    struct Case {
        const char *what;
        const char *profiles;
        QStringList names;
        int selected;
    };
    // Names keep their index even when the key is missing, so "B" stays at 1 behind an empty name.
    // With "Fine" at 0 and "fine" at 2, CurrentProfile=Fine selects 2, because the search ignores
    // case and the last match counts.
    const Case cases[] = {
        {"current matched without case",
         "Count=2\r\n0=Coarse\r\n1=Fine\r\nCurrentProfile=FINE\r\n",
         {"Coarse", "Fine"},
         1},
        {"the last case duplicate wins",
         "Count=3\r\n0=Fine\r\n1=Other\r\n2=fine\r\nCurrentProfile=Fine\r\n",
         {"Fine", "Other", "fine"},
         2},
        {"no match selects nothing", "Count=1\r\n0=Fine\r\nCurrentProfile=Gone\r\n", {"Fine"}, -1},
        {"missing names are empty", "Count=2\r\n1=B\r\nCurrentProfile=B\r\n", {"", "B"}, 1},
        {"negative count", "Count=-5\r\n0=A\r\nCurrentProfile=A\r\n", {}, -1},
        {"no current", "Count=1\r\n0=A\r\n", {"A"}, -1},
    };
    for (const Case &c : cases) {
        write(QByteArray("[Profiles]\r\n") + c.profiles);
        const TCVProfileList list = TTrainProfileFile(path()).ReadList();
        EXPECT_EQ(list.Names(), c.names) << c.what;
        EXPECT_EQ(list.Selected(), c.selected) << c.what;
    }
}

TEST_F(TrainProfileFileTest, AHugeCountIsBounded)
{
    // The count is the largest 32-bit value while one name is present. The list is cut to
    // kMaxCVProfiles entries, and the match at index 0 must survive the many empty names after it.
    write("[Profiles]\r\nCount=2147483647\r\n0=A\r\nCurrentProfile=A\r\n");
    const TCVProfileList list = TTrainProfileFile(path()).ReadList();
    EXPECT_EQ(list.Count(), kMaxCVProfiles);
    EXPECT_EQ(list.Selected(), 0);
}

TEST_F(TrainProfileFileTest, ScalesOfPointCommaAndMixedFiles)
{
    struct Case {
        const char *what;
        const char *text;
        double a, b;
    };
    // A scale that cannot be read as one finite number gives the default 1.0: "1,2,3" has two
    // commas, and 1e999 exceeds the range of a double.
    const Case cases[] = {
        {"point file", "[A]\r\nScaleX=0.01\r\n[B]\r\nScaleX=-2.5\r\n", 0.01, -2.5},
        {"comma file", "[A]\r\nScaleX=0,01\r\n[B]\r\nScaleX=0,02\r\n", 0.01, 0.02},
        // An old comma profile beside one saved since: both read.
        {"mixed file", "[A]\r\nScaleX=0,01\r\n[B]\r\nScaleX=0.02\r\n", 0.01, 0.02},
        {"unreadable", "[A]\r\nScaleX=abc\r\n[B]\r\nScaleX=1,2,3\r\n", 1.0, 1.0},
        {"not finite", "[A]\r\nScaleX=inf\r\n[B]\r\nScaleX=1e999\r\n", 1.0, 1.0},
        {"missing keys", "[A]\r\n[B]\r\nScaleY=3\r\n", 1.0, 1.0},
    };
    for (const Case &c : cases) {
        write(c.text);
        const TTrainProfileFile file(path());
        EXPECT_DOUBLE_EQ(file.ReadProfile("A").ScaleX, c.a) << c.what;
        EXPECT_DOUBLE_EQ(file.ReadProfile("B").ScaleX, c.b) << c.what;
    }
}

TEST_F(TrainProfileFileTest, WritesTheLayoutInItsKeyOrders)
{
    // The old [Profiles] section stands first and holds a stray key. WriteList drops the section
    // with all its old keys and puts the new one at the end, so [Fine] moves ahead of it; [Fine]
    // itself is then rewritten in place and [Coarse] is appended.
    write("[Profiles]\r\nCount=9\r\n0=old\r\nStray=1\r\n[Fine]\r\nScaleX=7\r\n");
    TTrainProfileFile file(path());
    TCVProfileList list;
    list.Add("Coarse");
    list.Add("Fine");
    ASSERT_TRUE(file.WriteList(list));
    ASSERT_TRUE(file.WriteProfile("Coarse", {0.12346, -4.0, false}));
    ASSERT_TRUE(file.WriteProfile("Fine", {123456789.125, 0.1, true}));
    EXPECT_EQ(read(), QByteArray("[Fine]\r\nScaleX=123456789.125\r\nScaleY=0.1\r\nLiveTracking=1\r\n"
                                 "[Profiles]\r\nCount=2\r\n0=Coarse\r\n1=Fine\r\nCurrentProfile=Fine\r\n"
                                 "[Coarse]\r\nScaleX=0.12346\r\nScaleY=-4\r\nLiveTracking=0\r\n"));
    // The section was written as "Coarse", so this read also shows that profiles are found without
    // regard to case.
    EXPECT_EQ(file.ReadProfile("coarse"), (TTrainProfileSettings{0.12346, -4.0, false}));

    // Deleting the last profile leaves Count=0 and no CurrentProfile.
    ASSERT_TRUE(file.EraseProfile("Fine"));
    ASSERT_TRUE(file.EraseProfile("Coarse"));
    list.Remove(1);
    list.Remove(0);
    ASSERT_TRUE(file.WriteList(list));
    EXPECT_EQ(read(), QByteArray("[Profiles]\r\nCount=0\r\n"));
}

TEST_F(TrainProfileFileTest, RefusedNamesAreNeverReadWrittenOrErased)
{
    // Section [a] is there as a witness: a header made from "a]b" and cut at its first bracket
    // would name it. ReadProfile would then give 5 instead of the defaults, and a write or an
    // erase would change the bytes compared at the end.
    write("[a]\r\nScaleX=5\r\n");
    TTrainProfileFile file(path());
    EXPECT_FALSE(file.WriteProfile("a]b", {2, 2, true}));
    EXPECT_FALSE(file.EraseProfile("a]b"));
    EXPECT_EQ(file.ReadProfile("a]b"), TTrainProfileSettings{});
    EXPECT_EQ(read(), QByteArray("[a]\r\nScaleX=5\r\n"));
}

} // namespace
