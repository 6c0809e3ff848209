#pragma once
// A plain blocking TCP client on 127.0.0.1 for driving the simulator in tests.
#include "SimReport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace simtest {

class TestClient {
public:
    TestClient() = default;
    ~TestClient() { close(); }
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    // Connects to 127.0.0.1:port; false with errno kept in lastError().
    bool connect(std::uint16_t port)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            m_error = errno;
            close();
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int lastError() const { return m_error; }
    bool isOpen() const { return m_fd >= 0; }

    bool sendRaw(const void *data, std::size_t len)
    {
        const auto *p = static_cast<const std::uint8_t *>(data);
        while (len > 0) {
            const ssize_t n = ::send(m_fd, p, len, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            len -= std::size_t(n);
        }
        return true;
    }
    bool send(const zrmsim::Report &r) { return sendRaw(r.data(), r.size()); }

    // One recv call after waiting up to timeoutMs: the byte count, 0 at the end of the
    // stream (a reset counts as the end), -1 on timeout or another error.
    int recvSome(std::uint8_t *buf, std::size_t max, int timeoutMs)
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0)
            return -1;
        const ssize_t n = ::recv(m_fd, buf, max, 0);
        if (n < 0)
            return errno == ECONNRESET ? 0 : -1;
        return int(n);
    }

    // Collects up to len bytes until the deadline or the end of the stream; returns the count.
    std::size_t recvBytes(std::uint8_t *buf, std::size_t len, int timeoutMs, bool *eof = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t got = 0;
        if (eof)
            *eof = false;
        while (got < len) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const int n = recvSome(buf + got, len - got, int(left.count()));
            if (n == 0) {
                if (eof)
                    *eof = true;
                break;
            }
            if (n < 0)
                break;
            got += std::size_t(n);
        }
        return got;
    }

    bool recvReport(zrmsim::Report &r, int timeoutMs = 5000)
    {
        return recvBytes(r.data(), r.size(), timeoutMs) == r.size();
    }

    // True when the peer closes within the time (any bytes before that are discarded).
    bool waitForEnd(int timeoutMs)
    {
        std::uint8_t buf[256];
        bool eof = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!eof && std::chrono::steady_clock::now() < deadline)
            recvBytes(buf, sizeof buf, 100, &eof);
        return eof;
    }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace simtest
