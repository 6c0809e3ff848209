/*
 * Checks how the work mode is read from and written to its file, and which title and version line
 * it gives. The fixture points the program folder at a temporary one, so the mode file belongs to
 * the test. zrm::WorkMode is a global that outlives each test, so it is put back to -1 afterwards.
 */
#include "AppPaths.h"
#include "WorkMode.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class WorkModeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
    }
    void TearDown() override
    {
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    void write(const QByteArray &bytes)
    {
        QFile f(zrm::GetModeFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(WorkModeFile, ContentsToMode)
{
    // Has to come before the first write(): the folder is still empty here.
    EXPECT_EQ(zrm::LoadWorkMode(), 0); // no file
    struct Case {
        const char *bytes;
        int mode;
    } cases[] = {{"1\r\n", 1}, {"  2  \r\n", 2}, {"2", 2}, {"\t1\nrest\n", 1}, {"3\r\n", 0}, {"0", 0},
                 {"word", 0},  {"", 0},          {"\r\n2\r\n", 0}, {"-1", 0}, {"1.5", 0}};
    // The first line counts, trimmed, and just 1 and 2 are modes: "\t1\nrest\n" gives 1, but
    // "\r\n2\r\n" gives 0 because its first line is empty.
    for (const Case &c : cases) {
        write(c.bytes);
        EXPECT_EQ(zrm::LoadWorkMode(), c.mode) << c.bytes;
    }
}

TEST_F(WorkModeFile, SaveWritesDigitAndCrLf)
{
    for (int mode : {1, 2}) {
        zrm::WorkMode = mode;
        zrm::SaveWorkMode();
        QFile f(zrm::GetModeFileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray::number(mode) + "\r\n");
    }
}

TEST(WorkMode, Titles)
{
    struct Case {
        int mode;
        const char *title;
        const char *version;
    } cases[] = {{1, "ZRM Laser v 4.7 x64 LITE", "v 4.7 x64 LITE"},
                 {2, "ZRM Laser v 4.7 x64 FULL", "v 4.7 x64 FULL"},
                 {0, "ZRM Laser v 4.7 x64", "v 4.7 x64"},
                 {-1, "ZRM Laser v 4.7 x64", "v 4.7 x64"}};
    // Values other than 1 and 2 give the title without a suffix.
    for (const Case &c : cases) {
        zrm::WorkMode = c.mode;
        EXPECT_EQ(zrm::GetAppTitle(), c.title);
        EXPECT_EQ(zrm::GetVersionLine(), c.version);
    }
    zrm::WorkMode = -1;
}
