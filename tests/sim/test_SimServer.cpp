// The simulator's TCP server, driven by a plain loopback client: framing, one
// connection at a time, the log, and every fault switch.
#include "ControllerModel.h"
#include "ReportLog.h"
#include "SimServer.h"
#include "SimTestClient.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zrmsim;
using simtest::TestClient;

namespace {

// Every byte but the command code in byte 1 stays zero, so tests that need a parameter set it on
// the returned copy.
Report Rq(std::uint8_t code)
{
    Report r{};
    r[1] = code;
    return r;
}

// Members are destroyed in reverse order, so the server, declared last, goes before the model and
// the log it holds pointers or references to. Keep server at the end when adding members.
class ServerTest : public ::testing::Test {
protected:
    // Starts on a free port with the given faults in force from the first connection.
    void start(const Faults &faults = Faults())
    {
        server = std::make_unique<SimServer>(model, &log);
        // Set before start(), because a client could otherwise be accepted under the default
        // faults.
        server->setFaults(faults);
        std::string error;
        ASSERT_TRUE(server->start(0, &error)) << error;
        // Port 0 lets the system choose, so tests must connect to the number port() returns, which
        // has to be the real one by the time start() is done.
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override
    {
        // The pointer is null if a test never called start(). Some tests also stop the server
        // themselves, so this may be a second stop() on the same object.
        if (server)
            server->stop();
    }

    // GET_INFO as the model answers it, for comparing what arrives over the wire.
    Report expectedInfo()
    {
        // A separate model built from the same configuration gives the answer, so the served
        // model's received counters, which tests check, are not changed by the comparison.
        ControllerModel reference(cfg);
        return reference.handle(Rq(0x15)).front();
    }

    ModelConfig cfg;
    ControllerModel model{cfg};
    ReportLog log;
    std::unique_ptr<SimServer> server;
};

TEST_F(ServerTest, AnswersReportsOverLoopback)
{
    start();
    TestClient c;
    ASSERT_TRUE(c.connect(server->port()));

    Report r;
    ASSERT_TRUE(c.send(Rq(0x15)));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r, expectedInfo());

    // A report without a reply, then one with: only the second is answered.
    ASSERT_TRUE(c.send(Rq(0x26)));
    Report speed = Rq(0x18);
    // The reply must equal the whole request, so a non-zero byte far from the code shows that the
    // payload comes back too. Had 0x26 been answered, its reply would have been read first and the
    // comparison would fail.
    speed[40] = 0x5A;
    ASSERT_TRUE(c.send(speed));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r, speed);

    // The stream is cut every 64 bytes, however it is written.
    const Report sx = Rq(0x24), sy = Rq(0x25);
    ASSERT_TRUE(c.sendRaw(sx.data(), 10));
    // The pause makes it likely that the server reads the first 10 bytes on their own; it must
    // keep them until the other 54 complete the 64.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(c.sendRaw(sx.data() + 10, 54));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r[1], 0x24);

    // Two whole reports in a single write: the server must split them at byte 64 and answer in
    // order, 0x25 before 0x24.
    std::uint8_t two[128];
    std::copy(sy.begin(), sy.end(), two);
    std::copy(sx.begin(), sx.end(), two + 64);
    ASSERT_TRUE(c.sendRaw(two, sizeof two));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r[1], 0x25);
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r[1], 0x24);
    // One 0x24 came in two pieces and one as the second half of the pair, so a framing slip would
    // show up as another count.
    EXPECT_EQ(model.state().received[0x24], 2);
}

