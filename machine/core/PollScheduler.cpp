/*
 * Chooses one action per tick by the order of its checks: identification, then the operator's
 * changes, then waiting for owed replies, and last the rotating phase. Moving the wait above the
 * operator's changes would delay them behind a slow controller.
 */
#include "PollScheduler.h"

namespace zrm {

int TPollScheduler::InfoRetryTicks(int intervalMs)
{
    if (intervalMs < 1)
        intervalMs = 1;
    // Rounds up so that the wait is not cut short: 10 ms gives 40 ticks, and 150 ms gives 3 rather
    // than 2.
    const int ticks = (kInfoRetryMs + intervalMs - 1) / intervalMs;
    return ticks < 1 ? 1 : ticks;
}

TPollTick TPollScheduler::Tick(const TPollInput &in, int &infoRequestTicks)
{
    TPollTick t;
    if (in.controllerOnline && !in.mcuIdentified) {
        t.action = TPollAction::paRequesting;
        const int retry = InfoRetryTicks(in.currentIntervalMs);
        if (++infoRequestTicks >= retry) {
            if (in.awaitingReplies) {
                infoRequestTicks = retry; // due: goes once nothing is owed
            } else {
                infoRequestTicks = 0;
                t.sendGetInfo = true;
            }
        }
        return t;
    }
    t.intervalMs = in.trackerActive ? kTrackerIntervalMs : kIntervalMs;
    // With both axes pending X goes first, and Y waits for a later tick.
    if (in.jogX) {
        t.action = TPollAction::paSetX;
        return t;
    }
    if (in.jogY) {
        t.action = TPollAction::paSetY;
        return t;
    }
    if (in.paramChanged) {
        t.action = TPollAction::paSetParam;
        return t;
    }
    if (in.awaitingReplies) {
        t.action = TPollAction::paWaiting;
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
    return t;
}

} // namespace zrm
