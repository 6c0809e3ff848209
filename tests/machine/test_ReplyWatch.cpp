// The replies the controller owes: which reports count, what a reply settles,
// when the poll may add a report, the silence, and the link's status and
// WhenAnswered callers on a scripted link with a fake clock.
#include "MachineLinkFixtures.h"
#include "McuCommands.h"
#include "ReplyWatch.h"

#include <gtest/gtest.h>

using namespace zrm;
using namespace zrmtest;

TEST(ReplyWatch, CountsTheReportsThatAreAnsweredAndSettlesInTheControllersOrder)
{
    for (const std::uint8_t code : {Cmd::SET_X, Cmd::SET_Y, Cmd::GET_INFO, Cmd::SPEED_TEST, Cmd::FLASH_ERASE,
                                    Cmd::FLASH_WRITE, Cmd::USB_TUNING_X, Cmd::USB_TUNING_Y, Cmd::PRINT_DATA,
                                    Cmd::PRINT_CONTROL})
        EXPECT_TRUE(TReplyWatch::ExpectsReply(code)) << int(code);
    for (const std::uint8_t code : {Cmd::SET_PARAM, Cmd::SET_LASER, Cmd::START_BOOT, Cmd::RESET_MK,
                                    Cmd::TRACK_DATA, Cmd::DEVICE_DATA, std::uint8_t(0x99)})
        EXPECT_FALSE(TReplyWatch::ExpectsReply(code)) << int(code);

    struct Case {
        const char *name;
        std::vector<std::uint8_t> sent;
        std::vector<std::uint8_t> received;
        int owed;
    };
    const Case cases[] = {
        {"nothing owed for unanswered codes", {Cmd::SET_PARAM, Cmd::SET_LASER}, {}, 0},
        {"each reply settles its report", {Cmd::SET_X, Cmd::SET_Y}, {Cmd::SET_X, Cmd::SET_Y}, 0},
        {"a later reply settles a lost one before it", {Cmd::SET_X, Cmd::SET_Y, Cmd::SET_X}, {Cmd::SET_Y}, 1},
        {"a reply settles the oldest of its code", {Cmd::SET_X, Cmd::SET_X}, {Cmd::SET_X}, 1},
        {"a report nobody asked for settles nothing", {Cmd::SET_X}, {Cmd::PRINT_CONTROL, Cmd::TRACK_DATA}, 1},
        {"replies beyond those owed do no harm", {Cmd::SET_Y}, {Cmd::SET_Y, Cmd::SET_Y, Cmd::SET_Y}, 0},
    };
    for (const Case &c : cases) {
        TReplyWatch w;
        for (std::uint8_t code : c.sent)
            w.Sent(code, 0);
        for (std::uint8_t code : c.received)
            w.Received(code, 5);
        EXPECT_EQ(w.Owed(), c.owed) << c.name;
    }
}

TEST(ReplyWatch, ThePollWaitsForTheReplyOrTakesALateOneAsLostButNeverOwesMoreThanTwo)
{
    TReplyWatch w;
    EXPECT_TRUE(w.PollMaySend(0));
    w.Sent(Cmd::SET_X, 0);
    EXPECT_FALSE(w.PollMaySend(10));
    EXPECT_FALSE(w.PollMaySend(TReplyWatch::kReplyTimeoutMs - 1));
    EXPECT_TRUE(w.PollMaySend(TReplyWatch::kReplyTimeoutMs)) << "the reply is late: one more may go";
    w.Sent(Cmd::SET_Y, 1000);
    EXPECT_FALSE(w.PollMaySend(60000)) << "two owed: nothing more, however long";
    w.Received(Cmd::SET_X, 1200);
    EXPECT_FALSE(w.PollMaySend(1200)) << "the second is still owed, and fresh enough to wait for";
    EXPECT_TRUE(w.PollMaySend(2000));
    w.Received(Cmd::SET_Y, 1300);
    EXPECT_TRUE(w.PollMaySend(1300));
}

TEST(ReplyWatch, SilenceFromTwoSecondsOfNothingWhileAReplyIsOwed)
{
    TReplyWatch w;
    EXPECT_FALSE(w.Silent(100000)) << "nothing owed, nothing expected";
    w.Sent(Cmd::SET_X, 1000);
    EXPECT_FALSE(w.Silent(2999));
    EXPECT_TRUE(w.Silent(3000));
    // Any report from the controller breaks the silence, a reply settles it.
    w.Received(Cmd::TRACK_DATA, 3500);
    EXPECT_FALSE(w.Silent(5499));
    EXPECT_TRUE(w.Silent(5500)) << "still owed, and silent again";
    w.Received(Cmd::SET_X, 5600);
    EXPECT_FALSE(w.Silent(90000));

    // A flash erase takes its time: not silence.
    w.Sent(Cmd::FLASH_ERASE, 0);
    EXPECT_FALSE(w.Silent(9000));
    w.Clear();
    EXPECT_EQ(w.Owed(), 0);
}

