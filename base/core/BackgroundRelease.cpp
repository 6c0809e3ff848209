/*
 * Frees large objects on one worker thread, so that the caller pays for little more than a queue
 * push. Objects enter through QueueRelease, wait first in, first out, and are dropped by the
 * worker after giving back their pages. One mutex guards the queue, both counters and the ending
 * flag, but is not held while an object is dropped.
 */
#include "BackgroundRelease.h"

#include "PreviewPyramid.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace zrm
{

namespace
{

class TReleaseThread
{
public:
    // The worker leaves its loop only with an empty queue, so the join also waits for everything
    // still queued.
    ~TReleaseThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Queue(std::unique_ptr<detail::TReleased> held)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Started with the first object and under the lock, so two callers can't start two
            // threads.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_queue.push_back(std::move(held));
            ++m_queued;
        }
        m_wake.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Fixes the goal at entry: with 5 queued and 3 dropped this waits for two more, and later
        // objects don't prolong it.
        const unsigned long long target = m_queued;
        m_done.wait(lock, [&] { return m_dropped >= target || !m_thread.joinable(); });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return; // ending, nothing left
            std::unique_ptr<detail::TReleased> held = std::move(m_queue.front());
            m_queue.pop_front();
            // Unlocked so that Queue doesn't block during a slow release. The count rises only
            // after the reset, so Wait can't return before the object is gone.
            lock.unlock();
            held->GiveBackPages();
            held.reset();
            lock.lock();
            ++m_dropped;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::unique_ptr<detail::TReleased>> m_queue;
    unsigned long long m_queued = 0, m_dropped = 0;
    bool m_ending = false;
    std::thread m_thread;
};

TReleaseThread &releaseThread()
{
    static TReleaseThread thread;
    return thread;
}

} // namespace

void detail::GiveBackPages(QImage &image)
{
    // Only an image alone in its own mapping (large blocks always are) and held by
    // nothing else: its whole pages, inside the block, in slices of 16 MB.
    constexpr qint64 kLarge = qint64(64) << 20, kSlice = qint64(16) << 20;
    if (image.sizeInBytes() < kLarge || !image.isDetached())
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(image.constBits());
    // Start rounds up and end rounds down, so no page shared with neighbouring data is discarded:
    // with 4096-byte pages, begin 5000 gives first 8192.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + std::uintptr_t(image.sizeInBytes())) / page * page;
    for (std::uintptr_t at = first; at < last; at += std::uintptr_t(kSlice)) {
        const std::size_t length = std::size_t(std::min<std::uintptr_t>(last - at, std::uintptr_t(kSlice)));
        madvise(reinterpret_cast<void *>(at), length, MADV_DONTNEED);
    }
}

void detail::GiveBackPages(std::shared_ptr<TPreviewPyramid> &preview)
{
    if (preview && preview.use_count() == 1)
        preview->GiveBackPages();
}

void detail::QueueRelease(std::unique_ptr<TReleased> held)
{
    releaseThread().Queue(std::move(held));
}

void WaitBackgroundReleases()
{
    releaseThread().Wait();
}

} // namespace zrm
