// The simulator's camera side with the generated board:
//   BM_RenderAndEncode    one 1920 x 1080 frame rendered and JPEG-encoded on the
//                         calling thread (one core); frames_per_s is the rate
//   BM_ControllerWhileStreaming  GET_INFO round trips over TCP to the controller
//                         side while the camera streams 1920 x 1080 at 30 fps to
//                         a client that fetches every frame; reports the worst
//                         and the 99th-percentile reply time and the frames served
//                         (argument 0: the same without a stream, for comparison)
#include "ControllerModel.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "SimCameraServer.h"
#include "SimServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace zrmsim;

namespace
{

// Builds the board picture once, on the first call, and hands out the same read-only scene
// afterwards. Google Benchmark may call a benchmark function several times, so the static keeps
// this cost from coming back.
std::shared_ptr<const CameraScene> scene()
{
    static const auto s = std::make_shared<const CameraScene>(RenderBoard(GenerateBoard(BoardSpec()), 1000),
                                                              1000, BoardPlacement());
    return s;
}

// Gives a blocking loopback TCP socket that the caller must close, or -1 when the connection
// fails.
int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // TCP_NODELAY sends small requests at once. With Nagle's algorithm on, a request could wait
    // for an earlier acknowledgement and that wait would show up in the reply times.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One HTTP GET; the body's size, or -1.
long httpGet(std::uint16_t port, const std::string &target)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    const std::string rq = "GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n";
    ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
    // One 1 MiB buffer per thread: the benchmark thread and the client thread both come through
    // here, and a shared buffer would be a data race.
    static thread_local std::vector<char> buf(1 << 20);
    long total = 0;
    ssize_t n;
    // Reads until the peer closes the connection, which the Connection: close header asks for. The
    // sum counts the response headers too.
    while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0)
        total += n;
    ::close(fd);
    return total;
}

void BM_RenderAndEncode(benchmark::State &state)
{
    const auto s = scene();
    CameraOptions o;
    double x = 2000;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QImage frame = s->render(1920, 1080, x, 2500, o, x, 2500);
        const std::string jpeg = EncodeJpeg(frame, o.jpegQuality);
        // Overwritten on each pass, so jpeg_kB describes the last frame and not an average.
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
        x += 7; // a new view every frame
    }
    // kIsRate divides the iteration count by the measured time, which is wall time here because of
    // UseRealTime.
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jpeg_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_RenderAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControllerWhileStreaming(benchmark::State &state)
{
    ModelConfig cfg;
    cfg.startX = 2000;
    cfg.startY = 2500;
    ControllerModel model(cfg);
    SimServer controller(model);
    SimCameraServer camera(model, scene(), CameraOptions());
    std::string error;
    // Both servers work on the same model. They are started with port 0, so the clients below ask
    // port() where to connect.
    if (!controller.start(0, &error) || !camera.start(0, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool streaming = state.range(0) != 0;
    if (streaming)
        httpGet(camera.port(), "/start?cam=0&width=1920&height=1080&fps=30&master=1");
    std::atomic<bool> done{false};
    std::atomic<int> fetched{0};
    std::thread client([&] {
        // Without a stream the condition is false at once and the thread just ends. Replies of
        // 1000 bytes or fewer, and the -1 of a failed connection, are not counted as frames.
        while (!done.load() && streaming)
            if (httpGet(camera.port(), "/frame?master=1") > 1000)
                ++fetched;
    });
    const int fd = connectTo(controller.port());
    std::vector<double> us;
    Report rq{};
    rq[1] = cmd::GetInfo;
    const int framesBefore = camera.framesRendered();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        Report reply{};
        // TCP is a byte stream and may deliver a report in pieces, so reading goes on until the
        // whole report is there.
        while (got < reply.size()) {
            const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        // The time is taken before the pause, so the 2 ms never enter a reply time. They do set
        // the length of the run: 1500 iterations take at least 3 s, or about 90 frames at 30 fps.
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a poll-like pace
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The flag must be set before the join, or a streaming client would loop forever. The servers
    // stop only after the client has finished its last fetch.
    done = true;
    client.join();
    ::close(fd);
    // Runs before the sort, while the index still tells when in the run a slow reply came.
    if (std::getenv("BENCH_DUMP"))
        for (std::size_t i = 0; i < us.size(); ++i)
            if (us[i] > 1000)
                std::fprintf(stderr, "slow reply %zu: %.0f us\n", i, us[i]);
    std::sort(us.begin(), us.end());
    state.counters["reply_max_us"] = us.empty() ? 0 : us.back();
    // With 1500 sorted times the index is 1485, which leaves 14 slower replies above it.
    state.counters["reply_p99_us"] = us.empty() ? 0 : us[std::size_t(us.size() * 0.99)];
    state.counters["frames_per_s"] = (camera.framesRendered() - framesBefore) / seconds;
    state.counters["fetched_per_s"] = fetched.load() / seconds;
    camera.stop();
    controller.stop();
}
BENCHMARK(BM_ControllerWhileStreaming)->Arg(0)->Arg(1)->Iterations(1500)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
