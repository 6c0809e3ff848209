#pragma once
// A camera attached to this computer, behind one interface: the inputs by name,
// each input's modes, the capture of one mode, its frames and its errors.
//
// Frames come mirrored left to right (the camera looks down at the board), then
// flipped and turned as SetOrientation asks. The orientation runs on a worker of
// this object, never on the UI thread; the result waits in a one-frame slot
// (latest wins) and FrameReady tells the UI thread, at most once until TakeFrame
// empties the slot. Start returns at once: the device opens in the background,
// and a failure arrives as ErrorOccurred.
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zrm
{

struct TCaptureMode {
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;
    QString PixelFormat; // "MJPG", "YUY2", "NV12", ...
};

// The text of a mode in the mode list.
QString CaptureModeText(const TCaptureMode &mode);

// A raw frame of the camera: mirrored left to right, then flipped and turned
// (rotation item 0..3: 0, 90, 180, 270 degrees clockwise); RGB888.
QImage OrientLocalFrame(const QImage &raw, bool flipH, bool flipV, int rotateIndex);

class TLocalCapture : public QObject
{
    Q_OBJECT
public:
    explicit TLocalCapture(QObject *parent = nullptr);
    // Derived classes call StopWorker() first in their destructors.
    ~TLocalCapture() override;

    // Reads the inputs again and returns their names.
    virtual QStringList RefreshInputs() = 0;
    // The modes of an input of the list last read; empty for an unknown input.
    virtual QVector<TCaptureMode> Modes(int input) = 0;
    // Starts capturing one mode (stopping any capture before); false when the
    // input or the mode does not exist.
    virtual bool Start(int input, int mode) = 0;
    virtual void Stop() = 0;

    void SetOrientation(bool flipH, bool flipV, int rotateIndex);
    // The latest oriented frame, or a null image when none waits.
    QImage TakeFrame();
    // For tests: a frame with a decoding step of their own.
    void SubmitFrameForTest(std::function<QImage()> decode) { SubmitFrame(std::move(decode)); }

signals:
    void FrameReady();
    void ErrorOccurred(const QString &message);
    // The system's list of inputs changed.
    void InputsChanged();

protected:
    // From any thread: a raw frame, decoded on the worker by decode. Frames
    // submitted before the last DropFrames() are not delivered.
    void SubmitFrame(std::function<QImage()> decode);
    // Drops the frame waiting and the one being oriented (on a stop).
    void DropFrames();
    void StopWorker();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<QImage()> m_input;
    std::uint64_t m_inputGeneration = 0;
    std::uint64_t m_generation = 0;
    QImage m_output;
    bool m_notified = false;
    bool m_quit = false;
    bool m_flipH = false, m_flipV = false;
    int m_rotate = 0;
    std::thread m_worker;
};

} // namespace zrm
