/*
 * Computes the print image on one worker thread and returns it to the thread that owns the object.
 * Start puts a request in a single slot; run takes it, process converts and transforms it, stores
 * the outcome and rings an eventfd, and deliver picks it up. The serial in m_wanted ties them
 * together: work whose serial no longer matches is dropped between steps and again at delivery.
 * m_mutex is not held while images are processed or OnComplete runs.
 */
#include "PrintImageGenerator.h"

#include "BitmapMat.h"

#include <cerrno>
#include <stdexcept>

#include <sys/eventfd.h>
#include <unistd.h>

namespace zrm
{

TPrintImageGenerator::TPrintImageGenerator(QObject *parent) : QObject(parent)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::runtime_error("print image: no event counter for the worker");
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { deliver(); });
}

TPrintImageGenerator::~TPrintImageGenerator()
{
    // The order matters: the worker may write to m_wakeFd until it is joined, and the notifier
    // watches it until deleted, so closing comes last.
    Stop();
    delete m_wakeNotifier;
    ::close(m_wakeFd);
}

uint64_t TPrintImageGenerator::Start(TPrintImageRequest request)
{
    const uint64_t serial = ++m_lastSerial;
    m_wanted = serial; // a running generation now sees that it is superseded
    m_busy = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces a request that is still waiting, so at most one is queued however often Start
        // is called.
        m_pending.emplace(serial, std::move(request));
        m_quit = false;
    }
    if (!m_worker.joinable())
        m_worker = std::thread([this] { run(); });
    m_wake.notify_one();
    return serial;
}

void TPrintImageGenerator::Cancel()
{
    m_wanted = 0;
    m_busy = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.reset();
}

void TPrintImageGenerator::Stop()
{
    Cancel();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the change cannot fall between the worker's check of its
        // condition and its wait, which would lose the wake-up.
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

void TPrintImageGenerator::run()
{
    for (;;) {
        std::pair<uint64_t, TPrintImageRequest> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_pending.has_value(); });
            if (m_quit)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        process(std::move(job.second), job.first);
    }
}

void TPrintImageGenerator::process(TPrintImageRequest request, uint64_t serial)
{
    TPrintImageOutcome outcome;
    outcome.Serial = serial;
    outcome.Code = request.Code;
    outcome.ErrorMessage = request.FailText;
    // Each step first looks whether a newer generation or a cancel made it pointless.
    if (superseded(serial))
        return;
    QImage grey = request.Calibration.format() == QImage::Format_Grayscale8
                      ? std::move(request.Calibration)
                      : request.Calibration.convertToFormat(QImage::Format_Grayscale8);
    request.Calibration = QImage();
    if (superseded(serial))
        return;
    TMatPtr in = grey.isNull() ? nullptr : BitmapToMat(grey, true);
    grey = QImage();
    if (in && !superseded(serial)) {
        void *raw = nullptr;
        // The library works on a copy, so its result reaches the outcome only when the conversion
        // back has succeeded as well.
        TTransformationResult result = request.Results;
        const bool ok = ProcessTransformWithMat(in.get(), &raw, &request.Points, &result, request.Code);
        TMatPtr out(raw);
        in.reset();
        if (superseded(serial))
            return;
        if (ok && out && MatToBitmap(out.get(), outcome.PrintImage, true)) {
            outcome.Success = true;
            outcome.Results = result;
            outcome.ErrorMessage.clear();
        }
    }
    if (superseded(serial))
        return;
    // The outcome goes through the mutex; the queued call only says that it is there,
    // so the hand-over is one the thread checkers see.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // May overwrite an undelivered outcome, which by then is superseded.
        m_done = std::move(outcome);
    }
    const uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TPrintImageGenerator::deliver()
{
    uint64_t count = 0;
    // Reading resets the counter to 0, so several rings collapse into one call and the notifier
    // falls quiet.
    while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::optional<TPrintImageOutcome> outcome;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        outcome.swap(m_done);
    }
    // Checked here: a Start or Cancel may have come since the worker finished.
    if (!outcome || m_wanted.load() != outcome->Serial)
        return;
    // Cleared before the callback, so a Start made inside OnComplete keeps its own busy state and
    // serial.
    m_busy = false;
    m_wanted = 0;
    if (OnComplete)
        OnComplete(*outcome);
}

} // namespace zrm
