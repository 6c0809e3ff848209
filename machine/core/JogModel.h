#pragma once
// The operator's manual motion: the four arrow keys (and the jog buttons, which
// act as those keys) with their press and hold state, the jog step with its
// digit-key divisor, and the jog fields that go into SET_X and SET_Y.
//
// A key counts as held once it has been down longer than 500 ms; the next key
// repeat (the keyboard's own, or the 10 ms timer of a jog button) notices it.
// The report builders sample the keys only when they build a report, so the
// edges of a press are found by comparing the keys with the state the builders
// saw last (JogKeysSeen).
//
// Up is the positive Y direction, right the positive X direction. Everything
// runs on the main thread; the clock is passed in by the caller.
#include "McuReport.h"
#include "ParameterReports.h"

#include <QString>

#include <array>
#include <cstdint>

namespace zrm {

// Virtual-key codes of the jog keys and of the digit keys.
namespace VK {
constexpr int LEFT = 37;
constexpr int UP = 38;
constexpr int RIGHT = 39;
constexpr int DOWN = 40;
constexpr int DIGIT0 = 48; // '0'; '1'..'9' follow
constexpr int DIGIT9 = 57;
} // namespace VK

constexpr bool IsJogKey(int vk) { return vk >= VK::LEFT && vk <= VK::DOWN; }
constexpr bool IsDigitKey(int vk) { return vk >= VK::DIGIT0 && vk <= VK::DIGIT9; }

// A key is held once it has been down for longer than this.
constexpr std::uint32_t kJogHoldMs = 500;

struct TJogKeyState {
    bool Down = false;
    std::uint32_t DownTick = 0; // millisecond count taken at the first key-down
    bool Held = false;

    bool operator==(const TJogKeyState &) const = default;
};

using TJogKeyTable = std::array<TJogKeyState, 255>;

// Set by every manual move command, never cleared; the print view's carriage
// cursor follows the carriage only once the operator has moved it.
extern bool CarriageMovedByUser;

// The step of one axis: the bar position divided by the divisor (truncating
// toward zero), at least 1. A divisor of 0 counts as 1.
int JogStep(int barPosition, int divisor);

// The divisor a digit key's edit holds: its text as an integer, 1 when the text
// is no integer or is 0.
int ParseStepDivisor(const QString &text);

class TJogModel : public TJogFieldWriter {
public:
    TJogModel() = default;

    // ---- Keys ----
    // A key-down of a jog key (a first press or a repeat) at tick nowMs. Sets
    // CarriageMovedByUser. Other keys are ignored; returns whether it was a jog key.
    bool KeyDown(int vk, std::uint32_t nowMs);
    // A key-up of a jog key; returns whether it was a jog key.
    bool KeyUp(int vk);
    // Every jog key up: the continuous jogs stop with the next reports.
    void ReleaseAll();
    // Whether any jog key is down.
    bool AnyDown() const;

    const TJogKeyTable &JogKeys() const { return FJogKeys; }
    const TJogKeyTable &JogKeysSeen() const { return FJogKeysSeen; }
    const TJogKeyState &Key(int vk) const;

    // ---- Step ----
    int JogStepDivisor() const { return FJogStepDivisor; }
    // Sets the divisor; 0 counts as 1.
    void SetJogStepDivisor(int divisor);
    // The bar positions of TBarJampX and TBarJampY.
    void SetJampPositions(int jampX, int jampY);
    int StepX() const { return JogStep(FJampX, FJogStepDivisor); }
    int StepY() const { return JogStep(FJampY, FJogStepDivisor); }

    // ---- Report fields ----
    // SET_X: a rising edge of RIGHT sets target := X + step and the move request,
    // then one of LEFT target := X - step; byte 48 := 1 while RIGHT is held, else 2
    // while LEFT is held, else 0.
    void WriteSetXJog(TMcuReport &setX) override;
    // SET_X: the tracker switched on keeps the X position; switched off, the
    // target returns there (without a move request).
    void WriteSetXTrackerReturn(TMcuReport &setX, bool trackerOn) override;
    // SET_Y: a rising edge of UP (then DOWN) moves by the step, only when the last
    // reply reported readiness (byte 26 = 1); a press while not ready is dropped.
    // Byte 25: 0 when a held key has been released since the last SET_Y, then 1
    // while UP is held, then 2 while DOWN is held; otherwise it keeps its value.
    void WriteSetYJog(TMcuReport &setY) override;

    // The keys of an axis have changed (pressed, held or released) since its
    // report was last built: the change is still to go out.
    bool SetXJogPending() const;
    bool SetYJogPending() const;

    std::int32_t TrackerReturnX() const { return FTrackerReturnX; }
    bool TrackerWasOn() const { return FTrackerWasOn; }

private:
    TJogKeyTable FJogKeys{};
    TJogKeyTable FJogKeysSeen{};
    int FJogStepDivisor = 1;
    int FJampX = 1;
    int FJampY = 1;
    std::int32_t FTrackerReturnX = 0;
    bool FTrackerWasOn = false;
};

} // namespace zrm
