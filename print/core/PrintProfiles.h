#pragma once
// Print profiles: named pairs of the two print sliders (laser power and speed)
// and their file settings/settings_print.ini.
//
// The file:
//   [PrintProfiles]            one key per profile, in list order: Name=Name
//   [PrintProfiles_<Name>]     LaserPower, PrintSpeed (defaults 50 and 6000)
//   [Selected]                 ItemIndex, -1 when no profile is selected
//   [Fallback]                 LaserPower, PrintSpeed: the sliders when no profile exists
// Other sections of the file are kept as they are.
#include "IniFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zrm
{

struct TPrintProfile {
    QString Name;
    std::int32_t LaserPower = 50;   // power slider position 0..100
    std::int32_t PrintSpeed = 6000; // speed slider position

    bool operator==(const TPrintProfile &) const = default;
};
using TPrintProfileList = std::vector<TPrintProfile>;

constexpr int kPrintProfileDefaultPower = 50;
constexpr int kPrintProfileDefaultSpeed = 6000;

// settings/settings_print.ini in the settings folder.
QString PrintProfilesFileName();
QString PrintProfileSection(const QString &name);

// What the file holds, with the read defaults of every missing or non-numeric value.
struct TPrintProfilesFile {
    TPrintProfileList Profiles;
    int Selected = 0; // index into Profiles; out of range is taken as 0
    int FallbackPower = kPrintProfileDefaultPower;
    int FallbackSpeed = kPrintProfileDefaultSpeed;
};
TPrintProfilesFile ReadPrintProfiles(const IniFile &ini);

// Rewrites the profile sections of ini: the list, every profile's section (no
// section stays for a profile that is no longer listed), the selection and the
// fallback pair.
void WritePrintProfiles(IniFile &ini, const TPrintProfileList &profiles, int selected, int power, int speed);

// Whether a name, already trimmed, can be added to the list.
enum class TProfileNameCheck {
    Ok,
    Empty,      // nothing to add
    Unstorable, // an INI key or section cannot hold it
    Duplicate,  // a profile of that name exists (compared without regard to case)
};
TProfileNameCheck CheckNewProfileName(const TPrintProfileList &profiles, const QString &name);

// The file's load, change and save in one step; on failure the old file stays and
// *error holds the reason.
bool UpdatePrintProfilesFile(const std::function<void(IniFile &)> &change, QString *error = nullptr);

} // namespace zrm
