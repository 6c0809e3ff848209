#pragma once
// The controller's pin table: which GPIO port and pin, output type and pull
// resistor each machine signal uses.
//
// The port pages show each signal as a row of four combo boxes (port, pin,
// output, pull; the encoder inputs have no output box). Their item indexes are
// what a pin profile stores, and LoadPinsSimple turns them into the 22 entries
// that SET_PARAM carries to the controller, one per report.
#include "ParameterReports.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace zrm
{

// One pin entry, in the byte order of SET_PARAM.
struct TPinSimple {
    std::uint8_t port = 0;   // 0 GPIOA .. 3 GPIOD; 255 without a port
    std::uint8_t pin = 0;    // 0..15
    std::uint8_t mode = 0;   // 2 no output setting (inputs); 1 output chosen; 0 none chosen
    std::uint8_t output = 0; // 0 Push-Pull, 1 Open-Drain
    std::uint8_t pull = 0;   // 0 none, 1 pull-up, 2 pull-down
    std::uint8_t used = 0;   // 1 when a port is assigned
    bool operator==(const TPinSimple &) const = default;
};
using TPinArray = std::array<TPinSimple, kPinCount>;

// The entries as SET_PARAM sends them.
std::array<TPinEntryBytes, kPinCount> PinTableBytes(const TPinArray &pins);

// The four combo boxes of a signal row.
enum TPinField { pfPort, pfPin, pfOutput, pfPull };
constexpr int kPinFieldCount = 4;

// The page of the port settings a row sits on.
enum TPinPage { ppX, ppY, ppLedLaser, ppIndicator };

struct TPinSignal {
    int index;           // entry in the pin table
    const char *key;     // control and file key stem: CBox<key>Port, <key>Port
    const char *caption; // row caption
    bool hasOutput;      // false for the encoder inputs
    TPinPage page;
};
constexpr int kPinSignalCount = 17;
// The signals in the order of the profile file.
const std::array<TPinSignal, kPinSignalCount> &PinSignals();
// The row of a table entry, or -1 for an entry of no signal.
int PinSignalRow(int entry);

// The combo box items of a field ("Disabled", "GPIOA".. for the port).
const QStringList &PinFieldItems(TPinField field);
// "Port", "Pin", "Output" or "Pull": the name suffix of the field's combo and key.
QString PinFieldSuffix(TPinField field);

// The item index of every combo box, -1 where none is selected; the output
// index of a row without an output box is ignored.
using TPinSelection = std::array<std::array<int, kPinFieldCount>, kPinSignalCount>;

// Builds the pin table from the combo box items (all zero for the entries of no signal).
void LoadPinsSimple(TPinArray &pins, const TPinSelection &selection);

// "GPIOA".."GPIOD", "Unknown" for any other port value.
QString PinPortName(std::uint8_t port);

// The result of comparing a new pin table with the saved one.
struct TPinChange {
    int changed = -1;   // first entry that differs, -1 when none
    int duplicate = -1; // first other used entry on the changed entry's port and pin, -1 when none
};
// An entry counts as changed when port, pin, mode, output, pull or used differ;
// only a change of port, pin or used of an entry now in use is checked for a duplicate.
TPinChange FindPinChange(const TPinArray &now, const TPinArray &saved);

// A name a pin profile may have: not blank, not one of the file's own sections
// ("setting", "Profiles", also bracketed, any case), and one an INI line can hold
// (no "[" or "]", no control character, not enclosed in double quotes).
bool IsValidProfileName(const QString &name);

} // namespace zrm
