// The TCP transport against real loopback peers.
#include "LinkTestSupport.h"
#include "LoopbackPeer.h"

#include <csignal>

using namespace linktest;

namespace {

using TcpLink = LinkTest;

// Leaves sysError out of the match, so a 414 counts the same whether it carries ECONNREFUSED or
// ETIMEDOUT.
bool isRetry(const Tuple &t, int error)
{
    return t.state == 2 && t.event == 500 && t.error == error;
}

// The last report made on the calling thread (the worker may report meanwhile).
Tuple lastOnThisThread(const Recorder &rec)
{
    // Works on a snapshot, so the iterators stay valid while the worker goes on adding entries.
    const std::vector<Recorder::Entry> e = rec.entries();
    for (auto it = e.rbegin(); it != e.rend(); ++it)
        if (it->thread == std::this_thread::get_id())
            return it->tuple;
    // No test here expects -9 in any field, so a thread that made no report fails the comparison
    // that follows.
    return Tuple{-9, -9, -9, -9};
}

int countRetries(const std::vector<Tuple> &t, int error)
{
    return int(std::count_if(t.begin(), t.end(), [&](const Tuple &x) { return isRetry(x, error); }));
}

// TCP keeps no write boundaries. The writes of 100 and 28 bytes must come out as bytes 0-63 and
// 64-127, the second packet being joined from 36 bytes of one write and 28 of the other.
TEST_F(TcpLink, PacketsAreCutFromTheStreamAndSentWhole)
{
    LoopbackPeer peer;
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    ASSERT_NE(h, nullptr);
    const int c = peer.accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));

    // 100 bytes then 28: exactly two packets.
    std::vector<std::uint8_t> stream(128);
    // A step of 7 taken modulo 256 gives 128 different bytes (index 37 gives 260, stored as 4), so
    // a packet cut at the wrong offset cannot compare equal.
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = std::uint8_t(i * 7 + 1);
    ASSERT_TRUE(LoopbackPeer::sendAll(c, stream.data(), 100));
    // The pause lets the first write be read on its own; sent back to back, the two could arrive
    // as one piece.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(LoopbackPeer::sendAll(c, stream.data() + 100, 28));
    ASSERT_TRUE(rec.waitForPackets(2));
    // Gives a wrong third packet time to turn up before the exact size check.
    std::this_thread::sleep_for(50ms);
    const std::vector<Packet> packets = rec.packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(std::equal(packets[0].begin(), packets[0].end(), stream.begin()));
    EXPECT_TRUE(std::equal(packets[1].begin(), packets[1].end(), stream.begin() + 64));
    // The whole history is compared: one connect report, then one report for each packet and
    // nothing else.
    EXPECT_EQ(rec.tuples(), (std::vector<Tuple>{{1, 300, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}}));

    // Each packet goes out whole; the result is confirmed on the caller's thread.
    const Packet out = makePacket(40);
    ASSERT_EQ(route_send(h, out.data(), 64), 64);
    // Read straight after route_send without waiting, so the send's report must already be
    // recorded when the call returns.
    const std::vector<Recorder::Entry> e = rec.entries();
    EXPECT_EQ(e.back().tuple, (Tuple{1, 1, 0, 0}));
    EXPECT_EQ(e.back().thread, std::this_thread::get_id());
    EXPECT_NE(e.front().thread, std::this_thread::get_id()); // connected: worker
    const std::vector<std::uint8_t> got = LoopbackPeer::receive(c, 64);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), out.begin()) && got.size() == 64);

    route_close(h);
}

