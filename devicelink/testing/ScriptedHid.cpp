/*
 * Plays a HID bus in memory: the backend lists and opens devices, and each handle shares its
 * device's input queue, flags and write log with the controlling code under the device's mutex.
 * Pushed input wakes a blocked read; a write is logged, wakes those waiting on the log and then
 * goes to the handler. One condition variable serves both directions, so every waiter rechecks its
 * own condition. Where both locks are needed, the backend's mutex is taken before the device's.
 */
#include "ScriptedHid.h"

#include <algorithm>
#include <cstring>

namespace tarnis {

class ScriptedHidHandle final : public HidHandle
{
public:
    ScriptedHidHandle(std::shared_ptr<ScriptedHidDevice> device, int generation)
        : device_(std::move(device)), generation_(generation)
    {}

    HidCaps caps() const override { return device_->caps(); }

    // Returns the byte count, 0 when the time ran out without input, or -1 once the handle is
    // dead; a negative timeout waits without limit.
    int read(std::uint8_t *buf, std::size_t len, int timeoutMs) override
    {
        ScriptedHidDevice &d = *device_;
        std::unique_lock lock(d.mutex_);
        auto ready = [&] { return !alive() || !d.input_.empty(); };
        if (timeoutMs < 0)
            d.changed_.wait(lock, ready);
        else
            d.changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        // Tested before the queue, because after a quick replug the queue may already hold input
        // meant for a newer handle.
        if (!alive())
            return -1;
        if (d.input_.empty())
            return 0;
        ScriptedHidDevice::Report report = std::move(d.input_.front());
        d.input_.pop_front();
        // A report longer than the buffer loses its tail, since it has already left the queue: 65
        // bytes read into 64 give 64, and the next read starts with the next report.
        const std::size_t n = std::min(len, report.size());
        std::memcpy(buf, report.data(), n);
        return int(n);
    }

    int write(const std::uint8_t *data, std::size_t len) override
    {
        ScriptedHidDevice &d = *device_;
        // Shared ownership keeps the function alive if setWriteHandler replaces it during the
        // call.
        std::shared_ptr<std::function<void(const ScriptedHidDevice::Report &)>> handler;
        ScriptedHidDevice::Report report(data, data + len);
        {
            std::lock_guard lock(d.mutex_);
            // A failed write is neither logged nor shown to the handler.
            if (!alive() || d.writesFail_)
                return -1;
            d.written_.push_back(report);
            handler = d.writeHandler_;
            d.changed_.notify_all();
        }
        // Runs unlocked because a handler that answers through pushInput locks the same
        // non-recursive mutex.
        if (handler && *handler)
            (*handler)(report);
        return int(len);
    }

private:
    // The caller must hold the device's mutex. A handle opened in generation 0 stays dead after a
    // replug, as the plug-out moved the device to 1.
    bool alive() const { return device_->present_ && device_->generation_ == generation_; }

    std::shared_ptr<ScriptedHidDevice> device_;
    const int generation_;
};

ScriptedHidDevice::ScriptedHidDevice(std::string path, std::uint16_t vendorId, std::uint16_t productId,
                                     HidCaps caps)
    : path_(std::move(path)), vendorId_(vendorId), productId_(productId), caps_(caps)
{}

HidCaps ScriptedHidDevice::caps() const
{
    std::lock_guard lock(mutex_);
    return caps_;
}

void ScriptedHidDevice::setCaps(HidCaps caps)
{
    std::lock_guard lock(mutex_);
    caps_ = caps;
}

void ScriptedHidDevice::plugIn()
{
    std::lock_guard lock(mutex_);
    present_ = true;
    changed_.notify_all();
}

void ScriptedHidDevice::plugOut()
{
    std::lock_guard lock(mutex_);
    // Only a real unplug counts; repeating the call leaves the generation as it is.
    if (present_)
        ++generation_;
    present_ = false;
    input_.clear();
    // Blocked reads wake and return -1 instead of waiting out their timeout.
    changed_.notify_all();
}

bool ScriptedHidDevice::present() const
{
    std::lock_guard lock(mutex_);
    return present_;
}

void ScriptedHidDevice::setOpenable(bool openable)
{
    std::lock_guard lock(mutex_);
    openable_ = openable;
}

void ScriptedHidDevice::setWritesFail(bool fail)
{
    std::lock_guard lock(mutex_);
    writesFail_ = fail;
}

void ScriptedHidDevice::pushInput(Report report)
{
    std::lock_guard lock(mutex_);
    // Input for an absent device is dropped, not saved for the next plug-in.
    if (!present_)
        return;
    input_.push_back(std::move(report));
    changed_.notify_all();
}

void ScriptedHidDevice::setWriteHandler(std::function<void(const Report &)> handler)
{
    std::lock_guard lock(mutex_);
    writeHandler_ = std::make_shared<std::function<void(const Report &)>>(std::move(handler));
}

std::vector<ScriptedHidDevice::Report> ScriptedHidDevice::written() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

bool ScriptedHidDevice::waitWritten(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The log is never cleared, so n is the total since the device was created, not a number of
    // new reports.
    return changed_.wait_for(lock, timeout, [&] { return written_.size() >= n; });
}

int ScriptedHidDevice::openCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

std::shared_ptr<ScriptedHidDevice> ScriptedHidBackend::addDevice(const std::string &path, std::uint16_t vendorId,
                                                                 std::uint16_t productId, HidCaps caps)
{
    auto device = std::make_shared<ScriptedHidDevice>(path, vendorId, productId, caps);
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    return device;
}

std::vector<HidDeviceInfo> ScriptedHidBackend::enumerate(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<HidDeviceInfo> found;
    std::lock_guard lock(mutex_);
    for (const auto &d : devices_) {
        // An ID of 0 matches any device. One that refuses to open is still listed.
        if (d->present() && (vendorId == 0 || d->vendorId() == vendorId) &&
            (productId == 0 || d->productId() == productId))
            found.push_back({d->path(), d->vendorId(), d->productId()});
    }
    return found;
}

std::unique_ptr<HidHandle> ScriptedHidBackend::openPath(const std::string &path)
{
    std::lock_guard lock(mutex_);
    for (const auto &d : devices_) {
        if (d->path() != path)
            continue;
        // Held until the handle exists, so the generation it receives is the one the presence
        // check saw.
        std::lock_guard deviceLock(d->mutex_);
        if (!d->present_ || !d->openable_)
            return nullptr;
        ++d->openCount_;
        return std::make_unique<ScriptedHidHandle>(d, d->generation_);
    }
    return nullptr;
}

} // namespace tarnis
