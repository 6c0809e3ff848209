// The wide line's scan converter against its rules worked out pixel by pixel, on a
// table of traces: min/max columns, zig-zags, steps, gaps, flat and far-off lines.
#include "UGChartMath.h"
#include "UGChartRender.h"
#include "UGChartText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr QRgb kPlot = 0xFF13233A;

uint8_t unite(uint32_t a, uint32_t b)
{
    return static_cast<uint8_t>(a + b - (a * b + 127) / 255);
}

uint8_t coverageByte(float v)
{
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// The rules of the renderer's wide line, every pixel of the clip asked of every
// piece: a segment covers min(1, R - d) at distance d from it (R = W / 2 + 0.5),
// its two outer ends cut flat with a half-pixel ramp; segments unite as
// independent shares a + b - ab, upright ones first; the miters of the joins
// (cut four widths from the vertex) then raise a pixel to their own coverage
// (0.5 minus the signed distance); the colour at alpha times the coverage is
// blended on by UGCBlend.
class TReferenceLine
{
public:
    TReferenceLine(QImage &img, TUGCPlotRect clip) : FImg(img)
    {
        FX0 = std::max(0, clip.Left);
        FY0 = std::max(0, clip.Top);
        FX1 = std::min(img.width(), clip.Right);
        FY1 = std::min(img.height(), clip.Bottom);
        FCov.assign(static_cast<size_t>(img.width()) * img.height(), 0);
    }

    void Draw(const std::vector<TUGCPointF> &pts, TColor32 C, float W)
    {
        const int count = int(pts.size());
        const float r = W / 2;
        const double m = r + 2;
        const double cx0 = FX0 - m, cy0 = FY0 - m, cx1 = FX1 + m, cy1 = FY1 + m;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 1; i < count; ++i) {
                if ((pts[i].X == pts[i - 1].X) != (pass == 0))
                    continue;
                // The part of the segment within the clip grown past the stroke.
                double ax, ay, bx, by;
                if (!UGCClipSegment(pts[i - 1], pts[i], cx0, cy0, cx1, cy1, ax, ay, bx, by))
                    continue;
                segment(float(ax), float(ay), float(bx), float(by), r, i == 1, i == count - 1);
            }
        const float limit = 4.0f * W;
        for (int i = 1; i + 1 < count; ++i) {
            const double px = pts[i].X, py = pts[i].Y;
            if (!(px >= cx0 - limit && px <= cx1 + limit && py >= cy0 - limit && py <= cy1 + limit))
                continue;
            const double ux1 = px - pts[i - 1].X, uy1 = py - pts[i - 1].Y, ux2 = pts[i + 1].X - px,
                         uy2 = pts[i + 1].Y - py;
            const double l1 = std::hypot(ux1, uy1), l2 = std::hypot(ux2, uy2);
            if (l1 > 1e-9 && l2 > 1e-9 && std::isfinite(l1) && std::isfinite(l2))
                miter(px, py, ux1 / l1, uy1 / l1, ux2 / l2, uy2 / l2, r, limit);
        }
        const uint32_t a = C >> 24, rgb = C & 0xFFFFFFu;
        for (int y = FY0; y < FY1; ++y)
            for (int x = FX0; x < FX1; ++x) {
                uint8_t &c = FCov[size_t(y) * FImg.width() + x];
                if (!c)
                    continue;
                const uint32_t ca = c == 255 ? a : (a * c + 127) / 255;
                FImg.setPixel(x, y, UGCBlend((ca << 24) | rgb, FImg.pixel(x, y)));
                c = 0;
            }
    }

private:
    void segment(float ax, float ay, float bx, float by, float r, bool flatA, bool flatB)
    {
        const float R = r + 0.5f;
        const float dx = bx - ax, dy = by - ay, L2 = dx * dx + dy * dy;
        if (!(L2 > 1e-12f)) {
            if (!flatA && !flatB)
                segment(ax, ay, ax + 1e-3f, ay, r, false, false); // a round dot
            return;
        }
        const float L = std::sqrt(L2);
        // Only pixels near the segment are asked: rows within R of its rows, and
        // on each row the columns within R of the segment's points within R of
        // the row.
        const int row0 = int(std::floor(std::min(ay, by) - R)), row1 = int(std::ceil(std::max(ay, by) + R));
        for (int y = std::max(FY0, row0); y < std::min(FY1, row1 + 1); ++y) {
            float t0 = 0, t1 = 1;
            if (dy != 0) {
                t0 = (y + 0.5f - R - ay) / dy;
                t1 = (y + 0.5f + R - ay) / dy;
                if (t0 > t1)
                    std::swap(t0, t1);
                t0 = std::max(t0, 0.0f);
                t1 = std::min(t1, 1.0f);
                if (t0 > t1)
                    continue;
            }
            const float xa = ax + t0 * dx, xb = ax + t1 * dx;
            const int col0 = int(std::ceil(std::min(xa, xb) - R - 0.5f));
            const int col1 = int(std::floor(std::max(xa, xb) + R - 0.5f));
            for (int x = std::max(FX0, col0); x < std::min(FX1, col1 + 1); ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                const float t = ((px - ax) * dx + (py - ay) * dy) / L2;
                const float line = std::fabs((px - ax) * dy - (py - ay) * dx) / L;
                float d = line, end = 1.0f;
                if (!(t >= 0.5f / L && t <= 1 - 0.5f / L)) {
                    if (flatA && t * L < 0.5f)
                        end = 0.5f + t * L;
                    if (flatB && (1 - t) * L < 0.5f)
                        end = std::min(end, 0.5f + (1 - t) * L);
                    if (end <= 0)
                        continue;
                    if (t < 0 && !flatA)
                        d = std::hypot(px - ax, py - ay);
                    else if (t > 1 && !flatB)
                        d = std::hypot(px - bx, py - by);
                }
                if (d >= R)
                    continue;
                uint8_t &c = FCov[size_t(y) * FImg.width() + x];
                c = unite(c, coverageByte(std::min(1.0f, R - d) * std::min(end, 1.0f)));
            }
        }
    }

    void miter(double px, double py, double ux1, double uy1, double ux2, double uy2, float r, float limit)
    {
        const double cross = ux1 * uy2 - uy1 * ux2, dot = ux1 * ux2 + uy1 * uy2;
        if (std::fabs(cross) < 1e-9 && dot > 0)
            return;
        const double s = cross >= 0 ? 1.0 : -1.0;
        const double n1x = s * uy1, n1y = -s * ux1, n2x = s * uy2, n2y = -s * ux2;
        const double ax = px + r * n1x, ay = py + r * n1y, bx = px + r * n2x, by = py + r * n2y;
        double mx = n1x + n2x, my = n1y + n2y;
        const double ml = std::hypot(mx, my);
        if (ml < 1e-9) {
            mx = ux1;
            my = uy1;
        } else {
            mx /= ml;
            my /= ml;
        }
        const double cosHalf = n1x * mx + n1y * my;
        const double reach = cosHalf > 1e-9 ? r / cosHalf : 1e30;
        std::vector<float> xs{float(px), float(ax)}, ys{float(py), float(ay)};
        if (reach <= limit) {
            xs.push_back(float(px + mx * reach));
            ys.push_back(float(py + my * reach));
        } else {
            const double d1 = ux1 * mx + uy1 * my, d2 = -(ux2 * mx + uy2 * my);
            const double a0 = (ax - px) * mx + (ay - py) * my, b0 = (bx - px) * mx + (by - py) * my;
            if (d1 < 1e-9 || d2 < 1e-9)
                return;
            const double t1 = (limit - a0) / d1, t2 = (limit - b0) / d2;
            xs.push_back(float(ax + ux1 * t1));
            ys.push_back(float(ay + uy1 * t1));
            xs.push_back(float(bx - ux2 * t2));
            ys.push_back(float(by - uy2 * t2));
        }
        xs.push_back(float(bx));
        ys.push_back(float(by));
        polygon(xs, ys);
    }

    void polygon(const std::vector<float> &xs, const std::vector<float> &ys)
    {
        const int n = int(xs.size());
        double area = 0;
        for (int i = 0; i < n; ++i)
            area += double(xs[i]) * ys[(i + 1) % n] - double(xs[(i + 1) % n]) * ys[i];
        if (std::fabs(area) < 1e-9)
            return;
        const float sgn = area > 0 ? 1.0f : -1.0f;
        std::vector<float> nx(n), ny(n), c(n);
        float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const float ex = xs[j] - xs[i], ey = ys[j] - ys[i], len = std::sqrt(ex * ex + ey * ey);
            if (len < 1e-6f) {
                nx[i] = ny[i] = 0;
                c[i] = -1e9f;
                continue;
            }
            nx[i] = sgn * ey / len;
            ny[i] = -sgn * ex / len;
            c[i] = -(nx[i] * xs[i] + ny[i] * ys[i]);
            x0 = std::min(x0, xs[i]);
            x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]);
            y1 = std::max(y1, ys[i]);
        }
        // Only pixels whose centre lies within about half a pixel of the corners'
        // box are asked (near a sharp tip the largest edge distance alone would
        // reach further).
        const int row0 = int(std::floor(y0 - 0.5f)), row1 = int(std::ceil(y1 + 0.5f)) - 1;
        const int col0 = int(std::floor(x0 - 0.5f)), col1 = int(std::ceil(x1 + 0.5f)) - 1;
        for (int y = std::max(FY0, row0); y < std::min(FY1, row1 + 1); ++y)
            for (int x = std::max(FX0, col0); x < std::min(FX1, col1 + 1); ++x) {
                float sd = -1e30f;
                for (int i = 0; i < n; ++i)
                    sd = std::max(sd, nx[i] * (x + 0.5f) + ny[i] * (y + 0.5f) + c[i]);
                if (sd >= 0.5f)
                    continue;
                uint8_t &cv = FCov[size_t(y) * FImg.width() + x];
                cv = std::max(cv, coverageByte(std::min(1.0f, 0.5f - sd)));
            }
    }

    QImage &FImg;
    std::vector<uint8_t> FCov;
    int FX0, FY0, FX1, FY1;
};

