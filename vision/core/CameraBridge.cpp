// The camera-server client: requests, the two worker threads and the watchdog.
#include "CameraBridge.h"

#include "ImageCap.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSocketNotifier>
#include <QTimer>
#include <QTransform>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <sys/eventfd.h>
#include <unistd.h>

namespace zrm
{

namespace
{

// A failure raised inside a command's evaluation or callback.
struct TBridgeFailure {
    TBridgeError error;
};

// The report of a failed request.
TBridgeError requestError(const QString &msg, THttpFailure failure, int connectMs, int readMs)
{
    TBridgeError e;
    e.Msg = msg;
    e.Cause = BridgeCauseOf(failure);
    // TimeoutMs is filled in only for the two causes where a wait ran out, with the limit that
    // applied: the connect limit or the read limit. The other causes get a detail text or nothing
    // more.
    switch (e.Cause) {
    case TBridgeCause::ConnectTimeout:
        e.TimeoutMs = connectMs;
        break;
    case TBridgeCause::NoReply:
        e.TimeoutMs = readMs;
        break;
    case TBridgeCause::Status:
        e.Detail = StatusOfError(msg);
        break;
    case TBridgeCause::HostNotFound:
        // Keeps what follows the first colon and blank, later ones included: "Host not found:
        // cam1" gives "cam1". A message without that separator gives an empty detail.
        e.Detail = msg.section(QLatin1String(": "), 1);
        break;
    case TBridgeCause::BadReply:
    case TBridgeCause::Other:
        e.Detail = msg;
        break;
    default:
        break;
    }
    return e;
}

// A reply whose content cannot be used.
TBridgeError badReply(const QString &why)
{
    TBridgeError e;
    e.Msg = why;
    e.Cause = TBridgeCause::BadReply;
    e.Detail = why;
    return e;
}

// Lets the server send a field as string, number or boolean. 17 significant digits keep a double
// exact, and a 1 still comes out as "1". Null, arrays, objects and missing keys give an empty
// text.
QString jsonText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return QString();
    }
}

bool jsonInt(const QJsonValue &v, std::int32_t *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined. 640.0 passes, while 640.5 and 2147483648 are refused.
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    *out = static_cast<std::int32_t>(d);
    return true;
}

} // namespace

// ---- Clock ----

std::uint32_t TBridgeClock::Tick()
{
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps after about 49.7 days. Differences must therefore be taken
    // as unsigned 32-bit values: from 4294967290 to 10 gives 16 ms.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TBridgeClock::Sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- Rules of the wire ----

TBridgeCause BridgeCauseOf(THttpFailure failure)
{
    // None and Other leave the switch and become Other, so a failure without a recorded kind still
    // gets a cause.
    switch (failure) {
    case THttpFailure::Refused:
        return TBridgeCause::Refused;
    case THttpFailure::ConnectTimeout:
        return TBridgeCause::ConnectTimeout;
    case THttpFailure::NoReply:
        return TBridgeCause::NoReply;
    case THttpFailure::Closed:
        return TBridgeCause::Closed;
    case THttpFailure::Status:
        return TBridgeCause::Status;
    case THttpFailure::BadReply:
        return TBridgeCause::BadReply;
    case THttpFailure::HostNotFound:
        return TBridgeCause::HostNotFound;
    case THttpFailure::Aborted:
        return TBridgeCause::Aborted;
    case THttpFailure::None:
    case THttpFailure::Other:
        break;
    }
    return TBridgeCause::Other;
}

QString StatusOfError(const QString &msg)
{
    // "HTTP/1.1 503 Service Unavailable": the part after the protocol.
    const qsizetype blank = msg.indexOf(QLatin1Char(' '));
    // The example above gives "503 Service Unavailable"; a text without a blank is returned whole.
    return blank < 0 ? msg : msg.mid(blank + 1).trimmed();
}

QString BuildURL(const QString &host, int port, const QString &path)
{
    // "/stop" becomes "/stop?master=1", and "/resolutions?cam=0" becomes
    // "/resolutions?cam=0&master=1". The path and the separator are filled in by one arg() call:
    // with a further call for the separator, an escape in the path such as %2C would be taken for
    // place marker 2 and replaced.
    return QStringLiteral("http://%1:%2%3%4master=1")
        .arg(host)
        .arg(port)
        .arg(path, path.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"));
}

QString CommandPath(const TCommand &cmd)
{
    switch (cmd.Kind) {
    case ckPing:
        return QStringLiteral("/ping");
    case ckCameras:
        return QStringLiteral("/cameras");
    case ckResolutions:
        return QStringLiteral("/resolutions?cam=%1").arg(cmd.CamIndex);
    case ckStart: {
        char fps[64];
        // Sent as a whole number: 29.97 goes out as 30.
        std::snprintf(fps, sizeof fps, "%.0f", cmd.FPS);
        QString path = QStringLiteral("/start?cam=%1&width=%2&height=%3&fps=%4")
                           .arg(cmd.CamIndex)
                           .arg(cmd.Width)
                           .arg(cmd.Height)
                           .arg(QString::fromLatin1(fps));
        // Percent-encoded, so that a blank or an ampersand in the format cannot break up the
        // query. An empty format is left out of the request.
        if (!cmd.FormatStr.isEmpty())
            path += QStringLiteral("&format=") + QString::fromLatin1(QUrl::toPercentEncoding(cmd.FormatStr));
        return path;
    }
    case ckStop:
        return QStringLiteral("/stop");
    case ckStatus:
        return QStringLiteral("/status");
    case ckMasterHello:
        return QStringLiteral("/master?action=hello");
    case ckMasterGoodbye:
        return QStringLiteral("/master?action=goodbye");
    }
    return QStringLiteral("/");
}

bool PingBodyOk(const QByteArray &body)
{
    // A search for these exact bytes, without parsing: a reply with a blank after the colon does
    // not count as ok.
    return body.contains("\"status\":\"ok\"");
}

// There are three outcomes: the object; nothing with *isJson false, when the body is not JSON; and
// nothing with *isJson true and the error set, when it is JSON of another kind. ProcessCommand
// raises an error only for the last and passes the second to the callback as no success.
std::optional<QJsonObject> ParseJsonObject(const QByteArray &body, bool *isJson, QString *error)
{
    // Wrapped in an array: the reader refuses a bare scalar at the top.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &parseError);
    // The size test refuses what the added brackets would otherwise let through: an empty body
    // gives an array of no entries, and two objects with a comma between them give two.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        *isJson = false;
        return std::nullopt;
    }
    *isJson = true;
    const QJsonValue value = doc.array().at(0);
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("JSON reply is not an object");
        return std::nullopt;
    }
    return value.toObject();
}

