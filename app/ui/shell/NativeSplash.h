#pragma once
// The start-up splash: a plain frameless window shown before any other window,
// with the logo, the status line, the version line and - while no work mode is
// known - the LITE/FULL choice.
#include <QString>

class QWidget;

namespace zrm {

void CreateSplash();
// Stores the status text and repaints the splash at once when it is open;
// once the splash has closed only the text is kept.
void SetSplashStatus(const QString &text);
QString SplashStatusText();
// Red status text, visible for 2.5 s, then the splash closes.
void ShowSplashError(const QString &text);
void CloseSplash();
bool SplashOpen();
// Sets WorkMode from mode.cfg, or shows the choice and waits for a click.
// True when a mode (1 or 2) is then set; false when the splash was closed first.
bool SelectWorkMode();

// A text of the translation table ([Strings] TForm1.key) in the interface's
// language, for the start before the main window exists: the language setting
// of setting.ini and the table the main window loads (sysdata.bin in the
// working directory, else the built-in one). The key itself when the table
// lacks it.
QString StartupText(const QString &key);

// The mode a left click at client (x, y) chooses: 2 (FULL, left box), 1 (LITE,
// right box), or 0. Bounds are inclusive.
int SplashChoiceAt(int x, int y);
// The splash window while it is open (tests drive clicks on it), else null.
QWidget *SplashWidget();

} // namespace zrm
