#include "SimHidAdapter.h"

#include <algorithm>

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
    // A write that is being answered right now finishes before the model is let go.
    std::lock_guard lock(m_shared->mutex);
    m_shared->model = nullptr;
    m_shared->log = nullptr;
}

void SimHidAdapter::plugOut()
{
    m_device->plugOut();
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->model)
        m_shared->model->connectionLost();
    if (m_shared->log)
        m_shared->log->event(kLink, m_shared->connection, "unplugged");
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
}

} // namespace zrmsim
