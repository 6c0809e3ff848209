#include "SingleInstance.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs CheckSingleInstance in a fresh child process; its answer as exit code.
int checkInChild(const QString &lock)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(zrm::CheckSingleInstance(lock) ? 1 : 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(SingleInstance, SecondProcessIsRefusedWhileFirstRuns)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath("zrm.lock");
    EXPECT_EQ(checkInChild(lock), 0); // the child took it, and released it by ending
    EXPECT_EQ(checkInChild(lock), 0);
    EXPECT_FALSE(zrm::CheckSingleInstance(lock)); // this process holds it now
    EXPECT_EQ(checkInChild(lock), 1);
}

TEST(SingleInstance, DefaultLockIsPerUser)
{
    const QString path = zrm::SingleInstanceLockPath();
    EXPECT_TRUE(path.endsWith("/ZRM_32cdd4ad743ec98cd6900eaf677a58.lock"));
    EXPECT_FALSE(path.startsWith("/tmp/ZRM_")); // never a name shared by all users
}