struct TTrace {
    const char *name;
    std::vector<TUGCPointF> pts;
};

// Traces as the decimations hand them over, on a 200 x 120 bitmap with the clip
// (10, 10)..(190, 110).
std::vector<TTrace> traces()
{
    std::vector<TTrace> t;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    auto minmax = [&](float lo, float hi, float jitter) {
        std::vector<TUGCPointF> v;
        for (int c = 6; c < 194; ++c) {
            const float mid = lo + (hi - lo) * (0.5f + 0.4f * std::sin(c * 0.05f));
            const float a = mid - jitter * u(rng), b = mid + jitter * u(rng);
            v.push_back({c + 0.5f, a});
            if (b != a)
                v.push_back({c + 0.5f, b});
        }
        return v;
    };
    t.push_back({"min/max, tall runs", minmax(20, 100, 30)});
    t.push_back({"min/max, short runs", minmax(20, 100, 2)});
    {
        std::vector<TUGCPointF> v = minmax(30, 90, 10);
        v.erase(v.begin() + 60, v.begin() + 90); // a gap: columns missing
        t.push_back({"min/max with a gap", v});
    }
    {
        std::vector<TUGCPointF> v;
        for (int i = 0; i < 140; ++i)
            v.push_back({8.0f + i * 1.3f, (i % 2) ? 20.5f : 98.25f});
        t.push_back({"zig-zag", v});
    }
    {
        std::vector<TUGCPointF> v;
        for (int i = 0; i < 12; ++i) {
            v.push_back({5.0f + i * 16, 30.0f + (i % 3) * 25});
            v.push_back({21.0f + i * 16, 30.0f + (i % 3) * 25});
        }
        t.push_back({"steps", v});
    }
    t.push_back({"flat", {{0, 60.5f}, {100, 60.5f}, {200, 60.5f}}});
    t.push_back(
        {"slants and far-off ends",
         {{-1e6f, 50}, {40, 15.3f}, {90, 104.7f}, {91, 14}, {150, 70.2f}, {151.5f, 70.9f}, {1e7f, 3e6f}}});
    {
        std::vector<TUGCPointF> v;
        for (int i = 0; i < 300; ++i)
            v.push_back({10 + 180 * u(rng), 10 + 100 * u(rng)});
        t.push_back({"scribble", v});
    }
    return t;
}

