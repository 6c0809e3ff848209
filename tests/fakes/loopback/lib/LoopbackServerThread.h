#pragma once
// The thread a fake server listens and serves on: a QTcpServer on 127.0.0.1
// with an event loop of its own on a plain thread, so nothing crosses threads
// through Qt's event machinery and the peer stays clean under ThreadSanitizer.
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QTcpSocket;

namespace zrm::fake
{

class TLoopbackServerThread
{
public:
    // Called on the server's thread for each new connection; the socket is the
    // server's child and is aborted when the server stops.
    using TConnectionHandler = std::function<void(QTcpSocket *)>;

    TLoopbackServerThread() = default;
    TLoopbackServerThread(const TLoopbackServerThread &) = delete;
    TLoopbackServerThread &operator=(const TLoopbackServerThread &) = delete;
    ~TLoopbackServerThread() { Stop(); }

    // Listens on 127.0.0.1:port (0: a free port); false when the port is taken.
    bool Start(quint16 port, TConnectionHandler onConnection);
    // Ends the loop and the thread; the connections' signals are cut before they
    // are aborted, so no handler runs for a connection the stop ends.
    void Stop();
    quint16 Port() const { return m_port; }

private:
    std::unique_ptr<std::thread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
    quint16 m_port = 0;
};

} // namespace zrm::fake
