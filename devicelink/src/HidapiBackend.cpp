// The shipped HID backend over hidapi's hidraw side.
//
// hidraw leaves the report ID out of a device's unnumbered input reports, and hidapi
// does not give the report lengths; both come from the device's report descriptor in
// sysfs. Each open device gets two hidapi handles, one for the worker's reads and one
// for writes, because a hidapi handle keeps per-call state that two threads must not
// share. hidapi's enumeration and open touch library-wide state, so they are
// serialised here.
#include "HidBackend.h"
#include "ReportDescriptor.h"

#include <hidapi/hidapi.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace tarnis {

namespace {

std::mutex hidapiMutex;

ReportLayout layoutOf(const std::string &path)
{
    // /dev/hidrawN -> /sys/class/hidraw/hidrawN/device/report_descriptor
    const std::size_t slash = path.rfind('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node.empty() || node.find("..") != std::string::npos)
        return {};
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in)
        return {};
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseReportDescriptor(bytes.data(), bytes.size());
}

class HidapiHandle final : public HidHandle
{
public:
    HidapiHandle(hid_device *reader, hid_device *writer, ReportLayout layout)
        : reader_(reader), writer_(writer), layout_(layout)
    {}

    ~HidapiHandle() override
    {
        std::lock_guard lock(hidapiMutex);
        hid_close(reader_);
        hid_close(writer_);
    }

    HidCaps caps() const override { return linkCaps(layout_); }

    int read(std::uint8_t *buf, std::size_t len, int timeoutMs) override
    {
        return readInputReport(layout_, buf, len, [&](std::uint8_t *into, std::size_t n) {
            return hid_read_timeout(reader_, into, n, timeoutMs);
        });
    }

    int write(const std::uint8_t *data, std::size_t len) override
    {
        // hidraw takes byte 0 as the report ID and drops it when it is 0.
        return hid_write(writer_, data, len);
    }

private:
    hid_device *reader_;
    hid_device *writer_;
    ReportLayout layout_;
};

class HidapiBackend final : public HidBackend
{
public:
    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override
    {
        std::vector<HidDeviceInfo> found;
        std::lock_guard lock(hidapiMutex);
        hid_device_info *list = hid_enumerate(vendorId, productId);
        for (hid_device_info *d = list; d; d = d->next) {
            if (d->path)
                found.push_back({d->path, d->vendor_id, d->product_id});
        }
        hid_free_enumeration(list);
        return found;
    }

    std::unique_ptr<HidHandle> openPath(const std::string &path) override
    {
        const ReportLayout layout = layoutOf(path);
        std::lock_guard lock(hidapiMutex);
        hid_device *reader = hid_open_path(path.c_str());
        if (!reader)
            return nullptr;
        hid_device *writer = hid_open_path(path.c_str());
        if (!writer) {
            hid_close(reader);
            return nullptr;
        }
        return std::make_unique<HidapiHandle>(reader, writer, layout);
    }
};

} // namespace

std::shared_ptr<HidBackend> makeHidapiBackend()
{
    return std::make_shared<HidapiBackend>();
}

} // namespace tarnis