struct TDiff {
    int worst = 0;              // the largest difference of a channel
    int64_t sumA = 0, sumB = 0; // the channels' sums over the plot, less the background
    int64_t touched = 0;
};

TDiff diff(const QImage &a, const QImage &b)
{
    TDiff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d.touched += p != kPlot || q != kPlot;
            d.worst = std::max({d.worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
            d.sumA += std::abs(qRed(p) - qRed(kPlot)) + std::abs(qGreen(p) - qGreen(kPlot)) +
                      std::abs(qBlue(p) - qBlue(kPlot));
            d.sumB += std::abs(qRed(q) - qRed(kPlot)) + std::abs(qGreen(q) - qGreen(kPlot)) +
                      std::abs(qBlue(q) - qBlue(kPlot));
        }
    return d;
}

} // namespace

TEST(UGChartWideLine, MatchesItsRulesPixelByPixelOnEveryKindOfTrace)
{
    const QSize size(200, 120);
    const TUGCPlotRect clip{10, 10, 190, 110};
    for (const TTrace &t : traces())
        for (float w : {2.0f, 3.0f, 1.5f})
            for (TColor32 c : {0xFF60A0FFu, 0x80FF6060u}) {
                TUGCRenderer r;
                r.SetSize(size.width(), size.height());
                const_cast<QImage &>(r.Bitmap()).fill(kPlot);
                r.Polyline(t.pts.data(), int(t.pts.size()), c, w, clip);
                QImage want(size, QImage::Format_ARGB32);
                want.fill(kPlot);
                TReferenceLine(want, clip).Draw(t.pts, c, w);
                const TDiff d = diff(r.Bitmap(), want);
                // The same pixels but for float rounding in the last bit of a
                // coverage (and the order shares are united in): a level or two.
                EXPECT_GT(d.touched, 100) << t.name;
                EXPECT_LE(d.worst, 3) << t.name << " width " << w << " colour " << std::hex << c;
                EXPECT_NEAR(double(d.sumA), double(d.sumB), 0.002 * double(d.sumB))
                    << t.name << " width " << w << " colour " << std::hex << c;
            }
}

