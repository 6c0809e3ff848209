#include "UGChartRender.h"

#include "ImageCap.h"
#include "UGChartMath.h"
#include "UGChartText.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Points per QPainter stroke: Qt fills a long self-crossing stroke (a min/max
// zigzag) far slower than short pieces of it. Pieces overlap by one segment so
// that every join is still a miter.
constexpr int kStrokeChunk = 8;

const TUGCTextEngine &engineOf(const TUGCRenderFrame &F)
{
    return F.Text ? *F.Text : UGCDefaultText();
}

TColor32 firstNonZero(TColor32 a, TColor32 b, TColor32 c)
{
    return a ? a : (b ? b : c);
}

bool boxInside(const QImage &img, int x, int y, int w, int h)
{
    return x >= 0 && y >= 0 && x + w <= img.width() && y + h <= img.height();
}

} // namespace

TUGCRenderer::TUGCRenderer() = default;

void TUGCRenderer::SetSize(int W, int H)
{
    W = std::max(0, W);
    H = std::max(0, H);
    if (FBuffer.width() == W && FBuffer.height() == H)
        return;
    // A size beyond the program's image rule leaves no bitmap, so nothing is drawn.
    FBuffer = zrm::ImageFitsCap(W, H, 4) ? QImage(W, H, QImage::Format_ARGB32) : QImage();
    FBuffer.setDotsPerMeterX(kUGCDotsPerMeter);
    FBuffer.setDotsPerMeterY(kUGCDotsPerMeter);
}

void TUGCRenderer::fillRect(int x0, int y0, int x1, int y1, TColor32 C)
{
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(FBuffer.width(), x1);
    y1 = std::min(FBuffer.height(), y1);
    for (int y = y0; y < y1; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(FBuffer.scanLine(y)) + x0, std::max(0, x1 - x0), C);
}

void TUGCRenderer::HBar(int Y, int X1, int X2, int T, TColor32 C)
{
    if (X2 < X1 || (C >> 24) == 0 || FBuffer.isNull())
        return;
    const int64_t yEnd = static_cast<int64_t>(Y) + std::max(1, T); // exclusive
    const int y0 = std::max(0, Y), y1 = static_cast<int>(std::min<int64_t>(FBuffer.height(), yEnd));
    const int x0 = std::max(0, X1), x1 = std::min(FBuffer.width() - 1, X2);
    if (x0 > x1)
        return;
    for (int y = y0; y < y1; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(FBuffer.scanLine(y));
        if ((C >> 24) == 255)
            std::fill(line + x0, line + x1 + 1, C);
        else
            for (int x = x0; x <= x1; ++x)
                line[x] = UGCBlend(C, line[x]);
    }
}

void TUGCRenderer::VBar(int X, int Y1, int Y2, int T, TColor32 C)
{
    if (Y2 < Y1 || (C >> 24) == 0 || FBuffer.isNull())
        return;
    const int64_t xEnd = static_cast<int64_t>(X) + std::max(1, T);
    const int x0 = std::max(0, X), x1 = static_cast<int>(std::min<int64_t>(FBuffer.width(), xEnd));
    const int y0 = std::max(0, Y1), y1 = std::min(FBuffer.height() - 1, Y2);
    for (int y = y0; y <= y1; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(FBuffer.scanLine(y));
        for (int x = x0; x < x1; ++x)
            line[x] = UGCBlend(C, line[x]);
    }
}

