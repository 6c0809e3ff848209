// The print job against a fake link and clock: the start report and its
// refusals, the data exchange (row positions, resends, the stream's end), stop,
// the end sequence, the speed statistics and the remaining-time estimate.
#include "AxisScales.h"
#include "McuCommands.h"
#include "PrintJob.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace zrm;

namespace
{

// The port with a fake sender, clock and timers.
class FakePort : public TPrintJobPort
{
public:
    // Holds one report per command code. The helpers and the job work on the same buffers, so what
    // a test puts here is what the job finds.
    TReportBuffers buffers;
    std::vector<TMcuReport> sent;
    QStringList log;
    std::vector<bool> closeEnabled;
    bool online = true;
    // Distinct from `online`: false makes Buffers() return null, the state in which no report can
    // be built at all.
    bool linked = true; // the link's report buffers exist
    int laserOffs = 0;
    int laserOns = 0;
    // Read through SpeedWord() and LaserPwm(). A test changes them in mid-job to see whether the
    // next reply follows.
    int speedWord = 524;
    int pwm = 500;
    double now = 1000.0;
    int started = 0, ending = 0, ended = 0, stopAvailable = 0;
    // Keyed by due time in seconds of the fake clock. A multimap runs timers in order of time and
    // keeps the order of insertion for equal times.
    std::multimap<double, std::function<void()>> timers;

    TReportBuffers *Buffers() override { return linked ? &buffers : nullptr; }
    // Off line the report is refused and not recorded, so `sent` holds what would really have gone
    // out.
    bool Send(const TMcuReport &r) override
    {
        if (!online)
            return false;
        sent.push_back(r);
        return true;
    }
    bool Online() override { return online; }
    // The counter goes up even when Send refuses the report. That lets the off line case show that
    // the job asked for laser off although nothing was sent.
    void SendLaserOff() override
    {
        ++laserOffs;
        TMcuReport &r = buffers[Cmd::SET_LASER];
        r.PutI16(4, 0);
        r.SetCommand(Cmd::SET_LASER);
        Send(r);
    }
    void LaserOnForPrint() override { ++laserOns; }
    int SpeedWord() override { return speedWord; }
    int LaserPwm() override { return pwm; }
    double Now() override { return now; }
    void After(int ms, std::function<void()> fn) override
    {
        timers.emplace(now + ms / 1000.0, std::move(fn));
    }
    // Keys without an entry come back unchanged, so the log can be compared by key. The two
    // formats are spelled out because the job fills in their placeholders.
    QString Text(const QString &key) override
    {
        static const QMap<QString, QString> english{{"Unknown_error_d", "Unknown error: %d"},
                                                    {"Total_print_time_s", "Total print time: %s"}};
        return english.value(key, key);
    }
    void Log(const QString &line) override { log << line; }
    void SetLogCloseEnabled(bool e) override { closeEnabled.push_back(e); }
    void JobStarting(int) override { ++started; }
    void JobEnding() override { ++ending; }
    void JobEnded(bool, const QString &) override { ++ended; }
    void StopAvailable() override { ++stopAvailable; }

    // Moves the clock on, running the timers that fall due.
    void advance(double seconds)
    {
        // The clock is set to each timer's own due time before it runs, so a timer started by
        // another one counts from there and not from the end of the step. If the new one falls due
        // within the step too, it runs in the same call.
        const double until = now + seconds;
        while (!timers.empty() && timers.begin()->first <= until) {
            auto it = timers.begin();
            now = it->first;
            // The function is moved out and its entry erased before the call, since it may add
            // timers to the same map.
            auto fn = std::move(it->second);
            timers.erase(it);
            fn();
        }
        now = until;
    }
    // The codes sent since index `from`.
    std::vector<int> codes(std::size_t from = 0) const
    {
        std::vector<int> out;
        for (std::size_t i = from; i < sent.size(); ++i)
            out.push_back(sent[i].Command());
        return out;
    }
};

// A calibrated marker set: row i lies at laser Y 100 + 10 i, column 0 at laser X 50.
TMarkerSet Markers(double scale = 1.0)
{
    // With shiftY -10 and ratio 10, row i gives (i / scale + 10) * 10, and column 0 gives 0 + 50.
    // At scale 0.5 row 1 lies at 120 instead of 110. Initialize leaves the default laser offset of
    // zero, so laser and camera positions agree.
    TMarkerSet m;
    m.Initialize();
    m.IsTransformed = true;
    m.ScaleImage = scale;
    m.Results.shiftX = -50;
    m.Results.shiftY = -10;
    m.Results.scaleYtoXRatio = 10;
    return m;
}

// Pseudo-random black and white pixels from a fixed seed. Unsigned 32-bit arithmetic wraps by
// definition, so the picture is the same on each platform and a failure can be repeated.
QImage Picture(int w, int h, std::uint32_t seed = 1)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            img.scanLine(y)[x] = (seed >> 16) & 1 ? 0 : 255;
        }
    return img;
}

