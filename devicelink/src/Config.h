// The configuration texts of route_init.
#pragma once

#include <cstdint>
#include <string>

namespace tarnis {

// "VVVV:PPPP": two hexadecimal numbers of 1 to 4 digits joined by a colon; text after
// the second number is ignored, but a fifth digit is refused, as are signs, blanks
// and "0x" prefixes.
bool parseHidConfig(const char *config, std::uint16_t &vendorId, std::uint16_t &productId);

enum class TcpConfigResult { Ok, BadShape, BadPort };

// "host:port": a host of 1 to 62 characters without a colon, a colon, and a port text
// of 1 to 7 characters without a colon (text after it ignored). The port is the value
// of the text's leading decimal digits (0 when there are none) and must lie in
// 1..65535. The host is not checked here.
TcpConfigResult parseTcpConfig(const char *config, std::string &host, std::int32_t &port);

} // namespace tarnis
