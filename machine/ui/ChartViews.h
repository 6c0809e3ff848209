#pragma once
// TChartViews: the three charts of the main window - the Y and the X stepper
// tuning charts (ImageTuningY, ImageTuningX) and the tracker chart
// (TrackerMonitor) - with their renderers and series, their look (layout,
// colours, day and night themes), their titles in the active language and their
// redrawing; and the tracker: the two "Tracker Start" boxes, the chart engine
// while the tracker runs, and the TRACK_DATA samples that reach it.
//
// As the link's tracker target it takes every TRACK_DATA report for the engine
// (the link answers each one with the next request), and when the link comes on
// line while the tracker runs it sends the one request that restarts the flow:
// the sample in flight died with the old link.
//
// The charts live from InitTuningCharts / InitTrackerChart to FreeCharts; the
// engine from a start of the tracker to its stop (or FreeChartEngine).
// Everything runs on the main thread.
#include "ChartEngineController.h"
#include "LinkTexts.h"
#include "ReportTargets.h"
#include "UGChart.h"
#include "UGChartRender.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace zrm
{

class TChartView;
class TMachineLink;

class TChartViews : public QObject, public TTrackerTarget
{
    Q_OBJECT
public:
    TChartViews();
    ~TChartViews() override;

    // Binds the window's chart surfaces and tracker boxes (found by name under
    // root) and the link the tracker requests go through.
    void Attach(QWidget *root, TMachineLink &link, TTextLookup lookup);

    // TTrackerTarget.
    bool EngineExists() override { return FChartEngine != nullptr; }
    void ProcessPacket(TMachineLink &link, const std::uint8_t *data, std::uint16_t size) override;
    void LinkOnline(TMachineLink &link) override;

    void InitTuningCharts();
    void InitTrackerChart();
    void UpdateChartTitles();
    void ApplyChartTheme(bool IsNight);
    void RedrawTuningChart(TUGCChart *AChart, TUGCRenderer *ARenderer, TChartView *AImage);
    void RenderTrackerChart();
    // Both tuning charts, then the tracker chart.
    void RedrawCharts();
    // The settings load: the charts once, then the theme.
    void InitCharts(bool IsNight);

    // The tuning charts' label formatters: the step frequency in kHz of the step
    // duration b - v, b the longest duration (TrackBarPowerMaxY / X).
    QString FormatRulerAsFrequencyY(double v) const;
    QString FormatRulerAsFrequencyX(double v) const;

    void CheckBoxStartTrackClick();
    void CheckBoxStartTrack2Click();

    // The poll tick while the tracker runs: the steps per mm, then a redraw.
    void TrackerTick();
    // The largest maximum of the two speed series that hold points, else 0.
    double MaxTrackerSpeed() const;

    void FreeChartEngine();
    void FreeCharts();

    // The objects, once made (else nullptr).
    TChartEngineController *ChartEngine() const { return FChartEngine.get(); }
    TUGCChart *TuningChartY() const { return FTuningChartY.get(); }
    TUGCChart *TuningChartX() const { return FTuningChartX.get(); }
    TUGCChart *TrackerChart() const { return FTrackerChart.get(); }
    TUGCRenderer *TuningRendererY() const { return FTuningRendererY.get(); }
    TUGCRenderer *TuningRendererX() const { return FTuningRendererX.get(); }
    TUGCRenderer *TrackerRenderer() const { return FTrackerRenderer.get(); }
    TUGCSeries *TuningSeriesY1 = nullptr;
    TUGCSeries *TuningSeriesY2 = nullptr;
    TUGCSeries *TuningSeriesX1 = nullptr;
    TUGCSeries *TuningSeriesX2 = nullptr;
    TUGCSeries *TrackerSeriesSpeedFwd = nullptr;
    TUGCSeries *TrackerSeriesSpeedBwd = nullptr;
    TUGCSeries *TrackerSeriesPowerFwd = nullptr;
    TUGCSeries *TrackerSeriesPowerBwd = nullptr;

    TChartView *ImageTuningY() const;
    TChartView *ImageTuningX() const;
    TChartView *TrackerMonitor() const;

private:
    template <class T> T *control(const char *name) const;
    void setupTuningChart(TUGCChart &chart, const QString &headerKey, const char *maxBar, TUGCSeries *&s1,
                          TUGCSeries *&s2);
    QString rulerFrequency(const char *maxBar, double v) const;
    bool trackerMayRun() const;
    bool sendRequest(TMachineLink &link);
    QString text(const char *key) const;

    QPointer<QWidget> m_root;
    TMachineLink *m_link = nullptr;
    TTextLookup m_lookup;

    std::unique_ptr<TUGCChart> FTuningChartY, FTuningChartX, FTrackerChart;
    std::unique_ptr<TUGCRenderer> FTuningRendererY, FTuningRendererX, FTrackerRenderer;
    std::unique_ptr<TChartEngineController> FChartEngine;
};

} // namespace zrm