class PrintJobTest : public ::testing::Test
{
protected:
    void SetUp() override { job.SetPort(&port); }
    // StepsPerMmX is a global that one test changes; resetting it here keeps its speed samples out
    // of the others.
    void TearDown() override
    {
        job.SetPort(nullptr);
        StepsPerMmX = 0;
    }

    void start(const QImage &img, const TMarkerSet &m)
    {
        ASSERT_EQ(job.Start(img, m, settings), TPrintRefusal::None);
    }
    // The controller's status report.
    void status(std::uint8_t s)
    {
        TMcuReport r = port.buffers[Cmd::PRINT_CONTROL];
        r.PutU8(PrintControl::Status, s);
        receive(r);
    }
    // A data request; returns the reply, or nullopt when none was sent.
    std::optional<TMcuReport> request(int offered, std::uint8_t resend = 0, int rowsDone = 0,
                                      std::uint16_t period = 0, const std::uint8_t *chunk = nullptr)
    {
        TMcuReport r = port.buffers[Cmd::PRINT_DATA];
        r.SetCommand(Cmd::PRINT_DATA);
        r.PutU8(PrintData::Resend, resend);
        r.PutI32(PrintData::RowsDone, rowsDone);
        r.PutU16(PrintData::Speed, period);
        r.PutU8(PrintData::RowSlots, std::uint8_t(std::int8_t(offered)));
        if (chunk)
            std::memcpy(r.data() + PrintData::Chunk, chunk, PrintData::ChunkSize);
        // The reply is recognised by the number of reports sent, so an unanswered request gives
        // nullopt and not an older report.
        const std::size_t before = port.sent.size();
        receive(r);
        if (port.sent.size() == before)
            return std::nullopt;
        return port.sent.back();
    }
    // The report is stored before it is handled, so the buffers already hold the received bytes
    // when the job looks at them. The resend case relies on this to get its own bytes back.
    void receive(const TMcuReport &r)
    {
        port.buffers.StoreReceived(r);
        job.HandleReport(r);
    }

    FakePort port;
    TPrintJob job;
    // Order as seen in the start report: PWM, run-up, power limit, speed, KP, KI. The power limit
    // 50 is sent as 250.
    TPrintStartSettings settings{500, 300, 50, 524, 10, 2};
};

} // namespace

// Seconds are cut off, not rounded, so 59.9 shows 59. Hours run past 24, and a negative time shows
// as zero.
TEST(PrintJobFormat, ElapsedAndStatusTexts)
{
    EXPECT_EQ(FormatElapsed(0), "00:00:00");
    EXPECT_EQ(FormatElapsed(59.9), "00:00:59");
    EXPECT_EQ(FormatElapsed(25 * 3600 + 3 * 60 + 4), "25:03:04");
    EXPECT_EQ(FormatElapsed(-5), "00:00:00");

    const auto lookup = [](const QString &key) {
        return key == "Unknown_error_d" ? QStringLiteral("Unknown error: %d") : key;
    };
    // Codes without a text of their own, such as 7 and 255, go through the format with the number
    // filled in.
    const std::pair<int, const char *> cases[] = {{1, "Print_completed_successfully"},
                                                  {2, "General_print_error"},
                                                  {3, "Print_canceled_by_user"},
                                                  {4, "Y_axis_positioning_error"},
                                                  {5, "X_axis_positioning_error"},
                                                  {8, "Print_interrupted_USB_disconnected"},
                                                  {7, "Unknown error: 7"},
                                                  {255, "Unknown error: 255"}};
    for (const auto &[s, text] : cases)
        EXPECT_EQ(PrintStatusText(s, lookup), text) << s;
}

