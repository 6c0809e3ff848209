#pragma once
// Windows that keep the operator away from the main window while they are
// shown (the log window, the firmware update offer), as a disabled main window
// does: no click, key press, wheel or close request reaches the main window,
// while every other window, each of these among them, stays usable. Unlike
// Qt's window modality, two such windows of one main window never block each
// other, so the operator can answer either first, also with no window manager
// to move one aside. Of those shown at once, the ones of a higher rank stay
// above the others: each show raises them again. The top one (the highest
// rank, of those the latest shown) takes the keys when one is shown, and again
// whenever the blocked window becomes the active one, as a click on it does
// under a window manager. One shown while the operator types in another
// program (or another window of this one) comes up without taking the keys and
// without being raised: the keys stay where the operator types, and the top one
// takes them when the operator makes the blocked window active again (a
// blocker the operator clicks has them from the window manager). Keep the
// blockers transient for the blocked window (a dialog-type window with it as
// parent) and not on top of every window: then the window manager keeps them
// above it, and above it only. Main thread only.
#include <functional>

class QWidget;

namespace zrm
{

// blocker: a window (a child window of main or a top-level one); main: the
// window it blocks while shown. A later call with another main moves it there.
void BlockWhileShown(QWidget *blocker, QWidget *main, int rank = 0);

// The operator types in main's windows now: the program is the active
// application and its active window is main or a window of main's.
bool OperatorWorksIn(const QWidget *main);

// Tests: a recorder in place of QWidget::activateWindow, by which the block
// gives a blocker the keys; empty restores it.
void SetBlockerActivation(std::function<void(QWidget *)> activate);

// Some window registered for main is shown now: the main window's own key
// handlers (those that see every key of the program) stay idle meanwhile.
bool InputBlocked(const QWidget *main);

} // namespace zrm
