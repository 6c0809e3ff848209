// The camera bridge's HTTP GET client over POSIX sockets.
#include "CameraHttp.h"

#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace zrm
{

namespace
{

// Owns the request's socket, so that each return from Get closes it; fd stays -1 until socket()
// succeeds, and then there is nothing to close.
struct TFd {
    int fd = -1;
    ~TFd()
    {
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
};

enum class TWait { Ready, Timeout, Aborted, Error };

// Waits for the socket (events) or the abort flag, at most ms.
TWait waitFor(int fd, short events, int abortFd, int ms)
{
    pollfd fds[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
    for (;;) {
        // A signal restarts the wait with the full ms, so the limit applies to one quiet wait and
        // not to the whole request.
        const int n = ::poll(fds, 2, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TWait::Error;
        if (n == 0)
            return TWait::Timeout;
        // The abort flag is looked at before the socket, so an abort wins when both are ready. The
        // counter is not read here: it stays set, and a later wait of the same request would see
        // it too.
        if (fds[1].revents & POLLIN)
            return TWait::Aborted;
        // Ready also covers an error or hang-up on the socket. The caller learns which from its
        // next getsockopt, send or recv.
        return TWait::Ready;
    }
}

QString sysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The kind of a failed connect, send or receive by its errno.
THttpFailure sysFailure(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return THttpFailure::Refused;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
        return THttpFailure::Closed;
    case ETIMEDOUT:
        return THttpFailure::ConnectTimeout;
    default:
        return THttpFailure::Other;
    }
}

} // namespace

// EFD_NONBLOCK matters to the drain in Get: a blocking read of a zero counter would hang there
// before the request began.
THttpGet::THttpGet(int connectTimeoutMs, int readTimeoutMs)
    : m_connectMs(connectTimeoutMs), m_readMs(readTimeoutMs),
      m_abortFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

// No other thread may still be in Get or Abort on this object, as both use the descriptor closed
// here.
THttpGet::~THttpGet()
{
    if (m_abortFd >= 0)
        ::close(m_abortFd);
}

void THttpGet::Abort()
{
    if (m_abortFd >= 0) {
        // An eventfd takes writes of eight bytes and adds them to its counter. Several aborts
        // before a drain therefore merge into one readable state.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(m_abortFd, &one, sizeof one);
    }
}

void THttpGet::Shutdown()
{
    // The flag is set before the counter. If Get's drain swallows this wake-up, its check right
    // after the drain already sees m_shutdown; in the other order a request could start and run
    // on.
    m_shutdown = true;
    Abort();
}

bool THttpGet::Get(const QString &urlText, qint64 maxBody, QByteArray *body, QString *error,
                   THttpFailure *failure)
{
    // Fills whichever outputs the caller gave and returns false, so that a failure is a single
    // return statement.
    auto fail = [error, failure](THttpFailure kind, const QString &text) {
        if (error)
            *error = text;
        if (failure)
            *failure = kind;
        return false;
    };
    if (failure)
        *failure = THttpFailure::None;
    // body must not be null. A failure between chunks leaves the chunks decoded so far in it, so
    // the caller must go by the result and not by the content.
    body->clear();
    // An abort meant for an earlier request does not reach this one.
    std::uint64_t drained = 0;
    // One read takes the whole counter and resets it to zero; the next one fails with EAGAIN and
    // ends the loop.
    while (::read(m_abortFd, &drained, sizeof drained) > 0) {
    }
    // Checked after the drain: a shutdown from now on finds the counter set.
    if (m_shutdown)
        return fail(THttpFailure::Aborted, QStringLiteral("Request aborted"));

    const QUrl url(urlText);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return fail(THttpFailure::Other, QStringLiteral("Invalid URL: %1").arg(urlText));
    const int port = url.port(80);
    // The fully encoded form is plain ASCII, so toLatin1 loses nothing: a path "/a b" with the
    // query "x=1" is sent as "/a%20b?x=1". The fragment is left out.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    // Numeric addresses only need no lookup; a name is resolved here (blocking, short).
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const QByteArray host = url.host().toLatin1();
    // inet_pton returns 1 for a dotted IPv4 address; anything else is looked up as a name, limited
    // to IPv4 by the hints, and the first address found is used.
    if (::inet_pton(AF_INET, host.constData(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        if (::getaddrinfo(host.constData(), nullptr, &hints, &res) != 0 || !res)
            return fail(THttpFailure::HostNotFound, QStringLiteral("Host not found: %1").arg(url.host()));
        addr.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
    }

    TFd sock;
    sock.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock.fd < 0)
        return fail(THttpFailure::Other, sysError(errno));
    const int one = 1;
    ::setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The socket is non-blocking, so connect usually returns EINPROGRESS and the result is awaited
    // below. Zero means the connection is already made and the wait is skipped.
    if (::connect(sock.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS)
            return fail(sysFailure(errno), sysError(errno));
        switch (waitFor(sock.fd, POLLOUT, m_abortFd, m_connectMs)) {
        case TWait::Timeout:
            return fail(THttpFailure::ConnectTimeout, QStringLiteral("Connect timed out"));
        case TWait::Aborted:
            return fail(THttpFailure::Aborted, QStringLiteral("Request aborted"));
        case TWait::Error:
            return fail(THttpFailure::Other, sysError(errno));
        case TWait::Ready:
            break;
        }
        // A failed connect makes the socket writable as well, so Ready alone proves nothing.
        // SO_ERROR holds the outcome, for example ECONNREFUSED, which becomes Refused.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0)
            return fail(sysFailure(err), sysError(err));
    }

    // "Connection: close" asks the server to end the stream after the reply, which is what marks
    // the end of a body sent with neither a length nor chunks.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ':' +
                               QByteArray::number(port) + "\r\nConnection: close\r\nAccept: */*\r\n\r\n";
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // would end the process. send may take a part of the request; the loop goes on from sent.
        const ssize_t n = ::send(sock.fd, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            const TWait w = waitFor(sock.fd, POLLOUT, m_abortFd, m_readMs);
            if (w == TWait::Aborted)
                return fail(THttpFailure::Aborted, QStringLiteral("Request aborted"));
            if (w != TWait::Ready)
                return fail(THttpFailure::NoReply, QStringLiteral("Send timed out"));
            continue;
        }
        // errno is saved first, because building the message may change it.
        const int sendErr = errno;
        return fail(sysFailure(sendErr), QStringLiteral("Send failed: %1").arg(sysError(sendErr)));
    }

    // The reply: headers, then the body by Content-Length, chunks, or until close.
    QByteArray in;
    qsizetype headerEnd = -1;
    int status = 0;
    QByteArray reason;
    qint64 contentLength = -1;
    bool chunked = false;
    bool closed = false;
    const qint64 headerLimit = 64 * 1024;
    char buf[64 * 1024];

    // True means that in has grown or that closed is now set; false means that fail has already
    // filled the outputs. Callers therefore examine in, then closed, and only then read again.
    auto readMore = [&]() -> bool {
        for (;;) {
            const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
            if (n > 0) {
                in.append(buf, n);
                return true;
            }
            if (n == 0) {
                closed = true;
                return true;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) {
                const int readErr = errno;
                return fail(sysFailure(readErr), QStringLiteral("Read failed: %1").arg(sysError(readErr)));
            }
            switch (waitFor(sock.fd, POLLIN, m_abortFd, m_readMs)) {
            case TWait::Timeout:
                return fail(THttpFailure::NoReply, QStringLiteral("Read timed out"));
            case TWait::Aborted:
                return fail(THttpFailure::Aborted, QStringLiteral("Request aborted"));
            case TWait::Error:
                return fail(THttpFailure::Other, sysError(errno));
            case TWait::Ready:
                break;
            }
        }
    };

    while (headerEnd < 0) {
        // The whole buffer is searched each time, so a blank line split between two reads is still
        // found.
        headerEnd = in.indexOf("\r\n\r\n");
        if (headerEnd >= 0)
            break;
        // Tested after the search and before the next read, so in can pass the limit by up to one
        // buffer: 65536 bytes without a blank line still allow one more recv.
        if (in.size() > headerLimit)
            return fail(THttpFailure::BadReply, QStringLiteral("Reply header too long"));
        if (closed)
            return fail(THttpFailure::Closed, QStringLiteral("Connection closed before the reply"));
        if (!readMore())
            return false;
    }
    {
        // Lines are split at the line feed, and trimmed() takes off the carriage return left at
        // their ends.
        const QList<QByteArray> lines = in.left(headerEnd).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/"))
            return fail(THttpFailure::BadReply, QStringLiteral("Bad reply"));
        bool ok = false;
        status = statusLine[1].toInt(&ok);
        if (!ok)
            return fail(THttpFailure::BadReply, QStringLiteral("Bad reply"));
        // The 2 stands for the two spaces: for "HTTP/1.1 404 Not Found" the text starts at 8 + 3 +
        // 2 = 13. Without a reason the offset lies past the end and the result is empty.
        reason = lines.value(0).trimmed().mid(statusLine[0].size() + statusLine[1].size() + 2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                contentLength = value.toLongLong(&ok);
                if (!ok || contentLength < 0)
                    return fail(THttpFailure::BadReply, QStringLiteral("Bad reply"));
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
    }
    // Redirects fail here too, with their status line as the text; they are not followed.
    if (status < 200 || status > 299)
        return fail(THttpFailure::Status,
                    QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(QString::fromLatin1(reason)));
    // A declared length over the limit is refused before more of the body is read; exactly maxBody
    // passes. For a chunked reply the chunk sizes count and Content-Length is ignored.
    if (!chunked && contentLength > maxBody)
        return fail(THttpFailure::BadReply, QStringLiteral("Reply too large (%1 bytes)").arg(contentLength));
    // Drops the headers and the four bytes of the blank line; what remains is the start of the
    // body that came with them.
    in.remove(0, headerEnd + 4);

    if (chunked) {
        // in holds raw chunked data from here; decoded data goes to *body.
        qsizetype pos = 0;
        // Each turn takes one chunk. With pos 0 and the line "1a;x", lineEnd is 4, the size is
        // hexadecimal 1a = 26, the data starts at 6 and the next chunk at 6 + 26 + 2 = 34.
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = in.indexOf("\r\n", pos)) < 0) {
                if (closed)
                    return fail(THttpFailure::Closed, QStringLiteral("Connection closed in the reply"));
                if (in.size() - pos > 1024)
                    return fail(THttpFailure::BadReply, QStringLiteral("Bad reply"));
                if (!readMore())
                    return false;
            }
            bool ok = false;
            const QByteArray sizeText = in.mid(pos, lineEnd - pos).split(';').value(0).trimmed();
            const qint64 size = sizeText.toLongLong(&ok, 16);
            if (!ok || size < 0)
                return fail(THttpFailure::BadReply, QStringLiteral("Bad reply"));
            // The zero chunk ends the body. Trailer lines after it are left unread, as the socket
            // is closed on return.
            if (size == 0)
                return true;
            if (body->size() + size > maxBody)
                return fail(THttpFailure::BadReply, QStringLiteral("Reply too large"));
            const qsizetype dataStart = lineEnd + 2;
            // Waits for the data and for the line end after it, so that pos can step over both.
            while (in.size() < dataStart + size + 2) {
                if (closed)
                    return fail(THttpFailure::Closed, QStringLiteral("Connection closed in the reply"));
                if (!readMore())
                    return false;
            }
            body->append(in.constData() + dataStart, size);
            pos = dataStart + size + 2;
            // Used bytes are removed in large steps, as each removal moves the rest of the buffer.
            // With chunks of 100 KB this happens after every third one.
            if (pos > 256 * 1024) {
                in.remove(0, pos);
                pos = 0;
            }
        }
    }

    for (;;) {
        // Tested before the size limit and before closed, so a complete body succeeds even if the
        // peer has already closed. Bytes past the declared length are cut off, and a length of 0
        // ends at once with an empty body.
        if (contentLength >= 0 && in.size() >= contentLength) {
            in.truncate(contentLength);
            break;
        }
        if (in.size() > maxBody)
            return fail(THttpFailure::BadReply, QStringLiteral("Reply too large"));
        if (closed) {
            // With a declared length, closing this early means a cut-off body; without one,
            // closing is the regular end.
            if (contentLength >= 0)
                return fail(THttpFailure::Closed, QStringLiteral("Connection closed in the reply"));
            break;
        }
        if (!readMore())
            return false;
    }
    *body = std::move(in);
    return true;
}

} // namespace zrm