bool StartReplyOk(const QJsonObject &obj)
{
    if (!obj.contains(QLatin1String("ok")))
        return false;
    // Going through text accepts true, "True", 1 and "1" alike. Anything else, and a reply without
    // the key, counts as a refused start.
    const QString text = jsonText(obj.value(QLatin1String("ok")));
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// Drops control characters such as line breaks and tabs, so a name sent by the server stays on one
// line where it is shown or logged. Letters of other scripts are kept.
QString CleanServerText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            out.append(c);
    return out;
}

namespace
{

// The array under key, or false with an error; *present false when the key is missing.
bool listArray(const QJsonObject &obj, const char *key, QJsonArray *out, bool *present, QString *error)
{
    *present = obj.contains(QLatin1String(key));
    if (!*present)
        return true;
    const QJsonValue v = obj.value(QLatin1String(key));
    if (!v.isArray()) {
        *error = QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key));
        return false;
    }
    *out = v.toArray();
    return true;
}

} // namespace

namespace {

// Reads the list under key: every entry an object that fill turns into a record
// (false with *error set for a malformed one). A missing list is no error.
template <class Array, class Fill>
bool parseList(const QJsonObject &obj, const char *key, const QString &noun, Array *out, bool *present,
               QString *error, Fill fill)
{
    QJsonArray array;
    // *present tells the two early returns apart: a missing list returns true, and a value that is
    // not an array returns false. In both cases *out is left as it was.
    if (!listArray(obj, key, &array, present, error) || !*present)
        return *present == false;
    // After a malformed entry *out holds the records read before it, so a caller must not use the
    // list when the result is false.
    out->clear();
    for (const QJsonValue &entry : array) {
        if (!entry.isObject()) {
            *error = noun + QStringLiteral(" entry is not an object");
            return false;
        }
        typename Array::value_type info;
        if (!fill(entry.toObject(), &info))
            return false;
        out->push_back(info);
    }
    return true;
}

} // namespace

// Only the index is required, as a whole number that fits 32 bits. A missing name or device
// becomes an empty text. The list and *present are handled by parseList.
bool ParseCameraList(const QJsonObject &obj, TCamInfoArray *out, bool *present, QString *error)
{
    return parseList(obj, "cameras", QStringLiteral("Camera"), out, present, error,
                     [error](const QJsonObject &o, TCamInfo *info) {
                         if (!jsonInt(o.value(QLatin1String("index")), &info->Index)) {
                             *error = QStringLiteral("Camera entry without an integer \"index\"");
                             return false;
                         }
                         info->Name = CleanServerText(jsonText(o.value(QLatin1String("name"))));
                         info->Device = CleanServerText(jsonText(o.value(QLatin1String("device"))));
                         return true;
                     });
}

