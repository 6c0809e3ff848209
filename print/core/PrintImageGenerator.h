#pragma once
// The generation of the print image on a worker thread.
//
// Start() hands over a copy of the calibration image (layer 0 of the calibration
// view; implicitly shared, so handing it over copies no pixels), the three marker
// pairs, the marker set's transform result and the interpolation code. The worker
// makes the image 8-bit grey, turns it into a matrix (bottom row first), runs the
// library's affine correction and turns the result back into a bitmap; the outcome
// comes back to the generator's thread by a queued call to OnComplete.
//
// Newest wins: a Start() while a generation runs cancels that one (the worker
// stops at its next step) and its result is discarded, as is the result of a
// generation stopped by Cancel(); OnComplete runs only for the newest
// generation, and never after Cancel() or Stop() for what ran before. One worker
// thread runs the generations one after the other, so no two print images are
// made at once. Stop() cancels and joins the worker (also in the destructor).
//
// The marker set is not touched here: the caller copies its points and result in
// and stores the outcome's result on completion.
#include "korelin.h"

#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zrm
{

struct TPrintImageRequest {
    QImage Calibration;              // any format; made 8-bit grey on the worker
    TAix Points{};                   // image points (A) and machine points (B)
    TTransformationResult Results{}; // the marker set's result, the library's starting record
    int32_t Code = 1;                // interpolation code
    QString FailText;                // the translated text of a failure
};

struct TPrintImageOutcome {
    uint64_t Serial = 0;
    bool Success = false;
    QString ErrorMessage;            // FailText on failure
    QImage PrintImage;               // Grayscale8, top row first, on success
    TTransformationResult Results{}; // the library's result on success
    int32_t Code = 1;                // the code the generation ran with
};

class TPrintImageGenerator : public QObject
{
public:
    explicit TPrintImageGenerator(QObject *parent = nullptr);
    ~TPrintImageGenerator() override;

    // Runs on the generator's thread with the newest generation's outcome.
    std::function<void(const TPrintImageOutcome &)> OnComplete;

    // Starts a generation and returns its serial (1, 2, ...).
    uint64_t Start(TPrintImageRequest request);
    // Cancels the running or waiting generation; its result is discarded.
    void Cancel();
    // Cancels and joins the worker; Start() afterwards starts it again.
    void Stop();
    // A generation was started and has neither completed nor been cancelled.
    bool Busy() const { return m_busy; }

private:
    void run();
    void process(TPrintImageRequest request, uint64_t serial);
    // Runs on the generator's thread when the worker has rung the event counter.
    void deliver();
    bool superseded(uint64_t serial) const { return m_wanted.load() != serial; }

    // The worker's outcome is handed over under m_mutex and announced through an
    // event counter (as the controller link does), not through Qt's event queue,
    // so the hand-over is one the thread checkers see.
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
    std::thread m_worker;
    std::mutex m_mutex; // guards m_pending, m_done and m_quit
    std::condition_variable m_wake;
    std::optional<std::pair<uint64_t, TPrintImageRequest>> m_pending;
    std::optional<TPrintImageOutcome> m_done; // the worker's last outcome, until delivered
    bool m_quit = false;
    // The serial whose result is wanted; 0 when none is (cancelled).
    std::atomic<uint64_t> m_wanted{0};
    uint64_t m_lastSerial = 0; // generator's thread only
    bool m_busy = false;       // generator's thread only
};

} // namespace zrm