TEST_F(ServerTest, ServesOneConnectionAtATime)
{
    start();
    TestClient a, b;
    Report r;
    ASSERT_TRUE(a.connect(server->port()));
    ASSERT_TRUE(a.send(Rq(0x15)));
    ASSERT_TRUE(a.recvReport(r));

    // The second client waits in the listen queue and is not served.
    ASSERT_TRUE(b.connect(server->port()));
    ASSERT_TRUE(b.send(Rq(0x15)));
    std::uint8_t buf[64];
    // The connect succeeded because the system completes it for a queued client. Getting no data
    // within 300 ms shows that the request is still unread by the server; it stays buffered and is
    // answered once the first client closes.
    EXPECT_EQ(b.recvSome(buf, sizeof buf, 300), -1);

    a.close();
    ASSERT_TRUE(b.recvReport(r));
    EXPECT_EQ(r, expectedInfo());
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(ServerTest, ALostConnectionStopsTheJogButKeepsThePosition)
{
    start();
    TestClient c;
    Report r;
    ASSERT_TRUE(c.connect(server->port()));
    Report jog = Rq(0x24);
    jog[48] = 1;
    ASSERT_TRUE(c.send(jog));
    ASSERT_TRUE(c.recvReport(r));
    c.close();
    // The server notices the close some time after the client makes it. Reading the position
    // before that could catch an axis still moving, and the later comparison would then fail at
    // random.
    ASSERT_TRUE(server->waitForClosedConnections(1, 5000));
    const std::int32_t stopped = model.state().x.position;
    EXPECT_EQ(model.state().x.jog, 0);

    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x24)));
    ASSERT_TRUE(c.recvReport(r));
    // The new request leaves byte 48 at zero, so it starts no jog, and the position at offset 24
    // of the reply must be the one recorded after the disconnect.
    EXPECT_EQ(GetI32(r, 24), stopped);
}

