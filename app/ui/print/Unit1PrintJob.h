#pragma once
// The print job in the main window: the Print and Stop buttons, the job display
// (TimerPrintInfoUpdate: progress, the controller's buffer bars, the average
// speed, elapsed and remaining time), the progress fill on overlay layer 3 of the
// print view, the print-view cursor that follows the carriage, and the window's
// side of the job (camera, controls, poll, log window).
//
// The job itself is TPrintJob (print/core/PrintJob.h), the link's print target;
// this area is its port: the link's buffers and send path, the laser-off guard,
// the sliders, a Qt clock and timers, and the window. TForm1::IsPrinting follows
// the job's state at its start and end.
#include "PrintJob.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class TForm1;

namespace zrm
{

class TPrintJobArea : public QObject, public TPrintJobPort
{
    Q_OBJECT
public:
    // Binds the buttons, the timer and the fill controls, gives tbPrintVisAlpha its
    // range and binds the fill keys; call before setting.ini is read.
    TPrintJobArea(TForm1 &form, TMarkerSet &markers, std::shared_ptr<TPrintJob> job);
    ~TPrintJobArea() override;

    void ButtonPrintSartClick();
    void ButtonPrintStopClick();
    void TimerPrintInfoUpdateTimer();
    // The image printer on layer 0 of the print view.
    void CreateImagePrinter();
    void FreeImagePrinter();
    void DrawPrintProgressOverlay();
    void UpdatePrintVisual();
    // The print-view cursor at the carriage (the camera-training timer calls it).
    void OnCarriageMove(int physicalX, int physicalY);
    // The window closes: a running job is stopped and the laser switched off.
    void FormClosing();

    TPrintJob &Job() { return *m_job; }
    // The fill colour of clbPrintVisColor.
    QColor FillColor() const;

    // TPrintJobPort.
    TReportBuffers *Buffers() override;
    bool Send(const TMcuReport &report) override;
    bool Online() override;
    void SendLaserOff() override;
    void LaserOnForPrint() override;
    int SpeedWord() override;
    int LaserPwm() override;
    double Now() override;
    void After(int ms, std::function<void()> fn) override;
    QString Text(const QString &key) override;
    void ShowLog() override;
    void Log(const QString &line) override;
    void SetLogCloseEnabled(bool enabled) override;
    void JobStarting(int rows) override;
    void JobEnding() override;
    void JobEnded(bool online, const QString &elapsed) override;
    void StopAvailable() override;

private:
    void bindControls();
    void bindSettings();
    void setEnabled(const char *name, bool enabled);
    int position(const char *name) const;

    TForm1 &m_form;
    TMarkerSet &m_markers;
    std::shared_ptr<TPrintJob> m_job;
    QElapsedTimer m_clock;
};

// The colour of a setting.ini colour value: red in the lowest byte, then green, then blue.
QColor ColorFromTColor(int value);
int TColorFromColor(const QColor &color);

} // namespace zrm
