#pragma once
// The simulator's camera side: an HTTP server on 127.0.0.1 that speaks the
// camera server's protocol (GET /ping, /cameras, /resolutions?cam=N,
// /start?cam&width&height&fps[&format], /stop, /status, /master?action=...,
// /frame), with frames of the board under the carriage of the same controller
// model that the controller side moves.
//
// Two cameras: camera 0 at the configured scale, camera 1 an overview at half of
// it. Frames are rendered and encoded on a worker of their own at the rate that
// /start asked; a /frame request is answered with the next frame (while no stream
// runs, one is rendered for it). Every request is answered and the connection
// closed; each connection has a thread of its own, so a waiting frame request
// never holds up a command request, and none of them touches the controller
// side beyond reading the carriage position.
#include "ControllerModel.h"
#include "SimCamera.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zrmsim
{

struct CameraMode {
    int width = 0, height = 0;
    double fps = 0;
    std::string format;
};

class SimCameraServer
{
public:
    static constexpr std::uint16_t kDefaultPort = 7788;
    static constexpr int kCameras = 2;

    SimCameraServer(ControllerModel &model, std::shared_ptr<const CameraScene> scene, CameraOptions options);
    ~SimCameraServer();
    SimCameraServer(const SimCameraServer &) = delete;
    SimCameraServer &operator=(const SimCameraServer &) = delete;

    // Binds 127.0.0.1:port (0 takes a free port); false with the reason.
    bool start(std::uint16_t port, std::string *error = nullptr);
    void stop();
    std::uint16_t port() const { return m_port.load(); }

    // The modes a camera offers, in list order (empty for an unknown camera).
    static std::vector<CameraMode> modes(int cam);
    // The options of a camera (camera 1: half the scale).
    CameraOptions cameraOptions(int cam) const;
    int framesRendered() const { return m_frames.load(); }

    // One request target in, status, content type and body out (for the connection threads).
    struct Reply {
        int status = 200;
        std::string type = "application/json";
        std::string body;
    };
    Reply handle(const std::string &target);

private:
    void acceptLoop();
    void serveConnection(int fd);
    void frameLoop();
    Reply frameReply();

    ControllerModel &m_model;
    std::shared_ptr<const CameraScene> m_scene;
    const CameraOptions m_options;
    std::atomic<std::uint16_t> m_port{0};
    std::atomic<int> m_frames{0};

    // The stream and the latest frame, shared by the worker and the connections.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    bool m_streaming = false;
    int m_cam = 0, m_width = 640, m_height = 480;
    double m_fps = 30;
    std::uint64_t m_wantSeq = 0; // the frame number a waiting request needs
    std::uint64_t m_begun = 0; // frames begun
    std::uint64_t m_seq = 0;   // the number of the latest frame finished
    std::shared_ptr<const std::string> m_latest;

    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_acceptThread, m_frameThread;
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
        int fd = -1;
    };
    std::mutex m_connMutex;
    std::list<Connection> m_connections; // joined as they end and at stop
};

} // namespace zrmsim
