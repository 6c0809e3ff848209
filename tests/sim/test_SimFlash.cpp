// The simulator's boot loader side: the tags in the flash, which area the
// running program may erase and write, the restarts (in the model, over TCP and
// over HID) and the flash faults.
#include "ControllerModel.h"
#include "SimHidAdapter.h"
#include "SimOptions.h"
#include "SimServer.h"
#include "SimTestClient.h"

#include "TarnisTesting.h"
#include "tarnis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zrmsim;

namespace
{

// Builds a request with its code in byte 1 and the other bytes zero. Erase and Write start from it
// and fill in the fields their command needs.
Report Rq(std::uint8_t code)
{
    Report r{};
    r[1] = code;
    return r;
}
// The start address goes to byte 4 and the size to byte 8. The default 0x8000 is the length of one
// program area, from 0x08000000 to 0x08007FFF or from 0x08008000 to 0x0800FFFF.
Report Erase(std::uint32_t start, std::uint32_t size = 0x8000)
{
    Report r = Rq(cmd::FlashErase);
    PutU32(r, 4, start);
    PutU32(r, 8, size);
    return r;
}
// The length goes to byte 3, the address to byte 4 and the data to bytes 8 to 63. All 56 data
// bytes are filled whatever len says, so a len of 57 changes the length byte alone and the report
// keeps its size.
Report Write(std::uint32_t address, std::uint8_t fill, std::uint8_t len = 56)
{
    Report r = Rq(cmd::FlashWrite);
    r[3] = len;
    PutU32(r, 4, address);
    for (std::size_t i = 8; i < 64; ++i)
        r[i] = fill;
    return r;
}

// Mode 0 runs the application, mode 1 the boot loader. The two versions differ so that a reply
// with the fields swapped fails, and the 150 ms delay is the value takeRestart must hand back.
ModelConfig Config(std::uint8_t mode = 0)
{
    ModelConfig c;
    c.mode = mode;
    c.appVersion = 5;
    c.bootVersion = 3;
    c.restartDelayMs = 150;
    return c;
}

TEST(SimFlash, GetInfoReportsTheTagsInTheFlash)
{
    ControllerModel fresh(Config());
    const Report info = fresh.handle(Rq(cmd::GetInfo)).at(0);
    EXPECT_EQ(GetU32(info, 16), 5u);
    EXPECT_EQ(GetU32(info, 20), 3u);
    EXPECT_EQ(GetU32(info, 24), 0x10300000u);
    EXPECT_EQ(GetU32(info, 52), 0xF940ACB1u);
    const std::vector<std::uint8_t> flash = fresh.flash();
    ASSERT_EQ(flash.size(), kFlashSize);
    EXPECT_EQ(flash[0], 0xFF);
    // Flash index is address minus 0x08000000, so this is address 0x08007FEC, 20 bytes before the
    // end of the App area. The code is stored low byte first: 0x00 here and 0x10 three bytes on.
    EXPECT_EQ(flash[0x7FEC], 0x00); // the App tag starts with the chip code 0x10300000
    EXPECT_EQ(flash[0x7FEC + 3], 0x10);

    // A flash given whole: an erased App tag reads as all ones.
    ModelConfig c = Config(1);
    // Config still asks for versions 5 and 3, but the reply below shows 0xFFFFFFFF and 9: an image
    // given whole takes precedence over the configured versions.
    c.flash.assign(kFlashSize, 0xFF);
    // The version is a 32-bit number, low byte first, 16 bytes into the Boot tag at 0xFFE8. The
    // three bytes above it must be cleared as well, or 9 would read as 0xFFFFFF09.
    c.flash[0xFFE8 + 16] = 9; // Boot version 9, the rest erased
    c.flash[0xFFE8 + 17] = c.flash[0xFFE8 + 18] = c.flash[0xFFE8 + 19] = 0;
    ControllerModel given(c);
    const Report boot = given.handle(Rq(cmd::GetInfo)).at(0);
    EXPECT_EQ(boot[3], 1);
    EXPECT_EQ(GetU32(boot, 16), 0xFFFFFFFFu);
    EXPECT_EQ(GetU32(boot, 20), 9u);
    EXPECT_EQ(GetU32(boot, 24), 0xFFFFFFFFu);
}

TEST(SimFlash, OnlyTheOtherProgramsAreaIsErasedAndWritten)
{
    // Each row is one request to a fresh model, after the setup reports in before. The boundary
    // rows turn on 56-byte chunks: one at 0x08008000 - 56 ends exactly at the area's end, while
    // one at 0x08008000 - 28 has 28 bytes past it, accepted when those are 0xFF. A chunk that
    // starts past the end is refused even if it is all 0xFF.
    struct Case {
        const char *name;
        std::uint8_t mode;
        std::vector<Report> before; // sent first, replies ignored
        Report request;
        bool answered;
    } cases[] = {
        {"application erases the Boot area", 0, {}, Erase(0x08008000), true},
        {"application may not erase the App area", 0, {}, Erase(0x08000000), false},
        {"boot loader erases the App area", 1, {}, Erase(0x08000000), true},
        {"boot loader may not erase the Boot area", 1, {}, Erase(0x08008000), false},
        {"the size must be exact", 0, {}, Erase(0x08008000, 0x4000), false},
        {"no write before the erase", 1, {}, Write(0x08000000, 1), false},
        {"a write into the erased area", 1, {Erase(0x08000000)}, Write(0x08000038, 1), true},
        {"the last chunk of the area", 1, {Erase(0x08000000)}, Write(0x08008000 - 56, 1), true},
        {"a chunk across the area's end with data past it",
         1,
         {Erase(0x08000000)},
         Write(0x08008000 - 28, 1),
         false},
        {"a chunk across the area's end padded with 0xFF",
         1,
         {Erase(0x08000000)},
         Write(0x08008000 - 28, 0xFF),
         true},
        {"a chunk past the area", 1, {Erase(0x08000000)}, Write(0x08008000, 0xFF), false},
        {"a write into the other area", 0, {Erase(0x08008000)}, Write(0x08000000, 1), false},
        {"a length above 56", 0, {Erase(0x08008000)}, Write(0x08008000, 1, 57), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerModel model(Config(c.mode));
        for (const Report &r : c.before)
            model.handle(r);
        // Drains the log lines left by construction and setup, so that the single line expected
        // after a refusal belongs to the request under test.
        model.takeNotes();
        const std::vector<Report> out = model.handle(c.request);
        // A refusal is silence, not an error report. The assertion also guards out[0] below
        // against an empty vector.
        ASSERT_EQ(out.size(), c.answered ? 1u : 0u);
        if (c.answered)
            EXPECT_EQ(out[0], c.request) << "echoed";
        else
            EXPECT_EQ(model.takeNotes().size(), 1u) << "a refusal leaves a log line";
    }
}

TEST(SimFlash, EraseAndWriteChangeTheFlash)
{
    ControllerModel model(Config(0));
    model.handle(Erase(0x08008000));
    std::vector<std::uint8_t> flash = model.flash();
    EXPECT_EQ(flash[0xFFE8], 0xFF) << "the Boot tag is erased";
    EXPECT_EQ(flash[0x7FEC + 3], 0x10) << "the App area is untouched";
    // The chunk covers offsets 0x8038 to 0x806F; the checks below look at both ends and at the
    // bytes just outside, which must still be erased.
    model.handle(Write(0x08008038, 0x5A));
    // The local vector is a copy, so it has to be fetched again after each write.
    flash = model.flash();
    EXPECT_EQ(flash[0x8037], 0xFF);
    EXPECT_EQ(flash[0x8038], 0x5A);
    EXPECT_EQ(flash[0x8038 + 55], 0x5A);
    EXPECT_EQ(flash[0x8038 + 56], 0xFF);

    // The chunk across the end writes its part inside, nothing of the next area.
    Report last = Write(0x0800FFF8, 0xFF);
    // From 0x0800FFF8 eight bytes fit before the area ends at 0x0800FFFF. These get 0x77; the
    // other 48 stay 0xFF, which lets the chunk pass as padding. The erase at the top of the test
    // still covers this second write.
    for (int i = 0; i < 8; ++i)
        last[8 + i] = 0x77;
    ASSERT_EQ(model.handle(last).size(), 1u);
    flash = model.flash();
    EXPECT_EQ(flash[0xFFF8], 0x77);
    EXPECT_EQ(flash[0xFFFF], 0x77);
}

TEST(SimFlash, RestartsSwitchTheProgram)
{
    ControllerModel model(Config(0));
    EXPECT_FALSE(model.takeRestart());
    // A restart command gets no reply. The model instead holds the delay for its caller to collect
    // with takeRestart, which yields it a single time.
    EXPECT_TRUE(model.handle(Rq(cmd::StartBoot)).empty());
    EXPECT_EQ(model.takeRestart(), 150.0);
    EXPECT_FALSE(model.takeRestart()) << "once";
    EXPECT_EQ(model.handle(Rq(cmd::GetInfo)).at(0)[3], 1);

    // A boot loader that has erased the App stays after RESET_MK.
    model.handle(Erase(0x08000000));
    model.handle(Rq(cmd::ResetMk));
    EXPECT_TRUE(model.takeRestart());
    EXPECT_EQ(model.handle(Rq(cmd::GetInfo)).at(0)[3], 1);
    EXPECT_TRUE(model.handle(Write(0x08000000, 1)).empty()) << "a restart forgets the erase";

    // Once the App carries its tag again, RESET_MK starts it.
    model.handle(Erase(0x08000000));
    // The chunk starts at 0x08007FC8, so data byte 56 - 20 = 36 lands on 0x08007FEC, where the App
    // tag begins. Byte 39 is the top byte of the chip code and receives 0x10.
    Report tag = Write(0x08008000 - 56, 0x00);
    tag[8 + 56 - 20] = 0x00; // chip code 0x10300000 at 0x08007FEC: not erased
    tag[8 + 56 - 17] = 0x10;
    ASSERT_EQ(model.handle(tag).size(), 1u);
    model.handle(Rq(cmd::ResetMk));
    // The program has switched although takeRestart was not called after this reset: collecting
    // the delay is not what changes the mode.
    EXPECT_EQ(model.handle(Rq(cmd::GetInfo)).at(0)[3], 0);
}

TEST(SimFlash, Faults)
{
    {
        SCOPED_TRACE("the second write reply is dropped, the third echoes a wrong address");
        ControllerModel model(Config(0));
        FlashFaults f;
        // Writes are counted from 1, and each fault hits the one write with its number: the fourth
        // below is answered normally. The addresses advance by 0x38, the 56 bytes of a chunk.
        f.dropWriteReply = 2;
        f.wrongEchoWrite = 3;
        model.setFlashFaults(f);
        model.handle(Erase(0x08008000));
        EXPECT_EQ(model.handle(Write(0x08008000, 1)).size(), 1u);
        EXPECT_TRUE(model.handle(Write(0x08008038, 2)).empty());
        EXPECT_EQ(model.flash()[0x8038], 2) << "written all the same";
        const std::vector<Report> third = model.handle(Write(0x08008070, 3));
        ASSERT_EQ(third.size(), 1u);
        // The wrong echo is the requested address plus one, 0x08008071 for 0x08008070.
        EXPECT_EQ(GetU32(third[0], 4), 0x08008071u);
        EXPECT_EQ(model.handle(Write(0x080080A8, 4)).size(), 1u);
    }
    {
        SCOPED_TRACE("a stalled erase");
        ControllerModel model(Config(0));
        FlashFaults f;
        f.stallErase = true;
        model.setFlashFaults(f);
        EXPECT_TRUE(model.handle(Erase(0x08008000)).empty());
        // The top byte of the Boot tag's first word serves as the probe: it is not 0xFF in a fresh
        // flash and becomes 0xFF once the area is erased.
        EXPECT_NE(model.flash()[0xFFE8 + 3], 0xFF) << "nothing erased";
    }
    {
        SCOPED_TRACE("an erase answered with zeros after its code");
        ControllerModel model(Config(0));
        FlashFaults f;
        f.zeroEraseReply = true;
        model.setFlashFaults(f);
        const std::vector<Report> reply = model.handle(Erase(0x08008000));
        ASSERT_EQ(reply.size(), 1u);
        Report zeroed{};
        zeroed[1] = 0x16;
        EXPECT_EQ(reply[0], zeroed);
        EXPECT_EQ(model.flash()[0xFFE8 + 3], 0xFF) << "erased all the same";
        EXPECT_EQ(model.handle(Write(0x08008000, 1)).size(), 1u) << "and writable";
    }
}

TEST(SimFlash, OptionsAndRawImages)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--flash-in", "a.bin", "--flash-out", "b.bin", "--restart-delay", "40",
                                 "--flash-drop-reply", "3", "--flash-wrong-echo", "4", "--flash-stall-erase",
                                 "--flash-zero-erase-reply"},
                                o, &error))
        << error;
    EXPECT_EQ(o.flashInPath, "a.bin");
    EXPECT_EQ(o.flashOutPath, "b.bin");
    EXPECT_EQ(o.model.restartDelayMs, 40);
    EXPECT_EQ(o.flashFaults.dropWriteReply, 3);
    EXPECT_EQ(o.flashFaults.wrongEchoWrite, 4);
    EXPECT_TRUE(o.flashFaults.stallErase);
    EXPECT_TRUE(o.flashFaults.zeroEraseReply);
    // Write numbers start at 1, so 0 names no write and is rejected.
    EXPECT_FALSE(ParseSimOptions({"--flash-drop-reply", "0"}, o, &error));

    const std::string path = ::testing::TempDir() + "/zrm-sim-flash.bin";
    std::vector<std::uint8_t> flash(kFlashSize, 0x33);
    ASSERT_TRUE(WriteFlashImage(path, flash, &error)) << error;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(ReadFlashImage(path, back, &error)) << error;
    EXPECT_EQ(back, flash);
    // Writing takes an image of any length given here; the size check is on reading, and its
    // message must state the length found.
    ASSERT_TRUE(WriteFlashImage(path, std::vector<std::uint8_t>(100, 0), &error));
    EXPECT_FALSE(ReadFlashImage(path, back, &error));
    EXPECT_NE(error.find("100 bytes"), std::string::npos) << error;
}

