#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zrm {

QString SingleInstanceLockPath()
{
    // Qt's runtime location is $XDG_RUNTIME_DIR, or a private 0700 folder of the
    // user's when that is not set; never a name shared by all users.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + "/.cache/ZRM";
    QDir().mkpath(dir);
    return dir + "/ZRM_32cdd4ad743ec98cd6900eaf677a58.lock";
}

bool CheckSingleInstance(const QString &lockPath)
{
    const QString path = lockPath.isEmpty() ? SingleInstanceLockPath() : lockPath;
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false; // no guard to be had: run rather than refuse
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return false; // held until the process ends: the descriptor is never closed
        if (errno == EINTR)
            continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
}

} // namespace zrm
