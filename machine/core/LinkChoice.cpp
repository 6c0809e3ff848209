#include "LinkChoice.h"

namespace zrm {

TRouteChoice RouteChoiceFor(const TLinkChoice &choice, std::uint16_t tcpPort)
{
    TRouteChoice c;
    if (choice.page == kProtocolPageTcpClient) {
        if (!choice.autoConnect) {
            c.Open = false;
            c.Status = LinkText::AutoConnectDisabled;
            return c;
        }
        c.Open = true;
        c.Transport = ROUTE_TRANSPORT_TCP;
        c.Config = QStringLiteral("%1.%2.%3.%4:%5")
                       .arg(choice.address[0])
                       .arg(choice.address[1])
                       .arg(choice.address[2])
                       .arg(choice.address[3])
                       .arg(tcpPort)
                       .toLatin1();
        return c;
    }
    c.Open = true;
    c.Transport = ROUTE_TRANSPORT_HID;
    c.Config = kControllerHidConfig;
    return c;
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
