// The USB HID transport: the small HID layer over the backend, the link's set-up,
// its worker and the send half of route_send.
#include "Config.h"
#include "RouteLink.h"

#include <algorithm>
#include <cstring>

namespace tarnis {

// ---- HID layer -------------------------------------------------------------------

std::vector<HidDeviceInfo> hid_enumerate(HidBackend &backend, std::uint16_t vendorId,
                                         std::uint16_t productId)
{
    std::vector<HidDeviceInfo> found = backend.enumerate(vendorId, productId);
    // Filters again whatever the backend returned, because hid_open takes the first entry without
    // checking its ids.
    std::erase_if(found, [&](const HidDeviceInfo &d) {
        return (vendorId != 0 && d.vendorId != vendorId) || (productId != 0 && d.productId != productId);
    });
    return found;
}

std::unique_ptr<HidDevice> hid_open_path(HidBackend &backend, const std::string &path)
{
    std::unique_ptr<HidHandle> handle = backend.openPath(path);
    if (!handle)
        return nullptr;
    auto dev = std::make_unique<HidDevice>();
    // The capabilities must be read before the next line moves the handle away.
    const HidCaps caps = handle->caps();
    dev->handle = std::move(handle);
    dev->path = path;
    dev->inputReportLength = caps.inputReportLength ? caps.inputReportLength : 64;
    dev->outputReportLength = caps.outputReportLength ? caps.outputReportLength : 64;
    // Both buffers get their full size here and keep it; each later read or write hands the
    // backend the whole buffer.
    dev->inputBuffer.assign(dev->inputReportLength, 0);
    dev->outputBuffer.assign(dev->outputReportLength, 0);
    return dev;
}

std::unique_ptr<HidDevice> hid_open(HidBackend &backend, std::uint16_t vendorId, std::uint16_t productId)
{
    const std::vector<HidDeviceInfo> found = hid_enumerate(backend, vendorId, productId);
    if (found.empty())
        return nullptr;
    std::unique_ptr<HidDevice> dev = hid_open_path(backend, found.front().path);
    if (dev) {
        dev->vendorId = vendorId;
        dev->productId = productId;
    }
    return dev;
}

int hid_read_timeout(HidDevice *dev, std::uint8_t *dst, std::size_t len, int timeoutMs)
{
    if (!dev || !dst || dev->inputBuffer.empty())
        return -1;
    const int n = dev->handle->read(dev->inputBuffer.data(), dev->inputBuffer.size(), timeoutMs);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    // The count includes the report ID byte. A report longer than len loses its tail, and the
    // buffer size caps a backend that claims more bytes than it was given room for.
    const std::size_t count = std::min({len, std::size_t(n), dev->inputBuffer.size()});
    std::memcpy(dst, dev->inputBuffer.data(), count);
    return int(count);
}

int hid_write(HidDevice *dev, const std::uint8_t *data, std::size_t len)
{
    if (!dev || !data || dev->outputBuffer.empty())
        return -1;
    // Clears what the previous write left, so a short packet is not followed by old bytes. The
    // buffer is shared by all writes on the device, which is why hidSend calls this under ioMutex.
    std::fill(dev->outputBuffer.begin(), dev->outputBuffer.end(), std::uint8_t(0));
    std::memcpy(dev->outputBuffer.data(), data, std::min(len, dev->outputBuffer.size()));
    if (dev->handle->write(dev->outputBuffer.data(), dev->outputBuffer.size()) < 0)
        return -1;
    return int(len);
}

void hid_close(std::unique_ptr<HidDevice> dev)
{
    dev.reset();
}

// ---- link --------------------------------------------------------------------------

namespace {

// Worker body: the outer loop opens a device, the inner one reads until failure or stop, and each
// pass ends by closing the device and pausing. Only this thread puts a device into the link or
// takes it out.
void hidThread(RouteLink *link)
{
    // Report ID plus 64 data bytes.
    std::uint8_t report[1 + ROUTE_PACKET_SIZE];
    std::uint8_t packet[ROUTE_PACKET_SIZE];

    while (link->running.load()) {
        // Opened without ioMutex, so a send during a slow open returns at once instead of waiting.
        std::unique_ptr<HidDevice> opened = hid_open(*link->hidBackend, link->vendorId, link->productId);
        if (!opened) {
            setStatus(link, code::Waiting, code::Retry, code::HidNotFound, 0);
            retryPause(link);
            continue;
        }
        // Kept because opened is emptied by the move below. The pointer stays valid without the
        // lock, since only this thread removes the device.
        HidDevice *dev = opened.get();
        {
            std::lock_guard lock(link->ioMutex);
            // A stop may have arrived while the device was being opened; it is then closed without
            // ever being offered to hidSend or reported as connected.
            if (!link->running.load()) {
                hid_close(std::move(opened));
                break;
            }
            link->device = std::move(opened);
        }
        // A state of Waiting, left by a failed open or a lost device, makes this a reconnection.
        // The status is set after ioMutex is released, so the callback may itself call route_send,
        // which takes that mutex.
        setStatus(link, code::Connected,
                  currentState(link) == code::Waiting ? code::Reconnected : code::HidOpened, code::None, 0);

        // Reads wait a short slice at a time, so a stop is seen within one slice
        // without cancelling I/O from another thread.
        while (link->running.load()) {
            // Runs without ioMutex so that sends can go out during the wait; reads use only the
            // input buffer and writes only the output buffer. A result of 0 is a quiet slice and
            // just loops.
            const int n = hid_read_timeout(dev, report, sizeof report, link->timing.hidReadSliceMs);
            if (n > 0) {
                // The data after the report ID; a shorter report is padded with zeros.
                std::memset(packet, 0, sizeof packet);
                // n is at most 65, the size of report, so at most 64 bytes are copied; a report of
                // the ID alone (n = 1) copies none and yields a packet of zeros.
                std::memcpy(packet, report + 1, std::size_t(n - 1));
                deliverPacket(link, packet);
                setStatus(link, code::Connected, code::Received, code::None, 0);
            } else if (n < 0) {
                // A read that fails during a stop is not reported as a fault.
                if (link->running.load())
                    setStatus(link, code::Disconnected, code::HidReadFailed, code::HidReadError, 0);
                break;
            }
        }

        // Take the device out of the link (waiting for a send in progress), then close it.
        std::unique_ptr<HidDevice> taken;
        {
            std::lock_guard lock(link->ioMutex);
            taken = std::move(link->device);
        }
        hid_close(std::move(taken));
        if (!link->running.load())
            break;
        // After a read failure the caller thus sees two reports, first Disconnected with the read
        // error, then Waiting.
        setStatus(link, code::Waiting, code::Retry, code::HidClosed, 0);
        retryPause(link);
    }
}

} // namespace

RouteLink *initHID(const char *config, TRouteDataCallback onData, TRouteStatusCallback onStatus, void *user)
{
    RouteLink *link = newLink(ROUTE_TRANSPORT_HID, config, onData, onStatus, user);
    if (!link)
        return nullptr;
    if (!parseHidConfig(link->config, link->vendorId, link->productId)) {
        // A bad text still returns a link, so that the reason can be read from its status. No
        // worker is started, failed makes route_send refuse at once, and route_close only has to
        // free the record.
        setStatus(link, code::Disconnected, code::CallError, code::HidBadConfig, 0);
        link->failed = true;
        return link;
    }
    // Must be set before the worker starts, because hidThread dereferences it on its first pass.
    // The link holds its own reference, so installing another backend later does not affect it.
    link->hidBackend = hidBackend();
    // The result needs no check: on failure startWorker has already reported the error and marked
    // the link failed.
    startWorker(link, hidThread);
    return link;
}

int hidSend(RouteLink *link, const std::uint8_t *data, int len)
{
    if (len != ROUTE_PACKET_SIZE) {
        setStatus(link, code::Unknown, code::CallError, code::HidBadLength, 0);
        return -1;
    }
    int written;
    {
        std::lock_guard lock(link->ioMutex);
        // Between connections a send just returns -1 and leaves the last status, such as Waiting,
        // in place.
        if (!link->device)
            return -1;
        // The lock is held for the whole write, which keeps the worker from closing the device
        // under it.
        written = hid_write(link->device.get(), data, ROUTE_PACKET_SIZE);
    }
    if (written < 0) {
        // Reported outside the lock for the same reason as in hidThread. The device stays in the
        // link; removing it is left to the worker.
        setStatus(link, code::Disconnected, code::CallError, code::HidWriteError, 0);
        return -1;
    }
    return ROUTE_PACKET_SIZE;
}

} // namespace tarnis
