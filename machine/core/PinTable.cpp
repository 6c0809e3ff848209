/*
 * Holds the table of machine signals and turns combo box selections into the controller's pin
 * entries. Two numberings meet here: selections and profiles go by row in kSignals, while the pin
 * table goes by each row's index. LoadPinsSimple maps the first to the second, PinTableBytes
 * flattens the result for sending, and FindPinChange compares two such tables for a change and a
 * pin conflict.
 */
#include "PinTable.h"

namespace zrm
{

namespace
{

// Row order is the order of the profile file and of TPinSelection, so moving a row also moves its
// selection. The first number is the pin table entry; entries 11, 12, 13, 19 and 20 have no row.
constexpr std::array<TPinSignal, kPinSignalCount> kSignals = {{
    {0, "XStep", "PWM L / PWM:", true, ppX},
    {1, "XDir", "PWM R / DIR:", true, ppX},
    {2, "XEn", "ENABLED:", true, ppX},
    {3, "XHMOR", "PWM R HI:", true, ppX},
    {4, "XHMOL", "PWM L HI:", true, ppX},
    {5, "XStepDB25", "STEP:", true, ppX},
    {6, "XDirDB25", "DIR:", true, ppX},
    {7, "XEnDB25", "ENABLED:", true, ppX},
    {17, "XEncA", "ENCODER A:", false, ppX},
    {18, "XEncB", "ENCODER B:", false, ppX},
    {8, "YStep", "STEP:", true, ppY},
    {9, "YDir", "DIR:", true, ppY},
    {10, "YEn", "ENABLED:", true, ppY},
    {14, "LaserPwm", "PWM LASER:", true, ppLedLaser},
    {15, "Led1", "PWM LED1:", true, ppLedLaser},
    {16, "Led2", "PWM LED2:", true, ppLedLaser},
    {21, "LedStatus", "Online LED:", true, ppIndicator},
}};

// The item of a combo, or -1 when the index names none.
int item(int index, TPinField field)
{
    return index >= 0 && index < PinFieldItems(field).size() ? index : -1;
}

// Mode, output and pull are left out because they cannot make two entries collide.
bool samePlace(const TPinSimple &a, const TPinSimple &b)
{
    return a.port == b.port && a.pin == b.pin && a.used == b.used;
}

} // namespace

std::array<TPinEntryBytes, kPinCount> PinTableBytes(const TPinArray &pins)
{
    std::array<TPinEntryBytes, kPinCount> out{};
    for (int i = 0; i < kPinCount; ++i) {
        const TPinSimple &p = pins[i];
        // The order of this list is the byte order on the wire.
        out[i] = {p.port, p.pin, p.mode, p.output, p.pull, p.used};
    }
    return out;
}

const std::array<TPinSignal, kPinSignalCount> &PinSignals()
{
    return kSignals;
}

int PinSignalRow(int entry)
{
    // Row and entry differ after the first eight: entry 17 is row 8.
    for (int row = 0; row < kPinSignalCount; ++row)
        if (kSignals[row].index == entry)
            return row;
    return -1;
}

const QStringList &PinFieldItems(TPinField field)
{
    // The position of an item is what profiles store and the controller's values derive from, so
    // inserting or reordering items changes the meaning of saved files.
    static const QStringList port = {QStringLiteral("Disabled"), QStringLiteral("GPIOA"),
                                     QStringLiteral("GPIOB"), QStringLiteral("GPIOC"),
                                     QStringLiteral("GPIOD")};
    static const QStringList pin = [] {
        QStringList l;
        for (int i = 0; i < 16; ++i)
            l << QString::number(i);
        return l;
    }();
    static const QStringList output = {QStringLiteral("Push-Pull"), QStringLiteral("Open-Drain")};
    static const QStringList pull = {QStringLiteral("No pull"), QStringLiteral("Pull-up"),
                                     QStringLiteral("Pull-down")};
    switch (field) {
    case pfPort:
        return port;
    case pfPin:
        return pin;
    case pfOutput:
        return output;
    case pfPull:
        break;
    }
    return pull;
}

QString PinFieldSuffix(TPinField field)
{
    switch (field) {
    case pfPort:
        return QStringLiteral("Port");
    case pfPin:
        return QStringLiteral("Pin");
    case pfOutput:
        return QStringLiteral("Output");
    case pfPull:
        break;
    }
    return QStringLiteral("Pull");
}

void LoadPinsSimple(TPinArray &pins, const TPinSelection &selection)
{
    // Starting from zeros leaves the entries without a signal unused.
    pins = TPinArray{};
    for (int row = 0; row < kPinSignalCount; ++row) {
        const TPinSignal &s = kSignals[row];
        const auto &sel = selection[row];
        TPinSimple &p = pins[s.index];
        const int port = item(sel[pfPort], pfPort);
        // Item 0 is Disabled, so ports are shifted by one: item 2, GPIOB, is sent as 1. Both
        // Disabled and no selection end in the branch with port 255.
        if (port > 0) {
            p.port = std::uint8_t(port - 1);
            p.used = 1;
        } else {
            p.port = 255;
            p.used = 0;
        }
        // No selection falls back to pin 0, as the field has no value for none.
        p.pin = std::uint8_t(std::max(0, item(sel[pfPin], pfPin)));
        const int output = s.hasOutput ? item(sel[pfOutput], pfOutput) : -1;
        // The input test comes first because output is also -1 for inputs, which would otherwise
        // get mode 0 instead of 2.
        if (!s.hasOutput) {
            p.mode = 2;
            p.output = 0;
        } else if (output < 0) {
            p.mode = 0;
            p.output = 0;
        } else {
            p.mode = 1;
            p.output = std::uint8_t(output);
        }
        p.pull = std::uint8_t(std::max(0, item(sel[pfPull], pfPull)));
    }
}

QString PinPortName(std::uint8_t port)
{
    static const char *const names[] = {"GPIOA", "GPIOB", "GPIOC", "GPIOD"};
    return port < 4 ? QString::fromLatin1(names[port]) : QStringLiteral("Unknown");
}

TPinChange FindPinChange(const TPinArray &now, const TPinArray &saved)
{
    TPinChange change;
    // Only the first difference is reported, so when several entries change at once the later ones
    // are not checked for duplicates.
    for (int i = 0; i < kPinCount; ++i)
        if (!(now[i] == saved[i])) {
            change.changed = i;
            break;
        }
    if (change.changed < 0)
        return change;
    const TPinSimple &c = now[change.changed];
    // An entry that kept its place, or is now unused, cannot bring a new conflict.
    if (samePlace(c, saved[change.changed]) || !c.used)
        return change;
    // If entry 8 moves to GPIOB pin 5 while entry 0 is in use there, changed is 8 and duplicate is
    // 0. Unused entries are skipped, since their port and pin claim nothing.
    for (int i = 0; i < kPinCount; ++i)
        if (i != change.changed && now[i].used && now[i].port == c.port && now[i].pin == c.pin) {
            change.duplicate = i;
            break;
        }
    return change;
}

bool IsValidProfileName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return false;
    // The comparison uses the trimmed name and ignores case, so " PROFILES " is refused too and
    // cannot overwrite the list section.
    for (const char *own : {"setting", "Profiles"})
        if (t.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return false;
    if (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']')))
        return false;
    for (const QChar ch : t)
        if (ch.category() == QChar::Other_Control)
            return false;
    // The length test lets a single quote character through, which would otherwise match as both
    // start and end.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        return false;
    return true;
}

} // namespace zrm
