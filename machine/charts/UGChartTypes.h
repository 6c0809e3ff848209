#pragma once
// Records and enumerations of the chart library.
//
// Pixel coordinates grow to the right and downward; (0, 0) is the bitmap's
// top-left pixel. A TColor32 is a QRgb: alpha in the top byte, then red, green,
// blue (0xFF4080FF is an opaque blue). Font colours are BGR (0x6060FF is red).
// Every array here is only ever grown; a count beside it tells how many entries
// are valid, so a frame reused from redraw to redraw stops allocating.
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TUGCTextEngine;

using TColor32 = QRgb;
using TColor = uint32_t; // BGR, as the font colours are given

enum TUGCAxisSide { ugcSideLeft, ugcSideRight };
enum TUGCTickDir { ugcTickIn, ugcTickOut, ugcTickBoth };
enum TUGCTitleOrient { ugcTitleH, ugcTitleMinus90, ugcTitlePlus90 };
enum TUGCDecimationMode { dmStride, dmMinMax };
enum TUGCScalingMode { smAuto, smManual };

// One chart font: name, size in points, BGR colour and style.
struct TUGCFont {
    QString Name = QStringLiteral("Segoe UI");
    int Size = 8;
    TColor Color = 0;
    bool Bold = false;
    bool Italic = false;
};

// Formats one axis label.
using TUGCValueFormatter = std::function<QString(double)>;

// How axis labels are written: a function, else a pattern with one floating-point
// conversion, else "%.Pf" with the scale's precision P.
struct TSmartFormat {
    QString FmtStr;
    TUGCValueFormatter FmtFunc;

    TSmartFormat() = default;
    TSmartFormat(const QString &s) : FmtStr(s) {}
    TSmartFormat(const char *s) : FmtStr(QString::fromUtf8(s)) {}
    TSmartFormat(TUGCValueFormatter f) : FmtFunc(std::move(f)) {}

    bool IsAuto() const { return FmtStr.isEmpty() && !FmtFunc; }
};

struct TUGCPointF {
    float X = 0;
    float Y = 0;
};
using TUGCPointFArray = std::vector<TUGCPointF>;

struct TUGCPlotRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return !(Left < Right && Top < Bottom); }
};

// One Y axis. A value-initialised record is all zeros; UGCDefaultAxisY gives the
// working defaults.
struct TUGCAxisY {
    int ID = 0;
    TUGCAxisSide Side = ugcSideLeft;
    int Order = 0; // carried, not read by layout or drawing
    TUGCTickDir TickDir = ugcTickIn;
    int TickLenPx = 0;
    int TickWidthPx = 0;
    int TickToLabelGapPx = 0;
    int WidthPx = 0; // band width, computed by the layout
    QString TitleText;
    TUGCTitleOrient TitleOrient = ugcTitleH; // carried; left titles turn -90, right ones +90
    TSmartFormat LabelFormat;
    bool Visible = false;
    bool ShowLine = false;
    bool ShowLabels = false;
    bool ShowTitle = false;
    TUGCScalingMode ScalingMode = smAuto;
    double MinManual = 0;
    double MaxManual = 0;
    int PaddingTopPx = 0;
    int PaddingBotPx = 0;
    int AxisLineWidthPx = 0;
    int LabelToTitleGapPx = 0;
    int TitleToEdgeGapPx = 0;
    TColor32 LineColor = 0; // 0 = automatic
    TColor32 TickColor = 0; // 0 = automatic
    bool NiceStep = false;
};
using TUGCAxisYArray = std::vector<TUGCAxisY>;

TUGCAxisY UGCDefaultAxisY(int ID, TUGCAxisSide Side, int Order);

struct TUGCAxisX {
    TUGCTickDir TickDir = ugcTickIn;
    int TickLenPx = 0;
    int TickWidthPx = 0;
    int TickToLabelGapPx = 0;
    int LabelToTitleGapPx = 0;
    int TitleToEdgeGapPx = 0;
    QString TitleText;
    TSmartFormat LabelFormat;
    bool Visible = false;
    bool ShowLine = false;
    bool ShowLabels = false;
    bool ShowTitle = false;
    TUGCScalingMode ScalingMode = smAuto;
    double MinManual = 0;
    double MaxManual = 0;
    int PaddingLeftPx = 0;
    int PaddingRightPx = 0;
    int AxisLineWidthPx = 0;
    TColor32 LineColor = 0;
    TColor32 TickColor = 0;
    bool NiceStep = false;
};