// Width and height must be whole numbers, while fps may have a fraction but must be a JSON number.
// Format and label may be missing and are then empty.
bool ParseResolutionList(const QJsonObject &obj, TResInfoArray *out, bool *present, QString *error)
{
    return parseList(obj, "resolutions", QStringLiteral("Resolution"), out, present, error,
                     [error](const QJsonObject &o, TResInfo *info) {
                         if (!jsonInt(o.value(QLatin1String("width")), &info->Width) ||
                             !jsonInt(o.value(QLatin1String("height")), &info->Height)) {
                             *error = QStringLiteral("Resolution entry without an integer \"width\" or \"height\"");
                             return false;
                         }
                         const QJsonValue fps = o.value(QLatin1String("fps"));
                         if (!fps.isDouble()) {
                             *error = QStringLiteral("Resolution entry without a number \"fps\"");
                             return false;
                         }
                         info->FPS = fps.toDouble();
                         info->FormatStr = CleanServerText(jsonText(o.value(QLatin1String("format"))));
                         info->Label_ = CleanServerText(jsonText(o.value(QLatin1String("label"))));
                         return true;
                     });
}

int FrameBackoffMs(int errorCount)
{
    // One to four failures in a row give 100, 200, 400 and 800 ms, and further ones stay at 800. A
    // count of 0 is treated as 1, and the bounded exponent keeps the shift from overflowing
    // however long the run gets.
    const int exponent = std::min(std::max(errorCount - 1, 0), 3);
    return std::min(100 * (1 << exponent), 1000);
}

QImage OrientFrame(QImage image, bool flipH, bool flipV, int rotateIndex)
{
    // Mirroring comes before turning, so the flips refer to the axes of the camera's own picture.
    // In the other order a horizontal flip together with a quarter turn would come out as a
    // vertical one.
    if (flipH || flipV)
        image = image.mirrored(flipH, flipV);
    // Counts quarter turns clockwise: 1 is 90 degrees and 3 is 270. Other values leave the picture
    // unturned.
    if (rotateIndex >= 1 && rotateIndex <= 3)
        image = image.transformed(QTransform().rotate(90.0 * rotateIndex), Qt::FastTransformation);
    return image;
}

bool FrameBodyPlausible(const QByteArray &body)
{
    // The minimum length also keeps the indexes n - 2 and n - 1 below inside the body.
    if (body.size() < 100)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(body.constData());
    const qsizetype n = body.size();
    // A JPEG starts with FF D8 and ends with FF D9, so a body that was cut off before its end
    // fails here without being decoded.
    return b[0] == 0xFF && b[1] == 0xD8 && b[n - 2] == 0xFF && b[n - 1] == 0xD9;
}

TFrameDecode DecodeFrame(const QByteArray &body, QImage *out, QString *error)
{
    QByteArray data = body; // shared, not copied
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Reads only the header, so a small body that declares a huge picture is refused before memory
    // for its pixels is taken. The sides are widened to 64 bits, which keeps their product from
    // overflowing. If the header yields no size, the decision is left to read().
    const QSize declared = reader.size();
    if (declared.isValid()) {
        const qint64 w = declared.width(), h = declared.height();
        if (w > kMaxFrameSide || h > kMaxFrameSide || w * h > kMaxFramePixels ||
            !ImageFitsCap(w, h, 4, 2.0)) {
            *error = QStringLiteral("Frame too large (%1x%2)").arg(w).arg(h);
            return TFrameDecode::Fail;
        }
    }
    QImage image;
    if (!reader.read(&image)) {
        *error = QStringLiteral("Frame decode failed: %1").arg(reader.errorString());
        return TFrameDecode::Fail;
    }
    if (image.width() <= 0 || image.height() <= 0)
        return TFrameDecode::Skip;
    *out = image.convertToFormat(QImage::Format_RGB888);
    return TFrameDecode::Ok;
}

// ---- Command thread ----

TCommandThread::TCommandThread(TCameraBridge *Bridge, std::uint32_t generation)
    : FBridge(Bridge), m_generation(generation), FHTTP(kBridgeConnectTimeoutMs, kCommandReadTimeoutMs)
{
    // Set before the thread runs, so that a watchdog tick falling between construction and the
    // first pass of the loop does not take the thread for a hung one.
    Heartbeat = Bridge->Clock().Tick();
}

TCommandThread::~TCommandThread()
{
    Terminate();
    Abort();
    // Waits for a command in progress together with its callback. Both use the bridge, so it has
    // to outlive this join.
    if (m_thread.joinable())
        m_thread.join();
}

void TCommandThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

bool TCommandThread::Enqueue(const TCommand &Cmd)
{
    std::lock_guard lock(m_mutex);
    if (m_shutdown || FQueue.size() >= kCommandQueueSize)
        return false;
    FQueue.push_back(Cmd);
    // Raised under the lock, before the worker can take the command and lower the count again.
    // Watchdog pings are left out, so they do not show up in RequestsPending.
    if (!Cmd.Watchdog)
        ++m_open;
    m_cv.notify_one();
    return true;
}

void TCommandThread::Abort()
{
    FHTTP.Abort();
}

void TCommandThread::Terminate()
{
    m_terminated = true;
    FHTTP.Shutdown();
    std::lock_guard lock(m_mutex);
    // Set under the mutex that the waiting thread holds while it tests its condition; otherwise
    // the wake-up could fall between that test and the wait and be missed.
    m_shutdown = true;
    m_cv.notify_all();
}

