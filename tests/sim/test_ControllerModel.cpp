// The controller model on a hand-driven clock: the reply of every command, the
// motion of both axes, continuous jog, the tracker and the tuning upload.
#include "ControllerModel.h"
#include "SimOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zrmsim;

namespace {

// Writes raw little-endian bytes, independent of the model's own helpers.
void Put32(Report &r, std::size_t at, std::int32_t v)
{
    // The cast to unsigned keeps the two's complement bytes of a negative value: -50 is 0xFFFFFFCE
    // and is stored as CE FF FF FF.
    for (int i = 0; i < 4; ++i)
        r[at + i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
// Serves signed and unsigned fields alike, since just the low 16 bits are stored: -2 becomes FE
// FF.
void Put16(Report &r, std::size_t at, int v)
{
    r[at] = std::uint8_t(v);
    r[at + 1] = std::uint8_t(unsigned(v) >> 8);
}
std::int32_t Get32(const Report &r, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more moved
    // up by 24 does not fit a signed int.
    return std::int32_t(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | std::uint32_t(r[at + 3]) << 24);
}
int GetU16(const Report &r, std::size_t at) { return r[at] | r[at + 1] << 8; }
// Reads the same two bytes as GetU16 but takes bit 15 as the sign: 62536 comes back as -3000.
int GetS16(const Report &r, std::size_t at) { return std::int16_t(GetU16(r, at)); }

Report Rq(std::uint8_t code)
{
    Report r{};
    r[1] = code;
    return r;
}

// Fixture with a model whose time is the member `now`, in milliseconds. A test sets `now` and then
// sends a request or reads the state, so no test waits for real time and positions can be compared
// exactly.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Round speeds keep the sums easy: X covers 1 step per ms, Y half a step per ms and the
        // tracker 2 steps per ms.
        cfg.speedX = 1000;
        cfg.speedY = 500;
        cfg.jogSpeedX = 1000;
        cfg.jogSpeedY = 500;
        cfg.trackSpeedX = 2000;
        cfg.xMin = -100;
        cfg.xMax = 5000;
        cfg.yMin = -50;
        cfg.yMax = 800;
        make();
    }
    // The clock lambda reads `now` through `this`, so a new time needs no new model. A test that
    // changes cfg for the model calls make() again, which also throws away the state gathered so
    // far.
    void make() { model = std::make_unique<ControllerModel>(cfg, [this] { return now; }); }

    // The single reply to a request (fails the test when there is not exactly one).
    Report one(const Report &rq)
    {
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns a Report. With no reply, a zeroed report goes back to the
        // caller instead of front() being called on an empty vector.
        const std::vector<Report> out = model->handle(rq);
        EXPECT_EQ(out.size(), 1u) << "code " << int(rq[1]);
        return out.empty() ? Report{} : out.front();
    }
    // SET_X with the given travel limits and drive mode; further bytes by the caller.
    Report setX(std::int32_t left = -100, std::int32_t right = 5000, std::uint8_t mode = 2)
    {
        // The move, tracker and jog bytes (23, 22 and 48) stay zero, so this serves as a position
        // poll. It is not neutral, though: it carries travel limits, releases a continuous jog and
        // switches the tracker off.
        Report r = Rq(0x24);
        r[2] = 1;
        Put32(r, 4, left);
        Put32(r, 8, right);
        r[41] = mode;
        return r;
    }
    Report moveX(std::int32_t target)
    {
        // Goes out with the default limits of setX, -100 to 5000, so narrower limits sent earlier
        // in a test do not last past it.
        Report r = setX();
        Put32(r, 12, target);
        r[23] = 1;
        return r;
    }
    Report moveY(std::int32_t target)
    {
        // The Y layout differs from X: the target is at byte 12 in both, but the move byte is 8
        // here and 23 there.
        Report r = Rq(0x25);
        Put32(r, 12, target);
        r[8] = 1;
        return r;
    }
    // Asking for X sends a full SET_X with the default limits and no jog, so a test that needs a
    // jog or the tracker to go on must poll with its own report instead.
    std::int32_t x() { return Get32(one(setX()), 24); }
    std::int32_t y() { return Get32(one(Rq(0x25)), 4); }

    double now = 0;
    ModelConfig cfg;
    std::unique_ptr<ControllerModel> model;
};

// --- replies, one case per command --------------------------------------------------------------

struct ReplyCase {
    const char *name;
    std::function<Report()> request;
    // Number of reports handle() must return. With 0 the check gets a zeroed reply and can look at
    // the recorded state instead.
    std::size_t replies;
    // Checks the reply (when there is one) and what the model recorded.
    std::function<void(const Report &rq, const Report &reply, const ModelState &st)> check;
};

// All cases run against one model in table order, so state builds up. Counts such as one laser
// report or a single pin bit hold because each of those commands is sent once. The clock stays at
// 0, and the targets equal the start positions, so nothing moves.
TEST_F(ModelTest, RepliesFollowTheReportLayouts)
{
    cfg.mode = 1;
    cfg.appVersion = 0x01020304;
    cfg.bootVersion = 0x0A0B0C0D;
    cfg.appSignature = {0x43100000, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
    cfg.bootSignature = {0x43100000, 0x5E6F7788, 0x99AABBCC, 0xDDEEFF01};
    cfg.startX = 1000;
    cfg.startY = 300;
    make();

    const std::vector<ReplyCase> cases = {
        {"GET_INFO", [] { return Rq(0x15); }, 1,
         [](const Report &, const Report &r, const ModelState &) {
             EXPECT_EQ(r[1], 0x15);
             EXPECT_EQ(r[3], 1); // boot loader runs
             // The version is little-endian from byte 16: 0x01020304 puts 04 at byte 16 and 01 at
             // byte 19.
             EXPECT_EQ(r[16], 0x04);
             EXPECT_EQ(r[19], 0x01);
             EXPECT_EQ(std::uint32_t(Get32(r, 20)), 0x0A0B0C0Du);
             EXPECT_EQ(std::uint32_t(Get32(r, 24)), 0x43100000u);
             EXPECT_EQ(std::uint32_t(Get32(r, 36)), 0x4B5A6978u);
             EXPECT_EQ(std::uint32_t(Get32(r, 40)), 0x43100000u);
             EXPECT_EQ(std::uint32_t(Get32(r, 52)), 0xDDEEFF01u);
         }},
        {"SET_X clears move and zero, reports X and keeps the rest",
         [] {
             Report r = Rq(0x24);
             r[2] = 1;
             Put32(r, 4, -100);
             Put32(r, 8, 5000);
             Put32(r, 12, 1000); // target = where it stands
             r[21] = 1;
             r[23] = 1;
             r[38] = 1;
             r[41] = 2;
             r[46] = 1;
             r[47] = 1;
             Put32(r, 24, 777); // the host's stale copy of X
             return r;
         },
         1,
         [](const Report &rq, const Report &r, const ModelState &) {
             EXPECT_EQ(r[1], 0x24);
             EXPECT_EQ(Get32(r, 24), 1000);
             EXPECT_EQ(r[23], 0);
             EXPECT_EQ(r[37], 0);
             EXPECT_EQ(GetU16(r, 28), 0xFFFF); // standing
             // Bytes 4 and 8 are the low bytes of the two limits, 0x9C for -100 and 0x88 for 5000;
             // the others are single-byte fields.
             for (std::size_t i : {2u, 4u, 8u, 21u, 38u, 41u, 46u, 47u})
                 EXPECT_EQ(r[i], rq[i]) << "byte " << i;
         }},
        {"SET_Y clears move and zero, reports Y and readiness",
         [] {
             Report r = Rq(0x25);
             Put32(r, 12, 300);
             r[8] = 1;
             r[22] = 1;
             r[24] = 1;
             r[27] = 0;
             return r;
         },
         1,
         [](const Report &, const Report &r, const ModelState &) {
             EXPECT_EQ(Get32(r, 4), 300);
             EXPECT_EQ(r[8], 0);
             EXPECT_EQ(r[26], 1);
             EXPECT_EQ(r[27], 0);
             EXPECT_EQ(r[22], 1);
             EXPECT_EQ(r[24], 1);
         }},
        {"SET_PARAM is recorded, not answered",
         [] {
             Report r = Rq(0x26);
             r[3] = 1;
             Put16(r, 4, 80);
             Put16(r, 6, 28);
             r[10] = 1;
             r[11] = 1;
             Put32(r, 12, 119000);
             // Byte 16 selects the table entry and bytes 17 to 22 hold its six values, so 10 to 15
             // must land in pins[5], and bit 5 of pinsSeen marks the entry as received.
             r[16] = 5;
             for (int i = 0; i < 6; ++i)
                 r[17 + i] = std::uint8_t(10 + i);
             return r;
         },
         0,
         [](const Report &, const Report &, const ModelState &st) {
             EXPECT_EQ(st.light1, 80);
             EXPECT_EQ(st.light2, 28);
             EXPECT_TRUE(st.ledInvert);
             EXPECT_EQ(st.ledPhase, 1);
             EXPECT_EQ(st.paramFrequency, 119000);
             EXPECT_EQ(st.pins[5][0], 10);
             EXPECT_EQ(st.pins[5][5], 15);
             EXPECT_EQ(st.pinsSeen, 1u << 5);
         }},
        {"SET_LASER is recorded, not answered",
         [] {
             Report r = Rq(0x11);
             Put16(r, 4, 250);
             Put32(r, 8, 20000);
             return r;
         },
         0,
         [](const Report &, const Report &, const ModelState &st) {
             EXPECT_EQ(st.laserPwm, 250);
             EXPECT_EQ(st.laserFrequency, 20000);
             EXPECT_EQ(st.laserReports, 1);
         }},
        {"SPEED_TEST comes back unchanged",
         [] {
             Report r = Rq(0x18);
             // A changing pattern shows a shifted or altered byte where a constant fill would not.
             // The product wraps at 256, so byte 37 holds 3.
             for (std::size_t i = 2; i < r.size(); ++i)
                 r[i] = std::uint8_t(i * 7);
             return r;
         },
         1, [](const Report &rq, const Report &r, const ModelState &) { EXPECT_EQ(r, rq); }},
        {"TRACK_DATA gives one sample of the standing carriage", [] { return Rq(0x1F); }, 1,
         [](const Report &, const Report &r, const ModelState &) {
             EXPECT_EQ(r[1], 0x1F);
             EXPECT_EQ(Get32(r, 4), 1000);
             EXPECT_EQ(GetU16(r, 8), 0);
             EXPECT_EQ(GetS16(r, 10), 0);
         }},
        {"USB_TUNING_Y answers with the count held",
         [] {
             Report r = Rq(0x21);
             // The count is at byte 4 and the 16-bit entries follow from byte 6; the -2 checks
             // that they are stored as signed values.
             Put16(r, 4, 3);
             Put16(r, 6, 100);
             Put16(r, 8, 43);
             Put16(r, 10, -2);
             return r;
         },
         1,
         [](const Report &rq, const Report &r, const ModelState &st) {
             EXPECT_EQ(GetU16(r, 4), 3);
             EXPECT_EQ(r[1], 0x21);
             EXPECT_EQ(r[6], rq[6]);
             EXPECT_EQ(st.tuningY, (std::vector<std::int16_t>{100, 43, -2}));
             EXPECT_EQ(st.tuningCountY, 3);
         }},
        {"USB_TUNING_X answers with the count held",
         [] {
             Report r = Rq(0x27);
             Put16(r, 4, 1);
             Put16(r, 6, 7);
             return r;
         },
         1,
         [](const Report &, const Report &r, const ModelState &st) {
             EXPECT_EQ(r[1], 0x27);
             EXPECT_EQ(GetU16(r, 4), 1);
             EXPECT_EQ(st.tuningX, (std::vector<std::int16_t>{7}));
         }},
        {"RESET_MK is not answered", [] { return Rq(0x20); }, 0, nullptr},
        {"an unknown code is not answered", [] { return Rq(0x3C); }, 0, nullptr},
    };

    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Report rq = c.request();
        const std::vector<Report> out = model->handle(rq);
        // ASSERT ends the test at the first wrong reply count, since the later cases share the
        // same model.
        ASSERT_EQ(out.size(), c.replies);
        // Cases without a check hold an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (c.check)
            c.check(rq, out.empty() ? Report{} : out.front(), model->state());
    }
    // Codes that get no answer are still counted as received.
    EXPECT_EQ(model->state().received[0x3C], 1);
}

TEST_F(ModelTest, GetInfoAnswersTheSameWhateverTheRequestHolds)
{
    // Filled from byte 2 so that the code in byte 1 stays valid. None of the 0xEE bytes may show
    // up in the answer, unlike SPEED_TEST, which echoes its request.
    Report stale = Rq(0x15);
    for (std::size_t i = 2; i < stale.size(); ++i)
        stale[i] = 0xEE;
    EXPECT_EQ(one(stale), one(Rq(0x15)));
}

// --- motion -------------------------------------------------------------------------------------

TEST_F(ModelTest, XMovesTowardTheTargetAtItsSpeedAndStops)
{
    // The reply is made at time 0, so it already gives the speed of the new move while the
    // position is still 0.
    Report r = one(moveX(1000));
    EXPECT_EQ(Get32(r, 24), 0);
    EXPECT_EQ(GetU16(r, 28), 1000); // 1000 steps/s
    EXPECT_EQ(Get32(r, 12), 1000);

    now = 400;
    r = one(setX()); // poll without a move request: the move goes on
    EXPECT_EQ(Get32(r, 24), 400);
    now = 1000;
    r = one(setX());
    EXPECT_EQ(Get32(r, 24), 1000);
    EXPECT_EQ(GetU16(r, 28), 0xFFFF);
    now = 3000;
    EXPECT_EQ(x(), 1000);

    // Starts at 1000 when `now` is 3000. After 500 ms X is at 500, and the 1050 steps are done at
    // 4050, so at 5000 it stands at the target.
    one(moveX(-50));
    now = 3500;
    EXPECT_EQ(x(), 500);
    now = 5000;
    EXPECT_EQ(x(), -50);
    EXPECT_FALSE(model->state().x.moving);
}

TEST_F(ModelTest, AMoveRequestWithoutTheMoveByteIsIgnored)
{
    // At 1 step per ms the 2000 ms below would be ample to reach 900, so a position of 0 proves
    // that the target alone starts nothing.
    Report r = setX();
    Put32(r, 12, 900);
    one(r);
    now = 2000;
    EXPECT_EQ(x(), 0);
}

TEST_F(ModelTest, YStepJogIsRefusedWhileMoving)
{
    // 250 steps at 500 steps/s take 500 ms: at 250 ms Y is halfway at 125 and byte 26 is 0, and at
    // 600 ms it stands and byte 26 is 1.
    Report r = one(moveY(250));
    EXPECT_EQ(r[26], 0);
    now = 250;
    r = one(Rq(0x25));
    EXPECT_EQ(Get32(r, 4), 125);
    EXPECT_EQ(r[26], 0);
    now = 600;
    r = one(Rq(0x25));
    EXPECT_EQ(Get32(r, 4), 250);
    EXPECT_EQ(r[26], 1);
}

TEST_F(ModelTest, ZeroRequestsMakeThePresentPositionZero)
{
    one(moveX(700));
    one(moveY(100));
    now = 300; // X at 300 (still moving), Y at 100
    Report rx = setX();
    rx[37] = 1;
    Report ry = Rq(0x25);
    ry[27] = 1;
    const Report ax = one(rx), ay = one(ry);
    EXPECT_EQ(Get32(ax, 24), 0);
    // The target has to be zeroed along with the position; left at 700, it would send the carriage
    // off again.
    EXPECT_EQ(Get32(ax, 12), 0);
    EXPECT_EQ(ax[37], 0);
    EXPECT_EQ(Get32(ay, 4), 0);
    EXPECT_EQ(ay[27], 0);
    now = 2000;
    EXPECT_EQ(x(), 0); // the old move does not resume
    EXPECT_EQ(y(), 0);
}

TEST_F(ModelTest, ContinuousJogMovesWithinTheLimits)
{
    // X limits come from the host's SET_X: -100 .. 500.
    Report jog = setX(-100, 500);
    // Byte 48 is the jog direction: 1 runs toward the right limit, 2 toward the left one. The same
    // report is sent again as the poll, because a 0 there would end the jog.
    jog[48] = 1;
    Report r = one(jog);
    EXPECT_EQ(GetU16(r, 28), 1000);
    now = 300;
    EXPECT_EQ(Get32(one(jog), 24), 300);
    now = 5000;
    r = one(jog);
    EXPECT_EQ(Get32(r, 24), 500);
    EXPECT_EQ(GetU16(r, 28), 0xFFFF) << "standing at the limit";

    jog[48] = 2;
    one(jog);
    // The reverse jog began at 500 when `now` was 5000, so 400 ms later X is at 100, and it
    // reaches -100 after 600 ms.
    now = 5400;
    EXPECT_EQ(Get32(one(jog), 24), 100);
    now = 9000;
    EXPECT_EQ(Get32(one(jog), 24), -100);

    // Y: 1 up (positive), 2 down, within the configured travel -50 .. 800.
    Report up = Rq(0x25);
    up[25] = 1;
    r = one(up);
    EXPECT_EQ(r[25], 1);
    EXPECT_EQ(r[26], 0) << "no step jog while jogging";
    // The Y jog began at 9000, and 400 ms at half a step per ms give 200. The limit of 800 is
    // reached at 10600, long before the next poll.
    now = 9400;
    EXPECT_EQ(Get32(one(up), 4), 200);
    now = 20000;
    EXPECT_EQ(Get32(one(up), 4), 800);
    Report down = Rq(0x25);
    down[25] = 2;
    one(down);
    now = 40000;
    EXPECT_EQ(Get32(one(down), 4), -50);
}

TEST_F(ModelTest, ReleasingTheJogStopsWhereTheCarriageIs)
{
    Report jog = setX();
    jog[48] = 1;
    one(jog);
    now = 250;
    const Report r = one(setX()); // byte 48 back to 0
    EXPECT_EQ(Get32(r, 24), 250);
    EXPECT_EQ(Get32(r, 12), 250) << "the target follows the jog";
    now = 2000;
    EXPECT_EQ(x(), 250);

    Report up = Rq(0x25);
    up[25] = 1;
    one(up);
    now = 2100;
    one(Rq(0x25));
    now = 3000;
    EXPECT_EQ(y(), 50);
    EXPECT_EQ(one(Rq(0x25))[26], 1);
}

TEST_F(ModelTest, ALostConnectionEndsAContinuousJog)
{
    Report jog = setX();
    jog[48] = 2;
    one(jog);
    now = 50;
    model->connectionLost();
    now = 1000;
    // Reads the state directly, because a poll through x() would itself release the jog and hide
    // whether connectionLost() had done so.
    EXPECT_EQ(model->state().x.position, -50);
}

TEST_F(ModelTest, LimitsThatAreNotAnIntervalKeepThePreviousOnes)
{
    one(setX(-10, 20));
    one(setX(0, 0)); // a host that has not set its limits yet
    Report jog = setX(0, 0);
    jog[48] = 1;
    one(jog);
    now = 1000;
    // The jog stops at 20, the right limit of the last valid pair. Had 0 and 0 been taken it would
    // stay at 0, and with the configured limits it would have reached 1000.
    EXPECT_EQ(x(), 20);
}

// --- tracker ------------------------------------------------------------------------------------

TEST_F(ModelTest, TrackerSweepsBetweenTheLimitsAndReturnsWhenSwitchedOff)
{
    one(moveX(200));
    now = 200; // X at 200
    Report on = setX(0, 1000);
    on[22] = 1;
    Put16(on, 16, 3000); // drive power 60 %
    one(on);

    now = 400; // 2000 steps/s: 200 -> 600
    Report s = one(Rq(0x1F));
    EXPECT_EQ(Get32(s, 4), 600);
    EXPECT_EQ(GetU16(s, 8), 500);
    EXPECT_EQ(GetS16(s, 10), 3000);

    // 300 ms at 2 steps per ms are 600 steps: 400 up to the limit at 1000, then 200 back down to
    // 800.
    now = 700; // 600 -> 1000 -> 800, moving down now
    s = one(Rq(0x1F));
    EXPECT_EQ(Get32(s, 4), 800);
    EXPECT_EQ(GetS16(s, 10), -3000) << "the sign gives the direction";
    EXPECT_TRUE(model->state().tracking);

    // One round trip is 2000 steps, or 1000 ms, so 20000 ms is a whole number of trips and
    // position and direction repeat.
    now = 700 + 2 * 1000 * 10; // ten whole sweeps later the carriage is back at 800
    EXPECT_EQ(Get32(one(Rq(0x1F)), 4), 800);

    Report off = setX(0, 1000);
    // Outside tracking a target without the move byte is ignored; on the switch-off it is where
    // the carriage returns to. From 800 to 200 takes 600 ms at the move speed.
    Put32(off, 12, 200); // the host's saved return position, without a move request
    const Report r = one(off);
    EXPECT_EQ(GetU16(r, 28), 1000) << "moving back at the move speed";
    now += 600;
    EXPECT_EQ(x(), 200);
    EXPECT_FALSE(model->state().tracking);
    EXPECT_EQ(GetU16(one(Rq(0x1F)), 8), 0);
}

TEST_F(ModelTest, TrackerDoesNotRunInStepperMode)
{
    Report on = setX(0, 1000, 3);
    on[22] = 1;
    one(on);
    now = 500;
    EXPECT_EQ(Get32(one(on), 24), 0);
    EXPECT_FALSE(model->state().tracking);
}

TEST_F(ModelTest, TrackerSamplesUseTheDefaultPowerWhenTheHostSentNone)
{
    Report on = setX(0, 1000);
    on[22] = 1;
    one(on);
    // At 100 ms the carriage is still on its first way up, so the power is reported with a
    // positive sign.
    now = 100;
    EXPECT_EQ(GetS16(one(Rq(0x1F)), 10), cfg.trackPower);
}

// --- tuning and pin tables ----------------------------------------------------------------------

Report TuningReport(std::uint8_t code, int count, int first, int n)
{
    Report r = Rq(code);
    // The count is the table's total after this report, and no start index is sent. `first` only
    // shapes the values, 1000 minus the index, so an entry stored in the wrong place is noticed.
    Put16(r, 4, count);
    for (int i = 0; i < n; ++i)
        Put16(r, 6 + 2 * std::size_t(i), 1000 - (first + i));
    return r;
}

TEST_F(ModelTest, TuningUploadOfThirtyOneEntriesTakesTwoReports)
{
    EXPECT_EQ(GetU16(one(TuningReport(0x21, 25, 0, 25)), 4), 25);
    // The count rises from 25 to 31, so these six values must be appended as entries 25 to 30.
    EXPECT_EQ(GetU16(one(TuningReport(0x21, 31, 25, 6)), 4), 31);
    ModelState st = model->state();
    ASSERT_EQ(st.tuningY.size(), 31u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(st.tuningY[std::size_t(i)], 1000 - i) << i;
    EXPECT_TRUE(st.tuningX.empty()) << "the X table is separate";

    // A rebuild starts again at entry 0, and the table shrinks to the new upload.
    EXPECT_EQ(GetU16(one(TuningReport(0x21, 11, 0, 11)), 4), 11);
    EXPECT_EQ(model->state().tuningY.size(), 11u);
}

TEST_F(ModelTest, TuningFaultsDropTheNthReplyOrKeepTheCountShort)
{
    model->setTuningFaults({2, -1});
    EXPECT_EQ(model->handle(TuningReport(0x21, 25, 0, 25)).size(), 1u);
    EXPECT_TRUE(model->handle(TuningReport(0x21, 31, 25, 6)).empty()) << "the second reply is lost";
    EXPECT_EQ(model->state().tuningCountY, 31) << "the values were stored all the same";
    EXPECT_EQ(model->handle(TuningReport(0x27, 5, 0, 5)).size(), 1u) << "once only";

    // A first number of 0 drops no reply. The second makes the model report 3 entries although all
    // 25 are stored.
    model->setTuningFaults({0, 3});
    EXPECT_EQ(GetU16(one(TuningReport(0x21, 25, 0, 25)), 4), 3);
    EXPECT_EQ(model->state().tuningY.size(), 25u);

    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--tuning-drop-reply", "4", "--tuning-stall-count", "0"}, o, &error)) << error;
    EXPECT_EQ(o.tuningFaults.dropReply, 4);
    EXPECT_EQ(o.tuningFaults.stallCount, 0);
    // Replies are numbered from 1, so 0 is refused here, while a stall count of 0 is accepted
    // above.
    EXPECT_FALSE(ParseSimOptions({"--tuning-drop-reply", "0"}, o, &error));
}

TEST_F(ModelTest, PinTableFillsOverTwentyTwoParameterReports)
{
    // One report more than the table has entries: the last, with i = 22, wraps to index 0 and must
    // overwrite the 0 stored there first.
    for (int i = 0; i < 23; ++i) {
        Report r = Rq(0x26);
        r[16] = std::uint8_t(i % 22);
        r[17] = std::uint8_t(i); // port
        r[22] = 1;               // used
        model->handle(r);
    }
    const ModelState st = model->state();
    EXPECT_EQ(st.pinsSeen, (1u << 22) - 1);
    EXPECT_EQ(st.pins[0][0], 22) << "entry 0 came again last";
    EXPECT_EQ(st.pins[21][0], 21);
    EXPECT_EQ(st.paramReports, 23);

    Report bad = Rq(0x26);
    // 22 is the first index past the table. If the model wrapped it to entry 0, the 99 would
    // replace the 22 checked below.
    bad[16] = 22;
    bad[17] = 99;
    model->handle(bad);
    EXPECT_EQ(model->state().pins[0][0], 22) << "an index past the table is not stored";
}

TEST_F(ModelTest, AHandlerCanBeAddedForANewCommand)
{
    // The handler appends its replies to `out`, which handle() returns; one() then checks that
    // exactly one came.
    model->setHandler(0x23, [](const Report &rq, std::vector<Report> &out) {
        Report r = rq;
        r[24] = 1;
        out.push_back(r);
    });
    EXPECT_EQ(one(Rq(0x23))[24], 1);
}

} // namespace
