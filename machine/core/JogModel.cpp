/*
 * Turns key presses into the jog fields of the two axis reports. KeyDown and KeyUp change the
 * current key table; the report writers compare it with a second table of what they saw last,
 * write one step for a new press and a continuous jog for a held key, then copy the state across.
 * SET_X settles RIGHT and LEFT, SET_Y settles UP and DOWN, so neither report uses up the other's
 * edges.
 */
#include "JogModel.h"

#include "McuCommands.h"

namespace zrm {

bool CarriageMovedByUser = false;

int JogStep(int barPosition, int divisor)
{
    if (divisor == 0)
        divisor = 1;
    // Widened first because INT_MIN / -1 does not fit an int. A quotient such as 5 / 10 = 0, or a
    // negative one, becomes step 1.
    const long long step = static_cast<long long>(barPosition) / divisor;
    if (step < 1)
        return 1;
    return step > INT32_MAX ? INT32_MAX : int(step);
}

int ParseStepDivisor(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value == 0)
        return 1;
    return value;
}

bool TJogModel::KeyDown(int vk, std::uint32_t nowMs)
{
    if (!IsJogKey(vk))
        return false;
    CarriageMovedByUser = true;
    TJogKeyState &k = FJogKeys[vk];
    // A repeat leaves DownTick at the first press. The unsigned subtraction survives a wrap of the
    // millisecond count: from 0xFFFFFF00 to 0x00000100 is 512 ms, past the 500 limit.
    if (!k.Down) {
        k.Down = true;
        k.DownTick = nowMs;
        k.Held = false;
    } else if (!k.Held && std::uint32_t(nowMs - k.DownTick) > kJogHoldMs) {
        k.Held = true;
    }
    return true;
}

bool TJogModel::KeyUp(int vk)
{
    if (!IsJogKey(vk))
        return false;
    TJogKeyState &k = FJogKeys[vk];
    if (k.Down)
        k = TJogKeyState{};
    return true;
}

void TJogModel::ReleaseAll()
{
    for (int vk = VK::LEFT; vk <= VK::DOWN; ++vk)
        FJogKeys[vk] = TJogKeyState{};
}

bool TJogModel::AnyDown() const
{
    for (int vk = VK::LEFT; vk <= VK::DOWN; ++vk)
        if (FJogKeys[vk].Down)
            return true;
    return false;
}

const TJogKeyState &TJogModel::Key(int vk) const
{
    // An index outside the table gets a default key, up and not held, so the returned reference
    // stays valid.
    static const TJogKeyState none;
    return vk >= 0 && vk < int(FJogKeys.size()) ? FJogKeys[vk] : none;
}

void TJogModel::SetJogStepDivisor(int divisor)
{
    FJogStepDivisor = divisor == 0 ? 1 : divisor;
}

void TJogModel::SetJampPositions(int jampX, int jampY)
{
    FJampX = jampX;
    FJampY = jampY;
}

// Both targets start from the position read before the writes. When RIGHT and LEFT go down between
// the same two reports, the LEFT block runs last and its target stands: at position 1000 with step
// 50, that is 950.
void TJogModel::WriteSetXJog(TMcuReport &r)
{
    const long long x = r.GetI32(SetX::Position);
    const long long s = StepX();
    auto rising = [this](int vk) { return !FJogKeysSeen[vk].Down && FJogKeys[vk].Down; };
    if (rising(VK::RIGHT)) {
        r.PutI32(SetX::Target, ClampI32(x + s));
        r.PutU8(SetX::Move, 1);
    }
    if (rising(VK::LEFT)) {
        r.PutI32(SetX::Target, ClampI32(x - s));
        r.PutU8(SetX::Move, 1);
    }
    // The edges are used up here, after both tests; without the copy one press would step again
    // with the next report.
    for (int vk : {VK::RIGHT, VK::LEFT}) {
        FJogKeysSeen[vk].Down = FJogKeys[vk].Down;
        FJogKeysSeen[vk].Held = FJogKeys[vk].Held;
    }

    std::uint8_t jog = 0;
    if (FJogKeys[VK::RIGHT].Held)
        jog = 1;
    else if (FJogKeys[VK::LEFT].Held)
        jog = 2;
    r.PutU8(SetX::Jog, jog);
}

bool TJogModel::SetXJogPending() const
{
    for (int vk : {VK::RIGHT, VK::LEFT})
        if (FJogKeysSeen[vk].Down != FJogKeys[vk].Down || FJogKeysSeen[vk].Held != FJogKeys[vk].Held)
            return true;
    return false;
}

bool TJogModel::SetYJogPending() const
{
    for (int vk : {VK::UP, VK::DOWN})
        if (FJogKeysSeen[vk].Down != FJogKeys[vk].Down || FJogKeysSeen[vk].Held != FJogKeys[vk].Held)
            return true;
    return false;
}

// Acts on a change of trackerOn, so repeated calls with the same value write nothing.
void TJogModel::WriteSetXTrackerReturn(TMcuReport &r, bool trackerOn)
{
    if (trackerOn && !FTrackerWasOn)
        FTrackerReturnX = r.GetI32(SetX::Position);
    else if (!trackerOn && FTrackerWasOn)
        r.PutI32(SetX::Target, FTrackerReturnX);
    FTrackerWasOn = trackerOn;
}

void TJogModel::WriteSetYJog(TMcuReport &r)
{
    const long long y = r.GetI32(SetY::Position);
    const long long s = StepY();
    const bool ready = r.GetU8(SetY::Ready) == 1;
    auto step = [&](int vk, long long target) {
        // The edge is taken whether or not the step goes out: a press while the
        // axis is not ready is dropped, not kept for later.
        const bool rising = !FJogKeysSeen[vk].Down && FJogKeys[vk].Down;
        FJogKeysSeen[vk].Down = FJogKeys[vk].Down;
        if (rising && ready) {
            r.PutU8(SetY::Jog, 0);
            r.PutI32(SetY::Target, ClampI32(target));
            r.PutU8(SetY::Move, 1);
        }
    };
    step(VK::UP, y + s);
    step(VK::DOWN, y - s);

    // A release first, then the keys still held: releasing one key while the
    // other stays held keeps the other's jog going.
    for (int vk : {VK::UP, VK::DOWN})
        if (FJogKeysSeen[vk].Held && !FJogKeys[vk].Held)
            r.PutU8(SetY::Jog, 0);
    if (FJogKeys[VK::UP].Held)
        r.PutU8(SetY::Jog, 1);
    if (FJogKeys[VK::DOWN].Held)
        r.PutU8(SetY::Jog, 2);
    FJogKeysSeen[VK::UP].Held = FJogKeys[VK::UP].Held;
    FJogKeysSeen[VK::DOWN].Held = FJogKeys[VK::DOWN].Held;
}

} // namespace zrm
