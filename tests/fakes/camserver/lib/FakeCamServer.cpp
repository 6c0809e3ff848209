// The fake camera server: a QTcpServer on its own thread.
#include "FakeCamServer.h"

#include "LoopbackServerThread.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>


namespace zrm::fake
{

// A missing name gives an empty string, which toInt() turns into 0; a request without "cam"
// therefore asks for camera 0.
QString TFakeRequest::Query(const QString &name) const
{
    return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

TFakeReply TFakeReply::Json(const QByteArray &body, int status)
{
    TFakeReply r;
    r.body = body;
    r.status = status;
    return r;
}

// The body gives the faults that send part of a reply something to cut: of its 25 bytes
// CloseMidBody sends 12 and DeclareHuge 16. The delay takes effect only with Slow.
TFakeReply TFakeReply::Faulty(Fault fault, int delayMs)
{
    TFakeReply r;
    r.fault = fault;
    r.delayMs = delayMs;
    r.body = "{\"status\":\"ok\",\"ok\":true}";
    return r;
}

// Shared between the server's callbacks and the threads that script it, so access goes through the
// mutex once the server runs. The callbacks hold it by shared_ptr and can finish even if the owner
// has gone.
struct TFakeCamServer::TState {
    mutable std::mutex mutex;
    QMap<QString, TFakeReply> replies;
    QMap<QString, TFakeHandler> handlers;
    QJsonArray cameras;
    // Keyed by camera index; a camera without an entry gets defaultModes().
    QMap<int, QJsonArray> modes;
    int frameW = 640, frameH = 480, quality = 85;
    // Both the number drawn into the next frame and the count of frames made so far.
    int frameCounter = 0;
    QStringList requests;
    QString logFile;
    TFakeFaults faults;
};

namespace
{

QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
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

// The length is passed apart from the body so that a fault can declare more than it sends. Each
// connection carries one request, hence "Connection: close".
QByteArray header(int status, const QByteArray &type, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

QJsonArray defaultCameras()
{
    return QJsonArray{QJsonObject{{"index", 0}, {"name", "Fake Camera 0"}, {"device", "/dev/fake0"}},
                      QJsonObject{{"index", 1}, {"name", "Fake Camera 1"}, {"device", "/dev/fake1"}}};
}

QJsonArray defaultModes()
{
    QJsonArray modes;
    const int sizes[][2] = {{320, 240}, {640, 480}, {800, 600}, {1280, 720}, {1920, 1080}};
    for (const auto &s : sizes)
        modes.append(QJsonObject{{"width", s[0]},
                                 {"height", s[1]},
                                 {"fps", 30},
                                 {"format", "MJPG"},
                                 {"label", QStringLiteral("%1x%2 @ 30 fps MJPG").arg(s[0]).arg(s[1])}});
    return modes;
}

// The server's own answer to a request.
TFakeReply modelReply(TFakeCamServer::TState &st, const TFakeRequest &req)
{
    if (req.path == "/ping")
        return TFakeReply::Json("{\"status\":\"ok\"}");
    if (req.path == "/cameras")
        return TFakeReply::Json(
            QJsonDocument(QJsonObject{{"cameras", st.cameras}}).toJson(QJsonDocument::Compact));
    if (req.path == "/resolutions") {
        const int cam = req.Query("cam").toInt();
        const QJsonArray modes = st.modes.contains(cam) ? st.modes.value(cam) : defaultModes();
        return TFakeReply::Json(
            QJsonDocument(QJsonObject{{"resolutions", modes}}).toJson(QJsonDocument::Compact));
    }
    if (req.path == "/start") {
        const int w = req.Query("width").toInt(), h = req.Query("height").toInt();
        // A size outside 1 to 8192 leaves the previous frame size in place, and the request is
        // still answered with ok.
        if (w > 0 && h > 0 && w <= 8192 && h <= 8192) {
            st.frameW = w;
            st.frameH = h;
        }
        return TFakeReply::Json("{\"ok\":true}");
    }
    if (req.path == "/stop" || req.path == "/master")
        return TFakeReply::Json("{\"ok\":true}");
    if (req.path == "/status")
        return TFakeReply::Json(
            QJsonDocument(QJsonObject{{"frames", st.frameCounter}}).toJson(QJsonDocument::Compact));
    if (req.path == "/frame") {
        TFakeReply r;
        r.contentType = "image/jpeg";
        // The counter is raised after use: the first frame shows 0 and leaves the count at 1.
        // Encoding happens under the lock, so setters wait for it.
        r.body = TFakeCamServer::MakeJpegFrame(st.frameW, st.frameH, st.frameCounter++, st.quality);
        return r;
    }
    return TFakeReply::Json("{\"error\":\"not found\"}", 404);
}

void sendReply(QTcpSocket *socket, const TFakeReply &r)
{
    using F = TFakeReply::Fault;
    switch (r.fault) {
    case F::Refuse:
        // Aborting before a byte is written makes the client see a dropped connection and no HTTP
        // status.
        socket->abort();
        socket->deleteLater();
        return;
    case F::Hang:
        return; // the socket stays open until the peer goes
    case F::CloseMidBody:
        // The header promises the full length, so the client can tell that the body was cut short.
        socket->write(header(r.status, r.contentType, r.body.size()));
        socket->write(r.body.left(r.body.size() / 2));
        socket->disconnectFromHost();
        return;
    case F::DeclareHuge:
        // The connection stays open after 16 bytes, leaving the client to wait for the rest or
        // give up.
        socket->write(header(r.status, r.contentType, r.declaredLength));
        socket->write(r.body.left(16));
        return;
    // Any delay has already passed when a Slow reply gets here, so it is sent like a normal one.
    // disconnectFromHost() lets the pending bytes go out before it closes.
    case F::Slow:
    case F::None:
        socket->write(header(r.status, r.contentType, r.body.size()));
        socket->write(r.body);
        socket->disconnectFromHost();
        return;
    }
}

// Picks the reply in a fixed order: handler, scripted reply, frame cut, then the built-in model.
// The fault switches are laid over the result. The lock is taken twice, with the log and the
// handler in between.
void handleRequest(const std::shared_ptr<TFakeCamServer::TState> &st, QTcpSocket *socket,
                   const QByteArray &head)
{
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    TFakeRequest req;
    // value(1) gives an empty target for a malformed request line where an index would be out of
    // range.
    req.target = QString::fromLatin1(parts.value(1));
    // "/resolutions?cam=1" splits into path "/resolutions" and query "cam=1"; scripts and fault
    // paths are matched against the path alone.
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QString() : req.target.mid(q + 1);

    TFakeHandler handler;
    std::optional<TFakeReply> reply;
    QString logFile;
    {
        std::lock_guard lock(st->mutex);
        // Recorded before the reply is chosen, so refused and hanging requests are listed too.
        st->requests.append(req.target);
        // Copied under the lock so it can be called without it. An unknown path yields an empty
        // handler, which lets the scripted reply have its turn.
        handler = st->handlers.value(req.path);
        if (!handler && st->replies.contains(req.path))
            reply = st->replies.value(req.path);
        logFile = st->logFile;
    }
    if (!logFile.isEmpty()) {
        QFile f(logFile);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + " GET " +
                    req.target.toUtf8() + '\n');
    }
    if (handler)
        reply = handler(req); // outside the lock: a handler may script the server
    TFakeFaults faults;
    {
        std::lock_guard lock(st->mutex);
        // Read after the handler has run, so faults that the handler sets already apply to this
        // request.
        faults = st->faults;
        // A cut stream serves no frame: the counter stays where it stopped.
        if (faults.cutAfterFrames >= 0 && req.path == QLatin1String("/frame") &&
            st->frameCounter >= faults.cutAfterFrames && !reply)
            reply = TFakeReply::Faulty(TFakeReply::Fault::Refuse);
        if (!reply)
            reply = modelReply(*st, req);
    }
    // An empty list of paths means that the switches apply to all requests.
    if (faults.paths.isEmpty() || faults.paths.contains(req.path)) {
        // Hang overrides even a scripted fault, while status and delay change only a reply that
        // has none.
        if (faults.hang) {
            reply->fault = TFakeReply::Fault::Hang;
        } else if (reply->fault == TFakeReply::Fault::None) {
            // Status comes before delay and both may apply, giving a late error reply. A frame
            // replaced here has already been counted by modelReply.
            if (faults.status > 0) {
                reply->status = faults.status;
                reply->contentType = "application/json";
                reply->body = "{\"error\":\"fault switch\"}";
            }
            if (faults.delayMs > 0) {
                reply->fault = TFakeReply::Fault::Slow;
                reply->delayMs = faults.delayMs;
            }
        }
    }
    // A timer keeps the server thread free for other connections during the delay. With the socket
    // as its context it does not fire once the socket is destroyed.
    if (reply->fault == TFakeReply::Fault::Slow && reply->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        // The timer needs its own copy, since the local reply is gone when this function returns.
        const TFakeReply r = *reply;
        QTimer::singleShot(reply->delayMs, socket, [guard, r] {
            if (guard)
                sendReply(guard, r);
        });
        return;
    }
    sendReply(socket, *reply);
}

} // namespace

TFakeCamServer::TFakeCamServer() : m_state(std::make_shared<TState>()), m_server(std::make_unique<TLoopbackServerThread>())
{
    m_state->cameras = defaultCameras();
}

TFakeCamServer::~TFakeCamServer()
{
    Stop();
}

// The callbacks capture the state and not this object, so a connection does not depend on the
// server object's lifetime.
bool TFakeCamServer::Start(quint16 port)
{
    std::shared_ptr<TState> st = m_state;
    return m_server->Start(port, [st](QTcpSocket *socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer per connection, because the request head may arrive in pieces and is handled
        // only once its blank line is there.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [st, socket, buffer] {
            buffer->append(socket->readAll());
            // Bounds the memory that a client can use up without ever finishing its request.
            if (buffer->size() > 64 * 1024) {
                socket->abort();
                return;
            }
            // More data can arrive while a reply hangs or is delayed; the property keeps the
            // request from being answered twice.
            if (buffer->contains("\r\n\r\n") && !socket->property("handled").toBool()) {
                socket->setProperty("handled", true);
                handleRequest(st, socket, *buffer);
            }
        });
    });
}