TEST(ReplyWatch, MarksTellWhenEverythingSentBeforeHasBeenAnswered)
{
    TReplyWatch w;
    EXPECT_TRUE(w.AnsweredUpTo(w.Mark()));
    w.Sent(Cmd::SET_X, 0);
    const std::uint64_t first = w.Mark();
    w.Sent(Cmd::SET_LASER, 0); // no reply, no mark
    EXPECT_EQ(w.Mark(), first);
    w.Sent(Cmd::SET_Y, 0);
    EXPECT_FALSE(w.AnsweredUpTo(first));
    w.Received(Cmd::SET_X, 1);
    EXPECT_TRUE(w.AnsweredUpTo(first));
    EXPECT_FALSE(w.AnsweredUpTo(w.Mark()));
}

namespace {

// A link on a scripted device link, on line, with a clock the test moves.
class LinkReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        link = std::make_unique<TMachineLink>(&host, TMachineTargets{}, route.Api());
        link->SetTextLookup([](const QString &key) {
            return key == "TCP_Connected" ? QStringLiteral("Connected")
                   : key == "TCP_NotAnswering" ? QStringLiteral("Controller not answering")
                                               : key;
        });
        link->SetClock([this] { return now; });
        BringOnline(*link, route);
        ASSERT_TRUE(link->ControllerOnline());
        ASSERT_EQ(link->Replies().Owed(), 1) << "the GET_INFO of coming on line";
    }
    void at(std::int64_t ms)
    {
        now = ms;
        link->CheckReplies();
    }
    void reply(std::uint8_t code)
    {
        const TMcuReport r = Report(code);
        route.Data(r.data(), 64);
        Drain();
    }

    FakeRoute route;
    RecordingHost host;
    std::unique_ptr<TMachineLink> link;
    std::int64_t now = 0;
};

} // namespace

TEST_F(LinkReplies, StatusSaysNotAnsweringAfterTwoSilentSecondsAndConnectedWithTheNextReport)
{
    EXPECT_EQ(host.LinkStatus, "Connected");
    at(1999);
    EXPECT_EQ(host.LinkStatus, "Connected");
    EXPECT_TRUE(link->ControllerAnswering());
    at(2000);
    EXPECT_EQ(host.LinkStatus, "Controller not answering");
    EXPECT_FALSE(link->ControllerAnswering());
    EXPECT_TRUE(link->ControllerOnline()) << "the link stays as it is";
    EXPECT_EQ(link->LinkStatusNow(), "Controller not answering");

    reply(Cmd::GET_INFO);
    EXPECT_EQ(host.LinkStatus, "Connected");
    EXPECT_TRUE(link->ControllerAnswering());

    // Silent again, then the link goes: the link's own texts win, and the next
    // time on line starts answering.
    link->WriteHID(Report(Cmd::SET_X));
    at(10000);
    ASSERT_EQ(host.LinkStatus, "Controller not answering");
    route.Status(0, 301, 0, 0);
    Drain();
    EXPECT_EQ(host.LinkStatus, "TCP_Disconnected_Waiting");
    EXPECT_EQ(link->Replies().Owed(), 0);
    route.Status(1, 501, 0, 0);
    Drain();
    EXPECT_EQ(host.LinkStatus, "Connected");
    EXPECT_TRUE(link->ControllerAnswering());
}

TEST_F(LinkReplies, WhenAnsweredRunsOnTheSettlingReplyOrAfterTheTimeOut)
{
    std::vector<int> ran;
    // GET_INFO is owed: the call waits for its reply.
    link->WhenAnswered([&] { ran.push_back(1); });
    EXPECT_TRUE(ran.empty());
    link->WriteHID(Report(Cmd::SET_X)); // sent after the call: not waited for
    reply(Cmd::GET_INFO);
    EXPECT_EQ(ran, std::vector<int>{1});

    // SET_X is owed; nothing comes: the reply time-out runs it.
    link->WhenAnswered([&] { ran.push_back(2); });
    at(TReplyWatch::kReplyTimeoutMs - 1);
    EXPECT_EQ(ran, std::vector<int>{1});
    at(TReplyWatch::kReplyTimeoutMs);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // Nothing owed: at once. A link change runs the waiting ones.
    reply(Cmd::SET_X);
    link->WhenAnswered([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    link->WriteHID(Report(Cmd::SET_Y));
    link->WhenAnswered([&] { ran.push_back(4); });
    link->MK_OFFline();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}
