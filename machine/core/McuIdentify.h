#pragma once
// Which controller answered: the chip and board named by the signature words of
// a GET_INFO reply, and the texts of the controller state panel.
#include "McuReport.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace zrm {

// Four signature words, the chip code first.
using TMcuSignature = std::array<std::uint32_t, 4>;

struct TMcuModelRow {
    const char *name;
    TMcuSignature boot;
    TMcuSignature app;
};

// The known chips and boards, in the order they are matched.
const std::vector<TMcuModelRow> &McuModelTable();
// The name when no row matches.
QString UnknownMcuName();

// The fields of a GET_INFO reply (code 0x15) that the program reads.
namespace GetInfo {
constexpr std::size_t Mode = 3;         // uint8: 0 the application runs, 1 the boot loader
constexpr std::size_t AppVersion = 16;  // uint32
constexpr std::size_t BootVersion = 20; // uint32
constexpr std::size_t AppSignature = 24;  // 4 x uint32
constexpr std::size_t BootSignature = 40; // 4 x uint32
} // namespace GetInfo

struct TMcuInfo {
    std::uint8_t mode = 0;
    std::uint32_t appVersion = 0;
    std::uint32_t bootVersion = 0;
    TMcuSignature appSignature{};
    TMcuSignature bootSignature{};
};

TMcuInfo ReadMcuInfo(const TMcuReport &getInfo);

// The model name: the first row whose Boot words equal the reported Boot
// signature or whose App words equal the reported App signature, with the
// F103 Boot row tried first, then the F103 App row, then the others in table
// order. "Unknown MCU" when none matches.
QString IdentifyMcuModel(const TMcuReport &getInfo);

// SSPanel1 after identification: "<model> - App ver: 7, Boot ver: 3" in
// application mode, "<model> - Boot mode (App ver: 7, Boot ver: 3)" in the boot loader;
// empty for a mode the controller does not have.
QString McuStatusText(const QString &model, const TMcuInfo &info);

} // namespace zrm