// The average stays 0 until the mean is above 2 mm/s, so slow movement counts as no speed. 1e6 /
// 250000 / 2 = 2 is just not enough; two samples of 3 lift the mean to 2.5.
TEST(PrintJobSpeed, RingOfTenAndThreshold)
{
    // 1e6 / period / stepsPerMm mm/s per sample.
    TSpeedStats s;
    EXPECT_EQ(s.Average(), 0.0);
    s.Update(250000, 2.0); // 2 mm/s
    s.Update(250000, 2.0);
    EXPECT_EQ(s.Average(), 0.0) << "a mean of 2.0 is not above 2";
    s.Update(166667, 2.0); // 3 mm/s
    s.Update(166667, 2.0);
    EXPECT_DOUBLE_EQ(s.Average(), 2.5);
    // Without a positive resolution the division has no meaning, so the call leaves the ring as it
    // was.
    s.Update(100, 0.0); // no resolution: no sample
    s.Update(100, -1.0);
    EXPECT_DOUBLE_EQ(s.Average(), 2.5);
    // Eleven samples: the first falls out of the ring of ten.
    TSpeedStats r;
    // If the 1000 were kept, the mean would be well above 100.
    r.Update(1000, 1.0); // 1000 mm/s
    for (int i = 0; i < 10; ++i)
        r.Update(10000, 1.0); // 100 mm/s
    EXPECT_DOUBLE_EQ(r.Average(), 100.0);
    // Period 0 counts as 1 us.
    TSpeedStats z;
    z.Update(0, 1000.0);
    EXPECT_DOUBLE_EQ(z.Average(), 1000.0);
}

// The estimate mixes the rate since the start with the rate of the recent ticks. When they are
// close they are blended, when they are far apart the smaller one is used, so the time left isn't
// promised too short.
TEST(PrintJobEstimate, RatesAndRules)
{
    struct Case {
        const char *name;
        int finalPosition; // rows done at E = 10 s, after 40 ticks of 25 rows in 0.25 s (recent 100 rows/s)
        int maximum;
        const char *text;
    };
    const Case cases[] = {
        // overall 180: 44 % apart, 0.7 x 100 + 0.3 x 180 = 124 rows/s; 12400 rows left = 100 s
        {"blend", 1800, 1800 + 12400, "~00:01:40"},
        // overall 250: 60 % apart, the smaller rate 100; 10000 rows left = 100 s
        {"smaller", 2500, 2500 + 10000, "~00:01:40"},
    };
    const double start = 500;
    for (const Case &c : cases) {
        TRemainingEstimator e;
        TRemainingEstimate last;
        QString early;
        for (int k = 1; k <= 40; ++k) {
            // Counts back from the end, so tick 40 lands exactly on finalPosition while the recent
            // rate stays 25 rows per 0.25 s. For "blend" the first tick is at 825 rows and the
            // 20th at 1300.
            const int position = c.finalPosition - 25 * (40 - k);
            last = e.Tick(start + 0.25 * k, start, position, c.maximum);
            if (k == 8) { // E = 2 s
                EXPECT_EQ(last.kind, TRemainingEstimate::Calculating) << c.name;
            }
            if (k == 20) // E = 5 s: the overall rate, marked early
                early = TRemainingEstimator::Text(last, {});
        }
        // The empty lookup is enough for a time, which needs no translated word; the Calculating
        // text below does go through the lookup.
        EXPECT_EQ(TRemainingEstimator::Text(last, {}), QString::fromUtf8(c.text)) << c.name;
        EXPECT_TRUE(early.startsWith(QString::fromUtf8("≈"))) << c.name << " " << early.toStdString();
    }
    // At 5 s with only four rate samples: still calculating.
    TRemainingEstimator few;
    TRemainingEstimate r;
    // The first tick has no predecessor, so five ticks give four rates. The 5 s are reached but
    // the samples are too few, and both conditions have to hold.
    for (int k = 1; k <= 5; ++k)
        r = few.Tick(start + k, start, 100 * k, 10000);
    EXPECT_EQ(r.kind, TRemainingEstimate::Calculating);
    EXPECT_EQ(TRemainingEstimator::Text(r, [](const QString &k) { return k + "!"; }), "Calculation__!");
    EXPECT_EQ(TRemainingEstimator::Text({TRemainingEstimate::Unknown}, {}), "--:--:--");
}

