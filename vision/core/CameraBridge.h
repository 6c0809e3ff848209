#pragma once
// The camera-server client: TCameraBridge with its command thread, its
// frame-polling thread and a watchdog.
//
// The camera server owns the camera and serves its camera list, its modes and
// its frames as JPEG over HTTP (port 7788 by default). The client takes the
// server's master role with a hello, marks every request with master=1 and
// takes leave with a goodbye.
//
// Threads: every public operation, every event and the watchdog run on the
// thread that created the bridge (the main thread). The command thread runs the
// queued requests one at a time; the video thread polls frames while capturing.
// Events reach the main thread as queued calls to a context object the bridge
// owns (a queue under a mutex, woken through an eventfd, so the workers stay
// clean under ThreadSanitizer); a call still queued when the bridge goes is
// dropped with it. Frames travel through a one-frame slot (the latest wins), so
// the video thread never waits for the main thread and joining it cannot
// deadlock.
#include "CameraHttp.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;

namespace zrm
{

// The millisecond tick and the sleeps of the bridge; tests pass their own.
class TBridgeClock
{
public:
    virtual ~TBridgeClock() = default;
    virtual std::uint32_t Tick();
    virtual void Sleep(int ms);
};

enum TCommandKind {
    ckPing,
    ckCameras,
    ckResolutions,
    ckStart,
    ckStop,
    ckStatus,
    ckMasterHello,
    ckMasterGoodbye
};

// Runs on the command thread with whether the request succeeded and, for the
// JSON replies, the object that came.
using TCommandCallback = std::function<void(bool Success, const std::optional<QJsonObject> &Json)>;

struct TCommand {
    TCommandKind Kind = ckPing;
    std::int32_t CamIndex = 0;
    std::int32_t Width = 0, Height = 0;
    double FPS = 0;
    QString FormatStr;
    QString Host;
    std::int32_t Port = 0;
    TCommandCallback Callback;
    // The watchdog's own ping: not one of the requests RequestsPending waits for.
    bool Watchdog = false;

