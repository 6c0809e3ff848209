/*
 * Serves simulated camera frames over a small HTTP server on the loopback address. One thread
 * accepts connections and gives each a thread of its own, which reads one request, passes its
 * target to handle() and writes the reply; a further thread renders and encodes the frames. The
 * request threads and the frame worker meet in the stream settings and frame counters under
 * m_mutex, with m_cv announcing changes in both directions. A second mutex, m_connMutex, guards
 * the list of connections and the closing of their sockets. stop() depends on its order: flag and
 * wake-up first, then the accept thread, then the connections.
 */
#include "SimCameraServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zrmsim
{

namespace
{

// Timed waits run on the system clock: libstdc++ waits on the steady clock through
// pthread_cond_clockwait, which this toolchain's ThreadSanitizer does not follow (it
// then reports the guarded state as raced); pthread_cond_timedwait it does.
using Clock = std::chrono::system_clock;

std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// %.10g drops trailing zeros, so a rate of 30 is written as 30 and not as 30.000000.
std::string number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "a%20b" and "a+b" into "a b". A '%' without two hex digits after it is kept as it stands,
// so malformed input still gives a text.
std::string percentDecode(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// The first item with the name wins. In "cam=1&width=640" the first pass takes "cam=1" (amp = 5),
// the second starts at 6 and takes "width=640". A missing name, a name without '=' and an empty
// value give the same empty string.
std::string queryValue(const std::string &query, const std::string &name)
{
    std::size_t from = 0;
    while (from <= query.size()) {
        const std::size_t amp = std::min(query.find('&', from), query.size());
        const std::string item = query.substr(from, amp - from);
        const std::size_t eq = item.find('=');
        if (percentDecode(item.substr(0, eq)) == name)
            return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
        from = amp + 1;
    }
    return {};
}

// Refuses trailing text and values beyond a million either way, and leaves out untouched on
// failure; /start relies on that to keep its preset values.
bool toInt(const std::string &s, int &out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < -1000000 || v > 1000000)
        return false;
    out = int(v);
    return true;
}

const char *statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

bool sendAll(int fd, const char *data, std::size_t len)
{
    while (len > 0) {
        // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone away into an error return; otherwise SIGPIPE could end the whole process.
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= std::size_t(n);
    }
    return true;
}

SimCameraServer::Reply json(const std::string &body, int status = 200)
{
    return {status, "application/json", body};
}

} // namespace

SimCameraServer::SimCameraServer(ControllerModel &model, std::shared_ptr<const CameraScene> scene,
                                 CameraOptions options)
    : m_model(model), m_scene(std::move(scene)), m_options(options)
{
}

SimCameraServer::~SimCameraServer()
{
    // The threads work on this object, so they have to be joined before its members go; destroying
    // a joinable std::thread would also terminate the program.
    stop();
}

// /start matches on width and height and takes the first hit, so the order matters where a size is
// listed twice: 640x480 on camera 0 falls back to 30 fps, not 60.
std::vector<CameraMode> SimCameraServer::modes(int cam)
{
    if (cam == 0)
        return {{320, 240, 30, "MJPG"},  {640, 480, 30, "MJPG"},  {640, 480, 60, "MJPG"},
                {800, 600, 30, "MJPG"},  {1280, 720, 30, "MJPG"}, {1920, 1080, 30, "MJPG"},
                {1920, 1080, 15, "MJPG"}};
    if (cam == 1)
        return {{640, 480, 30, "MJPG"}, {1280, 720, 15, "MJPG"}};
    return {};
}

CameraOptions SimCameraServer::cameraOptions(int cam) const
{
    CameraOptions o = m_options;
    // Half the pixels per step doubles the view: at a scale of 0.5 a 640x480 frame covers 1280x960
    // steps, at 0.25 it covers 2560x1920.
    if (cam == 1)
        o.scale /= 2;
    return o;
}

bool SimCameraServer::start(std::uint16_t port, std::string *error)
{
    stop();
    auto fail = [&](const std::string &why) {
        // The reason is read from errno before close() below, which could overwrite it.
        if (error)
            *error = why + ": " + std::strerror(errno);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail("socket");
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("camera port " + std::to_string(port));
    if (::listen(m_listenFd, 16) != 0)
        return fail("listen");
    // With port 0 the system picks the port, so the real number has to be asked back from the
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        // A previous stop() leaves m_stopping set; if it were still set when the threads start,
        // the frame worker would return at once.
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_streaming = false;
    }
    m_frameThread = std::thread([this] { frameLoop(); });
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void SimCameraServer::stop()
{
    // A joinable accept thread is the sign of a running server, so a second stop() or one before
    // start() does nothing.
    if (!m_acceptThread.joinable())
        return;
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the notification
        // and then go to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    // Once the accept thread has ended, no connection can be added to the list, which the steps
    // below rely on.
    m_acceptThread.join();
    m_frameThread.join();
    {
        // Shutting the sockets down wakes threads blocked in poll, recv or send. Finished
        // connections are passed over because their descriptor is closed and its number may
        // already belong to something else.
        std::lock_guard lock(m_connMutex);
        for (Connection &c : m_connections)
            if (!c.done.load())
                ::shutdown(c.fd, SHUT_RDWR);
    }
    // Joined without m_connMutex, since each connection thread takes that mutex as its last step
    // and would otherwise deadlock with this loop.
    for (Connection &c : m_connections)
        c.thread.join();
    m_connections.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
    m_port = 0;
}

void SimCameraServer::acceptLoop()
{
    while (true) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Nothing reads the eventfd, so one write from stop() keeps it readable until this check
        // sees it. After an interrupted poll both revents are still 0 and the loop goes round
        // again.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // done is set while the connection thread holds m_connMutex. Seeing it here under the
            // same mutex means the thread has nothing left to wait for, so the join is short.
            if (it->done.load()) {
                it->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        // A std::list keeps its elements in place, so the reference captured by the thread stays
        // valid while others are added or erased.
        Connection &c = m_connections.emplace_back();
        c.fd = fd;
        c.thread = std::thread([this, fd, &c] {
            serveConnection(fd);
            std::lock_guard lock(m_connMutex); // the fd is closed only while stop() cannot shut it
            ::close(fd);
            c.done = true;
        });
    }
}

void SimCameraServer::serveConnection(int fd)
{
    std::string head;
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The five seconds apply to each wait for data, not to the whole request. A silent client
        // or an oversized header is dropped without a reply.
        if (::poll(&p, 1, 5000) <= 0 || head.size() > 16384)
            return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, std::size_t(n));
    }
    // "GET /path?query HTTP/1.1"
    const std::string line = head.substr(0, head.find("\r\n"));
    // In "GET /status HTTP/1.1" the spaces are at 3 and 11, so the target is the 7 characters from
    // 4 on.
    const std::size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    Reply r;
    if (sp1 == std::string::npos || sp2 == std::string::npos || line.compare(0, sp1, "GET") != 0)
        r = json("{\"error\":\"only GET is served\"}", 400);
    else
        r = handle(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string header =
        "HTTP/1.1 " + std::to_string(r.status) + " " + statusText(r.status) + "\r\nContent-Type: " + r.type +
        "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (sendAll(fd, header.data(), header.size()))
        sendAll(fd, r.body.data(), r.body.size());
    ::shutdown(fd, SHUT_WR);
}

SimCameraServer::Reply SimCameraServer::handle(const std::string &target)
{
    const std::size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);

    if (path == "/ping")
        return json("{\"status\":\"ok\"}");
    if (path == "/cameras") {
        std::string list;
        for (int i = 0; i < kCameras; ++i)
            list += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) +
                    ",\"name\":" + jsonText(i == 0 ? "Simulated Camera" : "Simulated Overview Camera") +
                    ",\"device\":" + jsonText("sim:" + std::to_string(i)) + "}";
        return json("{\"cameras\":[" + list + "]}");
    }
    if (path == "/resolutions") {
        int cam = -1;
        if (!toInt(queryValue(query, "cam"), cam) || modes(cam).empty())
            return json("{\"error\":\"no such camera\"}", 404);
        std::string list;
        for (const CameraMode &m : modes(cam)) {
            char label[64];
            std::snprintf(label, sizeof label, "%dx%d @ %.0f fps %s", m.width, m.height, m.fps,
                          m.format.c_str());
            list += std::string(list.empty() ? "" : ",") + "{\"width\":" + std::to_string(m.width) +
                    ",\"height\":" + std::to_string(m.height) + ",\"fps\":" + number(m.fps) +
                    ",\"format\":" + jsonText(m.format) + ",\"label\":" + jsonText(label) + "}";
        }
        return json("{\"resolutions\":[" + list + "]}");
    }
    if (path == "/start") {
        int cam = -1, w = 0, h = 0;
        // The results of toInt are not needed: a missing or bad number leaves -1 or 0, which
        // matches no mode and ends in the error reply below.
        toInt(queryValue(query, "cam"), cam);
        toInt(queryValue(query, "width"), w);
        toInt(queryValue(query, "height"), h);
        const auto list = modes(cam);
        const auto mode = std::find_if(list.begin(), list.end(),
                                       [&](const CameraMode &m) { return m.width == w && m.height == h; });
        if (mode == list.end())
            return json("{\"ok\":false,\"error\":\"the camera has no such mode\"}");
        double fps = std::strtod(queryValue(query, "fps").c_str(), nullptr);
        // Written as a negation so that NaN is caught too; missing or unreadable text gives 0.
        // Each of these falls back to the rate of the matched mode.
        if (!(fps > 0) || fps > 120)
            fps = mode->fps;
        {
            std::lock_guard lock(m_mutex);
            m_streaming = true;
            m_cam = cam;
            m_width = w;
            m_height = h;
            m_fps = fps;
        }
        m_cv.notify_all();
        return json("{\"ok\":true}");
    }
    if (path == "/stop") {
        {
            std::lock_guard lock(m_mutex);
            m_streaming = false;
        }
        m_cv.notify_all();
        return json("{\"ok\":true}");
    }
    if (path == "/master")
        return json("{\"ok\":true}");
    if (path == "/status") {
        // The model is asked before m_mutex is taken, so the frame worker and other requests do
        // not wait on that call.
        const ControllerModel::Position pos = m_model.position();
        std::lock_guard lock(m_mutex);
        return json("{\"capturing\":" + std::string(m_streaming ? "true" : "false") +
                    ",\"camera\":" + std::to_string(m_cam) + ",\"width\":" + std::to_string(m_width) +
                    ",\"height\":" + std::to_string(m_height) + ",\"fps\":" + number(m_fps) +
                    ",\"frames\":" + std::to_string(m_frames.load()) + ",\"x\":" + number(pos.x) +
                    ",\"y\":" + number(pos.y) + "}");
    }
    if (path == "/frame")
        return frameReply();
    return json("{\"error\":\"not found\"}", 404);
}