// The width field is width / scale and must be a whole number that the pixel stream can really
// deliver. 7 / 0.5 = 14 works by sending each pixel twice; 7 / 2 = 3.5 does not work; 4 / 0.4 = 10
// fails because repeating twice gives 8.
TEST(PrintJobStart, RefusalsAndReportFields)
{
    struct Case {
        const char *name;
        int width;
        double scale;
        bool transformed;
        TPrintRefusal refusal;
        // Not looked at for refused cases, hence the zeros there. The scale byte is 1 for normal
        // and enlarging repeats, and 2 when the image has double resolution.
        int widthField, scaleByte;
    };
    const Case cases[] = {
        {"scale 1", 7, 1.0, true, TPrintRefusal::None, 7, 1},
        {"half", 7, 0.5, true, TPrintRefusal::None, 14, 1},
        {"third", 5, 1.0 / 3, true, TPrintRefusal::None, 15, 1},
        {"double, even", 8, 2.0, true, TPrintRefusal::None, 4, 2},
        {"double, odd", 7, 2.0, true, TPrintRefusal::RowMismatch, 0, 0},
        {"0.4: repeat 2, field 2.5 w", 4, 0.4, true, TPrintRefusal::RowMismatch, 0, 0},
        {"not transformed", 7, 1.0, false, TPrintRefusal::NotTransformed, 0, 0},
        {"no rows", 0, 1.0, true, TPrintRefusal::NoRows, 0, 0},
    };
    for (const Case &c : cases) {
        FakePort port;
        TPrintJob job;
        job.SetPort(&port);
        TMarkerSet m = Markers(c.scale);
        m.IsTransformed = c.transformed;
        const QImage img = c.width ? Picture(c.width, 3) : QImage();
        EXPECT_EQ(job.Start(img, m, TPrintStartSettings{400, 300, 50, 524, 10, 2}), c.refusal) << c.name;
        // A refused start leaves no trace on the controller: nothing is sent, the reason is logged
        // in one line and the log window may be closed again.
        if (c.refusal != TPrintRefusal::None) {
            EXPECT_TRUE(port.sent.empty()) << c.name;
            EXPECT_FALSE(job.IsPrinting()) << c.name;
            EXPECT_EQ(port.log.size(), 1) << c.name;
            EXPECT_EQ(port.closeEnabled, std::vector<bool>{true}) << c.name;
            continue;
        }
        ASSERT_EQ(port.sent.size(), 1u) << c.name;
        const TMcuReport &r = port.sent[0];
        EXPECT_EQ(r.Command(), Cmd::PRINT_CONTROL);
        // 400 comes from the settings and not from the port, whose LaserPwm() says 500. The port's
        // value is used later, in the data replies.
        EXPECT_EQ(r.GetI16(PrintControl::Pwm), 400);
        // The start point is the laser position of column 0 and row 0, passed through the same
        // conversions as the row table.
        EXPECT_EQ(r.GetI32(PrintControl::StartX), m.GetLazerX(0));
        EXPECT_EQ(r.GetI32(PrintControl::StartY), m.GetLazerY(0));
        EXPECT_EQ(r.GetI32(PrintControl::Width), c.widthField) << c.name;
        EXPECT_EQ(r.GetU8(PrintControl::Scale), c.scaleByte) << c.name;
        EXPECT_EQ(r.GetI32(PrintControl::RunUp), 300);
        EXPECT_EQ(r.GetU8(PrintControl::Status), 0);
        EXPECT_EQ(r.GetI32(PrintControl::Rows), 3);
        EXPECT_EQ(r.GetU16(PrintControl::PowerLimit), 250);
        EXPECT_EQ(r.GetU16(PrintControl::Speed), 524);
        EXPECT_EQ(r.GetU8(PrintControl::KP), 10);
        EXPECT_EQ(r.GetU8(PrintControl::KI), 2);
        EXPECT_EQ(port.laserOns, 1);
        job.SetPort(nullptr);
    }
}

