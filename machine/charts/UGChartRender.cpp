#include "UGChartRender.h"

#include "ImageCap.h"
#include "UGChartMath.h"
#include "UGChartText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const TUGCTextEngine &engineOf(const TUGCRenderFrame &F)
{
    return F.Text ? *F.Text : UGCDefaultText();
}

TColor32 firstNonZero(TColor32 a, TColor32 b, TColor32 c)
{
    return a ? a : (b ? b : c);
}

// Two strokes over one pixel: each covers its share, the shares taken as
// independent, so that strokes side by side add up and a stroke over itself
// stays near its own coverage.
inline uint8_t unite(uint32_t a, uint32_t b)
{
    return static_cast<uint8_t>(a + b - (a * b + 127) / 255);
}

// UGCBlend of one colour at a pixel's coverage c (1..255): the colour's alpha
// times the coverage, (a c + 127) / 255 (the alpha itself at full coverage),
// then each channel (s a' + d (255 - a') + 127) / 255. Two channels at a time,
// the colour's share looked up per coverage; the same bytes as UGCBlend.
class TCoverageBlend
{
public:
    explicit TCoverageBlend(TColor32 C)
    {
        const uint32_t a = C >> 24;
        const uint32_t sr = (C >> 16) & 0xFF, sg = (C >> 8) & 0xFF, sb = C & 0xFF;
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t ca = c == 255 ? a : (a * c + 127) / 255;
            FAlpha[c] = static_cast<uint8_t>(ca);
            // The alpha channel blends as a channel whose colour is 255.
            FSrcRB[c] = ((sr * ca + 127) << 16) | (sb * ca + 127);
            FSrcAG[c] = ((255 * ca + 127) << 16) | (sg * ca + 127);
        }
    }
    QRgb operator()(uint32_t c, QRgb d) const
    {
        // (At a' = 255 this gives the colour itself, at 0 the pixel: no branches.)
        const uint32_t na = 255 - FAlpha[c];
        // Each 16-bit lane holds at most 255 * 255 + 127: x / 255 is
        // (x + 1 + (x >> 8)) >> 8 there, without a carry into the next lane.
        uint32_t rb = (d & 0x00FF00FFu) * na + FSrcRB[c];
        uint32_t ag = ((d >> 8) & 0x00FF00FFu) * na + FSrcAG[c];
        rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = (ag + 0x00010001u + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        return ag | rb;
    }

private:
    uint8_t FAlpha[256];
    uint32_t FSrcRB[256], FSrcAG[256];
};

// UGCBlend of one colour (alpha 1..255) the same way, without the table.
class TConstantBlend
{
public:
    explicit TConstantBlend(TColor32 C)
    {
        const uint32_t a = C >> 24;
        FNa = 255 - a;
        FSrcRB = ((((C >> 16) & 0xFF) * a + 127) << 16) | ((C & 0xFF) * a + 127);
        FSrcAG = ((255 * a + 127) << 16) | (((C >> 8) & 0xFF) * a + 127);
    }
    QRgb operator()(QRgb d) const
    {
        uint32_t rb = (d & 0x00FF00FFu) * FNa + FSrcRB;
        uint32_t ag = ((d >> 8) & 0x00FF00FFu) * FNa + FSrcAG;
        rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = (ag + 0x00010001u + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        return ag | rb;
    }

private:
    uint32_t FNa, FSrcRB, FSrcAG;
};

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

void TUGCRenderer::fillBackground(TColor32 bg, const TUGCPlotRect &plot, TColor32 plotBg)
{
    // Each pixel written once: two model rows, copied onto every row.
    const int W = FBuffer.width(), H = FBuffer.height();
    const int x0 = std::clamp(plot.Left, 0, W), x1 = std::clamp(plot.Right, x0, W);
    const int y0 = std::clamp(plot.Top, 0, H), y1 = std::clamp(plot.Bottom, y0, H);
    FRowBg.assign(W, bg);
    FRowPlot.assign(W, bg);
    std::fill(FRowPlot.begin() + x0, FRowPlot.begin() + x1, plotBg);
    const size_t bytes = static_cast<size_t>(W) * sizeof(QRgb);
    uchar *bits = FBuffer.bits();
    const qsizetype bpl = FBuffer.bytesPerLine();
    for (int y = 0; y < H; ++y)
        std::memcpy(bits + y * bpl, (y >= y0 && y < y1 ? FRowPlot : FRowBg).data(), bytes);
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
        if ((C >> 24) == 255) {
            std::fill(line + x0, line + x1 + 1, C);
        } else {
            const TConstantBlend blend(C);
            for (int x = x0; x <= x1; ++x)
                line[x] = blend(line[x]);
        }
    }
}