void TUGCRenderer::ThinLine(int x0, int y0, int x1, int y1, TColor32 C)
{
    // Bresenham from (x0, y0): along the major axis step i = 0..dmaj, the minor
    // axis has moved ceil((2 i dmin - dmaj) / (2 dmaj)) = (2 i dmin + dmaj - 1) div
    // (2 dmaj) steps (a tie stays). That closed form lets the walk start and stop
    // at the bitmap's edges instead of walking every pixel of a far-off end.
    if (FBuffer.isNull())
        return;
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t dmaj = xMajor ? std::llabs(dx) : std::llabs(dy);
    const int64_t dmin = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int smaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int smin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    const int64_t majSize = xMajor ? FBuffer.width() : FBuffer.height();
    const int64_t minSize = xMajor ? FBuffer.height() : FBuffer.width();

    int64_t iLo = smaj > 0 ? -m0 : m0 - (majSize - 1);
    int64_t iHi = smaj > 0 ? majSize - 1 - m0 : m0;
    iLo = std::max<int64_t>(iLo, 0);
    iHi = std::min<int64_t>(iHi, dmaj);
    if (iLo > iHi)
        return;
    auto off = [&](int64_t i) -> int64_t {
        if (dmaj == 0)
            return 0;
        const __int128 num = static_cast<__int128>(2) * i * dmin + dmaj - 1;
        return static_cast<int64_t>(num / (static_cast<__int128>(2) * dmaj));
    };
    // The minor offsets that stay inside the bitmap.
    const int64_t offLo = smin > 0 ? -n0 : n0 - (minSize - 1);
    const int64_t offHi = smin > 0 ? minSize - 1 - n0 : n0;
    if (offHi < 0 || offLo > offHi)
        return;
    // off() never falls with i: the first i with off >= offLo and the last with off <= offHi.
    auto findInside = [&](int64_t &firstOut, int64_t &lastOut) {
        int64_t lo = iLo, hi = iHi + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (off(mid) >= offLo)
                hi = mid;
            else
                lo = mid + 1;
        }
        firstOut = lo;
        lo = iLo - 1;
        hi = iHi;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (off(mid) <= offHi)
                lo = mid;
            else
                hi = mid - 1;
        }
        lastOut = lo;
    };
    int64_t first = iLo, last = iHi;
    if (iLo == 0 && iHi == dmaj && offLo <= 0 && dmin <= offHi) {
        // Both ends inside: the whole walk (the common case).
    } else {
        findInside(first, last);
    }
    // From there on the classic error term walks on exactly as from the start:
    // D = 2 dmin (i + 1) - dmaj - 2 dmaj k, stepping the minor axis when D > 0.
    uchar *const bits = FBuffer.bits();
    const qsizetype bpl = FBuffer.bytesPerLine();
    int64_t k = off(first);
    int64_t D = static_cast<int64_t>(static_cast<__int128>(2) * dmin * (first + 1) - dmaj -
                                     static_cast<__int128>(2) * dmaj * k);
    for (int64_t i = first; i <= last; ++i) {
        const int64_t maj = m0 + smaj * i;
        const int64_t mnr = n0 + smin * k;
        const int px = static_cast<int>(xMajor ? maj : mnr), py = static_cast<int>(xMajor ? mnr : maj);
        reinterpret_cast<QRgb *>(bits + static_cast<qsizetype>(py) * bpl)[px] = C;
        if (D > 0) {
            ++k;
            D -= 2 * dmaj;
        }
        D += 2 * dmin;
    }
}

