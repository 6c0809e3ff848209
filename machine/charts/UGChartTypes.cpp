/*
 * Fills axis records with working defaults. Fields not assigned here keep their initialisers from
 * the header, so colours stay 0 (automatic) and the manual limits stay 0.
 */
#include "UGChartTypes.h"

TUGCAxisY UGCDefaultAxisY(int ID, TUGCAxisSide Side, int Order)
{
    TUGCAxisY a;
    a.ID = ID;
    a.Side = Side;
    a.Order = Order;
    a.TickDir = ugcTickOut;
    a.TickLenPx = 5;
    a.TickWidthPx = 1;
    a.TickToLabelGapPx = 4;
    // A starting width only; the layout computes the real one.
    a.WidthPx = 52;
    a.TitleOrient = ugcTitleMinus90;
    a.Visible = true;
    a.ShowLine = true;
    a.ShowLabels = true;
    a.ShowTitle = true;
    a.ScalingMode = smAuto;
    a.PaddingTopPx = 5;
    a.PaddingBotPx = 5;
    a.AxisLineWidthPx = 1;
    a.LabelToTitleGapPx = 6;
    a.TitleToEdgeGapPx = 8;
    a.NiceStep = true;
    return a;
}

TUGCAxisX UGCDefaultAxisX()
{
    TUGCAxisX a;
    a.TickDir = ugcTickOut;
    a.TickLenPx = 5;
    a.TickWidthPx = 1;
    a.TickToLabelGapPx = 4;
    a.LabelToTitleGapPx = 4;
    a.TitleToEdgeGapPx = 6;
    a.Visible = true;
    a.ShowLine = true;
    a.ShowLabels = true;
    // Unlike a Y axis, the X axis starts with its title hidden.
    a.ShowTitle = false;
    a.ScalingMode = smAuto;
    a.AxisLineWidthPx = 1;
    a.NiceStep = true;
    return a;
}
