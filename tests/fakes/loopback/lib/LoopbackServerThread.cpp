/*
 * Runs a TCP server on a plain thread with its own event loop. Start launches the thread and waits
 * on a promise for the port, where 0 means that listening failed; each connection then goes to the
 * handler on that thread. Stop sets a shared flag, which a timer on the thread polls every 5 ms,
 * and joins.
 */
#include "LoopbackServerThread.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <future>

namespace zrm::fake
{

bool TLoopbackServerThread::Start(quint16 port, TConnectionHandler onConnection)
{
    Stop();
    auto started = std::make_shared<std::promise<quint16>>();
    std::future<quint16> result = started->get_future();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = m_stop;
    m_thread = std::make_unique<std::thread>([stop, port, started, onConnection = std::move(onConnection)] {
        QEventLoop loop;
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, port)) {
            started->set_value(0);
            return;
        }
        QTcpServer *s = server.get();
        QObject::connect(s, &QTcpServer::newConnection, s, [s, &onConnection] {
            while (QTcpSocket *socket = s->nextPendingConnection())
                onConnection(socket);
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop->load())
                loop.quit();
        });
        poll.start(5);
        started->set_value(s->serverPort());
        loop.exec();
        for (QTcpSocket *socket : s->findChildren<QTcpSocket *>()) {
            socket->disconnect();
            socket->abort();
        }
        // Deletes the server and its sockets on the thread they live on, while the handler that
        // the connection lambda refers to still exists.
        server.reset();
    });
    m_port = result.get();
    if (m_port == 0) {
        m_thread->join();
        m_thread.reset();
        return false;
    }
    return true;
}

void TLoopbackServerThread::Stop()
{
    if (!m_thread)
        return;
    m_stop->store(true);
    m_thread->join();
    m_thread.reset();
    m_port = 0;
}

} // namespace zrm::fake
