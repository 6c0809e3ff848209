#pragma once
// The simulator's TCP side: a server on 127.0.0.1 that serves one connection
// at a time (later ones wait in the listen queue until the current one ends),
// cuts the byte stream from the host into 64-byte reports, hands each to the
// controller model and writes the model's replies back.
//
// Faults for testing the host's link code can be switched at any moment:
//   refuse             no listener on the port: connection attempts are refused
//   stall              accept, then neither read nor answer (until the host closes)
//   splitBytes         write every reply in pieces of this many bytes, splitDelayMs apart
//   closeMidPacketAfter after this many whole replies on a connection, send only the
//                      first half of the next reply and close
//   dropAfter          close the connection after this many reports received on it
//                      (their replies still go out); 0 closes right after the accept
//   latencyMs          wait this long before sending each reply
// A TRACK_DATA request is answered when the model's next sample is due, so the
// host's sample-for-sample exchange runs at the controller's sampling rate; a
// PRINT_DATA report as the model's print pace asks. When a print fault asks for
// the connection to be dropped, it is closed instead of answering.
// After START_BOOT or RESET_MK the connection is closed and connections are
// refused until the controller is back after its restart delay.
// Counters restart with every connection. The model lives on across connections;
// a closed connection stops its continuous jogs and the tracker.
#include "ControllerModel.h"
#include "ReportLog.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zrmsim {

struct Faults {
    bool refuse = false;
    bool stall = false;
    int splitBytes = 0;
    int splitDelayMs = 20;
    int closeMidPacketAfter = -1;
    int dropAfter = -1;
    int latencyMs = 0;
};

class SimServer {
public:
    static constexpr std::uint16_t kDefaultPort = 7790;

    explicit SimServer(ControllerModel &model, ReportLog *log = nullptr);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Binds 127.0.0.1:port (0 takes any free port) and starts serving; false with the reason.
    bool start(std::uint16_t port = kDefaultPort, std::string *error = nullptr);
    // Closes the current connection and the listener; waits for the server thread.
    void stop();

    std::uint16_t port() const { return m_port.load(); }

    void setFaults(const Faults &faults);
    Faults faults() const;

    // Connections accepted so far, and whether one is open now.
    int connections() const { return m_connections.load(); }
    bool clientConnected() const { return m_clientOpen.load(); }
    // Waits until at least n connections have been accepted and closed again; false on timeout.
    bool waitForClosedConnections(int n, int timeoutMs);

private:
    void run();
    bool openListener(bool listen, std::string *error);
    void syncListener();
    void acceptClient();
    void readClient();
    bool handleReport(const Report &r);
    // TRACK_DATA requests among the whole reports waiting unread behind the current one.
    int queuedTrackRequests();
    bool sendAll(const std::uint8_t *data, std::size_t len);
    bool sleepMs(int ms);
    void closeClient(const std::string &reason, bool graceful);
    void wake();
    void drainWake();

    ControllerModel &m_model;
    ReportLog *m_log;
    std::atomic<std::uint16_t> m_port{0}; // set by start(), read by any thread

    mutable std::mutex m_mutex; // faults and the closed-connection count
    std::condition_variable m_cv;
    Faults m_faults;
    int m_closed = 0;

    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_clientOpen{false};
    int m_wakeFd = -1;

    // Owned by the server thread.
    int m_listenFd = -1;
    bool m_listening = false;
    int m_clientFd = -1;
    Report m_rx{};
    std::size_t m_rxCount = 0;
    int m_received = 0;
    int m_sentWhole = 0;
    std::int64_t m_downUntil = 0; // restarting: no listener before this time (NowMs)
};

} // namespace zrmsim
