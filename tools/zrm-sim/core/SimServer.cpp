/*
 * Plays the controller's end of a TCP link on the loopback address, passing 64-byte reports
 * between one host at a time and the controller model. start() opens a wake descriptor and the
 * listener, then a single thread in run() accepts, reads, asks the model and sends the replies.
 * The wake descriptor sits in the thread's waits, so stop() and setFaults() called elsewhere take
 * effect without waiting for network traffic. Faults and the count of closed connections are
 * shared under the mutex. The configured faults delay, split, cut, stall, drop or refuse the link
 * along this path.
 */
#include "SimServer.h"

#include <optional>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zrmsim {

namespace {
constexpr const char *kLink = "tcp";

std::string ErrnoText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The steady clock keeps deadlines correct when the system time is changed.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

SimServer::SimServer(ControllerModel &model, ReportLog *log) : m_model(model), m_log(log) {}

// A std::thread destroyed while still joinable ends the program, so the thread is joined here.
SimServer::~SimServer() { stop(); }

bool SimServer::start(std::uint16_t port, std::string *error)
{
    // The thread stays joinable even after run() has left its loop on a poll error, so stop() is
    // needed before another start().
    if (m_thread.joinable()) {
        if (error)
            *error = "already running";
        return false;
    }
    m_port = port;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        if (error)
            *error = ErrnoText("eventfd");
        return false;
    }
    // Opening the socket before the thread exists lets a bind failure reach the caller. With the
    // refuse fault the port is held but does not listen.
    if (!openListener(!faults().refuse, error)) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimServer::stop()
{
    if (!m_thread.joinable())
        return;
    // The flag is set before the wake so that the woken thread sees it. The descriptors are closed
    // only after the join, because the thread polls them until it ends.
    m_stopping = true;
    wake();
    m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    m_listening = false;
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void SimServer::setFaults(const Faults &faults)
{
    {
        std::lock_guard lock(m_mutex);
        m_faults = faults;
    }
    // Ends the current poll so that run() applies the new faults at once, for instance by
    // replacing the listener when refuse was switched on.
    wake();
}

Faults SimServer::faults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

bool SimServer::waitForClosedConnections(int n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // start() and stop() do not reset m_closed, so n is a total over earlier runs as well, not a
    // number of further closes. The result is false on timeout.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_closed >= n; });
}

void SimServer::wake()
{
    if (m_wakeFd >= 0) {
        // An eventfd takes exactly eight bytes and adds them to its counter, so several wakes
        // before a read merge into one.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void SimServer::drainWake()
{
    // Reading sets the counter back to zero; otherwise each following poll would return
    // immediately. The descriptor is non-blocking, so a read with nothing pending does not hang.
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &v, sizeof v);
}

// A socket bound to 127.0.0.1 and the server's port; listening only when asked, since
// a bound socket that does not listen makes connection attempts fail with a refusal.
bool SimServer::openListener(bool listen, std::string *error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = ErrnoText("socket");
        return false;
    }
    // Lets syncListener() bind the same port again while connections from the previous listener
    // still linger on it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (error)
            *error = ErrnoText(("127.0.0.1:" + std::to_string(m_port)).c_str());
        ::close(fd);
        return false;
    }
    // Port 0 lets the system choose. The choice is stored so that later re-binds keep the port the
    // host already knows.
    if (m_port == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    if (listen && ::listen(fd, 8) != 0) {
        if (error)
            *error = ErrnoText("listen");
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listening = listen;
    return true;
}

void SimServer::syncListener()
{
    const bool want = !faults().refuse && NowMs() >= m_downUntil;
    // The descriptor is checked too: after a failed re-bind both flags can be false with no socket
    // held, and the bind must be tried again.
    if (want == m_listening && m_listenFd >= 0)
        return;
    // A bound socket can start listening in place. If that fails, m_listening stays false and the
    // next pass tries again.
    if (want && m_listenFd >= 0) {
        if (::listen(m_listenFd, 8) == 0) {
            m_listening = true;
            if (m_log)
                m_log->event(kLink, 0, "listening", "127.0.0.1:" + std::to_string(m_port));
        }
        return;
    }
    // A listening socket cannot stop listening: replace it by a bound one.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    m_listening = false;
    std::string error;
    if (openListener(want, &error)) {
        if (m_log)
            m_log->event(kLink, 0, want ? "listening" : "refusing", "127.0.0.1:" + std::to_string(m_port));
    } else if (m_log) {
        m_log->event(kLink, 0, "listener failed", error);
    }
}

void SimServer::run()
{
    if (m_log)
        m_log->event(kLink, 0, m_listening ? "listening" : "refusing", "127.0.0.1:" + std::to_string(m_port));
    while (!m_stopping) {
        syncListener();
        // poll ignores entries with a negative descriptor, so the second slot can stay empty.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        // While a client is connected the listener is not polled, so a second host waits in the
        // listen queue until the first connection ends.
        if (m_clientFd >= 0) {
            // A stalled connection is not read, only watched for the host closing it.
            fds[1] = {m_clientFd, short(faults().stall ? POLLRDHUP : POLLIN), 0};
        } else if (m_listening) {
            fds[1] = {m_listenFd, POLLIN, 0};
        }
        // Without a socket to watch (a failed re-bind), try again shortly; a
        // restarting controller listens again when it is back.
        int timeout = fds[1].fd < 0 ? 200 : -1;
        // The wait is cut into steps of at most 200 ms: with 450 ms left the polls last about 200,
        // 200 and 50 ms. Once the time has passed, m_downUntil returns to 0 and syncListener()
        // listens again.
        if (m_downUntil > 0) {
            const std::int64_t left = m_downUntil - NowMs();
            if (left <= 0)
                m_downUntil = 0;
            else if (m_clientFd < 0)
                timeout = int(std::min<std::int64_t>(left, 200));
        }
        const int n = ::poll(fds, 2, timeout);
        // An interrupted poll leaves revents at zero, so the pass falls through to the continue
        // below.
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            drainWake();
        if (m_stopping || fds[1].fd < 0 || fds[1].revents == 0)
            continue;
        if (m_clientFd < 0) {
            acceptClient();
        } else if (faults().stall) {
            if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
                closeClient("closed by host", false);
        } else {
            readClient();
        }
    }
    if (m_clientFd >= 0)
        closeClient("server stopped", false);
}

void SimServer::acceptClient()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // Sends small pieces at once instead of holding them until earlier data is acknowledged, which
    // would blur the split and latency timing.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_clientFd = fd;
    m_rxCount = 0;
    m_received = 0;
    m_sentWhole = 0;
    const int id = ++m_connections;
    m_clientOpen = true;
    if (m_log) {
        char addr[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
        m_log->event(kLink, id, "connected", std::string(addr) + ":" + std::to_string(ntohs(peer.sin_port)));
    }
    // Handled here because the check in handleReport() runs only after a report has arrived.
    if (faults().dropAfter == 0)
        closeClient("dropped after 0 reports", true);
}

void SimServer::readClient()
{
    // Take everything that is there now; every 64th byte completes a report.
    while (m_clientFd >= 0 && !m_stopping) {
        // Asks only for the bytes missing from the current report: with 40 present it requests 24.
        // Later reports thus stay in the socket, where queuedTrackRequests() can count them.
        const ssize_t n = ::recv(m_clientFd, m_rx.data() + m_rxCount, kReportSize - m_rxCount, 0);
        if (n > 0) {
            m_rxCount += std::size_t(n);
            if (m_rxCount == kReportSize) {
                m_rxCount = 0;
                if (!handleReport(m_rx))
                    return;
                // The stall may have been switched on while the report was handled; what follows
                // is then left unread.
                if (faults().stall)
                    return;
            }
        } else if (n == 0) {
            closeClient(m_rxCount ? "closed by host inside a report" : "closed by host", false);
            return;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            closeClient(ErrnoText("receive"), false);
            return;
        }
    }
}

// Handles one report from the host; false when the connection was closed meanwhile.
bool SimServer::handleReport(const Report &r)
{
    const int id = m_connections.load();
    if (m_log)
        m_log->report(kLink, id, true, r);
    ++m_received;
    const double wait = m_model.replyWaitMs(r);
    // Fractions are rounded up, so 0.2 ms waits 1 ms. A false from sleepMs() means the server is
    // stopping; the socket is still open then, and run() closes it.
    if (wait > 0 && !sleepMs(int(std::ceil(wait))))
        return false;
    std::string extra;
    if (r[1] == cmd::TrackData) {
        // Counted after the wait, so requests that arrived meanwhile are included, and before
        // handle(), so the model can use the number. Three waiting requests are logged as 4
        // unanswered, this one included.
        const int queued = queuedTrackRequests();
        m_model.setTrackRequestsQueued(queued);
        extra = ",\"unanswered\":" + std::to_string(1 + queued);
    }
    const std::vector<Report> replies = m_model.handle(r);
    if (m_log)
        for (const std::string &note : m_model.takeNotes())
            m_log->event(kLink, id, "flash", note);
    // On a link drop or a restart the replies already produced are discarded.
    if (m_model.takeLinkDrop()) {
        closeClient("dropped by the print fault", false);
        return false;
    }
    if (const std::optional<double> restart = m_model.takeRestart()) {
        // Must be set before syncListener(), which reads it to decide that the port should be
        // closed.
        m_downUntil = NowMs() + std::int64_t(std::ceil(*restart));
        // The listener goes first: a host that sees the connection close and calls
        // again at once must find the port closed, not the old listen queue.
        syncListener();
        closeClient("controller restarting", false);
        return false;
    }
    for (const Report &reply : replies) {
        // Faults are read afresh for each reply, so a change applies between two replies to the
        // same report.
        const Faults f = faults();
        if (f.latencyMs > 0 && !sleepMs(f.latencyMs))
            return false;
        // With a value of 2, two replies go out whole and the third is cut after 32 bytes. A
        // negative value turns this off.
        if (f.closeMidPacketAfter >= 0 && m_sentWhole >= f.closeMidPacketAfter) {
            const std::size_t half = kReportSize / 2;
            if (sendAll(reply.data(), half) && m_log)
                m_log->event(kLink, id, "cut", std::to_string(half) + " of 64 bytes of " + CommandName(reply[1]));
            closeClient("closed inside a report", true);
            return false;
        }
        bool ok;
        // A split of 20 sends 20, 20, 20 and 4 bytes with a delay between pieces. Zero, or 64 and
        // more, sends the report in one go.
        if (f.splitBytes > 0 && std::size_t(f.splitBytes) < kReportSize) {
            ok = true;
            for (std::size_t at = 0; ok && at < kReportSize; at += std::size_t(f.splitBytes)) {
                if (at > 0 && !sleepMs(f.splitDelayMs))
                    return false;
                ok = sendAll(reply.data() + at, std::min<std::size_t>(std::size_t(f.splitBytes), kReportSize - at));
            }
        } else {
            ok = sendAll(reply.data(), kReportSize);
        }
        if (!ok) {
            closeClient(ErrnoText("send"), false);
            return false;
        }
        ++m_sentWhole;
        if (m_log)
            m_log->report(kLink, id, false, reply, reply[1] == cmd::TrackData ? extra : std::string());
    }
    // Checked after the replies, so with a value of 3 the third report is still answered before
    // the connection closes.
    const int dropAfter = faults().dropAfter;
    if (dropAfter > 0 && m_received >= dropAfter) {
        closeClient("dropped after " + std::to_string(dropAfter) + " reports", true);
        return false;
    }
    return true;
}

int SimServer::queuedTrackRequests()
{
    // The whole reports already waiting in the socket, read without taking them.
    std::uint8_t buf[kReportSize * 32];
    // The buffer limits the count to 32 reports. readClient() has just taken a whole report, so
    // the peeked bytes start on a report boundary; of 150 bytes two reports are examined and the
    // last 22 ignored.
    const ssize_t n = ::recv(m_clientFd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    int count = 0;
    for (ssize_t at = 0; n > 0 && at + ssize_t(kReportSize) <= n; at += ssize_t(kReportSize))
        if (buf[at + 1] == cmd::TrackData)
            ++count;
    return count;
}

bool SimServer::sendAll(const std::uint8_t *data, std::size_t len)
{
    while (len > 0) {
        // MSG_NOSIGNAL turns a connection closed by the host into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(m_clientFd, data, len, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            len -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full. There is no time limit: the thread stays here until the
            // host reads, the connection fails or the server stops.
            pollfd fds[2] = {{m_clientFd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (fds[1].revents & POLLIN)
                drainWake();
            if (m_stopping)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Sleeps, ending early (false) when the server stops.
bool SimServer::sleepMs(int ms)
{
    // A fixed deadline keeps wakes from setFaults() from stretching the sleep: a 100 ms sleep
    // woken after 30 ms polls for the remaining 70.
    const std::int64_t deadline = NowMs() + ms;
    while (!m_stopping) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
            return true;
        pollfd fd{m_wakeFd, POLLIN, 0};
        if (::poll(&fd, 1, int(left)) > 0)
            drainWake();
    }
    return false;
}

void SimServer::closeClient(const std::string &reason, bool graceful)
{
    if (m_clientFd < 0)
        return;
    if (graceful) {
        // Half-close and wait briefly for the host to close too, so what was sent is
        // not thrown away by a reset over unread input.
        ::shutdown(m_clientFd, SHUT_WR);
        const std::int64_t deadline = NowMs() + 1000;
        char sink[256];
        while (!m_stopping) {
            const std::int64_t left = deadline - NowMs();
            if (left <= 0)
                break;
            pollfd fds[2] = {{m_clientFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, int(left)) <= 0)
                continue;
            if (fds[1].revents & POLLIN)
                drainWake();
            if (fds[0].revents) {
                // Input is read only to be discarded; zero bytes means the host has closed its
                // side.
                const ssize_t n = ::recv(m_clientFd, sink, sizeof sink, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
        }
    }
    ::shutdown(m_clientFd, SHUT_RDWR);
    ::close(m_clientFd);
    m_clientFd = -1;
    m_rxCount = 0;
    m_model.connectionLost();
    if (m_log)
        m_log->event(kLink, m_connections.load(), "disconnected", reason);
    m_clientOpen = false;
    {
        // Counted last, so whoever returns from waitForClosedConnections() finds the model
        // informed and the disconnect logged.
        std::lock_guard lock(m_mutex);
        ++m_closed;
    }
    m_cv.notify_all();
}

} // namespace zrmsim
