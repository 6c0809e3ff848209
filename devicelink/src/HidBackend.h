// The HID backend: the seam between the link code and the operating system's HID
// devices. The shipped backend sits on hidapi (hidraw); tests and the controller
// simulator install a scripted backend instead (see TarnisTesting.h).
//
// Reports use one framing on both sides of this interface: byte 0 of every report
// buffer is the report ID (0 for a device without numbered reports), followed by
// the report data. A backend for a platform that leaves the report ID out of its
// buffers puts it in or takes it out itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnis {

// Report lengths as the device states them, in bytes including the report-ID byte
// (65 for 64 data bytes). 0 means the device did not state a length; the link code
// then uses 64.
struct HidCaps
{
    std::size_t inputReportLength = 0;
    std::size_t outputReportLength = 0;
};

// One present device as found by enumerate().
struct HidDeviceInfo
{
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// One open device. The link's worker thread calls read() while another thread may
// call write() at the same time: an implementation must allow exactly this pair of
// concurrent calls. No other call overlaps another on the same handle, and the
// handle is destroyed only after every call on it has returned.
class HidHandle
{
public:
    virtual ~HidHandle() = default;

    virtual HidCaps caps() const = 0;

    // Reads one input report into buf (byte 0 the report ID), at most len bytes.
    // Waits at most timeoutMs (negative: without limit). Returns the number of
    // bytes stored, 0 when no report arrived in time, -1 when the device failed
    // (unplugged, driver error).
    virtual int read(std::uint8_t *buf, std::size_t len, int timeoutMs) = 0;

    // Writes one whole output report (byte 0 the report ID). Returns the number
    // of bytes written, or -1 when the device failed.
    virtual int write(const std::uint8_t *data, std::size_t len) = 0;
};

class HidBackend
{
public:
    virtual ~HidBackend() = default;

    // The present devices whose ids match, in enumeration order; an id of 0
    // matches any. May be called from several link threads at once.
    virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;

    // Opens the device at path; null when it is gone, held exclusively or its
    // capabilities cannot be read. May be called from several link threads at once.
    virtual std::unique_ptr<HidHandle> openPath(const std::string &path) = 0;
};

// The shipped backend over hidapi.
std::shared_ptr<HidBackend> makeHidapiBackend();

} // namespace tarnis
