// The simulator's printing side against a hand-written host over loopback: the
// exchange of chunks and row positions, the FIFO and its resends, the end of the
// stream, stop, every print fault, the decoded picture and the pace.
#include "ControllerModel.h"
#include "PrintHost.h"
#include "PrintOutput.h"
#include "SimServer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

using namespace zrmsim;
using namespace simtest;

namespace
{

// 5 x 3, no two rows alike and none symmetric, so a row read the wrong way shows.
const Picture kSmall = {"X...X", ".X.XX", "XX..X"};

// 704 x 20: two chunks a row, 40 in all.
Picture WidePicture()
{
    // Row k is dark at the columns where i % 5 equals k % 5: row 0 at 0, 5, 10 and so on, row 1 at
    // 1, 6, 11. Neighbouring rows therefore differ, and a row exposed in its neighbour's place
    // shows.
    Picture p(20, std::string(704, '.'));
    for (int k = 0; k < 20; ++k) {
        for (int i = 0; i < 704; ++i) {
            if ((i * 7 + k * 3) % 5 == 0 || i == k)
                p[std::size_t(k)][std::size_t(i)] = 'X';
        }
    }
    return p;
}

// 5 x 30: one chunk in all.
Picture TallPicture()
{
    Picture p;
    for (int k = 0; k < 30; ++k)
        p.push_back(k % 2 ? "X.X.." : ".XX.X");
    return p;
}

// Each test calls start() itself, some once per table case. A new start() replaces the model the
// old server refers to, so the client must be closed and the server stopped before it. The server
// is declared after the model and so is destroyed before it.
class PrintTest : public ::testing::Test
{
protected:
    void start(double rowsPerSecond = 0)
    {
        cfg.printRowsPerSecond = rowsPerSecond;
        model = std::make_unique<ControllerModel>(cfg);
        server = std::make_unique<SimServer>(*model);
        std::string error;
        // Port 0 lets the system choose a free port, which the client then reads from the server.
        // A failed assertion returns from start() only; the calling test goes on.
        ASSERT_TRUE(server->start(0, &error)) << error;
        ASSERT_TRUE(client.connect(server->port()));
    }
    void TearDown() override
    {
        client.close();
        // The pointer is still null if a test ends before start() has made a server. Tests that
        // stop the server themselves reach this too, so both calls are then made a second time.
        if (server)
            server->stop();
    }
    // Returns a copy, a snapshot of the moment. Call it again after further traffic instead of
    // keeping an old one.
    PrintJobRecord job() { return model->state().print.job; }
    // A set drops repeats, so tests compare which kinds occurred and not how often.
    std::set<std::string> anomalyKinds()
    {
        std::set<std::string> kinds;
        // The loop binds to a member of the temporary that job() returns, which keeps the whole
        // record alive until the loop ends. Fetching the list through another function call on the
        // temporary would lose that.
        for (const PrintAnomaly &a : job().anomalies)
            kinds.insert(a.kind);
        return kinds;
    }

