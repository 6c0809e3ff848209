/*
 * Connects the window's poll and LED timers to a TPollLoop and gives that loop its view of the
 * window through callbacks. A poll timeout runs one loop tick, which answers with the interval the
 * timer should take next. The callbacks read controls and optional hooks when called, so texts and
 * hooks may be set after construction.
 */
#include "JogPoll.h"

#include "AxisScales.h"
#include "Format.h"

#include <QAbstractSlider>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace zrm {

TJogPoll::TJogPoll(QWidget *root, TMachineLink &link, TJogModel &jog, TMachineControls &controls, QObject *parent)
    : QObject(parent), m_root(root), m_link(link), m_controls(controls),
      m_lookup([](const QString &k) { return k; })
{
    TPollLoop::TSources src;
    src.setX = [this] { return m_controls.ReadSetXSettings(); };
    src.setY = [this] { return m_controls.ReadSetYSettings(); };
    src.setParam = [this] { return m_controls.ReadSetParamSettings(m_link); };
    src.jampPositions = [this](int &x, int &y) {
        x = m_controls.Position("TBarJampX");
        y = m_controls.Position("TBarJampY");
    };
    // The box alone is not enough: in stepper mode the tracker counts as inactive even when it is
    // checked.
    src.trackerActive = [this] {
        return m_controls.Checked("CheckBoxStartTrack") && XMotorMode.ModeID != kXModeStepper;
    };
    src.updatePositions = [this] {
        if (UpdatePositionsInfo)
            UpdatePositionsInfo();
    };
    src.showRequesting = [this] {
        if (QLabel *panel = m_controls.Get<QLabel>("SSPanel1"))
            panel->setText(m_lookup(QStringLiteral("MK_Online_Requesting")));
    };
    src.showSpeed = [this](bool tracker) { showSpeed(tracker); };
    m_loop = std::make_unique<TPollLoop>(link, jog, src);
}

TJogPoll::~TJogPoll() = default;

QTimer *TJogPoll::pollTimer() const
{
    return m_controls.Get<QTimer>("TimUdateDataHID");
}

void TJogPoll::Bind()
{
    if (m_bound)
        return;
    m_bound = true;
    if (QTimer *t = pollTimer())
        connect(t, &QTimer::timeout, this, [this] { TimUdateDataHIDClick(); });
    if (QTimer *t = m_controls.Get<QTimer>("TimerLedIndicator"))
        connect(t, &QTimer::timeout, this, [this] { TimerLedIndicatorTimer(); });
}

void TJogPoll::TimUdateDataHIDClick()
{
    QTimer *timer = pollTimer();
    // Without a timer the tick still runs, with the scheduler's default interval in its place.
    const TPollTick t = m_loop->Tick(timer ? timer->interval() : TPollScheduler::kIntervalMs);
    if (t.intervalMs <= 0 || !timer)
        return;
    // Setting the interval of a running QTimer restarts its wait, so an unchanged value is not
    // written again.
    if (timer->interval() != t.intervalMs)
        timer->setInterval(t.intervalMs);
    // A stopped timer is started again just while the controller is on line and nothing holds the
    // poll gate.
    if (!timer->isActive() && m_link.ControllerOnline() && !m_link.PollGate().AnyHold())
        timer->start();
}

void TJogPoll::TimerLedIndicatorTimer()
{
    m_loop->LedTick();
}

void TJogPoll::showSpeed(bool tracker)
{
    QLabel *panel = m_controls.Get<QLabel>("SSPanel3");
    if (tracker) {
        // The tick hook comes first and runs even when the status panel is missing.
        if (TrackerTick)
            TrackerTick();
        const double max = MaxTrackerSpeed ? MaxTrackerSpeed() : 0.0;
        // A negative or NaN maximum fails the comparison and is shown as 0.
        if (panel)
            panel->setText(Format(m_lookup(QStringLiteral("MaxSpeed_f_mm_s")), {max > 0 ? max : 0.0}));
        return;
    }
    const double avg = GetAverageSpeed ? GetAverageSpeed() : 0.0;
    if (panel)
        panel->setText(Format(m_lookup(QStringLiteral("AvgSpeed_f_mm_s")), {avg}));
}

} // namespace zrm