// The first connection reports 300 and later ones 501. A loss gives two reports, 301 with state 0
// and then 500 with 410.
TEST_F(TcpLink, LossThenReconnectCountsFromTheNewConnection)
{
    LoopbackPeer peer;
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    ASSERT_NE(h, nullptr);
    int c = peer.accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));

    // Half a packet and the peer goes: nothing is delivered.
    const Packet a = makePacket(1);
    // Had these 32 bytes been kept over the reconnect, the next packet would begin with half of a.
    // Comparing against b alone below shows that they are dropped with the old connection.
    ASSERT_TRUE(LoopbackPeer::sendAll(c, a.data(), 32));
    peer.drop(c);
    ASSERT_TRUE(rec.waitForTuple({2, 500, 410, 0}));

    c = peer.accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(rec.waitForTuple({1, 501, 0, 0}));
    const Packet b = makePacket(100);
    ASSERT_TRUE(LoopbackPeer::sendAll(c, b.data(), 64));
    ASSERT_TRUE(rec.waitForPackets(1));
    EXPECT_EQ(rec.packets(), (std::vector<Packet>{b}));

    EXPECT_EQ(rec.connectionTuples(),
              (std::vector<Tuple>{{1, 300, 0, 0}, {0, 301, 0, 0}, {2, 500, 410, 0}, {1, 501, 0, 0}}));

    // A second loss and return is a 501 again.
    peer.drop(c, /*reset=*/true);
    c = peer.accept();
    ASSERT_GE(c, 0);
    // One 501 is already on record, so the wait asks for the second; without the count it would be
    // met at once by the first.
    ASSERT_TRUE(rec.waitForTuple({1, 501, 0, 0}, 2));
    const std::vector<Tuple> t = rec.connectionTuples();
    // Four reports up to the first return, plus 301, 500 and 501 for this round. Index 4 is
    // therefore the second 301 and index 5 its 500.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[4].state, 0);
    EXPECT_EQ(t[4].event, 301);
    EXPECT_EQ(t[5], (Tuple{2, 500, 410, 0}));
    route_close(h);
}

// A 501 needs an earlier connection, not just earlier attempts: after several refusals the first
// success must still be 300.
TEST_F(TcpLink, RefusedAttemptsRetryAndTheFirstConnectionIs300)
{
    LoopbackPeer peer(/*listenNow=*/false);
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    ASSERT_NE(h, nullptr);
    // Three refusals show that the worker keeps trying by itself after a failure.
    ASSERT_TRUE(rec.waitForTuple({2, 500, 414, ECONNREFUSED}, 3));

    peer.listen();
    ASSERT_GE(peer.accept(), 0);
    ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));
    // The number of refusals depends on timing, so each report is checked by kind and the total is
    // left open.
    for (const Tuple &t : rec.connectionTuples())
        EXPECT_TRUE(t == (Tuple{2, 500, 414, ECONNREFUSED}) || t == (Tuple{1, 300, 0, 0})) << t;
    route_close(h);
}

// Opening with a host name still yields a handle. The failure comes only through the reports,
// repeated like any other retry and with no system error.
TEST_F(TcpLink, HostNameIsAWorkingLinkThatReports412)
{
    Recorder rec;
    TRouteHandle h = open(2, "localhost:7790", rec);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(rec.waitForTuple({2, 500, 412, 0}, 3));
    const std::vector<Tuple> t = rec.tuples();
    // Both sides use the same snapshot, so retries arriving meanwhile cannot upset the count;
    // equality means that nothing but 412 was reported.
    EXPECT_EQ(countRetries(t, 412), int(t.size()));
    route_close(h);
}

// A listener whose accept queue is full drops further connection requests, so a
// connect stays pending until its deadline.
struct StalledPeer
{
    LoopbackPeer peer{false};
    std::vector<int> fillers;
    StalledPeer()
    {
        // Linux queues a connection even with a backlog of 0, so several fillers are needed to be
        // sure the queue is full.
        peer.listen(0);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because a connect beyond the full queue stays pending and would
            // otherwise hang this constructor. The result of connect is ignored for the same
            // reason.
            const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(peer.port()));
            ::connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fillers.push_back(f);
        }
        std::this_thread::sleep_for(50ms);
    }
    ~StalledPeer()
    {
        for (int f : fillers)
            ::close(f);
    }
};

