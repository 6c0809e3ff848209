#pragma once
// The pin profile file settings_port.ini in the settings folder.
//
//   [setting]   AutoProfile=1
//   [Profiles]  Count, "0".."Count-1" (the names in list order), CurrentProfile, ActiveIndex
//   [<name>]    <Signal>Port, <Signal>Pin, <Signal>Output, <Signal>Pull (no Output for the
//               encoder inputs) in signal order, then LedStatusInvert
//
// Every call reads the file afresh and every change is saved at once (through a
// temporary file, so a failed save leaves the old file). The folder is made
// before every access. Values from the file are not trusted: a combo index
// outside its list selects nothing, and the profile count is bounded by the
// name keys present. Names that IsValidProfileName refuses are never read,
// written or erased as profile sections.
#include "PinTable.h"

#include <QString>
#include <QStringList>

namespace zrm
{

class IniFile;

struct TPinProfileList {
    QStringList names;      // in list order
    QString currentProfile; // empty when none
    int activeIndex = -1;   // -1 when none
};

struct TPinProfileSettings {
    TPinSelection selection{}; // -1 where nothing is selected
    bool ledStatusInvert = false;
};

class TPinProfileFile
{
public:
    // The file settings_port.ini in the settings folder.
    TPinProfileFile();
    // Another file (tests).
    explicit TPinProfileFile(QString fileName) : m_fileName(std::move(fileName)) {}

    QString FileName() const { return m_fileName; }

    bool ReadAutoProfile() const; // True when missing
    bool WriteAutoProfile(bool on);

    TPinProfileList ReadProfileList() const;
    // Replaces the section Profiles; selected is the list index, -1 for none.
    bool WriteProfileList(const QStringList &names, int selected);

    // The stored combo items of a profile; defaults (item 0, not inverted) for
    // missing keys, a missing section or a missing file.
    TPinProfileSettings ReadProfile(const QString &name) const;
    // Writes the 66 items and LedStatusInvert in file order; false for a refused name.
    bool WriteProfile(const QString &name, const TPinProfileSettings &settings);
    // Erases the profile's section; false for a refused name.
    bool DeleteProfile(const QString &name);

private:
    bool save(const IniFile &ini);
    QString m_fileName;
};

} // namespace zrm
