// Naming the controller from the signature words of a GET_INFO reply, and what
// identification does to the link.
#include "MachineLinkFixtures.h"
#include "McuIdentify.h"
#include "McuIdentifyHandler.h"

#include <gtest/gtest.h>

using namespace zrm;
using namespace zrmtest;

namespace {

// Builds a GET_INFO reply as the controller would send it. Mode 0 stands for the running
// application and 1 for the boot loader. The default versions 7 and 3 are the numbers that turn up
// in the status texts further down.
TMcuReport InfoReply(const TMcuSignature &app, const TMcuSignature &boot, std::uint8_t mode = 0,
                     std::uint32_t appVersion = 7, std::uint32_t bootVersion = 3)
{
    TMcuReport r;
    r.SetCommand(Cmd::GET_INFO);
    r.PutU8(GetInfo::Mode, mode);
    r.PutU32(GetInfo::AppVersion, appVersion);
    r.PutU32(GetInfo::BootVersion, bootVersion);
    // Each signature is four 32-bit words, so word i sits 4 * i bytes after the field's start.
    for (int i = 0; i < 4; ++i) {
        r.PutU32(GetInfo::AppSignature + 4 * i, app[i]);
        r.PutU32(GetInfo::BootSignature + 4 * i, boot[i]);
    }
    return r;
}

} // namespace

TEST(McuIdentify, EveryRowIsFoundByEitherSignature)
{
    // Zero words match no row, so each check below can succeed only through the signature that is
    // filled in.
    const TMcuSignature none{};
    for (const TMcuModelRow &row : McuModelTable()) {
        EXPECT_EQ(IdentifyMcuModel(InfoReply(row.app, none)), row.name) << "app words of " << row.name;
        EXPECT_EQ(IdentifyMcuModel(InfoReply(none, row.boot)), row.name) << "boot words of " << row.name;
    }
    // The other tests pick rows by position, so adding or reordering rows changes what they
    // expect.
    EXPECT_EQ(McuModelTable().size(), 5u);
    EXPECT_EQ(QString(McuModelTable()[2].name), "STM32G431CBTx ALT");
}

TEST(McuIdentify, UnknownAndMixedSignatures)
{
    const auto &t = McuModelTable();
    EXPECT_EQ(IdentifyMcuModel(InfoReply({}, {})), "Unknown MCU");
    // One word off is no match.
    TMcuSignature nearly = t[3].app;
    // Flips the lowest bit of the last word, so a comparison that stopped after three words would
    // still report a match here.
    nearly[3] ^= 1;
    EXPECT_EQ(IdentifyMcuModel(InfoReply(nearly, {})), "Unknown MCU");
    // The chip code alone is not enough.
    EXPECT_EQ(IdentifyMcuModel(InfoReply({0x10300000, 0, 0, 0}, {0x10300000, 0, 0, 0})), "Unknown MCU");
    // A G431 boot loader under an F103 application: the F103 rows are tried first.
    EXPECT_EQ(IdentifyMcuModel(InfoReply(t[0].app, t[1].boot)), "STM32F103C8Tx");
    // F401 application with an F411 boot loader: the F401 row comes first.
    EXPECT_EQ(IdentifyMcuModel(InfoReply(t[3].app, t[4].boot)), "STM32F401Cx");
}

TEST(McuIdentify, StatusTexts)
{
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the text comes out right
    // only if the version stays unsigned all the way.
    const TMcuReport app = InfoReply(McuModelTable()[4].app, {}, 0, 4000000000u, 12);
    EXPECT_EQ(McuStatusText("M", ReadMcuInfo(app)), "M - App ver: 4000000000, Boot ver: 12");
    const TMcuReport boot = InfoReply({}, {}, 1, 5, 6);
    EXPECT_EQ(McuStatusText("Unknown MCU", ReadMcuInfo(boot)), "Unknown MCU - Boot mode (App ver: 5, Boot ver: 6)");
    // A mode other than 0 or 1 gives an empty text, even though the versions are present.
    EXPECT_EQ(McuStatusText("M", ReadMcuInfo(InfoReply({}, {}, 2))), "");
    // After an interrupted write the App tag is erased: no number to show.
    const TMcuReport erased = InfoReply({}, {}, 1, 0xFFFFFFFFu, 3);
    EXPECT_EQ(McuStatusText("M", ReadMcuInfo(erased)), "M - Boot mode (App ver: -, Boot ver: 3)");
}

TEST(McuIdentify, ApplicationReplyTakesTheControllerOnLineWithThePollRunning)
{
    FakeRoute route;
    RecordingHost host;
    auto handler = std::make_shared<TMcuIdentifyHandler>(&host);
    QStringList profiles;
    // Records each model name offered for activation, in place of a real profile switch.
    handler->TryActivateProfile = [&](const QString &m) { profiles << m; };
    TMachineTargets targets;
    targets.firmware = handler;
    TMachineLink link(&host, targets, route.Api());
    BringOnline(link, route);
    ASSERT_TRUE(link.ControllerOnline());
    // Coming on line has already written to the log; clearing it ties the "controls:on" found
    // below to the reply itself.
    host.Log.clear();

    // The report goes in as 64 raw bytes, the way the route would deliver it, so parsing and
    // dispatch to the handler are covered too.
    link.ProcessRouteData(InfoReply(McuModelTable()[1].app, {}).data(), 64);
    EXPECT_TRUE(link.McuIdentified());
    EXPECT_EQ(profiles, QStringList{"STM32G431CBTx"});
    EXPECT_EQ(host.ControllerState, "STM32G431CBTx - App ver: 7, Boot ver: 3");
    EXPECT_TRUE(host.PollActive);
    EXPECT_TRUE(host.Log.contains("controls:on"));
    EXPECT_EQ(handler->Model(), "STM32G431CBTx");
}

TEST(McuIdentify, BootLoaderReplyShowsBootModeAndLeavesThePollAlone)
{
    FakeRoute route;
    RecordingHost host;
    auto handler = std::make_shared<TMcuIdentifyHandler>(&host);
    TMachineTargets targets;
    targets.firmware = handler;
    TMachineLink link(&host, targets, route.Api());

    // BringOnline is not called here, so the link is still off line when the reply arrives.
    // Identification works all the same, but a boot mode reply must neither put the controller on
    // line nor start the poll.
    link.ProcessRouteData(InfoReply({}, McuModelTable()[0].boot, 1).data(), 64);
    EXPECT_TRUE(link.McuIdentified());
    EXPECT_EQ(host.ControllerState, "STM32F103C8Tx - Boot mode (App ver: 7, Boot ver: 3)");
    EXPECT_FALSE(link.ControllerOnline());
    EXPECT_FALSE(host.Log.contains("poll:on"));
}
