#pragma once
// The work mode: settled before any window exists and fixed for the run.
#include <QString>

namespace zrm {

// -1 before it is read, 0 while the choice is shown, 1 = LITE, 2 = FULL.
extern int WorkMode;

// "ZRM Laser v 4.7 x64" plus " LITE" (mode 1) or " FULL" (mode 2).
QString GetAppTitle();
// "v 4.7 x64" plus the same suffix: the splash's version line.
QString GetVersionLine();

// mode.cfg in the program's config folder (the program folder when writable).
QString GetModeFileName();
// The mode in mode.cfg: 1 or 2; anything else, or no readable file, gives 0. Never throws.
int LoadWorkMode();
// Writes WorkMode as one line ("1" or "2", CR LF), replacing the file; errors are swallowed.
void SaveWorkMode();

} // namespace zrm
