// The HID transport against the scripted device.
#include "LinkTestSupport.h"
#include "ReportDescriptor.h"
#include "ScriptedHid.h"

using namespace linktest;
using tarnis::HidCaps;
using tarnis::ScriptedHidDevice;

namespace {

// Fixture for HID links whose device lives in memory. Every test gets a new fixture object and
// with it a new backend without devices, so a link finds only what the test itself adds. The
// backend is installed in SetUp, before a test opens its first link.
class HidLink : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        tarnis::setHidBackend(backend);
    }

    // The ids match the "0462:573C" the tests open. The default lengths of 65 are the report ID
    // slot plus 64 data bytes. Whether a test calls this before or after open decides if the first
    // search finds the device.
    std::shared_ptr<ScriptedHidDevice> plotter(HidCaps caps = {65, 65})
    {
        return backend->addDevice("/dev/hidraw3", 0x0462, 0x573C, caps);
    }

    // Puts the zero report ID in front, so a 64-byte packet becomes a 65-byte report.
    static ScriptedHidDevice::Report inputReport(const Packet &p)
    {
        ScriptedHidDevice::Report r{0};
        r.insert(r.end(), p.begin(), p.end());
        return r;
    }

    std::shared_ptr<tarnis::ScriptedHidBackend> backend = std::make_shared<tarnis::ScriptedHidBackend>();
};

// The report a searching link repeats for each failed round. How many arrive depends on timing, so
// tests check a whole range with this instead of a fixed list.
bool isNotFound(const Tuple &t)
{
    return t == Tuple{2, 500, 200, 0};
}

TEST_F(HidLink, AbsentDeviceIsSearchedUntilItAppears)
{
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_NE(h, nullptr);
    // Three rounds show that the search repeats instead of ending after the first miss.
    ASSERT_TRUE(rec.waitForTuple({2, 500, 200, 0}, 3));
    auto dev = plotter();
    ASSERT_TRUE(rec.waitForTuple({1, 501, 0, 0}));
    const std::vector<Tuple> t = rec.tuples();
    // The last entry is the 501 just waited for; everything before it must be a miss.
    EXPECT_TRUE(std::all_of(t.begin(), t.end() - 1, isNotFound));
    EXPECT_EQ(dev->openCount(), 1);
    route_close(h);
}

TEST_F(HidLink, PresentDeviceOpensWith100)
{
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));
    EXPECT_NE(rec.entries()[0].thread, std::this_thread::get_id());
    route_close(h);
    // Compared after the close, so it also shows that closing an open HID link adds no report.
    EXPECT_EQ(rec.tuples(), (std::vector<Tuple>{{1, 100, 0, 0}}));
}

TEST_F(HidLink, UnplugAndReturn)
{
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    dev->plugOut();
    // Two misses mean the search is under way, so the send below meets a link without a device.
    ASSERT_TRUE(rec.waitForTuple({2, 500, 200, 0}, 2));
    const Packet p = makePacket(1);
    EXPECT_EQ(route_send(h, p.data(), 64), -1); // no device while searching, no report
    dev->plugIn();
    ASSERT_TRUE(rec.waitForTuple({1, 501, 0, 0}));

    std::vector<Tuple> t = rec.tuples();
    // One 100, one 101, one (2, 500, 201), at least two misses and the final 501 make six. The
    // indexing below relies on that.
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[0], (Tuple{1, 100, 0, 0}));
    EXPECT_EQ(t[1], (Tuple{0, 101, 202, 0}));
    EXPECT_EQ(t[2], (Tuple{2, 500, 201, 0}));
    EXPECT_TRUE(std::all_of(t.begin() + 3, t.end() - 1, isNotFound));
    EXPECT_EQ(t.back(), (Tuple{1, 501, 0, 0}));

    // The reopened device carries packets again.
    EXPECT_EQ(route_send(h, p.data(), 64), 64);
    dev->pushInput(inputReport(p));
    EXPECT_TRUE(rec.waitForPackets(1));
    EXPECT_EQ(dev->openCount(), 2);
    route_close(h);
}

// The lengths the shipped backend gives a device whose descriptor could not be
// read: every data byte of a 64-byte report reaches the caller.
TEST_F(HidLink, WithoutADescriptorTheWholeReportArrives)
{
    auto dev = plotter(tarnis::linkCaps(tarnis::ReportLayout{}));
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));
    Packet full = makePacket(10);
    // Marks the last data byte. It sits at index 64 of the report, behind the ID slot, so a read
    // of only 64 bytes would lose it.
    full[63] = 0x5A;
    dev->pushInput(inputReport(full));
    ASSERT_TRUE(rec.waitForPackets(1));
    EXPECT_EQ(rec.packets()[0], full);
    route_close(h);
}