SimCameraServer::Reply SimCameraServer::frameReply()
{
    std::unique_lock lock(m_mutex);
    // The first frame begun after the request came: never one of a carriage position before it.
    const std::uint64_t want = m_begun + 1;
    // With seven frames begun the request needs number 8, as frame 7 may already have read its
    // position. Raising m_wantSeq wakes an idle worker; while a stream runs, its next frame serves
    // the request, and several waiting requests can share one.
    m_wantSeq = std::max(m_wantSeq, want);
    m_cv.notify_all();
    const bool got = m_cv.wait_until(lock, Clock::now() + std::chrono::seconds(3),
                                     [&] { return m_stopping || m_seq >= want; });
    if (!got || m_stopping || !m_latest || m_latest->empty())
        return json("{\"error\":\"no frame\"}", 503);
    // Holding a reference lets the bytes be copied after unlocking, even if the worker replaces
    // m_latest meanwhile.
    const std::shared_ptr<const std::string> frame = m_latest;
    lock.unlock();
    return {200, "image/jpeg", *frame};
}

void SimCameraServer::frameLoop()
{
    std::unique_lock lock(m_mutex);
    ControllerModel::Position last{};
    Clock::time_point lastTime{}, due{};
    std::uint32_t seed = 1;
    while (true) {
        m_cv.wait(lock, [&] { return m_stopping || m_streaming || m_wantSeq > m_begun; });
        if (m_stopping)
            return;
        // The settings are copied because a request may change them during rendering, which runs
        // unlocked. The number is taken before the position is read below; frameReply() counts on
        // that order to rule out stale positions.
        const int cam = m_cam, w = m_width, h = m_height;
        const double period = 1000.0 / (m_fps > 0 ? m_fps : 30);
        const bool streaming = m_streaming;
        const std::uint64_t number = ++m_begun;
        lock.unlock();

        const Clock::time_point t0 = Clock::now();
        const ControllerModel::Position pos = m_model.position();
        // The smear covers the path since the previous frame, not a pause before it.
        if (t0 - lastTime > std::chrono::milliseconds(250))
            last = pos;
        const QImage frame = m_scene->render(w, h, pos.x, pos.y, cameraOptions(cam), last.x, last.y, seed++);
        auto jpeg = std::make_shared<const std::string>(EncodeJpeg(frame, m_options.jpegQuality));
        last = pos;
        lastTime = t0;

        lock.lock();
        m_latest = std::move(jpeg);
        m_seq = number;
        m_frames.fetch_add(1);
        m_cv.notify_all();
        if (streaming) {
            // A steady cadence: each frame is due one period after the previous one was,
            // unless the stream has fallen more than three periods behind.
            const auto step = std::chrono::microseconds(std::llround(period * 1000));
            due = (due == Clock::time_point{} || Clock::now() - due > 3 * step) ? t0 + step : due + step;
            // At 30 fps a step is 33333 microseconds, so a first frame that took 20 ms waits about
            // 13 ms more. Stopping or changing the mode cuts the wait short; a change of rate
            // alone counts from the next frame.
            m_cv.wait_until(lock, due, [&] {
                return m_stopping || !m_streaming || m_cam != cam || m_width != w || m_height != h;
            });
            // Forgetting the due time starts the new stream on a cadence of its own instead of
            // catching up with the old one.
            if (!m_streaming || m_cam != cam || m_width != w || m_height != h)
                due = Clock::time_point{};
        } else {
            due = Clock::time_point{};
        }
    }
}

} // namespace zrmsim
