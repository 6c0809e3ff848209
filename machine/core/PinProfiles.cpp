/*
 * Keeps the pin profiles, their list and the AutoProfile switch in one INI file. Each call loads
 * the file into a local IniFile through open(); the writing calls change that copy and hand it to
 * save(), so nothing is cached between calls and sections not touched are carried over. Profile
 * rows and their key names come from PinSignals() and PinFieldSuffix(), which ties the file layout
 * to that table.
 */
#include "PinProfiles.h"

#include "AppPaths.h"
#include "IniFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace zrm
{

namespace
{

const QString kSetting = QStringLiteral("setting");
const QString kProfiles = QStringLiteral("Profiles");

IniFile open(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    IniFile ini(fileName);
    ini.SetFileName(fileName);
    return ini;
}

QString key(const TPinSignal &s, TPinField field)
{
    return QString::fromLatin1(s.key) + PinFieldSuffix(field);
}

// Only the output field can be absent, so a row has either four keys or three.
bool hasField(const TPinSignal &s, TPinField field)
{
    return field != pfOutput || s.hasOutput;
}

} // namespace

TPinProfileFile::TPinProfileFile() : m_fileName(SettingsFolder() + QStringLiteral("settings_port.ini")) {}

bool TPinProfileFile::save(const IniFile &ini)
{
    QString error;
    if (ini.SaveAs(m_fileName, &error))
        return true;
    // The failure is logged here with its reason, since callers get only false.
    qWarning().noquote() << "Pin profiles not saved:" << m_fileName << error;
    return false;
}

bool TPinProfileFile::ReadAutoProfile() const
{
    return open(m_fileName).ReadBool(kSetting, QStringLiteral("AutoProfile"), true);
}

bool TPinProfileFile::WriteAutoProfile(bool on)
{
    IniFile ini = open(m_fileName);
    ini.WriteBool(kSetting, QStringLiteral("AutoProfile"), on);
    return save(ini);
}

TPinProfileList TPinProfileFile::ReadProfileList() const
{
    const IniFile ini = open(m_fileName);
    // The count is bounded by the numbered keys that are there.
    int present = 0;
    // Finds the highest numbered key plus one: keys 0, 1 and 4 give 5. Names such as Count do not
    // parse and are passed over, and the upper limit on n keeps n + 1 from overflowing.
    for (const QString &k : ini.Keys(kProfiles)) {
        int n = -1;
        if (ParseIniInteger(k, &n) && n >= 0 && n < std::numeric_limits<int>::max())
            present = std::max(present, n + 1);
    }
    // A Count of 1000 with five as the bound reads five names, and a negative Count reads none, so
    // a damaged file cannot cause a huge loop.
    const int count = std::clamp(ini.ReadInteger(kProfiles, QStringLiteral("Count"), 0), 0, present);
    TPinProfileList list;
    for (int i = 0; i < count; ++i)
        list.names << ini.ReadString(kProfiles, QString::number(i));
    list.currentProfile = ini.ReadString(kProfiles, QStringLiteral("CurrentProfile"));
    list.activeIndex = ini.ReadInteger(kProfiles, QStringLiteral("ActiveIndex"), -1);
    return list;
}

bool TPinProfileFile::WriteProfileList(const QStringList &names, int selected)
{
    IniFile ini = open(m_fileName);
    // Clearing the section first removes the numbered keys of a longer old list.
    ini.EraseSection(kProfiles);
    ini.WriteInteger(kProfiles, QStringLiteral("Count"), int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        ini.WriteString(kProfiles, QString::number(i), names[i]);
    // An index outside the list is stored as no selection, so CurrentProfile and ActiveIndex
    // always agree.
    const bool any = selected >= 0 && selected < names.size();
    ini.WriteString(kProfiles, QStringLiteral("CurrentProfile"), any ? names[selected] : QString());
    ini.WriteInteger(kProfiles, QStringLiteral("ActiveIndex"), any ? selected : -1);
    return save(ini);
}

TPinProfileSettings TPinProfileFile::ReadProfile(const QString &name) const
{
    TPinProfileSettings out;
    const bool valid = IsValidProfileName(name);
    // A refused name works on an empty IniFile, so the file is not opened and the loop below fills
    // in the defaults.
    const IniFile ini = valid ? open(m_fileName) : IniFile();
    const auto &rows = PinSignals();
    for (int row = 0; row < kPinSignalCount; ++row)
        for (int f = 0; f < kPinFieldCount; ++f) {
            const TPinField field = TPinField(f);
            if (!hasField(rows[row], field)) {
                out.selection[row][f] = -1;
                continue;
            }
            const int v = valid ? ini.ReadInteger(name, key(rows[row], field), 0) : 0;
            // A missing key reads as item 0, but a stored index beyond the list becomes -1: pull
            // has three items, so 7 selects nothing.
            out.selection[row][f] = v >= 0 && v < PinFieldItems(field).size() ? v : -1;
        }
    out.ledStatusInvert = valid && ini.ReadBool(name, QStringLiteral("LedStatusInvert"), false);
    return out;
}

bool TPinProfileFile::WriteProfile(const QString &name, const TPinProfileSettings &settings)
{
    if (!IsValidProfileName(name))
        return false;
    IniFile ini = open(m_fileName);
    const auto &rows = PinSignals();
    for (int row = 0; row < kPinSignalCount; ++row)
        for (int f = 0; f < kPinFieldCount; ++f)
            if (hasField(rows[row], TPinField(f))) {
                const int v = settings.selection[row][f];
                // Bad indexes are written as -1, which ReadProfile gives back as no selection.
                ini.WriteInteger(name, key(rows[row], TPinField(f)),
                                 v >= 0 && v < PinFieldItems(TPinField(f)).size() ? v : -1);
            }
    ini.WriteBool(name, QStringLiteral("LedStatusInvert"), settings.ledStatusInvert);
    return save(ini);
}

bool TPinProfileFile::DeleteProfile(const QString &name)
{
    if (!IsValidProfileName(name))
        return false;
    IniFile ini = open(m_fileName);
    ini.EraseSection(name);
    return save(ini);
}

} // namespace zrm
