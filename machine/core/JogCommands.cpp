/*
 * Writes the fields of one motion command into the caller's buffer and then sets its command byte;
 * nothing is sent here, and the other fields of the buffer are not touched.
 */
#include "JogCommands.h"

#include "McuCommands.h"

namespace zrm {

void WriteGotoZeroX(TMcuReport &setX)
{
    setX.PutI32(SetX::Target, 0);
    setX.PutU8(SetX::Move, 1);
    setX.SetCommand(Cmd::SET_X);
}

void WriteGotoZeroY(TMcuReport &setY)
{
    setY.PutI32(SetY::Target, 0);
    setY.PutU8(SetY::Move, 1);
    setY.SetCommand(Cmd::SET_Y);
}

void WriteZeroRequestX(TMcuReport &setX)
{
    setX.PutU8(SetX::ZeroRequest, 1);
    setX.SetCommand(Cmd::SET_X);
}

void WriteZeroRequestY(TMcuReport &setY)
{
    setY.PutU8(SetY::ZeroRequest, 1);
    setY.SetCommand(Cmd::SET_Y);
}

void WriteResetMk(TMcuReport &resetMk)
{
    resetMk.SetCommand(Cmd::RESET_MK);
}

} // namespace zrm
