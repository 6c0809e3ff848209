// The local camera through Qt Multimedia.
#include "QtLocalCapture.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace zrm
{

// Maps Qt's formats to short names, several of them to the same one: the 32-bit formats lose their
// channel order, so a name cannot be turned back into one format.
QString PixelFormatName(int qtPixelFormat)
{
    switch (QVideoFrameFormat::PixelFormat(qtPixelFormat)) {
    case QVideoFrameFormat::Format_Jpeg:
        return QStringLiteral("MJPG");
    case QVideoFrameFormat::Format_YUYV:
        return QStringLiteral("YUY2");
    case QVideoFrameFormat::Format_UYVY:
        return QStringLiteral("UYVY");
    case QVideoFrameFormat::Format_NV12:
        return QStringLiteral("NV12");
    case QVideoFrameFormat::Format_NV21:
        return QStringLiteral("NV21");
    case QVideoFrameFormat::Format_YUV420P:
        return QStringLiteral("I420");
    case QVideoFrameFormat::Format_YV12:
        return QStringLiteral("YV12");
    case QVideoFrameFormat::Format_P010:
        return QStringLiteral("P010");
    case QVideoFrameFormat::Format_Y8:
        return QStringLiteral("Y800");
    case QVideoFrameFormat::Format_Y16:
        return QStringLiteral("Y16");
    case QVideoFrameFormat::Format_RGBX8888:
    case QVideoFrameFormat::Format_XRGB8888:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return QStringLiteral("RGB32");
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_RGBA8888:
        return QStringLiteral("ARGB32");
    default:
        return QStringLiteral("Unknown");
    }
}

TQtLocalCapture::TQtLocalCapture(QObject *parent) : TLocalCapture(parent), m_devices(new QMediaDevices(this))
{
    // Only passes the change on. The stored device list stays as it was until RefreshInputs is
    // called.
    connect(m_devices, &QMediaDevices::videoInputsChanged, this, &TLocalCapture::InputsChanged);
}

TQtLocalCapture::~TQtLocalCapture()
{
    // Capture stops first so that no more frames are submitted while the worker is being shut
    // down.
    Stop();
    StopWorker();
}

QStringList TQtLocalCapture::RefreshInputs()
{
    // Modes and Start look up their input index in this stored list, so an index is valid only for
    // the latest refresh.
    m_inputs = QMediaDevices::videoInputs();
    QStringList names;
    for (const QCameraDevice &d : m_inputs)
        names << d.description();
    return names;
}

QVector<TCaptureMode> TQtLocalCapture::Modes(int input)
{
    QVector<TCaptureMode> modes;
    if (input < 0 || input >= m_inputs.size())
        return modes;
    // Keeps the order of videoFormats without skipping entries, because Start uses the mode number
    // as an index into that same list.
    for (const QCameraFormat &f : m_inputs[input].videoFormats())
        modes.push_back({f.resolution().width(), f.resolution().height(), double(f.maxFrameRate()),
                         PixelFormatName(f.pixelFormat())});
    return modes;
}

bool TQtLocalCapture::Start(int input, int mode)
{
    // Runs before the index checks, so a call with a bad input or mode still ends the running
    // capture.
    Stop();
    if (input < 0 || input >= m_inputs.size())
        return false;
    const QList<QCameraFormat> formats = m_inputs[input].videoFormats();
    if (mode < 0 || mode >= formats.size())
        return false;
    m_camera = std::make_unique<QCamera>(m_inputs[input]);
    m_camera->setCameraFormat(formats[mode]);
    m_sink = std::make_unique<QVideoSink>();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    // Connected before the camera starts, so that errors raised during the start are reported as
    // well.
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            emit ErrorOccurred(text.isEmpty() ? QStringLiteral("Camera error") : text);
    });
    // The frame is only referenced here; it is converted on the worker.
    connect(
        m_sink.get(), &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame &frame) {
            // The direct connection runs this on the thread that delivers the frame, so it only
            // queues a job holding its own frame handle.
            if (frame.isValid())
                SubmitFrame([frame]() mutable { return frame.toImage(); });
        },
        Qt::DirectConnection);
    m_camera->start();
    // True means that the start was requested; later failures arrive through ErrorOccurred.
    return true;
}

void TQtLocalCapture::Stop()
{
    if (m_camera) {
        // Start creates the sink along with the camera, so it exists here. Both are disconnected
        // before stopping, so the stop itself raises no frame or error signal to this object.
        m_sink->disconnect(this);
        m_camera->disconnect(this);
        m_camera->stop();
    }
    // The session refers to the sink and the camera, so it goes before them.
    m_session.reset();
    m_sink.reset();
    m_camera.reset();
    // Comes last, when the sink can no longer add frames, and runs even if no camera was open.
    DropFrames();
}

} // namespace zrm
