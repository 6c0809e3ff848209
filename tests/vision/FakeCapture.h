#pragma once
// A scripted local camera: the inputs and modes the test sets, starts and stops
// counted, raw frames pushed through the real orientation worker, errors and
// list changes on demand.
#include "LocalCapture.h"

#include <QImage>

namespace zrm::test
{

class TFakeCapture : public TLocalCapture
{
public:
    struct Input {
        QString Name;
        QVector<TCaptureMode> Modes;
    };

    ~TFakeCapture() override { StopWorker(); }

    QStringList RefreshInputs() override
    {
        ++refreshes;
        listed = inputs;
        QStringList names;
        for (const Input &i : listed)
            names << i.Name;
        return names;
    }
    QVector<TCaptureMode> Modes(int input) override
    {
        return input >= 0 && input < listed.size() ? listed[input].Modes : QVector<TCaptureMode>();
    }
    bool Start(int input, int mode) override
    {
        Stop();
        ++starts;
        if (input < 0 || input >= listed.size() || mode < 0 || mode >= listed[input].Modes.size())
            return false;
        running = true;
        startedInput = input;
        startedMode = mode;
        return true;
    }
    void Stop() override
    {
        ++stops;
        running = false;
        DropFrames();
    }

    // A raw frame as the device gives it; nothing while not running.
    void Push(const QImage &raw)
    {
        if (running)
            SubmitFrame([raw] { return raw; });
    }
    void Fail(const QString &message) { emit ErrorOccurred(message); }
    void Plug(const QVector<Input> &now)
    {
        inputs = now;
        emit InputsChanged();
    }

    QVector<Input> inputs; // the system's cameras
    QVector<Input> listed; // as last read
    int refreshes = 0, starts = 0, stops = 0;
    int startedInput = -1, startedMode = -1;
    bool running = false;
};

inline TCaptureMode Mode(int w, int h, double fps = 30, const char *format = "MJPG")
{
    return {w, h, fps, QString::fromLatin1(format)};
}

} // namespace zrm::test
