// The exported link interface, the registry of open links, the status record and
// the worker life cycle shared by both transports.
#include "RouteLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

using namespace tarnis;

namespace {

// ---- timings and backend -------------------------------------------------------

std::mutex settingsMutex;
Timing currentTiming;
std::shared_ptr<HidBackend> installedBackend;

std::atomic<int> workerCount{0};

// ---- registry ------------------------------------------------------------------

constexpr int kSlots = 8;

struct ConnectionSlot
{
    std::int32_t transport = 0;
    char config[256] = {};
    RouteLink *handle = nullptr;
    bool reserved = false; // taken by a route_init in progress

    bool taken() const { return handle || reserved; }
};

std::mutex registryMutex;
ConnectionSlot active_connections[kSlots];

void copyConfig(char (&dst)[256], const char *src)
{
    std::strncpy(dst, src, 255);
    dst[255] = '\0';
}

// Refuses a duplicate of a registered link and reserves a slot for the new one.
// Returns false for a duplicate; slot is -1 when the registry is full.
bool reserveSlot(std::int32_t transport, const char *config, int &slot)
{
    std::lock_guard lock(registryMutex);
    slot = -1;
    for (int i = 0; i < kSlots; ++i) {
        const ConnectionSlot &s = active_connections[i];
        if (s.taken() && s.transport == transport && std::strncmp(s.config, config, 255) == 0)
            return false;
    }
    for (int i = 0; i < kSlots; ++i) {
        ConnectionSlot &s = active_connections[i];
        if (!s.taken()) {
            s.transport = transport;
            copyConfig(s.config, config);
            s.reserved = true;
            slot = i;
            break;
        }
    }
    return true;
}

void fillSlot(int slot, RouteLink *link)
{
    if (slot < 0)
        return;
    std::lock_guard lock(registryMutex);
    ConnectionSlot &s = active_connections[slot];
    if (link) {
        s.handle = link;
        s.reserved = false;
    } else {
        s = ConnectionSlot{};
    }
}

void freeSlot(RouteLink *link)
{
    std::lock_guard lock(registryMutex);
    for (ConnectionSlot &s : active_connections) {
        if (s.handle == link)
            s = ConnectionSlot{};
    }
}

// No callback starts once a close has given up waiting for the worker.
template<typename Call>
void unlessClosed(RouteLink *link, Call call)
{
    if (!link->closed.load())
        call();
}

// Stops the worker and waits for it up to the close wait. Returns true when the
// worker has ended and was joined; false when it still runs and now owns the record.
bool stopWorker(RouteLink *link)
{
    if (!link->worker.joinable())
        return true;
    link->running.store(false);
    {
        std::lock_guard lock(link->stopMutex);
        link->stopCv.notify_all();
    }
    if (link->transport == ROUTE_TRANSPORT_TCP)
        tcpWake(link);

    std::unique_lock lock(link->stopMutex);
    const bool ended = link->doneCv.wait_for(lock, std::chrono::milliseconds(link->timing.closeWaitMs),
                                             [link] { return link->workerDone; });
    if (ended) {
        lock.unlock();
        link->worker.join();
        return true;
    }
    // The worker is held up, in practice by a callback that does not return. Freeing
    // the record now would pull it from under the worker, and waiting on could hang
    // the caller for good: hand the record to the worker, which frees it when it
    // ends, and keep every later callback of the link from reaching the caller.
    link->closed.store(true);
    link->orphaned = true;
    link->worker.detach();
    return false;
}

} // namespace

