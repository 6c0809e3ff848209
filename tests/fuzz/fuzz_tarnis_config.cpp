// The texts and descriptors the device link reads from outside: route_init's
// configuration texts and a HID device's report descriptor.
#include "Config.h"
#include "ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size); // terminated copy

    std::uint16_t vid = 0, pid = 0;
    tarnis::parseHidConfig(text.c_str(), vid, pid);

    std::string host;
    std::int32_t port = 0;
    if (tarnis::parseTcpConfig(text.c_str(), host, port) == tarnis::TcpConfigResult::Ok) {
        if (host.empty() || host.size() > 62 || host.find(':') != std::string::npos || port < 1 || port > 65535)
            std::abort();
    }

    const tarnis::ReportLayout layout = tarnis::parseReportDescriptor(data, size);
    if (layout.caps.inputReportLength > 65536 || layout.caps.outputReportLength > 65536)
        std::abort();
    return 0;
}
