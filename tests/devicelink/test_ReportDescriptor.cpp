// Report lengths of the hidapi backend, read from report descriptors.
#include "ReportDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using tarnis::linkCaps;
using tarnis::parseReportDescriptor;
using tarnis::readInputReport;
using tarnis::ReportLayout;

TEST(ReportDescriptor, VendorDeviceWith64ByteReports)
{
    // Vendor page, one collection, 64-byte input and output reports, no report IDs:
    // the shape of the plotter controller.
    const std::vector<std::uint8_t> d = {
        0x06, 0x00, 0xFF, // usage page (vendor)
        0x09, 0x01,       // usage
        0xA1, 0x01,       // collection (application)
        0x15, 0x00,       //   logical minimum 0
        0x26, 0xFF, 0x00, //   logical maximum 255
        0x75, 0x08,       //   report size 8
        0x95, 0x40,       //   report count 64
        0x09, 0x01, 0x81, 0x02, // usage, input
        0x95, 0x40,             //   report count 64
        0x09, 0x01, 0x91, 0x02, // usage, output
        0xC0,                   // end collection
    };
    const auto layout = parseReportDescriptor(d.data(), d.size());
    EXPECT_EQ(layout.caps.inputReportLength, 65u);
    EXPECT_EQ(layout.caps.outputReportLength, 65u);
    EXPECT_FALSE(layout.numbered);
}

TEST(ReportDescriptor, NumberedReportsTakeTheLongest)
{
    const std::vector<std::uint8_t> d = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, //
        0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, // ID 1: 16-byte input
        0x85, 0x02, 0x95, 0x20, 0x81, 0x02,             // ID 2: 32-byte input
        0xA4,                                           // push
        0x75, 0x01, 0x95, 0x03, 0x81, 0x02,             //   3 more bits on ID 2
        0xB4,                                           // pop: size 8 again
        0x95, 0x07, 0x91, 0x02,                         // ID 2: 7-byte output
        0x96, 0x01, 0x00, 0xB1, 0x02,                   // feature items do not count
        0xC0,
    };
    const auto layout = parseReportDescriptor(d.data(), d.size());
    EXPECT_TRUE(layout.numbered);
    EXPECT_EQ(layout.caps.inputReportLength, 33u + 1u); // 32 bytes and 3 bits, rounded up
    EXPECT_EQ(layout.caps.outputReportLength, 8u);
}

TEST(ReportDescriptor, NoReportsOrBrokenInputGiveZero)
{
    const auto none = parseReportDescriptor(nullptr, 0);
    EXPECT_EQ(none.caps.inputReportLength, 0u);
    EXPECT_EQ(none.caps.outputReportLength, 0u);

    // Cut off inside an item: what came before still counts, the rest is ignored.
    const std::vector<std::uint8_t> cut = {0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x27, 0xFF};
    const auto layout = parseReportDescriptor(cut.data(), cut.size());
    EXPECT_EQ(layout.caps.inputReportLength, 5u);

    // Enormous sizes stay bounded.
    const std::vector<std::uint8_t> huge = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02};
    EXPECT_LE(parseReportDescriptor(huge.data(), huge.size()).caps.inputReportLength, 65536u);
}

// A descriptor that cannot be read (or is broken) gives no lengths: the input is
// read whole, the ID slot and 64 data bytes, from hidraw's unnumbered report.
TEST(ReportDescriptor, WithoutLengthsTheWholeUnnumberedReportIsRead)
{
    const std::vector<std::uint8_t> cut = {0x75, 0x08, 0x95};
    for (const ReportLayout &layout :
         {parseReportDescriptor(nullptr, 0), parseReportDescriptor(cut.data(), cut.size())}) {
        const tarnis::HidCaps caps = linkCaps(layout);
        ASSERT_EQ(caps.inputReportLength, 65u);
        EXPECT_EQ(caps.outputReportLength, 0u) << "the output keeps the link's own fallback";

        // hidraw hands over the 64 data bytes of an unnumbered report, no ID.
        std::vector<std::uint8_t> wire(64);
        for (int i = 0; i < 64; ++i)
            wire[std::size_t(i)] = std::uint8_t(i + 1);
        std::vector<std::uint8_t> buf(caps.inputReportLength, 0xEE);
        const int n =
            readInputReport(layout, buf.data(), buf.size(), [&](std::uint8_t *into, std::size_t len) {
                const std::size_t k = std::min(len, wire.size());
                std::copy_n(wire.begin(), k, into);
                return int(k);
            });
        ASSERT_EQ(n, 65);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(buf[64], 64) << "the last data byte arrives";
    }

    // A descriptor that states its lengths keeps them.
    ReportLayout stated;
    stated.caps = {9, 9};
    EXPECT_EQ(linkCaps(stated).inputReportLength, 9u);
}

} // namespace

namespace {

// The shipped backend on this machine: whatever HID devices it has, a path that is
// no device opens nothing and a search for ids nobody uses finds nothing.
TEST(HidapiBackend, MissingDevicesAreNotFound)
{
    const auto backend = tarnis::makeHidapiBackend();
    EXPECT_EQ(backend->openPath("/nonexistent/hidraw99"), nullptr);
    for (const tarnis::HidDeviceInfo &d : backend->enumerate(0xFFFE, 0xFFFD))
        ADD_FAILURE() << "unexpected device " << d.path;
}

} // namespace
