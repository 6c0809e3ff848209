/*
 * Checks the report format and the lookup tables around the controller link without a link, a
 * device or an event loop. The first tests write and read fields at byte offsets, cut raw bytes to
 * a report and file received reports in a buffer per command code. The others turn command codes,
 * route events and error numbers into names, actions and texts. Text lookups are passed in as
 * functions, so most text tests need no translation table. The last test loads the table into the
 * shared translation instance and must empty it again, because other tests in the same program use
 * that instance.
 */
#include "LinkTexts.h"
#include "McuCommands.h"
#include "McuReport.h"
#include "ReportBuffers.h"
#include "RouteEvents.h"
#include "Translation.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace zrm;

TEST(McuReport, FieldsAreLittleEndianAtTheirOffsets)
{
    TMcuReport r;
    // -2 is FE FF FF FF in two's complement, low byte first, so byte 24 is FE and byte 27 is FF.
    r.PutI32(24, -2);
    r.PutU16(28, 0x1234);
    r.PutI16(10, -300);
    r.PutU32(40, 0xA1B2C3D4u);
    EXPECT_EQ(r[24], 0xFE);
    EXPECT_EQ(r[27], 0xFF);
    EXPECT_EQ(r[28], 0x34);
    EXPECT_EQ(r[29], 0x12);
    EXPECT_EQ(r[40], 0xD4);
    EXPECT_EQ(r[43], 0xA1);
    EXPECT_EQ(r.GetI32(24), -2);
    EXPECT_EQ(r.GetU16(28), 0x1234);
    EXPECT_EQ(r.GetI16(10), -300);
    EXPECT_EQ(r.GetU32(40), 0xA1B2C3D4u);

    // A field reaching past byte 63 neither reads nor writes anything.
    const TMcuReport before = r;
    // A 4-byte field at 62 would need bytes 62 to 65. It is refused as a whole: bytes 62 and 63
    // are not written either.
    r.PutU32(62, 0xFFFFFFFFu);
    r.PutU16(63, 0xFFFF);
    r.PutU8(64, 1);
    EXPECT_EQ(r, before);
    EXPECT_EQ(r.GetU32(61), 0u);
    // Offset 62 is the last that holds a 16-bit field, as it ends exactly on byte 63.
    r.PutU16(62, 0xBEEF);
    EXPECT_EQ(r.GetU16(62), 0xBEEF);
}

TEST(McuReport, FromBytesTakesAtMost64AndZeroFills)
{
    std::uint8_t bytes[80];
    // Byte i holds i + 1, so a copied byte tells its place: the last one kept, at 63, is 64, and
    // the 16 after it are dropped.
    for (int i = 0; i < 80; ++i)
        bytes[i] = std::uint8_t(i + 1);
    const TMcuReport whole = TMcuReport::FromBytes(bytes, 80);
    EXPECT_EQ(whole[63], 64);
    const TMcuReport part = TMcuReport::FromBytes(bytes, 10);
    EXPECT_EQ(part[9], 10);
    EXPECT_EQ(part[10], 0);
    // A null pointer gives an empty report even when the length says 64.
    EXPECT_EQ(TMcuReport::FromBytes(nullptr, 64), TMcuReport());
}

TEST(ReportBuffers, FifteenBuffersAndTheCopyRule)
{
    // The codes whose received reports overwrite their buffer.
    const std::set<int> copied = {0x12, 0x15, 0x17, 0x18, 0x21, 0x22, 0x23, 0x24, 0x25, 0x27};
    // Five codes have a buffer but are not copied into it on receipt: 0x11, 0x16, 0x19, 0x20 and
    // 0x26. The codes are hexadecimal, so 0x20 does not follow 0x19 directly.
    const std::set<int> buffered = {0x11, 0x12, 0x15, 0x16, 0x17, 0x18, 0x19, 0x20,
                                    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
    ASSERT_EQ(int(buffered.size()), TReportBuffers::kCount);

    TReportBuffers buffers;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TReportBuffers::Has(std::uint8_t(code)), buffered.count(code) == 1);
        TMcuReport received;
        received.SetCommand(std::uint8_t(code));
        // The payload differs for each code, so a report left from an earlier round cannot pass
        // for the one just stored.
        received.PutI32(24, 1000 + code);
        EXPECT_EQ(buffers.StoreReceived(received), copied.count(code) == 1);
        if (copied.count(code)) {
            EXPECT_EQ(buffers[std::uint8_t(code)], received);
        } else if (buffered.count(code)) {
            EXPECT_EQ(buffers[std::uint8_t(code)], TMcuReport()) << "not copied: stays zero";
        }
    }
    // Buffer() throws for a code without a buffer, while Has() and StoreReceived() answer false.
    EXPECT_THROW(buffers.Buffer(Cmd::TRACK_DATA), std::out_of_range);
    EXPECT_THROW(buffers.Buffer(0x42), std::out_of_range);
}

TEST(McuCommands, TableNamesAndDirections)
{
    EXPECT_EQ(McuCommandTable().size(), 16u);
    EXPECT_EQ(McuCommandName(Cmd::SET_X), "SET_X");
    EXPECT_EQ(McuCommandName(Cmd::TRACK_DATA), "TRACK_DATA");
    EXPECT_EQ(McuCommandName(0x42), "0x42");
    // An unknown code is shown as hexadecimal with two digits, so 5 keeps its leading zero.
    EXPECT_EQ(McuCommandName(0x05), "0x05");
    EXPECT_EQ(FindMcuCommand(Cmd::SET_PARAM)->direction, TMcuDirection::mdToController);
    EXPECT_EQ(FindMcuCommand(Cmd::DEVICE_DATA)->direction, TMcuDirection::mdFromController);
    // An unknown code gives a null pointer, so a caller has to test the result before using it.
    // The two lines above use codes known to be in the table.
    EXPECT_EQ(FindMcuCommand(0x13), nullptr);
}