    // The exposed picture is the host's picture, each pixel `repeat` columns wide.
    void expectPicture(const Picture &picture, int repeat)
    {
        const QImage img = PrintPictureImage(model->printPicture());
        ASSERT_FALSE(img.isNull());
        const int w = int(picture[0].size());
        // The two size assertions also guard the loop below: past them, x / repeat and y stay
        // inside the host's picture.
        ASSERT_EQ(img.width(), w * repeat);
        ASSERT_EQ(img.height(), int(picture.size()));
        int wrong = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const bool dark = qGray(img.pixel(x, y)) < 128;
                // With repeat 3, the image columns 3, 4 and 5 all map to picture column 1. The
                // counter rises at each mismatch but only the first five are reported one by one,
                // so a picture that is wrong throughout does not flood the log; the total is
                // checked at the end.
                if (dark != (picture[std::size_t(y)][std::size_t(x / repeat)] == 'X') && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    ModelConfig cfg;
    std::unique_ptr<ControllerModel> model;
    std::unique_ptr<SimServer> server;
    TestClient client;
};

int Slots(const Report &r)
{
    // The count is a signed byte: 0xFF on the wire reads as -1, which the host must treat like 0.
    return std::int8_t(r[16]);
}

// --- the exchange -------------------------------------------------------------------------------

TEST_F(PrintTest, RowPositionsGoOnlyIntoTheSlotsTheControllerOffers)
{
    start();
    HostJob hj;
    hj.picture = kSmall;
    PrintHost host(client, hj);

    // Each step: the slot count faked for the request (1: none), what the request
    // says, and how the host answers it.
    struct Step {
        int slotsFault;
        int rowsDone, fifo, offered;
        // What the host answers: byte 16 flags a new row and the word at byte 8 holds its
        // position. Without a new row the last position is repeated, as 2000 in the first step and
        // 2010 in the third.
        int newRow;
        std::int32_t rowY;
    };
    const std::vector<Step> steps = {
        {0, 1, 1, 0, 0, 2000},   // row 0 came with the first chunk; no slot: the host holds row 1
        {1, 1, 1, 10, 1, 2010},  // a slot: row 1
        {-1, 2, 1, -1, 0, 2010}, // a negative count is no slot either
        {1, 2, 1, 10, 1, 2020},  // row 2, the last
    };
    // Any value above 0 installs a default PrintFaults and so clears the fault before it. A value
    // of 0 or less is faked for one request only, which is enough because the switch is set anew
    // for each step.
    auto slotFault = [&](int v) {
        PrintFaults f;
        if (v <= 0) {
            f.noSlotsAtRow = 0;
            f.noSlotsCount = 1;
            f.noSlotsValue = v;
        }
        model->setPrintFaults(f);
    };
    ASSERT_TRUE(host.sendStart());
    Report r;
    ASSERT_TRUE(host.receive(r));
    ASSERT_EQ(r[1], 0x23);
    EXPECT_EQ(r[24], 0);
    EXPECT_EQ(Get32(r, 16), 5) << "the start report comes back";
    slotFault(steps[0].slotsFault);
    ASSERT_TRUE(host.respond(r)); // the first chunk and row 0
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step &s = steps[i];
        ASSERT_TRUE(host.receive(r));
        ASSERT_EQ(r[1], 0x22);
        EXPECT_EQ(r[2], 0);
        EXPECT_EQ(r[3], s.fifo);
        EXPECT_EQ(Get32(r, 4), s.rowsDone);
        // The word is sent low byte first and the division truncates: 65535 / 524 is 125.07, so
        // 125.
        EXPECT_EQ(r[12] | r[13] << 8, 125) << "65535 / speed word 524";
        EXPECT_EQ(Slots(r), s.offered);
        // The fault for the next request is switched before the host answers this one.
        slotFault(i + 1 < steps.size() ? steps[i + 1].slotsFault : 1);
        ASSERT_TRUE(host.respond(r));
        EXPECT_EQ(host.sent.back()[16], s.newRow);
        EXPECT_EQ(Get32(host.sent.back(), 8), s.rowY);
    }
    // No further request follows the last row position; the status report is the very next packet.
    ASSERT_TRUE(host.receive(r));
    EXPECT_EQ(r[1], 0x23);
    EXPECT_EQ(r[24], 1) << "status 1 after the last row";
    const PrintJobRecord j = job();
    EXPECT_EQ(j.rowY, (std::vector<std::int32_t>{2000, 2010, 2020}));
    EXPECT_EQ(j.end, "completed");
    EXPECT_TRUE(j.anomalies.empty());
    expectPicture(kSmall, 1);
}

TEST_F(PrintTest, AFullFifoAsksForTheSameBytesAgain)
{
    struct Case {
        const char *name;
        bool badHost;
    };
    for (const Case c : {Case{"a host that sends them", false}, Case{"a host that moves on", true}}) {
        SCOPED_TRACE(c.name);
        start();
        // Only row 0 gets its position for a while, so the chunks pile up.
        PrintFaults f;
        // From row 0 on, 40 requests in a row offer no slot. The host keeps sending chunks
        // meanwhile, and with no rows to use them up the FIFO fills.
        f.noSlotsAtRow = 0;
        f.noSlotsCount = 40;
        model->setPrintFaults(f);
        HostJob hj;
        hj.picture = WidePicture();
        PrintHost host(client, hj);
        host.answerResendWithNext = c.badHost;
        const int status = host.run();

        // The first refusal carries the chunk the host had just sent.
        const std::vector<Report> rq = host.requests();
        std::size_t first = 0;
        // Byte 2 of a request is 0 as long as the last chunk was accepted; the first other value
        // marks the refusal.
        while (first < rq.size() && rq[first][2] == 0)
            ++first;
        // Guards the indexing below in case no chunk was refused at all.
        ASSERT_LT(first, rq.size());
        EXPECT_EQ(rq[first][3], 30);
        // Request i follows packet i from the host, so one index pairs the refusal with the chunk
        // it refuses. The chunk lies in bytes 20 to 63 of both packets.
        EXPECT_TRUE(std::equal(rq[first].begin() + 20, rq[first].end(), host.sent[first].begin() + 20));
        if (!c.badHost) {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(anomalyKinds().empty());
            EXPECT_GT(job().resendsAsked, 0);
            expectPicture(hj.picture, 1);
        } else {
            // Only the anomaly is checked for the host that moves on; its final status and its
            // picture are left open.
            EXPECT_TRUE(anomalyKinds().count("resend-mismatch"));
        }
        client.close();
        server->stop();
    }
}

TEST_F(PrintTest, TheStreamEndsWithByteTwoSetAndItsFaultsAreRecorded)
{
    struct Case {
        const char *name;
        Picture picture;
        int widthField;
        std::vector<Chunk> extra;
        int dropLast;
        std::set<std::string> anomalies;
    };
    Chunk junk{};
    junk[0] = 0xFF;
    // The first case also shows that padding is no anomaly, since 15 pixels fill only a small part
    // of the one chunk. In the third, 3 rows of 4 columns use 12 of the stream's 15 pixels, and
    // the 3 left over count as data behind the end.
    const std::vector<Case> cases = {
        {"the whole stream", kSmall, 0, {}, 0, {}},
        {"a chunk behind it", kSmall, 0, {junk}, 0, {"data-after-end"}},
        {"rows narrower than the stream", kSmall, 4, {}, 0, {"data-after-end"}},
        {"a stream one chunk short", WidePicture(), 0, {}, 1, {"short-row"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        HostJob hj;
        hj.picture = c.picture;
        hj.widthField = c.widthField;
        PrintHost host(client, hj);
        host.extraChunks = c.extra;
        host.dropLastChunks = c.dropLast;
        // Each of these jobs still finishes with status 1: a fault in the stream is recorded and
        // does not fail the print.
        EXPECT_EQ(host.run(), 1);
        EXPECT_EQ(anomalyKinds(), c.anomalies);
        // The extra chunk is not in this count, so the case with junk still expects 1. The short
        // stream expects 40 - 1 = 39.
        const int chunks = int(StreamChunks(c.picture, 1).size()) - c.dropLast;
        EXPECT_EQ(job().chunksTaken, chunks) << "no data is taken after the stream's end";
        EXPECT_TRUE(model->state().print.streamEnded);
        EXPECT_EQ(host.sent.back()[2], 1);
        client.close();
        server->stop();
    }
}

TEST_F(PrintTest, StopIsAnsweredWithStatusThreeUnlessTheFaultSwallowsIt)
{
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "answered");
        start();
        PrintFaults f;
        f.noSlotsAtRow = 1; // keeps the job from finishing before the stop
        f.noSlotsCount = 1000;
        f.ignoreStop = ignore;
        model->setPrintFaults(f);
        HostJob hj;
        hj.picture = WidePicture();
        PrintHost host(client, hj);
        host.stopAfterRequests = 5;
        // With the stop swallowed no status report will come, so run() gives up after the short
        // limit and returns -1. The answered stop gets a longer limit because it returns as soon
        // as the status arrives.
        const int status = host.run(ignore ? 300 : 3000);
        const PrintJobRecord j = job();
        if (!ignore) {
            EXPECT_EQ(status, 3);
            EXPECT_EQ(j.end, "stopped");
            EXPECT_EQ(j.status, 3);
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(model->state().print.running);
            ASSERT_FALSE(j.events.empty());
            EXPECT_EQ(j.events.back().kind, "stop-ignored");
        }
        client.close();
        server->stop();
    }
}

TEST_F(PrintTest, AStartWithoutRowsOrWidthIsRefusedWithStatusTwo)
{
    start();
    struct Case {
        const char *name;
        int width, scale, rows;
    };
    // Each case spoils one field of an otherwise good start. The last one asks for 2 to the power
    // of 24 columns at scale 2, which makes 33554432 a row.
    for (const Case c : {Case{"no rows", 5, 1, 0}, Case{"no width", 0, 1, 3}, Case{"scale 0", 5, 0, 3},
                         Case{"rows longer than the controller takes", 1 << 24, 2, 3}}) {
        SCOPED_TRACE(c.name);
        HostJob hj;
        hj.picture = kSmall;
        Report rq = StartReport(hj);
        Put32(rq, 16, c.width);
        rq[25] = std::uint8_t(c.scale);
        Put32(rq, 28, c.rows);
        ASSERT_TRUE(client.send(rq));
        Report r;
        ASSERT_TRUE(client.recvReport(r));
        EXPECT_EQ(r[1], 0x23);
        EXPECT_EQ(r[24], 2);
        EXPECT_EQ(job().end, "refused");
        EXPECT_FALSE(model->state().print.running);
    }
    // The controller takes the next good start.
    HostJob hj;
    hj.picture = kSmall;
    PrintHost host(client, hj);
    EXPECT_EQ(host.run(), 1);
    // Refused starts are numbered too: four of them on this one server, then the good one, gives
    // 5. The cases must therefore share one start() call.
    EXPECT_EQ(job().number, 5);
}

// --- faults at a row ----------------------------------------------------------------------------

TEST_F(PrintTest, EveryFaultSwitchActsAtItsRow)
{
    struct Case {
        std::string name;
        PrintFaults faults;
        int status; // -1: the connection ends
        int rowsDone;
        std::string end;
    };
    std::vector<Case> cases;
    // Row and status change together, from status 2 at row 4 to status 8 at row 16, all short of
    // the picture's 20 rows. A fault that acted at a fixed row or sent a fixed status would fail
    // most cases.
    for (int s = 2; s <= 8; ++s) {
        PrintFaults f;
        f.statusAtRow = 2 * s;
        f.status = std::uint8_t(s);
        cases.push_back({"status " + std::to_string(s), f, s, 2 * s, "status"});
    }
    PrintFaults drop;
    drop.dropAtRow = 4;
    cases.push_back({"drop", drop, -1, 4, "dropped"});
    PrintFaults restart;
    restart.restartAtRow = 5;
    cases.push_back({"second status 0", restart, 1, 20, "completed"});
    PrintFaults resend;
    resend.resendEvery = 3;
    cases.push_back({"resend every third chunk", resend, 1, 20, "completed"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        model->setPrintFaults(c.faults);
        HostJob hj;
        hj.picture = WidePicture();
        PrintHost host(client, hj);
        EXPECT_EQ(host.run(), c.status);
        const PrintJobRecord j = job();
        // One position is recorded per row, so a fault at row 4 leaves 4 entries, for rows 0 to 3.
        EXPECT_EQ(int(j.rowY.size()), c.rowsDone);
        EXPECT_EQ(j.end, c.end);
        EXPECT_TRUE(j.anomalies.empty());
        if (c.faults.restartAtRow >= 0) {
            // One status 0 answers the start and the other is the fault's; the host has to carry
            // on without sending anything twice, or the picture would differ.
            EXPECT_EQ(host.statusZeroCount, 2);
            expectPicture(hj.picture, 1);
        }
        if (c.faults.resendEvery > 0) {
            // 40 chunks give 13 requests, in whole numbers. Repeated chunks do not count towards
            // the next third, or there would be more.
            EXPECT_EQ(j.resendsAsked, 40 / 3);
            expectPicture(hj.picture, 1);
        }
        if (c.status == -1) {
            // The closing is awaited on the server's side, since the host may notice the end of
            // the connection first.
            EXPECT_TRUE(server->waitForClosedConnections(1, 5000));
        } else if (c.faults.statusAtRow >= 0) {
            EXPECT_EQ(Get32(host.received.back(), 16), 704) << "the status report carries the job's fields";
        }
        client.close();
        server->stop();
    }
}

// --- the picture and the pace -------------------------------------------------------------------

TEST_F(PrintTest, ThePictureUndoesTheSerpentineAtEveryRepeat)
{
    for (int repeat : {1, 3}) {
        SCOPED_TRACE(repeat);
        start();
        HostJob hj;
        hj.picture = kSmall;
        hj.repeat = repeat;
        PrintHost host(client, hj);
        ASSERT_EQ(host.run(), 1);
        // The repeat is already part of the row the controller receives: at 3, five pixels become
        // 15 bits.
        EXPECT_EQ(job().rowBits, 5 * repeat);
        expectPicture(kSmall, repeat);
        client.close();
        server->stop();
    }
}

TEST_F(PrintTest, APacedJobTakesItsRowsTime)
{
    start(100); // 30 rows: 300 ms
    HostJob hj;
    hj.picture = TallPicture();
    PrintHost host(client, hj);
    // Taken after start(), so starting the server and connecting do not count towards the 300 ms.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(host.run(), 1);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NEAR(ms, 300, 30);
    EXPECT_TRUE(anomalyKinds().empty());
    expectPicture(hj.picture, 1);
    client.close();
    server->stop();

    // Row positions held back let the laser run dry.
    start(200);
    // The job still completes with status 1, and the set has to match exactly: an underrun is
    // recorded and nothing else.
    PrintFaults f;
    f.noSlotsAtRow = 2;
    f.noSlotsCount = 20;
    model->setPrintFaults(f);
    PrintHost starved(client, hj);
    ASSERT_EQ(starved.run(), 1);
    EXPECT_EQ(anomalyKinds(), std::set<std::string>{"underrun"});
}

} // namespace
