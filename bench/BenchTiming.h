#pragma once
// Timing of a short operation on a machine that may be shared: the operation
// runs in batches, each batch gives its median, and the best batch stands for
// the code (other work on the machine only ever adds time); the worst batch is
// printed beside it so that a noisy run shows as one. And the watch on the UI
// thread's event loop that the window benchmarks keep while work goes on.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zrm_bench
{

struct TBatchTiming {
    double BestMs = 0;  // the lowest batch median
    double WorstMs = 0; // the highest batch median
};

template <class Op> TBatchTiming TimeInBatches(Op &&op, int perBatch, int batches = 5)
{
    TBatchTiming out;
    std::vector<double> ms(static_cast<size_t>(perBatch));
    op(); // warm
    for (int b = 0; b < batches; ++b) {
        for (double &m : ms) {
            const auto t0 = std::chrono::steady_clock::now();
            op();
            m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        std::nth_element(ms.begin(), ms.begin() + perBatch / 2, ms.end());
        const double median = ms[static_cast<size_t>(perBatch / 2)];
        out.BestMs = b == 0 ? median : std::min(out.BestMs, median);
        out.WorstMs = std::max(out.WorstMs, median);
    }
    return out;
}

// The longest gap between the beats of a timer on the event loop, counted from
// construction to Stop(): how long the UI thread was kept from its events.
class TLoopBeat
{
public:
    explicit TLoopBeat(int intervalMs = 5)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            Note();
            m_beat.restart();
        });
        m_beat.start();
        m_timer.start(intervalMs);
    }
    // Counts the time since the last beat so far (work done outside the loop).
    void Note() { m_longestMs = std::max(m_longestMs, double(m_beat.nsecsElapsed()) / 1e6); }
    void Stop() { m_timer.stop(); }
    double LongestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_beat;
    double m_longestMs = 0;
};

} // namespace zrm_bench
