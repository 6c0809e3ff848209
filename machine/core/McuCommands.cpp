#include "McuCommands.h"

namespace zrm {

namespace {

constexpr auto To = TMcuDirection::mdToController;
constexpr auto From = TMcuDirection::mdFromController;
constexpr auto Both = TMcuDirection::mdBoth;

// TRACK_DATA keeps no buffer (its samples go straight to the tracker); FLASH_ERASE
// and RESET_MK replies are not kept; the codes only sent by the program never
// arrive, so nothing is copied for them either.
constexpr std::array<TMcuCommandInfo, 16> kTable = {{
    {Cmd::SET_LASER, "SET_LASER", To, true, false},
    {Cmd::DEVICE_DATA, "DEVICE_DATA", From, true, true},
    {Cmd::GET_INFO, "GET_INFO", Both, true, true},
    {Cmd::FLASH_ERASE, "FLASH_ERASE", Both, true, false},
    {Cmd::FLASH_WRITE, "FLASH_WRITE", Both, true, true},
    {Cmd::SPEED_TEST, "SPEED_TEST", Both, true, true},
    {Cmd::START_BOOT, "START_BOOT", To, true, false},
    {Cmd::TRACK_DATA, "TRACK_DATA", Both, false, false},
    {Cmd::RESET_MK, "RESET_MK", To, true, false},
    {Cmd::USB_TUNING_Y, "USB_TUNING_Y", Both, true, true},
    {Cmd::PRINT_DATA, "PRINT_DATA", Both, true, true},
    {Cmd::PRINT_CONTROL, "PRINT_CONTROL", Both, true, true},
    {Cmd::SET_X, "SET_X", Both, true, true},
    {Cmd::SET_Y, "SET_Y", Both, true, true},
    {Cmd::SET_PARAM, "SET_PARAM", To, true, false},
    {Cmd::USB_TUNING_X, "USB_TUNING_X", Both, true, true},
}};

} // namespace

const std::array<TMcuCommandInfo, 16> &McuCommandTable() { return kTable; }

const TMcuCommandInfo *FindMcuCommand(std::uint8_t code)
{
    for (const TMcuCommandInfo &c : kTable)
        if (c.code == code)
            return &c;
    return nullptr;
}

QString McuCommandName(std::uint8_t code)
{
    if (const TMcuCommandInfo *c = FindMcuCommand(code))
        return QString::fromLatin1(c->name);
    return QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
}

} // namespace zrm
