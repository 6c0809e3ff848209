/*
 * Binds three functions of a library and runs them, two on the caller's thread and the search for
 * all holes on a worker. The function pointers are the shared state: they are set together or
 * cleared together, and both happen after the worker has been joined. A search passes through
 * StartSearchAll, the library, CheckedDetections and the caller's callback, with m_searching
 * refusing a second one meanwhile.
 */
#include "NeuralEngine.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>

namespace zrm
{

TNeuralEngine::~TNeuralEngine()
{
    Unload();
}

bool TNeuralEngine::Load(const QString &file)
{
    // Whatever file is named: changing to another library needs Unload first.
    if (Loaded())
        return true;
    // An absolute path only: a bare name would go through the system's search.
    if (!QDir::isAbsolutePath(file) || !QFileInfo(file).isFile())
        return false;
    m_library.setFileName(file);
    if (!m_library.load())
        return false;
    // Resolved into locals, so a library lacking one function leaves no member set and Loaded()
    // stays false.
    auto init = reinterpret_cast<TInitDeepEngine>(m_library.resolve("InitDeepEngine"));
    auto hole = reinterpret_cast<TDeepSearchHole>(m_library.resolve("DeepSearchHole"));
    auto all = reinterpret_cast<TDeepSearchAll>(m_library.resolve("DeepSearchAll"));
    if (!init || !hole || !all) {
        m_library.unload();
        return false;
    }
    m_init = init;
    m_hole = hole;
    m_all = all;
    return true;
}

void TNeuralEngine::SetEntryPoints(TInitDeepEngine init, TDeepSearchHole hole, TDeepSearchAll all)
{
    WaitForSearch();
    m_init = init;
    m_hole = hole;
    m_all = all;
}

void TNeuralEngine::Unload()
{
    WaitForSearch();
    m_init = nullptr;
    m_hole = nullptr;
    m_all = nullptr;
    // Entry points given through SetEntryPoints leave m_library unloaded, so there may be nothing
    // to free.
    if (m_library.isLoaded())
        m_library.unload();
}

int TNeuralEngine::Init(const QString &modelFile, QString *message)
{
    if (message)
        message->clear();
    if (!m_init)
        return -1;
    // Zeroed, so a library that writes nothing yields an empty message.
    char buffer[kEngineMessageSize] = {};
    const QByteArray path = modelFile.toUtf8();
    const int result = m_init(path.constData(), buffer, kEngineMessageSize);
    if (message)
        *message = EngineMessage(buffer, kEngineMessageSize);
    return result;
}

bool TNeuralEngine::SearchHole(const TBgrFrame &frame, double threshold, double *x, double *y,
                               double *confidence)
{
    if (!m_hole || frame.Empty())
        return false;
    // Received in locals: the caller's variables stay untouched unless true is returned.
    double sx = 0, sy = 0, sc = 0;
    if (!m_hole(frame.Data(), frame.Width, frame.Height, frame.Stride, threshold, &sx, &sy, &sc))
        return false;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sc))
        return false;
    *x = sx;
    *y = sy;
    *confidence = sc;
    return true;
}

bool TNeuralEngine::StartSearchAll(TBgrFrame frame, double threshold, TDone done)
{
    if (m_searching.load())
        return false;
    if (m_worker.joinable())
        m_worker.join(); // the last one has ended: it cleared m_searching last
    // Set before the thread exists; set afterwards, it could overwrite the clearing by a quick
    // worker and block every later search.
    m_searching = true;
    TDeepSearchAll all = m_all;
    m_worker =
        std::thread([this, all, frame = std::move(frame), threshold, done = std::move(done)]() mutable {
            // The records and the count start at zero, so an unbound function or an empty frame
            // ends in an empty result, and done is still called. The function's own return value
            // is not used: the count decides.
            auto records = std::make_unique<THoleDetection[]>(kMaxHoleDetections);
            int32_t count = 0;
            if (all && !frame.Empty())
                all(frame.Data(), frame.Width, frame.Height, frame.Stride, threshold, kMaxHoleDetections,
                    records.get(), &count);
            THoleDetections result;
            CheckedDetections(records.get(), count, frame.Width, frame.Height, result);
            frame = {}; // the copy is freed in every case
            // Cleared first: the main thread may start the next search as soon as it
            // has the result (it then joins this thread's last few instructions).
            m_searching = false;
            // Runs on the worker itself, so done must not call StartSearchAll, WaitForSearch or
            // Unload directly: each would join the thread it runs on.
            if (done)
                done(result);
        });
    return true;
}

void TNeuralEngine::WaitForSearch()
{
    if (m_worker.joinable())
        m_worker.join();
    m_searching = false;
}

} // namespace zrm
