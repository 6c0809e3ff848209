// The link record behind a TRouteHandle and the helpers both transports share.
#pragma once

#include "HidLayer.h"
#include "TarnisTesting.h"
#include "tarnis.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// Status codes (State, Event, Error) of the link.
namespace tarnis::code {
enum State : std::int32_t { Unknown = -1, Disconnected = 0, Connected = 1, Waiting = 2 };
enum Event : std::int32_t {
    Sent = 1,
    Received = 2,
    HidOpened = 100,
    HidReadFailed = 101,
    TcpConnected = 300,
    TcpEnded = 301,
    Retry = 500,
    Reconnected = 501,
    CallError = 900,
};
enum Error : std::int32_t {
    None = 0,
    UnknownTransport = 100,
    NoData = 101,
    ThreadFailed = 103,
    HidNotFound = 200,
    HidClosed = 201,
    HidReadError = 202,
    HidWriteError = 203,
    HidBadConfig = 204,
    HidBadLength = 205,
    TcpNoSocket = 401,
    TcpSendError = 406,
    TcpReceiveError = 407,
    TcpBadConfig = 409,
    TcpLost = 410,
    TcpBadAddress = 412,
    TcpConnectFailed = 414,
    TcpBadLength = 415,
};
} // namespace tarnis::code

struct RouteLink
{
    std::int32_t transport = 0;
    TRouteDataCallback onData = nullptr;
    TRouteStatusCallback onStatus = nullptr;
    void *user = nullptr;
    bool failed = false;
    char config[256] = {};
    tarnis::Timing timing;

    // The last status; callbacks receive a copy made under the lock.
    std::mutex statusMutex;
    RouteStatusInfo status = {};

    // Set by a close that gave up waiting for the worker: no callback follows.
    std::atomic<bool> closed{false};

    // The worker and its stop signal. `running` is checked before every blocking
    // step; stopCv wakes a pause at once.
    std::thread worker;
    std::atomic<bool> running{false};
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool workerDone = false; // guarded by stopMutex
    bool orphaned = false;   // guarded by stopMutex: the worker frees the record
    std::condition_variable doneCv;

    // The device or socket, shared by the sender and the worker. The worker opens
    // it, records it and later takes it out and closes it, under ioMutex; a send
    // holds ioMutex while it uses it, so nothing is closed under a send.
    std::mutex ioMutex;

    // HID part.
    std::shared_ptr<tarnis::HidBackend> hidBackend;
    std::unique_ptr<tarnis::HidDevice> device;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    // TCP part.
    int sock = -1;
    char host[64] = {};
    std::int32_t port = 0;
};

namespace tarnis {

// Stores the status and reports it to the status callback (outside every lock).
void setStatus(RouteLink *link, std::int32_t state, std::int32_t event, std::int32_t error,
               std::int32_t sysError);
// Hands a received packet to the data callback.
void deliverPacket(RouteLink *link, const std::uint8_t *packet);
std::int32_t currentState(RouteLink *link);

// The retry pause: timing.retryPauseMs in steps of timing.pauseStepMs, ended
// early as soon as the link is stopped.
void retryPause(RouteLink *link);

// Starts the worker; false (and the status reported, the link failed) when the
// thread could not be created.
bool startWorker(RouteLink *link, void (*body)(RouteLink *));

// Transports: set-up on the caller's thread, send inside route_send, and the
// stop step of route_close that wakes a blocked worker.
RouteLink *initHID(const char *config, TRouteDataCallback onData, TRouteStatusCallback onStatus,
                   void *user);
int hidSend(RouteLink *link, const std::uint8_t *data, int len);

RouteLink *initTCP(const char *config, TRouteDataCallback onData, TRouteStatusCallback onStatus,
                   void *user);
int tcpSend(RouteLink *link, const std::uint8_t *data, int len);
void tcpWake(RouteLink *link);

// Allocates a zero-filled record with the caller's arguments; null when out of memory.
RouteLink *newLink(std::int32_t transport, const char *config, TRouteDataCallback onData,
                   TRouteStatusCallback onStatus, void *user);

} // namespace tarnis
