// The library's own small HID layer over the installed backend: the first matching
// device, its report lengths and buffers, and reads and writes in whole reports.
#pragma once

#include "HidBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnis {

// One open device.
struct HidDevice
{
    std::unique_ptr<HidHandle> handle;
    std::uint16_t vendorId = 0; // as requested by hid_open; 0 after hid_open_path alone
    std::uint16_t productId = 0;
    std::size_t inputReportLength = 64;  // from the capabilities, 64 when they give 0
    std::size_t outputReportLength = 64; // likewise
    std::vector<std::uint8_t> inputBuffer;
    std::vector<std::uint8_t> outputBuffer;
    std::string path;
};

// The present devices that match (0 = any id), in enumeration order.
std::vector<HidDeviceInfo> hid_enumerate(HidBackend &backend, std::uint16_t vendorId,
                                         std::uint16_t productId);

// Opens the first matching device only (a failure there is not followed by a try of
// the next one); null when none is present or it cannot be opened.
std::unique_ptr<HidDevice> hid_open(HidBackend &backend, std::uint16_t vendorId,
                                    std::uint16_t productId);
std::unique_ptr<HidDevice> hid_open_path(HidBackend &backend, const std::string &path);

// Reads one report (byte 0 the report ID) and copies at most len bytes of it to dst.
// Returns the count copied, 0 when nothing arrived within timeoutMs, -1 on failure.
int hid_read_timeout(HidDevice *dev, std::uint8_t *dst, std::size_t len, int timeoutMs);

// Writes data at the start of a zero-filled report of the output report length (a
// shorter report takes only its length of the data). Returns len or -1.
int hid_write(HidDevice *dev, const std::uint8_t *data, std::size_t len);

void hid_close(std::unique_ptr<HidDevice> dev);

} // namespace tarnis
