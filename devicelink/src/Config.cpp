/*
 * Turns the two configuration texts into numbers and strings without allocating for HID or
 * touching any link. The HID path reads two ids through one cursor that readId moves forward, so
 * the colon is checked exactly where the first id stopped. The TCP path measures the host and port
 * spans first, then converts the port.
 */
#include "Config.h"

#include <cstring>

namespace tarnis {

namespace {

// The terminating zero gives -1 like any other non-digit, which is what ends the loop in readId.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads 1 to 4 hex digits at p; a fifth digit would overflow the id and is refused.
bool readId(const char *&p, std::uint16_t &value)
{
    unsigned v = 0;
    int n = 0;
    for (; hexDigit(*p) >= 0; ++p, ++n) {
        if (n == 4)
            return false;
        // "1A2B" runs through 1, 26, 418 and 6699.
        v = v * 16 + unsigned(hexDigit(*p));
    }
    // A lone 0 followed by an x is a "0x" prefix, not the number 0 with text after it.
    if (n == 0 || (n == 1 && v == 0 && (*p == 'x' || *p == 'X')))
        return false;
    value = std::uint16_t(v);
    return true;
}

} // namespace

bool parseHidConfig(const char *config, std::uint16_t &vendorId, std::uint16_t &productId)
{
    if (!config)
        return false;
    const char *p = config;
    std::uint16_t vid = 0, pid = 0;
    if (!readId(p, vid) || *p != ':')
        return false;
    ++p;
    if (!readId(p, pid))
        return false;
    // Both ids are stored only after the whole text parsed, so a refusal leaves the caller's
    // values alone.
    vendorId = vid;
    productId = pid;
    return true;
}

TcpConfigResult parseTcpConfig(const char *config, std::string &host, std::int32_t &port)
{
    if (!config || config[0] == ':')
        return TcpConfigResult::BadShape;
    const std::size_t hostLen = std::strcspn(config, ":");
    if (hostLen == 0 || hostLen > 62 || config[hostLen] != ':')
        return TcpConfigResult::BadShape;
    const char *portText = config + hostLen + 1;
    std::size_t portLen = std::strcspn(portText, ":");
    if (portLen == 0)
        return TcpConfigResult::BadShape;
    // Seven digits give at most 9999999, so value cannot overflow even a 32-bit long.
    if (portLen > 7)
        portLen = 7;
    long value = 0;
    for (std::size_t i = 0; i < portLen && portText[i] >= '0' && portText[i] <= '9'; ++i)
        value = value * 10 + (portText[i] - '0');
    // The host is set even when the port is then refused; port itself changes only on Ok.
    host.assign(config, hostLen);
    if (value < 1 || value > 65535)
        return TcpConfigResult::BadPort;
    port = std::int32_t(value);
    return TcpConfigResult::Ok;
}

} // namespace tarnis