TEST(SimFlash, TcpRestartClosesTheLinkAndComesBackInTheBootLoader)
{
    ControllerModel model(Config(0));
    SimServer server(model);
    std::string error;
    // Port 0 lets the system pick a free port, which port() then reports.
    ASSERT_TRUE(server.start(0, &error)) << error;
    simtest::TestClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.send(Rq(cmd::StartBoot)));
    ASSERT_TRUE(server.waitForClosedConnections(1, 3000));
    simtest::TestClient early;
    // This attempt has to fall inside the 150 ms restart delay that begins around the close; a
    // much shorter delay in Config could let it connect.
    EXPECT_FALSE(early.connect(server.port())) << "refused while restarting";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    simtest::TestClient later;
    // Polls every 20 ms until the server accepts again or three seconds have passed; isOpen below
    // tells the two outcomes apart.
    while (!later.connect(server.port()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(later.isOpen());
    ASSERT_TRUE(later.send(Rq(cmd::GetInfo)));
    std::uint8_t buf[64];
    std::size_t got = 0;
    // TCP is a byte stream and may deliver the 64-byte report in pieces, so reading goes on until
    // it is whole.
    while (got < 64) {
        const int n = later.recvSome(buf + got, 64 - got, 2000);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(buf[1], cmd::GetInfo);
    EXPECT_EQ(buf[3], 1);
    server.stop();
}

// Shared by the callbacks, which append and notify, and the test, which waits on changed. The
// mutex guards both vectors.
struct HidEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;
    std::vector<Report> packets;
};

TEST(SimFlash, HidRestartUnplugsAndPlugsTheDeviceBackIn)
{
    // Timing and backend are process-wide settings, so both are put back at the end for the tests
    // that follow. The short pauses keep reconnecting well within the five-second waits.
    tarnis::Timing t = tarnis::timing();
    t.retryPauseMs = 50;
    t.pauseStepMs = 10;
    t.hidReadSliceMs = 10;
    tarnis::setTiming(t);
    auto backend = std::make_shared<tarnis::ScriptedHidBackend>();
    tarnis::setHidBackend(backend);
    ControllerModel model(Config(0));
    HidEvents ev;
    {
        SimHidAdapter adapter(model, *backend);
        // The callbacks capture nothing, so they convert to plain function pointers; the HidEvents
        // object reaches them through the user pointer.
        auto onData = [](const std::uint8_t *data, int, void *user) {
            auto *e = static_cast<HidEvents *>(user);
            std::lock_guard lock(e->mutex);
            e->packets.push_back(ReportFrom(data));
            e->changed.notify_all();
        };
        auto onStatus = [](const RouteStatusInfo *s, void *user) {
            auto *e = static_cast<HidEvents *>(user);
            std::lock_guard lock(e->mutex);
            e->events.push_back(s->Event);
            e->changed.notify_all();
        };
        TRouteHandle link = route_init(ROUTE_TRANSPORT_HID, "0462:573C", onData, onStatus, &ev);
        ASSERT_NE(link, nullptr);
        // The condition runs with ev.mutex held, so it may read the vectors directly but must not
        // lock the mutex itself.
        auto waitFor = [&](const std::function<bool()> &done) {
            std::unique_lock lock(ev.mutex);
            return ev.changed.wait_for(lock, std::chrono::seconds(5), done);
        };
        auto count = [&](int e) { return std::count(ev.events.begin(), ev.events.end(), e); };
        ASSERT_TRUE(waitFor([&] { return count(100) == 1; }));
        const Report reset = Rq(cmd::StartBoot);
        EXPECT_EQ(route_send(link, reset.data(), 64), 64);
        EXPECT_TRUE(waitFor([&] { return count(101) >= 1; })) << "the device went away";
        // Events accumulate and the first 100 is still counted, so one further 100 or a 501 brings
        // the sum to 2.
        ASSERT_TRUE(waitFor([&] { return count(100) + count(501) >= 2; })) << "and came back";
        const Report info = Rq(cmd::GetInfo);
        EXPECT_EQ(route_send(link, info.data(), 64), 64);
        // StartBoot is never answered, so the first packet to arrive is the GetInfo reply.
        ASSERT_TRUE(waitFor([&] { return !ev.packets.empty(); }));
        EXPECT_EQ(ev.packets.back()[3], 1);
        // The link is closed while the adapter and ev still exist, since its callbacks write into
        // ev.
        route_close(link);
    }
    tarnis::setHidBackend(nullptr);
    tarnis::resetTiming();
}

} // namespace
