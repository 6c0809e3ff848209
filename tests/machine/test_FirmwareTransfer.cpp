// The firmware transfer against a scripted link: the chunks, the operator's
// answers, replies that do not fit, timeouts, link loss, Cancel, and the poll gate.
#include "FirmwareUpdateHandler.h"
#include "MachineLinkFixtures.h"
#include "Translation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace zrm;
using namespace zrmtest;

namespace
{

// What the dialog was told, the last value of each.
class RecordingDialog : public TFlashDialogView
{
public:
    // Text holds what is on display now, Texts the whole sequence. The sequence is needed for
    // messages that are replaced or closed while WaitFor is running, such as "Restarting
    // controller".
    void SetText(const QString &t) override
    {
        Text = t;
        Texts << t;
    }
    void SetProgress(int p) override { Progress = p; }
    void SetProgressMaximum(int m) override { Maximum = m; }
    void SetOkEnabled(bool e) override { OkEnabled = e; }
    void ShowDialog() override { Shown = true; }
    void CloseDialog() override { Shown = false; }

    QString Text;
    QStringList Texts;
    // A value of -1 means that the transfer has not set the bar yet, which a real position of 0
    // could not show.
    int Progress = -1;
    int Maximum = -1;
    bool OkEnabled = false;
    bool Shown = false;
};

// Byte i is i * 7 + 1 cut to 8 bits, which repeats only after 256 bytes. A chunk taken from the
// wrong offset therefore differs from the expected one: byte 56 is 393 - 256 = 137.
TFirmwareImage Image(std::uint32_t version, std::uint32_t start, int size, bool mandatory = false)
{
    TFirmwareImage img;
    img.Version = version;
    img.Start = start;
    img.Mandatory = mandatory;
    img.Image.resize(size);
    for (int i = 0; i < size; ++i)
        img.Image[i] = char(i * 7 + 1);
    return img;
}

// By default the controller has App 5 and Boot 3. The images offered in these tests have App 7 and
// Boot 4, so both count as newer.
TMcuInfo Info(std::uint8_t mode, std::uint32_t app = 5, std::uint32_t boot = 3)
{
    TMcuInfo info;
    info.mode = mode;
    info.appVersion = app;
    info.bootVersion = boot;
    return info;
}

class Transfer : public ::testing::Test
{
public: // the case tables reach the fixture through lambdas
    void SetUp() override
    {
        ASSERT_TRUE(TTranslation::Instance().LoadBuiltIn());
        previous = TTranslation::Instance().ActiveLanguage();
        TTranslation::Instance().SetActiveLanguage(2);
        ASSERT_TRUE(empty.isValid());
        // The times are short so that the timeout tests end quickly: 40 ms for each awaited reply,
        // and 5 ms for the pauses in which a closing message stays on display.
        TTransferTimeouts t;
        t.eraseMs = 40;
        t.writeMs = 40;
        t.restartMs = 40;
        t.completeMs = 5;
        t.closeMs = 5;
        handler = std::make_shared<TFirmwareUpdateHandler>(&host, t);
        // A GET_INFO reply that comes in through the link makes the handler look for images
        // itself. An empty folder makes sure that it finds none; the tests pass their selections
        // straight to Identified.
        handler->SetUpdateFolder(empty.path());
        handler->Transfer().SetDialog(&dialog);
        TMachineTargets targets;
        targets.firmware = handler;
        link = std::make_unique<TMachineLink>(&host, targets, route.Api());
        BringOnline(*link, route);
        ASSERT_TRUE(link->ControllerOnline());
        // Coming online may already have sent reports. They are dropped so that each test counts
        // only what it caused itself.
        route.ClearSent();
    }
    void TearDown() override { TTranslation::Instance().SetActiveLanguage(previous); }

    TFirmwareTransfer &transfer() { return handler->Transfer(); }