void TCommandThread::Execute()
{
    while (!m_terminated) {
        // Renewed at least about every 200 ms while idle, but not during ProcessCommand: the whole
        // time of a request and its callback counts towards the limit of the watchdog.
        Heartbeat = FBridge->Clock().Tick();
        TCommand cmd;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(200),
                          [this] { return m_shutdown || !FQueue.empty(); });
            // Commands still queued at this point are dropped, and their callbacks do not run.
            if (m_shutdown)
                break;
            if (FQueue.empty())
                continue;
            cmd = std::move(FQueue.front());
            FQueue.pop_front();
        }
        ProcessCommand(cmd);
        // Lowered only after the command is done, so RequestsPending also counts the one being
        // worked on.
        if (!cmd.Watchdog)
            --m_open;
    }
}

// Carries out one command on the command thread, and the callback runs on that thread too, so
// whatever concerns the main thread has to go through Post. A failed request throws before the
// callback is reached; the bridge's user then hears of it only through PostError.
void TCommandThread::ProcessCommand(TCommand &Cmd)
{
    TCameraBridge &b = *FBridge;
    if (b.FDestroying)
        return;
    // Without the master role only hello and goodbye go out. Other commands are dropped here
    // without an error or a callback.
    if (!b.FMasterActive && Cmd.Kind != ckMasterHello && Cmd.Kind != ckMasterGoodbye)
        return;
    try {
        const QString url = BuildURL(Cmd.Host, Cmd.Port, CommandPath(Cmd));
        QByteArray body;
        QString error;
        THttpFailure failure = THttpFailure::None;
        if (!FHTTP.Get(url, kMaxJsonBody, &body, &error, &failure))
            throw TBridgeFailure{
                requestError(error, failure, kBridgeConnectTimeoutMs, kCommandReadTimeoutMs)};
        switch (Cmd.Kind) {
        case ckPing: {
            const bool ok = PingBodyOk(body);
            // The callback runs before FConnected gets the new result, because the watchdog's
            // callback compares a failed ping with the previous state to tell a lost connection
            // from one that was not up.
            if (Cmd.Callback)
                Cmd.Callback(ok, std::nullopt);
            b.FConnected = ok;
            break;
        }
        case ckCameras:
        case ckResolutions:
        case ckStatus: {
            bool isJson = false;
            QString jsonError;
            const std::optional<QJsonObject> obj = ParseJsonObject(body, &isJson, &jsonError);
            if (isJson && !obj)
                throw TBridgeFailure{badReply(jsonError)};
            if (Cmd.Callback)
                Cmd.Callback(obj.has_value(), obj);
            break;
        }
        case ckStart: {
            bool isJson = false;
            QString jsonError;
            const std::optional<QJsonObject> obj = ParseJsonObject(body, &isJson, &jsonError);
            if (isJson && !obj)
                throw TBridgeFailure{badReply(jsonError)};
            const bool ok = obj && StartReplyOk(*obj);
            // From here on the video thread requests frames, also when the callback has not run
            // yet.
            b.FCapturing = ok;
            if (Cmd.Callback)
                Cmd.Callback(ok, std::nullopt);
            break;
        }
        case ckStop:
            b.FCapturing = false;
            if (Cmd.Callback)
                Cmd.Callback(true, std::nullopt);
            break;
        case ckMasterHello:
        case ckMasterGoodbye:
            if (Cmd.Callback)
                Cmd.Callback(true, std::nullopt);
            break;
        }
    } catch (const TBridgeFailure &f) {
        // A request cut off by the bridge's own reset or restart is no failure of the server.
        if (!b.FDestroying && !m_terminated)
            b.PostError(f.error, m_generation);
    } catch (const std::exception &e) {
        // Catches what a callback or the standard library throws, since an exception leaving the
        // thread function would end the whole process.
        if (!b.FDestroying && !m_terminated) {
            TBridgeError err;
            err.Msg = err.Detail = QString::fromLocal8Bit(e.what());
            b.PostError(err, m_generation);
        }
    }
}

// ---- Video thread ----

TVideoThread::TVideoThread(TCameraBridge *Bridge, std::uint32_t generation)
    : FBridge(Bridge), m_generation(generation), FHTTP(kBridgeConnectTimeoutMs, kVideoReadTimeoutMs)
{
    Heartbeat = Bridge->Clock().Tick();
}

TVideoThread::~TVideoThread()
{
    Terminate();
    Abort();
    WaitFor();
}

void TVideoThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TVideoThread::Abort()
{
    FHTTP.Abort();
}
void TVideoThread::Terminate()
{
    m_terminated = true;
    FHTTP.Shutdown();
}

