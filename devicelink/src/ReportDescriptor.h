// Report lengths from a HID report descriptor, as the HID class driver states them
// in a device's capabilities: the longest input and output report in bytes plus one
// byte for the report ID (0 when the device has no report of that kind), and whether
// the device numbers its reports.
#pragma once

#include "HidBackend.h"

#include <cstddef>
#include <cstdint>

namespace tarnis {

struct ReportLayout
{
    HidCaps caps;
    bool numbered = false; // the descriptor declares report IDs
};

ReportLayout parseReportDescriptor(const std::uint8_t *data, std::size_t len);

} // namespace tarnis
