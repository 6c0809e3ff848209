#pragma once
// The laser outside a print job: the SET_LASER report, the power scale, the
// on-time and test-flash tables, and the laser-off guard.
//
// TLaserControl is the link's laser source. Every SET_LASER goes through
// SendSetLaser, which writes the report's own fields into its buffer and sends
// it. The guard is armed whenever a report that switches the laser on goes out
// (laser on, a test flash, and the print job's start, which calls NoteLaserOn)
// and disarmed once a report with PWM 0 has been sent. When the controller goes
// off line the laser is in an unknown state: the panel is told to end its
// laser-on without sending anything, and once the controller is back on line
// and identified an armed guard sends SET_LASER with PWM 0 before anything else.
// Everything runs on the main thread.
#include "McuReport.h"
#include "ReportTargets.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zrm
{

class TMachineLink;

// SET_LASER (0x11), host to controller.
namespace SetLaser
{
constexpr std::size_t Pwm = 4;       // int16, 0..1000; 0 switches the laser off
constexpr std::size_t Frequency = 8; // int32, PWM frequency in Hz
} // namespace SetLaser

struct TLaserFrequency {
    const char *caption;
    std::int32_t hz;
};
// The PWM frequencies by item of CBoxLazerLightFreq.
const std::array<TLaserFrequency, 8> &LaserFrequencyTable();
// The frequency of an item; an item outside the table counts as item 0.
std::int32_t LaserFrequencyOfItem(int item);

// Laser-on time by item of CBoxFlash in ms; 0 is "constant" (on until switched off).
const std::array<int, 5> &FlashModeDurations();
// Test-flash length by item of CBoxFlashLazer in ms (the fifth lasts 25 ms, as captioned).
const std::array<int, 5> &FlashTestDurations();
// The duration of an item of one of the two tables; an item outside it counts as item 0.
int DurationOfItem(const std::array<int, 5> &table, int item);

// Power position 0..100 to PWM 0..1000: linear Round(p x 10), square-law
// Round(min(100, (p / 100)^2 x 100) x 10); a position at or below 0 gives 0.
int CalcLaserPWM(int position, bool squareLaw);
// A PWM as the percentage the power labels show: "%0.1f %%" of PWM / 10.
QString LaserPowerText(int pwm);

class TLaserControl : public TLaserSource
{
public:
    std::int32_t LaserFrequencyHz(int item) override { return LaserFrequencyOfItem(item); }
    void ControllerOffline(TMachineLink &link) override;
    void ControllerIdentified(TMachineLink &link) override;

    // Writes the PWM (and the frequency, when given) into the SET_LASER buffer and
    // sends it; the result of WriteHID. A PWM above 0 arms the guard (also when the
    // send fails: the laser's state is not known then); a PWM 0 that was sent disarms it.
    bool SendSetLaser(TMachineLink &link, int pwm, std::optional<std::int32_t> frequencyHz = std::nullopt);
    // A report of another command switched the laser on (the print job's start).
    void NoteLaserOn() { m_armed = true; }
    bool GuardArmed() const { return m_armed; }

    // A print is starting: a running laser-on or test flash ends first.
    void EndForPrint();

    // Set by the laser panel: end a laser-on without sending (off line), and end it
    // switching the laser off (a print start).
    std::function<void()> OnControllerOffline;
    std::function<void()> OnEndForPrint;

private:
    bool m_armed = false;
};

} // namespace zrm
