/*
 * Keeps an ordered list of profile names with one selected index, and moves both to and from the
 * list section of an INI file. Names entering through Add are trimmed and checked, while ReadFrom
 * takes them as they stand, so code using a name as a section must check it again. Callers open
 * the file, read or write the list, then save; WriteTo changes just the IniFile in memory.
 */
#include "ProfileList.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zrm
{

namespace
{

const QString kProfiles = QStringLiteral("Profiles");

} // namespace

bool IsValidCVProfileName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return false;
    if (t.compare(kProfiles, Qt::CaseInsensitive) == 0 ||
        t.compare(QStringLiteral("setting"), Qt::CaseInsensitive) == 0)
        return false;
    // Looks at the untrimmed name, so "Line\n" is refused here, although Add, which trims first,
    // accepts it as "Line".
    for (const QChar c : name)
        if (c == '[' || c == ']' || c == '\r' || c == '\n')
            return false;
    return true;
}

QStringList TCVProfileList::Names() const
{
    QStringList out;
    for (const TCVProfile &p : m_profiles)
        out << p.Name;
    return out;
}

QString TCVProfileList::Name(int i) const
{
    return i >= 0 && i < Count() ? m_profiles[i].Name : QString();
}

int TCVProfileList::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_profiles[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TProfileAdd TCVProfileList::Add(const QString &name)
{
    const QString t = name.trimmed();
    if (!IsValidCVProfileName(t))
        return TProfileAdd::Invalid;
    if (IndexOf(t) >= 0)
        return TProfileAdd::Exists;
    m_profiles.push_back({t});
    m_selected = Count() - 1;
    return TProfileAdd::Added;
}

bool TCVProfileList::Remove(int i)
{
    if (i < 0 || i >= Count())
        return false;
    m_profiles.removeAt(i);
    // The selection goes to the first profile even when the removed one was not selected.
    m_selected = Count() > 0 ? 0 : -1;
    return true;
}

void TCVProfileList::ReadFrom(const IniFile &ini)
{
    m_profiles.clear();
    m_selected = -1;
    // A Count of 5000 reads 1000 names, and -3 reads none.
    const int count = std::clamp(ini.ReadInteger(kProfiles, QStringLiteral("Count"), 0), 0, kMaxCVProfiles);
    for (int i = 0; i < count; ++i)
        m_profiles.push_back({ini.ReadString(kProfiles, QString::number(i))});
    const QString current = ini.ReadString(kProfiles, QStringLiteral("CurrentProfile"));
    // Searches from the end, unlike IndexOf: for the names "A", "b", "B" and CurrentProfile "b" it
    // selects 2, where IndexOf gives 1. An empty CurrentProfile selects nothing, even if the list
    // holds an empty name.
    for (int i = Count() - 1; i >= 0 && !current.isEmpty(); --i)
        if (m_profiles[i].Name.compare(current, Qt::CaseInsensitive) == 0) {
            m_selected = i;
            break;
        }
}

void TCVProfileList::WriteTo(IniFile &ini) const
{
    // Without this, a list shrunk from three names to two would leave key "2" behind, and a list
    // without selection its old CurrentProfile.
    ini.EraseSection(kProfiles);
    ini.WriteInteger(kProfiles, QStringLiteral("Count"), Count());
    for (int i = 0; i < Count(); ++i)
        ini.WriteString(kProfiles, QString::number(i), m_profiles[i].Name);
    if (m_selected >= 0)
        ini.WriteString(kProfiles, QStringLiteral("CurrentProfile"), SelectedName());
}

IniFile OpenProfileFile(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    IniFile ini(fileName);
    ini.SetFileName(fileName);
    return ini;
}

bool SaveProfileFile(const IniFile &ini)
{
    QString error;
    if (ini.Save(&error))
        return true;
    qWarning().noquote() << "Profiles not saved:" << ini.FileName() << error;
    return false;
}

} // namespace zrm
