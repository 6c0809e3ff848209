#pragma once
// TPollGate: the one way the poll timer is switched on.
//
// Work that must not be interleaved with the periodic SET_X / SET_Y / SET_PARAM
// reports (a firmware transfer, the tuning-table upload, the link speed test, a
// laser test pulse) holds the poll by its reason. A request to run the poll
// starts the timer only while the controller is on line and nothing holds it;
// releasing the last hold runs it again. Whatever ends the connection (going
// off line, a reconnect) stops the timer and clears every hold, so nothing stays
// held across a lost link.
// Main thread only.
#include <cstdint>
#include <functional>

namespace zrm
{

enum class TPollHold : std::uint8_t {
    Firmware = 1,
    TuningUpload = 2,
    SpeedTest = 4,
    LaserPulse = 8,
    Printing = 16,
};

class TPollGate
{
public:
    // setTimer switches the poll timer; online tells whether the controller is on line.
    TPollGate(std::function<void(bool)> setTimer, std::function<bool()> online)
        : m_setTimer(std::move(setTimer)), m_online(std::move(online))
    {
    }

    // Poll on, when on line and nothing holds it.
    void On();
    // Poll off (holds are kept).
    void Off();
    // Stops the poll and keeps it stopped for this reason.
    void Hold(TPollHold reason);
    // Drops the reason; the poll runs again when nothing else holds it.
    void Release(TPollHold reason);
    // The connection ended (off line or a reconnect): poll off, every hold dropped.
    void ControllerOffline();

    bool Held(TPollHold reason) const { return (m_holds & std::uint8_t(reason)) != 0; }
    bool AnyHold() const { return m_holds != 0; }

private:
    std::function<void(bool)> m_setTimer;
    std::function<bool()> m_online;
    std::uint8_t m_holds = 0;
};

} // namespace zrm