void TUGCRenderer::VBar(int X, int Y1, int Y2, int T, TColor32 C)
{
    if (Y2 < Y1 || (C >> 24) == 0 || FBuffer.isNull())
        return;
    const int64_t xEnd = static_cast<int64_t>(X) + std::max(1, T);
    const int x0 = std::max(0, X), x1 = static_cast<int>(std::min<int64_t>(FBuffer.width(), xEnd));
    const int y0 = std::max(0, Y1), y1 = std::min(FBuffer.height() - 1, Y2);
    const TConstantBlend blend(C);
    for (int y = y0; y <= y1; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(FBuffer.scanLine(y));
        for (int x = x0; x < x1; ++x)
            line[x] = blend(line[x]);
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
    // Lines within 2^30 pixels (all but far-off ends) do with 64-bit arithmetic.
    const bool narrow = dmaj < (int64_t(1) << 30);
    auto off = [&](int64_t i) -> int64_t {
        if (dmaj == 0)
            return 0;
        if (narrow)
            return (2 * i * dmin + dmaj - 1) / (2 * dmaj);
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
    QRgb *const bits = reinterpret_cast<QRgb *>(FBuffer.bits());
    const qsizetype stride = FBuffer.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const int64_t k = first == 0 ? 0 : off(first);
    int64_t D = narrow ? 2 * dmin * (first + 1) - dmaj - 2 * dmaj * k
                       : static_cast<int64_t>(static_cast<__int128>(2) * dmin * (first + 1) - dmaj -
                                              static_cast<__int128>(2) * dmaj * k);
    // The walk as offsets into the bitmap: a step along the major axis each pixel,
    // along the minor one when the error term says so.
    const int64_t x = xMajor ? m0 + smaj * first : n0 + smin * k;
    const int64_t y = xMajor ? n0 + smin * k : m0 + smaj * first;
    qsizetype at = static_cast<qsizetype>(y) * stride + static_cast<qsizetype>(x);
    const qsizetype stepMaj = xMajor ? smaj : smaj * stride, stepMin = xMajor ? smin * stride : smin;
    for (int64_t i = first; i <= last; ++i) {
        bits[at] = C;
        if (D > 0) {
            at += stepMin;
            D -= 2 * dmaj;
        }
        D += 2 * dmin;
        at += stepMaj;
    }
}

namespace
{

// Floor and ceiling of coordinates that lie well inside the int range (the clip
// and what a cut stroke reaches), without the library calls.
inline int floorPx(float v)
{
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}
inline int ceilPx(float v)
{
    const int i = static_cast<int>(v);
    return i + (v > static_cast<float>(i));
}

// The floor or ceiling of a bound that may lie anywhere (or be NaN), within [lo, hi].
inline int floorIn(float v, int lo, int hi)
{
    return v >= static_cast<float>(lo) ? (v <= static_cast<float>(hi) ? std::clamp(floorPx(v), lo, hi) : hi)
                                       : lo;
}
inline int ceilIn(float v, int lo, int hi)
{
    return v >= static_cast<float>(lo) ? (v <= static_cast<float>(hi) ? std::clamp(ceilPx(v), lo, hi) : hi)
                                       : lo;
}

inline uint8_t coverageByte(float v)
{
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

} // namespace

void TUGCRenderer::coverSegment(float ax, float ay, float bx, float by, float r, bool flatA, bool flatB,
                                bool wholeOnly)
{
    const float dx = bx - ax, dy = by - ay;
    if (!(dx * dx + dy * dy > 1e-12f)) {
        if (flatA || flatB)
            return; // a flat-ended dot covers nothing
        return coverSegment(ax, ay, ax + 1e-3f, ay, r, false, false, wholeOnly); // a round dot
    }
    // Scanned along its longer side: a steep segment by columns, so each scan line
    // holds a long run of pixels; an upright one (a min/max run) by its own rule.
    if (dx == 0)
        coverUpright(ax, ay, by, r, flatA, flatB, wholeOnly);
    else if (std::fabs(dy) > std::fabs(dx))
        scanSegment<true>(ay, ax, by, bx, r, flatA, flatB, wholeOnly);
    else
        scanSegment<false>(ax, ay, bx, by, r, flatA, flatB, wholeOnly);
}

// (This and scanSegment are built with their per-pixel rules inlined: those run
// for most pixels of a trace.)
[[gnu::flatten]] void TUGCRenderer::coverUpright(float x0, float ay, float by, float r, bool flatA,
                                                 bool flatB, bool wholeOnly)
{
    // The rule of scanSegment for a segment from (x0, ay) to (x0, by): across a
    // column the distance from the line is the same on every row of the body, so
    // a column's body is one coverage; the ends take the full rule.
    const float R = r + 0.5f, R2 = R * R, inner2 = (R - 1) * (R - 1);
    const float dy = by - ay, L = std::fabs(dy), invL = 1.0f / L, invDy = 1.0f / dy;
    const float tb0 = 0.5f * invL, tb1 = 1 - 0.5f * invL;
    const int col0 = std::max(FClipX0, floorPx(x0 - R - 0.5f) + 1);
    const int col1 = std::min(FClipX1 - 1, ceilPx(x0 + R - 0.5f) - 1);
    const int row0 = std::max(FClipY0, ceilPx(std::min(ay, by) - R - 0.5f));
    const int row1 = std::min(FClipY1 - 1, floorPx(std::max(ay, by) + R - 0.5f));
    if (row0 > row1)
        return;
    // The body's rows: t from tb0 to tb1, t = (y + 0.5 - ay) / dy.
    int b0 = row1 + 1, b1 = row1;
    if (tb0 <= tb1) {
        float ya = ay + tb0 * dy - 0.5f, yb = ay + tb1 * dy - 0.5f;
        if (ya > yb)
            std::swap(ya, yb);
        b0 = ceilIn(ya, row0, row1 + 1);
        b1 = floorIn(yb, row0 - 1, row1);
    }
    const size_t W = static_cast<size_t>(FBuffer.width());
    for (int x = col0; x <= col1; ++x) {
        const float ry = x + 0.5f - x0, d = std::fabs(ry);
        if (d >= R)
            continue;
        uint8_t *const column = FCov.data() + x;
        auto at = [&](int y) -> uint8_t & { return column[static_cast<size_t>(y) * W]; };
        int skip0 = row1 + 1, skip1 = row1;
        if (FColFullLo[x] <= FColFullHi[x]) {
            skip0 = FColFullLo[x];
            skip1 = FColFullHi[x];
        }
        auto each = [&](int a, int b, auto &&fn) {
            for (int y = a; y <= std::min(b, skip0 - 1); ++y)
                fn(y);
            for (int y = std::max(a, skip1 + 1); y <= b; ++y)
                fn(y);
        };
        const uint8_t v = coverageByte(std::min(1.0f, R - d));
        if (v == 255) {
            each(b0, b1, [&](int y) { at(y) = 255; });
            if (b0 <= b1)
                noteFull(x, b0, b1);
        } else if (!wholeOnly) {
            each(b0, b1, [&](int y) {
                uint8_t &cov = at(y);
                cov = unite(cov, v);
            });
        }
        if (wholeOnly) {
            if (v == 255 && b0 <= b1)
                markTouched<true>(x, b0, b1);
            continue;
        }
        auto end = [&](int y) {
            uint8_t &cov = at(y);
            if (cov == 255)
                return;
            const float py = y + 0.5f, t = (py - ay) * invDy;
            float dd = d, e = 1.0f;
            if (!(t >= tb0 && t <= tb1)) {
                if (flatA && t * L < 0.5f)
                    e = 0.5f + t * L;
                if (flatB && (1 - t) * L < 0.5f)
                    e = std::min(e, 0.5f + (1 - t) * L);
                if (e <= 0)
                    return;
                if (t < 0 && !flatA) {
                    const float ex = py - ay, d2 = ex * ex + ry * ry;
                    if (d2 >= R2)
                        return;
                    dd = d2 <= inner2 ? 0.0f : std::sqrt(d2); // (within R - 1: covered whole)
                } else if (t > 1 && !flatB) {
                    const float ex = py - by, d2 = ex * ex + ry * ry;
                    if (d2 >= R2)
                        return;
                    dd = d2 <= inner2 ? 0.0f : std::sqrt(d2); // (within R - 1: covered whole)
                }
            }
            if (dd >= R)
                return;
            cov = unite(cov, coverageByte(std::min(1.0f, R - dd) * std::min(e, 1.0f)));
        };
        each(row0, std::min(row1, b0 - 1), end);
        each(std::max(row0, b1 + 1), row1, end);
        markTouched<true>(x, row0, row1);
    }
}

template <bool ByColumn>
[[gnu::flatten]] void TUGCRenderer::scanSegment(float ax, float ay, float bx, float by, float r, bool flatA,
                                                bool flatB, bool wholeOnly)
{
    // In the scan frame x runs along a scan line and y across them: rows as they
    // are, or columns with the coordinates swapped (distances stay the same).
    // Coverage falls from 1 at r - 0.5 to 0 at R = r + 0.5 from the centre line.
    const float R = r + 0.5f, R2 = R * R, inner2 = (R - 1) * (R - 1);
    const float dx = bx - ax, dy = by - ay, L2 = dx * dx + dy * dy;
    const float L = std::sqrt(L2), invL = 1.0f / L, invL2 = invL * invL;
    // t (the projection) runs from 0 at A to 1 at B; the body lies half a pixel in
    // from either end (the ends have their own rules).
    const float tb0 = 0.5f * invL, tb1 = 1 - 0.5f * invL;
    const int lines0 = ByColumn ? FClipX0 : FClipY0, lines1 = ByColumn ? FClipX1 : FClipY1;
    const int pos0 = ByColumn ? FClipY0 : FClipX0, pos1 = ByColumn ? FClipY1 : FClipX1;
    const float ylo = std::min(ay, by), yhi = std::max(ay, by);
    // The lines within R across; a flat end's half-pixel ramp reaches a little
    // further out at a slant, so a segment with one takes a line more each side.
    const float reach = flatA || flatB ? R + 0.5f : R;
    const int line0 = std::max(lines0, floorPx(ylo - reach - 0.5f) + 1);
    const int line1 = std::min(lines1 - 1, ceilPx(yhi + reach - 0.5f) - 1);
    const size_t W = static_cast<size_t>(FBuffer.width());
    const size_t lineStep = ByColumn ? 1 : W, posStep = ByColumn ? W : 1;
    const float invDy = dy != 0 ? 1.0f / dy : 0.0f;
    // Along a scan line t and c (the cross product, the distance times L) grow
    // linearly; dtx is not 0, the segment running along the lines more than across.
    const float dtx = dx * invL2, dcx = dy;
    const float invDtx = 1.0f / dtx, invDcx = dcx != 0 ? 1.0f / dcx : 0.0f;
    // |c| at or beyond cOut leaves a pixel uncovered; within cFull it is covered whole.
    const float cOut = R * L, cFull = (R - 1) * L;
    for (int y = line0; y <= line1; ++y) {
        const float py = y + 0.5f;
        // The x range of the segment's points within R above or below the line.
        float t0 = 0, t1 = 1;
        if (dy != 0) {
            t0 = (py - R - ay) * invDy;
            t1 = (py + R - ay) * invDy;
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0f);
            t1 = std::min(t1, 1.0f);
            if (t0 > t1)
                continue;
        }
        // Pixels whose centre lies within R of those points' x range.
        const float xa = ax + t0 * dx, xb = ax + t1 * dx;
        const int p0 = std::max(pos0, ceilPx(std::min(xa, xb) - R - 0.5f));
        const int p1 = std::min(pos1 - 1, floorPx(std::max(xa, xb) + R - 0.5f));
        if (p0 > p1)
            continue;
        // A column's run already covered whole is passed over.
        int skip0 = p1 + 1, skip1 = p1;
        if (ByColumn && FColFullLo[y] <= FColFullHi[y]) {
            skip0 = FColFullLo[y];
            skip1 = FColFullHi[y];
            if (skip0 <= p0 && skip1 >= p1)
                continue;
        }
        uint8_t *const line = FCov.data() + static_cast<size_t>(y) * lineStep;
        auto at = [&](int x) -> uint8_t & { return line[static_cast<size_t>(x) * posStep]; };
        const float ry = py - ay;
        const float rx0 = p0 + 0.5f - ax;
        const float tS = (rx0 * dx + ry * dy) * invL2, cS = rx0 * dy - ry * dx;
        // One pixel by the full rule: the body, the flat ends and the round joints.
        auto general = [&](int x) {
            uint8_t &cov = at(x);
            if (cov == 255)
                return;
            const float t = tS + (x - p0) * dtx, c = cS + (x - p0) * dcx;
            float d, end = 1.0f;
            if (t >= tb0 && t <= tb1) {
                d = std::fabs(c) * invL;
            } else {
                if (flatA && t * L < 0.5f)
                    end = 0.5f + t * L;
                if (flatB && (1 - t) * L < 0.5f)
                    end = std::min(end, 0.5f + (1 - t) * L);
                if (end <= 0)
                    return;
                if (t < 0 && !flatA) {
                    const float ex = x + 0.5f - ax;
                    const float d2 = ex * ex + ry * ry;
                    if (d2 >= R2)
                        return;
                    d = d2 <= inner2 ? 0.0f : std::sqrt(d2); // (within R - 1: covered whole)
                } else if (t > 1 && !flatB) {
                    const float ex = x + 0.5f - bx, ey = py - by;
                    const float d2 = ex * ex + ey * ey;
                    if (d2 >= R2)
                        return;
                    d = d2 <= inner2 ? 0.0f : std::sqrt(d2); // (within R - 1: covered whole)
                } else {
                    d = std::fabs(c) * invL;
                }
            }
            if (d >= R)
                return;
            cov = unite(cov, coverageByte(std::min(1.0f, R - d) * std::min(end, 1.0f)));
        };
        auto body = [&](int x) {
            // (Beyond R the coverage is 0, and uniting 0 changes nothing.)
            uint8_t &cov = at(x);
            const float d = std::fabs(cS + (x - p0) * dcx) * invL;
            cov = unite(cov, coverageByte(std::clamp(R - d, 0.0f, 1.0f)));
        };
        // Pixels a..b of the line, the skipped run left out.
        auto each = [&](int a, int b, auto &&fn) {
            for (int x = a; x <= std::min(b, skip0 - 1); ++x)
                fn(x);
            for (int x = std::max(a, skip1 + 1); x <= b; ++x)
                fn(x);
        };
        // A few pixels left (a line beside a covered run): each by the full rule,
        // cheaper than splitting the line.
        if (!wholeOnly && (p1 - p0 + 1) - std::max(0, std::min(p1, skip1) - std::max(p0, skip0) + 1) <= 6) {
            each(p0, p1, general);
            markTouched<ByColumn>(y, p0, p1);
            continue;
        }
        // The body's pixels, from where t crosses its ends (the two rules agree
        // there); within it only the distance from the line counts: |c| below
        // cFull covers whole, beyond cOut nothing. Those bounds (a hundredth of a
        // pixel to spare) split the line into runs taken by the full rule, worked
        // out, filled or passed over.
        int q0 = p1 + 1, q1 = p1;
        if (tb0 <= tb1) { // a segment shorter than a pixel has no body
            float qa = (tb0 - tS) * invDtx, qb = (tb1 - tS) * invDtx;
            if (qa > qb)
                std::swap(qa, qb);
            q0 = ceilIn(qa, 0, p1 - p0 + 1) + p0;
            q1 = floorIn(qb, -1, p1 - p0) + p0;
        }
        int o0 = q0, o1 = q1, f0 = q1 + 1, f1 = q1;
        uint8_t flat = 0; // the body's one coverage when the segment runs along the line
        if (q0 <= q1) {
            if (dcx == 0) {
                const float d = std::fabs(cS) * invL;
                if (d < R)
                    flat = coverageByte(std::min(1.0f, R - d));
                if (flat == 255) {
                    f0 = q0;
                    f1 = q1;
                } else if (flat == 0) {
                    o0 = q1 + 1;
                }
            } else {
                float ua = (-cOut - cS) * invDcx, ub = (cOut - cS) * invDcx;
                if (ua > ub)
                    std::swap(ua, ub);
                o0 = std::max(q0, floorIn(ua - 0.01f, -1, p1 - p0 + 1) + p0);
                o1 = std::min(q1, ceilIn(ub + 0.01f, -1, p1 - p0 + 1) + p0);
                if (cFull > 0) {
                    float fa = (-cFull - cS) * invDcx, fb = (cFull - cS) * invDcx;
                    if (fa > fb)
                        std::swap(fa, fb);
                    f0 = std::max(o0, ceilIn(fa + 0.01f, -1, p1 - p0 + 1) + p0);
                    f1 = std::min(o1, floorIn(fb - 0.01f, -1, p1 - p0 + 1) + p0);
                }
            }
            if (f0 > f1) {
                f0 = o1 + 1;
                f1 = o1;
            }
        }
        if (wholeOnly) {
            // Only the pixels covered whole, so that later pieces pass over them.
            if (f0 <= f1) {
                each(f0, f1, [&](int x) { at(x) = 255; });
                if (ByColumn)
                    noteFull(y, f0, f1);
                markTouched<ByColumn>(y, f0, f1);
            }
            continue;
        }
        each(p0, std::min(p1, q0 - 1), general);
        if (q0 <= q1) {
            // (the body's pixels outside o0..o1 lie beyond R)
            if (dcx == 0 && flat != 255) {
                each(o0, o1, [&](int x) {
                    uint8_t &cov = at(x);
                    cov = unite(cov, flat);
                });
            } else {
                each(o0, f0 - 1, body);
                each(f0, f1, [&](int x) { at(x) = 255; });
                each(f1 + 1, o1, body);
            }
            if (ByColumn && f0 <= f1)
                noteFull(y, f0, f1);
        }
        each(std::max(p0, q1 + 1), p1, general);
        markTouched<ByColumn>(y, p0, p1);
    }
}

void TUGCRenderer::noteFull(int column, int y0, int y1)
{
    // A run of a column covered whole; joined to the one known when they meet,
    // else the longer kept. Coverage never falls, so the run stays whole.
    int &lo = FColFullLo[column], &hi = FColFullHi[column];
    if (lo > hi || y1 < lo - 1 || y0 > hi + 1) {
        if (lo > hi || y1 - y0 > hi - lo) {
            lo = y0;
            hi = y1;
        }
    } else {
        lo = std::min(lo, y0);
        hi = std::max(hi, y1);
    }
}

template <bool ByColumn> void TUGCRenderer::markTouched(int line, int p0, int p1)
{
    // The columns touched on each row, for the blend and the clearing behind it;
    // what columns touch goes into one box (a row each would cost as much as the
    // pixels).
    if (ByColumn) {
        FBoxX0 = std::min(FBoxX0, line);
        FBoxX1 = std::max(FBoxX1, line);
        FBoxY0 = std::min(FBoxY0, p0);
        FBoxY1 = std::max(FBoxY1, p1);
    } else {
        FRowLo[line] = std::min(FRowLo[line], p0);
        FRowHi[line] = std::max(FRowHi[line], p1);
    }
}

void TUGCRenderer::coverPolygon(const float *xs, const float *ys, int n, const float *ux, const float *uy)
{
    float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    // Scanned along its longer side, as segments are.
    if (y1 - y0 > x1 - x0)
        scanPolygon<true>(ys, xs, n, uy, ux);
    else
        scanPolygon<false>(xs, ys, n, ux, uy);
}

template <bool ByColumn>
void TUGCRenderer::scanPolygon(const float *xs, const float *ys, int n, const float *ux, const float *uy)
{
    // A convex polygon: the signed distance of a pixel centre is the largest of its
    // distances from the edges' lines; coverage falls from 1 at -0.5 to 0 at 0.5.
    float nx[8], ny[8], c[8];
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        area += double(xs[i]) * ys[j] - double(xs[j]) * ys[i];
    }
    if (std::fabs(area) < 1e-9)
        return;
    const float sgn = area > 0 ? 1.0f : -1.0f;
    float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        const float len2 = ex * ex + ey * ey;
        if (len2 < 1e-12f) {
            nx[i] = ny[i] = 0;
            c[i] = -1e9f;
            continue;
        }
        // Outward normal of the edge, from its direction when the caller knows it.
        if (ux) {
            nx[i] = sgn * uy[i];
            ny[i] = -sgn * ux[i];
        } else {
            const float len = std::sqrt(len2);
            nx[i] = sgn * ey / len;
            ny[i] = -sgn * ex / len;
        }
        c[i] = -(nx[i] * xs[i] + ny[i] * ys[i]);
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    float invNx[8];
    for (int i = 0; i < n; ++i)
        invNx[i] = nx[i] != 0 ? 1.0f / nx[i] : 0.0f;
    const int lines0 = ByColumn ? FClipX0 : FClipY0, lines1 = ByColumn ? FClipX1 : FClipY1;
    const int pos0 = ByColumn ? FClipY0 : FClipX0, pos1 = ByColumn ? FClipY1 : FClipX1;
    const size_t W = static_cast<size_t>(FBuffer.width());
    const size_t lineStep = ByColumn ? 1 : W, posStep = ByColumn ? W : 1;
    // Pixels whose centre lies within half a pixel of the polygon's box.
    const int row0 = floorIn(y0 - 0.5f, lines0, lines1);
    const int row1 = ceilIn(y1 + 0.5f, lines0, lines1) - 1;
    const int col0 = floorIn(x0 - 0.5f, pos0, pos1);
    const int col1 = ceilIn(x1 + 0.5f, pos0, pos1) - 1;
    if (col0 > col1)
        return;
    // Along a line at py each edge's distance is e = nx (x + 0.5) + ny py + c, and
    // a pixel is touched where every e lies below 0.5: below the crossing
    // x = A + B py of each edge leaning forward (nx > 0), above that of each edge
    // leaning back; an edge along the lines (nx = 0) holds or fails whole lines.
    float upA[8], upB[8], loA[8], loB[8], flatK[8], flatC[8];
    int nUp = 0, nLo = 0, nFlat = 0;
    for (int i = 0; i < n; ++i) {
        if (nx[i] == 0) {
            flatK[nFlat] = ny[i];
            flatC[nFlat++] = c[i];
            continue;
        }
        const float A = (0.5f - c[i]) * invNx[i] - 0.5f, B = -ny[i] * invNx[i];
        if (nx[i] > 0) {
            upA[nUp] = A;
            upB[nUp++] = B;
        } else {
            loA[nLo] = A;
            loB[nLo++] = B;
        }
    }
    for (int y = row0; y <= row1; ++y) {
        uint8_t *const line = FCov.data() + static_cast<size_t>(y) * lineStep;
        const float py = y + 0.5f;
        bool out = false;
        for (int i = 0; i < nFlat; ++i)
            out |= flatK[i] * py + flatC[i] >= 0.5f;
        if (out)
            continue;
        float hi = static_cast<float>(col1), lo = static_cast<float>(col0);
        for (int i = 0; i < nUp; ++i)
            hi = std::min(hi, upA[i] + upB[i] * py + 0.01f);
        for (int i = 0; i < nLo; ++i)
            lo = std::max(lo, loA[i] + loB[i] * py - 0.01f);
        const int a0 = ceilIn(lo, col0, col1 + 1), a1 = floorIn(hi, col0 - 1, col1);
        if (a0 > a1)
            continue;
        // A column's run already covered whole is passed over.
        int skip0 = a1 + 1, skip1 = a1;
        if (ByColumn && FColFullLo[y] <= FColFullHi[y]) {
            skip0 = FColFullLo[y];
            skip1 = FColFullHi[y];
            if (skip0 <= a0 && skip1 >= a1)
                continue;
        }
        float k[8];
        for (int i = 0; i < n; ++i)
            k[i] = ny[i] * py + c[i];
        auto pixel = [&](int x) {
            uint8_t &cov = line[static_cast<size_t>(x) * posStep];
            if (cov == 255)
                return;
            const float px = x + 0.5f;
            float sd = nx[0] * px + k[0];
            for (int i = 1; i < n; ++i)
                sd = std::max(sd, nx[i] * px + k[i]);
            // (Beyond 0.5 the coverage is 0, which never raises a pixel.)
            cov = std::max(cov, coverageByte(std::clamp(0.5f - sd, 0.0f, 1.0f)));
        };
        for (int x = a0; x <= std::min(a1, skip0 - 1); ++x)
            pixel(x);
        for (int x = std::max(a0, skip1 + 1); x <= a1; ++x)
            pixel(x);
        markTouched<ByColumn>(y, a0, a1);
    }
}

void TUGCRenderer::coverMiter(double px, double py, double ux1, double uy1, double ux2, double uy2, float r,
                              float limit)
{
    const double cross = ux1 * uy2 - uy1 * ux2, dot = ux1 * ux2 + uy1 * uy2;
    if (std::fabs(cross) < 1e-9 && dot > 0)
        return; // straight on
    const double s = cross >= 0 ? 1.0 : -1.0;
    // The outer corners of the two strokes at the vertex.
    const double n1x = s * uy1, n1y = -s * ux1, n2x = s * uy2, n2y = -s * ux2;
    const double ax = px + r * n1x, ay = py + r * n1y, bx = px + r * n2x, by = py + r * n2y;
    double mx = n1x + n2x, my = n1y + n2y;
    const double ml = std::sqrt(mx * mx + my * my);
    if (ml < 1e-9) {
        mx = ux1; // turned right back: the miter points on along the first stroke
        my = uy1;
    } else {
        mx /= ml;
        my /= ml;
    }
    const double cosHalf = n1x * mx + n1y * my; // > 0 unless turned right back
    const double reach = cosHalf > 1e-9 ? r / cosHalf : 1e30;
    // The corners, and the direction of the edge from each to the next: the
    // first stroke's outer side, the cut (across the miter), the second's outer
    // side, back to the vertex.
    float xs[5], ys[5], ex[5], ey[5];
    int n = 0;
    auto add = [&](double x, double y, double dx, double dy) {
        xs[n] = static_cast<float>(x);
        ys[n] = static_cast<float>(y);
        ex[n] = static_cast<float>(dx);
        ey[n] = static_cast<float>(dy);
        ++n;
    };
    add(px, py, n1x, n1y);
    add(ax, ay, ux1, uy1);
    if (reach <= limit) {
        add(px + mx * reach, py + my * reach, ux2, uy2);
    } else {
        // Cut square to the miter at `limit` from the vertex.
        const double d1 = ux1 * mx + uy1 * my, d2 = -(ux2 * mx + uy2 * my);
        const double a0 = (ax - px) * mx + (ay - py) * my, b0 = (bx - px) * mx + (by - py) * my;
        if (d1 < 1e-9 || d2 < 1e-9)
            return;
        const double t1 = (limit - a0) / d1, t2 = (limit - b0) / d2;
        const double c1x = ax + ux1 * t1, c1y = ay + uy1 * t1, c2x = bx - ux2 * t2, c2y = by - uy2 * t2;
        const double side = (c2x - c1x) * -my + (c2y - c1y) * mx >= 0 ? 1.0 : -1.0;
        add(c1x, c1y, -my * side, mx * side);
        add(c2x, c2y, ux2, uy2);
    }
    add(bx, by, -n2x, -n2y);
    coverPolygon(xs, ys, n, ex, ey);
}

bool UGCClipSegment(const TUGCPointF &a, const TUGCPointF &b, double x0, double y0, double x1, double y1,
                    double &ax, double &ay, double &bx, double &by)
{
    // Liang-Barsky: the part t0..t1 of the segment inside the rectangle.
    const double px = a.X, py = a.Y, dx = b.X - px, dy = b.Y - py;
    double t0 = 0, t1 = 1;
    int k0 = -1, k1 = -1; // the edges that cut the segment
    bool inside = std::isfinite(px) && std::isfinite(py) && std::isfinite(dx) && std::isfinite(dy);
    const double pq[4][2] = {{-dx, px - x0}, {dx, x1 - px}, {-dy, py - y0}, {dy, y1 - py}};
    for (int k = 0; k < 4 && inside; ++k) {
        const double pk = pq[k][0], qk = pq[k][1];
        if (pk == 0) {
            inside = qk >= 0;
        } else {
            const double t = qk / pk;
            if (pk < 0 && t > t0) {
                t0 = t;
                k0 = k;
            } else if (pk > 0 && t < t1) {
                t1 = t;
                k1 = k;
            }
            inside = t0 <= t1;
        }
    }
    if (!inside)
        return false;
    // A cut end lies on its edge exactly; the other coordinate follows the slope
    // (px + t dx would lose everything to a far-off px).
    const double edge[4] = {x0, x1, y0, y1};
    auto cut = [&](int k, double t, double &x, double &y) {
        if (k < 0) {
            x = t == 0 ? px : b.X;
            y = t == 0 ? py : b.Y;
        } else if (k < 2) {
            x = edge[k];
            y = py + (x - px) * (dy / dx);
        } else {
            y = edge[k];
            x = px + (y - py) * (dx / dy);
        }
    };
    cut(k0, 0, ax, ay);
    cut(k1, 1, bx, by);
    return true;
}

void TUGCRenderer::Polyline(const TUGCPointF *pts, int count, TColor32 C, float W, const TUGCPlotRect &clip)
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
    const int bw = FBuffer.width(), bh = FBuffer.height();
    FClipX0 = std::max(0, clip.Left);
    FClipY0 = std::max(0, clip.Top);
    FClipX1 = std::min(bw, clip.Right);
    FClipY1 = std::min(bh, clip.Bottom);
    if (FClipX0 >= FClipX1 || FClipY0 >= FClipY1 || (C >> 24) == 0)
        return;
    if (FCov.size() != static_cast<size_t>(bw) * bh || FRowLo.size() != static_cast<size_t>(bh)) {
        FCov.assign(static_cast<size_t>(bw) * bh, 0);
        FRowLo.assign(bh, INT_MAX);
        FRowHi.assign(bh, -1);
        FColFullLo.assign(bw, 1);
        FColFullHi.assign(bw, 0);
    }
    // Far-off points (lossless decimation leaves them unclamped) are cut to the clip
    // grown by more than the stroke reaches; what lies inside is the same.
    const float r = W / 2;
    const double m = r + 2;
    const double cx0 = FClipX0 - m, cy0 = FClipY0 - m, cx1 = FClipX1 + m, cy1 = FClipY1 + m;
    // Upright segments (the columns of a min/max trace) first, the pixels they
    // cover whole before the rest of them: coverage adds up the same in any order,
    // and what follows passes over the columns' runs already full.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 1; i < count; ++i) {
            if ((pts[i].X == pts[i - 1].X) != (pass < 2))
                continue;
            const TUGCPointF &p = pts[i - 1], &q = pts[i];
            auto within = [&](const TUGCPointF &v) {
                return v.X >= cx0 && v.X <= cx1 && v.Y >= cy0 && v.Y <= cy1;
            };
            if (within(p) && within(q)) { // (the common case: nothing to cut)
                coverSegment(p.X, p.Y, q.X, q.Y, r, i == 1, i == count - 1, pass == 0);
                continue;
            }
            double ax, ay, bx, by;
            if (!UGCClipSegment(p, q, cx0, cy0, cx1, cy1, ax, ay, bx, by))
                continue;
            coverSegment(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                         static_cast<float>(by), r, i == 1, i == count - 1, pass == 0);
        }
    // Miter joins, cut at four widths from the vertex as Qt's stroker does.
    const float limit = 4.0f * W;
    for (int i = 1; i + 1 < count; ++i) {
        const double px = pts[i].X, py = pts[i].Y;
        if (!(px >= cx0 - limit && px <= cx1 + limit && py >= cy0 - limit && py <= cy1 + limit))
            continue;
        double ux1 = px - pts[i - 1].X, uy1 = py - pts[i - 1].Y, ux2 = pts[i + 1].X - px,
               uy2 = pts[i + 1].Y - py;
        const double l1 = std::sqrt(ux1 * ux1 + uy1 * uy1), l2 = std::sqrt(ux2 * ux2 + uy2 * uy2);
        if (!(l1 > 1e-9 && l2 > 1e-9 && std::isfinite(l1) && std::isfinite(l2)))
            continue;
        coverMiter(px, py, ux1 / l1, uy1 / l1, ux2 / l2, uy2 / l2, r, limit);
    }
    // The coverage onto the bitmap, cleared behind.
    const TCoverageBlend blend(C);
    const bool opaque = (C >> 24) == 255;
    for (int y = FClipY0; y < FClipY1; ++y) {
        int lo = FRowLo[y], hi = FRowHi[y];
        if (y >= FBoxY0 && y <= FBoxY1) {
            lo = std::min(lo, FBoxX0);
            hi = std::max(hi, FBoxX1);
        }
        if (hi < lo)
            continue;
        uint8_t *cov = FCov.data() + static_cast<size_t>(y) * bw;
        QRgb *line = reinterpret_cast<QRgb *>(FBuffer.scanLine(y));
        // The bitmap is larger than the cache and the pixels met lie scattered:
        // the rows a little further down are asked for ahead.
        if (y + 2 < FClipY1) {
            const uchar *ahead = FBuffer.constScanLine(y + 2);
            for (int x = lo; x <= hi; x += 16)
                __builtin_prefetch(ahead + 4 * static_cast<size_t>(x), 1);
        }
        auto put = [&](int x) {
            const uint32_t c = cov[x];
            // An opaque colour at full coverage replaces the pixel unread.
            line[x] = c == 255 && opaque ? C : blend(c, line[x]);
        };
        int x = lo;
        // Eight pixels at a time: only the bytes that are not 0, found by their
        // bits, then the eight cleared at once.
        for (; x + 8 <= hi + 1; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, cov + x, 8);
            if (eight == 0)
                continue;
            uint64_t set =
                ((((eight & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | eight) & 0x8080808080808080ull);
            while (set) {
                put(x + (__builtin_ctzll(set) >> 3));
                set &= set - 1;
            }
            std::memset(cov + x, 0, 8);
        }
        for (; x <= hi; ++x)
            if (cov[x]) {
                put(x);
                cov[x] = 0;
            }
        FRowLo[y] = INT_MAX;
        FRowHi[y] = -1;
    }
    for (int x = std::max(0, FBoxX0); x <= FBoxX1; ++x) {
        FColFullLo[x] = 1;
        FColFullHi[x] = 0;
    }
    FBoxX0 = FBoxY0 = INT_MAX;
    FBoxX1 = FBoxY1 = -1;
}

void TUGCRenderer::Draw(const TUGCRenderFrame &F)
{
    if (FBuffer.width() == 0)
        return;
    const TUGCPlotRect &pr = F.PlotRect;
    const TUGCTextEngine &text = engineOf(F);

    // 1. Background: the plot's colour within its rectangle, the chart's around it.
    fillBackground(F.BgColor, pr.IsEmpty() ? TUGCPlotRect{0, 0, 0, 0} : pr, F.PlotBgColor);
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
