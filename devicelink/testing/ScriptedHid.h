// A scripted HID backend for tests and the controller simulator: devices that can
// be plugged in and out, refuse to open, fail their writes, and report the lengths
// one chooses. A controller model plugs in through setWriteHandler (every report the
// link writes) and pushInput (reports the link reads). Part of tarnis_testable only.
#pragma once

#include "HidBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnis {

class ScriptedHidDevice
{
public:
    using Report = std::vector<std::uint8_t>;

    ScriptedHidDevice(std::string path, std::uint16_t vendorId, std::uint16_t productId, HidCaps caps);

    const std::string &path() const { return path_; }
    std::uint16_t vendorId() const { return vendorId_; }
    std::uint16_t productId() const { return productId_; }
    HidCaps caps() const;
    void setCaps(HidCaps caps);

    // Plugging out makes every open handle fail its reads and writes for good; a
    // device plugged in again must be opened anew. Pending input is dropped.
    void plugIn();
    void plugOut();
    bool present() const;

    // A present device that cannot be opened (held by someone else).
    void setOpenable(bool openable);
    void setWritesFail(bool fail);

    // Queues one input report (byte 0 the report ID) for the next read.
    void pushInput(Report report);

    // Called with every report written, outside the device's lock, on the writer's
    // thread. A controller model answers through pushInput.
    void setWriteHandler(std::function<void(const Report &)> handler);

    // Reports written so far, and a wait for the count to reach n.
    std::vector<Report> written() const;
    bool waitWritten(std::size_t n, std::chrono::milliseconds timeout) const;

    int openCount() const;

private:
    friend class ScriptedHidHandle;
    friend class ScriptedHidBackend;

    const std::string path_;
    const std::uint16_t vendorId_;
    const std::uint16_t productId_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    HidCaps caps_;
    bool present_ = true;
    bool openable_ = true;
    bool writesFail_ = false;
    int generation_ = 0; // counts plug-outs; a handle lives for one generation
    int openCount_ = 0;
    std::deque<Report> input_;
    std::vector<Report> written_;
    std::shared_ptr<std::function<void(const Report &)>> writeHandler_;
};

class ScriptedHidBackend final : public HidBackend
{
public:
    std::shared_ptr<ScriptedHidDevice> addDevice(const std::string &path, std::uint16_t vendorId,
                                                 std::uint16_t productId, HidCaps caps = {65, 65});

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<HidHandle> openPath(const std::string &path) override;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ScriptedHidDevice>> devices_;
};

} // namespace tarnis
