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

// What ended a failed request, so that the operator can be told the cause in
// the interface's language (the error text stays English, for the logs).
enum class THttpFailure {
    None,
    Refused,        // nobody listens at the address
    ConnectTimeout, // no connection within the connect time-out
    NoReply,        // the reply, or its next part, did not come within the read time-out
    Closed,         // the peer closed or reset the connection before the reply was whole
    Status,         // an error status; the text is its status line
    BadReply,       // a reply that cannot be read (malformed, too large)
    HostNotFound,   // the host name cannot be resolved
    Aborted,        // Abort or Shutdown ended the request
    Other,          // any other failure; the text says which
};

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
    // bytes, or the request is aborted; *failure (when given) says which.
    bool Get(const QString &url, qint64 maxBody, QByteArray *body, QString *error,
             THttpFailure *failure = nullptr);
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
