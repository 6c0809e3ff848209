#pragma once
// The named profiles of the camera features (train profiles, vision profiles):
// their list, its selection and the list section they share in their files.
//
//   [Profiles]  Count, "0".."Count-1" (the names in list order), CurrentProfile
//               (written only while a profile is selected)
//   [<name>]    the profile's own keys
//
// The list section is erased and written anew, in the order Count, the names,
// CurrentProfile, on every save. Files are not trusted: Count is bounded to
// 0..kMaxCVProfiles, a missing name key gives an empty name, and names that
// IsValidCVProfileName refuses stay in the list but are never read, written or
// erased as sections.
#include "IniFile.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace zrm
{

struct TCVProfile {
    QString Name;
    bool operator==(const TCVProfile &) const = default;
};

// The most names a list section is read with.
constexpr int kMaxCVProfiles = 1000;

// A name is valid when, trimmed of blanks, it is not empty and is neither
// "Profiles" nor "setting" (letter case aside). Names holding "[", "]" or a line
// break are refused too: the INI reader would end the section name at the
// first "]" (or the line), and the profile's keys would be lost.
bool IsValidCVProfileName(const QString &name);

enum class TProfileAdd { Added, Invalid, Exists };

class TCVProfileList
{
public:
    int Count() const { return int(m_profiles.size()); }
    const QVector<TCVProfile> &Profiles() const { return m_profiles; }
    QStringList Names() const;
    // The name of profile i; empty out of range.
    QString Name(int i) const;
    // The first profile of that name, letter case aside; -1 when none.
    int IndexOf(const QString &name) const;

    // The selected profile's index, -1 when none; an index out of range selects none.
    int Selected() const { return m_selected; }
    QString SelectedName() const { return Name(m_selected); }
    void Select(int i) { m_selected = i >= 0 && i < Count() ? i : -1; }

    // Appends the name trimmed of blanks and selects it; nothing for an invalid
    // name or one that is there already (letter case aside).
    TProfileAdd Add(const QString &name);
    // Removes profile i (later ones move up); the first remaining profile is then
    // selected, none when the list is empty. False out of range.
    bool Remove(int i);

    // The list section of a file: the names, and the last profile whose name
    // equals CurrentProfile (letter case aside) selected, else none.
    void ReadFrom(const IniFile &ini);
    void WriteTo(IniFile &ini) const;

private:
    QVector<TCVProfile> m_profiles;
    int m_selected = -1;
};

// A profile file: read (empty when missing) after its folder has been made; the
// file name is kept for the save.
IniFile OpenProfileFile(const QString &fileName);
// Saves it through a temporary file; false (with a log line) on failure.
bool SaveProfileFile(const IniFile &ini);

} // namespace zrm
