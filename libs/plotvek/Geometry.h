// Plane geometry of the rasteriser: shapes in device units (pixels of the
// output, x to the right, y upward, origin = the file's coordinate origin) that
// report, for any horizontal line, the x intervals they cover.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace plotvek {

struct Pt {
    double x = 0;
    double y = 0;
};

struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(Pt p)
    {
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
    }
    void add(const Box &b)
    {
        if (b.empty())
            return;
        add(Pt{b.x0, b.y0});
        add(Pt{b.x1, b.y1});
    }
};

// One covered interval [a, b) of a horizontal line.
struct Span {
    double a;
    double b;
};
using Spans = std::vector<Span>;

// Sorted, disjoint span sets: acc := acc | add, acc := acc - sub.
void spansUnion(Spans &acc, const Spans &add, Spans &scratch);
void spansSubtract(Spans &acc, const Spans &sub, Spans &scratch);

// x' = a x + b y + tx, y' = c x + d y + ty. Only similarities (rotation, mirror,
// uniform scale, translation) are built, so circles stay circles.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Pt apply(Pt p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
    double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // The transform that applies this one first and then `next`.
    Affine then(const Affine &next) const;

    static Affine rotation(double degrees);
    static Affine mirror(bool flipX, bool flipY);
    static Affine scaling(double s);
    static Affine translation(double dx, double dy);
};

// Receives the spans of consecutive rows: row k lies at y = yTop - k.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void row(int k, const Spans &spans) = 0;
};

class Shape {
public:
    virtual ~Shape() = default;
    const Box &box() const { return box_; }
    // The covered intervals of the line at height y, sorted and disjoint, in `out`
    // (which is cleared first).
    virtual void spans(double y, Spans &out) const = 0;
    // Spans of nRows rows from yTop downward, one unit apart.
    virtual void rows(double yTop, int nRows, RowSink &sink) const;
    virtual std::shared_ptr<const Shape> transformed(const Affine &t) const = 0;

protected:
    Box box_;
};
using ShapePtr = std::shared_ptr<const Shape>;

class CircleShape final : public Shape {
public:
    CircleShape(Pt c, double r);
    void spans(double y, Spans &out) const override;
    ShapePtr transformed(const Affine &t) const override;
    Pt centre() const { return c_; }
    double radius() const { return r_; }

private:
    Pt c_;
    double r_;
};

// A segment swept by a disc: the stroke of a round aperture.
class CapsuleShape final : public Shape {
public:
    CapsuleShape(Pt p0, Pt p1, double r);
    void spans(double y, Spans &out) const override;
    ShapePtr transformed(const Affine &t) const override;
    Pt start() const { return p0_; }
    Pt end() const { return p1_; }
    double radius() const { return r_; }

private:
    Pt p0_, p1_;
    double r_;
    Pt q_[4]; // the swept rectangle between the two end discs
};

// A convex polygon (vertices in either orientation).
class ConvexShape final : public Shape {
public:
    explicit ConvexShape(std::vector<Pt> pts);
    void spans(double y, Spans &out) const override;
    ShapePtr transformed(const Affine &t) const override;
    const std::vector<Pt> &points() const { return pts_; }

private:
    std::vector<Pt> pts_;
};

// Any polygon with one or more closed contours, filled by the non-zero winding
// rule (or even-odd).
class PolygonShape final : public Shape {
public:
    PolygonShape(std::vector<std::vector<Pt>> contours, bool evenOdd = false);
    void spans(double y, Spans &out) const override;
    void rows(double yTop, int nRows, RowSink &sink) const override;
    ShapePtr transformed(const Affine &t) const override;
    const std::vector<std::vector<Pt>> &contours() const { return contours_; }
    bool evenOdd() const { return evenOdd_; }

private:
    struct Edge {
        double ylo, yhi; // ylo < yhi
        double xAtLo, dxdy;
        int dir;
    };
    void emit(std::vector<std::pair<double, int>> &xs, Spans &out) const;

    std::vector<std::vector<Pt>> contours_;
    std::vector<Edge> edges_; // sorted by yhi, highest first
    bool evenOdd_;
};

// Parts combined in order: an "on" part adds its area, an "off" part removes it
// from what the earlier parts built (aperture macros, apertures with holes).
class CompositeShape final : public Shape {
public:
    struct Part {
        ShapePtr shape;
        bool on;
    };
    explicit CompositeShape(std::vector<Part> parts);
    void spans(double y, Spans &out) const override;
    ShapePtr transformed(const Affine &t) const override;
    const std::vector<Part> &parts() const { return parts_; }

private:
    std::vector<Part> parts_;
};

// Segments for an arc of radius r (device units) so that no chord strays
// more than `tolerance` from the circle.
int arcSegments(double radius, double sweepRadians, double tolerance);

// Convex hull (counter-clockwise, no collinear points).
std::vector<Pt> convexHull(std::vector<Pt> pts);

} // namespace plotvek
