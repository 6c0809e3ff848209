#pragma once
// TJogPoll: the poll timer TimUdateDataHID and the status LED timer
// TimerLedIndicator of the main window, driving TPollLoop.
//
// Each poll tick sends one report (see PollLoop.h) built from the window's
// settings controls, shows "Online - requesting version..." while the
// controller is not identified, and the carriage speed afterwards, and sets the
// timer's interval: 10 ms, or 100 ms while the tracker runs outside stepper mode.
// Everything runs on the main thread.
#include "JogModel.h"
#include "LinkTexts.h"
#include "MachineControls.h"
#include "MachineLink.h"
#include "PollLoop.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace zrm {

class TJogPoll : public QObject {
    Q_OBJECT
public:
    TJogPoll(QWidget *root, TMachineLink &link, TJogModel &jog, TMachineControls &controls,
             QObject *parent = nullptr);
    ~TJogPoll() override;

    // Connects the two timers.
    void Bind();
    void SetTextLookup(TTextLookup lookup) { m_lookup = std::move(lookup); }

    // The poll tick (TimUdateDataHIDClick) and the LED tick (TimerLedIndicatorTimer).
    void TimUdateDataHIDClick();
    void TimerLedIndicatorTimer();

    // What other areas add; each may stay empty.
    std::function<void()> UpdatePositionsInfo;
    std::function<double()> GetAverageSpeed; // mm/s
    // The largest maximum of the tracker's two speed series that hold points, else 0.
    std::function<double()> MaxTrackerSpeed;
    // While the tracker runs: the chart engine takes the X steps per mm and redraws.
    std::function<void()> TrackerTick;

    TPollLoop &Loop() { return *m_loop; }

private:
    QTimer *pollTimer() const;
    void showSpeed(bool tracker);

    QPointer<QWidget> m_root;
    TMachineLink &m_link;
    TMachineControls &m_controls;
    TTextLookup m_lookup;
    std::unique_ptr<TPollLoop> m_loop;
    bool m_bound = false;
};

} // namespace zrm
