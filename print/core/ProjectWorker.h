#pragma once
// One project save or load at a time on a worker thread.
//
// Start() runs the job on a new thread and, once it has finished, its done step
// on the thread that started it. The end is announced through an event counter
// and the worker is joined before the done step runs, so everything the job
// wrote is the done step's to read. Stop() sets the job's cancel flag, joins it
// and drops its done step.
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class QSocketNotifier;

namespace zrm
{

class TProjectWorker : public QObject
{
public:
    explicit TProjectWorker(QObject *parent = nullptr);
    ~TProjectWorker() override;

    // False (nothing started) while a job runs.
    bool Start(std::function<void(const std::atomic<bool> &cancel)> job, std::function<void()> done);
    bool Busy() const { return m_busy; }
    // Cancels and joins a running job; its done step does not run.
    void Stop();

private:
    void finished();

    int m_wakeFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::function<void()> m_done;
    bool m_busy = false;
};

} // namespace zrm