    // Offers a Boot update (57 bytes, version 4) and optionally an App update (version 7).
    void offer(bool boot = true, bool app = false, bool bootMandatory = false, bool appMandatory = false)
    {
        // An image that is not asked for keeps version 0 and so is not needed. With neither flag
        // set there would be no offer, and the second ASSERT would fail.
        TFirmwareSelection sel;
        if (boot)
            sel.Boot = Image(4, kBootArea.Start, 57, bootMandatory);
        if (app)
            sel.App = Image(7, kAppArea.Start, 120, appMandatory);
        ASSERT_TRUE(transfer().Identified(*link, Info(0), sel));
        ASSERT_EQ(transfer().State(), TTransferState::Offered);
        route.ClearSent();
    }
    // The boot loader asks for the App image of 120 bytes.
    void bootLoaderWithNewerApp()
    {
        // Mode 1 is the boot loader. There the transfer does not wait for the operator: a newer
        // App goes straight to Erasing, without the Offered state.
        TFirmwareSelection sel;
        sel.App = Image(7, kAppArea.Start, 120);
        ASSERT_TRUE(transfer().Identified(*link, Info(1), sel));
        ASSERT_EQ(transfer().State(), TTransferState::Erasing);
    }
    std::optional<TMcuReport> lastSent()
    {
        const auto sent = route.SentReports();
        if (sent.empty())
            return std::nullopt;
        return sent.back();
    }
    // Answers the last report sent with its echo.
    void echo()
    {
        const auto last = lastSent();
        ASSERT_TRUE(last);
        // The list is cleared before the reply goes in, so whatever lastSent returns afterwards
        // was sent in answer to this reply. The report was copied above and survives the clearing.
        route.ClearSent();
        link->ProcessRouteData(last->data(), 64);
    }
    void writeUntilDone()
    {
        // The limit of 100 replies ends the loop if the transfer stays in Writing. An image of 120
        // bytes needs three chunks, of 56, 56 and 8 bytes.
        for (int i = 0; i < 100 && transfer().State() == TTransferState::Writing; ++i)
            echo();
    }
    void reachWriting()
    {
        offer();
        transfer().Accept();
        echo(); // the erase
        ASSERT_EQ(transfer().State(), TTransferState::Writing);
    }
    // The common state after a transfer has gone wrong: the dialog stays open with the reason and
    // without an OK button until Cancel, but the poll hold is already released, so the machine
    // does not wait for the operator.
    void expectEnded(TTransferEnd end)
    {
        EXPECT_EQ(transfer().State(), TTransferState::Failed);
        EXPECT_EQ(transfer().LastEnd(), end);
        EXPECT_EQ(dialog.Text, TransferEndText(end));
        EXPECT_FALSE(dialog.Text.isEmpty());
        EXPECT_TRUE(dialog.Shown);
        EXPECT_FALSE(dialog.OkEnabled);
        EXPECT_FALSE(link->PollGate().Held(TPollHold::Firmware));
    }

    int previous = 1;
    QTemporaryDir empty;
    FakeRoute route;
    RecordingHost host;
    RecordingDialog dialog;
    std::shared_ptr<TFirmwareUpdateHandler> handler;
    std::unique_ptr<TMachineLink> link;
};

TEST_F(Transfer, A57ByteImageGoesInTwoChunksAtStateAddresses)
{
    offer();
    // The hold begins with the offer, not with OK, so no poll traffic mixes with the transfer once
    // the operator accepts.
    EXPECT_FALSE(host.PollActive);
    EXPECT_TRUE(dialog.OkEnabled);
    transfer().Accept();
    auto erase = lastSent();
    ASSERT_TRUE(erase);
    EXPECT_EQ(erase->Command(), Cmd::FLASH_ERASE);
    // The erase covers the whole Boot area, 0x8000 bytes from 0x08008000, although the image has
    // only 57.
    EXPECT_EQ(erase->GetU32(4), 0x08008000u);
    EXPECT_EQ(erase->GetU32(8), 0x8000u);

    echo();
    EXPECT_EQ(dialog.Text, "Updating Boot firmware to version: 4");
    EXPECT_EQ(dialog.Maximum, 57);
    auto first = lastSent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Command(), Cmd::FLASH_WRITE);
    // A write report has the length in byte 3, the address in bytes 4 to 7 and the data from byte
    // 8. With 56 data bytes the 64-byte report is full.
    EXPECT_EQ(first->GetU8(3), 56);
    EXPECT_EQ(first->GetU32(4), 0x08008000u);
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(first->GetU8(8 + i), std::uint8_t(i * 7 + 1)) << i;