void TVideoThread::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Polls for single frames as long as the bridge is capturing and holds the master role. A good
// frame is posted and followed by a 15 ms pause, a body that is no whole JPEG or has no size is
// skipped after 10 ms, and a failure is counted and followed by a growing pause.
void TVideoThread::Execute()
{
    TCameraBridge &b = *FBridge;
    TBridgeClock &clock = b.Clock();
    // Sleeps in short steps, so that a termination is seen soon.
    auto sleep = [&](int ms) {
        while (ms > 0 && !m_terminated) {
            const int step = std::min(ms, 10);
            clock.Sleep(step);
            ms -= step;
        }
    };
    bool streaming = false;
    std::uint32_t startTick = 0;
    TCameraBridge::TStream seen;
    int expectedW = 0, expectedH = 0;

    while (!m_terminated) {
        Heartbeat = clock.Tick();
        if (!b.FCapturing || !b.FMasterActive) {
            // Going idle clears the run of failures and the streaming mark, so the next capture
            // starts with a new start time and no expected size.
            FErrorCount = 0;
            streaming = false;
            sleep(50);
            continue;
        }
        if (!streaming) {
            streaming = true;
            expectedW = expectedH = 0;
            FErrorCount = 0;
            startTick = clock.Tick();
        }
        const TCameraBridge::TStream current = b.CurrentStream();
        if (!(current == seen)) {
            // A StartCapture for another camera or size can arrive without an idle pass in
            // between. Forgetting the old size keeps the first frame of the new stream from being
            // logged as a change.
            expectedW = expectedH = 0;
            seen = current;
        }
        QString error;
        THttpFailure failure = THttpFailure::None;
        bool failed = false;
        FStream.clear();
        if (!FHTTP.Get(BuildURL(b.Host(), b.Port(), QStringLiteral("/frame")), kMaxFrameBody, &FStream,
                       &error, &failure)) {
            failed = true;
        } else {
            // A reply ends a run of failures, unless its body cannot be decoded:
            // such bodies count as failures, so that a run of them ends the stream.
            if (!FrameBodyPlausible(FStream)) {
                FErrorCount = 0;
                sleep(10);
                continue;
            }
            QImage image;
            switch (DecodeFrame(FStream, &image, &error)) {
            case TFrameDecode::Skip:
                FErrorCount = 0;
                sleep(10);
                continue;
            case TFrameDecode::Fail:
                failed = true;
                // The request itself succeeded and left the failure at None, which would be
                // reported as Other. The break leaves only the switch, and the frame then goes on
                // to the failure count below.
                failure = THttpFailure::BadReply;
                break;
            case TFrameDecode::Ok:
                break;
            }
            if (!failed) {
                FErrorCount = 0;
                // Differences of up to 2 pixels are tolerated: after 640x480 a width of 642 passes
                // without notice, while 643 is logged and becomes the expected one.
                if (expectedW > 0 && expectedH > 0 &&
                    (std::abs(image.width() - expectedW) > 2 || std::abs(image.height() - expectedH) > 2)) {
                    expectedW = image.width();
                    expectedH = image.height();
                    if (!b.FDestroying)
                        b.PostLog(
                            QStringLiteral("[Video] Res changed to %1x%2").arg(expectedW).arg(expectedH));
                }
                if (expectedW == 0) {
                    expectedW = image.width();
                    expectedH = image.height();
                }
                bool flipH, flipV;
                int rotate;
                {
                    // The settings are copied together, so that a frame does not mix old and new
                    // ones, and the picture is turned after the lock is released.
                    std::lock_guard lock(b.m_mutex);
                    flipH = b.m_flipH;
                    flipV = b.m_flipV;
                    rotate = b.m_rotate;
                }
                b.PostFrame(OrientFrame(std::move(image), flipH, flipV, rotate));
                sleep(15);
                continue;
            }
        }
        // A failed request or frame.
        ++FErrorCount;
        // Testing for exactly 5 reports a run of failures once, not at each further failure. The
        // stream must also have delivered a decoded frame and have started more than 4 seconds
        // ago; the pauses before the fifth failure add up to 1500 ms (100 + 200 + 400 + 800).
        if (FErrorCount == 5 && expectedW > 0 && !b.FDestroying && !m_terminated &&
            static_cast<std::uint32_t>(clock.Tick() - startTick) > 4000) {
            b.FConnected = false;
            // Ends the polling at the next pass. Frames are requested again only after a start
            // command has been answered with ok.
            b.FCapturing = false;
            TBridgeError err = requestError(error, failure, kBridgeConnectTimeoutMs, kVideoReadTimeoutMs);
            err.Msg = QStringLiteral("Video stream lost: ") + error;
            err.StreamLost = true;
            b.PostError(err, m_generation);
        }
        sleep(FrameBackoffMs(FErrorCount));
    }
}

// ---- Bridge ----

