#pragma once
// One running program per user.
//
// The guard is a lock file in the user's runtime folder ($XDG_RUNTIME_DIR),
// held with flock() for the life of the process: taking it is one atomic step,
// so two programs started at the same moment cannot both pass, and the system
// drops the lock when the process ends, however it ends.
#include <QString>

namespace zrm {

// The lock file's path: "ZRM_32cdd4ad743ec98cd6900eaf677a58.lock" in the user's runtime folder.
QString SingleInstanceLockPath();

// True when another instance already holds the guard. Otherwise this process
// now holds it (until it ends) and the result is false. lockPath overrides the
// default path (tests).
bool CheckSingleInstance(const QString &lockPath = QString());

} // namespace zrm
