#pragma once
// Plugs the controller model into tarnis's scripted HID backend: a scripted
// device with the controller's ids answers every output report the link writes
// with the model's replies as input reports, so the program's HID link can run
// against the simulator in-process.
//
// HID framing, as the link uses it: an output report is the 64-byte packet at
// the start of a zero-filled buffer of the output report length (its byte 0, the
// report-ID slot, being the report ID); an input report is the report ID (0)
// followed by the 64 bytes of the packet.
#include "ControllerModel.h"
#include "ReportLog.h"

#include "ScriptedHid.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace zrmsim {

class SimHidAdapter {
public:
    static constexpr std::uint16_t kVendorId = 0x0462;
    static constexpr std::uint16_t kProductId = 0x573C;

    // Adds the device to the backend (present from the start). The model and the log
    // must outlive the adapter; after the destructor no report reaches them.
    SimHidAdapter(ControllerModel &model, tarnis::ScriptedHidBackend &backend, ReportLog *log = nullptr,
                  const std::string &path = "zrm-sim-hid", tarnis::HidCaps caps = {65, 65});
    ~SimHidAdapter();
    SimHidAdapter(const SimHidAdapter &) = delete;
    SimHidAdapter &operator=(const SimHidAdapter &) = delete;

    std::shared_ptr<tarnis::ScriptedHidDevice> device() const { return m_device; }

    // Unplugging ends the model's continuous jogs and tracker as a lost host would.
    void plugOut();
    void plugIn();

    // The packet carried by an output report (missing bytes read as 0).
    static Report packetFromOutput(const std::vector<std::uint8_t> &report);
    // The input report that carries a packet.
    static std::vector<std::uint8_t> inputFromPacket(const Report &packet);

private:
    struct Shared {
        std::mutex mutex;
        ControllerModel *model = nullptr; // null once the adapter is gone
        ReportLog *log = nullptr;
        std::weak_ptr<tarnis::ScriptedHidDevice> device;
        int connection = 1;
        // The restart that plugs the device in again.
        std::thread restarter;
        std::condition_variable wake;
        bool stopping = false;
    };
    static void onWrite(Shared &s, const std::vector<std::uint8_t> &report);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<tarnis::ScriptedHidDevice> m_device;
};

} // namespace zrmsim
