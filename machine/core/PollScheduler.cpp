#include "PollScheduler.h"

namespace zrm {

int TPollScheduler::InfoRetryTicks(int intervalMs)
{
    if (intervalMs < 1)
        intervalMs = 1;
    const int ticks = (kInfoRetryMs + intervalMs - 1) / intervalMs;
    return ticks < 1 ? 1 : ticks;
}

TPollTick TPollScheduler::Tick(const TPollInput &in, int &infoRequestTicks)
{
    TPollTick t;
    if (in.controllerOnline && !in.mcuIdentified) {
        t.action = TPollAction::paRequesting;
        if (++infoRequestTicks >= InfoRetryTicks(in.currentIntervalMs)) {
            infoRequestTicks = 0;
            t.sendGetInfo = true;
        }
        return t;
    }
    switch (PollPhase) {
    case 0:
        t.action = TPollAction::paSetX;
        PollPhase = 1;
        break;
    case 1:
        t.action = TPollAction::paSetY;
        PollPhase = 2;
        break;
    default:
        t.action = TPollAction::paSetParam;
        PollPhase = 0;
        break;
    }
    t.intervalMs = in.trackerActive ? kTrackerIntervalMs : kIntervalMs;
    return t;
}

} // namespace zrm