TEST(RouteEvents, EventToActionTable)
{
    using L = TLinkUpChange;
    using M = TRouteMessage;
    // Four events clear the link, but with three different messages: 101 and 301 say off line, 500
    // reconnect and 900 error. Numbers outside the table, such as 0, 502 and -1, change nothing.
    const struct {
        int event;
        TRouteEventAction action;
    } cases[] = {
        {1, {L::luUnchanged, M::rmNone}},   {2, {L::luUnchanged, M::rmNone}},
        {100, {L::luSet, M::rmOnline}},     {300, {L::luSet, M::rmOnline}},
        {501, {L::luSet, M::rmOnline}},     {101, {L::luClear, M::rmOffline}},
        {301, {L::luClear, M::rmOffline}},  {500, {L::luClear, M::rmReconnect}},
        {900, {L::luClear, M::rmError}},    {0, {L::luUnchanged, M::rmNone}},
        {502, {L::luUnchanged, M::rmNone}}, {-1, {L::luUnchanged, M::rmNone}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RouteEventAction(c.event), c.action) << "event " << c.event;

    // Only a failed write or send asks for a fresh link; configuration errors would
    // only fail again.
    for (int e : {203, 406})
        EXPECT_TRUE(IsSendFailure(e)) << e;
    for (int e : {100, 101, 103, 204, 205, 409, 412, 415, 202, 407})
        EXPECT_FALSE(IsSendFailure(e)) << e;
}

TEST(LinkTexts, ErrorTableAndTheUnknownPattern)
{
    // Two numbers may share a key, as 405 and 414 do. Numbers without a row of their own, such as
    // 103 and 0, fall back to the unknown key.
    const struct {
        int error;
        const char *key;
    } rows[] = {
        {100, "TCP_Err_InvalidHandle"},   {200, "TCP_Err_HID_NotFound"},  {201, "TCP_Err_HID_OpenFailed"},
        {202, "TCP_Err_HID_ReadFailed"},  {203, "TCP_Err_HID_WriteFailed"}, {204, "TCP_Err_HID_InvalidVidPid"},
        {405, "TCP_Err_ConnectFailed"},   {414, "TCP_Err_ConnectFailed"}, {406, "TCP_Err_SendFailed"},
        {407, "TCP_Err_RecvFailed"},      {409, "TCP_Err_InvalidConfig"}, {412, "TCP_Err_InvalidAddress"},
        {103, "TCP_Err_Unknown"},         {0, "TCP_Err_Unknown"},
    };
    const TTextLookup keysOnly = [](const QString &key) { return key; };
    for (const auto &r : rows) {
        EXPECT_STREQ(RouteErrorEntry(r.error).key, r.key) << r.error;
        if (QString(r.key) != "TCP_Err_Unknown") {
            EXPECT_EQ(RouteErrorText(r.error, 5, keysOnly), r.key);
        }
    }

    const TTextLookup english = [](const QString &key) {
        return key == "TCP_Err_Unknown" ? QStringLiteral("Error %d (sys: %d)") : key;
    };
    // The pattern takes the error number first and the system's number second.
    EXPECT_EQ(RouteErrorText(103, 8, english), "Error 103 (sys: 8)");
    // Without a table entry the key shows as it stands.
    EXPECT_EQ(RouteErrorText(103, 8, keysOnly), "TCP_Err_Unknown");
    // A translated pattern that does not fit the numbers is shown unformatted.
    const TTextLookup broken = [](const QString &) { return QStringLiteral("Fehler %s"); };
    // In C formatting %s would take the number for an address, so such a pattern must not be
    // filled in.
    EXPECT_EQ(RouteErrorText(103, 8, broken), "Fehler %s");
}

TEST(LinkTexts, TheShippedTableHasEveryLinkTextInBothLanguages)
{
    TTranslation &tr = TTranslation::Instance();
    ASSERT_TRUE(tr.LoadBuiltIn());
    const int saved = tr.ActiveLanguage();
    const TTextLookup lookup = MainWindowTextLookup();
    for (int language : {1, 2}) {
        tr.SetActiveLanguage(language);
        for (int error : {100, 200, 201, 202, 203, 204, 405, 406, 407, 409, 412, 414}) {
            // A lookup without an entry gives back the key, so a text that differs from its key
            // proves that the entry exists.
            const QString key = QString::fromLatin1(RouteErrorEntry(error).key);
            EXPECT_NE(RouteErrorText(error, 0, lookup), key) << error << " in language " << language;
        }
        for (const TLinkText &t : {LinkText::Connected, LinkText::DisconnectedWaiting, LinkText::Reconnecting,
                                   LinkText::WaitingConnection, LinkText::InitError, LinkText::AutoConnectDisabled})
            EXPECT_NE(LinkStatusText(t, lookup), QString::fromLatin1(t.key)) << t.key;
    }
    tr.SetActiveLanguage(2);
    EXPECT_EQ(RouteErrorText(103, 8, lookup), "Error 103 (sys: 8)");
    EXPECT_EQ(LinkStatusText(LinkText::Connected, lookup), "Connected");
    EXPECT_EQ(RouteErrorText(406, 0, lookup), "TCP: send error");
    // Back to no table, as a test program starts.
    tr.SetTable(TTranslationTable());
    tr.SetActiveLanguage(saved);
}
