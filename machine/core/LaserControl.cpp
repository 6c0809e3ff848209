/*
 * Maps panel choices and power positions to numbers and sends them as SET_LASER. SendSetLaser
 * keeps the armed flag that ControllerIdentified reads to switch the laser off after a reconnect;
 * the two hook methods just call what the panel has installed, if anything.
 */
#include "LaserControl.h"

#include "Format.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "Round.h"

#include <algorithm>

namespace zrm
{

const std::array<TLaserFrequency, 8> &LaserFrequencyTable()
{
    static const std::array<TLaserFrequency, 8> table = {{
        {"119 kHz", 119000},
        {"100 kHz", 100000},
        {"50 kHz", 50000},
        {"20 kHz", 20000},
        {"10 kHz", 10000},
        {"5 kHz", 5000},
        {"2 kHz", 2000},
        {"1 kHz", 1000},
    }};
    return table;
}

std::int32_t LaserFrequencyOfItem(int item)
{
    const auto &t = LaserFrequencyTable();
    return t[item >= 0 && item < int(t.size()) ? std::size_t(item) : 0].hz;
}

const std::array<int, 5> &FlashModeDurations()
{
    static const std::array<int, 5> table = {0, 1000, 500, 100, 10};
    return table;
}

const std::array<int, 5> &FlashTestDurations()
{
    static const std::array<int, 5> table = {500, 200, 100, 50, 25};
    return table;
}

int DurationOfItem(const std::array<int, 5> &table, int item)
{
    return table[item >= 0 && item < int(table.size()) ? std::size_t(item) : 0];
}

// Position 50 gives 500 on the linear scale, but 0.5 x 0.5 x 100 = 25 percent, so 250, on the
// square-law one.
int CalcLaserPWM(int position, bool squareLaw)
{
    if (!squareLaw)
        return int(Round(position / 100.0 * 1000.0));
    double v = 0;
    if (position > 0) {
        const double p = position / 100.0;
        v = p * p * 100.0;
    }
    // Caps the square at full power: position 120 would give 144 percent.
    v = std::min(v, 100.0);
    return int(Round(v / 100.0 * 1000.0));
}

QString LaserPowerText(int pwm)
{
    return Format(QStringLiteral("%0.1f %%"), {pwm / 1000.0 * 100.0});
}

bool TLaserControl::SendSetLaser(TMachineLink &link, int pwm, std::optional<std::int32_t> frequencyHz)
{
    TMcuReport &r = link.ReportBuffers[Cmd::SET_LASER];
    r.SetCommand(Cmd::SET_LASER);
    r.PutI16(SetLaser::Pwm, std::int16_t(std::clamp(pwm, 0, 1000)));
    // Without a frequency the buffer keeps the one it already holds.
    if (frequencyHz)
        r.PutI32(SetLaser::Frequency, *frequencyHz);
    // Arming comes before the send and disarming needs a successful one, so a failed switch-off
    // leaves an armed guard for ControllerIdentified to act on.
    if (pwm > 0)
        m_armed = true;
    const bool sent = link.WriteHID(r);
    if (sent && pwm <= 0)
        m_armed = false;
    return sent;
}

void TLaserControl::ControllerOffline(TMachineLink &)
{
    if (OnControllerOffline)
        OnControllerOffline();
}

void TLaserControl::ControllerIdentified(TMachineLink &link)
{
    if (m_armed)
        SendSetLaser(link, 0);
}

void TLaserControl::EndForPrint()
{
    if (OnEndForPrint)
        OnEndForPrint();
}

} // namespace zrm