TEST(UGChartWideLine, EachPolylineStartsFromAClearCoverage)
{
    // Two translucent strokes one after the other over the same pixels: each is
    // blended once with its own coverage, nothing of the first is carried over.
    const std::vector<TUGCPointF> column = {{50.5f, 20}, {50.5f, 100}, {51.5f, 30}, {51.5f, 90}};
    const TUGCPlotRect clip{0, 0, 120, 120};
    TUGCRenderer r;
    r.SetSize(120, 120);
    const_cast<QImage &>(r.Bitmap()).fill(kPlot);
    r.Polyline(column.data(), 4, 0x80FFFFFF, 2.0f, clip);
    r.Polyline(column.data(), 4, 0x80FFFFFF, 2.0f, clip);
    QImage want(120, 120, QImage::Format_ARGB32);
    want.fill(kPlot);
    TReferenceLine(want, clip).Draw(column, 0x80FFFFFF, 2.0f);
    TReferenceLine(want, clip).Draw(column, 0x80FFFFFF, 2.0f);
    EXPECT_LE(diff(r.Bitmap(), want).worst, 3);
}

TEST(UGChartWideLine, BlendsOntoAnyPixelAsUGCBlendDoes)
{
    // A flat stroke (its coverage exact: full rows and half rows) over pixels of
    // every colour and alpha, in colours of every alpha: the bytes UGCBlend gives.
    std::mt19937 rng(3);
    const std::vector<TUGCPointF> flat = {{0, 30.25f}, {120, 30.25f}};
    const TUGCPlotRect clip{0, 0, 120, 60};
    for (TColor32 c : {0xFF60A0FFu, 0x80FF6060u, 0x01FFFFFFu, 0xFE000000u, 0x3C123456u}) {
        TUGCRenderer r;
        r.SetSize(120, 60);
        QImage &img = const_cast<QImage &>(r.Bitmap());
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                img.setPixel(x, y, rng());
        QImage want = img.copy();
        r.Polyline(flat.data(), 2, c, 3.0f, clip);
        TReferenceLine(want, clip).Draw(flat, c, 3.0f);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(r.Bitmap().pixel(x, y), want.pixel(x, y))
                    << std::hex << c << " at " << std::dec << x << "," << y;
    }
}
