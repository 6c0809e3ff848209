// The local camera's frame path: orientation on a worker, latest frame wins.
#include "LocalCapture.h"

#include "Format.h"

#include <QTransform>

namespace zrm
{

QString CaptureModeText(const TCaptureMode &mode)
{
    return Format(QStringLiteral("Resolution %d x %d %.1f fps %s"),
                  {mode.Width, mode.Height, mode.FrameRate, mode.PixelFormat});
}

QImage OrientLocalFrame(const QImage &raw, bool flipH, bool flipV, int rotateIndex)
{
    if (raw.isNull())
        return {};
    QImage image = raw.format() == QImage::Format_RGB888 ? raw : raw.convertToFormat(QImage::Format_RGB888);
    // The capture's own mirror and the operator's horizontal flip cancel out.
    const bool mirrorH = !flipH;
    // The flips come before the turn, so they act along the camera's own axes: with rotateIndex 1,
    // flipH still mirrors the raw frame's left and right, which then end up as top and bottom.
    if (mirrorH || flipV)
        image = image.mirrored(mirrorH, flipV);
    // Index 1 turns a 640 x 480 frame into 480 x 640; an index outside 1..3 leaves the frame
    // unturned.
    if (rotateIndex >= 1 && rotateIndex <= 3)
        image = image.transformed(QTransform().rotate(90.0 * rotateIndex), Qt::FastTransformation);
    return image;
}

TLocalCapture::TLocalCapture(QObject *parent) : QObject(parent)
{
    m_worker = std::thread([this] { run(); });
}

TLocalCapture::~TLocalCapture()
{
    StopWorker();
}

void TLocalCapture::StopWorker()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its wait condition and
        // falling asleep.
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void TLocalCapture::SetOrientation(bool flipH, bool flipV, int rotateIndex)
{
    std::lock_guard lock(m_mutex);
    m_flipH = flipH;
    m_flipV = flipV;
    m_rotate = rotateIndex;
}

QImage TLocalCapture::TakeFrame()
{
    std::lock_guard lock(m_mutex);
    m_notified = false;
    QImage frame = std::move(m_output);
    // Leaves a definite null image, so a second call before the next frame returns null.
    m_output = QImage();
    return frame;
}

void TLocalCapture::SubmitFrame(std::function<QImage()> decode)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quit)
            return;
        // Replaces a job the worker has not begun, so a slow worker skips frames instead of
        // queueing them.
        m_input = std::move(decode);
        m_inputGeneration = m_generation;
    }
    m_wake.notify_one();
}

void TLocalCapture::DropFrames()
{
    std::lock_guard lock(m_mutex);
    // Marks the frame being oriented as stale: submitted under 4, it meets 5 in run() and is
    // dropped.
    ++m_generation;
    m_input = nullptr;
    m_output = QImage();
    m_notified = false;
}

void TLocalCapture::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_input; });
        if (m_quit)
            return;
        std::function<QImage()> decode = std::move(m_input);
        m_input = nullptr;
        const std::uint64_t generation = m_inputGeneration;
        // Copied under the lock; a later SetOrientation counts from the next frame taken up.
        const bool flipH = m_flipH, flipV = m_flipV;
        const int rotate = m_rotate;
        lock.unlock();
        QImage frame = OrientLocalFrame(decode(), flipH, flipV, rotate);
        // Releases whatever decode holds before the lock is taken again.
        decode = nullptr;
        lock.lock();
        if (frame.isNull() || generation != m_generation || m_quit)
            continue;
        m_output = std::move(frame);
        // While a signal is outstanding, a newer frame just replaces the output, and TakeFrame
        // then returns the newer one.
        if (!m_notified) {
            m_notified = true;
            // Queued to the receivers on the UI thread; sent unlocked, so that a
            // direct receiver may take the frame.
            lock.unlock();
            emit FrameReady();
            lock.lock();
        }
    }
}

} // namespace zrm