TCameraBridge::TCameraBridge(std::shared_ptr<TBridgeClock> clock)
    : FHost(QStringLiteral("127.0.0.1")), FClock(clock ? std::move(clock) : std::make_shared<TBridgeClock>()),
      m_context(std::make_unique<QObject>())
{
    // The worker threads write to this counter to wake the event loop, and the notifier then calls
    // RunPosted in the bridge's own thread. It is non-blocking, so a read with nothing to fetch
    // cannot stall that loop.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::runtime_error("camera bridge: no event counter for the hand-overs");
    auto *notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, m_context.get());
    QObject::connect(notifier, &QSocketNotifier::activated, m_context.get(), [this] { RunPosted(); });
    StartThreads();
    FWatchdog = new QTimer(m_context.get());
    FWatchdog->setInterval(2000);
    QObject::connect(FWatchdog, &QTimer::timeout, m_context.get(), [this] { WatchdogTick(); });
    FWatchdog->start();
}

TCameraBridge::~TCameraBridge()
{
    // The flags are set first, so that the threads being stopped report nothing more. The threads
    // must end before the queue and the counter go, because they use both through Post.
    FDestroying = true;
    FMasterActive = false;
    FCapturing = false;
    FWatchdog->stop();
    StopThreads();
    // Hand-overs still queued go with their receiver.
    m_context.reset();
    {
        std::lock_guard lock(m_postMutex);
        m_posted.clear();
    }
    ::close(m_wakeFd);
}

QString TCameraBridge::Host() const
{
    std::lock_guard lock(m_mutex);
    return FHost;
}

void TCameraBridge::SetHost(const QString &host)
{
    std::lock_guard lock(m_mutex);
    FHost = host;
}

TCameraBridge::TStream TCameraBridge::CurrentStream() const
{
    std::lock_guard lock(m_mutex);
    return FCurrent;
}

void TCameraBridge::SetCurrentStream(TStream s)
{
    std::lock_guard lock(m_mutex);
    FCurrent = s;
}

void TCameraBridge::SetOrientation(bool flipH, bool flipV, int rotateIndex)
{
    std::lock_guard lock(m_mutex);
    m_flipH = flipH;
    m_flipV = flipV;
    m_rotate = rotateIndex;
}

void TCameraBridge::StopThreads()
{
    // Terminated before aborted: the request cut off knows it was not the server.
    if (FVideo) {
        FVideo->Terminate();
        FVideo->Abort();
        FVideo->WaitFor();
        FVideo.reset();
    }
    if (FCommand) {
        FCommand->Terminate();
        FCommand->Abort();
        // The destructor of TCommandThread joins, so this returns only once the thread has ended.
        FCommand.reset();
    }
}

void TCameraBridge::StartThreads()
{
    // Each thread keeps the generation it was started with and attaches it to its errors. After
    // Reset has raised the number, errors from older threads no longer match.
    FCommand = std::make_unique<TCommandThread>(this, m_generation.load());
    FCommand->Start();
    FVideo = std::make_unique<TVideoThread>(this, m_generation.load());
    FVideo->Start();
}

bool TCameraBridge::RequestsPending() const
{
    return FCommand && FCommand->Open() > 0;
}

void TCameraBridge::Reset()
{
    Log(QString::fromUtf8("[Bridge] Reset — сброс соединений"));
    FWatchdog->stop();
    // The role must be taken again with SendMasterHello; until then the new command thread sends
    // nothing but hello and goodbye. Commands queued in the old thread are lost with it.
    FMasterActive = false;
    FCapturing = false;
    FConnected = false;
    // Whatever the old threads report from now on is dropped, also what they
    // reported already and is still on its way to the main thread.
    ++m_generation;
    StopThreads();
    SetCurrentStream({});
    StartThreads();
    FWatchdog->start();
    Log(QString::fromUtf8("[Bridge] Reset завершён — готов к новому соединению"));
}

void TCameraBridge::RestartVideoThread()
{
    const bool capturing = FCapturing;
    FCapturing = false;
    if (FVideo) {
        FVideo->Terminate();
        FVideo->Abort();
        FVideo->WaitFor();
        FVideo.reset();
    }
    // The generation is unchanged, so an error the old thread has already posted is still
    // delivered.
    FVideo = std::make_unique<TVideoThread>(this, m_generation.load());
    // Put back before the thread starts, so a running capture goes on without a new start command.
    FCapturing = capturing;
    FVideo->Start();
}

void TCameraBridge::RestartCommandThread()
{
    if (FCommand) {
        FCommand->Terminate();
        FCommand->Abort();
        // Takes the queue along: commands that were waiting in the hung thread are not carried
        // over to the new one.
        FCommand.reset();
    }
    FCommand = std::make_unique<TCommandThread>(this, m_generation.load());
    FCommand->Start();
}

void TCameraBridge::Log(const QString &Msg)
{
    if (OnLog)
        OnLog(this, Msg);
}

void TCameraBridge::Enqueue(TCommand cmd)
{
    // The target is fixed when the command is queued, so a later SetHost does not redirect it. The
    // video thread, in contrast, reads the host anew for each frame.
    cmd.SetTarget(Host(), Port());
    if (!FCommand || !FCommand->Enqueue(cmd))
        Log(QStringLiteral("[Bridge] Command queue full, request %1 dropped").arg(CommandPath(cmd)));
}

