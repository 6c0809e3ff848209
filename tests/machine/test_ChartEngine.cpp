// The tracker chart engine: direction detection and pass clearing over runs of
// samples, speed and power of a sample, the samples that store nothing, and the
// redraw with its size threshold and the samples it drops.
#include "ChartEngineController.h"
#include "McuCommands.h"
#include "McuReport.h"
#include "UGChartText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace zrm;

namespace
{

TMcuReport sample(std::int32_t x, std::uint16_t period = 500, std::int16_t power = 2500)
{
    TMcuReport r;
    r.SetCommand(Cmd::TRACK_DATA);
    std::uint8_t *d = r.data();
    std::memcpy(d + 4, &x, 4);
    d[8] = std::uint8_t(period);
    d[9] = std::uint8_t(period >> 8);
    d[10] = std::uint8_t(std::uint16_t(power));
    d[11] = std::uint8_t(std::uint16_t(power) >> 8);
    return r;
}

struct FakeSurface : TChartSurface {
    QSize size{400, 200};
    int bitmaps = 0;
    QImage last;
    QSize SurfaceSize() const override { return size; }
    void SetBitmap(const QImage &b) override
    {
        ++bitmaps;
        last = b;
    }
};

class ChartEngine : public ::testing::Test
{
protected:
    ChartEngine()
    {
        chart.SetTextEngine(&text);
        TUGCSeriesStyle s;
        s.Visible = true;
        for (TUGCSeries *&p : series)
            p = chart.Series().Add(s);
        TUGCAxisYArray axes{UGCDefaultAxisY(0, ugcSideLeft, 0), UGCDefaultAxisY(1, ugcSideRight, 1)};
        chart.SetAxesY(axes, 2);
    }
    TChartEngineController make(double stepsPerMm = 80)
    {
        return TChartEngineController(&surface, &chart, &renderer, speedFwd(), speedBwd(), powerFwd(),
                                      powerBwd(), stepsPerMm);
    }
    static void feed(TChartEngineController &e, const TMcuReport &r) { e.ProcessPacket(r.data(), 64); }
    static std::vector<double> xs(const TUGCSeries *s)
    {
        return std::vector<double>(s->GetRawX(), s->GetRawX() + s->Count());
    }
    TUGCSeries *speedFwd() const { return series[0]; }
    TUGCSeries *speedBwd() const { return series[1]; }
    TUGCSeries *powerFwd() const { return series[2]; }
    TUGCSeries *powerBwd() const { return series[3]; }

    TUGCBoxText text{6, 10};
    TUGCChart chart;
    TUGCRenderer renderer;
    FakeSurface surface;
    std::array<TUGCSeries *, 4> series{};
};

} // namespace

// Runs of X positions from a fresh engine: which samples land in which series.
TEST_F(ChartEngine, RunsOfPositionsLandInTheSeriesOfTheirAcceptedDirection)
{
    struct Run {
        const char *what;
        std::vector<std::int32_t> xs;
        std::vector<double> fwd, bwd; // X of the stored points
        int dir;
    };
    const Run runs[] = {
        // 100 is never stored, 110 accepts rising; the single step back (115) changes nothing.
        {"rising with one step back", {100, 110, 120, 115, 125, 130}, {}, {110, 120, 115, 125, 130}, 0},
        // 120 is the first reversed sample (still rising, stored backward), 110 accepts
        // falling, clears the forward pair and is stored there.
        {"reversal", {100, 110, 120, 130, 120, 110}, {110}, {110, 120, 130, 120}, 1},
        // A second rising pass clears the backward pair of the first; 110, the first
        // rising sample after the falling pass, still counts as falling.
        {"third pass", {100, 110, 120, 110, 100, 110, 120}, {100, 110}, {120}, 0},
        // A carriage that stands keeps its direction.
        {"standing", {100, 110, 110, 110}, {}, {110, 110, 110}, 0},
    };
    for (const Run &run : runs) {
        for (TUGCSeries *s : series)
            s->Clear();
        TChartEngineController e = make();
        for (std::int32_t x : run.xs)
            feed(e, sample(x));
        EXPECT_EQ(xs(speedFwd()), run.fwd) << run.what;
        EXPECT_EQ(xs(speedBwd()), run.bwd) << run.what;
        EXPECT_EQ(xs(powerFwd()), run.fwd) << run.what;
        EXPECT_EQ(xs(powerBwd()), run.bwd) << run.what;
        EXPECT_EQ(e.Dir(), run.dir) << run.what;
        EXPECT_EQ(e.Counter(), int(run.xs.size())) << run.what;
    }
}

