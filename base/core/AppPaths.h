#pragma once
// Where the program finds its own files and where it writes.
//
// The program folder is the folder of the running executable. Writable data
// (settings/, temp/, mode.cfg, ImageDataSet/) lives there when that folder is
// writable, as on a machine where the program was unpacked by its operator;
// otherwise (an install under /usr, a read-only mount) it goes to the user's
// XDG folders: settings and mode.cfg to the config folder, temp to the cache
// folder, data sets to the data folder, each under "ZRM".
#include <QString>

namespace zrm {

// The executable's folder, with a trailing '/'.
QString ProgramFolder();

// True when the program folder itself takes the writable data.
bool ProgramFolderWritable();

// Folders for writable data, each with a trailing '/'; created on first use.
QString ConfigFolder();   // holds mode.cfg
QString SettingsFolder(); // settings/
QString TempFolder();     // temp/
QString DataFolder();     // holds ImageDataSet/

// For tests and for running several copies side by side: every folder above is
// taken from this root (trailing '/' added) instead. Empty string restores the default.
void SetProgramFolderOverride(const QString &folder);

// Converts a stored path ("\" or "/" separators) to one usable for file access ("/").
QString NormalizeStoredPath(const QString &path);

} // namespace zrm
