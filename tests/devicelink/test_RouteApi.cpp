// The exported interface: argument checks, transports, the registry of open links
// and the configuration texts.
#include "Config.h"
#include "LinkTestSupport.h"
#include "ScriptedHid.h"

#include <cctype>

using namespace linktest;

namespace {

// Fixture for tests that go through the exported functions. HID links run on a scripted backend
// that starts empty, new for every test, so a test that needs an open device has to add one
// itself.
class RouteApi : public LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // No devices: HID links keep searching and never touch real hardware.
        tarnis::setHidBackend(backend);
    }
    std::shared_ptr<tarnis::ScriptedHidBackend> backend = std::make_shared<tarnis::ScriptedHidBackend>();
};

TEST_F(RouteApi, MissingArgumentsOpenNothingAndReportNothing)
{
    Recorder rec;
    // Each of the three calls lacks one argument: the data callback, the status callback, the
    // config. The result is no handle at all, unlike a bad config text, which gives a handle to a
    // failed link.
    EXPECT_EQ(route_init(2, "127.0.0.1:7790", nullptr, &Recorder::onStatus, &rec), nullptr);
    EXPECT_EQ(route_init(2, "127.0.0.1:7790", &Recorder::onData, nullptr, &rec), nullptr);
    EXPECT_EQ(route_init(0, nullptr, &Recorder::onData, &Recorder::onStatus, &rec), nullptr);
    EXPECT_EQ(rec.count(), 0u);

    route_close(nullptr);
    const std::uint8_t data[64] = {};
    EXPECT_EQ(route_send(nullptr, data, 64), -1);
    const RouteStatusInfo none = route_getLastStatusInfo(nullptr);
    // The system error of -1 tells a null handle from a failed link, which gives the same first
    // three values with 0.
    EXPECT_EQ((Tuple{none.State, none.Event, none.Error, none.SysError}), (Tuple{0, 900, 100, -1}));
}

TEST_F(RouteApi, UnknownTransportIsAFailedLinkReportedOnTheCallersThread)
{
    Recorder rec;
    TRouteHandle h = open(1, "anything", rec);
    ASSERT_NE(h, nullptr);
    // No wait is needed, because the report is delivered before route_init returns.
    ASSERT_EQ(rec.tuples(), (std::vector<Tuple>{{0, 900, 100, 0}}));
    EXPECT_EQ(rec.entries()[0].thread, std::this_thread::get_id());

    const std::uint8_t data[64] = {};
    EXPECT_EQ(route_send(h, data, 64), -1);
    // The refused send adds no report; the stored status still shows the original failure.
    EXPECT_EQ(rec.count(), 1u);
    const RouteStatusInfo last = route_getLastStatusInfo(h);
    EXPECT_EQ((Tuple{last.State, last.Event, last.Error, last.SysError}), (Tuple{0, 900, 100, 0}));

    route_close(h);
    // Closing a failed link delivers the same report a second time.
    EXPECT_EQ(rec.tuples(), (std::vector<Tuple>{{0, 900, 100, 0}, {0, 900, 100, 0}}));
}

