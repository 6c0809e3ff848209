#pragma once
// The neural hole-search library, loaded at run time, and the one worker that
// runs its continuous search.
//
// Load binds InitDeepEngine, DeepSearchHole and DeepSearchAll from a library file
// named by its absolute path (never through the system's library search); with
// any of them missing the library is freed again and nothing is bound. Unload
// first waits for a running worker: freeing the library under a running search
// would pull its code away.
//
// The worker searches a private copy of the frame and hands its result to done,
// called on the worker thread (the caller queues it on). At most one worker runs.
#include "HoleSearch.h"

#include <QLibrary>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace zrm
{

using TInitDeepEngine = int32_t (*)(const char *, char *, int32_t);
using TDeepSearchHole = bool (*)(const uint8_t *, int32_t, int32_t, int32_t, double, double *, double *,
                                 double *);
using TDeepSearchAll = bool (*)(const uint8_t *, int32_t, int32_t, int32_t, double, int32_t, THoleDetection *,
                                int32_t *);

// The size of the message buffer handed to InitDeepEngine.
constexpr int kEngineMessageSize = 512;

class TNeuralEngine
{
public:
    TNeuralEngine() = default;
    ~TNeuralEngine();
    TNeuralEngine(const TNeuralEngine &) = delete;
    TNeuralEngine &operator=(const TNeuralEngine &) = delete;

    // True when the library at file is loaded with all three entry points bound
    // (also when it already was).
    bool Load(const QString &file);
    // Waits for the worker, then frees the library and forgets the entry points.
    void Unload();
    bool Loaded() const { return m_init && m_hole && m_all; }

    // Entry points from elsewhere (a library linked in, or a test's stub); they
    // count as loaded. Unload forgets them.
    void SetEntryPoints(TInitDeepEngine init, TDeepSearchHole hole, TDeepSearchAll all);

    // InitDeepEngine on modelFile (passed as UTF-8): its result (-1 when not
    // loaded), and its message cleaned for the operator.
    int Init(const QString &modelFile, QString *message);
    // DeepSearchHole on the frame: false when not loaded or nothing found; y
    // counted from the bottom row as the library gives it.
    bool SearchHole(const TBgrFrame &frame, double threshold, double *x, double *y, double *confidence);

    using TDone = std::function<void(const THoleDetections &result)>;
    // Starts the worker on frame; false while one runs. The worker calls
    // DeepSearchAll when bound (nothing found otherwise), checks the records
    // against the frame and calls done with them.
    bool StartSearchAll(TBgrFrame frame, double threshold, TDone done);
    // True from StartSearchAll until the worker has called done.
    bool Searching() const { return m_searching.load(); }
    // Waits for a running worker to end.
    void WaitForSearch();

private:
    QLibrary m_library;
    TInitDeepEngine m_init = nullptr;
    TDeepSearchHole m_hole = nullptr;
    TDeepSearchAll m_all = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_searching{false};
};

} // namespace zrm
