// The model behind tarnis's scripted HID backend, driven through the link's own
// C interface as the program drives it.
#include "SimHidAdapter.h"

#include "TarnisTesting.h"
#include "tarnis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace zrmsim;

namespace {

// Shared between the two link callbacks and the test body. Both vectors only grow, and each access
// has to hold the mutex; the callbacks notify after appending so that a waiting test wakes at
// once.
struct LinkEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;
    std::vector<Report> packets;

    // The predicate runs with the mutex held, so it reads the vectors freely but must not lock the
    // mutex itself. It is tested before the first sleep, so an event that came earlier still
    // counts; the result is false when the time runs out.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    // Takes no lock of its own; the calls here sit inside waitFor predicates, which already hold
    // it.
    bool hasEvent(int e)
    {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

void OnData(const std::uint8_t *data, int len, void *user)
{
    auto *ev = static_cast<LinkEvents *>(user);
    // A failed assertion only leaves this callback, so a packet of another length is not stored
    // and the waiting exchange() times out as well.
    ASSERT_EQ(len, 64);
    std::lock_guard lock(ev->mutex);
    ev->packets.push_back(ReportFrom(data));
    ev->changed.notify_all();
}

void OnStatus(const RouteStatusInfo *status, void *user)
{
    auto *ev = static_cast<LinkEvents *>(user);
    std::lock_guard lock(ev->mutex);
    ev->events.push_back(status->Event);
    ev->changed.notify_all();
}

Report Rq(std::uint8_t code)
{
    Report r{};
    r[1] = code;
    return r;
}

class SimHidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarnis::Timing t = tarnis::timing();
        t.retryPauseMs = 50;
        t.pauseStepMs = 10;
        t.hidReadSliceMs = 10;
        tarnis::setTiming(t);
        backend = std::make_shared<tarnis::ScriptedHidBackend>();
        // The backend has to be installed before route_init, which opens the device through it.
        tarnis::setHidBackend(backend);
        adapter = std::make_unique<SimHidAdapter>(model, *backend);
        link = route_init(ROUTE_TRANSPORT_HID, "0462:573C", OnData, OnStatus, &ev);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(ev.waitFor([&] { return ev.hasEvent(100); })) << "the device was not opened";
    }
    void TearDown() override
    {
        route_close(link);
        adapter.reset();
        tarnis::setHidBackend(nullptr);
        tarnis::resetTiming();
    }

    // Sends one packet and waits for the next one to arrive.
    Report exchange(const Report &rq)
    {
        std::size_t before;
        {
            // Counted before the send, because a reply that arrives before the wait begins would
            // otherwise be taken for an old one.
            std::lock_guard lock(ev.mutex);
            before = ev.packets.size();
        }
        EXPECT_EQ(route_send(link, rq.data(), 64), 64);
        EXPECT_TRUE(ev.waitFor([&] { return ev.packets.size() > before; }));
        std::lock_guard lock(ev.mutex);
        return ev.packets.size() > before ? ev.packets[before] : Report{};
    }

    ControllerModel model;
    std::shared_ptr<tarnis::ScriptedHidBackend> backend;
    std::unique_ptr<SimHidAdapter> adapter;
    LinkEvents ev;
    TRouteHandle link = nullptr;
};

TEST_F(SimHidTest, AnswersTheLinkWithTheHidFraming)
{
    ControllerModel reference;
    EXPECT_EQ(exchange(Rq(0x15)), reference.handle(Rq(0x15)).front());

    // What reached the device: report ID 0, then the packet's bytes 1..63, then the pad.
    const auto written = adapter->device()->written();
    ASSERT_FALSE(written.empty());
    ASSERT_EQ(written.front().size(), 65u);
    EXPECT_EQ(written.front()[0], 0);
    EXPECT_EQ(written.front()[1], 0x15);
    EXPECT_EQ(written.front()[64], 0);

    Report speed = Rq(0x18);
    speed[63] = 0xA5;
    EXPECT_EQ(exchange(speed), speed) << "the last byte survives both directions";
    EXPECT_EQ(model.state().received[0x18], 1);
}

TEST_F(SimHidTest, UnpluggingLosesTheLinkAndEndsTheJog)
{
    Report jog = Rq(0x24);
    jog[48] = 1;
    exchange(jog);
    EXPECT_EQ(model.state().x.jog, 1);

    adapter->plugOut();
    EXPECT_TRUE(ev.waitFor([&] { return ev.hasEvent(101); }));
    EXPECT_EQ(model.state().x.jog, 0);

    adapter->plugIn();
    // Code 501 differs from the 100 of SetUp, which is still in the list and would satisfy the
    // wait at once. There is no second route_init: the same handle works again.
    ASSERT_TRUE(ev.waitFor([&] { return ev.hasEvent(501); }));
    EXPECT_EQ(exchange(Rq(0x15))[1], 0x15);
}

} // namespace