TEST_F(ChartEngine, SpeedAndPowerOfASample)
{
    struct Case {
        std::uint16_t period;
        std::int16_t power;
        double steps;
        double speed, percent;
    };
    const Case cases[] = {
        {500, 2500, 80, 25, 50}, // 1e6 / 500 / 80 mm/s
        {500, -250, 80, 25, 5},  // the sign of the power is ignored
        {1, 5000, 80, 12500, 100},
        {500, -32768, 80, 25, 655.36}, // |int16| taken in 32 bits
        {65535, 1, 0.5, 1000000.0 / 65535 / 0.5, 0.02},
    };
    for (const Case &c : cases) {
        for (TUGCSeries *s : series)
            s->Clear();
        TChartEngineController e = make(c.steps);
        feed(e, sample(100, c.period, c.power));
        feed(e, sample(200, c.period, c.power));
        ASSERT_EQ(speedBwd()->Count(), 1) << c.power;
        EXPECT_DOUBLE_EQ(speedBwd()->GetRawY()[0], c.speed) << c.period;
        EXPECT_DOUBLE_EQ(powerBwd()->GetRawY()[0], c.percent) << c.power;
        EXPECT_DOUBLE_EQ(TrackerPowerPercent(c.power), c.percent);
    }
}

TEST_F(ChartEngine, SamplesWithoutASpeedOrPowerAreCountedButNotStored)
{
    struct Case {
        const char *what;
        std::uint16_t period;
        std::int16_t power;
        double steps;
    };
    const Case cases[] = {
        {"standing carriage", 0, 2500, 80},        {"no power", 500, 0, 80},
        {"steps per mm unset", 500, 2500, 0},      {"steps per mm tiny", 500, 2500, 1e-7},
        {"steps per mm negative", 500, 2500, -80},
    };
    for (const Case &c : cases) {
        for (TUGCSeries *s : series)
            s->Clear();
        TChartEngineController e = make(c.steps);
        for (std::int32_t x : {100, 110, 120, 110, 100})
            feed(e, sample(x, c.period, c.power));
        EXPECT_EQ(e.Counter(), 5) << c.what;
        EXPECT_EQ(e.Dir(), 1) << c.what << ": the direction is still followed";
        for (const TUGCSeries *s : series)
            EXPECT_EQ(s->Count(), 0) << c.what;
    }
    // SetStep takes effect for the next sample.
    TChartEngineController e = make(0);
    feed(e, sample(100));
    feed(e, sample(110));
    e.SetStep(80);
    feed(e, sample(120));
    EXPECT_EQ(xs(speedBwd()), std::vector<double>{120});
}

TEST_F(ChartEngine, ShortReportsAreIgnoredAndClearAllSeriesStartsAFreshRun)
{
    TChartEngineController e = make();
    const TMcuReport r = sample(100);
    e.ProcessPacket(r.data(), 63);
    e.ProcessPacket(nullptr, 64);
    EXPECT_EQ(e.Counter(), 0);
    for (std::int32_t x : {100, 110, 120})
        feed(e, sample(x));
    ASSERT_EQ(speedBwd()->Count(), 2);
    e.UpdateFPS();
    EXPECT_EQ(e.GetFPS(), 3);
    EXPECT_EQ(e.Counter(), 0);
    e.ClearAllSeries();
    for (const TUGCSeries *s : series)
        EXPECT_EQ(s->Count(), 0);
    EXPECT_EQ(e.Dir(), -1);
    // Fresh: the previous position is 0 again and no direction is accepted, so the
    // second sample of the run decides whatever it shows.
    feed(e, sample(90));
    EXPECT_EQ(speedBwd()->Count(), 0);
    feed(e, sample(80));
    feed(e, sample(70));
    EXPECT_EQ(xs(speedFwd()), (std::vector<double>{80, 70}));
    EXPECT_EQ(speedBwd()->Count(), 0);
}

TEST_F(ChartEngine, RedrawDrawsAboveFifteenPixelsAndDropsSamplesMeanwhile)
{
    TChartEngineController e = make();
    for (std::int32_t x : {100, 110, 120, 130})
        feed(e, sample(x));
    for (QSize s : {QSize(15, 200), QSize(400, 15), QSize(0, 0)}) {
        surface.size = s;
        e.Redraw();
        EXPECT_EQ(surface.bitmaps, 0) << s.width() << "x" << s.height();
    }
    surface.size = QSize(16, 16);
    e.Redraw();
    EXPECT_EQ(surface.bitmaps, 1);
    EXPECT_EQ(surface.last.size(), QSize(16, 16));

    surface.size = QSize(400, 200);
    int during = 0;
    e.DuringRedraw = [&] {
        ++during;
        EXPECT_TRUE(e.Redrawing());
        feed(e, sample(140)); // arrives while the frame is laid out
    };
    e.Redraw();
    EXPECT_EQ(during, 1);
    EXPECT_FALSE(e.Redrawing());
    EXPECT_EQ(surface.bitmaps, 2);
    EXPECT_EQ(surface.last.size(), QSize(400, 200));
    EXPECT_EQ(e.Counter(), 4) << "the sample during the redraw was dropped, not counted";
    EXPECT_EQ(xs(speedBwd()), (std::vector<double>{110, 120, 130}));

    // A failure inside the redraw leaves the engine taking samples again.
    e.DuringRedraw = [] { throw std::runtime_error("layout"); };
    EXPECT_THROW(e.Redraw(), std::runtime_error);
    EXPECT_FALSE(e.Redrawing());
    feed(e, sample(150));
    EXPECT_EQ(speedBwd()->Count(), 4);
}