TEST_F(HidLink, InputReportsArePassedOnAfterTheReportId)
{
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    const Packet full = makePacket(10);
    dev->pushInput(inputReport(full));
    // A device with a shorter input report: the rest of the packet is zeros.
    ScriptedHidDevice::Report shortReport{0};
    for (int i = 0; i < 32; ++i)
        shortReport.push_back(std::uint8_t(0xA0 + i));
    // This report has 33 bytes: packet bytes 0 to 31 become 0xA0 to 0xBF and 32 to 63 stay zero.
    // The next one holds only the ID and must still arrive, as a packet of zeros.
    dev->pushInput(shortReport);
    dev->pushInput({0});

    ASSERT_TRUE(rec.waitForPackets(3));
    // The (1, 2) follows its packet, so having three packets does not yet mean that three reports
    // are logged.
    ASSERT_TRUE(rec.waitForTuple({1, 2, 0, 0}, 3));
    const std::vector<Packet> got = rec.packets();
    EXPECT_EQ(got[0], full);
    Packet expected{};
    for (int i = 0; i < 32; ++i)
        expected[std::size_t(i)] = std::uint8_t(0xA0 + i);
    EXPECT_EQ(got[1], expected);
    EXPECT_EQ(got[2], Packet{});
    EXPECT_EQ(rec.tuples(), (std::vector<Tuple>{{1, 100, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}}));
    route_close(h);
}

struct OutputCase
{
    std::size_t outputLength; // as the device states it
    std::size_t written;      // report length on the wire
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case.
void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << "stated " << c.outputLength << ", written " << c.written;
}

class HidOutput : public HidLink, public ::testing::WithParamInterface<OutputCase>
{};

TEST_P(HidOutput, PacketStartsAZeroFilledReport)
{
    const OutputCase c = GetParam();
    auto dev = plotter({65, c.outputLength});
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    const Packet p = makePacket(0x30);
    // The result is the packet length, even where the report on the wire is shorter or longer than
    // 64 bytes.
    ASSERT_EQ(route_send(h, p.data(), 64), 64);
    EXPECT_EQ(rec.tuples().back(), (Tuple{1, 1, 0, 0}));
    ASSERT_TRUE(dev->waitWritten(1, 5s));
    const ScriptedHidDevice::Report w = dev->written()[0];
    ASSERT_EQ(w.size(), c.written);
    // The packet starts at byte 0, with no ID slot before it. Stated length 129 gives 64 packet
    // bytes and 65 zeros, 33 carries only the first 33 packet bytes, and 0 falls back to a report
    // of 64.
    for (std::size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(w[i], i < 64 ? p[i] : 0) << "byte " << i;
    route_close(h);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HidOutput,
                         ::testing::Values(OutputCase{65, 65}, OutputCase{64, 64}, OutputCase{0, 64},
                                           OutputCase{33, 33}, OutputCase{129, 129}),
                         [](const ::testing::TestParamInfo<OutputCase> &info) {
                             return "stated" + std::to_string(info.param.outputLength);
                         });

TEST_F(HidLink, WriteFailureIsReportedAndTheLinkStays)
{
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    const Packet p = makePacket(2);
    dev->setWritesFail(true);
    EXPECT_EQ(route_send(h, p.data(), 64), -1);
    // The failed send reports before it returns and on the calling thread, so the last entry can
    // be checked without waiting.
    EXPECT_EQ(rec.entries().back().tuple, (Tuple{0, 900, 203, 0}));
    EXPECT_EQ(rec.entries().back().thread, std::this_thread::get_id());
    dev->setWritesFail(false);
    EXPECT_EQ(route_send(h, p.data(), 64), 64);
    // The successful send's (1, 1) is not in this list. No 501 appears and the open count stays 1,
    // so the failed write did not cause a reopen.
    EXPECT_EQ(rec.connectionTuples(), (std::vector<Tuple>{{1, 100, 0, 0}, {0, 900, 203, 0}}));
    EXPECT_EQ(dev->openCount(), 1);
    route_close(h);
}

TEST_F(HidLink, OnlyTheFirstMatchingDeviceIsTried)
{
    auto other = backend->addDevice("/dev/hidraw1", 0x0462, 0x1111);
    auto busy = backend->addDevice("/dev/hidraw2", 0x0462, 0x573C);
    auto second = backend->addDevice("/dev/hidraw5", 0x0462, 0x573C);
    // The first match now exists but cannot be opened. The link reports it like a missing device,
    // and two rounds show that a retry does not move on to the second match either.
    busy->setOpenable(false);

    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({2, 500, 200, 0}, 2));
    EXPECT_EQ(second->openCount(), 0);
    EXPECT_EQ(other->openCount(), 0);

    busy->setOpenable(true);
    ASSERT_TRUE(rec.waitForTuple({1, 501, 0, 0}));
    EXPECT_EQ(busy->openCount(), 1);
    route_close(h);

    // 0:0 takes the first present device of all.
    Recorder any;
    TRouteHandle h2 = open(0, "0:0", any);
    ASSERT_TRUE(any.waitForTuple({1, 100, 0, 0}));
    EXPECT_EQ(other->openCount(), 1);
    route_close(h2);
}