void TFakeCamServer::Stop() { m_server->Stop(); }

quint16 TFakeCamServer::Port() const { return m_server->Port(); }

void TFakeCamServer::SetLogFile(const QString &path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->logFile = path;
}

// Stays in force until replaced or cleared. A handler set for the same path wins over it.
void TFakeCamServer::SetReply(const QString &path, const TFakeReply &reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->replies[path] = reply;
}

void TFakeCamServer::SetHandler(const QString &path, TFakeHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers[path] = std::move(handler);
}

// Drops replies and handlers only; faults, cameras, modes, counter and request list keep their
// values.
void TFakeCamServer::ClearScript()
{
    std::lock_guard lock(m_state->mutex);
    m_state->replies.clear();
    m_state->handlers.clear();
}

// Replaces the whole set, so switches from an earlier call do not carry over.
void TFakeCamServer::SetFaults(const TFakeFaults &faults)
{
    std::lock_guard lock(m_state->mutex);
    m_state->faults = faults;
}

void TFakeCamServer::SetCameras(const QJsonArray &cameras)
{
    std::lock_guard lock(m_state->mutex);
    m_state->cameras = cameras;
}

void TFakeCamServer::SetResolutions(int cam, const QJsonArray &modes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->modes[cam] = modes;
}

// Holds until a "/start" request with a valid size changes it.
void TFakeCamServer::SetFrameSize(int width, int height)
{
    std::lock_guard lock(m_state->mutex);
    m_state->frameW = width;
    m_state->frameH = height;
}

