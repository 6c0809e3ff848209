#pragma once
// A fake camera server for tests and for running the program without a camera:
// a loopback HTTP peer (QTcpServer on a plain thread of its own) that answers the
// camera server's paths with a small camera model, and replies that a test
// scripts per path, faults included. Frames are JPEG images of the chosen size
// with a frame counter drawn in them and a red block in the top-left corner.
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zrm::fake
{

class TLoopbackServerThread;

struct TFakeRequest {
    QString path;                             // without the query
    QString query;                            // as sent, percent-encoded
    QString target;                           // path and query
    QString Query(const QString &name) const; // decoded value of a parameter
};

struct TFakeReply {
    enum class Fault {
        None,
        Refuse,       // the connection is closed at once, no reply
        Hang,         // the request is read, nothing is ever sent
        Slow,         // the reply goes out after delayMs
        CloseMidBody, // headers and half the body, then the connection closes
        DeclareHuge,  // a Content-Length of declaredLength, a few bytes, then nothing
    };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    Fault fault = Fault::None;
    int delayMs = 0;
    qint64 declaredLength = 0;

    static TFakeReply Json(const QByteArray &body, int status = 200);
    static TFakeReply Faulty(Fault fault, int delayMs = 0);
};

// A reply for a request, or nullopt for the server's own answer.
using TFakeHandler = std::function<std::optional<TFakeReply>(const TFakeRequest &)>;

// Faults for every request (the program's command-line switches), applied to
// whatever reply a request gets: the server's own or a scripted one.
struct TFakeFaults {
    int status = 0;    // above 0: every reply has this status and an error body
    int delayMs = 0;   // every reply goes out this late
    bool hang = false; // requests are read and never answered
    // From 0: once that many frames went out, every frame request is cut (closed unanswered).
    int cutAfterFrames = -1;
    QStringList paths; // status, delay and hang only for these paths ("/master"); empty: all
};

class TFakeCamServer
{
public:
    TFakeCamServer();
    ~TFakeCamServer();

    // Listens on 127.0.0.1:port (0: a free port); false when the port is taken.
    bool Start(quint16 port = 0);
    void Stop();
    quint16 Port() const;
    // Appends one line per request to this file (with a millisecond time).
    void SetLogFile(const QString &path);

    // Scripted replies by path ("/ping"); a handler wins over a fixed reply.
    void SetReply(const QString &path, const TFakeReply &reply);
    void SetHandler(const QString &path, TFakeHandler handler);
    void ClearScript();
    void SetFaults(const TFakeFaults &faults);

    // The camera model: the list (JSON array of camera objects), the modes per camera.
    void SetCameras(const QJsonArray &cameras);
    void SetResolutions(int cam, const QJsonArray &modes);
    // The size and JPEG quality of the frames before a start request sets the size.
    void SetFrameSize(int width, int height);
    void SetJpegQuality(int quality);

    // Every request target received so far, in order.
    QStringList Requests() const;
    int CountRequests(const QString &path) const;
    void ClearRequests();
    int FramesServed() const;

    // A frame as the server makes it; its counter read back from a (decoded) frame.
    static QByteArray MakeJpegFrame(int width, int height, int counter, int quality = 85);
    static int ReadFrameCounter(const QImage &frame);

    // For the server's thread.
    struct TState;

private:
    std::shared_ptr<TState> m_state;
    std::unique_ptr<TLoopbackServerThread> m_server;
};

} // namespace zrm::fake
