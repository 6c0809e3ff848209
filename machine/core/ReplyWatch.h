#pragma once
// TReplyWatch: the replies the controller still owes, and whether it has stopped
// answering.
//
// The controller handles reports in the order they arrive and answers most of
// them with a report of the same code (SET_X, SET_Y, GET_INFO, SPEED_TEST, the
// flash, tuning and print reports); SET_LASER, SET_PARAM, START_BOOT and RESET_MK
// get no answer. Every report sent that expects a reply is noted, in order; a
// reply takes the oldest noted report of its code off the list together with
// every report noted before it (the controller has passed those, answered or
// not), so a lost reply stays owed only until a later one comes. TRACK_DATA is
// left out: the tracker keeps its own one request in flight.
//
// The poll adds a periodic report only while nothing is owed, or while one
// report is owed that has waited longer than the reply time-out; so however slow
// the controller answers, at most two periodic reports wait for it, and what the
// operator sends next is behind them only. A reply owed for 2 s with nothing
// received meanwhile means the controller is not answering (a flash erase, which
// takes its time and has a watch of its own, excepted); the next report received
// ends that.
// Main thread only; times are milliseconds of one steady clock.
#include <cstdint>
#include <deque>

namespace zrm {

class TReplyWatch {
public:
    // A periodic report may follow one still unanswered after this time.
    static constexpr int kReplyTimeoutMs = 1000;
    // A reply owed this long with nothing received: the controller is not answering.
    static constexpr int kSilenceMs = 2000;
    // Unanswered reports beyond which the poll adds none.
    static constexpr int kMaxOwedForPoll = 2;

    // Whether the controller answers a report of this code.
    static bool ExpectsReply(std::uint8_t code);

    // A report went out (only those that expect a reply are noted).
    void Sent(std::uint8_t code, std::int64_t nowMs);
    // A report came from the controller.
    void Received(std::uint8_t code, std::int64_t nowMs);
    // The link changed: nothing is owed any more.
    void Clear();

    // Reports that still wait for their reply.
    int Owed() const { return int(m_owed.size()); }
    // The poll may add a periodic report now.
    bool PollMaySend(std::int64_t nowMs) const;
    // The controller is not answering.
    bool Silent(std::int64_t nowMs) const;

    // The mark of the reports sent so far, and whether the controller has answered
    // (or passed) every report sent up to a mark.
    std::uint64_t Mark() const { return m_seq; }
    bool AnsweredUpTo(std::uint64_t mark) const { return m_owed.empty() || m_owed.front().seq > mark; }

private:
    struct TOwed {
        std::uint64_t seq;
        std::uint8_t code;
        std::int64_t sentMs;
    };
    // More than this are never owed at once: the oldest go (a controller that
    // answers nothing while the operator keeps sending).
    static constexpr std::size_t kMaxNoted = 256;

    std::deque<TOwed> m_owed;
    std::uint64_t m_seq = 0;
    std::int64_t m_lastReceivedMs = 0;
    bool m_received = false;
};

} // namespace zrm