namespace tarnis {

Timing timing()
{
    std::lock_guard lock(settingsMutex);
    return currentTiming;
}

void setTiming(const Timing &t)
{
    std::lock_guard lock(settingsMutex);
    currentTiming = t;
}

void resetTiming()
{
    setTiming(Timing{});
}

void setHidBackend(std::shared_ptr<HidBackend> backend)
{
    std::lock_guard lock(settingsMutex);
    installedBackend = std::move(backend);
}

std::shared_ptr<HidBackend> hidBackend()
{
    std::lock_guard lock(settingsMutex);
    if (!installedBackend)
        installedBackend = makeHidapiBackend();
    return installedBackend;
}

int liveWorkers()
{
    return workerCount.load();
}

RouteLink *newLink(std::int32_t transport, const char *config, TRouteDataCallback onData,
                   TRouteStatusCallback onStatus, void *user)
{
    RouteLink *link = new (std::nothrow) RouteLink;
    if (!link)
        return nullptr;
    link->transport = transport;
    link->onData = onData;
    link->onStatus = onStatus;
    link->user = user;
    copyConfig(link->config, config);
    link->timing = timing();
    return link;
}

void setStatus(RouteLink *link, std::int32_t state, std::int32_t event, std::int32_t error,
               std::int32_t sysError)
{
    RouteStatusInfo copy;
    {
        std::lock_guard lock(link->statusMutex);
        link->status = RouteStatusInfo{state, event, error, sysError};
        copy = link->status;
    }
    if (link->onStatus)
        unlessClosed(link, [&] { link->onStatus(&copy, link->user); });
}

void deliverPacket(RouteLink *link, const std::uint8_t *packet)
{
    if (link->onData)
        unlessClosed(link, [&] { link->onData(packet, ROUTE_PACKET_SIZE, link->user); });
}

std::int32_t currentState(RouteLink *link)
{
    std::lock_guard lock(link->statusMutex);
    return link->status.State;
}

void retryPause(RouteLink *link)
{
    const int step = std::max(1, link->timing.pauseStepMs);
    const int steps = (std::max(0, link->timing.retryPauseMs) + step - 1) / step;
    std::unique_lock lock(link->stopMutex);
    for (int i = 0; i < steps && link->running.load(); ++i)
        link->stopCv.wait_for(lock, std::chrono::milliseconds(step), [link] { return !link->running.load(); });
}

bool startWorker(RouteLink *link, void (*body)(RouteLink *))
{
    link->running.store(true);
    workerCount.fetch_add(1);
    try {
        link->worker = std::thread([link, body] {
            body(link);
            bool orphan;
            {
                std::lock_guard lock(link->stopMutex);
                link->workerDone = true;
                orphan = link->orphaned;
                link->doneCv.notify_all();
            }
            // From here on the record belongs to route_close, unless it gave up
            // waiting: then this thread is the last one to know it.
            if (orphan)
                delete link;
            workerCount.fetch_sub(1);
        });
    } catch (const std::system_error &e) {
        workerCount.fetch_sub(1);
        link->running.store(false);
        setStatus(link, code::Disconnected, code::CallError, code::ThreadFailed, e.code().value());
        link->failed = true;
        return false;
    }
    return true;
}

} // namespace tarnis

extern "C" {

TARNIS_API TRouteHandle route_init(int transport, const char *config, TRouteDataCallback onData,
                                   TRouteStatusCallback onStatus, void *user)
{
    if (!onData || !onStatus || !config)
        return nullptr;

    int slot = -1;
    if (!reserveSlot(transport, config, slot))
        return nullptr;

    RouteLink *link = nullptr;
    if (transport == ROUTE_TRANSPORT_HID) {
        link = initHID(config, onData, onStatus, user);
    } else if (transport == ROUTE_TRANSPORT_TCP) {
        link = initTCP(config, onData, onStatus, user);
    } else {
        link = newLink(transport, config, nullptr, onStatus, user);
        if (link) {
            setStatus(link, code::Disconnected, code::CallError, code::UnknownTransport, 0);
            link->failed = true;
        }
    }
    fillSlot(slot, link);
    return link;
}

TARNIS_API int route_send(TRouteHandle link, const uint8_t *data, int len)
{
    if (!link)
        return -1;
    if (!data || len < 1) {
        setStatus(link, code::Disconnected, code::CallError, code::NoData, 0);
        return -1;
    }
    if (link->failed)
        return -1;

    int result;
    if (link->transport == ROUTE_TRANSPORT_HID) {
        result = hidSend(link, data, len);
    } else if (link->transport == ROUTE_TRANSPORT_TCP) {
        result = tcpSend(link, data, len);
    } else {
        setStatus(link, code::Disconnected, code::CallError, code::UnknownTransport, 0);
        return -1;
    }
    if (result == ROUTE_PACKET_SIZE)
        setStatus(link, code::Connected, code::Sent, code::None, 0);
    return result;
}

TARNIS_API void route_close(TRouteHandle link)
{
    if (!link)
        return;
    if (link->transport != ROUTE_TRANSPORT_HID && link->transport != ROUTE_TRANSPORT_TCP) {
        setStatus(link, code::Disconnected, code::CallError, code::UnknownTransport, 0);
        freeSlot(link);
        delete link;
        return;
    }
    freeSlot(link);
    // The worker closes its device or socket before it ends; a link that never
    // started one has none. When it did not end in time it frees the record itself.
    if (stopWorker(link))
        delete link;
}

TARNIS_API RouteStatusInfo route_getLastStatusInfo(TRouteHandle link)
{
    if (!link)
        return RouteStatusInfo{0, code::CallError, code::UnknownTransport, -1};
    std::lock_guard lock(link->statusMutex);
    return link->status;
}

} // extern "C"
