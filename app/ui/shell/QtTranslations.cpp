#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace zrm
{

namespace
{

QString g_folderOverride;

// The catalogue in use, owned by the application; its file.
QPointer<QTranslator> g_translator;
QString g_file;

// The catalogue's file of the language; empty for English.
QString catalogueFile(int language)
{
    if (language != 1)
        return QString();
    return QDir(QtTranslationsFolder()).filePath(QStringLiteral("qtbase_ru.qm"));
}

} // namespace

QString QtTranslationsFolder()
{
    return g_folderOverride.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : g_folderOverride;
}

void SetQtTranslationsFolderOverride(const QString &folder)
{
    g_folderOverride = folder;
}

bool ApplyQtTranslations(int language)
{
    const QString file = catalogueFile(language);
    if (g_translator && g_file == file)
        return true;
    auto *next = new QTranslator(QCoreApplication::instance());
    if (file.isEmpty() || !next->load(file)) {
        delete next;
        next = nullptr;
    }
    if (!next && !g_translator)
        return false;
    delete g_translator; // removes itself from the application
    g_translator = next;
    g_file = next ? file : QString();
    if (next)
        QCoreApplication::installTranslator(next);
    return next != nullptr;
}

} // namespace zrm
