/*
 * Walks a HID report descriptor item by item and works out how long the device's reports are.
 * Global items set the current field size, field count and report ID; each input or output item
 * then adds size times count to the sum for that ID. The longest sum in each direction becomes a
 * length in bytes, and linkCaps fills in a missing input length afterwards. A truncated descriptor
 * ends the walk early and keeps what was summed so far.
 */
#include "ReportDescriptor.h"

#include "tarnis.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tarnis {

namespace {

// The part of the global state that affects lengths. It carries over from item to item until
// changed, and is saved and restored as a unit.
struct Globals
{
    std::uint32_t reportSize = 0;  // bits per field
    std::uint32_t reportCount = 0; // fields
    std::uint32_t reportId = 0;
};

// Keeps the sums bounded whatever the descriptor says.
constexpr std::uint64_t kMaxBits = 8u * 65535u;

// Rounds up to whole bytes and adds the ID byte: 512 bits give 65, 12 bits give 3. An empty map
// means no such report and gives 0.
std::size_t lengthOf(const std::map<std::uint32_t, std::uint64_t> &bits)
{
    std::uint64_t longest = 0;
    for (const auto &entry : bits)
        longest = std::max(longest, entry.second);
    if (bits.empty())
        return 0;
    return std::size_t((longest + 7) / 8 + 1);
}

} // namespace

ReportLayout parseReportDescriptor(const std::uint8_t *data, std::size_t len)
{
    ReportLayout layout;
    if (!data)
        return layout;
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint32_t, std::uint64_t> inputBits, outputBits;

    std::size_t i = 0;
    while (i < len) {
        const std::uint8_t prefix = data[i];
        if (prefix == 0xFE) {
            // Long item: size byte, tag byte, data.
            if (i + 2 >= len)
                break;
            // Skips the three header bytes and the data; a size running past the end simply ends
            // the loop.
            i += 3 + std::size_t(data[i + 1]);
            continue;
        }
        // The two size bits count 0, 1 or 2 data bytes, but the value 3 stands for 4.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > len)
            break;
        std::uint32_t value = 0;
        // Data is little-endian: bytes 40 01 give 0x0140, or 320.
        for (std::size_t b = 0; b < size; ++b)
            value |= std::uint32_t(data[i + 1 + b]) << (8 * b);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == 0) { // main
            // Widened to 64 bits first, as two 32-bit factors could overflow. For example, 75 08
            // 95 40 81 02 sets size 8 and count 64, then adds 512 input bits.
            const std::uint64_t bits = std::uint64_t(globals.reportSize) * globals.reportCount;
            auto add = [&](std::map<std::uint32_t, std::uint64_t> &sums) {
                // Sums are kept per report ID because each ID is a separate report; a new ID
                // starts at 0.
                std::uint64_t &sum = sums[globals.reportId];
                sum = std::min(kMaxBits, sum + std::min(kMaxBits, bits));
            };
            if (tag == 0x8)
                add(inputBits);
            else if (tag == 0x9)
                add(outputBits);
        } else if (type == 1) { // global
            switch (tag) {
            case 0x7:
                globals.reportSize = value;
                break;
            case 0x8:
                globals.reportId = value;
                layout.numbered = true;
                break;
            case 0x9:
                globals.reportCount = value;
                break;
            case 0xA:
                // The depth limit keeps a descriptor full of push items from growing the stack
                // without bound.
                if (stack.size() < 64)
                    stack.push_back(globals);
                break;
            case 0xB:
                // A pop without a matching push leaves the globals unchanged.
                if (!stack.empty()) {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    layout.caps.inputReportLength = lengthOf(inputBits);
    layout.caps.outputReportLength = lengthOf(outputBits);
    return layout;
}

HidCaps linkCaps(const ReportLayout &layout)
{
    HidCaps caps = layout.caps;
    if (caps.inputReportLength == 0)
        caps.inputReportLength = 1 + ROUTE_PACKET_SIZE;
    return caps;
}

} // namespace tarnis
