#pragma once
// TLaserPanel: the laser and light controls of the main window.
//
// It binds, by their names under the window:
//   - CheckBoxEnableLazer (laser on / off), TrackBarLazerPower with LLazerPower,
//     CBoxFlash (the on-time), CBoxLazerLightFreq (the PWM frequency; choosing an
//     item or only opening its list switches the laser off), ButtonFlashLazer
//     with CBoxFlashLazer (the test flash) and CheckBoxExpoLaser (the power scale);
//   - TimerFlashLazer, a precise timer that ends a timed laser-on or a test flash.
//     The poll is held from the laser-on to its laser-off, so that nothing waits
//     at the controller in between, and the time runs from when the controller
//     has answered everything sent before the laser-on (it then has the laser-on);
//   - the light bars TBarLight1 / TBarLight2 with their boxes and labels (the
//     levels themselves travel in the poll's SET_PARAM).
// Every SET_LASER goes out through the link's TLaserControl, which keeps the
// laser-off guard. The print power label follows the power scale box through
// the print area's own connection to it.
// Everything runs on the main thread.
#include "LaserControl.h"
#include "MachineLink.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>

class QTimer;
class QWidget;

namespace zrm
{

class TLaserPanel : public QObject
{
    Q_OBJECT
public:
    // root: the window; the controls are found under it by name.
    TLaserPanel(QWidget *root, TMachineLink &link, TLaserControl &laser, QObject *parent = nullptr);
    ~TLaserPanel() override;

    // The bars whose ranges Bind sets (their stored values load after it).
    static const QStringList &BarNames();

    // Fills the three combo boxes, sets the bar ranges and connects the controls.
    // Call before the settings are loaded.
    void Bind();

    void CheckBoxEnableLazerClick();
    void TrackBarLazerPowerChange();
    void CBoxFlashChange();
    void CBoxLazerLightFreqChange();
    void ButtonFlashLazerClick();
    void TimerFlashLazerTimer();
    void CheckBoxExpoLaserClick();
    void TBarLightChange();

    // The PWM of the power bar on the chosen scale.
    int PowerPwm() const;
    std::int32_t FrequencyHz() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class T> T *get(const char *name) const;
    int itemOf(const char *combo) const;
    // Clears CheckBoxEnableLazer as a click would (its handler switches the laser off).
    void clearEnableBox();
    // The controller went off line: the laser-on ends, nothing is sent.
    void controllerOffline();
    // A print starts: a running laser-on or test flash ends with the laser off.
    void endForPrint();
    // A timed laser-on or a test flash of ms: the poll held, the laser on, the
    // timer started once the controller has come to the laser-on.
    void timedLaserOn(int ms);

    QPointer<QWidget> m_root;
    TMachineLink &m_link;
    TLaserControl &m_laser;
    QPointer<QTimer> m_timer;
    QPointer<QObject> m_freqPopup;
    // Counts the timed laser-ons: a late start of the timer for an older one does nothing.
    std::uint64_t m_pulse = 0;
    bool m_bound = false;
};

} // namespace zrm
