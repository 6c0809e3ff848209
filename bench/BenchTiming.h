#pragma once
// Timing of a short operation on a machine that may be shared: the operation
// runs in batches, each batch gives its median, and the best batch stands for
// the code (other work on the machine only ever adds time); the worst batch is
// printed beside it so that a noisy run shows as one.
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

} // namespace zrm_bench
