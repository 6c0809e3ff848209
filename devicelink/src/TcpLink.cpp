// The TCP client transport: set-up, the connecting and receiving worker, and the
// send half of route_send.
#include "Config.h"
#include "RouteLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnis {

namespace {

using Clock = std::chrono::steady_clock;

void closeSocket(int fd)
{
    // close() may report EINTR after the descriptor is already gone on Linux, so it
    // is never repeated.
    ::close(fd);
}

bool setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Connects with the deadline; the readiness wait is cut into slices so a stop is
// seen within one slice. Returns the connected (blocking) socket or -1.
int tcp_connect(RouteLink *link)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setStatus(link, code::Waiting, code::Retry, code::TcpNoSocket, errno);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(link->port));
    // Dotted IPv4 only: no name lookup, no short or octal forms.
    if (::inet_pton(AF_INET, link->host, &addr.sin_addr) != 1) {
        closeSocket(fd);
        setStatus(link, code::Waiting, code::Retry, code::TcpBadAddress, 0);
        return -1;
    }

    int error = 0;
    if (!setBlocking(fd, false)) {
        error = errno;
    } else if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        if (setBlocking(fd, true))
            return fd;
        error = errno;
    } else if (errno != EINPROGRESS && errno != EINTR) {
        // Refused at once (loopback): the error is gone from the socket after this.
        error = errno;
    } else {
        const auto deadline = Clock::now() + std::chrono::milliseconds(link->timing.connectTimeoutMs);
        error = ECANCELED; // stopped while waiting
        while (link->running.load()) {
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, link->timing.connectSliceMs);
            if (r < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            if (r > 0) {
                int pending = 0;
                socklen_t size = sizeof pending;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
                    pending = errno;
                if (pending == 0 && (p.revents & (POLLERR | POLLHUP)))
                    pending = ECONNREFUSED;
                if (pending != 0) {
                    error = pending;
                    break;
                }
                if (setBlocking(fd, true))
                    return fd;
                error = errno;
                break;
            }
            if (Clock::now() >= deadline) {
                error = ETIMEDOUT;
                break;
            }
        }
    }
    closeSocket(fd);
    setStatus(link, code::Waiting, code::Retry, code::TcpConnectFailed, error);
    return -1;
}

// Reports are small and each waits for its reply: one goes out at once, never
// held back until the peer acknowledges the one before (which a report without
// a reply would leave for the peer's delayed acknowledgement).
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void tcpThread(RouteLink *link)
{
    bool first = true;
    std::uint8_t packet[ROUTE_PACKET_SIZE];

    while (link->running.load()) {
        const int fd = tcp_connect(link);
        if (fd < 0) {
            retryPause(link);
            continue;
        }
        {
            // Recorded under the lock together with the stop check, so a close
            // either sees the socket (and wakes the receive) or is seen here.
            std::lock_guard lock(link->ioMutex);
            if (!link->running.load()) {
                closeSocket(fd);
                break;
            }
            noDelay(fd);
            link->sock = fd;
        }
        setStatus(link, code::Connected, first ? code::TcpConnected : code::Reconnected, code::None, 0);

        // Packets are counted from the start of this connection.
        std::size_t count = 0;
        for (;;) {
            if (!link->running.load()) {
                // Stopped before the next receive: ends the same way as a receive
                // aborted by route_close.
                setStatus(link, code::Disconnected, code::TcpEnded, code::TcpReceiveError, ECONNABORTED);
                break;
            }
            const ssize_t n = ::recv(fd, packet + count, ROUTE_PACKET_SIZE - count, 0);
            if (n > 0) {
                count += std::size_t(n);
                if (count == ROUTE_PACKET_SIZE) {
                    deliverPacket(link, packet);
                    setStatus(link, code::Connected, code::Received, code::None, 0);
                    count = 0;
                }
                continue;
            }
            const int error = n < 0 ? errno : 0;
            if (n < 0 && (error == EINTR || error == EAGAIN || error == EWOULDBLOCK))
                continue;
            if (!link->running.load()) {
                // Woken by route_close: the receive was aborted, not ended by the peer.
                setStatus(link, code::Disconnected, code::TcpEnded, code::TcpReceiveError,
                          error ? error : ECONNABORTED);
            } else if (n == 0) {
                setStatus(link, code::Disconnected, code::TcpEnded, code::None, 0);
            } else {
                setStatus(link, code::Disconnected, code::TcpEnded, code::TcpReceiveError, error);
            }
            break;
        }

        // Take the socket out of the link (waiting for a send in progress), then close it.
        {
            std::lock_guard lock(link->ioMutex);
            link->sock = -1;
        }
        closeSocket(fd);
        if (!link->running.load())
            break;
        setStatus(link, code::Waiting, code::Retry, code::TcpLost, 0);
        retryPause(link);
        first = false;
    }
}

} // namespace

RouteLink *initTCP(const char *config, TRouteDataCallback onData, TRouteStatusCallback onStatus, void *user)
{
    RouteLink *link = newLink(ROUTE_TRANSPORT_TCP, config, onData, onStatus, user);
    if (!link)
        return nullptr;
    std::string host;
    switch (parseTcpConfig(link->config, host, link->port)) {
    case TcpConfigResult::BadShape:
        setStatus(link, code::Disconnected, code::CallError, code::TcpBadConfig, 0);
        link->failed = true;
        return link;
    case TcpConfigResult::BadPort:
        setStatus(link, code::Disconnected, code::CallError, code::TcpBadAddress, 0);
        link->failed = true;
        return link;
    case TcpConfigResult::Ok:
        break;
    }
    std::memcpy(link->host, host.data(), host.size());
    link->host[host.size()] = '\0';
    startWorker(link, tcpThread);
    return link;
}

void tcpWake(RouteLink *link)
{
    // Closing a socket does not end a receive blocked on it; a shutdown does. The
    // worker closes the socket itself once its receive has returned.
    std::lock_guard lock(link->ioMutex);
    if (link->sock >= 0)
        ::shutdown(link->sock, SHUT_RDWR);
}

int tcpSend(RouteLink *link, const std::uint8_t *data, int len)
{
    if (len != ROUTE_PACKET_SIZE) {
        setStatus(link, code::Unknown, code::CallError, code::TcpBadLength, 0);
        return -1;
    }
    std::uint8_t packet[ROUTE_PACKET_SIZE];
    std::memcpy(packet, data, sizeof packet);

    int error = 0;
    {
        std::lock_guard lock(link->ioMutex);
        const int fd = link->sock;
        if (fd < 0)
            return -1;
        // A peer that stops reading must not hold the caller: each piece goes out
        // without blocking, and the whole packet gets the send time limit.
        const auto deadline = Clock::now() + std::chrono::milliseconds(link->timing.sendTimeoutMs);
        std::size_t sent = 0;
        while (sent < sizeof packet) {
            const ssize_t n = ::send(fd, packet + sent, sizeof packet - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += std::size_t(n);
                continue;
            }
            if (n == 0) {
                error = 0;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errno;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR) {
                error = errno;
                break;
            }
        }
        if (sent == sizeof packet)
            return ROUTE_PACKET_SIZE;
        // Part of the packet went out: every later packet of this connection would
        // be shifted. End the connection so the worker starts a fresh one.
        if (sent > 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    setStatus(link, code::Disconnected, code::CallError, code::TcpSendError, error);
    return -1;
}

} // namespace tarnis
