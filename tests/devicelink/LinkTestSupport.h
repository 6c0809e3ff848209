// Fixtures for the device-link tests: a recorder of every callback of a link, short
// library timings, and a loopback TCP peer.
#pragma once

#include "TarnisTesting.h"
#include "tarnis.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

// One status report as four numbers, compared as a whole, so a test can match an exact sequence of
// reports.
struct Tuple
{
    std::int32_t state, event, error, sysError;
    bool operator==(const Tuple &o) const
    {
        return state == o.state && event == o.event && error == o.error && sysError == o.sysError;
    }
};

// GoogleTest picks this up by argument lookup, so a failed comparison prints as (1, 2, 0, 0)
// instead of raw bytes.
inline std::ostream &operator<<(std::ostream &os, const Tuple &t)
{
    return os << "(" << t.state << ", " << t.event << ", " << t.error << ", " << t.sysError << ")";
}

using Packet = std::array<std::uint8_t, 64>;

// Everything a link reported, in order, with the thread it came on.
class Recorder
{
public:
    struct Entry
    {
        Tuple tuple;
        std::thread::id thread;
    };

    static void onData(const std::uint8_t *data, int len, void *user)
    {
        // The user pointer is the Recorder that open() handed to route_init; it has to outlive
        // every callback of the link.
        auto *self = static_cast<Recorder *>(user);
        std::function<void()> hook;
        {
            std::lock_guard lock(self->mutex_);
            Packet p{};
            EXPECT_EQ(len, 64);
            std::copy(data, data + 64, p.begin());
            self->packets_.push_back(p);
            self->changed_.notify_all();
            // Copied under the lock but called after it is released: the mutex is not recursive,
            // so a hook that calls packets() or setDataHook() would otherwise deadlock.
            hook = self->dataHook_;
        }
        if (hook)
            hook();
    }

    static void onStatus(const RouteStatusInfo *s, void *user)
    {
        auto *self = static_cast<Recorder *>(user);
        std::lock_guard lock(self->mutex_);
        self->entries_.push_back({Tuple{s->State, s->Event, s->Error, s->SysError}, std::this_thread::get_id()});
        self->changed_.notify_all();
    }

    // Runs on the worker after each packet is recorded.
    void setDataHook(std::function<void()> hook)
    {
        std::lock_guard lock(mutex_);
        dataHook_ = std::move(hook);
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<Tuple> tuples() const
    {
        std::vector<Tuple> out;
        // entries() takes the lock and returns a copy; locking here as well would deadlock.
        for (const Entry &e : entries())
            out.push_back(e.tuple);
        return out;
    }
    std::vector<Packet> packets() const
    {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // Tuples without the send and receive confirmations (1, 1) and (1, 2).
    std::vector<Tuple> connectionTuples() const
    {
        std::vector<Tuple> out;
        for (const Tuple &t : tuples())
            if (!(t.state == 1 && (t.event == 1 || t.event == 2)))
                out.push_back(t);
        return out;
    }

    // Waits until pred(tuples) holds; false after the timeout.
    bool waitFor(const std::function<bool(const std::vector<Tuple> &)> &pred,
                 std::chrono::milliseconds timeout = 10s) const
    {
        std::unique_lock lock(mutex_);
        // pred is tested before the first wait, so reports already recorded count. It runs with
        // the mutex held and must use the vector it is given, not tuples() or count().
        return changed_.wait_for(lock, timeout, [&] {
            std::vector<Tuple> t;
            for (const Entry &e : entries_)
                t.push_back(e.tuple);
            return pred(t);
        });
    }
    // Waits until tuple has been reported `times` times.
    bool waitForTuple(const Tuple &tuple, int times = 1, std::chrono::milliseconds timeout = 10s) const
    {
        // Counts from the start of the recording, not from this call: if the tuple has come once
        // already, times = 1 returns at once, and waiting for the next one takes times = 2.
        return waitFor([&](const std::vector<Tuple> &t) { return std::count(t.begin(), t.end(), tuple) >= times; },
                       timeout);
    }
    bool waitForPackets(std::size_t n, std::chrono::milliseconds timeout = 10s) const
    {
        std::unique_lock lock(mutex_);
        // n is likewise the total since the Recorder was made, not the number of further packets.
        return changed_.wait_for(lock, timeout, [&] { return packets_.size() >= n; });
    }

private:
    // Mutable, as the const readers and waits have to lock it too.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::vector<Packet> packets_;
    std::function<void()> dataHook_;
};

inline TRouteHandle open(int transport, const std::string &config, Recorder &rec)
{
    return route_init(transport, config.c_str(), &Recorder::onData, &Recorder::onStatus, &rec);
}

inline Packet makePacket(std::uint8_t seed)
{
    Packet p{};
    // Consecutive bytes that wrap at 256: seed 250 gives 250 to 255, then 0 up to 57. Different
    // seeds give packets that differ in every byte.
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t(seed + i);
    return p;
}

// Short timings so retries and deadlines pass quickly; every test ends with all
// workers gone.
class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tarnis::Timing t;
        t.retryPauseMs = 100;
        t.pauseStepMs = 10;
        t.connectTimeoutMs = 1000;
        t.connectSliceMs = 10;
        t.closeWaitMs = 5000;
        t.sendTimeoutMs = 300;
        t.hidReadSliceMs = 10;
        tarnis::setTiming(t);
    }
    void TearDown() override
    {
        // Polls for up to 10 s, twice the closeWaitMs of SetUp, and goes on as soon as no worker
        // is left. The timings and the HID backend are put back only after this wait, so that
        // finishing workers keep the test's settings.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (tarnis::liveWorkers() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        // EXPECT rather than ASSERT: a leftover worker fails the test, but the resets below still
        // run and the next test does not inherit this one's settings.
        EXPECT_EQ(tarnis::liveWorkers(), 0);
        tarnis::resetTiming();
        tarnis::setHidBackend(nullptr);
    }
};

} // namespace linktest
