/*
 * Keeps the work mode, builds the title and version texts from it and stores it in mode.cfg.
 * LoadWorkMode only returns the stored mode; the texts and SaveWorkMode use the global, so it must
 * be assigned first.
 */
#include "WorkMode.h"

#include "AppPaths.h"

#include <QFile>
#include <QSaveFile>

namespace zrm {

int WorkMode = -1;

static QString modeSuffix()
{
    if (WorkMode == 1)
        return QStringLiteral(" LITE");
    if (WorkMode == 2)
        return QStringLiteral(" FULL");
    return QString();
}

QString GetAppTitle() { return QStringLiteral("ZRM Laser v 4.7 x64") + modeSuffix(); }

QString GetVersionLine() { return QStringLiteral("v 4.7 x64") + modeSuffix(); }

QString GetModeFileName() { return ConfigFolder() + QStringLiteral("mode.cfg"); }

int LoadWorkMode()
{
    QFile f(GetModeFileName());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Only the first line counts; a few bytes are plenty for it.
    QByteArray first = f.read(4096);
    int nl = first.indexOf('\n');
    if (nl >= 0)
        first.truncate(nl);
    // Removes the CR that SaveWorkMode writes before the line feed.
    first = first.trimmed();
    bool ok = false;
    int mode = first.toInt(&ok, 10);
    return (ok && (mode == 1 || mode == 2)) ? mode : 0;
}

void SaveWorkMode()
{
    // The old file is replaced only by commit(), so a failed write leaves it intact.
    QSaveFile f(GetModeFileName());
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QByteArray::number(WorkMode) + "\r\n");
    f.commit();
}

} // namespace zrm
