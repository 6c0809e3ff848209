/*
 * Turns the state of the transport page into a route through ChooseRoute, with the page number
 * checked at compile time, and limits address parts to 0..255.
 */
#include "LinkChoice.h"

namespace zrm {

TRouteChoice RouteChoiceFor(const TLinkChoice &choice, std::uint16_t tcpPort)
{
    static_assert(kProtocolPageTcpClient == 1, "ChooseRoute takes page 1 as the TCP client");
    return ChooseRoute(choice.page, choice.autoConnect, choice.address[0], choice.address[1], choice.address[2],
                       choice.address[3], tcpPort);
}

int AddressPartValue(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0)
        return 0;
    return v > 255 ? 255 : v;
}

} // namespace zrm