    // The controller echoes another length: later chunks keep it.
    TMcuReport reply = *first;
    reply.PutU8(3, 57);
    route.ClearSent();
    link->ProcessRouteData(reply.data(), 64);
    auto second = lastSent();
    ASSERT_TRUE(second);
    // The address moves on by the 56 bytes of the chunk, not by the 57 that came back as length.
    // The one byte left is followed by 0xFF, the value of erased flash, so the padding leaves
    // those cells as they are.
    EXPECT_EQ(second->GetU32(4), 0x08008000u + 56);
    EXPECT_EQ(second->GetU8(3), 57);
    EXPECT_EQ(second->GetU8(8), std::uint8_t(56 * 7 + 1));
    for (int i = 1; i < 56; ++i)
        EXPECT_EQ(second->GetU8(8 + i), 0xFF) << i;
    EXPECT_EQ(dialog.Progress, 56);

    // The last reply: the App is not newer, so "Starting App", then the dialog
    // closes and GET_INFO asks again.
    echo();
    EXPECT_EQ(dialog.Text, "Starting App");
    EXPECT_EQ(transfer().State(), TTransferState::Finishing);
    // The state changes only when the pause for the last message is over, so the event loop has to
    // run until then.
    ASSERT_TRUE(WaitFor([&] { return transfer().State() == TTransferState::Restarting; }, 2000));
    EXPECT_FALSE(dialog.Shown);
    ASSERT_TRUE(lastSent());
    EXPECT_EQ(lastSent()->Command(), Cmd::GET_INFO);

    // Its reply offers nothing: the poll runs again.
    ASSERT_TRUE(transfer().Identified(*link, Info(0, 5, 4), {}));
    EXPECT_EQ(transfer().State(), TTransferState::Idle);
    EXPECT_TRUE(host.PollActive);
}

TEST_F(Transfer, OkStartsWhatTheOfferNeeds)
{
    // Boot goes first whenever it is needed, even with an App image waiting, and can be erased
    // from the running application. An App image alone needs the boot loader, so START_BOOT is
    // sent and no erase.
    struct Case {
        const char *name;
        bool boot, app, bootMandatory, appMandatory;
        std::uint8_t sent;
        const char *text;
    } cases[] = {
        {"boot", true, false, false, false, Cmd::FLASH_ERASE, "Erasing Boot"},
        {"boot mandatory", true, true, true, false, Cmd::FLASH_ERASE, "Erasing Boot (mandatory update)"},
        {"app", false, true, false, false, Cmd::START_BOOT, "Starting Boot"},
        {"app mandatory", false, true, false, true, Cmd::START_BOOT, "Starting Boot (mandatory APP update)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.boot, c.app, c.bootMandatory, c.appMandatory);
        transfer().Accept();
        auto sent = lastSent();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->Command(), c.sent);
        EXPECT_EQ(route.SentReports().size(), 1u);
        EXPECT_EQ(dialog.Text, c.text);
        EXPECT_FALSE(dialog.OkEnabled);
        EXPECT_EQ(dialog.Progress, 0);
        EXPECT_FALSE(host.PollActive);
        // Cancel brings the transfer back to Idle, which the next round's offer relies on.
        transfer().Cancel();
        EXPECT_TRUE(host.PollActive);
        EXPECT_FALSE(dialog.Shown);
    }
}

TEST_F(Transfer, BootWrittenWithNewerAppRestartsIntoTheBootLoader)
{
    offer(true, true);
    transfer().Accept();
    echo();
    // The App version 7 is still higher than the controller's 5 after the Boot area is written, so
    // the controller is sent into the boot loader instead of being left in the application.
    writeUntilDone();
    ASSERT_TRUE(lastSent());
    EXPECT_EQ(lastSent()->Command(), Cmd::START_BOOT);
    EXPECT_EQ(dialog.Text, "Starting Boot");
    EXPECT_EQ(transfer().State(), TTransferState::Restarting);
    // The restart drops the link: expected, nothing ends.
    link->MK_OFFline();
    EXPECT_EQ(transfer().State(), TTransferState::Restarting);
}

