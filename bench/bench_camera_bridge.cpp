// The camera bridge's frame path with q85 1920 x 1080 JPEG frames:
//   BM_DecodeAndOrient  the video thread's work per frame (decode, mirror both
//                       ways, 90 degrees clockwise, RGB888)
//   BM_Stream           frames per second against the fake camera server over
//                       loopback, the main thread's time per frame (hand-over,
//                       copy into a layer and a fitted repaint of a 800 x 600
//                       view) and the median time from the server's reply to
//                       the painted frame
#include "CameraBridge.h"
#include "FakeCamServer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <vector>

namespace
{

// A board-like picture with texture and noise, so that the JPEG is as costly
// to decode as a camera's.
const QByteArray &frameJpeg()
{
    static const QByteArray jpeg = [] {
        QImage image(1920, 1080, QImage::Format_RGB888);
        std::mt19937 rng(85);
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const int copper = ((x / 40 + y / 30) % 3 == 0) ? 90 : 0;
                const int n = int(rng() % 48);
                line[3 * x] = uchar(std::min(255, 120 + copper + n));
                line[3 * x + 1] = uchar(std::min(255, 80 + copper / 2 + n));
                line[3 * x + 2] = uchar(std::min(255, 40 + n));
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        writer.write(image);
        return out;
    }();
    return jpeg;
}

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void BM_DecodeAndOrient(benchmark::State &state)
{
    const QByteArray &jpeg = frameJpeg();
    for (auto _ : state) {
        QImage image;
        QString error;
        zrm::DecodeFrame(jpeg, &image, &error);
        image = zrm::OrientFrame(std::move(image), true, true, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndOrient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stream(benchmark::State &state)
{
    zrm::fake::TFakeCamServer server;
    server.Start();
    std::atomic<qint64> sentAt{0};
    server.SetHandler("/frame", [&](const zrm::fake::TFakeRequest &) {
        zrm::fake::TFakeReply r;
        r.contentType = "image/jpeg";
        r.body = frameJpeg();
        sentAt = nowUs();
        return std::optional<zrm::fake::TFakeReply>(r);
    });
    zrm::TCameraBridge bridge;
    bridge.SetPort(server.Port());
    bridge.SetOrientation(true, true, 1);
    QImage layer;
    QImage view(800, 600, QImage::Format_RGB32);
    std::vector<double> mainMs, latencyMs;
    bridge.OnFrame = [&](zrm::TCameraBridge *, const QImage &frame) {
        const qint64 start = nowUs();
        layer = frame; // the view's layer 0 takes the frame
        layer.detach();
        QPainter p(&view);
        p.drawImage(QRect(0, 0, 800, 600), layer);
        p.end();
        const qint64 end = nowUs();
        mainMs.push_back((end - start) / 1000.0);
        latencyMs.push_back((end - sentAt.load()) / 1000.0);
    };
    bridge.SendMasterHello();
    bridge.StartCapture(0, 1920, 1080, 30, "MJPG");
    for (auto _ : state) {
        mainMs.clear();
        latencyMs.clear();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(t.elapsed() / 1000.0);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["fps"] = double(mainMs.size()) / 3.0;
    state.counters["main_ms_median"] = median(mainMs);
    state.counters["main_ms_max"] = mainMs.empty() ? 0.0 : *std::max_element(mainMs.begin(), mainMs.end());
    state.counters["reply_to_painted_ms_median"] = median(latencyMs);
}
BENCHMARK(BM_Stream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
