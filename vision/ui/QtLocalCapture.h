#pragma once
// The local camera through Qt Multimedia (GStreamer on Linux): QMediaDevices for
// the inputs and their formats, QCamera and QVideoSink for the frames.
#include "LocalCapture.h"

#include <QCameraDevice>
#include <QList>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoSink;

namespace zrm
{

// The short name of a pixel format as the mode list shows it ("MJPG", "YUY2").
QString PixelFormatName(int qtPixelFormat);

class TQtLocalCapture : public TLocalCapture
{
    Q_OBJECT
public:
    explicit TQtLocalCapture(QObject *parent = nullptr);
    ~TQtLocalCapture() override;

    QStringList RefreshInputs() override;
    QVector<TCaptureMode> Modes(int input) override;
    bool Start(int input, int mode) override;
    void Stop() override;

private:
    QMediaDevices *m_devices = nullptr;
    QList<QCameraDevice> m_inputs;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_sink;
};

} // namespace zrm