TEST_F(Transfer, BootLoaderWritesTheAppAndRestartsIntoIt)
{
    bootLoaderWithNewerApp();
    EXPECT_EQ(dialog.Text, "Erasing App");
    EXPECT_FALSE(dialog.OkEnabled);
    ASSERT_TRUE(lastSent());
    EXPECT_EQ(lastSent()->GetU32(4), 0x08000000u);
    echo();
    EXPECT_EQ(dialog.Text, "Updating App firmware to version: 7");
    echo();
    // The first write reply has sent the second chunk, so two chunks of 56 bytes have been read
    // from the image: 2 * 56 = 112.
    EXPECT_EQ(dialog.Progress, 112); // App chunks show the read position
    writeUntilDone();
    EXPECT_EQ(dialog.Text, "Firmware update complete");
    // The bar ends at the index of the last byte, 120 - 1.
    EXPECT_EQ(dialog.Progress, 119);
    EXPECT_TRUE(route.SentReports().empty()); // the wait before the restart
    ASSERT_TRUE(WaitFor([&] { return !dialog.Shown; }, 2000));
    EXPECT_TRUE(dialog.Texts.contains("Restarting controller"));
    // A single RESET_MK goes out after the pause. The transfer then stays in Restarting until the
    // controller identifies itself again.
    ASSERT_EQ(route.SentReports().size(), 1u);
    EXPECT_EQ(lastSent()->Command(), Cmd::RESET_MK);
    EXPECT_EQ(transfer().State(), TTransferState::Restarting);
}

TEST_F(Transfer, BootLoaderWithNothingNewerGetsOneResetMk)
{
    TFirmwareSelection sel;
    // The App image has the controller's own version, 5, so there is nothing to write and the boot
    // loader is only told to start the application.
    sel.App = Image(5, kAppArea.Start, 120);
    ASSERT_TRUE(transfer().Identified(*link, Info(1), sel));
    ASSERT_EQ(route.SentReports().size(), 1u);
    EXPECT_EQ(lastSent()->Command(), Cmd::RESET_MK);
    EXPECT_EQ(dialog.Text, "Starting App");
}

TEST_F(Transfer, RepliesThatDoNotFitStartNothing)
{
    // Idle: an erase or write reply sends nothing.
    link->ProcessRouteData(Report(Cmd::FLASH_ERASE).data(), 64);
    link->ProcessRouteData(Report(Cmd::FLASH_WRITE).data(), 64);
    EXPECT_TRUE(route.SentReports().empty());
    EXPECT_EQ(transfer().State(), TTransferState::Idle);

    // Offered: a stray erase reply does not start the write.
    offer();
    TMcuReport erase = Report(Cmd::FLASH_ERASE);
    // The reply carries the very address that the Boot erase would use, so the state alone can
    // keep it from starting a write before the operator has agreed.
    erase.PutU32(4, 0x08008000);
    link->ProcessRouteData(erase.data(), 64);
    EXPECT_TRUE(route.SentReports().empty());
    EXPECT_EQ(transfer().State(), TTransferState::Offered);
    transfer().Accept();
    ASSERT_EQ(transfer().State(), TTransferState::Erasing);
    link->ProcessRouteData(erase.data(), 64);
    EXPECT_EQ(transfer().State(), TTransferState::Writing);

    // Writing: GET_INFO shows the status but takes no decision (no second erase).
    route.ClearSent();
    TMcuReport info = Report(Cmd::GET_INFO);
    link->ProcessRouteData(info.data(), 64);
    EXPECT_EQ(transfer().State(), TTransferState::Writing);
    // Other reports may follow a GET_INFO reply; what must not appear is an erase, which would
    // destroy the part already written.
    for (const TMcuReport &r : route.SentReports())
        EXPECT_NE(r.Command(), Cmd::FLASH_ERASE);
}

