#pragma once
// A camera bridge against the fake camera server on an ephemeral port, with a
// clock the test sets and sleeps cut short.
#include "CameraBridge.h"
#include "CameraTestKit.h"
#include "FakeCamServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zrm::test
{

class TTestClock : public TBridgeClock
{
public:
    std::uint32_t Tick() override { return now.load(); }
    void Sleep(int ms) override { QThread::msleep(std::min(ms, cap.load())); }
    std::atomic<std::uint32_t> now{1000};
    std::atomic<int> cap{2};
};

using zrm_test::WaitUntil;
// Lets the loop run for ms.
inline void Spin(int ms) { zrm_test::Pump(ms); }

class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        clock = std::make_shared<TTestClock>();
        bridge = std::make_unique<TCameraBridge>(clock);
        bridge->SetPort(server.Port());
        bridge->OnLog = [this](TCameraBridge *, const QString &m) { logs << m; };
        bridge->OnError = [this](TCameraBridge *, const TBridgeError &e, bool fatal) {
            errors << e.Msg;
            causes << e;
            EXPECT_TRUE(fatal);
        };
        bridge->OnCameras = [this](TCameraBridge *, const TCamInfoArray &c) {
            cameras = c;
            ++cameraEvents;
        };
        bridge->OnFrame = [this](TCameraBridge *, const QImage &f) {
            lastFrame = f;
            ++frames;
        };
    }
    void TearDown() override
    {
        bridge.reset();
        server.Stop();
    }
    // Waits until the server has seen n requests of path.
    bool WaitRequests(const QString &path, int n = 1, int ms = 3000)
    {
        return WaitUntil([&] { return server.CountRequests(path) >= n; }, ms);
    }
    // Runs every queued command: a ping queued last has gone out once the server saw it.
    void Drain()
    {
        const int before = server.CountRequests("/status");
        bridge->GetStatus();
        ASSERT_TRUE(WaitRequests("/status", before + 1));
        Spin(30);
    }

    fake::TFakeCamServer server;
    std::shared_ptr<TTestClock> clock;
    std::unique_ptr<TCameraBridge> bridge;
    QStringList logs, errors;
    QVector<TBridgeError> causes; // the reports whole, beside their texts in errors
    TCamInfoArray cameras;
    int cameraEvents = 0;
    int frames = 0;
    QImage lastFrame;
};

} // namespace zrm::test