TEST_F(TcpLink, ConnectGivesUpAtItsDeadline)
{
    StalledPeer stalled;
    // Changes one value and keeps the rest; it has to be in place before open() starts the first
    // attempt.
    tarnis::Timing t = tarnis::timing();
    t.connectTimeoutMs = 200;
    tarnis::setTiming(t);
    Recorder rec;
    // Taken before open(), so the measured time covers the whole attempt and the check shows that
    // it did not give up early.
    const auto start = std::chrono::steady_clock::now();
    TRouteHandle h = open(2, stalled.peer.config(), rec);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(rec.waitForTuple({2, 500, 414, ETIMEDOUT}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    route_close(h);
}

// Each block catches the worker in a different wait. The 60 s settings against the 3 s limit in
// closeQuickly make a close that waits them out fail clearly.
TEST_F(TcpLink, CloseEndsAConnectAReceiveAndAPausePromptly)
{
    // Long waits everywhere: a close that has to sit them out would be seen.
    tarnis::Timing t = tarnis::timing();
    t.connectTimeoutMs = 60000;
    t.retryPauseMs = 60000;
    tarnis::setTiming(t);

    auto closeQuickly = [](TRouteHandle h, Recorder &rec) {
        const auto start = std::chrono::steady_clock::now();
        route_close(h);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        // Counted only after route_close has returned: reports made during the close are allowed,
        // later ones are not.
        const std::size_t after = rec.count();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(rec.count(), after) << "a callback after route_close returned";
    };

    {
        SCOPED_TRACE("connect");
        StalledPeer stalled;
        Recorder rec;
        TRouteHandle h = open(2, stalled.peer.config(), rec);
        // A pending connect reports nothing that could be waited for, so a fixed pause lets the
        // worker get into it.
        std::this_thread::sleep_for(100ms);
        closeQuickly(h, rec);
        const std::vector<Tuple> tuples = rec.tuples();
        // The interrupted connect leaves a single 414 report. Its system error is left open, hence
        // isRetry and not a full comparison.
        ASSERT_EQ(tuples.size(), 1u);
        EXPECT_TRUE(isRetry(tuples[0], 414));
    }
    {
        SCOPED_TRACE("receive");
        LoopbackPeer peer;
        Recorder rec;
        TRouteHandle h = open(2, peer.config(), rec);
        const int c = peer.accept();
        ASSERT_GE(c, 0);
        ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));
        closeQuickly(h, rec);
        const std::vector<Tuple> tuples = rec.tuples();
        // A local close ends in 301 with 407 and no 500 after it, unlike a loss caused by the
        // peer.
        ASSERT_EQ(tuples.size(), 2u);
        EXPECT_EQ(tuples[1].state, 0);
        EXPECT_EQ(tuples[1].event, 301);
        EXPECT_EQ(tuples[1].error, 407);
        // The peer sees the connection end.
        EXPECT_TRUE(LoopbackPeer::receive(c, 1, 5s).empty());
    }
    {
        SCOPED_TRACE("pause");
        LoopbackPeer peer(false);
        Recorder rec;
        TRouteHandle h = open(2, peer.config(), rec);
        // Once the first refusal is reported, the worker has its 60 s pause ahead; closing then
        // must add no report.
        ASSERT_TRUE(rec.waitForTuple({2, 500, 414, ECONNREFUSED}));
        closeQuickly(h, rec);
        EXPECT_EQ(rec.count(), 1u);
    }
}

