#pragma once
// TPollLoop: one tick of the controller poll, and the status LED's blink.
//
// A tick while the controller is on line but not identified only shows that the
// version is being asked for and repeats GET_INFO every 400 ms. Every other tick
// refreshes the position labels and sends the report of its phase: SET_X (with
// the jog fields), SET_Y, SET_PARAM (with the pin entry of the moment and the
// LED phase), then tells the window which speed to show and which interval the
// timer takes. While the controller owes replies the phase waits, and only the
// operator's changes go out (see PollScheduler.h). Everything runs on the main
// thread.
#include "JogModel.h"
#include "MachineLink.h"
#include "ParameterReports.h"
#include "PollScheduler.h"

#include <functional>

namespace zrm {

class TPollLoop {
public:
    // What the poll reads from the window and shows there. Every member may be empty.
    struct TSources {
        // Snapshots of the settings controls for the three reports.
        std::function<TSetXSettings()> setX;
        std::function<TSetYSettings()> setY;
        std::function<TSetParamSettings()> setParam;
        // The positions of TBarJampX and TBarJampY, for the jog steps.
        std::function<void(int &jampX, int &jampY)> jampPositions;
        // The tracker box is checked and the X drive is not a stepper.
        std::function<bool()> trackerActive;
        // UpdatePositionsInfo.
        std::function<void()> updatePositions;
        // SSPanel1 while the version is asked for ("MK_Online_Requesting").
        std::function<void()> showRequesting;
        // After a report: the speed panel (and the tracker chart while it runs).
        std::function<void(bool trackerActive)> showSpeed;
    };

    TPollLoop(TMachineLink &link, TJogModel &jog, TSources sources);

    // One tick of TimUdateDataHID; the caller applies the returned interval.
    TPollTick Tick(int currentIntervalMs);
    // One tick of TimerLedIndicator.
    void LedTick() { m_link.LedBlinkPhase = !m_link.LedBlinkPhase; }

    TPollScheduler &Scheduler() { return m_scheduler; }
    // Whether a SET_PARAM built from settings differs from the one last sent in
    // what the operator sets: the lights, the LED's sense, the laser frequency
    // (false before the first SET_PARAM).
    static bool ParamFieldsChanged(const TMcuReport &lastSent, const TSetParamSettings &settings);
    // GET_INFO requests the poll has sent (for tests and diagnostics).
    int InfoRequestsSent() const { return m_infoRequests; }

private:
    TMachineLink &m_link;
    TJogModel &m_jog;
    TSources m_src;
    TPollScheduler m_scheduler;
    int m_infoRequests = 0;
};

} // namespace zrm
