#pragma once
// What the main window does with each status event of the device link: whether
// the link-up flag changes and which window message goes to the main thread.
namespace zrm {

enum class TLinkUpChange { luUnchanged, luSet, luClear };
enum class TRouteMessage { rmNone, rmOnline, rmOffline, rmReconnect, rmError };

struct TRouteEventAction {
    TLinkUpChange linkUp = TLinkUpChange::luUnchanged;
    TRouteMessage message = TRouteMessage::rmNone;
    bool operator==(const TRouteEventAction &) const = default;
};

// 1, 2: nothing; 100, 300, 501: up, on line; 101, 301: down, off line;
// 500: down, reconnecting; 900: down, error; any other: nothing.
TRouteEventAction RouteEventAction(int event);

// Errors of Event 900 that come from a failed send (HID write, TCP send). The
// link's worker may still read happily after such a failure, so no new on-line
// event would come by itself; the program reopens the link for a fresh one.
bool IsSendFailure(int error);

} // namespace zrm
