/*
 * Carries a job's end back to the owner's event loop: the worker thread writes to an eventfd, its
 * notifier calls finished(), and that joins the thread before running the done step. Besides the
 * job itself, the worker thread touches only m_cancel and the descriptor.
 */
#include "ProjectWorker.h"

#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>

#include <sys/eventfd.h>
#include <unistd.h>

namespace zrm
{

TProjectWorker::TProjectWorker(QObject *parent) : QObject(parent)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::runtime_error("project worker: no event counter");
    m_notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { finished(); });
}

TProjectWorker::~TProjectWorker()
{
    Stop();
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    ::close(m_wakeFd);
}

bool TProjectWorker::Start(std::function<void(const std::atomic<bool> &)> job, std::function<void()> done)
{
    if (m_busy)
        return false;
    m_busy = true;
    // Stop() leaves the flag set, so it is cleared before the new thread can read it.
    m_cancel = false;
    m_done = std::move(done);
    m_thread = std::thread([this, job = std::move(job)] {
        job(m_cancel);
        const uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    return true;
}

void TProjectWorker::Stop()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    // Drains the count of the joined job, which would otherwise wake finished() during the next
    // one; with no count the read fails at once.
    uint64_t count = 0;
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    m_done = nullptr;
    m_busy = false;
}

void TProjectWorker::finished()
{
    uint64_t count = 0;
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    if (!m_busy)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_busy = false;
    // Moved out with m_busy already false, so the done step may itself call Start().
    std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done();
}

} // namespace zrm