TEST_F(TcpLink, SendToAPeerThatIsGoneFailsWithoutKillingTheProcess)
{
    // SIGPIPE keeps its default action (terminate) for this test.
    struct sigaction old{}, dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old);

    LoopbackPeer peer;
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    const int c = peer.accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));

    // Hold the worker in the data callback so it cannot notice the loss and take
    // the socket out; the sends below then meet the reset connection.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Runs inside the data callback. The predicate keeps the worker there until release is set,
    // whatever wakes it.
    rec.setDataHook([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    const Packet in = makePacket(3);
    ASSERT_TRUE(LoopbackPeer::sendAll(c, in.data(), 64));
    ASSERT_TRUE(rec.waitForPackets(1));
    peer.drop(c, /*reset=*/true);
    std::this_thread::sleep_for(50ms);

    const Packet out = makePacket(4);
    int result = 64;
    // The first sends may still be accepted by the kernel, so up to ten are tried until one fails.
    for (int i = 0; i < 10 && result == 64; ++i)
        result = route_send(h, out.data(), 64);
    EXPECT_EQ(result, -1);
    const Tuple last = lastOnThisThread(rec);
    EXPECT_EQ(last.state, 0);
    EXPECT_EQ(last.event, 900);
    EXPECT_EQ(last.error, 406);
    // Which of the two the kernel gives depends on whether this send is the first to meet the
    // reset.
    EXPECT_TRUE(last.sysError == EPIPE || last.sysError == ECONNRESET) << last;

    {
        // Set under the mutex, so the change cannot fall between the worker's test of the
        // predicate and its going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The worker can notice the loss only after its release, so this report comes after the failed
    // send's 900.
    ASSERT_TRUE(rec.waitForTuple({2, 500, 410, 0}));
    route_close(h);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(TcpLink, APeerThatStopsReadingCannotHoldTheSender)
{
    LoopbackPeer peer(true, /*receiveBuffer=*/4096);
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    const int c = peer.accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(rec.waitForTuple({1, 300, 0, 0}));

    // The peer never reads: the buffers fill and a send runs into its time limit.
    const Packet out = makePacket(5);
    int result = 64;
    std::chrono::steady_clock::duration longest{};
    // The bound of a million packets, 64 MB, ends the loop even if no send ever fails.
    for (int i = 0; i < 1000000 && result == 64; ++i) {
        const auto start = std::chrono::steady_clock::now();
        result = route_send(h, out.data(), 64);
        // The limit applies to one call, not to the sum, since filling the buffers may take many
        // quick sends.
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    ASSERT_EQ(result, -1);
    EXPECT_LT(longest, 5s);
    EXPECT_EQ(lastOnThisThread(rec), (Tuple{0, 900, 406, ETIMEDOUT}));
    route_close(h);
}

TEST_F(TcpLink, SendsBesideReceivesAndReconnects)
{
    // Traffic both ways while the peer drops and takes back the connection: under
    // the thread sanitizer this shows any unguarded access to the socket or status.
    LoopbackPeer peer;
    Recorder rec;
    TRouteHandle h = open(2, peer.config(), rec);
    ASSERT_NE(h, nullptr);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const Packet p = makePacket(9);
        while (!stop.load()) {
            // The result is ignored because sends are expected to fail while the connection is
            // down.
            route_send(h, p.data(), 64);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 3; ++round) {
        const int c = peer.accept();
        ASSERT_GE(c, 0);
        // Round 0 waits for the 300, round 1 for the first 501 and round 2 for the second.
        ASSERT_TRUE(rec.waitForTuple({1, round == 0 ? 300 : 501, 0, 0}, round == 0 ? 1 : round));
        const Packet p = makePacket(std::uint8_t(round));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(LoopbackPeer::sendAll(c, p.data(), 64));
        // The recorder counts from the start of the test, so the totals to wait for are 5, 10 and
        // 15.
        ASSERT_TRUE(rec.waitForPackets(std::size_t(5 * (round + 1))));
        // Round 1 resets the connection and the others close it in order; both must give the same
        // 500 with 410.
        peer.drop(c, round % 2 == 1);
        ASSERT_TRUE(rec.waitForTuple({2, 500, 410, 0}, round + 1));
    }
    // The sender is stopped and joined before the close, so no send can use the handle afterwards.
    stop.store(true);
    sender.join();
    route_close(h);
}

} // namespace
