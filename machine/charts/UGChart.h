#pragma once
// The chart model: one X axis shared by every series, any number of Y axes on the
// left or the right, fonts, colours, header and grid. PrepareFrame lays the chart
// out for a pixel size into a TUGCRenderFrame that TUGCRenderer draws.
//
// The Y axis whose ID equals GridMasterID (the last such, axis 0 when none) is the
// master: the grid follows its labels and every other Y axis labels the master's
// label heights with its own values.
#include "UGChartSeries.h"
#include "UGChartText.h"
#include "UGChartTypes.h"

#include <memory>

class TUGCChart
{
public:
    struct TSpacing {
        int MinGapXPx = 2;
        int MinGapYPx = 2;
    };

    TUGCChart();
    TUGCChart(const TUGCChart &) = delete;
    TUGCChart &operator=(const TUGCChart &) = delete;

    TUGCSeriesList &Series() { return FSeriesList; }
    const TUGCSeriesList &Series() const { return FSeriesList; }

    // Copies ACount axes; fonts of existing indexes stay, new indexes get new ones.
    void SetAxesY(const TUGCAxisYArray &AAxes, int ACount);
    int AxesYCount() const { return FAxesN; }
    // A zeroed record outside 0..count-1.
    TUGCAxisY AxisY(int AIdx) const;
    void UpdateAxisY(int AIdx, const TUGCAxisY &AD);
    void SetAxisYTitle(int AIdx, const QString &ATitle);
    // Null outside the range; the chart keeps ownership.
    TUGCFont *AxisYLabelFont(int AIdx);
    TUGCFont *AxisYTitleFont(int AIdx);

    const TUGCAxisX &AxisX() const { return FAxisX; }
    void SetAxisX(const TUGCAxisX &AD) { FAxisX = AD; }
    void SetAxisXTitle(const QString &ATitle) { FAxisX.TitleText = ATitle; }
    TUGCFont &AxisXLabelFont() { return *FAxisXLabelFont; }
    TUGCFont &AxisXTitleFont() { return *FAxisXTitleFont; }
    TUGCFont &HeaderFont() { return *FHeaderFont; }

    // Measures and draws text; the box-font engine makes layouts exact in tests.
    // Not owned; null restores the QFont engine.
    void SetTextEngine(const TUGCTextEngine *engine) { FText = engine ? engine : &UGCDefaultText(); }
    const TUGCTextEngine &TextEngine() const { return *FText; }

    void PrepareFrame(int TotalW, int TotalH, TUGCRenderFrame &AFrame);

    TSpacing Spacing;
    TUGCHeaderDef Header;
    TColor32 BgColor = 0xFF0B1625;
    TColor32 PlotBgColor = 0xFF13233A;
    TColor32 GridColor = 0x40888888;
    int GridMasterID = 0;
    int GridWidth = 1;

private:
    int headerHeight() const;
    int axisXHeight() const;
    int axisYWidth(const TUGCAxisY &a, const TUGCFont *labelFont, const TUGCFont *titleFont,
                   const QString &widest) const;
    static std::unique_ptr<TUGCFont> makeFont(int size, TColor color, bool bold, bool italic);

    TUGCSeriesList FSeriesList;
    std::vector<TUGCAxisY> FAxes;
    int FAxesN = 0;
    std::vector<std::unique_ptr<TUGCFont>> FAxisYLabelFonts;
    std::vector<std::unique_ptr<TUGCFont>> FAxisYTitleFonts;
    TUGCAxisX FAxisX;
    std::unique_ptr<TUGCFont> FAxisXLabelFont;
    std::unique_ptr<TUGCFont> FAxisXTitleFont;
    std::unique_ptr<TUGCFont> FHeaderFont;
    const TUGCTextEngine *FText;

    // The layout's working state, kept from frame to frame.
    std::vector<TUGCNiceScaleResult> FScales;
    std::vector<TUGCTransformCtx> FCtxY;
    TUGCTransformCtx FCtxX;
    TUGCNiceScaleResult FScaleX;
    TUGCAxisParams FParams;
};
