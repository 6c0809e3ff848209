// The main window against a slow controller (the simulator answering every
// report late) and against one that stops reading: no backlog builds at the
// simulator, a jog click and a timed laser flash arrive when given and the
// flash lasts what was chosen, and two silent seconds show the controller as
// not answering until its first reply.
#include "SimWindowFixture.h"

#include "ControllerModel.h"
#include "McuCommands.h"
#include "ReportLog.h"
#include "SimServer.h"
#include "Unit1Link.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace zrm;

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// What the simulator read, when, in order.
struct TRead {
    Clock::time_point at;
    std::uint8_t code;
    std::vector<std::uint8_t> data;
    std::int32_t i32(std::size_t at) const
    {
        return std::int32_t(std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                            std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24);
    }
    std::int16_t i16(std::size_t at) const { return std::int16_t(data[at] | data[at + 1] << 8); }
};

class SlowControllerBase : public zrmtest::SimWindowTest
{
protected:
    void startOn(const zrmsim::Faults &faults)
    {
        log.setSink([this](const std::string &line) {
            if (line.find("\"dir\":\"rx\"") == std::string::npos)
                return;
            const auto at = line.find("\"data\":\"");
            if (at == std::string::npos)
                return;
            TRead r{Clock::now(), 0, {}};
            for (std::size_t i = 0; i < 64; ++i)
                r.data.push_back(std::uint8_t(std::stoi(line.substr(at + 8 + 2 * i, 2), nullptr, 16)));
            r.code = r.data[1];
            std::lock_guard lock(mutex);
            reads.push_back(std::move(r));
        });
        startSimulator(&log);
        server->setFaults(faults);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
        // Every report the program hands to the link.
        TRouteApi api;
        api.send = [this](TRouteHandle h, const std::uint8_t *d, int len) {
            const int n = route_send(h, d, len);
            if (n == len)
                ++sent;
            return n;
        };
        binding = std::make_shared<TLinkJogBinding>(api);
        startWindow(binding).show();
    }
    // Reports sent by the program that the simulator has not read yet.
    int waiting()
    {
        std::lock_guard lock(mutex);
        return sent.load() - int(reads.size());
    }
    // Waits for pred, noting the largest number of reports waiting meanwhile.
    bool waitWatching(const std::function<bool()> &pred, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                maxWaiting = std::max(maxWaiting, waiting());
                return pred();
            },
            timeoutMs);
    }
    void watchFor(int ms)
    {
        waitWatching([] { return false; }, ms);
    }
    std::vector<TRead> readsSince(Clock::time_point t0)
    {
        std::lock_guard lock(mutex);
        std::vector<TRead> out;
        for (const TRead &r : reads)
            if (r.at >= t0)
                out.push_back(r);
        return out;
    }
    QString status() const { return text("spSkinStatusPanel4"); }

    zrmsim::ReportLog log;
    std::mutex mutex;
    std::vector<TRead> reads;
    std::atomic<int> sent{0};
    int maxWaiting = 0;
    std::shared_ptr<TLinkJogBinding> binding;
};

class SlowController : public SlowControllerBase, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_P(SlowController, NoBacklogAJogArrivesWhenClickedAndAFlashLastsWhatWasChosen)
{
    const int latency = GetParam();
    zrmsim::Faults faults;
    faults.latencyMs = latency;
    startOn(faults);
    TForm1 &f = *form;
    // Identified, the tuning tables sent: the poll cycles.
    ASSERT_TRUE(waitWatching(
        [&] { return f.MachineLink()->McuIdentified() && f.TimUdateDataHID->isActive(); }, 30000));
    watchFor(3000);
    EXPECT_LE(maxWaiting, 3) << "reports waiting unread at the simulator";
    EXPECT_EQ(status(), f.GetTextOrDefault("TCP_Connected")) << "slow, but answering";

