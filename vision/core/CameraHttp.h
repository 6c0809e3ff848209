#pragma once
// A small HTTP/1.1 GET client over POSIX sockets, one per worker thread of the
// camera bridge. It is free of Qt's cross-thread machinery, so the workers stay
// clean under ThreadSanitizer, and Abort, from any thread, makes a request in
// progress fail at once (an eventfd woken in every wait).
#include <QByteArray>
#include <QString>

#include <atomic>

namespace zrm
{

class THttpGet
{
public:
    THttpGet(int connectTimeoutMs, int readTimeoutMs);
    ~THttpGet();
    THttpGet(const THttpGet &) = delete;
    THttpGet &operator=(const THttpGet &) = delete;

    // GET of an http://host:port/path URL into *body. False with *error when the
    // connection is not made within the connect time-out, no data arrives within
    // the read time-out, the status is not 2xx, the body would pass maxBody
    // bytes, or the request is aborted.
    bool Get(const QString &url, qint64 maxBody, QByteArray *body, QString *error);
    // Makes the request in progress fail at once.
    void Abort();
    // Makes the request in progress and every later one fail (the worker ends).
    void Shutdown();

private:
    int m_connectMs;
    int m_readMs;
    int m_abortFd = -1;
    std::atomic<bool> m_shutdown{false};
};

} // namespace zrm
