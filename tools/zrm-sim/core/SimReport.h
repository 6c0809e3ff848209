#pragma once
// The 64-byte report the controller exchanges with the host, as the controller
// sees it: byte 0 is the report-ID slot (0), byte 1 the command code, bytes
// 2..63 little-endian command fields at fixed offsets.
//
// The simulator keeps its own copy of every layout so that it checks the
// program's reading of the protocol instead of repeating it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zrmsim {

constexpr std::size_t kReportSize = 64;
using Report = std::array<std::uint8_t, kReportSize>;

// Command codes (byte 1).
namespace cmd {
constexpr std::uint8_t SetLaser = 0x11;
constexpr std::uint8_t DeviceData = 0x12;
constexpr std::uint8_t GetInfo = 0x15;
constexpr std::uint8_t FlashErase = 0x16;
constexpr std::uint8_t FlashWrite = 0x17;
constexpr std::uint8_t SpeedTest = 0x18;
constexpr std::uint8_t StartBoot = 0x19;
constexpr std::uint8_t TrackData = 0x1F;
constexpr std::uint8_t ResetMk = 0x20;
constexpr std::uint8_t UsbTuningY = 0x21;
constexpr std::uint8_t PrintData = 0x22;
constexpr std::uint8_t PrintControl = 0x23;
constexpr std::uint8_t SetX = 0x24;
constexpr std::uint8_t SetY = 0x25;
constexpr std::uint8_t SetParam = 0x26;
constexpr std::uint8_t UsbTuningX = 0x27;
} // namespace cmd

// The command's name for logs ("SET_X"), or "0x.." for a code the protocol does not have.
std::string CommandName(std::uint8_t code);

// Field offsets, one namespace per report. Only what the controller reads or writes.
namespace getinfo {
constexpr std::size_t Mode = 3;         // uint8: 0 application, 1 boot loader
constexpr std::size_t AppVersion = 16;  // uint32
constexpr std::size_t BootVersion = 20; // uint32
constexpr std::size_t AppSig = 24;      // 4 x uint32
constexpr std::size_t BootSig = 40;     // 4 x uint32
} // namespace getinfo

namespace flash {
constexpr std::size_t WriteLength = 3;  // uint8: data bytes of a FLASH_WRITE
constexpr std::size_t EraseStart = 4;   // uint32
constexpr std::size_t EraseSize = 8;    // uint32
constexpr std::size_t WriteAddress = 4; // uint32
constexpr std::size_t WriteData = 8;    // the data bytes
constexpr std::uint32_t WriteMax = 56;
} // namespace flash

namespace setx {
constexpr std::size_t LeftLimit = 4;   // int32
constexpr std::size_t RightLimit = 8;  // int32
constexpr std::size_t Target = 12;     // int32
constexpr std::size_t Power = 16;      // uint16, drive power x 5 (0..5000)
constexpr std::size_t Speed = 18;      // uint16 speed word
constexpr std::size_t StepPower = 20;  // uint8
constexpr std::size_t Driver = 21;     // uint8
constexpr std::size_t Tracker = 22;    // uint8: 1 tracker on
constexpr std::size_t Move = 23;       // uint8: 1 move to Target
constexpr std::size_t Position = 24;   // int32 (reply)
constexpr std::size_t StepPeriod = 28; // uint16 microseconds (reply)
constexpr std::size_t Zero = 37;       // uint8: 1 take the present position as zero
constexpr std::size_t ModeId = 41;     // uint8: 1 single, 2 dual, 3 stepper
constexpr std::size_t Jog = 48;        // uint8: 0 none, 1 towards +X, 2 towards -X
} // namespace setx

namespace sety {
constexpr std::size_t Position = 4; // int32 (reply)
constexpr std::size_t Move = 8;     // uint8: 1 move to Target
constexpr std::size_t Target = 12;  // int32
constexpr std::size_t Jog = 25;     // uint8: 0 none, 1 towards +Y, 2 towards -Y
constexpr std::size_t Ready = 26;   // uint8 (reply): 1 a step jog is accepted
constexpr std::size_t Zero = 27;    // uint8: 1 take the present position as zero
} // namespace sety

namespace setparam {
constexpr std::size_t Light1 = 4;     // uint16
constexpr std::size_t Light2 = 6;     // uint16
constexpr std::size_t LedInvert = 10; // uint8
constexpr std::size_t LedPhase = 11;  // uint8
constexpr std::size_t Frequency = 12; // int32 Hz
constexpr std::size_t PinIndex = 16;  // uint8 0..21
constexpr std::size_t PinEntry = 17;  // 6 x uint8: port, pin, mode, output, pull, used
} // namespace setparam