void TCameraBridge::Post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_postMutex);
        // Queued before the counter is written. RunPosted reads the counter first and empties the
        // queue after it, so an entry is either taken in the current pass or wakes the loop again.
        m_posted.push_back(std::move(fn));
    }
    const std::uint64_t one = 1;
    // Only an interrupted write is repeated. The other failure of a non-blocking counter is that
    // it is full, and then a wake-up is already due.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TCameraBridge::RunPosted()
{
    std::uint64_t count = 0;
    // Reading sets the counter back to 0, so several posts may cause a single activation; the loop
    // below therefore goes on until the queue is empty.
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_postMutex);
            if (m_posted.empty())
                return;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Called without the lock, so the function may itself call Post; what it adds is run in
        // this same pass.
        fn();
    }
}

void TCameraBridge::PostError(TBridgeError err, std::uint32_t generation)
{
    Post([this, err = std::move(err), generation] {
        // Compared at delivery and not when posting, because a Reset may come between the two.
        if (OnError && !FDestroying && generation == m_generation.load())
            OnError(this, err, true);
    });
}

void TCameraBridge::PostLog(const QString &msg)
{
    Post([this, msg] {
        if (!FDestroying)
            Log(msg);
    });
}

void TCameraBridge::PostFrame(QImage frame)
{
    bool queued;
    {
        std::lock_guard lock(m_mutex);
        // Only the newest frame is kept. If one is still waiting, its queued hand-over will pick
        // up the replacement, so no second one is posted: three frames arriving before the main
        // thread gets to them cause one delivery, of the third.
        queued = m_frameSlot.has_value();
        m_frameSlot = std::move(frame);
    }
    if (!queued)
        Post([this] { DeliverFrame(); });
}

void TCameraBridge::DeliverFrame()
{
    std::optional<QImage> frame;
    {
        std::lock_guard lock(m_mutex);
        // Empties the slot, so the next PostFrame queues a hand-over again.
        frame.swap(m_frameSlot);
    }
    // A frame that was under way when the capture stopped is dropped here.
    if (frame && FCapturing && !FDestroying && OnFrame)
        OnFrame(this, *frame);
}

void TCameraBridge::SendMasterHello()
{
    // Set without waiting for the server's answer, so commands queued right after the hello are
    // not dropped by ProcessCommand.
    FMasterActive = true;
    TCommand cmd;
    cmd.Kind = ckMasterHello;
    Enqueue(std::move(cmd));
}

void TCameraBridge::Connect()
{
    FConnected = false;
    // Cuts off a frame request in progress. FConnected turns true only when the ping queued below
    // is answered with ok.
    if (FVideo)
        FVideo->Abort();
    TCommand cmd;
    cmd.Kind = ckPing;
    Enqueue(std::move(cmd));
}

void TCameraBridge::GetCameras()
{
    TCommand cmd;
    cmd.Kind = ckCameras;
    cmd.Callback = [this](bool success, const std::optional<QJsonObject> &json) {
        if (!success || !json)
            return;
        TCamInfoArray list;
        bool present = false;
        QString error;
        // Thrown on the command thread and caught in ProcessCommand, which posts it as an error. A
        // reply without the list is no error and leads to no event.
        if (!ParseCameraList(*json, &list, &present, &error))
            throw TBridgeFailure{badReply(error)};
        if (!present)
            return;
        Post([this, list] {
            if (OnCameras && !FDestroying)
                OnCameras(this, list);
        });
    };
    Enqueue(std::move(cmd));
}

void TCameraBridge::GetResolutions(std::int32_t CamIndex)
{
    TCommand cmd;
    cmd.Kind = ckResolutions;
    cmd.CamIndex = CamIndex;
    cmd.Callback = [this, CamIndex](bool success, const std::optional<QJsonObject> &json) {
        if (!success || !json)
            return;
        TResInfoArray list;
        bool present = false;
        QString error;
        if (!ParseResolutionList(*json, &list, &present, &error))
            throw TBridgeFailure{badReply(error)};
        if (!present)
            return;
        {
            // The cache is written on the command thread and read by callers of
            // GetCachedResolutions, hence the lock. It is filled before the hand-over, so a
            // handler of OnResolutions already finds it.
            std::lock_guard lock(m_mutex);
            FResCache = list;
            FResCamIndex = CamIndex;
        }
        Post([this, CamIndex, list] {
            if (OnResolutions && !FDestroying)
                OnResolutions(this, CamIndex, list);
        });
    };
    Enqueue(std::move(cmd));
}

bool TCameraBridge::GetCachedResolutions(std::int32_t CamIndex, TResInfoArray &Res)
{
    Res.clear();
    {
        std::lock_guard lock(m_mutex);
        // Only the list of the camera answered last is kept. An empty list does not count as
        // cached, so it is requested again; on a miss the answer comes later through
        // OnResolutions.
        if (CamIndex == FResCamIndex && !FResCache.isEmpty()) {
            Res = FResCache;
            return true;
        }
    }
    GetResolutions(CamIndex);
    return false;
}