// A second start must not disturb the running job, so nothing is sent. The log holds exactly these
// two lines, which also shows that a successful start logs nothing by itself.
TEST_F(PrintJobTest, RefusedWhileRunningAndOffline)
{
    start(Picture(4, 3), Markers());
    const std::size_t sent = port.sent.size();
    EXPECT_EQ(job.Start(Picture(4, 3), Markers(), settings), TPrintRefusal::AlreadyRunning);
    EXPECT_EQ(port.sent.size(), sent);
    EXPECT_EQ(port.log, QStringList({"Print_process_already_running", "Wait_for_current_print_or_stop"}));

    // Off line, or no link at all: refused with the same two lines, nothing sent.
    for (const bool linked : {true, false}) {
        FakePort off;
        off.online = false;
        // The unlinked case has no buffers, so the refusal has to come before the start report is
        // built.
        off.linked = linked;
        TPrintJob idle;
        idle.SetPort(&off);
        EXPECT_EQ(idle.Start(Picture(4, 3), Markers(), settings), TPrintRefusal::Offline) << linked;
        EXPECT_EQ(off.log, QStringList({"Error_controller_not_connected", "Connect_controller_before_printing"}))
            << linked;
        EXPECT_EQ(off.closeEnabled, std::vector<bool>{true}) << linked;
        EXPECT_TRUE(off.sent.empty()) << linked;
        EXPECT_FALSE(idle.IsPrinting()) << linked;
        idle.SetPort(nullptr);
    }
}

TEST_F(PrintJobTest, RowPositions)
{
    const TMarkerSet m = Markers();
    start(Picture(4, 3), m);
    // The table is complete as soon as Start returns, before the controller asks for a row.
    ASSERT_EQ(job.PrintRowTable(),
              (std::vector<std::int32_t>{m.GetLazerY(0), m.GetLazerY(1), m.GetLazerY(2)}));
    EXPECT_EQ(job.PrintRowTable()[1], 110);

    // Before the controller has started: a request without a slot reads no row.
    auto early = request(0);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->GetU8(PrintData::RowSlots), 0);
    EXPECT_EQ(early->GetI32(PrintData::RowY), 0);

    // Status 0 tells that the controller has started. The job answers at once with the first row
    // and the first data chunk, without waiting for a request.
    status(0);
    const TMcuReport first = port.sent.back();
    EXPECT_EQ(first.Command(), Cmd::PRINT_DATA);
    EXPECT_EQ(first.GetI32(PrintData::RowY), 100);
    EXPECT_EQ(first.GetU8(PrintData::RowSlots), 1);
    EXPECT_EQ(first.GetU16(PrintData::Speed), 524);
    EXPECT_EQ(first.GetI16(PrintData::Pwm), 500);

    // `newRow` is the RowSlots byte of the reply: 1 when RowY is a row not sent before, 0 when it
    // repeats the last one.
    struct Step {
        int offered;
        int newRow;
        std::int32_t y;
    };
    const Step steps[] = {
        {2, 1, 110},  // next row
        {0, 0, 110},  // no slot: the row sent last, no advance
        {-3, 0, 110}, // a negative count is no slot either
        {1, 1, 120},  // the last row
        {1, 0, 120},  // all rows sent: byte 8 as received
    };
    for (const Step &s : steps) {
        auto reply = request(s.offered);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->GetU8(PrintData::RowSlots), s.newRow) << s.offered;
        EXPECT_EQ(reply->GetI32(PrintData::RowY), s.y) << s.offered;
    }
    EXPECT_EQ(job.PrintRowSlots(), 1);
    // The sliders are read at every reply.
    port.pwm = 800;
    port.speedWord = 1000;
    auto reply = request(0);
    EXPECT_EQ(reply->GetI16(PrintData::Pwm), 800);
    EXPECT_EQ(reply->GetU16(PrintData::Speed), 1000);
}

