/*
 * Keeps the print profiles, the selection and the fallback slider pair in an ini file. Reading
 * turns the sections into plain structs and writing replaces them, while the name check refuses
 * names that would not survive the trip through the file. UpdatePrintProfilesFile runs one load,
 * change and save cycle in which the caller's function edits the loaded ini. The functions share
 * only the section and key names and keep no state between calls.
 */
#include "PrintProfiles.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zrm
{

namespace
{

const QString kList = QStringLiteral("PrintProfiles");
const QString kPrefix = QStringLiteral("PrintProfiles_");
const QString kSelected = QStringLiteral("Selected");
const QString kFallback = QStringLiteral("Fallback");
const QString kPower = QStringLiteral("LaserPower");
const QString kSpeed = QStringLiteral("PrintSpeed");

} // namespace

QString PrintProfilesFileName()
{
    return SettingsFolder() + QStringLiteral("settings_print.ini");
}

QString PrintProfileSection(const QString &name)
{
    return kPrefix + name;
}

TPrintProfilesFile ReadPrintProfiles(const IniFile &ini)
{
    TPrintProfilesFile f;
    // The keys of the list section are the profile names, their values are not read. A listed name
    // without a section of its own still gives a profile, with the default power and speed.
    for (const QString &name : ini.Keys(kList)) {
        TPrintProfile p;
        p.Name = name;
        p.LaserPower = ini.ReadInteger(PrintProfileSection(name), kPower, kPrintProfileDefaultPower);
        p.PrintSpeed = ini.ReadInteger(PrintProfileSection(name), kSpeed, kPrintProfileDefaultSpeed);
        f.Profiles.push_back(p);
    }
    f.Selected = ini.ReadInteger(kSelected, QStringLiteral("ItemIndex"), 0);
    // A stored -1 (nothing selected) also becomes 0, and so does the index of an empty list: test
    // Profiles for empty before indexing with Selected.
    if (f.Selected < 0 || f.Selected >= int(f.Profiles.size()))
        f.Selected = 0;
    f.FallbackPower = ini.ReadInteger(kFallback, kPower, kPrintProfileDefaultPower);
    f.FallbackSpeed = ini.ReadInteger(kFallback, kSpeed, kPrintProfileDefaultSpeed);
    return f;
}

void WritePrintProfiles(IniFile &ini, const TPrintProfileList &profiles, int selected, int power, int speed)
{
    // The list is erased, not updated, so that its keys are written anew in the order of profiles.
    ini.EraseSection(kList);
    // The prefix ends in an underscore, so the list section itself does not match it.
    for (const QString &section : ini.Sections())
        if (section.startsWith(kPrefix, Qt::CaseInsensitive))
            ini.EraseSection(section);
    for (const TPrintProfile &p : profiles) {
        ini.WriteString(kList, p.Name, p.Name);
        ini.WriteInteger(PrintProfileSection(p.Name), kPower, p.LaserPower);
        ini.WriteInteger(PrintProfileSection(p.Name), kSpeed, p.PrintSpeed);
    }
    ini.WriteInteger(kSelected, QStringLiteral("ItemIndex"), selected);
    ini.WriteInteger(kFallback, kPower, power);
    ini.WriteInteger(kFallback, kSpeed, speed);
}

TProfileNameCheck CheckNewProfileName(const TPrintProfileList &profiles, const QString &name)
{
    if (name.isEmpty())
        return TProfileNameCheck::Empty;
    // A key ends at "=", a line at its break; "[" opens a section and ";" a
    // comment at the start of a line; one pair of enclosing quotes is stripped on
    // read; the section "PrintProfiles_<name>" ends at the first "]".
    const bool quoted = name.size() >= 2 && name.startsWith('"') && name.endsWith('"');
    if (name.contains('=') || name.contains('\n') || name.contains('\r') || name.contains(']') ||
        name.startsWith('[') || name.startsWith(';') || quoted)
        return TProfileNameCheck::Unstorable;
    for (const TPrintProfile &p : profiles)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return TProfileNameCheck::Duplicate;
    return TProfileNameCheck::Ok;
}

bool UpdatePrintProfilesFile(const std::function<void(IniFile &)> &change, QString *error)
{
    const QString fileName = PrintProfilesFileName();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // A file that is there but cannot be read is not replaced by one without its content.
    QFile probe(fileName);
    // A file that does not exist passes this test, so the first save can create it.
    if (probe.exists() && !probe.open(QIODevice::ReadOnly)) {
        if (error)
            *error = probe.errorString();
        return false;
    }
    probe.close();
    IniFile ini;
    ini.Load(fileName);
    change(ini);
    return ini.SaveAs(fileName, error);
}

} // namespace zrm
