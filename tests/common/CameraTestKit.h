#pragma once
// What the camera window tests share: a bridge clock that does not sit out the
// back-offs between retries, waits that keep the event loop turning, and a
// frame of one colour.
#include "CameraBridge.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <functional>

namespace zrm_test {

class FastClock : public zrm::TBridgeClock
{
public:
    void Sleep(int ms) override { QThread::msleep(std::min(ms, 2)); }
};

// Turns the event loop until pred holds or ms have passed; pred's last answer.
// The default is generous: a loaded machine (parallel tests, sanitizers) may take
// seconds for what takes milliseconds alone, and a holding pred returns at once.
inline bool WaitUntil(const std::function<bool()> &pred, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return pred();
}

// Turns the event loop for ms.
inline void Pump(int ms)
{
    WaitUntil([] { return false; }, ms);
}

inline QImage SolidImage(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(c);
    return image;
}

} // namespace zrm_test
