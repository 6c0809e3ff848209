#pragma once
// ReportBuffers: one persistent 64-byte report per command code (every code of
// the command table except TRACK_DATA), all zero at start and alive for the
// whole run. Requests are built in their command's buffer and sent from it.
//
// A received report whose command keeps its replies is copied whole into the
// buffer before anyone looks at it. A sender writes only its own fields, so
// every byte it leaves alone goes back to the controller with the value of the
// controller's last report of that code (the X position of the last SET_X reply
// travels back in every SET_X request, for instance).
#include "McuReport.h"

#include <array>
#include <cstdint>

namespace zrm {

class TReportBuffers {
public:
    static constexpr int kCount = 15;

    TReportBuffers() = default;

    // Whether the code has a buffer.
    static bool Has(std::uint8_t code);
    // The buffer of a code; std::out_of_range for TRACK_DATA and unknown codes.
    TMcuReport &Buffer(std::uint8_t code);
    const TMcuReport &Buffer(std::uint8_t code) const;
    TMcuReport &operator[](std::uint8_t code) { return Buffer(code); }

    // Copies a received report into its command's buffer when that command keeps
    // its replies; true when it was copied.
    bool StoreReceived(const TMcuReport &report);

private:
    static int indexOf(std::uint8_t code); // -1 without a buffer
    std::array<TMcuReport, kCount> m_buffers{};
};

} // namespace zrm