// Follows the data stream through a resend, its end and a restart. The 390 bits fill one chunk of
// 44 bytes (352 bits) and 38 bits of a second.
TEST_F(PrintJobTest, StreamResendsAndEnd)
{
    // 13 x 15 at scale 1/2: 13 x 2 x 15 = 390 bits, two chunks of 352.
    const QImage img = Picture(13, 15, 7);
    start(img, Markers(0.5));
    // A second printer with the same image and scale supplies the expected chunks, so the test
    // covers how the job hands them out and not how the bits are packed.
    TImagePrinter reference(img);
    reference.SetScale(0.5);
    std::vector<std::vector<std::uint8_t>> expected;
    while (reference.FillBuffer(44))
        expected.push_back(reference.Buffer());
    ASSERT_EQ(expected.size(), 2u);

    status(0);
    const auto chunkOf = [](const TMcuReport &r) {
        return std::vector<std::uint8_t>(r.data() + PrintData::Chunk, r.data() + PrintData::Chunk + 44);
    };
    EXPECT_EQ(chunkOf(port.sent.back()), expected[0]);
    EXPECT_EQ(port.sent.back().GetU8(PrintData::Resend), 0);

    // A resend: the request's own bytes go back, byte 2 as in the last reply.
    std::uint8_t held[44];
    // A pattern that can't be confused with the expected chunks, so an echo of the request's bytes
    // is told apart from a chunk taken from the stream.
    std::memset(held, 0xA5, sizeof held);
    auto again = request(1, 1, 0, 0, held);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(chunkOf(*again), std::vector<std::uint8_t>(held, held + 44));
    EXPECT_EQ(again->GetU8(PrintData::Resend), 0);

    // The resend must not have moved the stream on: the next normal request gets the second chunk,
    // with nothing skipped.
    auto second = request(1);
    EXPECT_EQ(chunkOf(*second), expected[1]);
    EXPECT_EQ(second->GetU8(PrintData::Resend), 0);
    // The stream is exhausted: "no more data", and the last chunk repeats.
    for (int i = 0; i < 2; ++i) {
        auto dry = request(1);
        ASSERT_TRUE(dry.has_value());
        // In a reply this byte means "no more data", whereas in a request it asks for a resend.
        EXPECT_EQ(dry->GetU8(PrintData::Resend), 1);
        EXPECT_EQ(chunkOf(*dry), expected[1]);
    }
    // A resend after the end keeps byte 2 = 1.
    EXPECT_EQ(request(1, 1, 0, 0, held)->GetU8(PrintData::Resend), 1);

    // A second status 0 restarts the exchange: first chunk and first row again.
    status(0);
    EXPECT_EQ(chunkOf(port.sent.back()), expected[0]);
    EXPECT_EQ(port.sent.back().GetI32(PrintData::RowY), Markers(0.5).GetLazerY(0));
    // One row has been handed out since the restart, so the index already points at the second.
    EXPECT_EQ(job.PrintRowIndex(), 1u);
}

TEST_F(PrintJobTest, SpeedSamplesFromRequestsNeedAResolution)
{
    start(Picture(4, 3), Markers());
    status(0);
    StepsPerMmX = 0;
    // With the global resolution at 0 this period gives no sample; the same request counts once
    // the resolution is 100.
    request(1, 0, 0, 100);
    EXPECT_EQ(job.GetAverageSpeed(), 0.0);
    StepsPerMmX = 100;
    request(1, 0, 0, 100); // 1e6 / 100 / 100 = 100 mm/s
    EXPECT_DOUBLE_EQ(job.GetAverageSpeed(), 100.0);
}

