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

// The lengths a link opens the device with. Where the descriptor gave no input
// length (it could not be read, or it is broken), the input is read whole: the
// report ID slot and the controller's 64 data bytes, as an unnumbered report of
// the controller arrives (a fallback of 64 would leave room for 63 and lose the
// last byte). The output length stays as found (the link falls back to 64).
HidCaps linkCaps(const ReportLayout &layout);

// One input report into buf, byte 0 the report ID, at most len bytes; readRaw
// reads from the device into its buffer and returns the bytes read, 0 on
// timeout, -1 on error. hidraw leaves the ID out of unnumbered reports: they are
// read behind byte 0, which becomes 0.
template <class ReadRaw>
int readInputReport(const ReportLayout &layout, std::uint8_t *buf, std::size_t len, ReadRaw readRaw)
{
    if (len == 0)
        return 0;
    if (layout.numbered)
        return readRaw(buf, len);
    if (len == 1)
        return -1;
    const int n = readRaw(buf + 1, len - 1);
    if (n <= 0)
        return n;
    buf[0] = 0;
    return n + 1;
}

} // namespace tarnis
