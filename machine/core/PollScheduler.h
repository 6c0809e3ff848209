#pragma once
// The controller poll: at most one report per tick of the poll timer.
//
// While the controller is on line but not identified, the poll only repeats the
// GET_INFO request now and then (every 400 ms); otherwise it sends SET_X, SET_Y
// and SET_PARAM in turn, so each goes out on every third tick. The timer runs
// every 10 ms (the shortest period the system keeps), or every 100 ms while the
// tracker runs outside stepper mode.
//
// A controller slower than the timer never gets a backlog: while it still owes
// replies (see ReplyWatch.h) a tick sends no periodic report and the phase
// waits, and a GET_INFO repeat waits too. What the operator has changed goes
// out at the next tick all the same: a jog key pressed, held or released (SET_X
// or SET_Y) and the lights, LED or laser frequency of SET_PARAM; such a report
// leaves the phase as it is. Everything runs on the main thread.
namespace zrm {

enum class TPollAction {
    paRequesting, // on line, not identified: nothing but a GET_INFO now and then
    paSetX,
    paSetY,
    paSetParam,
    paWaiting, // cycling, but the controller owes replies: nothing goes out this tick
};

struct TPollTick {
    TPollAction action = TPollAction::paRequesting;
    bool sendGetInfo = false; // requesting: this tick repeats GET_INFO
    int intervalMs = 0;       // cycling: the timer's new interval; 0 leaves it as it is

    bool operator==(const TPollTick &) const = default;
};

struct TPollInput {
    bool controllerOnline = false;
    bool mcuIdentified = false;
    bool trackerActive = false; // tracker box checked and the X drive not a stepper
    int currentIntervalMs = 10; // the timer's interval now
    // The controller owes replies: no periodic report this tick.
    bool awaitingReplies = false;
    // The operator's changes not yet sent: the jog keys of X, of Y, and the
    // operator's fields of SET_PARAM.
    bool jogX = false;
    bool jogY = false;
    bool paramChanged = false;
};

class TPollScheduler {
public:
    static constexpr int kIntervalMs = 10;
    static constexpr int kTrackerIntervalMs = 100;
    // An unanswered GET_INFO is repeated after this time.
    static constexpr int kInfoRetryMs = 400;
    // The status LED's blink period.
    static constexpr int kLedBlinkMs = 150;

    // What this tick does. Advances PollPhase when it sends the report of the
    // phase, or, while requesting, the count of ticks since the last GET_INFO
    // (infoRequestTicks, which going off line clears).
    TPollTick Tick(const TPollInput &in, int &infoRequestTicks);

    // Requesting ticks after which GET_INFO is repeated, at a timer interval.
    static int InfoRetryTicks(int intervalMs);

    // The report the next cycling tick sends: 0 SET_X, 1 SET_Y, 2 SET_PARAM. It
    // runs on across off-line periods.
    int PollPhase = 0;
};

} // namespace zrm
