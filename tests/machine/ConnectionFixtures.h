#pragma once
// Fixtures for the link-change tests: a scripted device link that keeps the
// callbacks of every link it opened (so an old link can still speak), counts the
// links open at once, and can hold an init until the test lets it go; and a
// reconnect timer on a clock driven by hand.
#include "MachineLink.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace conntest {

using namespace zrm;

class ScriptLink {
public:
    struct Opened {
        TRouteHandle handle;
        int transport;
        QByteArray config;
        TRouteDataCallback onData;
        TRouteStatusCallback onStatus;
        void *user;
    };

    TRouteApi Api()
    {
        TRouteApi api;
        api.init = [this](int transport, const char *config, TRouteDataCallback onData,
                          TRouteStatusCallback onStatus, void *user) -> TRouteHandle {
            {
                std::unique_lock lock(m_mutex);
                ++m_initsStarted;
                m_cv.notify_all();
                m_cv.wait(lock, [this] { return !m_holdInit; });
                if (m_failInit)
                    return nullptr;
                const auto h = reinterpret_cast<TRouteHandle>(++m_next);
                m_opened.push_back({h, transport, QByteArray(config), onData, onStatus, user});
                m_open[h] = m_opened.size() - 1;
                m_maxOpen = std::max(m_maxOpen, int(m_open.size()));
                return h;
            }
        };
        api.send = [this](TRouteHandle h, const std::uint8_t *data, int len) -> int {
            std::lock_guard lock(m_mutex);
            if (!m_open.count(h))
                ++m_sendsOnClosed;
            ++m_sends;
            if (data && len > 0)
                m_sent.push_back(TMcuReport::FromBytes(data, std::size_t(len)));
            return len == 64 ? 64 : -1;
        };
        api.close = [this](TRouteHandle h) {
            Opened o{};
            bool report = false;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_open.find(h);
                if (it != m_open.end()) {
                    o = m_opened[it->second];
                    report = m_endOnClose;
                }
            }
            // As a connected TCP link does: its end is reported inside the close.
            if (report) {
                const RouteStatusInfo s{0, 101, 407, 0};
                o.onStatus(&s, o.user);
            }
            std::lock_guard lock(m_mutex);
            if (!m_open.erase(h))
                ++m_badCloses; // closed twice, or never opened
            m_closed.push_back(h);
        };
        return api;
    }

    // Calls the status callback of the i-th link opened (the last one for -1);
    // only for a link that is still open, as the library never calls back later.
    void Status(int i, int event, int error = 0)
    {
        Opened o = at(i);
        const RouteStatusInfo s{event == 100 ? 1 : 0, event, error, 0};
        o.onStatus(&s, o.user);
    }
    void Data(int i, const TMcuReport &r)
    {
        Opened o = at(i);
        o.onData(r.data(), 64, o.user);
    }

    // While held, init waits (on whatever thread calls it) until released.
    void HoldInit(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_holdInit = hold;
        m_cv.notify_all();
    }
    bool WaitInitStarted(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_initsStarted >= n; });
    }
    // Every close reports the link's end (Event 101) before it returns.
    void ReportEndOnClose(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_endOnClose = on;
    }
    void FailInit(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failInit = fail;
    }

    std::vector<Opened> OpenedLinks()
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    // Every report sent, in order; Take empties the record.
    std::vector<TMcuReport> TakeSent()
    {
        std::lock_guard lock(m_mutex);
        std::vector<TMcuReport> out;
        out.swap(m_sent);
        return out;
    }
    std::vector<QByteArray> Configs()
    {
        std::vector<QByteArray> out;
        for (const Opened &o : OpenedLinks())
            out.push_back(o.config);
        return out;
    }
    int OpenNow()
    {
        std::lock_guard lock(m_mutex);
        return int(m_open.size());
    }
    int MaxOpen()
    {
        std::lock_guard lock(m_mutex);
        return m_maxOpen;
    }
    int BadCloses()
    {
        std::lock_guard lock(m_mutex);
        return m_badCloses;
    }
    int SendsOnClosed()
    {
        std::lock_guard lock(m_mutex);
        return m_sendsOnClosed;
    }
    std::vector<TRouteHandle> Closed()
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    Opened at(int i)
    {
        std::lock_guard lock(m_mutex);
        return i < 0 ? m_opened.back() : m_opened.at(std::size_t(i));
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Opened> m_opened;
    std::map<TRouteHandle, std::size_t> m_open;
    std::vector<TRouteHandle> m_closed;
    std::vector<TMcuReport> m_sent;
    std::uintptr_t m_next = 0x1000;
    int m_maxOpen = 0;
    int m_badCloses = 0;
    int m_sends = 0;
    int m_sendsOnClosed = 0;
    int m_initsStarted = 0;
    bool m_holdInit = false;
    bool m_failInit = false;
    bool m_endOnClose = false;
};

// A one-shot timer on a hand-driven clock.
class ManualTimer {
public:
    explicit ManualTimer(int intervalMs) : m_interval(intervalMs) {}

    std::function<void()> onTimeout;

    void Restart()
    {
        m_active = true;
        m_due = m_now + m_interval;
        ++m_restarts;
    }
    void Stop() { m_active = false; }
    bool Active() const { return m_active; }
    int Restarts() const { return m_restarts; }
    long long Now() const { return m_now; }

    // Moves the clock on by ms, firing when the deadline is passed.
    void Advance(long long ms)
    {
        const long long end = m_now + ms;
        while (m_active && m_due <= end) {
            m_now = m_due;
            m_active = false; // the handler restarts it when it wants to
            if (onTimeout)
                onTimeout();
        }
        m_now = end;
    }

private:
    int m_interval;
    long long m_now = 0;
    long long m_due = 0;
    bool m_active = false;
    int m_restarts = 0;
};

} // namespace conntest