TEST_F(RouteApi, SendChecksDataAndLengthBeforeTheTransport)
{
    Recorder hidRec, tcpRec;
    TRouteHandle hid = open(0, "0462:573C", hidRec);
    // A host name never connects, so the TCP link has no socket.
    TRouteHandle tcp = open(2, "localhost:7790", tcpRec);
    ASSERT_NE(hid, nullptr);
    ASSERT_NE(tcp, nullptr);

    const std::uint8_t data[65] = {};
    // Null data or a length of zero or less gives error 101 with state 0 on either transport. Data
    // of a wrong length gives state -1 and the transport's own error, 205 for HID and 415 for TCP.
    // These checks come first, so they report even with nothing connected.
    struct Case
    {
        TRouteHandle handle;
        Recorder *rec;
        const std::uint8_t *data;
        int len;
        Tuple expected;
    } cases[] = {
        {hid, &hidRec, nullptr, 64, {0, 900, 101, 0}}, {hid, &hidRec, data, 0, {0, 900, 101, 0}},
        {hid, &hidRec, data, -5, {0, 900, 101, 0}},    {hid, &hidRec, data, 63, {-1, 900, 205, 0}},
        {hid, &hidRec, data, 65, {-1, 900, 205, 0}},   {tcp, &tcpRec, nullptr, 64, {0, 900, 101, 0}},
        {tcp, &tcpRec, data, 63, {-1, 900, 415, 0}},   {tcp, &tcpRec, data, 65, {-1, 900, 415, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "len " << c.len << " expects " << c.expected);
        EXPECT_EQ(route_send(c.handle, c.data, c.len), -1);
        const std::vector<Recorder::Entry> e = c.rec->entries();
        ASSERT_FALSE(e.empty());
        // The worker reports too; the caller's report is the one on this thread.
        auto last = std::find_if(e.rbegin(), e.rend(), [](const Recorder::Entry &x) {
            return x.thread == std::this_thread::get_id();
        });
        ASSERT_NE(last, e.rend());
        EXPECT_EQ(last->tuple, c.expected);
    }

    // A well-formed packet with no device or socket open: -1 and no report.
    auto mine = [](const Recorder &r) {
        const std::vector<Recorder::Entry> e = r.entries();
        return std::count_if(e.begin(), e.end(),
                             [](const Recorder::Entry &x) { return x.thread == std::this_thread::get_id(); });
    };
    const auto hidBefore = mine(hidRec), tcpBefore = mine(tcpRec);
    EXPECT_EQ(route_send(hid, data, 64), -1);
    EXPECT_EQ(route_send(tcp, data, 64), -1);
    EXPECT_EQ(mine(hidRec), hidBefore);
    EXPECT_EQ(mine(tcpRec), tcpBefore);

    route_close(hid);
    route_close(tcp);
}

TEST_F(RouteApi, OneOpenLinkPerTransportAndConfig)
{
    Recorder a, b, c;
    TRouteHandle first = open(0, "0462:573C", a);
    ASSERT_NE(first, nullptr);
    // The duplicate is refused with a null handle and without any callback, which is why b can
    // serve again for the reopening below.
    EXPECT_EQ(open(0, "0462:573C", b), nullptr);
    EXPECT_EQ(b.count(), 0u);

    // The same text on the other transport is another link (here a failed one).
    TRouteHandle other = open(2, "0462:573C", c);
    EXPECT_NE(other, nullptr);

    route_close(first);
    // Closing the first link frees its transport and config pair, so the same open now succeeds.
    TRouteHandle again = open(0, "0462:573C", b);
    EXPECT_NE(again, nullptr);
    route_close(again);
    route_close(other);
}

TEST_F(RouteApi, FailedLinksStayRegisteredUntilClosed)
{
    Recorder a, b;
    TRouteHandle failed = open(2, "nocolon", a);
    ASSERT_NE(failed, nullptr);
    // A failed link holds its place like a working one, so the same text is refused until
    // route_close.
    EXPECT_EQ(open(2, "nocolon", b), nullptr);
    route_close(failed);
    TRouteHandle again = open(2, "nocolon", b);
    EXPECT_NE(again, nullptr);
    route_close(again);
}

TEST_F(RouteApi, EightSlotsThenLinksWorkUnregistered)
{
    // Eight registered links, the ninth, the tenth and the refused one make eleven. The size is
    // fixed up front because the links keep calling back into these recorders, so growth must not
    // move them.
    std::vector<Recorder> recs(11);
    std::vector<TRouteHandle> handles;
    for (int i = 0; i < 8; ++i) {
        char config[16];
        // Yields "0462:0000" to "0462:0007", eight different configs that fill the registry.
        std::snprintf(config, sizeof config, "0462:%04X", i);
        handles.push_back(open(0, config, recs[i]));
        ASSERT_NE(handles.back(), nullptr) << config;
    }
    // The registry is full: the ninth is returned and works, but a duplicate of it
    // is no longer refused.
    auto dev = backend->addDevice("/dev/hidraw9", 0x0462, 0x0100);
    TRouteHandle ninth = open(0, "0462:0100", recs[8]);
    ASSERT_NE(ninth, nullptr);
    EXPECT_TRUE(recs[8].waitForTuple({1, 100, 0, 0}));
    const Packet p = makePacket(9);
    EXPECT_EQ(route_send(ninth, p.data(), 64), 64);
    // Opens the same text as the ninth while that link is still open, which a registered config
    // would not allow.
    TRouteHandle tenth = open(0, "0462:0100", recs[9]);
    EXPECT_NE(tenth, nullptr);
    // A registered config is still refused.
    EXPECT_EQ(open(0, "0462:0000", recs[10]), nullptr);

    route_close(tenth);
    route_close(ninth);
    for (TRouteHandle h : handles)
        route_close(h);
}

TEST_F(RouteApi, ConcurrentOpensOfOneConfigYieldOneLink)
{
    constexpr int kThreads = 8;
    std::vector<Recorder> recs(kThreads);
    std::vector<TRouteHandle> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of the presized vectors, so they need no lock; the
    // joins below come before the results are read.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { got[i] = open(0, "0462:573C", recs[i]); });
    for (std::thread &t : threads)
        t.join();
    // Whichever thread registers first wins. The other seven get null, which route_close accepts
    // in the loop below.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](TRouteHandle h) { return h != nullptr; }), 1);
    for (TRouteHandle h : got)
        route_close(h);
}

// ---- configuration texts -----------------------------------------------------------

struct ConfigCase
{
    int transport;
    const char *config;
    int error; // the Event 900 error reported before route_init returns; 0: a working link
};

// Lets GoogleTest print the transport and text of a failing case.
void PrintTo(const ConfigCase &c, std::ostream *os)
{
    *os << "transport " << c.transport << " \"" << c.config << "\"";
}

// Test names may hold only letters, digits and underscores and must differ. The index keeps apart
// texts that become equal: "-462:573C" and " 462:573C" give "10__462_573C" and "11__462_573C". An
// empty text leaves just the index and its underscore.
std::string caseName(const ::testing::TestParamInfo<ConfigCase> &info)
{
    std::string name = std::to_string(info.index) + "_";
    // The cast matters because isalnum is undefined for negative char values. The limit of 24
    // includes the index prefix.
    for (const char *p = info.param.config; *p && name.size() < 24; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class ConfigTexts : public RouteApi, public ::testing::WithParamInterface<ConfigCase>
{};

TEST_P(ConfigTexts, RefusedBeforeInitReturnsOrWorking)
{
    const ConfigCase c = GetParam();
    Recorder rec;
    TRouteHandle h = open(c.transport, c.config, rec);
    ASSERT_NE(h, nullptr);
    // Taken right after open, so for a refused text it proves that the report came before
    // route_init returned. For a working link it is not checked, since the worker may or may not
    // have reported yet.
    const std::vector<Recorder::Entry> early = rec.entries();
    if (c.error) {
        ASSERT_EQ(early.size(), 1u);
        EXPECT_EQ(early[0].tuple, (Tuple{0, 900, c.error, 0}));
        EXPECT_EQ(early[0].thread, std::this_thread::get_id());
        const std::uint8_t data[64] = {};
        EXPECT_EQ(route_send(h, data, 64), -1);
        EXPECT_EQ(rec.count(), 1u);
    } else {
        // A working link: its worker reports, never Event 900.
        EXPECT_TRUE(rec.waitFor([](const std::vector<Tuple> &t) { return !t.empty(); }));
        for (const Tuple &t : rec.tuples())
            EXPECT_NE(t.event, 900) << t;
    }
    route_close(h);
}

// Each id takes one to four hex digits, and text after a space is ignored. Signs, leading blanks
// and 0x prefixes, which strtoul would accept, are refused, as is a fifth digit.
INSTANTIATE_TEST_SUITE_P(
    Hid, ConfigTexts,
    ::testing::Values(ConfigCase{0, "0462:573C", 0}, ConfigCase{0, "0462:573c trailing", 0},
                      ConfigCase{0, "0:0", 0}, ConfigCase{0, "0462", 204}, ConfigCase{0, "xyz", 204},
                      ConfigCase{0, "", 204}, ConfigCase{0, ":573C", 204}, ConfigCase{0, "0462:", 204},
                      ConfigCase{0, "10462:573C", 204}, ConfigCase{0, "0462:573C1", 204},
                      ConfigCase{0, "-462:573C", 204}, ConfigCase{0, " 462:573C", 204},
                      ConfigCase{0, "0x462:573C", 204}, ConfigCase{0, "0462:0x573C", 204},
                      ConfigCase{0, "0462:0X573C", 204}, ConfigCase{0, "0462:0x", 204}),
    caseName);

// Error 409 is about the shape: a missing or second colon, an empty host or port, or a host that
// is too long, here 65 characters. Error 412 is about the port value. "7790x" passes because
// reading stops at the x, while "00000000080" is cut to seven zeros and so reads as port 0.
INSTANTIATE_TEST_SUITE_P(
    Tcp, ConfigTexts,
    ::testing::Values(ConfigCase{2, "127.0.0.1:9", 0}, ConfigCase{2, "plotter.local:7790", 0},
                      ConfigCase{2, "127.0.0.1:7790x", 0}, ConfigCase{2, ":7790", 409},
                      ConfigCase{2, "127.0.0.1", 409}, ConfigCase{2, "127.0.0.1:", 409},
                      ConfigCase{2, "127.0.0.1::7790", 409}, ConfigCase{2, "", 409},
                      ConfigCase{2, "12345678901234567890123456789012345678901234567890123456789012345:1", 409},
                      ConfigCase{2, "127.0.0.1:0", 412}, ConfigCase{2, "127.0.0.1:70000", 412},
                      ConfigCase{2, "127.0.0.1:abc", 412}, ConfigCase{2, "127.0.0.1:-80", 412},
                      ConfigCase{2, "127.0.0.1:00000000080", 412}),
    caseName);

TEST(TcpConfig, HostAndPortAreTakenApart)
{
    std::string host;
    std::int32_t port = 0;
    ASSERT_EQ(tarnis::parseTcpConfig("192.168.1.20:7790", host, port), tarnis::TcpConfigResult::Ok);
    EXPECT_EQ(host, "192.168.1.20");
    EXPECT_EQ(port, 7790);
    // Only the first seven characters of the port text count.
    ASSERT_EQ(tarnis::parseTcpConfig("h:0000080999", host, port), tarnis::TcpConfigResult::Ok);
    EXPECT_EQ(port, 80);
    // A host of 62 characters is still accepted and comes back whole.
    const std::string longest(62, 'h');
    EXPECT_EQ(tarnis::parseTcpConfig((longest + ":1").c_str(), host, port), tarnis::TcpConfigResult::Ok);
    EXPECT_EQ(host, longest);
}

TEST(HidConfig, VendorAndProductIds)
{
    std::uint16_t vid = 0, pid = 0;
    ASSERT_TRUE(tarnis::parseHidConfig("0462:573C", vid, pid));
    EXPECT_EQ(vid, 0x0462);
    EXPECT_EQ(pid, 0x573C);
    // Lower-case digits and ids shorter than four digits are accepted; "1" reads as 0x0001.
    ASSERT_TRUE(tarnis::parseHidConfig("ffff:1", vid, pid));
    EXPECT_EQ(vid, 0xFFFF);
    EXPECT_EQ(pid, 0x0001);
}

} // namespace