void TFakeCamServer::SetJpegQuality(int quality)
{
    std::lock_guard lock(m_state->mutex);
    m_state->quality = quality;
}

QStringList TFakeCamServer::Requests() const
{
    // A list of its own: a shared one would be detached outside the lock.
    std::lock_guard lock(m_state->mutex);
    QStringList out;
    out.reserve(m_state->requests.size());
    for (const QString &r : std::as_const(m_state->requests))
        out.append(r);
    return out;
}

// Matches the path alone or followed by a query, so "/frame" does not count "/frames". Requests()
// takes the lock itself, so it must not be held here.
int TFakeCamServer::CountRequests(const QString &path) const
{
    int n = 0;
    for (const QString &r : Requests())
        if (r == path || r.startsWith(path + '?'))
            ++n;
    return n;
}

void TFakeCamServer::ClearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

int TFakeCamServer::FramesServed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->frameCounter;
}

namespace
{
// Shared by writer and reader, which must agree on the layout. 16 bits hold counters up to 65535;
// 65536 would read back as 0.
constexpr int kBits = 16, kBlock = 16;
}

// Draws in layers, each over the last: a colour ramp, the red corner mark, then the counter
// blocks. The picture depends only on the arguments.
QByteArray TFakeCamServer::MakeJpegFrame(int width, int height, int counter, int quality)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[3 * x] = 64;
            line[3 * x + 1] = uchar(64 + (x * 128) / std::max(1, width));
            line[3 * x + 2] = uchar(64 + (y * 128) / std::max(1, height));
        }
    }
    // The corner mark shows flips and turns.
    const int mark = std::max(8, std::min(width, height) / 8);
    for (int y = 0; y < std::min(mark, height); ++y)
        for (int x = 0; x < std::min(mark, width); ++x) {
            uchar *p = image.scanLine(y) + 3 * x;
            p[0] = 255;
            p[1] = 0;
            p[2] = 0;
        }
    // The counter as white and dark blocks across the middle row.
    const int y0 = height / 2 - kBlock / 2;
    for (int bit = 0; bit < kBits; ++bit) {
        // The lowest bit is leftmost, starting at x = 16. Counter 5 turns the blocks at 16 and 48
        // white and the rest black.
        const uchar v = (counter >> bit) & 1 ? 255 : 0;
        const int x0 = kBlock * (bit + 1);
        for (int y = std::max(0, y0); y < std::min(height, y0 + kBlock); ++y)
            for (int x = x0; x < std::min(width, x0 + kBlock); ++x) {
                uchar *p = image.scanLine(y) + 3 * x;
                p[0] = p[1] = p[2] = v;
            }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

// Needs the frame at its original size and orientation, since the block positions are fixed in
// pixels.
int TFakeCamServer::ReadFrameCounter(const QImage &frame)
{
    const int y = frame.height() / 2;
    int counter = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // Samples the middle of the block, away from the edges that JPEG compression blurs.
        const int x = kBlock * (bit + 1) + kBlock / 2;
        // Bit 15 is read at x = 264, so a frame narrower than 265 pixels gives -1, as does an
        // empty image.
        if (x >= frame.width() || y >= frame.height())
            return -1;
        if (qGray(frame.pixel(x, y)) > 128)
            counter |= 1 << bit;
    }
    return counter;
}

} // namespace zrm::fake
