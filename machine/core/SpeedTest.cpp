/*
 * Starts and ends the link speed test and turns the link's report counter into the displayed rate.
 */
#include "SpeedTest.h"

#include "Format.h"
#include "MachineLink.h"
#include "McuCommands.h"

namespace zrm
{

void TSpeedTest::CBSpeedTestClick(TMachineLink &link, bool checked)
{
    TMcuReport &r = link.ReportBuffers[Cmd::SPEED_TEST];
    r.SetCommand(Cmd::SPEED_TEST);
    // The hold comes before the write and the release after it, so the poll is still stopped when
    // the test report goes out.
    if (checked)
        link.PollGate().Hold(TPollHold::SpeedTest);
    link.WriteHID(r);
    if (!checked)
        link.PollGate().Release(TPollHold::SpeedTest);
}

TSpeedTest::TTexts TSpeedTest::TimerSeppedTestTimer(TMachineLink &link, std::optional<int> trackFps,
                                                    bool checked, const TTextLookup &lookup)
{
    // Taking and zeroing the count makes it cover just the time since the last call, so the
    // caller's period sets the unit.
    F_FPS = link.F_FPS_COUNTER;
    link.F_FPS_COUNTER = 0;
    TTexts t;
    if (trackFps)
        t.Panel = QStringLiteral("Track FPS: %1, Local FPS: %2").arg(*trackFps).arg(F_FPS);
    else
        t.Panel = QStringLiteral("Local FPS: %1").arg(F_FPS);
    if (checked) {
        const QString key = QStringLiteral("Speed_d_FPS");
        t.Info = Format(lookup ? lookup(key) : key, {F_FPS});
    } else {
        t.Info = IdleInfo();
    }
    return t;
}

} // namespace zrm
