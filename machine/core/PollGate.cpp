/*
 * Keeps the reasons for holding the poll as bits of one byte, so different reasons overlap freely
 * while repeating one does not count twice.
 */
#include "PollGate.h"

namespace zrm
{

void TPollGate::On()
{
    if (m_holds == 0 && m_online && m_online() && m_setTimer)
        m_setTimer(true);
}

void TPollGate::Off()
{
    if (m_setTimer)
        m_setTimer(false);
}

void TPollGate::Hold(TPollHold reason)
{
    m_holds |= std::uint8_t(reason);
    Off();
}

void TPollGate::Release(TPollHold reason)
{
    const bool was = Held(reason);
    m_holds &= std::uint8_t(~std::uint8_t(reason));
    if (was)
        On();
}

void TPollGate::ControllerOffline()
{
    m_holds = 0;
    Off();
}

} // namespace zrm
