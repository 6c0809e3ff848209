/*
 * Works out which x intervals a shape covers on a horizontal line, for discs, swept discs,
 * polygons and ordered combinations of these. A constructor stores the outline and grows the
 * bounding box; a caller then asks for one line, or for a run of rows passed to a sink that hears
 * nothing of uncovered rows. Composites merge their parts' interval lists with the union and
 * subtract helpers, which need sorted, disjoint input and return the same. A transform builds a
 * new shape and leaves the old one as it was.
 */
#include "Geometry.h"

#include <algorithm>
#include <numbers>

namespace plotvek {

// Merges two sorted lists by left end, as in a merge sort, and joins spans on the fly. The result
// is built in `scratch` and swapped in, so `scratch` must be a different list from the two inputs;
// its old content is lost.
void spansUnion(Spans &acc, const Spans &add, Spans &scratch)
{
    if (add.empty())
        return;
    if (acc.empty()) {
        acc = add;
        return;
    }
    scratch.clear();
    size_t i = 0, j = 0;
    while (i < acc.size() || j < add.size()) {
        Span s;
        if (j >= add.size() || (i < acc.size() && acc[i].a <= add[j].a))
            s = acc[i++];
        else
            s = add[j++];
        // Touching spans join as well as overlapping ones: [0,2) and [2,5) become [0,5). This
        // keeps the output disjoint with a real gap between neighbours.
        if (!scratch.empty() && s.a <= scratch.back().b)
            scratch.back().b = std::max(scratch.back().b, s.b);
        else
            scratch.push_back(s);
    }
    acc.swap(scratch);
}

// Cuts `sub` out of `acc`. With acc [0,10) and sub [2,4), [6,12) it emits [0,2) and [4,6); the
// left end then stands at 12, past 10, so no tail is left.
void spansSubtract(Spans &acc, const Spans &sub, Spans &scratch)
{
    if (acc.empty() || sub.empty())
        return;
    scratch.clear();
    size_t j = 0;
    for (Span s : acc) {
        // Holes that end before this span cannot touch later spans either, since both lists are
        // sorted, so `j` moves forward for good. `k` starts again from `j` because one hole may
        // reach across several spans.
        while (j < sub.size() && sub[j].b <= s.a)
            ++j;
        size_t k = j;
        double a = s.a;
        while (k < sub.size() && sub[k].a < s.b) {
            if (sub[k].a > a)
                scratch.push_back({a, sub[k].a});
            a = std::max(a, sub[k].b);
            ++k;
        }
        if (a < s.b)
            scratch.push_back({a, s.b});
    }
    acc.swap(scratch);
}

// Multiplies the matrices so that `n` acts on the result of this transform. The order matters: a
// translation by 3 followed by a scaling by 2 gives tx = 6, the other way round tx = 3.
Affine Affine::then(const Affine &n) const
{
    Affine r;
    r.a = n.a * a + n.b * c;
    r.b = n.a * b + n.b * d;
    r.c = n.c * a + n.d * c;
    r.d = n.c * b + n.d * d;
    r.tx = n.a * tx + n.b * ty + n.tx;
    r.ty = n.c * tx + n.d * ty + n.ty;
    return r;
}

Affine Affine::rotation(double degrees)
{
    Affine r;
    // Exact values for the right angles keep axis-aligned shapes axis-aligned.
    double q = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument, so -90 comes here as -90 and becomes 270, which then
    // meets the exact case below.
    if (q < 0)
        q += 360.0;
    double cs, sn;
    if (q == 0) {
        cs = 1, sn = 0;
    } else if (q == 90) {
        cs = 0, sn = 1;
    } else if (q == 180) {
        cs = -1, sn = 0;
    } else if (q == 270) {
        cs = 0, sn = -1;
    } else {
        double rad = q * std::numbers::pi / 180.0;
        cs = std::cos(rad), sn = std::sin(rad);
    }
    r.a = cs;
    r.b = -sn;
    r.c = sn;
    r.d = cs;
    return r;
}

Affine Affine::mirror(bool flipX, bool flipY)
{
    Affine r;
    r.a = flipX ? -1 : 1;
    r.d = flipY ? -1 : 1;
    return r;
}

Affine Affine::scaling(double s)
{
    Affine r;
    r.a = r.d = s;
    return r;
}

Affine Affine::translation(double dx, double dy)
{
    Affine r;
    r.tx = dx;
    r.ty = dy;
    return r;
}

// Fallback for shapes without a faster sweep: one independent query per row. The box test is
// half-open like the spans, so a row exactly on the top edge is not drawn.
void Shape::rows(double yTop, int nRows, RowSink &sink) const
{
    Spans s;
    for (int k = 0; k < nRows; ++k) {
        double y = yTop - k;
        if (y < box_.y0 || y >= box_.y1)
            continue;
        spans(y, s);
        if (!s.empty())
            sink.row(k, s);
    }
}

// --- circle -------------------------------------------------------------------

CircleShape::CircleShape(Pt c, double r) : c_(c), r_(r)
{
    box_.add(Pt{c.x - r, c.y - r});
    box_.add(Pt{c.x + r, c.y + r});
}

// Half the chord is sqrt(r² - dy²): radius 5 at dy = 3 gives 4 to each side of the centre. A line
// that only touches the circle has h2 = 0 and yields no span.
void CircleShape::spans(double y, Spans &out) const
{
    out.clear();
    double dy = y - c_.y;
    double h2 = r_ * r_ - dy * dy;
    if (h2 <= 0)
        return;
    double h = std::sqrt(h2);
    out.push_back({c_.x - h, c_.x + h});
}

ShapePtr CircleShape::transformed(const Affine &t) const
{
    return std::make_shared<CircleShape>(t.apply(c_), r_ * t.scale());
}

// --- capsule ------------------------------------------------------------------

namespace {

// Extent of a convex polygon's crossing with the line at y.
bool convexCrossing(const Pt *p, size_t n, double y, double &lo, double &hi)
{
    bool any = false;
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (size_t i = 0; i < n; ++i) {
        const Pt &u = p[i];
        const Pt &v = p[(i + 1) % n];
        // The lower end of an edge counts and the upper does not, so a vertex between two rising
        // edges is met once. A horizontal edge passes neither test, which also keeps the division
        // below from dividing by zero.
        if ((u.y <= y && y < v.y) || (v.y <= y && y < u.y)) {
            double x = u.x + (y - u.y) * (v.x - u.x) / (v.y - u.y);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            any = true;
        }
    }
    return any && lo < hi;
}

// Widens lo..hi by the chord of a disc and leaves both as they are when the line misses it, so
// calls for several discs can be chained.
void circleExtent(Pt c, double r, double y, double &lo, double &hi)
{
    double dy = y - c.y;
    double h2 = r * r - dy * dy;
    if (h2 <= 0)
        return;
    double h = std::sqrt(h2);
    lo = std::min(lo, c.x - h);
    hi = std::max(hi, c.x + h);
}

} // namespace

CapsuleShape::CapsuleShape(Pt p0, Pt p1, double r) : p0_(p0), p1_(p1), r_(r)
{
    box_.add(Pt{std::min(p0.x, p1.x) - r, std::min(p0.y, p1.y) - r});
    box_.add(Pt{std::max(p0.x, p1.x) + r, std::max(p0.y, p1.y) + r});
    double dx = p1.x - p0.x, dy = p1.y - p0.y;
    double len = std::hypot(dx, dy);
    double nx = 0, ny = 0;
    // (nx, ny) is the segment's normal scaled to the radius. From (0,0) to (10,0) with radius 2 it
    // is (0,2), giving corners at y = 2 and y = -2. With zero length the four corners coincide and
    // the shape is a plain disc.
    if (len > 0) {
        nx = -dy / len * r;
        ny = dx / len * r;
    }
    q_[0] = {p0.x + nx, p0.y + ny};
    q_[1] = {p1.x + nx, p1.y + ny};
    q_[2] = {p1.x - nx, p1.y - ny};
    q_[3] = {p0.x - nx, p0.y - ny};
}

void CapsuleShape::spans(double y, Spans &out) const
{
    out.clear();
    // A capsule is convex, so a line meets it in a single interval. The smallest and largest x
    // over both discs and the rectangle are therefore enough, with no union of lists.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    circleExtent(p0_, r_, y, lo, hi);
    circleExtent(p1_, r_, y, lo, hi);
    double a, b;
    if (convexCrossing(q_, 4, y, a, b)) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    if (lo < hi)
        out.push_back({lo, hi});
}

ShapePtr CapsuleShape::transformed(const Affine &t) const
{
    return std::make_shared<CapsuleShape>(t.apply(p0_), t.apply(p1_), r_ * t.scale());
}

// --- convex polygon -----------------------------------------------------------

ConvexShape::ConvexShape(std::vector<Pt> pts) : pts_(std::move(pts))
{
    for (const Pt &p : pts_)
        box_.add(p);
}

void ConvexShape::spans(double y, Spans &out) const
{
    out.clear();
    double a, b;
    if (convexCrossing(pts_.data(), pts_.size(), y, a, b))
        out.push_back({a, b});
}

ShapePtr ConvexShape::transformed(const Affine &t) const
{
    std::vector<Pt> p;
    p.reserve(pts_.size());
    for (const Pt &q : pts_)
        p.push_back(t.apply(q));
    return std::make_shared<ConvexShape>(std::move(p));
}

// --- general polygon ----------------------------------------------------------

PolygonShape::PolygonShape(std::vector<std::vector<Pt>> contours, bool evenOdd)
    : contours_(std::move(contours)), evenOdd_(evenOdd)
{
    for (const auto &c : contours_) {
        size_t n = c.size();
        for (size_t i = 0; i < n; ++i) {
            const Pt &u = c[i];
            const Pt &v = c[(i + 1) % n];
            box_.add(u);
            // Horizontal edges have no crossing to report and would divide by zero in the slope,
            // but their points still count for the box.
            if (u.y == v.y)
                continue;
            Edge e;
            if (u.y < v.y) {
                // Edges are stored bottom to top, and `dir` keeps the way they were drawn, which
                // the non-zero rule needs.
                e = {u.y, v.y, u.x, (v.x - u.x) / (v.y - u.y), 1};
            } else {
                e = {v.y, u.y, v.x, (u.x - v.x) / (u.y - v.y), -1};
            }
            edges_.push_back(e);
        }
    }
    std::sort(edges_.begin(), edges_.end(), [](const Edge &l, const Edge &r) { return l.yhi > r.yhi; });
}

void PolygonShape::emit(std::vector<std::pair<double, int>> &xs, Spans &out) const
{
    out.clear();
    // Crossings are walked from left to right while the winding is tracked. For x = 1, 3, 5, 8
    // with directions +1, +1, -1, -1 the non-zero rule gives [1,8), and even-odd gives [1,3) and
    // [5,8).
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    double start = 0;
    for (const auto &[x, dir] : xs) {
        bool was = evenOdd_ ? (wind & 1) != 0 : wind != 0;
        wind += evenOdd_ ? 1 : dir;
        bool is = evenOdd_ ? (wind & 1) != 0 : wind != 0;
        if (!was && is) {
            start = x;
        } else if (was && !is && x > start) {
            // At equal x a closing crossing sorts before an opening one, so an area may end and
            // start again at the same point; the two pieces are joined here to keep the list
            // disjoint.
            if (!out.empty() && start <= out.back().b)
                out.back().b = x;
            else
                out.push_back({start, x});
        }
    }
}

void PolygonShape::spans(double y, Spans &out) const
{
    thread_local std::vector<std::pair<double, int>> xs;
    xs.clear();
    for (const Edge &e : edges_) {
        if (e.yhi <= y)
            break; // sorted by yhi, highest first
        if (e.ylo <= y)
            xs.push_back({e.xAtLo + (y - e.ylo) * e.dxdy, e.dir});
    }
    emit(xs, out);
}

// Sweeps downward with a list of active edges instead of testing the whole edge table per row. It
// works because y only falls and `edges_` is sorted by upper end, highest first.
void PolygonShape::rows(double yTop, int nRows, RowSink &sink) const
{
    std::vector<const Edge *> active;
    std::vector<std::pair<double, int>> xs;
    Spans s;
    size_t next = 0;
    for (int k = 0; k < nRows; ++k) {
        double y = yTop - k;
        if (y < box_.y0)
            break;
        while (next < edges_.size() && edges_[next].yhi > y)
            active.push_back(&edges_[next++]);
        xs.clear();
        for (size_t i = 0; i < active.size();) {
            const Edge *e = active[i];
            if (e->ylo > y) {
                // The last edge takes the place of the finished one and `i` stays, so that the
                // moved edge is tested too. The order of `active` does not matter, since emit()
                // sorts the crossings.
                active[i] = active.back();
                active.pop_back();
                continue;
            }
            xs.push_back({e->xAtLo + (y - e->ylo) * e->dxdy, e->dir});
            ++i;
        }
        if (xs.empty())
            continue;
        emit(xs, s);
        if (!s.empty())
            sink.row(k, s);
    }
}

ShapePtr PolygonShape::transformed(const Affine &t) const
{
    std::vector<std::vector<Pt>> cs;
    cs.reserve(contours_.size());
    for (const auto &c : contours_) {
        std::vector<Pt> p;
        p.reserve(c.size());
        for (const Pt &q : c)
            p.push_back(t.apply(q));
        cs.push_back(std::move(p));
    }
    return std::make_shared<PolygonShape>(std::move(cs), evenOdd_);
}

// --- composite ----------------------------------------------------------------

CompositeShape::CompositeShape(std::vector<Part> parts) : parts_(std::move(parts))
{
    // An "off" part only removes area, so it cannot enlarge the box. A composite of "off" parts
    // alone keeps an empty box.
    for (const Part &p : parts_)
        if (p.on)
            box_.add(p.shape->box());
}

void CompositeShape::spans(double y, Spans &out) const
{
    // Scratch lists per nesting depth, kept per thread so that rows of many
    // flashes allocate nothing.
    struct Scratch {
        Spans part, tmp;
    };
    thread_local std::vector<std::unique_ptr<Scratch>> pool;
    thread_local size_t depth = 0;
    if (pool.size() <= depth)
        pool.push_back(std::make_unique<Scratch>());
    // A nested composite runs this method again one level deeper and may grow `pool`. The entries
    // are held by pointer, so `sc` stays valid when the vector reallocates, and the guard restores
    // `depth` even when an exception passes.
    Scratch &sc = *pool[depth];
    struct Guard {
        size_t &d;
        explicit Guard(size_t &dd) : d(dd) { ++d; }
        ~Guard() { --d; }
    } guard(depth);

    out.clear();
    for (const Part &p : parts_) {
        const Box &b = p.shape->box();
        if (y < b.y0 || y >= b.y1)
            continue;
        // Removing from nothing changes nothing, so the part's spans need not be computed.
        if (!p.on && out.empty())
            continue;
        p.shape->spans(y, sc.part);
        if (p.on)
            spansUnion(out, sc.part, sc.tmp);
        else
            spansSubtract(out, sc.part, sc.tmp);
    }
}

ShapePtr CompositeShape::transformed(const Affine &t) const
{
    std::vector<Part> p;
    p.reserve(parts_.size());
    for (const Part &q : parts_)
        p.push_back({q.shape->transformed(t), q.on});
    return std::make_shared<CompositeShape>(std::move(p));
}

// --- helpers ------------------------------------------------------------------

int arcSegments(double radius, double sweep, double tolerance)
{
    sweep = std::fabs(sweep);
    if (!(sweep > 0) || !std::isfinite(sweep) || !std::isfinite(radius))
        return 1;
    double step = std::numbers::pi / 2;
    // A chord over angle s strays r(1 - cos(s/2)) from the circle, and solving for the tolerance
    // gives this step. Radius 10 with tolerance 0.05 gives about 0.2 rad, so a quarter circle
    // takes 8 segments. Tiny radii keep the quarter-turn step.
    if (radius > 2 * tolerance)
        step = std::min(step, 2 * std::acos(1 - tolerance / radius));
    double n = std::ceil(sweep / step);
    return static_cast<int>(std::clamp(n, 1.0, 65536.0));
}

// Monotone chain: sort by x, build the lower side left to right, then the upper side back. Fewer
// than three distinct points come back as they are, and collinear input gives two points, so
// callers must check the size.
std::vector<Pt> convexHull(std::vector<Pt> p)
{
    std::sort(p.begin(), p.end(), [](const Pt &l, const Pt &r) { return l.x < r.x || (l.x == r.x && l.y < r.y); });
    p.erase(std::unique(p.begin(), p.end(), [](const Pt &l, const Pt &r) { return l.x == r.x && l.y == r.y; }),
            p.end());
    if (p.size() < 3)
        return p;
    auto cross = [](const Pt &o, const Pt &a, const Pt &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pt> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // `t` protects the end of the lower chain from being popped by the upper one. The walk ends on
    // the first point again, which the resize below drops.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

} // namespace plotvek
