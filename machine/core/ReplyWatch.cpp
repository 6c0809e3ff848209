/*
 * Keeps a queue of sent reports that expect a reply, oldest first, and judges from it whether the
 * poll may send and whether the controller has gone silent.
 */
#include "ReplyWatch.h"

#include "McuCommands.h"

#include <algorithm>

namespace zrm {

bool TReplyWatch::ExpectsReply(std::uint8_t code)
{
    if (code == Cmd::TRACK_DATA)
        return false;
    const TMcuCommandInfo *info = FindMcuCommand(code);
    return info && info->direction == TMcuDirection::mdBoth;
}

void TReplyWatch::Sent(std::uint8_t code, std::int64_t nowMs)
{
    if (!ExpectsReply(code))
        return;
    m_owed.push_back({++m_seq, code, nowMs});
    while (m_owed.size() > kMaxNoted)
        m_owed.pop_front();
}

void TReplyWatch::Received(std::uint8_t code, std::int64_t nowMs)
{
    m_lastReceivedMs = nowMs;
    m_received = true;
    const auto it = std::find_if(m_owed.begin(), m_owed.end(), [code](const TOwed &o) { return o.code == code; });
    // With SET_X, SET_Y, SET_X owed, a SET_Y reply removes the first two and leaves the last. A
    // reply that matches nothing removes nothing.
    if (it != m_owed.end())
        m_owed.erase(m_owed.begin(), it + 1);
}

void TReplyWatch::Clear()
{
    m_owed.clear();
    m_received = false;
}

bool TReplyWatch::PollMaySend(std::int64_t nowMs) const
{
    if (m_owed.empty())
        return true;
    return Owed() < kMaxOwedForPoll && nowMs - m_owed.back().sentMs >= kReplyTimeoutMs;
}

bool TReplyWatch::Silent(std::int64_t nowMs) const
{
    if (m_owed.empty() || m_owed.front().code == Cmd::FLASH_ERASE)
        return false;
    std::int64_t since = m_owed.front().sentMs;
    // Silence runs from the later of the two times: owed since 0 with something received at 1500,
    // it is reached at 3500.
    if (m_received)
        since = std::max(since, m_lastReceivedMs);
    return nowMs - since >= kSilenceMs;
}

} // namespace zrm