// After the end the laser goes off first, then X and Y move back one after the other. Off line the
// same steps run on the timers without sending, and the log gives the reason the carriage stayed
// where it was.
TEST_F(PrintJobTest, EndSequence)
{
    struct Case {
        const char *name;
        bool online;
        std::vector<int> codes; // after the end status
        const char *carriage;
    };
    const Case cases[] = {
        {"on line", true, {Cmd::SET_LASER, Cmd::SET_X, Cmd::SET_Y}, "Carriage_returned_to_home_position"},
        {"off line", false, {}, "Cannot_return_carriage_device_disconnected"},
    };
    for (const Case &c : cases) {
        FakePort port;
        TPrintJob job;
        job.SetPort(&port);
        // The positions the port holds before the start are the ones the carriage returns to, sent
        // as targets with the move flag set.
        port.buffers[Cmd::SET_X].PutI32(SetX::Position, 1234);
        port.buffers[Cmd::SET_Y].PutI32(SetY::Position, 5678);
        ASSERT_EQ(job.Start(Picture(4, 3), Markers(), settings), TPrintRefusal::None);
        // 3723 s is 1 h 2 min 3 s, the total time expected in the log.
        port.advance(3723);
        // Changed after Start, because an off line port would have refused the job.
        port.online = c.online;
        const std::size_t from = port.sent.size();
        job.End(c.online ? 1 : 2);
        EXPECT_EQ(port.laserOffs, 1) << c.name;
        EXPECT_TRUE(job.IsPrinting()) << "the sequence still runs";
        // Laser off at once, X 200 ms later, Y after another 200 ms.
        EXPECT_EQ(port.codes(from).size(), c.online ? 1u : 0u);
        // 199 ms and then 201 ms: one step just before and one just after the X move is due, so a
        // wrong delay is caught from both sides.
        port.advance(0.199);
        EXPECT_EQ(port.codes(from).size(), c.online ? 1u : 0u);
        port.advance(0.002);
        EXPECT_EQ(port.codes(from).size(), c.online ? 2u : 0u);
        port.advance(0.2);
        EXPECT_EQ(port.codes(from), c.codes) << c.name;
        EXPECT_FALSE(job.IsPrinting()) << c.name;
        if (c.online) {
            EXPECT_EQ(port.sent[from + 1].GetI32(SetX::Target), 1234);
            EXPECT_EQ(port.sent[from + 1].GetU8(SetX::Move), 1);
            EXPECT_EQ(port.sent[from + 2].GetI32(SetY::Target), 5678);
            EXPECT_EQ(port.sent[from + 2].GetU8(SetY::Move), 1);
        }
        // The last four lines in fixed order: result, total time, carriage, separator.
        const QStringList tail = port.log.mid(port.log.size() - 4);
        EXPECT_EQ(tail, QStringList({c.online ? "Print_completed_successfully" : "General_print_error",
                                     "Total print time: 01:02:03", c.carriage, "-----"}))
            << c.name;
        EXPECT_EQ(port.ending, 1);
        EXPECT_EQ(port.ended, 1);
        EXPECT_EQ(port.closeEnabled.back(), true);
        job.SetPort(nullptr);
    }
}

// Reports count only while a job runs. The first end reason wins, and End or a further status
// during the end sequence starts no second one.
TEST_F(PrintJobTest, ReportsOutsideAJobAndEndsOnce)
{
    // Idle: nothing answered, nothing ended.
    status(0);
    status(1);
    EXPECT_FALSE(request(1).has_value());
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.ending, 0);

    start(Picture(4, 3), Markers());
    status(0);
    status(1);
    job.End(2); // the link going off line meanwhile
    status(4);
    // Long enough for both 200 ms steps, so the sequence is over when the late reports come.
    port.advance(1);
    EXPECT_EQ(port.ending, 1);
    EXPECT_EQ(port.laserOffs, 1);
    const std::size_t sent = port.sent.size();
    // Late reports after the end: no answer, no second end.
    status(5);
    EXPECT_FALSE(request(1).has_value());
    EXPECT_EQ(port.sent.size(), sent);
    EXPECT_EQ(port.ended, 1);
}

TEST_F(PrintJobTest, Stop)
{
    start(Picture(4, 3), Markers());
    status(0);
    const std::size_t from = port.sent.size();
    // A stop is a request to the controller, sent as status 3; the job ends only when the
    // controller answers. Until then the log can't be closed and a second press is refused.
    ASSERT_TRUE(job.RequestStop());
    ASSERT_EQ(port.sent.size(), from + 1);
    EXPECT_EQ(port.sent.back().Command(), Cmd::PRINT_CONTROL);
    EXPECT_EQ(port.sent.back().GetU8(PrintControl::Status), 3);
    EXPECT_EQ(port.log.back(), "Sending_stop_print_command");
    EXPECT_EQ(port.closeEnabled.back(), false);
    // Requests are no longer answered; a second stop waits for the answer.
    EXPECT_FALSE(request(1).has_value());
    EXPECT_FALSE(job.RequestStop());
    // No answer for 5 s: Stop may be pressed again, the log may be closed.
    port.advance(4.9);
    EXPECT_EQ(port.stopAvailable, 0);
    port.advance(0.2);
    EXPECT_EQ(port.stopAvailable, 1);
    EXPECT_EQ(port.closeEnabled.back(), true);
    EXPECT_TRUE(job.RequestStop());
    // Two more reports than before the first stop, so the refused press in between sent nothing.
    EXPECT_EQ(port.sent.size(), from + 2);

    status(3);
    EXPECT_EQ(port.log[port.log.size() - 2], "Print_canceled_by_user");
    // Longer than the end sequence and the second stop's 5 s together, so a timer left over from
    // that stop would have fired and raised the count to 2.
    port.advance(6);
    EXPECT_EQ(port.codes(from + 2), (std::vector<int>{Cmd::SET_LASER, Cmd::SET_X, Cmd::SET_Y}));
    EXPECT_EQ(port.log.mid(port.log.size() - 2),
              QStringList({"Carriage_returned_to_home_position", "-----"}));
    EXPECT_EQ(port.stopAvailable, 1) << "the old stop timer is gone with the job";
    EXPECT_FALSE(job.RequestStop()) << "no job";
}