void TCameraBridge::StartCapture(std::int32_t CamIndex, std::int32_t Width, std::int32_t Height, double FPS,
                                 const QString &FormatStr)
{
    // Set before the command is queued, so the video thread forgets the old frame size. FCapturing
    // is left alone here and follows the server's reply.
    SetCurrentStream({CamIndex, Width, Height});
    TCommand cmd;
    cmd.Kind = ckStart;
    cmd.CamIndex = CamIndex;
    cmd.Width = Width;
    cmd.Height = Height;
    cmd.FPS = FPS;
    cmd.FormatStr = FormatStr;
    Enqueue(std::move(cmd));
}

void TCameraBridge::StopCapture()
{
    FCapturing = false;
    // Gives the video thread time to see the cleared flag before the stop request goes out. The
    // calling thread is held up for these 50 ms.
    FClock->Sleep(50);
    SetCurrentStream({});
    TCommand cmd;
    cmd.Kind = ckStop;
    Enqueue(std::move(cmd));
}

void TCameraBridge::GetStatus()
{
    TCommand cmd;
    cmd.Kind = ckStatus;
    cmd.Callback = [this](bool, const std::optional<QJsonObject> &json) {
        // A reply that is not JSON gives an empty object, so OnStatus is still called. A failed
        // request does not get here and shows up only as an error.
        const QJsonObject status = json.value_or(QJsonObject());
        Post([this, status] {
            if (OnStatus && !FDestroying)
                OnStatus(this, status);
        });
    };
    Enqueue(std::move(cmd));
}

void TCameraBridge::SendMasterGoodbye()
{
    TCommand cmd;
    cmd.Kind = ckMasterGoodbye;
    // The role is given up only once the server has answered, so commands queued ahead of the
    // goodbye are still sent.
    cmd.Callback = [this](bool, const std::optional<QJsonObject> &) { FMasterActive = false; };
    Enqueue(std::move(cmd));
}

void TCameraBridge::SendMasterGoodbyeSync(int TimeoutMS)
{
    {
        std::lock_guard lock(m_goodbyeMutex);
        // Cleared before the command is queued, so that the answer to an earlier goodbye does not
        // end this wait.
        m_goodbyeSet = false;
    }
    TCommand cmd;
    cmd.Kind = ckMasterGoodbye;
    cmd.Callback = [this](bool, const std::optional<QJsonObject> &) {
        FMasterActive = false;
        std::lock_guard lock(m_goodbyeMutex);
        m_goodbyeSet = true;
        m_goodbyeCv.notify_all();
    };
    Enqueue(std::move(cmd));
    std::unique_lock lock(m_goodbyeMutex);
    // The condition covers an answer that came before the wait began, as well as wake-ups without
    // a cause. A failed request does not run the callback, so the wait then lasts the full time; a
    // negative timeout counts as 0.
    if (!m_goodbyeCv.wait_for(lock, std::chrono::milliseconds(std::max(TimeoutMS, 0)),
                              [this] { return m_goodbyeSet; })) {
        // Released before logging, so that the OnLog handler does not run with the mutex held,
        // which the goodbye's callback needs.
        lock.unlock();
        Log(QStringLiteral("[Bridge] Goodbye timeout (%1 ms), proceeding with cleanup").arg(TimeoutMS));
    }
}

void TCameraBridge::WatchdogTick()
{
    if (FDestroying)
        return;
    const std::uint32_t now = FClock->Tick();
    if (FVideo && HeartbeatStale(now, FVideo->Heartbeat)) {
        Log(QString::fromUtf8("[Watchdog] VideoThread hung — restarting"));
        RestartVideoThread();
    }
    if (FCommand && HeartbeatStale(now, FCommand->Heartbeat)) {
        Log(QString::fromUtf8("[Watchdog] CommandThread hung — restarting"));
        RestartCommandThread();
    }
    // One watchdog ping at a time: a slow server must not fill the queue.
    if (FMasterActive && !m_pingPending.exchange(true)) {
        // Clears the pending mark whatever becomes of the command.
        auto token = std::shared_ptr<void>(nullptr, [this](void *) { m_pingPending = false; });
        TCommand cmd;
        cmd.Kind = ckPing;
        cmd.Watchdog = true;
        const std::uint32_t generation = m_generation.load();
        // The callback carries a copy of the token, so the mark is cleared when the last copy of
        // the command is destroyed: after it ran, when the queue refused it, or with the queue of
        // a stopped thread. The deleter of a shared_ptr runs even though the pointer is null.
        cmd.Callback = [this, token, generation](bool success, const std::optional<QJsonObject> &) {
            // Reached only when the server answered without the ok text. A ping that fails as a
            // request is reported by ProcessCommand with its own cause.
            if (!success && FConnected && !FDestroying) {
                TBridgeError err;
                err.Msg = QStringLiteral("Connection lost");
                err.Cause = TBridgeCause::ConnectionLost;
                PostError(err, generation);
            }
        };
        Enqueue(std::move(cmd));
    }
}

} // namespace zrm
