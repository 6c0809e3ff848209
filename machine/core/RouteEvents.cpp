/*
 * Maps link event codes to a flag change and a window message; codes without a case get the
 * default action, which leaves the flag alone and posts nothing.
 */
#include "RouteEvents.h"

namespace zrm {

TRouteEventAction RouteEventAction(int event)
{
    using L = TLinkUpChange;
    using M = TRouteMessage;
    switch (event) {
    case 100:
    case 300:
    case 501:
        return {L::luSet, M::rmOnline};
    case 101:
    case 301:
        return {L::luClear, M::rmOffline};
    case 500:
        return {L::luClear, M::rmReconnect};
    case 900:
        return {L::luClear, M::rmError};
    default: // 1 sent, 2 received, and anything unknown
        return {};
    }
}

bool IsSendFailure(int error) { return error == 203 || error == 406; }

} // namespace zrm