TEST_F(HidLink, CloseDuringABlockedReadEndsQuietly)
{
    tarnis::resetTiming(); // the shipped read slice and close wait
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));
    std::this_thread::sleep_for(100ms); // the worker waits for input

    const auto start = std::chrono::steady_clock::now();
    route_close(h);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Leaves time for a late report, which the exact comparison below would then reveal.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec.tuples(), (std::vector<Tuple>{{1, 100, 0, 0}}));
}

TEST_F(HidLink, CloseDuringThePauseEndsQuietly)
{
    tarnis::Timing t = tarnis::timing();
    // With a pause of a minute, a close that had to sit it out would far exceed the 2 s limit
    // below.
    t.retryPauseMs = 60000;
    tarnis::setTiming(t);
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({2, 500, 200, 0}));
    const auto start = std::chrono::steady_clock::now();
    route_close(h);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(rec.count(), 1u);
}

TEST_F(HidLink, CloseThatOutwaitsAStuckCallbackLeavesNoCallbackBehind)
{
    tarnis::Timing t = tarnis::timing();
    t.closeWaitMs = 200;
    tarnis::setTiming(t);
    auto dev = plotter();
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The hook blocks the worker inside the data callback. It captures locals of this test by
    // reference, so the worker has to be out of it before they go; the wait for liveWorkers below
    // sees to that.
    rec.setDataHook([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    dev->pushInput(inputReport(makePacket(1)));
    ASSERT_TRUE(rec.waitForPackets(1));

    const auto start = std::chrono::steady_clock::now();
    route_close(h); // the worker is stuck in the data callback
    const auto waited = std::chrono::steady_clock::now() - start;
    // At least the configured 200 ms shows that close did wait for the worker, and the upper limit
    // that it then gave up. The worker is still alive at this point.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    const std::size_t after = rec.count();
    EXPECT_EQ(tarnis::liveWorkers(), 1);

    {
        // Changed under the mutex, so the hook cannot miss the notification between testing
        // release and going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The worker ends on its own and frees the link; its (1, 2) for the packet and
    // anything later never reach the caller.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tarnis::liveWorkers() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(tarnis::liveWorkers(), 0);
    EXPECT_EQ(rec.count(), after);
    EXPECT_EQ(rec.packets().size(), 1u);
}

TEST_F(HidLink, SendsBesideReadsAndReplugs)
{
    auto dev = plotter();
    // A controller that answers every report with an echo.
    std::weak_ptr<ScriptedHidDevice> weak = dev;
    // The handler captures a weak pointer because the device holds the handler; a shared one would
    // keep the device alive through itself. Taking 65 bytes relies on the default output length of
    // plotter.
    dev->setWriteHandler([weak](const ScriptedHidDevice::Report &r) {
        if (auto d = weak.lock())
            d->pushInput(ScriptedHidDevice::Report(r.begin(), r.begin() + 65));
    });
    Recorder rec;
    TRouteHandle h = open(0, "0462:573C", rec);
    ASSERT_TRUE(rec.waitForTuple({1, 100, 0, 0}));

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const Packet p = makePacket(0);
        while (!stop.load()) {
            // Sends fail while the device is pulled. They are just not counted, and the loop goes
            // on into the next connection.
            if (route_send(h, p.data(), 64) == 64)
                sent.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });
    // The reopen reports 501 when the link's state is still 2, else 100: a send
    // that failed on the pulled device may report (0, 900, 203) after the worker's
    // (2, 500, 201) and so turn the next open into a 100. Either is "on line".
    auto opens = [](const std::vector<Tuple> &t) {
        return std::count_if(t.begin(), t.end(), [](const Tuple &x) {
            return x.state == 1 && (x.event == 100 || x.event == 501) && x.error == 0;
        });
    };
    bool ok = true;
    // The counts are cumulative: round 2 needs 10 packets, two (2, 500, 201) and three opens, the
    // first open included. Waiting for packets first makes sure traffic is flowing again before
    // each pull. After a failure, ok skips the remaining waits.
    for (int round = 1; round <= 3 && ok; ++round) {
        ok = rec.waitForPackets(std::size_t(round * 5));
        EXPECT_TRUE(ok) << "round " << round;
        dev->plugOut();
        ok = ok && rec.waitForTuple({2, 500, 201, 0}, round);
        EXPECT_TRUE(ok) << "round " << round;
        dev->plugIn();
        ok = ok && rec.waitFor([&](const std::vector<Tuple> &t) { return opens(t) >= round + 1; });
        EXPECT_TRUE(ok) << "round " << round;
    }
    // Stopped and joined on every path: a failed wait must not leave the thread running.
    stop.store(true);
    // Joined before the close, so no send can use the handle after route_close.
    sender.join();
    route_close(h);
    EXPECT_GT(sent.load(), 0);
}

} // namespace
