/*
 * Stores train profiles in one INI file: a list section of names, and a section per profile with
 * two scales and a tracking flag. Each call opens the file afresh and each change saves it at
 * once, so no settings are held in memory between calls. The list and the sections are handled
 * separately: adding or erasing a profile completely takes a call for each. Scales are read with
 * either decimal mark.
 */
#include "TrainProfiles.h"

#include "AppPaths.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zrm
{

namespace
{

bool parseWith(const QString &text, QChar separator, double *value)
{
    const QChar other = separator == ',' ? QChar('.') : QChar(',');
    // A text with both marks, such as "1,234.5", fails for either separator, so ParseTrainScale
    // returns 1.0 for it.
    if (text.contains(other))
        return false;
    QString t = text;
    t.replace(separator, '.');
    return ParseIniFloat(t, value); // refuses what is not finite
}

} // namespace

bool UsesDecimalComma(const QString &text)
{
    // One digit-comma-digit anywhere in the text is enough.
    static const QRegularExpression re(QStringLiteral("\\d,\\d"));
    return re.match(text).hasMatch();
}

double ParseTrainScale(const QString &text, bool decimalComma)
{
    const QChar first = decimalComma ? QChar(',') : QChar('.');
    const QChar second = decimalComma ? QChar('.') : QChar(',');
    double v = 1.0;
    // The second try accepts a scale written with the other mark: "1,5" gives 1.5 in a file that
    // otherwise uses points.
    if (parseWith(text, first, &v) || parseWith(text, second, &v))
        return v;
    return 1.0;
}

TTrainProfileFile::TTrainProfileFile() : m_fileName(SettingsFolder() + QStringLiteral("settings_train.ini"))
{
}

TCVProfileList TTrainProfileFile::ReadList() const
{
    TCVProfileList list;
    list.ReadFrom(OpenProfileFile(m_fileName));
    return list;
}

bool TTrainProfileFile::WriteList(const TCVProfileList &list)
{
    IniFile ini = OpenProfileFile(m_fileName);
    list.WriteTo(ini);
    return SaveProfileFile(ini);
}

TTrainProfileSettings TTrainProfileFile::ReadProfile(const QString &name) const
{
    TTrainProfileSettings out;
    // Keeps a name like "Profiles" from reading the list section as a profile; the caller gets the
    // defaults.
    if (!IsValidCVProfileName(name))
        return out;
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // The raw bytes are kept because the comma test needs the whole text, not single values. If
    // the file cannot be opened they stay empty, and the scales come out as 1.0 with tracking on.
    QByteArray bytes;
    QFile file(m_fileName);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    IniFile ini;
    ini.LoadFromBytes(bytes);
    const bool comma = UsesDecimalComma(DecodeText(bytes));
    out.ScaleX =
        ParseTrainScale(ini.ReadString(name, QStringLiteral("ScaleX"), QStringLiteral("1.0")), comma);
    out.ScaleY =
        ParseTrainScale(ini.ReadString(name, QStringLiteral("ScaleY"), QStringLiteral("1.0")), comma);
    out.LiveTracking = ini.ReadBool(name, QStringLiteral("LiveTracking"), true);
    return out;
}

bool TTrainProfileFile::WriteProfile(const QString &name, const TTrainProfileSettings &settings)
{
    if (!IsValidCVProfileName(name))
        return false;
    // The existing file is loaded first, so the other profiles and the list survive the save.
    IniFile ini = OpenProfileFile(m_fileName);
    ini.WriteString(name, QStringLiteral("ScaleX"), FloatToIniText(settings.ScaleX));
    ini.WriteString(name, QStringLiteral("ScaleY"), FloatToIniText(settings.ScaleY));
    ini.WriteBool(name, QStringLiteral("LiveTracking"), settings.LiveTracking);
    return SaveProfileFile(ini);
}

bool TTrainProfileFile::EraseProfile(const QString &name)
{
    if (!IsValidCVProfileName(name))
        return false;
    IniFile ini = OpenProfileFile(m_fileName);
    // The name stays in the list section until WriteList stores a list without it.
    ini.EraseSection(name);
    return SaveProfileFile(ini);
}

} // namespace zrm
