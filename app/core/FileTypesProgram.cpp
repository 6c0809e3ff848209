/*
 * Ties the registrar to the running program: it gathers the executable path, the icons and the
 * translated descriptions, and passes on the registration and the later notification. Both go to
 * one shared registrar, and both do nothing in an executable of another name.
 */
#include "AppPaths.h"
#include "FileTypes.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zrm {

namespace {

// One instance for the whole run, because the change flags set by the registration are what the
// notification reads.
TFileTypeRegistrar &registrar()
{
    static TFileTypeRegistrar instance;
    return instance;
}

bool isTheProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName() == QLatin1String("ZRM");
}

// Falls back to the key itself, so a missing translation still gives a description. Here language
// 2 is English and 1 is Russian.
QString text(const TTranslationTable &t, const char *key, int language)
{
    const QString k = QString::fromLatin1(key);
    return t.Text(QStringLiteral("Strings"), QStringLiteral("TForm1.") + k, language).value_or(k);
}

} // namespace

bool RegisterProgramFileTypes()
{
    if (!isTheProgram())
        return false;
    // The descriptions go out in both languages at once.
    const TTranslationTable t = TTranslation::Instance().Table();
    const QString res = ProgramFolder() + QStringLiteral("res/");
    return registrar().RegisterFileTypes(
        QCoreApplication::applicationFilePath(), res + QStringLiteral("ZRM_Icon.png"),
        ZrmFileTypes(text(t, "ZRM_project_file", 2), text(t, "ZRM_project_file", 1),
                     text(t, "ZRM_calibration_file", 2), text(t, "ZRM_calibration_file", 1),
                     res + QStringLiteral("ZRM_AIX_Icon.png")));
}

void NotifyAssocChanged()
{
    if (isTheProgram())
        registrar().NotifyAssocChanged();
}

} // namespace zrm