namespace setlaser {
constexpr std::size_t Pwm = 4;       // int16 0..1000
constexpr std::size_t Frequency = 8; // int32 Hz
} // namespace setlaser

namespace trackdata {
constexpr std::size_t Position = 4;   // int32
constexpr std::size_t StepPeriod = 8; // uint16 microseconds, 0 standing
constexpr std::size_t Power = 10;     // int16 drive power x 50 (5000 = 100 %)
} // namespace trackdata

namespace tuning {
constexpr std::size_t Count = 4;     // uint16
constexpr std::size_t Values = 6;    // 25 x int16
constexpr int ValuesPerReport = 25;
} // namespace tuning

namespace printcontrol {
constexpr std::size_t Pwm = 6;          // int16 laser PWM 0..1000
constexpr std::size_t StartX = 8;       // int32 laser X of image column 0
constexpr std::size_t StartY = 12;      // int32 laser Y of the first (bottom) row
constexpr std::size_t Width = 16;       // int32 image width in machine units
constexpr std::size_t RunUp = 20;       // int32 X run-up
constexpr std::size_t Status = 24;      // uint8: host 0 start, 3 stop; controller 0 started, else the end
constexpr std::size_t Scale = 25;       // uint8 X scale: stream bits per width unit
constexpr std::size_t Rows = 28;        // int32 row count
constexpr std::size_t PowerLimit = 32;  // uint16 X drive power limit
constexpr std::size_t Speed = 34;       // uint16 speed word
constexpr std::size_t Kp = 36;          // uint8
constexpr std::size_t Ki = 37;          // uint8
} // namespace printcontrol

namespace printdata {
// Controller to host (the request).
constexpr std::size_t Resend = 2;     // uint8: 0 the last chunk was taken, 1 send bytes 20..63 again
constexpr std::size_t Fifo = 3;       // uint8 chunks in the data FIFO
constexpr std::size_t RowsDone = 4;   // int32
constexpr std::size_t StepPeriod = 12; // uint16 X step period in microseconds
constexpr std::size_t RowSlots = 16;  // int8 free places in the row queue
// Host to controller (the reply).
constexpr std::size_t NoData = 2;     // uint8: 0 bytes 20..63 hold a chunk, 1 the stream has ended
constexpr std::size_t RowY = 8;       // int32 laser Y of the next row
constexpr std::size_t Speed = 12;     // uint16 speed word
constexpr std::size_t Pwm = 14;       // int16 laser PWM
constexpr std::size_t NewRow = 16;    // uint8: 1 byte 8 holds the next row
constexpr std::size_t Chunk = 20;     // 44 bytes of the row stream
constexpr std::size_t ChunkSize = 44;
} // namespace printdata

constexpr int kPinCount = 22;
constexpr int kPinEntrySize = 6;

// Little-endian field access; offsets past the report are a programming error.
inline std::uint32_t GetU32(const Report &r, std::size_t at)
{
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
}
inline std::int32_t GetI32(const Report &r, std::size_t at) { return std::int32_t(GetU32(r, at)); }
inline std::uint16_t GetU16(const Report &r, std::size_t at)
{
    return std::uint16_t(r[at] | r[at + 1] << 8);
}
inline std::int16_t GetI16(const Report &r, std::size_t at) { return std::int16_t(GetU16(r, at)); }

inline void PutU32(Report &r, std::size_t at, std::uint32_t v)
{
    r[at] = std::uint8_t(v);
    r[at + 1] = std::uint8_t(v >> 8);
    r[at + 2] = std::uint8_t(v >> 16);
    r[at + 3] = std::uint8_t(v >> 24);
}
inline void PutI32(Report &r, std::size_t at, std::int32_t v) { PutU32(r, at, std::uint32_t(v)); }
inline void PutU16(Report &r, std::size_t at, std::uint16_t v)
{
    r[at] = std::uint8_t(v);
    r[at + 1] = std::uint8_t(v >> 8);
}
inline void PutI16(Report &r, std::size_t at, std::int16_t v) { PutU16(r, at, std::uint16_t(v)); }

// A zero report with the command code set.
inline Report MakeReport(std::uint8_t code)
{
    Report r{};
    r[1] = code;
    return r;
}

// Report from raw bytes (exactly kReportSize of them).
inline Report ReportFrom(const void *data)
{
    Report r;
    std::memcpy(r.data(), data, kReportSize);
    return r;
}

// Lower-case hex of all 64 bytes, no separators.
std::string ToHex(const Report &r);

// Nearest integer, halves to the even neighbour, clamped to the int32 range.
std::int32_t RoundToInt32(double v);

} // namespace zrmsim