TUGCAxisX UGCDefaultAxisX();

struct TUGCSeriesStyle {
    TColor32 Color = 0;
    float LineMinWidthPx = 0; // below 1 draws as 1
    bool Visible = false;
    int YAxisID = 0;
    QString Caption; // carried, not drawn
    TUGCDecimationMode DecimationMode = dmStride;
};

struct TUGCHeaderDef {
    QString Text;
    int TopGapPx = 0;
    int BottomGapPx = 0;
    bool Visible = false;
};

// Input of UGCNiceScale.
struct TUGCAxisParams {
    double DataMin = 0;
    double DataMax = 0;
    int AxisSizePx = 0;
    int LabelSizePx = 0;
    int MinGapPx = 0;
    int YAxisID = 0;
    int PaddingTopPx = 0;
    int PaddingBotPx = 0;
    TUGCScalingMode ScalingMode = smAuto;
    double MinManual = 0;
    double MaxManual = 0;
    TSmartFormat LabelFormat;
    bool NiceStep = false;
};

// One axis scale; LabelCount tells how many array entries are valid.
struct TUGCNiceScaleResult {
    double Step = 0;
    double NiceMin = 0;
    double NiceMax = 0;
    int Precision = 0;
    int LabelCount = 0;
    std::vector<double> LabelValues;
    std::vector<QString> Labels;
    bool Degenerate = false;
    bool IsSlave = false;
    std::vector<float> MasterPixelPos; // slave axis: the pixel height of each label
};

// Value to pixel.
struct TUGCTransformCtx {
    TUGCPlotRect PlotRect;
    double AxisMin = 0;
    double AxisMax = 0;
    double ScaleY = 0;
    double OffsetY = 0;
    double ScaleX = 0;
    double OffsetX = 0;
};

struct TUGCDecimated {
    TUGCPointFArray Points;
    int Count = 0;
};

struct TUGCDecimatedSeries {
    TUGCDecimated Data;
    TUGCSeriesStyle Style;
};

struct TUGCAxisDrawParamsY {
    TUGCAxisY AxisDef;
    TUGCNiceScaleResult Scale;
    TUGCTransformCtx Ctx;
    const TUGCFont *LabelFont = nullptr; // not owned
    const TUGCFont *TitleFont = nullptr; // not owned
    TSmartFormat LabelFormat;
};

struct TUGCAxisDrawParamsX {
    TUGCTickDir TickDir = ugcTickIn;
    int TickLenPx = 0;
    int TickWidthPx = 0;
    int TickToLabelGapPx = 0;
    int LabelToTitleGapPx = 0;
    int TitleToEdgeGapPx = 0;
    const TUGCFont *LabelFont = nullptr;
    const TUGCFont *TitleFont = nullptr;
    QString TitleText;
    TSmartFormat LabelFormat;
    bool Visible = false;
    bool ShowLine = false;
    bool ShowLabels = false;
    bool ShowTitle = false;
    TUGCScalingMode ScalingMode = smAuto;
    double MinManual = 0;
    double MaxManual = 0;
    int PaddingLeftPx = 0;
    int PaddingRightPx = 0;
    int AxisLineWidthPx = 0;
    int GridWidthPx = 0; // not filled by the layout, not read by the renderer
    TUGCNiceScaleResult Scale;
    TUGCTransformCtx Ctx;
    TColor32 LineColor = 0;
    TColor32 TickColor = 0;
};

// Everything one drawing needs. Owned by the caller and reused from frame to
// frame; its arrays are only grown.
struct TUGCRenderFrame {
    TUGCPlotRect PlotRect;
    TUGCPlotRect InnerPlotRect;
    std::vector<TUGCAxisDrawParamsY> AxesY;
    int AxesYCount = 0;
    TUGCAxisDrawParamsX AxisX;
    std::vector<TUGCDecimatedSeries> Series;
    int SeriesCount = 0;
    TUGCHeaderDef Header;
    const TUGCFont *HeaderFont = nullptr;
    TColor32 BgColor = 0;
    TColor32 PlotBgColor = 0;
    TColor32 GridColor = 0;
    int GridWidth = 0;
    int GridMasterIdx = 0;
    const TUGCTextEngine *Text = nullptr; // the chart's text engine; null = the QFont one
};
