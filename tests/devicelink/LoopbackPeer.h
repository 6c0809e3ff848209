// A TCP peer on 127.0.0.1 with an ephemeral port, playing the controller's side.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace linktest {

class LoopbackPeer
{
public:
    // listenNow false: the port is bound but refuses connections until listen().
    explicit LoopbackPeer(bool listenNow = true, int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listenNow)
            listen();
    }
    ~LoopbackPeer()
    {
        for (int c : conns_)
            ::close(c);
        ::close(fd_);
    }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    int port() const { return port_; }
    std::string config() const { return "127.0.0.1:" + std::to_string(port_); }
    void listen(int backlog = 8) { ::listen(fd_, backlog); }

    // The next connection, or -1 when none came in time.
    int accept(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) != 1)
            return -1;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            conns_.push_back(c);
        return c;
    }

    static bool sendAll(int c, const std::uint8_t *data, std::size_t n)
    {
        while (n > 0) {
            const ssize_t k = ::send(c, data, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            data += k;
            n -= std::size_t(k);
        }
        return true;
    }

    // Exactly n bytes, or fewer when the connection ended or nothing came in time.
    static std::vector<std::uint8_t> receive(int c, std::size_t n,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::vector<std::uint8_t> out(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, int(timeout.count())) != 1)
                break;
            const ssize_t k = ::recv(c, out.data() + got, n - got, 0);
            if (k <= 0)
                break;
            got += std::size_t(k);
        }
        out.resize(got);
        return out;
    }

    // Closes a connection; reset sends RST instead of FIN.
    void drop(int c, bool reset = false)
    {
        if (reset) {
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(c);
        std::erase(conns_, c);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> conns_;
};

} // namespace linktest
