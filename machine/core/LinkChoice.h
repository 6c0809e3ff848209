#pragma once
// Which link the program opens to the controller: USB HID with the controller's
// fixed ids, or a TCP client to the address of the four address edits, while the
// auto-connect box is checked.
#include "MachineLink.h"

#include <QString>

#include <array>
#include <cstdint>

namespace zrm {

// Pages of the transport page control PageControlProtocols.
constexpr int kProtocolPageUsbHid = 0;
constexpr int kProtocolPageTcpClient = 1;

// What the transport page shows.
struct TLinkChoice {
    int page = kProtocolPageUsbHid; // PageControlProtocols
    std::array<int, 4> address{};   // EditClientIP1..4, each 0..255
    bool autoConnect = false;       // the auto-connect box

    bool operator==(const TLinkChoice &) const = default;
};

// The link of a choice: page 1 is the TCP client "a.b.c.d:port" (nothing is
// opened while the auto-connect box is unchecked); every other page is USB HID
// "0462:573C".
TRouteChoice RouteChoiceFor(const TLinkChoice &choice, std::uint16_t tcpPort = kControllerTcpPort);

// The value of an address edit: its digits as a number, 0 when it holds none,
// 255 at most.
int AddressPartValue(const QString &text);

} // namespace zrm