void TUGCRenderer::Polyline(const TUGCPointF *pts, int count, TColor32 C, float W, const TUGCPlotRect &clip,
                            bool opaqueBelow)
{
    if (count < 2 || FBuffer.isNull())
        return;
    if (!(W > 1)) {
        int px = UGCRoundPx(pts[0].X), py = UGCRoundPx(pts[0].Y);
        for (int i = 1; i < count; ++i) {
            const int nx = UGCRoundPx(pts[i].X), ny = UGCRoundPx(pts[i].Y);
            ThinLine(px, py, nx, ny, C);
            px = nx;
            py = ny;
        }
        return;
    }
    // Qt's rasteriser cannot take points millions of pixels away (lossless
    // decimation leaves them unclamped), so the polyline is cut to the clip
    // rectangle grown by more than a miter can reach; what lies inside is the same.
    const double m = 4.0 * W + 2;
    const double cx0 = clip.Left - m, cy0 = clip.Top - m, cx1 = clip.Right + m, cy1 = clip.Bottom + m;
    if (FPoly.size() < static_cast<size_t>(count))
        FPoly.resize(std::max<size_t>(count, FPoly.size() * 2));
    // Over opaque pixels the premultiplied form holds the same bytes, and Qt blends
    // into it several times faster than into plain ARGB32.
    QImage alias;
    if (opaqueBelow)
        alias = QImage(FBuffer.bits(), FBuffer.width(), FBuffer.height(), FBuffer.bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied);
    QPainter p(opaqueBelow ? &alias : &FBuffer);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    QPen pen(QColor::fromRgba(C), W, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(4);
    p.setPen(pen);
    int run = 0;
    auto flush = [&] {
        if (run >= 2)
            p.drawPolyline(FPoly.data(), run);
        run = 0;
    };
    for (int i = 1; i < count; ++i) {
        // Liang-Barsky: the part t0..t1 of the segment inside the grown rectangle.
        const double x0 = pts[i - 1].X, y0 = pts[i - 1].Y, dx = pts[i].X - x0, dy = pts[i].Y - y0;
        double t0 = 0, t1 = 1;
        bool inside = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(dx) && std::isfinite(dy);
        const double pq[4][2] = {{-dx, x0 - cx0}, {dx, cx1 - x0}, {-dy, y0 - cy0}, {dy, cy1 - y0}};
        for (int k = 0; k < 4 && inside; ++k) {
            const double pk = pq[k][0], qk = pq[k][1];
            if (pk == 0) {
                inside = qk >= 0;
            } else {
                const double t = qk / pk;
                if (pk < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
                inside = t0 <= t1;
            }
        }
        if (!inside) {
            flush();
            continue;
        }
        const QPointF a(x0 + t0 * dx, y0 + t0 * dy), b(x0 + t1 * dx, y0 + t1 * dy);
        if (run == 0 || t0 > 0) {
            flush();
            FPoly[run++] = a;
        }
        FPoly[run++] = b;
        if (t1 < 1) {
            flush();
        } else if (run >= kStrokeChunk) {
            // Qt fills a long self-crossing stroke far slower than pieces of it.
            const QPointF prev = FPoly[run - 2];
            flush();
            FPoly[run++] = prev;
            FPoly[run++] = b;
        }
    }
    flush();
}

void TUGCRenderer::Draw(const TUGCRenderFrame &F)
{
    if (FBuffer.width() == 0)
        return;
    const TUGCPlotRect &pr = F.PlotRect;
    const TUGCTextEngine &text = engineOf(F);

    // 1. Background.
    fillRect(0, 0, FBuffer.width(), FBuffer.height(), F.BgColor);
    if (!pr.IsEmpty())
        fillRect(pr.Left, pr.Top, pr.Right, pr.Bottom, F.PlotBgColor);
    // 2. Series.
    for (int s = 0; s < F.SeriesCount && !pr.IsEmpty(); ++s) {
        const TUGCDecimatedSeries &ds = F.Series[s];
        if (!ds.Style.Visible || ds.Data.Count < 2)
            continue;
        Polyline(ds.Data.Points.data(), ds.Data.Count, ds.Style.Color,
                 std::max(1.0f, ds.Style.LineMinWidthPx), F.InnerPlotRect);
    }
    // 3. Grid over the series.
    if (F.GridWidth > 0 && !pr.IsEmpty()) {
        const int g = F.GridWidth;
        if (F.GridMasterIdx >= 0 && F.GridMasterIdx < F.AxesYCount) {
            const TUGCAxisDrawParamsY &m = F.AxesY[F.GridMasterIdx];
            for (int i = 0; i < m.Scale.LabelCount; ++i) {
                const float y = UGCValueToPxY(m.Ctx, m.Scale.LabelValues[i]);
                if (y < pr.Top - 0.5f || y > pr.Bottom + 0.5f)
                    continue;
                const int yy = std::clamp(UGCRoundPx(y), pr.Top, pr.Bottom) - g / 2;
                HBar(yy, pr.Left, pr.Right, g, F.GridColor);
            }
        }
        if (F.AxisX.Visible) {
            const TUGCNiceScaleResult &s = F.AxisX.Scale;
            for (int i = 0; i < s.LabelCount; ++i) {
                const float x = UGCValueToPxX(F.AxisX.Ctx, s.LabelValues[i]);
                if (x < pr.Left - 0.5f || x > pr.Right + 0.5f)
                    continue;
                int xx;
                if (std::fabs(x - pr.Right) <= 1.5f)
                    xx = pr.Right;
                else if (std::fabs(x - pr.Left) <= 1.5f)
                    xx = pr.Left;
                else
                    xx = UGCRoundPx(x);
                xx = std::clamp(xx, pr.Left, pr.Right) - g / 2;
                VBar(xx, pr.Top, pr.Bottom, g, F.GridColor);
            }
        }
    }

    // 4. Header.
    if (F.Header.Visible && !F.Header.Text.isEmpty()) {
        static const TUGCFont plain8 = [] {
            TUGCFont f;
            f.Color = 0xFFFFFF;
            return f;
        }();
        const TUGCFont *hf = F.HeaderFont ? F.HeaderFont : &plain8;
        const TColor32 c = F.HeaderFont ? UGCFontColor32(F.HeaderFont->Color) : 0xFFFFFFFF;
        const int w = text.Width(hf, F.Header.Text);
        const int x = std::max(0, pr.Left + (pr.Right - pr.Left - w) / 2);
        text.Draw(FBuffer, x, F.Header.TopGapPx, hf, F.Header.Text, c);
    }

    // 5. Y axes, the first of each side next to the plot.
    int xl = pr.Left, xr = pr.Right;
    for (int i = 0; i < F.AxesYCount; ++i) {
        const TUGCAxisDrawParamsY &d = F.AxesY[i];
        if (!d.AxisDef.Visible || pr.IsEmpty())
            continue;
        if (d.AxisDef.Side == ugcSideRight) {
            drawAxisY(F, d, xr);
            xr += d.AxisDef.WidthPx;
        } else {
            drawAxisY(F, d, xl);
            xl -= d.AxisDef.WidthPx;
        }
    }

    // 6. X axis.
    drawAxisX(F);
}

void TUGCRenderer::drawAxisY(const TUGCRenderFrame &F, const TUGCAxisDrawParamsY &d, int X)
{
    const TUGCPlotRect &pr = F.PlotRect;
    const TUGCAxisY &a = d.AxisDef;
    const TUGCNiceScaleResult &s = d.Scale;
    const TUGCTextEngine &text = engineOf(F);
    const bool right = a.Side == ugcSideRight;
    const TColor32 labelColor = d.LabelFont ? UGCFontColor32(d.LabelFont->Color) : 0xFFDDDDDD;
    const TColor32 lineColor = firstNonZero(a.LineColor, a.TickColor, labelColor);
    const TColor32 tickColor = firstNonZero(a.TickColor, a.LineColor, labelColor);
    auto pixelOf = [&](int i) {
        return s.IsSlave ? s.MasterPixelPos[i] : UGCValueToPxY(d.Ctx, s.LabelValues[i]);
    };
    auto skipped = [&](float y) { return y < pr.Top - 0.5f || y > pr.Bottom + 0.5f; };

    if (a.ShowLine) {
        VBar(X, pr.Top, pr.Bottom, std::max(1, a.AxisLineWidthPx), lineColor);
        const int L = a.TickLenPx;
        int x1, x2;
        if (a.TickDir == ugcTickIn) {
            x1 = right ? X - L : X;
            x2 = right ? X : X + L;
        } else if (a.TickDir == ugcTickOut) {
            x1 = right ? X : X - L;
            x2 = right ? X + L : X;
        } else {
            x1 = X - L;
            x2 = X + L;
        }
        for (int i = 0; i < s.LabelCount; ++i) {
            const float y = pixelOf(i);
            if (skipped(y))
                continue;
            HBar(UGCRoundPx(y) - a.TickWidthPx / 2, x1, x2, std::max(1, a.TickWidthPx), tickColor);
        }
    }
    if (a.ShowLabels) {
        const int lh = text.Height(d.LabelFont, QStringLiteral("0"));
        for (int i = 0; i < s.LabelCount; ++i) {
            const float y = pixelOf(i);
            if (skipped(y))
                continue;
            const QString &t = s.Labels[i];
            const int w = text.Width(d.LabelFont, t);
            const int left =
                right ? X + a.TickLenPx + a.TickToLabelGapPx : X - a.TickLenPx - a.TickToLabelGapPx - w;
            const int top = UGCRoundPx(y) - lh / 2;
            if (boxInside(FBuffer, left, top, w, lh))
                text.Draw(FBuffer, left, top, d.LabelFont, t, labelColor);
        }
    }
    if (a.ShowTitle && !a.TitleText.isEmpty()) {
        const TUGCFont *tf = d.TitleFont ? d.TitleFont : d.LabelFont;
        int mw = 0;
        for (int i = 0; i < s.LabelCount; ++i)
            mw = std::max(mw, text.Width(d.LabelFont, s.Labels[i]));
        const int gap = a.TickLenPx + a.TickToLabelGapPx + mw + a.LabelToTitleGapPx;
        const int x = right ? X + gap : X - gap;
        // A title longer than the plot's height ends in "…" within it.
        QString title = a.TitleText;
        const int room = pr.Bottom - pr.Top;
        while (title.size() > 1 && text.Width(tf, title) > room)
            title = title.left(title.size() - (title.endsWith(QChar(0x2026)) ? 2 : 1)) + QChar(0x2026);
        const int y = pr.Top + room / 2 - text.Width(tf, title) / 2;
        const TColor32 c = d.TitleFont ? UGCFontColor32(d.TitleFont->Color) : labelColor;
        text.DrawTurned(FBuffer, x, y, tf, title, c, right);
    }
}

void TUGCRenderer::drawAxisX(const TUGCRenderFrame &F)
{
    const TUGCAxisDrawParamsX &a = F.AxisX;
    const TUGCPlotRect &pr = F.PlotRect;
    if (!a.Visible || pr.IsEmpty())
        return;
    const TUGCNiceScaleResult &s = a.Scale;
    const TUGCTextEngine &text = engineOf(F);
    const TColor32 labelColor = a.LabelFont ? UGCFontColor32(a.LabelFont->Color) : 0xFFAAAAAA;
    const TColor32 lineColor = firstNonZero(a.LineColor, a.TickColor, labelColor);
    const TColor32 tickColor = firstNonZero(a.TickColor, a.LineColor, labelColor);
    const TUGCFont *titleFontOrLabel = a.TitleFont ? a.TitleFont : a.LabelFont;
    const TColor32 titleColor = titleFontOrLabel ? UGCFontColor32(titleFontOrLabel->Color) : labelColor;
    const int B = pr.Bottom;
    const int L = a.TickLenPx;

    if (a.ShowLine)
        HBar(B, pr.Left, pr.Right, std::max(1, a.AxisLineWidthPx), lineColor);
    const int below = (a.TickDir == ugcTickIn ? 0 : L) + a.TickToLabelGapPx;
    const int lh = text.Height(a.LabelFont, QStringLiteral("0"));
    for (int i = 0; i < s.LabelCount; ++i) {
        const float x = UGCValueToPxX(a.Ctx, s.LabelValues[i]);
        if (x < pr.Left || x > pr.Right)
            continue;
        const int rx = UGCRoundPx(x);
        const int y1 = a.TickDir == ugcTickOut ? B : B - L;
        const int y2 = a.TickDir == ugcTickIn ? B : B + L;
        VBar(rx - a.TickWidthPx / 2, y1, y2, std::max(1, a.TickWidthPx), tickColor);
        if (a.ShowLabels) {
            const QString &t = s.Labels[i];
            const int w = text.Width(a.LabelFont, t);
            const int left = rx - w / 2;
            const int top = B + below;
            if (boxInside(FBuffer, left, top, w, lh))
                text.Draw(FBuffer, left, top, a.LabelFont, t, labelColor);
        }
    }
    if (a.ShowTitle && !a.TitleText.isEmpty()) {
        const int w = text.Width(titleFontOrLabel, a.TitleText);
        const int x = pr.Left + (pr.Right - pr.Left - w) / 2;
        const int y = B + below + (a.ShowLabels ? lh + a.LabelToTitleGapPx : 0);
        text.Draw(FBuffer, x, y, titleFontOrLabel, a.TitleText, titleColor);
    }
}
