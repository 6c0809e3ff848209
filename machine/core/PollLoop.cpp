/*
 * Turns one timer tick into at most one report. It gathers the link state, the pending jog keys
 * and any parameter change into a TPollInput, lets the scheduler choose the action, and carries
 * that out through the link. Settings are read through the source callbacks during the tick, so a
 * report carries their current values. Nothing here touches the timer itself: the caller has to
 * apply the interval in the returned tick.
 */
#include "PollLoop.h"

#include "McuCommands.h"

#include <algorithm>
#include <optional>

namespace zrm {

TPollLoop::TPollLoop(TMachineLink &link, TJogModel &jog, TSources sources)
    : m_link(link), m_jog(jog), m_src(std::move(sources))
{
}

bool TPollLoop::ParamFieldsChanged(const TMcuReport &lastSent, const TSetParamSettings &settings)
{
    // Before the first one the poll's own turn brings them.
    if (lastSent.Command() != Cmd::SET_PARAM)
        return false;
    // Building over a copy of the last report keeps the bytes the builder leaves alone equal. Only
    // the three ranges compared below count, so a change elsewhere, such as the blink phase, sends
    // nothing early.
    TMcuReport next = lastSent;
    BuildSET_PARAM(next, settings, 0);
    const auto same = [&](std::size_t at, std::size_t len) {
        return std::equal(next.data() + at, next.data() + at + len, lastSent.data() + at);
    };
    return !same(SetParam::Light1, 4) || !same(SetParam::LedInvert, 1) || !same(SetParam::Frequency, 4);
}

TPollTick TPollLoop::Tick(int currentIntervalMs)
{
    TPollInput in;
    in.controllerOnline = m_link.ControllerOnline();
    in.mcuIdentified = m_link.McuIdentified();
    in.trackerActive = m_src.trackerActive && m_src.trackerActive();
    in.currentIntervalMs = currentIntervalMs;
    in.awaitingReplies = !m_link.PollMaySend();
    in.jogX = m_jog.SetXJogPending();
    in.jogY = m_jog.SetYJogPending();
    // Only read while the phase waits: otherwise SET_PARAM is at most two ticks away.
    std::optional<TSetParamSettings> param;
    if (in.awaitingReplies && in.controllerOnline && in.mcuIdentified) {
        param = m_src.setParam ? m_src.setParam() : TSetParamSettings{};
        param->LedBlinkPhase = m_link.LedBlinkPhase;
        in.paramChanged = ParamFieldsChanged(m_link.ReportBuffers[Cmd::SET_PARAM], *param);
    }

    // The tick count belongs to the link and is passed by reference, so the scheduler advances or
    // restarts it in place.
    const TPollTick t = m_scheduler.Tick(in, m_link.InfoRequestTicks);
    if (t.action == TPollAction::paRequesting) {
        if (m_src.showRequesting)
            m_src.showRequesting();
        if (t.sendGetInfo) {
            TMcuReport &info = m_link.ReportBuffers[Cmd::GET_INFO];
            info.SetCommand(Cmd::GET_INFO);
            m_link.WriteHID(info);
            ++m_infoRequests;
        }
        return t;
    }

    if (m_src.updatePositions)
        m_src.updatePositions();
    // The jog steps are set before the switch, so they are current when this tick's report is
    // posted; both stay 1 if the source leaves them alone.
    if (m_src.jampPositions) {
        int x = 1, y = 1;
        m_src.jampPositions(x, y);
        m_jog.SetJampPositions(x, y);
    }
    switch (t.action) {
    case TPollAction::paSetX:
        m_link.PostSET_X(m_src.setX ? m_src.setX() : TSetXSettings{});
        break;
    case TPollAction::paSetY:
        m_link.PostSET_Y(m_src.setY ? m_src.setY() : TSetYSettings{});
        break;
    case TPollAction::paSetParam: {
        // A snapshot taken for the comparison is sent as it is, so what goes out is what was found
        // changed; without one the settings are read now.
        TSetParamSettings s = param ? *param : m_src.setParam ? m_src.setParam() : TSetParamSettings{};
        s.LedBlinkPhase = m_link.LedBlinkPhase;
        m_link.PostSET_PARAM(s); // advances the pin index, sent or not
        break;
    }
    case TPollAction::paRequesting:
    case TPollAction::paWaiting:
        break;
    }
    if (m_src.showSpeed)
        m_src.showSpeed(in.trackerActive);
    return t;
}

} // namespace zrm
