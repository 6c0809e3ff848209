#pragma once
// The position commands of the jog panel, written into the report buffers; the
// caller sends them. Each writer also sets the command byte, so a buffer that
// has not been built or received yet still goes out as its command.
#include "McuReport.h"

namespace zrm {

// "To position (X=0, Y=0)": target 0 with the move request, for one axis each.
void WriteGotoZeroX(TMcuReport &setX);
void WriteGotoZeroY(TMcuReport &setY);

// "Reset Camera Position X,Y": the controller takes its present position as
// zero. The flags stay in the buffers, and go out again with the poll, until
// the next replies overwrite them.
void WriteZeroRequestX(TMcuReport &setX);
void WriteZeroRequestY(TMcuReport &setY);

// "Controller Reset": restarts the controller into its application.
void WriteResetMk(TMcuReport &resetMk);

} // namespace zrm