TEST_F(ServerTest, LogsEveryReportAndConnectionAsJsonLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sim.jsonl");
    std::string error;
    // Opened before start(), or the "listening" line expected first would be missing.
    ASSERT_TRUE(log.open(path.toStdString(), &error)) << error;
    start();
    {
        // The inner scope destroys the client at its end, which closes the connection and lets the
        // server log "disconnected". The wait, stop() and close() that follow must come in that
        // order, so the file is complete before it is read.
        TestClient c;
        Report r;
        ASSERT_TRUE(c.connect(server->port()));
        ASSERT_TRUE(c.send(Rq(0x15)));
        ASSERT_TRUE(c.recvReport(r));
    }
    ASSERT_TRUE(server->waitForClosedConnections(1, 5000));
    server->stop();
    log.close();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QStringList kinds;
    for (const QByteArray &line : lines) {
        // Splitting at newlines leaves an empty element after the last line's newline.
        if (line.isEmpty())
            continue;
        QJsonParseError perr;
        const QJsonObject o = QJsonDocument::fromJson(line, &perr).object();
        ASSERT_EQ(perr.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(o.contains("t") && o.contains("ms")) << line.toStdString();
        EXPECT_TRUE(o.value("t").toString().endsWith('Z'));
        // Lines with "dir" carry a report and become entries such as "rx:GET_INFO"; the rest are
        // connection events, known by their "event" value.
        if (o.contains("dir")) {
            kinds << o.value("dir").toString() + ":" + o.value("cmd").toString();
            const QByteArray data = QByteArray::fromHex(o.value("data").toString().toLatin1());
            ASSERT_EQ(data.size(), 64);
            // The cast matters where char is signed: a code of 0x80 or above would otherwise
            // compare as a negative number.
            EXPECT_EQ(std::uint8_t(data[1]), o.value("code").toInt());
            if (o.value("dir").toString() == "tx") {
                EXPECT_EQ(data, QByteArray(reinterpret_cast<const char *>(expectedInfo().data()), 64));
            }
        } else {
            kinds << o.value("event").toString();
        }
    }
    EXPECT_EQ(kinds, (QStringList{"listening", "connected", "rx:GET_INFO", "tx:GET_INFO", "disconnected"}));
}

TEST(ServerSampling, TrackerSamplesComeOncePerSamplingPeriod)
{
    ModelConfig cfg;
    cfg.trackSampleMs = 25;
    ControllerModel model(cfg);
    SimServer server(model);
    ASSERT_TRUE(server.start(0));
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    Report r;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 9; ++i) { // the host asks again as soon as a sample arrives
        ASSERT_TRUE(c.send(Rq(0x1F)));
        ASSERT_TRUE(c.recvReport(r));
        ASSERT_EQ(r[1], 0x1F);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Nine samples have eight gaps between them, so at least 8 * 25 = 200 ms must pass even if the
    // first comes at once. There is no upper limit, since a busy machine may take longer.
    EXPECT_GE(ms, 8 * 25);
}

TEST(ServerSampling, TrackerRequestsNotYetAnsweredAreCountedInTheStateAndTheLog)
{
    ModelConfig cfg;
    cfg.trackSampleMs = 40; // long enough for a second request to be waiting
    ControllerModel model(cfg);
    ReportLog log;
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink captures mutex and lines by reference. Both are declared before the server, so they
    // outlive it. Only sent TRACK_DATA lines are kept, so the indexes below count replies and not
    // requests.
    log.setSink([&](const std::string &line) {
        std::lock_guard lock(mutex);
        if (line.find("\"dir\":\"tx\"") != std::string::npos && line.find("TRACK_DATA") != std::string::npos)
            lines.push_back(line);
    });
    SimServer server(model, &log);
    ASSERT_TRUE(server.start(0));
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    Report r;
    // One in flight at a time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.send(Rq(0x1F)));
        ASSERT_TRUE(c.recvReport(r));
    }
    EXPECT_EQ(model.state().trackUnansweredMax, 1);
    EXPECT_EQ(model.state().trackUnanswered, 0);
    // Two sent at once: the first is answered with the second still waiting.
    Report two[2] = {Rq(0x1F), Rq(0x1F)};
    // A single write puts the second request right behind the first, well within the 40 ms period,
    // so both are pending when the first is answered.
    ASSERT_TRUE(c.sendRaw(two, sizeof two));
    ASSERT_TRUE(c.recvReport(r));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(model.state().trackUnansweredMax, 2);
    EXPECT_EQ(model.state().trackUnanswered, 0);
    // The log line of a reply follows its sending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            // Three single replies and the pair make five lines. After the deadline the loop ends
            // anyway, and the size check below reports the failure instead of hanging.
            if (lines.size() >= 5 || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("\"unanswered\":1}"), std::string::npos) << lines[0];
    // Index 3 is the first reply of the pair. The logged count includes the request being
    // answered, so it reads 2 here and 1 for the last reply, although the state is back at 0
    // afterwards. The closing brace in the pattern stops 1 from matching 10 or more.
    EXPECT_NE(lines[3].find("\"unanswered\":2}"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("\"unanswered\":1}"), std::string::npos) << lines[4];
}

// --- faults -------------------------------------------------------------------------------------

TEST_F(ServerTest, RefuseRejectsConnectionsUntilSwitchedOff)
{
    Faults f;
    f.refuse = true;
    start(f);
    TestClient c;
    EXPECT_FALSE(c.connect(server->port()));
    EXPECT_EQ(c.lastError(), ECONNREFUSED);

    server->setFaults(Faults());
    bool connected = false;
    // New faults need not take effect by the time setFaults() returns, so the connect is retried
    // up to 100 times, 20 ms apart, about two seconds in all.
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = c.connect(server->port());
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(connected);
    Report r;
    ASSERT_TRUE(c.send(Rq(0x15)));
    ASSERT_TRUE(c.recvReport(r));

    // Switched on again while a client is served: that client keeps its connection,
    // new ones are refused.
    f.refuse = true;
    server->setFaults(f);
    TestClient other;
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        // An attempt made before the switch takes effect may still connect, so other is closed and
        // tried again. Only ECONNREFUSED counts; a different failure does not pass for a refusal.
        refused = !other.connect(server->port()) && other.lastError() == ECONNREFUSED;
        other.close();
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    ASSERT_TRUE(c.send(Rq(0x15)));
    EXPECT_TRUE(c.recvReport(r));
}

TEST_F(ServerTest, StallAcceptsButNeverAnswers)
{
    Faults f;
    f.stall = true;
    start(f);
    TestClient c;
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x15)));
    std::uint8_t buf[64];
    EXPECT_EQ(c.recvSome(buf, sizeof buf, 400), -1);
    EXPECT_EQ(server->connections(), 1);
    // The request does not even reach the model, so stalling differs from merely holding back the
    // reply.
    EXPECT_EQ(model.state().received[0x15], 0);

    // The host giving up is noticed, and the next connection is accepted.
    c.close();
    EXPECT_TRUE(server->waitForClosedConnections(1, 5000));
    ASSERT_TRUE(c.connect(server->port()));
    // connect() can return before the server has accepted the connection, so the counter is polled
    // for up to about two seconds.
    for (int i = 0; i < 200 && server->connections() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(ServerTest, SplitWritesSendRepliesInPieces)
{
    Faults f;
    // A 64-byte reply goes out as four pieces of 16 with pauses of 150 ms, long enough for the
    // client to read the first before the next is sent.
    f.splitBytes = 16;
    f.splitDelayMs = 150;
    start(f);
    TestClient c;
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x15)));

    Report r{};
    const int first = c.recvSome(r.data(), r.size(), 5000);
    ASSERT_GT(first, 0);
    // Only "less than 64" is checked, not exactly 16, because TCP may join pieces. The next read
    // collects whatever remains.
    EXPECT_LT(first, 64) << "the first piece arrives alone";
    ASSERT_EQ(c.recvBytes(r.data() + first, 64 - std::size_t(first), 5000), 64 - std::size_t(first));
    EXPECT_EQ(r, expectedInfo());
}

