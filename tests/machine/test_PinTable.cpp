// The pin table from the combo box items, the duplicate-pin check and the
// profile names a profile file can hold.
#include "PinTable.h"

#include <gtest/gtest.h>

using namespace zrm;

namespace
{

TPinSelection nothingSelected()
{
    TPinSelection sel;
    for (auto &row : sel)
        row.fill(-1);
    return sel;
}

int row(const char *key)
{
    for (int r = 0; r < kPinSignalCount; ++r)
        if (QLatin1String(PinSignals()[r].key) == QLatin1String(key))
            return r;
    ADD_FAILURE() << key;
    return 0;
}

TPinSimple entry(std::uint8_t port, std::uint8_t pin, std::uint8_t mode, std::uint8_t output,
                 std::uint8_t pull, std::uint8_t used)
{
    return {port, pin, mode, output, pull, used};
}

} // namespace

TEST(PinTable, SignalsSitOnTheirFixedEntries)
{
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 17, 18, 8, 9, 10, 14, 15, 16, 21};
    for (int r = 0; r < kPinSignalCount; ++r) {
        EXPECT_EQ(PinSignals()[r].index, expected[r]) << PinSignals()[r].key;
        EXPECT_EQ(PinSignalRow(expected[r]), r);
        EXPECT_EQ(PinSignals()[r].hasOutput, expected[r] != 17 && expected[r] != 18);
    }
    for (int unused : {11, 12, 13, 19, 20})
        EXPECT_EQ(PinSignalRow(unused), -1);
}

TEST(PinTable, LoadPinsSimpleFromComboItems)
{
    struct Case {
        const char *signal;
        std::array<int, 4> items; // port, pin, output, pull
        TPinSimple expected;
    };
    const Case cases[] = {
        {"XStep", {1, 3, 0, 1}, entry(0, 3, 1, 0, 1, 1)},       // GPIOA 3 push-pull pull-up
        {"YDir", {4, 15, 1, 2}, entry(3, 15, 1, 1, 2, 1)},      // GPIOD 15 open-drain pull-down
        {"Led1", {0, 7, 1, 0}, entry(255, 7, 1, 1, 0, 0)},      // "Disabled": no port, not used
        {"Led2", {-1, -1, -1, -1}, entry(255, 0, 0, 0, 0, 0)},  // nothing selected
        {"LaserPwm", {9, 99, 5, 7}, entry(255, 0, 0, 0, 0, 0)}, // indexes outside the lists
        {"XEncA", {2, 5, 1, 1}, entry(1, 5, 2, 0, 1, 1)},       // input: mode 2 whatever the output says
        {"XEncB", {3, 0, -1, 0}, entry(2, 0, 2, 0, 0, 1)},
        {"LedStatus", {2, 13, 0, 0}, entry(1, 13, 1, 0, 0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal);
        TPinSelection sel = nothingSelected();
        sel[row(c.signal)] = c.items;
        TPinArray pins;
        pins.fill(entry(9, 9, 9, 9, 9, 9)); // every byte is rebuilt
        LoadPinsSimple(pins, sel);
        const int index = PinSignals()[row(c.signal)].index;
        EXPECT_EQ(pins[index], c.expected);
        for (int unused : {11, 12, 13, 19, 20})
            EXPECT_EQ(pins[unused], TPinSimple{}) << unused;
        const auto bytes = PinTableBytes(pins);
        const TPinSimple &e = c.expected;
        EXPECT_EQ(bytes[index], (TPinEntryBytes{e.port, e.pin, e.mode, e.output, e.pull, e.used}));
    }
}

TEST(PinTable, ChangeAndDuplicateCheck)
{
    TPinSelection base = nothingSelected();
    for (auto &r : base)
        r = {0, 0, 0, 0};
    base[row("YStep")] = {2, 5, 0, 0}; // GPIOB 5
    base[row("YDir")] = {2, 5, 0, 0};  // the same pin, already in the table
    base[row("XEn")] = {1, 5, 0, 0};   // GPIOA 5
    TPinArray saved;
    LoadPinsSimple(saved, base);

    struct Case {
        const char *what;
        const char *signal;
        std::array<int, 4> items;
        int changed;
        int duplicate;
    };
    const Case cases[] = {
        {"nothing changed", "XStep", {0, 0, 0, 0}, -1, -1},
        {"GPIOB 5 onto X step: first used entry on it", "XStep", {2, 5, 0, 0}, 0, 8},
        {"GPIOC 5: free", "XStep", {3, 5, 0, 0}, 0, -1},
        {"pin 5 while disabled", "XStep", {0, 5, 0, 0}, 0, -1},
        {"pull of a shared pin only", "YDir", {2, 5, 0, 1}, 9, -1},
        {"output of a shared pin only", "YDir", {2, 5, 1, 0}, 9, -1},
        {"GPIOA 5 onto the status LED: X enable has it", "LedStatus", {1, 5, 0, 0}, 21, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TPinSelection sel = base;
        sel[row(c.signal)] = c.items;
        TPinArray now;
        LoadPinsSimple(now, sel);
        const TPinChange change = FindPinChange(now, saved);
        EXPECT_EQ(change.changed, c.changed);
        EXPECT_EQ(change.duplicate, c.duplicate);
    }
    // Push-Pull chosen on an output box that had no selection: only mode differs.
    TPinSelection none = base;
    none[row("Led1")][pfOutput] = -1;
    TPinArray before, after;
    LoadPinsSimple(before, none);
    none[row("Led1")][pfOutput] = 0;
    LoadPinsSimple(after, none);
    EXPECT_EQ(FindPinChange(after, before).changed, 15);

    // The first differing entry counts, even when a later one is the duplicate.
    TPinSelection two = base;
    two[row("XStep")] = {3, 1, 0, 0};
    two[row("Led1")] = {2, 5, 0, 0};
    TPinArray now;
    LoadPinsSimple(now, two);
    EXPECT_EQ(FindPinChange(now, saved).changed, 0);
    EXPECT_EQ(FindPinChange(now, saved).duplicate, -1);
}

TEST(PinTable, PortNames)
{
    EXPECT_EQ(PinPortName(0), "GPIOA");
    EXPECT_EQ(PinPortName(3), "GPIOD");
    EXPECT_EQ(PinPortName(4), "Unknown");
    EXPECT_EQ(PinPortName(255), "Unknown");
}

TEST(PinTable, ProfileNames)
{
    struct Case {
        const char *name;
        bool valid;
    };
    const Case cases[] = {
        {"STM32G431CBTx", true},
        {"my board 2", true},
        {"  padded  ", true},
        {"say \"hi\" there", true},
        {"", false},
        {"   ", false},
        {"[setting]", false},
        {"[PROFILES]", false},
        {"[profiles]", false},
        {"setting", false}, // the file's own sections, any case, trimmed
        {" Setting ", false},
        {"profiles", false},
        {"Profiles", false},
        {"settings", true},
        {"a[b", false}, // a section line cannot hold brackets
        {"a]b", false},
        {"tab\there", false}, // nor control characters
        {"line\nbreak", false},
        {"\"quoted\"", false}, // enclosing quotes are stripped on read
        {"\"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidProfileName(QString::fromUtf8(c.name)), c.valid) << c.name;
}