TEST_F(Transfer, AnyEraseReplyWhileTheEraseIsOwedStartsTheWrite)
{
    // Controllers answer the erase with the start repeated, with zeros, or with
    // some other address: the reply itself says the area is erased.
    for (const std::uint32_t start : {0x08008000u, 0u, 0x08000000u}) {
        SCOPED_TRACE(start);
        // From the second round on the transfer is still writing from the round before, and Cancel
        // returns it to Idle. In the first round it has nothing to stop.
        transfer().Cancel();
        offer();
        transfer().Accept();
        ASSERT_EQ(transfer().State(), TTransferState::Erasing);
        route.ClearSent();
        TMcuReport reply = Report(Cmd::FLASH_ERASE);
        reply.PutU32(4, start);
        link->ProcessRouteData(reply.data(), 64);
        EXPECT_EQ(transfer().State(), TTransferState::Writing);
        ASSERT_EQ(route.SentReports().size(), 1u);
        EXPECT_EQ(lastSent()->Command(), Cmd::FLASH_WRITE);
        // The address comes from the image, not from the reply. Taken from the third reply it
        // would be 0x08000000, and the Boot image would go over the App.
        EXPECT_EQ(lastSent()->GetU32(4), kBootArea.Start) << "the first chunk at the image's start";
        // A second erase reply in the middle of the write starts nothing.
        route.ClearSent();
        link->ProcessRouteData(reply.data(), 64);
        EXPECT_TRUE(route.SentReports().empty());
        EXPECT_EQ(transfer().State(), TTransferState::Writing);
    }
}

TEST_F(Transfer, AWriteReplyWithAnotherAddressEndsTheTransfer)
{
    reachWriting();
    TMcuReport reply = *lastSent();
    // The reply names the address of the next chunk, 56 bytes on. It therefore does not confirm
    // the chunk that is awaited, and writing on would leave the content of the flash uncertain.
    reply.PutU32(4, reply.GetU32(4) + 56);
    route.ClearSent();
    link->ProcessRouteData(reply.data(), 64);
    expectEnded(TTransferEnd::WrongEcho);
    EXPECT_TRUE(route.SentReports().empty());
    EXPECT_TRUE(host.PollActive);
    // A late reply afterwards starts nothing either.
    link->ProcessRouteData(reply.data(), 64);
    EXPECT_TRUE(route.SentReports().empty());
}

