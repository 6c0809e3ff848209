// The fake upload server: a QTcpServer on its own thread.
#include "FakeUploadServer.h"

#include "LoopbackServerThread.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>

namespace zrm::fake
{

namespace
{

// The most bytes a connection may send without ending its headers; beyond that serve aborts it.
constexpr qint64 kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 512LL * 1024 * 1024;

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty array; HasHeader tells them apart.
QByteArray findHeader(const THeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Header lines "Name: value" separated by CR LF.
THeaderList parseHeaderLines(const QByteArray &block)
{
    THeaderList out;
    for (const QByteArray &line : block.split('\n')) {
        // Splitting at LF and then dropping a CR accepts both line endings. In "Content-Length:
        // 12" the colon is at 14, which gives the name before it and the value "12"; a line with
        // no colon, or with nothing before it, is skipped.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype colon = l.indexOf(':');
        if (colon > 0)
            out.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
    }
    return out;
}

// A parameter of a header value such as form-data; name="file"; filename="x".
QByteArray headerParam(const QByteArray &value, const QByteArray &param, bool *present = nullptr)
{
    if (present)
        *present = false;
    for (const QByteArray &piece : value.split(';')) {
        const QByteArray p = piece.trimmed();
        const qsizetype eq = p.indexOf('=');
        // Passes over pieces without a name and "=", such as the leading form-data, and over other
        // parameters.
        if (eq <= 0 || p.left(eq).trimmed().compare(param, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        // Quotes go only as a pair, so a value that is a single quote character stays as it is.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        if (present)
            *present = true;
        return v;
    }
    return QByteArray();
}

QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The length is a parameter so that a reply can announce more than it sends, as CloseMidBody does.
// Each connection carries one request, hence Connection: close.
QByteArray replyHead(int status, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
           "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n\r\n";
}

// GET /: the page for sending a pack by hand, posting the form the program posts
// (the pack's own name goes in original_name_base64 where the browser runs the
// script; without it the file name stands).
const char kManualPage[] = R"(<!DOCTYPE html>
<html>
<head><meta charset="UTF-8"><title>Data-set upload / Загрузка датасета</title></head>
<body>
<h1>Data-set upload / Загрузка датасета</h1>
<p>A pack the program could not send (a zip in the folder its log names) goes here.<br>
Архив, который программа не смогла отправить (zip в папке, названной в её журнале), отправляется здесь.</p>
<form method="post" action="/uploadds.php" enctype="multipart/form-data">
<p><label>Pack / Архив: <input type="file" name="file" accept=".zip,application/zip" required></label></p>
<p><label>Nick / Ник: <input type="text" name="user" required></label></p>
<input type="hidden" name="original_name_base64" value="">
<p><button type="submit">Send / Отправить</button></p>
</form>
<script>
document.querySelector('input[name=file]').addEventListener('change', function () {
  var f = this.files[0], bytes = '';
  if (f)
    new TextEncoder().encode(f.name).forEach(function (c) { bytes += String.fromCharCode(c); });
  document.querySelector('input[name=original_name_base64]').value = f ? btoa(bytes) : '';
});
</script>
</body>
</html>
)";

// A reply the program counts as delivered: the whole body, a success status, "OK:".
bool Delivered(const TUploadReply &r)
{
    // The fault has to be checked too: a reply made by Faulty keeps status 200 and the body "OK:
    // saved", though the peer never gets it whole.
    return r.fault == TUploadReply::Fault::None && r.status >= 200 && r.status < 300 &&
           r.body.contains("OK:");
}

const char *faultName(TUploadReply::Fault f)
{
    switch (f) {
    case TUploadReply::Fault::None:
        return "none";
    case TUploadReply::Fault::Hang:
        return "hang";
    case TUploadReply::Fault::StallReading:
        return "stall-reading";
    case TUploadReply::Fault::CloseMidBody:
        return "close-mid-body";
    }
    return "";
}

} // namespace

QByteArray TUploadPart::Header(const QByteArray &n) const
{
    return findHeader(headers, n);
}

bool TUploadPart::HasHeader(const QByteArray &n) const
{
    for (const auto &h : headers)
        if (h.first.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray TUploadRequest::Header(const QByteArray &n) const
{
    return findHeader(headers, n);
}

// The pointer leads into this request's own list: it is valid only while the request lives and its
// parts stay unchanged. Names are compared with letter case, and the first match wins.
const TUploadPart *TUploadRequest::Part(const QByteArray &n) const
{
    for (const TUploadPart &p : parts)
        if (p.name == n)
            return &p;
    return nullptr;
}

TUploadReply TUploadReply::Body(const QByteArray &body, int status)
{
    TUploadReply r;
    r.body = body;
    r.status = status;
    return r;
}

TUploadReply TUploadReply::Faulty(Fault fault)
{
    TUploadReply r;
    r.fault = fault;
    return r;
}

// Walks from delimiter to delimiter, with pos just past the last one at the top of the loop. On
// failure, parts may still hold those read before the error, and the caller has to drop them;
// error is written only on failure.
bool ParseMultipart(const QByteArray &body, const QByteArray &boundary, QList<TUploadPart> *parts,
                    QByteArray *error)
{
    parts->clear();
    auto fail = [error](const char *why) {
        *error = why;
        return false;
    };
    if (boundary.isEmpty())
        return fail("no boundary");
    // The header gives the boundary without the two dashes that precede it in the body.
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return fail("no opening delimiter");
    // Text before the first delimiter is skipped, provided a CR LF ends it.
    if (pos > 0 && body.mid(pos - 2, 2) != "\r\n")
        return fail("opening delimiter not at a line start");
    pos += delimiter.size();
    for (;;) {
        // Whatever follows the closing delimiter is ignored. A body that holds only the closing
        // delimiter parses as a success with no parts.
        if (body.mid(pos, 2) == "--")
            return true; // the closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return fail("delimiter not followed by a line end");
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return fail("part headers not ended");
        TUploadPart part;
        part.headers = parseHeaderLines(body.mid(pos, headEnd - pos));
        const qsizetype bodyStart = headEnd + 4;
        // The CR LF before a delimiter belongs to the delimiter, so a file that ends in a line
        // break keeps its own. With the boundary "b" and the part body "hi", next is bodyStart + 2
        // and pos then moves on by 2 + 3, past CR LF and "--b".
        const qsizetype next = body.indexOf("\r\n" + delimiter, bodyStart);
        if (next < 0)
            return fail("part not closed by a delimiter");
        part.body = body.mid(bodyStart, next - bodyStart);
        const QByteArray disposition = part.Header("Content-Disposition");
        if (!disposition.trimmed().startsWith("form-data"))
            return fail("part without form-data disposition");
        part.name = headerParam(disposition, "name");
        part.fileName = headerParam(disposition, "filename");
        parts->append(part);
        pos = next + 2 + delimiter.size();
    }
}

// Shared by the server's thread and the threads that call the public methods; the mutex guards
// every field.
struct TFakeUploadServer::TState {
    mutable std::mutex mutex;
    TUploadReply reply;
    std::deque<TUploadReply> script;
    QList<TUploadRequest> requests;
    QString logFile, saveFolder;

    // Uses up one scripted reply per call; once the script is empty, the standing reply answers
    // every further upload.
    TUploadReply takeReply()
    {
        std::lock_guard lock(mutex);
        if (script.empty())
            return reply;
        TUploadReply r = script.front();
        script.pop_front();
        return r;
    }
};

namespace
{

// Copies both paths under the lock and does the file work outside it, so that callers of Requests
// or SetReply do not wait for the disk.
void logAndSave(TFakeUploadServer::TState &st, const TUploadRequest &req, const TUploadReply &reply)
{
    QString logFile, saveFolder;
    {
        std::lock_guard lock(st.mutex);
        logFile = st.logFile;
        saveFolder = st.saveFolder;
    }
    // Only what the server takes is kept: a pack refused, cut off or sent elsewhere is not.
    if (!saveFolder.isEmpty() && req.complete && Delivered(reply)) {
        for (const TUploadPart &p : req.parts) {
            if (p.fileName.isEmpty())
                continue;
            QByteArray name = p.fileName;
            // An original_name_base64 that is empty or decodes to nothing leaves the part's own
            // file name in use, as when the manual page runs without its script.
            if (const TUploadPart *original = req.Part("original_name_base64"))
                if (const QByteArray decoded = QByteArray::fromBase64(original->body.trimmed());
                    !decoded.isEmpty())
                    name = decoded;
            // Drops any folders in the sent name, so "../../a.zip" is written as a.zip in the save
            // folder; names that leave nothing, or only dots for a folder, are skipped.
            const QString bare = QFileInfo(QString::fromUtf8(name)).fileName();
            if (bare.isEmpty() || bare == "." || bare == "..")
                continue;
            // QSaveFile writes to a temporary file and renames it on commit, so a half-written
            // pack never shows under its final name. An earlier file of the same name is replaced.
            QSaveFile f(QDir(saveFolder).filePath(bare));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(p.body);
                f.commit();
            }
        }
    }
    {
        std::lock_guard lock(st.mutex);
        st.requests.append(req); // after its files, so that a request seen has them written
    }
    if (logFile.isEmpty())
        return;
    QJsonArray parts;
    for (const TUploadPart &p : req.parts) {
        QJsonObject headers;
        // The object is keyed by header name, so of repeated headers the last value is logged.
        for (const auto &h : p.headers)
            headers.insert(QString::fromLatin1(h.first), QString::fromUtf8(h.second));
        QJsonObject o{
            {"name", QString::fromUtf8(p.name)},
            {"size", double(p.body.size())},
            {"md5", QString::fromLatin1(QCryptographicHash::hash(p.body, QCryptographicHash::Md5).toHex())},
            {"headers", headers}};
        // File parts are logged by name, size and MD5 only. The text of other fields is added up
        // to 1024 bytes, which keeps the lines short.
        if (!p.fileName.isEmpty())
            o.insert("filename", QString::fromUtf8(p.fileName));
        else if (p.body.size() <= 1024)
            o.insert("text", QString::fromUtf8(p.body));
        parts.append(o);
    }
    QJsonObject line{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                     {"method", QString::fromLatin1(req.method)},
                     {"target", QString::fromLatin1(req.target)},
                     {"accept", QString::fromLatin1(req.Header("Accept"))},
                     {"complete", req.complete},
                     {"bodyBytes", double(req.bodyBytes)},
                     {"parts", parts},
                     {"status", reply.status},
                     {"fault", faultName(reply.fault)}};
    if (!req.parseError.isEmpty())
        line.insert("parseError", QString::fromLatin1(req.parseError));
    // Opened anew for each request and only on the server's thread, so no lock is needed for the
    // file. Compact JSON contains no line breaks, which keeps one request to one line.
    QFile f(logFile);
    if (f.open(QIODevice::Append))
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void sendReply(QTcpSocket *socket, const TUploadReply &r)
{
    using F = TUploadReply::Fault;
    switch (r.fault) {
    case F::Hang:
    case F::StallReading:
        return; // the socket stays open until the peer goes
    case F::CloseMidBody:
        // Announces the whole size and sends half, rounded down: of the 9 bytes of "OK: saved" the
        // peer gets 4. disconnectFromHost closes only after the written bytes have gone out, so
        // the peer does see the half.
        socket->write(replyHead(r.status, r.body.size()));
        socket->write(r.body.left(r.body.size() / 2));
        socket->disconnectFromHost();
        return;
    case F::None:
        socket->write(replyHead(r.status, r.body.size()));
        socket->write(r.body);
        socket->disconnectFromHost();
        return;
    }
}

// One connection: its request as it comes in.
struct TConnection {
    // Holds everything received until the headers are complete, and from then on body bytes only.
    QByteArray buffer;
    bool headDone = false;
    // Set by whichever comes first, the end of the body or the disconnect, so that a request is
    // logged and listed once.
    bool recorded = false;
    bool stalled = false;
    qint64 contentLength = 0;
    TUploadRequest request;
    TUploadReply reply;
};

// Runs on each readyRead and picks up where the last call stopped: it collects the headers,
// chooses the reply, then waits for the body. A request may arrive in any number of pieces.
void serve(const std::shared_ptr<TFakeUploadServer::TState> &st, QTcpSocket *socket,
           const std::shared_ptr<TConnection> &c)
{
    if (c->stalled || c->recorded)
        return;
    c->buffer += socket->readAll();
    if (!c->headDone) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (c->buffer.size() > kMaxHead)
                socket->abort();
            return;
        }
        const QByteArray head = c->buffer.left(end);
        c->buffer.remove(0, end + 4);
        const qsizetype lineEnd = head.indexOf("\r\n");
        // value() gives an empty array for a missing word, so a malformed request line ends up
        // with the 404 reply.
        const QList<QByteArray> requestLine = head.left(lineEnd < 0 ? head.size() : lineEnd).split(' ');
        c->request.method = requestLine.value(0);
        c->request.target = requestLine.value(1);
        c->request.headers = parseHeaderLines(lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2));
        c->request.boundary = headerParam(c->request.Header("Content-Type"), "boundary");
        bool ok = false;
        c->contentLength = c->request.Header("Content-Length").toLongLong(&ok);
        // A request without a usable length counts as having no body, which lets a GET complete as
        // soon as its headers are in.
        if (!ok || c->contentLength < 0 || c->contentLength > kMaxBody)
            c->contentLength = 0;
        c->headDone = true;
        const bool upload = c->request.method == "POST" && c->request.target == "/uploadds.php";
        const bool page =
            c->request.method == "GET" && (c->request.target == "/" || c->request.target.startsWith("/?"));
        // The reply is chosen before the body arrives, because StallReading has to act at this
        // point. Only uploads take from the script, so opening the page does not shift it; an
        // upload that breaks off later has still used up its reply.
        c->reply = upload ? st->takeReply()
                   : page ? TUploadReply::Body(kManualPage)
                          : TUploadReply::Body("not found", 404);
        // From here readAll is no longer called, so the socket's 64 KiB read buffer and then the
        // system's buffers fill up, and the peer's sending comes to a halt.
        if (c->reply.fault == TUploadReply::Fault::StallReading) {
            c->stalled = true; // what has not been read stays in the peer's buffers
            return;
        }
    }
    if (c->buffer.size() < c->contentLength)
        return;
    c->request.bodyBytes = c->contentLength;
    c->request.complete = true;
    // Bytes beyond the announced length are dropped, so a second request sent on the same
    // connection is not answered.
    const QByteArray body = c->buffer.left(c->contentLength);
    c->buffer.clear();
    // This runs for every completed request, so a plain GET is recorded with the parse error "no
    // boundary". After a failure no parts are kept, not even those read before it.
    if (!ParseMultipart(body, c->request.boundary, &c->request.parts, &c->request.parseError))
        c->request.parts.clear();
    // Marked before the reply goes out, because closing the socket leads to the disconnected
    // handler, which would otherwise record the request again.
    c->recorded = true;
    // Recording comes before the reply, so a client that has its answer finds the request in
    // Requests() and its files saved.
    logAndSave(*st, c->request, c->reply);
    sendReply(socket, c->reply);
}

} // namespace

TFakeUploadServer::TFakeUploadServer() : m_state(std::make_shared<TState>()), m_server(std::make_unique<TLoopbackServerThread>()) {}

// Defined here, where TLoopbackServerThread is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
TFakeUploadServer::~TFakeUploadServer()
{
    Stop();
}

bool TFakeUploadServer::Start(quint16 port)
{
    // The handler holds the state itself rather than this object, so the state lives as long as
    // any connection uses it.
    std::shared_ptr<TState> st = m_state;
    return m_server->Start(port, [st](QTcpSocket *socket) {
        // Unread bytes stay in the kernel's buffers once 64 KiB wait here.
        socket->setReadBufferSize(64 * 1024);
        auto c = std::make_shared<TConnection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [st, socket, c] { serve(st, socket, c); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [st, socket, c] {
            // The peer left before the body was complete: the request is recorded with complete
            // still false and with the count of bytes that were read. A connection lost before the
            // end of its headers leaves no record.
            if (c->headDone && !c->recorded) {
                c->recorded = true;
                c->request.bodyBytes = c->buffer.size();
                logAndSave(*st, c->request, c->reply);
            }
            // The socket is still emitting its signal, so it must not be deleted directly. Its
            // deletion also frees the connection data that the two lambdas hold.
            socket->deleteLater();
        });
    });
}

// Records, script and settings stay in the state, so they can be read after the stop and apply
// again after another Start. Uploads still stalled or incomplete at this point are not recorded.
void TFakeUploadServer::Stop() { m_server->Stop(); }

quint16 TFakeUploadServer::Port() const { return m_server->Port(); }

void TFakeUploadServer::SetLogFile(const QString &path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->logFile = path;
}

void TFakeUploadServer::SetSaveFolder(const QString &path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->saveFolder = path;
}

void TFakeUploadServer::SetReply(const TUploadReply &reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->reply = reply;
}

// Replaces what is left of an earlier script instead of adding to it.
void TFakeUploadServer::Script(const QList<TUploadReply> &replies)
{
    std::lock_guard lock(m_state->mutex);
    m_state->script.assign(replies.begin(), replies.end());
}

// Returns a copy, so the caller can go through it without the lock while new requests come in.
QList<TUploadRequest> TFakeUploadServer::Requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int TFakeUploadServer::RequestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->requests.size());
}

// Empties the record only; the script, the standing reply and the saved files stay.
void TFakeUploadServer::ClearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

} // namespace zrm::fake
