/*
 * Finds a command's buffer by counting the table entries with a buffer that come before it, so the
 * table's order and hasBuffer flags decide the array's layout.
 */
#include "ReportBuffers.h"

#include "McuCommands.h"

#include <stdexcept>
#include <string>

namespace zrm {

int TReportBuffers::indexOf(std::uint8_t code)
{
    int index = 0;
    for (const TMcuCommandInfo &c : McuCommandTable()) {
        if (!c.hasBuffer)
            continue;
        if (c.code == code)
            return index;
        ++index;
    }
    return -1;
}

bool TReportBuffers::Has(std::uint8_t code) { return indexOf(code) >= 0; }

TMcuReport &TReportBuffers::Buffer(std::uint8_t code)
{
    const int i = indexOf(code);
    if (i < 0)
        throw std::out_of_range("no report buffer for command " + McuCommandName(code).toStdString());
    return m_buffers[i];
}

const TMcuReport &TReportBuffers::Buffer(std::uint8_t code) const
{
    return const_cast<TReportBuffers *>(this)->Buffer(code);
}

bool TReportBuffers::StoreReceived(const TMcuReport &report)
{
    const TMcuCommandInfo *c = FindMcuCommand(report.Command());
    if (!c || !c->copiedOnReceive)
        return false;
    // The index is used unchecked: a command marked copiedOnReceive must also have hasBuffer set,
    // or it would be -1.
    m_buffers[indexOf(c->code)] = report;
    return true;
}

} // namespace zrm