TEST_F(Transfer, EveryAwaitedReplyIsTimed)
{
    struct Case {
        const char *name;
        // Brings the fixture to the point where a reply is owed and then leaves it unanswered, so
        // that the timer of just that step has to fire.
        std::function<void(Transfer &)> reach;
        TTransferEnd end;
    } cases[] = {
        {"erase", [](Transfer &t) { t.offer(), t.transfer().Accept(); }, TTransferEnd::EraseTimeout},
        {"write", [](Transfer &t) { t.reachWriting(); }, TTransferEnd::WriteTimeout},
        {"restart", [](Transfer &t) { t.offer(false, true), t.transfer().Accept(); },
         TTransferEnd::RestartTimeout},
        {"restart into the application",
         [](Transfer &t) {
             t.bootLoaderWithNewerApp();
             t.echo();
             // The last echo does not start the restart wait at once: the closing message and
             // RESET_MK come first, and only then is the controller's return timed.
             t.writeUntilDone();
         },
         TTransferEnd::RestartTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.reach(*this);
        ASSERT_TRUE(WaitFor([&] { return transfer().State() == TTransferState::Failed; }, 3000));
        expectEnded(c.end);
        route.ClearSent();
        // Runs the calls still queued, so that a timer left over from the ended transfer would
        // show up as a report sent.
        Drain();
        EXPECT_TRUE(route.SentReports().empty());
        EXPECT_TRUE(host.PollActive);
        transfer().Cancel();
        EXPECT_FALSE(dialog.Shown);
    }
}

TEST_F(Transfer, LosingTheLinkEndsTheTransferOutsideARestart)
{
    struct Case {
        const char *name;
        // None of these states expects the link to drop. Only Restarting does, where the
        // controller itself breaks the connection and the transfer has to go on.
        std::function<void(Transfer &)> reach;
    } cases[] = {
        {"offered", [](Transfer &t) { t.offer(); }},
        {"erasing", [](Transfer &t) { t.offer(), t.transfer().Accept(); }},
        {"writing", [](Transfer &t) { t.reachWriting(); }},
        {"writing in the boot loader",
         [](Transfer &t) {
             t.bootLoaderWithNewerApp();
             t.echo();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.reach(*this);
        route.ClearSent();
        link->MK_OFFline();
        expectEnded(TTransferEnd::LinkLost);
        // The hold is gone, as expectEnded has checked, but a poll also needs a controller on
        // line. Both conditions are tested apart: here the link is missing, and below it is back.
        EXPECT_FALSE(host.PollActive); // off line: the poll stays off
        // Back on line, the poll runs with no hold left.
        link->WMRouteOnline();
        EXPECT_TRUE(host.PollActive);
        route.ClearSent();
        transfer().Cancel();
    }
}

TEST_F(Transfer, CancelStopsTheWriteAndReleasesThePoll)
{
    reachWriting();
    // A copy of the chunk whose reply is still on its way. It is delivered after Cancel, when it
    // must neither send the next chunk nor revive the transfer.
    const TMcuReport inFlight = *lastSent();
    transfer().Cancel();
    EXPECT_EQ(transfer().State(), TTransferState::Idle);
    EXPECT_EQ(transfer().LastEnd(), TTransferEnd::Cancelled);
    EXPECT_FALSE(dialog.Shown);
    EXPECT_TRUE(host.PollActive);
    route.ClearSent();
    link->ProcessRouteData(inFlight.data(), 64);
    EXPECT_TRUE(route.SentReports().empty());
}

TEST_F(Transfer, AFailedSendEndsTheTransfer)
{
    offer();
    // Sending fails only from here on, after the offer is up. The failed erase ends the transfer
    // within Accept, without waiting for the erase timeout.
    route.SetSendOk(false);
    transfer().Accept();
    expectEnded(TTransferEnd::SendFailed);
}

TEST_F(Transfer, NoOfferRunsThePollAndStartsTheTuningUpload)
{
    struct Tuning : TTuningTarget {
        void StartUpload(TMachineLink &link) override
        {
            // The holds are looked at during the call, because the order counts: the firmware hold
            // has to be released before the upload starts, and a check after Identified returns
            // could not tell.
            PollOnAtUpload = link.PollGate().AnyHold() == false;
            ++Uploads;
        }
        int Uploads = 0;
        bool PollOnAtUpload = false;
    };
    auto tuning = std::make_shared<Tuning>();
    link->Targets().tuning = tuning;
    // Set to false by hand, so that the true expected below can only come from Identified.
    host.PollActive = false;
    ASSERT_TRUE(transfer().Identified(*link, Info(0), {}));
    EXPECT_TRUE(host.PollActive);
    EXPECT_EQ(tuning->Uploads, 1);
    EXPECT_TRUE(tuning->PollOnAtUpload);
}

TEST(PollGate, HoldsByReason)
{
    QStringList log;
    bool online = true;
    // The gate gets two functions: one switches the poll, the other tells whether the controller
    // is on line. The log records each switch, repeated ones included.
    TPollGate gate([&](bool on) { log << (on ? "on" : "off"); }, [&] { return online; });

    gate.On();
    gate.Hold(TPollHold::Firmware);
    gate.Hold(TPollHold::SpeedTest);
    gate.On(); // held: nothing
    gate.Release(TPollHold::Firmware);
    EXPECT_TRUE(gate.Held(TPollHold::SpeedTest));
    gate.Release(TPollHold::TuningUpload); // not held: nothing
    gate.Release(TPollHold::SpeedTest);
    // On gives "on", and each of the two holds gives "off". Releasing Firmware logs nothing
    // because SpeedTest still holds; only the release of the last hold gives the final "on".
    EXPECT_EQ(log, (QStringList{"on", "off", "off", "on"}));

    log.clear();
    gate.Hold(TPollHold::LaserPulse);
    online = false;
    // Going off line drops all holds at once, so a hold whose owner was cut off by the lost link
    // cannot block the poll after the next connection.
    gate.ControllerOffline();
    EXPECT_FALSE(gate.AnyHold());
    gate.On(); // off line: nothing
    online = true;
    gate.On();
    EXPECT_EQ(log, (QStringList{"off", "off", "on"}));
}

} // namespace
