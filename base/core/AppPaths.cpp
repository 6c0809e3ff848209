/*
 * Picks the folders for the program's own files and for what it writes. One question decides where
 * writable data goes: whether the program folder takes files. If it does they go there, otherwise
 * under the user's XDG folders. An override root, guarded by a mutex, replaces the program folder
 * and settles that question with yes.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>

namespace zrm {

namespace {

std::mutex g_mutex;
QString g_override;

QString withSlash(QString p)
{
    // An empty path stays empty instead of becoming the root "/"; ProgramFolder relies on this to
    // see that no override is set.
    if (!p.isEmpty() && !p.endsWith('/'))
        p += '/';
    return p;
}

QString ensure(const QString &folder)
{
    QDir().mkpath(folder);
    return withSlash(folder);
}

QString xdgFolder(QStandardPaths::StandardLocation loc, const char *fallback)
{
    QString base = QStandardPaths::writableLocation(loc);
    // Used only when Qt names no location: ".config" under /home/u then gives
    // /home/u/.config/ZRM/.
    if (base.isEmpty())
        base = QDir::homePath() + "/" + fallback;
    // GenericConfig/GenericCache/GenericData carry no application name.
    return withSlash(base) + "ZRM/";
}

} // namespace

void SetProgramFolderOverride(const QString &folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = withSlash(folder);
}

QString ProgramFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return withSlash(dir);
}

bool ProgramFolderWritable()
{
    {
        // The lock has to end with this block, because the probe below calls ProgramFolder, which
        // takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_override.isEmpty())
            return true;
    }
    // Tried once by really creating a file, which the probe's destructor removes; the answer then
    // holds until the program ends.
    static const bool writable = [] {
        QTemporaryFile probe(ProgramFolder() + ".zrm-write-probe-XXXXXX");
        return probe.open();
    }();
    return writable;
}

QString ConfigFolder()
{
    if (ProgramFolderWritable())
        return ProgramFolder();
    return ensure(xdgFolder(QStandardPaths::GenericConfigLocation, ".config"));
}

QString SettingsFolder()
{
    if (ProgramFolderWritable())
        return ensure(ProgramFolder() + "settings");
    return ensure(xdgFolder(QStandardPaths::GenericConfigLocation, ".config") + "settings");
}

QString TempFolder()
{
    if (ProgramFolderWritable())
        return ensure(ProgramFolder() + "temp");
    return ensure(xdgFolder(QStandardPaths::GenericCacheLocation, ".cache") + "temp");
}

QString DataFolder()
{
    if (ProgramFolderWritable())
        return ProgramFolder();
    return ensure(xdgFolder(QStandardPaths::GenericDataLocation, ".local/share"));
}

QString NormalizeStoredPath(const QString &path)
{
    QString p = path;
    p.replace('\\', '/');
    return p;
}

} // namespace zrm