TEST_F(ServerTest, CloseMidPacketCutsTheReplyAfterTheGivenCount)
{
    Faults f;
    f.closeMidPacketAfter = 1;
    start(f);
    TestClient c;
    Report r;
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x15)));
    ASSERT_TRUE(c.recvReport(r));
    EXPECT_EQ(r, expectedInfo());

    ASSERT_TRUE(c.send(Rq(0x15)));
    std::uint8_t buf[64];
    bool eof = false;
    // One reply passes whole, then the second stops after 32 of its 64 bytes. The eof flag
    // separates a closed connection from a read that merely timed out.
    EXPECT_EQ(c.recvBytes(buf, sizeof buf, 5000, &eof), 32u);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(std::equal(buf, buf + 32, expectedInfo().begin()));
}

TEST_F(ServerTest, DropAfterClosesOnAReportBoundary)
{
    Faults f;
    f.dropAfter = 3;
    start(f);
    TestClient c;
    Report r;
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x26))); // counted, though not answered
    ASSERT_TRUE(c.send(Rq(0x15)));
    ASSERT_TRUE(c.recvReport(r));
    ASSERT_TRUE(c.send(Rq(0x15)));
    ASSERT_TRUE(c.recvReport(r)) << "the third report is still answered";
    // Three reports in, two replies out, then the end of the stream with no partial reply before
    // it.
    EXPECT_TRUE(c.waitForEnd(5000));

    // The count restarts with the next connection.
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x15)));
    EXPECT_TRUE(c.recvReport(r));
}

TEST_F(ServerTest, DropAfterZeroClosesRightAfterTheAccept)
{
    Faults f;
    // Zero is a real count here and does not mean the fault is off.
    f.dropAfter = 0;
    start(f);
    TestClient c;
    ASSERT_TRUE(c.connect(server->port()));
    EXPECT_TRUE(c.waitForEnd(5000));
    EXPECT_EQ(model.state().received[0x15], 0);
}

TEST_F(ServerTest, LatencyDelaysEveryReply)
{
    Faults f;
    f.latencyMs = 300;
    start(f);
    TestClient c;
    Report r;
    ASSERT_TRUE(c.connect(server->port()));
    // Two rounds show that the delay applies to each reply and not just to the first on a
    // connection.
    for (int i = 0; i < 2; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send(Rq(0x15)));
        ASSERT_TRUE(c.recvReport(r, 10000));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(ms, 300);
    }
}

TEST_F(ServerTest, StopEndsAConnectionWaitingOutItsLatency)
{
    Faults f;
    f.latencyMs = 60000;
    start(f);
    TestClient c;
    ASSERT_TRUE(c.connect(server->port()));
    ASSERT_TRUE(c.send(Rq(0x15)));
    // Gives the server time to read the request and enter its 60-second wait; stop() has to break
    // that wait, as the limit below is only 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(c.waitForEnd(5000));
}

TEST_F(ServerTest, APortInUseIsReported)
{
    start();
    SimServer second(model);
    std::string error;
    EXPECT_FALSE(second.start(server->port(), &error));
    // The message must name the port, so that a user can tell which one is taken.
    EXPECT_NE(error.find(std::to_string(server->port())), std::string::npos) << error;
}

} // namespace
