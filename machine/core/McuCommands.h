#pragma once
// The controller's command codes (byte 1 of every report), the command table and
// the field offsets of the reports that the machine core builds or reads.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrm {

namespace Cmd {
constexpr std::uint8_t SET_LASER = 0x11;
constexpr std::uint8_t DEVICE_DATA = 0x12;
constexpr std::uint8_t GET_INFO = 0x15;
constexpr std::uint8_t FLASH_ERASE = 0x16;
constexpr std::uint8_t FLASH_WRITE = 0x17;
constexpr std::uint8_t SPEED_TEST = 0x18;
constexpr std::uint8_t START_BOOT = 0x19;
constexpr std::uint8_t TRACK_DATA = 0x1F;
constexpr std::uint8_t RESET_MK = 0x20;
constexpr std::uint8_t USB_TUNING_Y = 0x21;
constexpr std::uint8_t PRINT_DATA = 0x22;
constexpr std::uint8_t PRINT_CONTROL = 0x23;
constexpr std::uint8_t SET_X = 0x24;
constexpr std::uint8_t SET_Y = 0x25;
constexpr std::uint8_t SET_PARAM = 0x26;
constexpr std::uint8_t USB_TUNING_X = 0x27;
} // namespace Cmd

enum class TMcuDirection {
    mdToController,   // only the program sends it
    mdFromController, // only the controller sends it
    mdBoth,           // requests and replies share the code
};

struct TMcuCommandInfo {
    std::uint8_t code;
    const char *name;
    TMcuDirection direction;
    bool hasBuffer;        // one persistent report buffer is kept for the code
    bool copiedOnReceive;  // a received report is copied whole into that buffer
};

// Every command, in code order.
const std::array<TMcuCommandInfo, 16> &McuCommandTable();
// The entry of a code, or nullptr for a code the protocol does not have.
const TMcuCommandInfo *FindMcuCommand(std::uint8_t code);
// "SET_X", or "0x.." (two hex digits) for an unknown code.
QString McuCommandName(std::uint8_t code);

// SET_X (0x24).
namespace SetX {
constexpr std::size_t Always1 = 2;       // uint8, always 1
constexpr std::size_t LeftLimit = 4;     // int32
constexpr std::size_t RightLimit = 8;    // int32
constexpr std::size_t Target = 12;       // int32, jog or move target
constexpr std::size_t Power = 16;        // uint16, drive power x 5
constexpr std::size_t Speed = 18;        // uint16 speed word
constexpr std::size_t StepPower = 20;    // uint8
constexpr std::size_t Driver = 21;       // uint8, 1 driver on
constexpr std::size_t Tracker = 22;      // uint8, 1 tracker on
constexpr std::size_t Move = 23;         // uint8, 1 move to Target
constexpr std::size_t Position = 24;     // int32, reply: X position in steps
constexpr std::size_t StepPeriod = 28;   // uint16, reply: step period
constexpr std::size_t KP = 34;           // uint8
constexpr std::size_t KI = 35;           // uint8
constexpr std::size_t KPPos = 36;        // uint8
constexpr std::size_t ZeroRequest = 37;  // uint8, 1 take the present X as zero
constexpr std::size_t EncPolarity = 38;  // uint8
constexpr std::size_t PWMStepPolarity = 39;
constexpr std::size_t DirPolarity = 40;
constexpr std::size_t ModeID = 41;       // uint8, 1 single, 2 dual, 3 stepper
constexpr std::size_t Accel = 42;        // uint16, stepper
constexpr std::size_t StepDuration = 44; // uint16, stepper
constexpr std::size_t StepperEnable = 46;
constexpr std::size_t BridgeEnable = 47;
constexpr std::size_t Jog = 48;          // uint8, 0 none, 1 towards +X, 2 towards -X
} // namespace SetX

// SET_Y (0x25).
namespace SetY {
constexpr std::size_t Position = 4;      // int32, reply: Y position in steps
constexpr std::size_t Move = 8;          // uint8, 1 move to Target
constexpr std::size_t Target = 12;       // int32
constexpr std::size_t DurationMax = 16;  // uint16
constexpr std::size_t DurationMin = 18;  // uint16
constexpr std::size_t Accel = 20;        // uint16
constexpr std::size_t DirRise = 22;      // uint8
constexpr std::size_t StepFwd = 23;      // uint8
constexpr std::size_t Enable = 24;       // uint8
constexpr std::size_t Jog = 25;          // uint8, 0 none, 1 towards +Y, 2 towards -Y
constexpr std::size_t Ready = 26;        // uint8, reply: 1 a step jog is accepted
constexpr std::size_t ZeroRequest = 27;  // uint8, 1 take the present Y as zero
} // namespace SetY

// SET_PARAM (0x26).
namespace SetParam {
constexpr std::size_t Always1 = 3;    // uint8, always 1
constexpr std::size_t Light1 = 4;     // uint16
constexpr std::size_t Light2 = 6;     // uint16
constexpr std::size_t LedInvert = 10; // uint8
constexpr std::size_t LedPhase = 11;  // uint8
constexpr std::size_t Frequency = 12; // int32, laser PWM frequency in Hz
constexpr std::size_t PinIndex = 16;  // uint8, 0..21
constexpr std::size_t PinEntry = 17;  // 6 x uint8: port, pin, mode, output, pull, used
} // namespace SetParam

} // namespace zrm