    void SetTarget(const QString &host, std::int32_t port)
    {
        Host = host;
        Port = port;
    }
};

struct TCamInfo {
    std::int32_t Index = 0;
    QString Name;
    QString Device;
};
using TCamInfoArray = QVector<TCamInfo>;

struct TResInfo {
    std::int32_t Width = 0, Height = 0;
    double FPS = 0;
    QString FormatStr;
    QString Label_;
};
using TResInfoArray = QVector<TResInfo>;

class TCameraBridge;

// The frame is RGB888, already flipped and turned as SetOrientation asks.
using TFrameEvent = std::function<void(TCameraBridge *Sender, const QImage &Bitmap)>;
using TBridgeLogEvent = std::function<void(TCameraBridge *Sender, const QString &Msg)>;
using TCamerasEvent = std::function<void(TCameraBridge *Sender, const TCamInfoArray &Cameras)>;
using TResolutionsEvent =
    std::function<void(TCameraBridge *Sender, std::int32_t CamIndex, const TResInfoArray &Res)>;
using TStatusEvent = std::function<void(TCameraBridge *Sender, const QJsonObject &Status)>;

// What a reported failure came from, for a text in the interface's language.
enum class TBridgeCause {
    Refused,        // nobody listens at the server's address
    ConnectTimeout, // no connection within the connect time-out
    NoReply,        // no reply within the read time-out (TimeoutMs)
    Closed,         // the server closed the connection before its reply was whole
    Status,         // an error status (Detail: its code and reason)
    BadReply,       // a reply that cannot be read (Detail: why, in English)
    HostNotFound,   // Detail: the host
    Aborted,        // the request was aborted
    ConnectionLost, // the watchdog's ping found the server no longer well
    Other,          // Detail: the failure as it came
};

// A failure the bridge reports: Msg is the English text of the logs; Cause,
// Detail and TimeoutMs say the same for a text in the operator's language.
struct TBridgeError {
    QString Msg;
    TBridgeCause Cause = TBridgeCause::Other;
    QString Detail;
    int TimeoutMs = 0;
    bool StreamLost = false; // a run of failed frame requests ended the stream
};
// The cause of a failed request by its HTTP failure.
TBridgeCause BridgeCauseOf(THttpFailure failure);
// The status code and reason of an error-status text ("HTTP/1.1 503 Busy" gives "503 Busy").
QString StatusOfError(const QString &msg);

using TBridgeErrorEvent = std::function<void(TCameraBridge *Sender, const TBridgeError &Err, bool Fatal)>;

// Time-outs and limits of the wire.
inline constexpr int kBridgeConnectTimeoutMs = 500;
inline constexpr int kCommandReadTimeoutMs = 5000;
inline constexpr int kVideoReadTimeoutMs = 2000;
inline constexpr qint64 kMaxJsonBody = 1 << 20;       // 1 MiB
inline constexpr qint64 kMaxFrameBody = 32ll << 20;   // 32 MiB
inline constexpr int kMaxFrameSide = 8192;            // pixels a side
inline constexpr qint64 kMaxFramePixels = 40'000'000; // pixels a frame
inline constexpr int kCommandQueueSize = 64;
inline constexpr std::uint32_t kHeartbeatLimitMs = 8000;
inline constexpr int kDefaultBridgePort = 7788;

// ---- Pure rules of the wire, used by the threads and open to tests ----

// http://host:port + path + ("?" or "&") + "master=1".
QString BuildURL(const QString &host, int port, const QString &path);
// The path and query of a command; query values are percent-encoded.
QString CommandPath(const TCommand &cmd);
// A ping body is ok when it holds "status":"ok" exactly.
bool PingBodyOk(const QByteArray &body);
// The JSON body as one value: std::nullopt when it is not JSON at all; else the
// object, or an error text in *error when the value is not an object.
std::optional<QJsonObject> ParseJsonObject(const QByteArray &body, bool *isJson, QString *error);
// "ok" of a start reply: present and, as text, "true" or "1" in any letter case.
bool StartReplyOk(const QJsonObject &obj);
// The lists of the replies; false with *error when an entry is bad. A reply
// without the key gives true and *present = false.
bool ParseCameraList(const QJsonObject &obj, TCamInfoArray *out, bool *present, QString *error);
bool ParseResolutionList(const QJsonObject &obj, TResInfoArray *out, bool *present, QString *error);
// A text of the server without its control characters.
QString CleanServerText(const QString &text);
// Whether a heartbeat is older than the limit (unsigned tick difference).
inline bool HeartbeatStale(std::uint32_t now, std::uint32_t heartbeat)
{
    return static_cast<std::uint32_t>(now - heartbeat) > kHeartbeatLimitMs;
}
// The back-off after the n-th failed frame request in a row (n >= 1).
int FrameBackoffMs(int errorCount);
// Flips and turns a frame (rotation item 0..3: 0, 90, 180, 270 degrees clockwise).
QImage OrientFrame(QImage image, bool flipH, bool flipV, int rotateIndex);

// A frame body's first check: too short or without the JPEG markers.
bool FrameBodyPlausible(const QByteArray &body);
enum class TFrameDecode { Ok, Skip, Fail };
// Decodes a JPEG body into RGB888; Fail (with *error) when it declares a size
// beyond the limits or cannot be decoded; Skip when it decodes to nothing.
TFrameDecode DecodeFrame(const QByteArray &body, QImage *out, QString *error);

class TCommandThread
{
public:
    // generation: the bridge's reset count when the thread was made; its reports
    // reach the window only while no reset has come since.
    TCommandThread(TCameraBridge *Bridge, std::uint32_t generation);
    ~TCommandThread(); // shuts the queue down, waits for the thread
    void Start();
    // Pushes a copy; false when the queue is full (the command is dropped).
    bool Enqueue(const TCommand &Cmd);
    void Abort();
    // Ends the thread: the request in progress fails and is not reported.
    void Terminate();
    // Commands queued or running, the watchdog's pings not counted.
    int Open() const { return m_open.load(); }

    std::atomic<std::uint32_t> Heartbeat{0};

private:
    void Execute();
    void ProcessCommand(TCommand &Cmd);

    TCameraBridge *FBridge;
    const std::uint32_t m_generation;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TCommand> FQueue;
    bool m_shutdown = false;
    std::atomic<bool> m_terminated{false};
    std::atomic<int> m_open{0};
    THttpGet FHTTP;
    std::thread m_thread;
};

class TVideoThread
{
public:
    TVideoThread(TCameraBridge *Bridge, std::uint32_t generation);
    ~TVideoThread(); // waits for the thread
    void Start();
    void Abort();
    // Ends the thread: the request in progress fails and is not reported.
    void Terminate();
    void WaitFor();

    std::atomic<std::uint32_t> Heartbeat{0};

private:
    void Execute();

