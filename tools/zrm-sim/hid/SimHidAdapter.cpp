/*
 * Answers each output report written to a scripted HID device with the controller model's replies,
 * and acts out unplugging and the controller's restart. A write enters through the handler set in
 * the constructor and goes to onWrite, which uses the model, the log and the connection number
 * under the shared mutex. The handler holds that shared state weakly and the destructor clears the
 * model pointer under the same mutex, so a late write ends without touching the model. A restart
 * unplugs the device at once; a thread plugs it in after the delay.
 */
#include "SimHidAdapter.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace zrmsim {

namespace {
constexpr const char *kLink = "hid";
}

SimHidAdapter::SimHidAdapter(ControllerModel &model, tarnis::ScriptedHidBackend &backend, ReportLog *log,
                             const std::string &path, tarnis::HidCaps caps)
    : m_shared(std::make_shared<Shared>())
{
    m_device = backend.addDevice(path, kVendorId, kProductId, caps);
    m_shared->model = &model;
    m_shared->log = log;
    m_shared->device = m_device;
    std::weak_ptr<Shared> weak = m_shared;
    m_device->setWriteHandler([weak](const std::vector<std::uint8_t> &report) {
        if (std::shared_ptr<Shared> s = weak.lock())
            onWrite(*s, report);
    });
}

SimHidAdapter::~SimHidAdapter()
{
    m_device->setWriteHandler({});
    std::thread restarter;
    {
        // A write that is being answered right now finishes before the model is let go.
        std::lock_guard lock(m_shared->mutex);
        m_shared->model = nullptr;
        m_shared->log = nullptr;
        m_shared->stopping = true;
        // Moved out here and joined after the lock is released: the restarter needs this mutex to
        // return from its wait, so a join under the lock would never end.
        restarter = std::move(m_shared->restarter);
    }
    m_shared->wake.notify_all();
    if (restarter.joinable())
        restarter.join();
}

void SimHidAdapter::plugOut()
{
    m_device->plugOut();
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->model)
        m_shared->model->connectionLost();
    if (m_shared->log)
        m_shared->log->event(kLink, m_shared->connection, "unplugged");
    // Later log entries carry the next number, so the "plugged in" entry already belongs to the
    // new connection.
    ++m_shared->connection;
}

void SimHidAdapter::plugIn()
{
    m_device->plugIn();
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->log)
        m_shared->log->event(kLink, m_shared->connection, "plugged in");
}

Report SimHidAdapter::packetFromOutput(const std::vector<std::uint8_t> &report)
{
    Report packet{};
    // A 65-byte output report loses its last byte here, since a packet holds 64.
    std::copy_n(report.begin(), std::min(report.size(), packet.size()), packet.begin());
    return packet;
}

std::vector<std::uint8_t> SimHidAdapter::inputFromPacket(const Report &packet)
{
    std::vector<std::uint8_t> report(1 + packet.size(), 0);
    std::copy(packet.begin(), packet.end(), report.begin() + 1);
    return report;
}

void SimHidAdapter::onWrite(Shared &s, const std::vector<std::uint8_t> &report)
{
    std::lock_guard lock(s.mutex);
    if (!s.model)
        return;
    const Report packet = packetFromOutput(report);
    if (s.log)
        s.log->report(kLink, s.connection, true, packet);
    const std::vector<Report> replies = s.model->handle(packet);
    std::shared_ptr<tarnis::ScriptedHidDevice> device = s.device.lock();
    for (const Report &reply : replies) {
        if (device)
            device->pushInput(inputFromPacket(reply));
        if (s.log)
            s.log->report(kLink, s.connection, false, reply);
    }
    for (const std::string &note : s.model->takeNotes())
        if (s.log)
            s.log->event(kLink, s.connection, "flash", note);
    // Asked for after the replies are pushed, so the answer to the restarting command goes in
    // before the device is unplugged.
    const std::optional<double> restart = s.model->takeRestart();
    if (!restart || !device)
        return;
    device->plugOut();
    s.model->connectionLost();
    if (s.log)
        s.log->event(kLink, s.connection, "restarting");
    ++s.connection;
    if (s.restarter.joinable())
        s.restarter.join(); // the previous restart is over: the device was plugged in again
    const auto delay = std::chrono::duration<double, std::milli>(*restart);
    // A raw pointer is enough, because the destructor joins this thread before it gives up
    // m_shared.
    Shared *shared = &s;
    std::weak_ptr<tarnis::ScriptedHidDevice> weak = device;
    s.restarter = std::thread([shared, weak, delay] {
        std::unique_lock lock(shared->mutex);
        if (shared->wake.wait_for(lock, delay, [shared] { return shared->stopping; }))
            return;
        // Released before plugging in: a write made as soon as the device is back takes this mutex
        // in onWrite.
        lock.unlock();
        if (std::shared_ptr<tarnis::ScriptedHidDevice> d = weak.lock())
            d->plugIn();
    });
}

} // namespace zrmsim