// A status 0 after a stop request withdraws the stop: the phase returns to Running, requests are
// answered and Stop is offered again right away.
TEST_F(PrintJobTest, ARestartAfterStopRunsTheJobAgainAndStopCanBePressedAgain)
{
    start(Picture(4, 3), Markers());
    status(0);
    ASSERT_TRUE(job.RequestStop());
    EXPECT_FALSE(request(1).has_value());
    // The controller starts the exchange again instead of ending the job.
    status(0);
    EXPECT_EQ(port.stopAvailable, 1);
    EXPECT_EQ(port.closeEnabled.back(), true);
    EXPECT_EQ(job.Phase(), TPrintJob::TPhase::Running);
    EXPECT_TRUE(request(1).has_value()) << "requests are answered again";
    // The stop timer of the first stop does not fire into the running job.
    port.advance(6);
    EXPECT_EQ(port.stopAvailable, 1);
    EXPECT_TRUE(job.RequestStop());
    EXPECT_EQ(port.sent.back().GetU8(PrintControl::Status), 3);

    // A status 0 while running, with no stop asked for, changes nothing for Stop.
    FakePort other;
    TPrintJob again;
    again.SetPort(&other);
    ASSERT_EQ(again.Start(Picture(4, 3), Markers(), settings), TPrintRefusal::None);
    // Built by hand, since the fixture's helpers talk to its own port and job.
    TMcuReport s0 = other.buffers[Cmd::PRINT_CONTROL];
    s0.PutU8(PrintControl::Status, 0);
    for (int i = 0; i < 2; ++i) {
        other.buffers.StoreReceived(s0);
        again.HandleReport(s0);
    }
    EXPECT_EQ(other.stopAvailable, 0);
    again.SetPort(nullptr);
}

// On closing there is no time to wait for the controller's answer, so the stop is followed
// directly by laser off. The order matters to the test: stop first, then laser. With no job
// running, closing sends nothing.
TEST_F(PrintJobTest, ClosingTheWindowStopsAndSwitchesTheLaserOff)
{
    start(Picture(4, 3), Markers());
    status(0);
    const std::size_t from = port.sent.size();
    job.FormClosing();
    EXPECT_EQ(port.codes(from), (std::vector<int>{Cmd::PRINT_CONTROL, Cmd::SET_LASER}));
    EXPECT_EQ(port.sent[from].GetU8(PrintControl::Status), 3);

    FakePort idlePort;
    TPrintJob idle;
    idle.SetPort(&idlePort);
    idle.FormClosing();
    EXPECT_TRUE(idlePort.sent.empty());
    idle.SetPort(nullptr);
}

// The print runs from the bottom upwards, so the band starts at height - rows: 1000 - 120 = 880.
// QRect::bottom() is top + height - 1, hence 999.
TEST(PrintJobFill, BandCoversTheBottomRows)
{
    EXPECT_EQ(PrintProgressBand(500, 1000, 120), QRect(0, 880, 500, 120)); // rows 880..999
    EXPECT_EQ(PrintProgressBand(500, 1000, 120).bottom(), 999);
    EXPECT_EQ(PrintProgressBand(500, 1000, 1000), QRect(0, 0, 500, 1000));
    // More rows than the image has are cut to its height, otherwise the top would become negative.
    EXPECT_EQ(PrintProgressBand(500, 1000, 5000), QRect(0, 0, 500, 1000));
    // A QRect is null only when width and height are both 0, so no rows must give an empty QRect
    // and not a band 500 wide and 0 high.
    EXPECT_TRUE(PrintProgressBand(500, 1000, 0).isNull());
    EXPECT_TRUE(PrintProgressBand(500, 1000, -4).isNull());
}