    TCameraBridge *FBridge;
    const std::uint32_t m_generation;
    THttpGet FHTTP;
    QByteArray FStream;
    int FErrorCount = 0;
    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
};

class TCameraBridge
{
public:
    explicit TCameraBridge(std::shared_ptr<TBridgeClock> clock = {});
    ~TCameraBridge();
    TCameraBridge(const TCameraBridge &) = delete;
    TCameraBridge &operator=(const TCameraBridge &) = delete;

    QString Host() const;
    void SetHost(const QString &host);
    int Port() const { return FPort.load(); }
    void SetPort(int port) { FPort = port; }
    bool Connected() const { return FConnected.load(); }
    bool Capturing() const { return FCapturing.load(); }
    bool MasterActive() const { return FMasterActive.load(); }
    // Pauses (false) or resumes frame polling and delivery, without a request.
    bool Active() const { return FCapturing.load(); }
    void SetActive(bool active) { FCapturing = active; }

    // Renews both threads. What the old ones still had in hand is cut off, and
    // no failure of it is reported.
    void Reset();
    // Requests of the window still queued or waiting for their reply (the
    // watchdog's pings and the frames not counted); a retry starts over only
    // once they have ended, answered, failed or timed out.
    bool RequestsPending() const;
    void SendMasterHello();
    void Connect();
    void GetCameras();
    void GetResolutions(std::int32_t CamIndex);
    bool GetCachedResolutions(std::int32_t CamIndex, TResInfoArray &Res);
    void StartCapture(std::int32_t CamIndex, std::int32_t Width, std::int32_t Height, double FPS,
                      const QString &FormatStr);
    void StopCapture();
    void GetStatus();
    void SendMasterGoodbye();
    void SendMasterGoodbyeSync(int TimeoutMS);

    // How frames are flipped and turned on the video thread before delivery.
    void SetOrientation(bool flipH, bool flipV, int rotateIndex);

    // Every 2000 ms on the main thread; public so that tests can tick it.
    void WatchdogTick();
    QTimer *Watchdog() const { return FWatchdog; }

    TFrameEvent OnFrame;
    TBridgeLogEvent OnLog;
    TCamerasEvent OnCameras;
    TResolutionsEvent OnResolutions;
    TStatusEvent OnStatus;
    TBridgeErrorEvent OnError;

    TBridgeClock &Clock() { return *FClock; }

private:
    friend class TCommandThread;
    friend class TVideoThread;

    struct TStream {
        std::int32_t cam = -1, width = 0, height = 0;
        bool operator==(const TStream &) const = default;
    };

    void StopThreads();
    void StartThreads();
    void RestartVideoThread();
    void RestartCommandThread();
    void Log(const QString &Msg);
    void Enqueue(TCommand cmd);

    // Hand-overs from the workers to the main thread.
    void Post(std::function<void()> fn);
    void RunPosted();
    void PostError(TBridgeError err, std::uint32_t generation);
    void PostLog(const QString &msg);
    void PostFrame(QImage frame);
    void DeliverFrame();
    TStream CurrentStream() const;
    void SetCurrentStream(TStream s);

    mutable std::mutex m_mutex; // guards FHost, the stream, the cache, the frame slot, the orientation
    QString FHost;
    std::atomic<int> FPort{kDefaultBridgePort};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FCapturing{false};
    std::atomic<bool> FMasterActive{false};
    std::atomic<bool> FDestroying{false};
    std::unique_ptr<TVideoThread> FVideo;
    std::unique_ptr<TCommandThread> FCommand;
    QTimer *FWatchdog = nullptr;
    TResInfoArray FResCache;
    std::int32_t FResCamIndex = -1;
    TStream FCurrent;
    std::optional<QImage> m_frameSlot;
    bool m_flipH = false, m_flipV = false;
    int m_rotate = 0;
    std::atomic<bool> m_pingPending{false};
    std::atomic<std::uint32_t> m_generation{0}; // resets so far
    // The goodbye event: a manual-reset flag with its wait.
    std::mutex m_goodbyeMutex;
    std::condition_variable m_goodbyeCv;
    bool m_goodbyeSet = false;
    std::shared_ptr<TBridgeClock> FClock;
    // The hand-overs: a queue under a mutex, woken through an event counter that
    // the context object (the main thread's) listens to.
    std::mutex m_postMutex;
    std::deque<std::function<void()>> m_posted;
    int m_wakeFd = -1;
    std::unique_ptr<QObject> m_context;
};

} // namespace zrm
