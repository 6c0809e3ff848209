#pragma once
// Small file helpers shared by the tests.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace zrmtest {

// The whole file, or an empty array when it cannot be read.
inline QByteArray ReadFileBytes(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A file of the repository's tests/fixtures/<folder>/.
inline QString FixturePath(const char *folder, const QString &name)
{
    return QStringLiteral(ZRM_FIXTURES_DIR "/") + QString::fromLatin1(folder) + '/' + name;
}

} // namespace zrmtest