    // A click on the right jog button, as a hand gives it.
    auto *right = f.Control<QPushButton>("ButtonMuveRIGHT");
    ASSERT_TRUE(right->isEnabled());
    const int stepX = f.Control<QSlider>("TBarJampX")->value();
    const int x0 = f.MachineLink()->ReportBuffers[Cmd::SET_X].GetI32(SetX::Position);
    const Clock::time_point click = Clock::now();
    QTest::mousePress(right, Qt::LeftButton);
    QTest::qWait(60);
    QTest::mouseRelease(right, Qt::LeftButton);
    std::optional<TRead> jog;
    const auto jogRead = [&] {
        for (const TRead &r : readsSince(click))
            if (r.code == Cmd::SET_X && r.data[SetX::Move] == 1 && r.i32(SetX::Target) == x0 + stepX) {
                jog = r;
                return true;
            }
        return false;
    };
    ASSERT_TRUE(waitWatching(jogRead, 10000)) << "the jog never arrived";
    // Within the latency (the report the simulator was answering) and a tick,
    // with room for a loaded machine.
    RecordProperty("jog_ms", int(msSince(click, jog->at)));
    EXPECT_LT(msSince(click, jog->at), latency + 400.0);
    ASSERT_TRUE(waitWatching([&] { return model->state().x.position == x0 + stepX; }, 10000));

    // A 500 ms test flash.
    f.Control<QSlider>("TrackBarLazerPower")->setValue(40);
    f.Control<QComboBox>("CBoxFlashLazer")->setCurrentIndex(0);
    const Clock::time_point flash = Clock::now();
    QTest::mouseClick(f.Control<QPushButton>("ButtonFlashLazer"), Qt::LeftButton);
    std::vector<TRead> after;
    const auto onAndOff = [&] {
        after = readsSince(flash);
        int on = -1;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].code != Cmd::SET_LASER)
                continue;
            if (on < 0 && after[i].i16(4) > 0)
                on = int(i);
            else if (on >= 0 && after[i].i16(4) == 0)
                return std::make_pair(on, int(i));
        }
        return std::make_pair(on, -1);
    };
    ASSERT_TRUE(waitWatching([&] { return onAndOff().second >= 0; }, 10000)) << "no laser-off";
    const auto [on, off] = onAndOff();
    EXPECT_LT(msSince(flash, after[std::size_t(on)].at), latency + 400.0) << "the laser-on arrives when clicked";
    const double onTime = msSince(after[std::size_t(on)].at, after[std::size_t(off)].at);
    RecordProperty("flash_on_ms", int(onTime));
    EXPECT_GE(onTime, 400.0);
    EXPECT_LE(onTime, 600.0 + latency + 150.0) << "one latency at most, and room for a loaded machine";
    EXPECT_EQ(off, on + 1) << "nothing reached the controller between the laser-on and its laser-off";

    // The poll runs again after the flash; still no backlog.
    ASSERT_TRUE(waitWatching([&] { return f.TimUdateDataHID->isActive(); }, 5000));
    const int params = model->state().paramReports;
    ASSERT_TRUE(waitWatching([&] { return model->state().paramReports > params; }, 10000));
    RecordProperty("max_waiting", maxWaiting);
    EXPECT_LE(maxWaiting, 3);
}

INSTANTIATE_TEST_SUITE_P(Latency, SlowController, ::testing::Values(200, 50),
                         [](const ::testing::TestParamInfo<int> &p) { return "ms" + std::to_string(p.param); });

TEST_F(SlowControllerBase, AControllerThatStopsReadingIsShownAsNotAnsweringAndNothingPilesUp)
{
    zrmsim::Faults faults;
    faults.stall = true;
    startOn(faults);
    TForm1 &f = *form;
    // The connection is made; the controller reads nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->ControllerOnline(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == f.GetTextOrDefault("TCP_NotAnswering"); }, 10000))
        << status().toStdString();
    const int sentThen = sent.load();
    EXPECT_LE(sentThen, 3);
    QTest::qWait(2500);
    EXPECT_EQ(sent.load(), sentThen) << "nothing more sent while it does not answer";
    EXPECT_TRUE(f.MachineLink()->ControllerOnline()) << "the link stays open";

    // It reads again: its first reply brings the status back, the poll goes on.
    server->setFaults({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == f.GetTextOrDefault("TCP_Connected"); }, 10000))
        << status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->McuIdentified(); }, 15000));
}
