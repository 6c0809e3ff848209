/*
 * Reads Gerber plot data and turns it into a drawing, a table of shapes plus a list of placed
 * objects in device pixels. The reader walks the text block by block: extended commands change
 * units, apertures, polarity and transforms, while data blocks move the current point and emit
 * flashes, strokes or region polygons under the state of that moment. Apertures are stored as
 * parameters and turned into shapes on first use. Open constructs such as a region contour, a
 * step-repeat or an aperture block collect objects until closed. Image-wide parameters are
 * recorded on the way and applied once at the end.
 */
#include "Gerber.h"

#include "Convert.h"
#include "MacroExpr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <numbers>
#include <optional>
#include <string>

namespace plotvek {

namespace {

constexpr double kArcTolerance = 0.05; // device pixels
constexpr double kPi = std::numbers::pi;
constexpr double kMaxCoord = 1e12;     // device pixels; anything beyond is garbage
constexpr size_t kMaxBlockDepth = 32;
constexpr int kMaxIncludeDepth = 8;
constexpr double kRadiusZero = 0.5;    // device pixels: a centre on an end point

// Reports malformed input. defineAperture() relies on this error code to tell a bad definition,
// which it postpones, from other failures, which it lets through.
[[noreturn]] void fail(const std::string &what) { throw Failure(GerberError, what); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string stripSpace(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (!isSpace(c))
            r.push_back(c);
    return r;
}

// The whole text must be one finite number, so "1.5mm" is refused. from_chars takes no leading
// '+', which is why it is cut off first, and it can read "inf" and "nan", which the last test
// turns away.
bool parseDouble(std::string_view s, double &v)
{
    if (s.empty())
        return false;
    if (s.front() == '+')
        s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

double needDouble(std::string_view s, const char *what)
{
    double v;
    if (!parseDouble(s, v))
        fail(std::string("bad number in ") + what);
    return v;
}

// An aperture's modifiers "0.1X0.05": an empty one ("0.1X", "0.1XX0.05") is
// absent, so the ones after it move up.
std::vector<double> splitParams(std::string_view s)
{
    std::vector<double> out;
    size_t start = 0;
    // `<=` lets a trailing 'X' lead to one more round with an empty part, which is skipped; the
    // search then finds no further 'X' and the loop ends.
    while (start <= s.size()) {
        size_t x = s.find('X', start);
        std::string_view part = s.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start);
        if (!part.empty())
            out.push_back(needDouble(part, "aperture parameters"));
        if (x == std::string_view::npos)
            break;
        start = x + 1;
    }
    return out;
}

// "X.015", "X.01X.02": a block that reads as further modifiers of an aperture.
bool readsAsModifiers(std::string_view s)
{
    // Needs the leading 'X' and at least one number, so "X" and "XX" do not qualify and neither
    // does a block with other text between the separators.
    if (s.size() < 2 || s[0] != 'X')
        return false;
    bool any = false;
    size_t start = 1;
    while (start <= s.size()) {
        size_t x = s.find('X', start);
        std::string_view part = s.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start);
        double v;
        if (!part.empty()) {
            if (!parseDouble(part, v))
                return false;
            any = true;
        }
        if (x == std::string_view::npos)
            break;
        start = x + 1;
    }
    return any;
}

// Two capital letters open an extended command; extended() uses this to tell a command from a
// leftover of the one before.
bool isCommandCode(const std::string &c)
{
    return c.size() >= 2 && isupper(static_cast<unsigned char>(c[0])) && isupper(static_cast<unsigned char>(c[1]));
}

// A block for a warning line: at most 40 characters, anything but printable ASCII as '?'.
std::string shortBlock(const std::string &b)
{
    std::string s = b.size() <= 40 ? b : b.substr(0, 37) + "...";
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return s;
}

// Corners run counter-clockwise from the lower left. Width and height are full sizes around the
// centre.
std::vector<Pt> rectPoints(double cx, double cy, double w, double h)
{
    return {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
}

// `diameter` is that of the circle through the corners, and the first corner lies at `rotDeg`.
// With n = 4, diameter 2 and no rotation the corners are (1,0), (0,1), (-1,0) and (0,-1).
std::vector<Pt> regularPolygon(double cx, double cy, double diameter, int n, double rotDeg)
{
    std::vector<Pt> p;
    p.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        double a = (rotDeg + 360.0 * k / n) * kPi / 180.0;
        p.push_back({cx + diameter / 2 * std::cos(a), cy + diameter / 2 * std::sin(a)});
    }
    return p;
}

std::vector<Pt> transformPts(std::vector<Pt> p, const Affine &t)
{
    for (Pt &q : p)
        q = t.apply(q);
    return p;
}

// The outline of an obround as a polygon (for strokes with it).
std::vector<Pt> obroundPoints(double w, double h)
{
    // Two half circles, the second turned by 180 degrees, joined by straight sides. For w = 6 and
    // h = 2 the radius is 1 and the centres lie at x = 2 and x = -2. For equal sides the centres
    // coincide and some points repeat, which convexHull() removes when a stroke is built.
    std::vector<Pt> p;
    double r = std::min(w, h) / 2;
    bool horizontal = w >= h;
    double off = (std::max(w, h) - 2 * r) / 2;
    int n = std::max(4, arcSegments(r, kPi, kArcTolerance));
    for (int end = 0; end < 2; ++end) {
        for (int k = 0; k <= n; ++k) {
            double a = (horizontal ? -kPi / 2 : 0) + end * kPi + kPi * k / n;
            Pt c = horizontal ? Pt{end == 0 ? off : -off, 0} : Pt{0, end == 0 ? off : -off};
            p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
    }
    return p;
}

// Holds the definition as written together with what prepare() derives from it. `version` starts
// at a value that the reader's counter, which starts at 0, does not have, so a new or redefined
// aperture is built on first use.
struct Aperture {
    enum Kind { Circle, Rect, Obround, Polygon, Macro, Block } kind = Circle;
    std::vector<double> params; // file units, as given
    double unit = 1;            // device units per file unit when defined
    std::string macro;
    std::vector<Object> block;  // block aperture content (block coordinates)
    std::string broken;         // a malformed definition, reported when the aperture is used

    // Geometry for the transform state of version `version`.
    uint64_t version = ~0ull;
    std::optional<uint32_t> flash; // empty: a zero-size aperture (draws nothing)
    // Stays -1 for apertures that are not round and is 0 for a circle of zero size; stroke() draws
    // a capsule only above 0.
    double strokeRadius = -1;      // round apertures
    std::vector<Pt> strokeHull;    // other convex apertures
};

struct Macro {
    std::vector<MacroStatement> body;
};

// Image justification along one axis.
struct Justify {
    char mode = 0; // 0 none, 'L' lower left, 'C' centre, 'V' lower left at `value`
    double value = 0;
};

// Holds the whole state of one parse. The text is only viewed, not copied, so it must outlive the
// reader, and run() moves the drawing out, so a reader serves for one run.
class GerberReader {
public:
    GerberReader(std::string_view text, double dpi, const Limits &limits, const std::string *folder)
        : s_(text), dpi_(dpi), unit_(dpi), limits_(limits), inputBytes_(text.size())
    {
        d_.maxObjects = limits.maxObjects;
        // Entries must not move while a step-repeat points at one of their object lists;
        // apertureBlock() keeps the count within this capacity.
        blocks_.reserve(kMaxBlockDepth + 1); // step-repeat keeps a pointer into it
        // A null folder means the text came from memory and include commands fail; an empty one
        // means the current directory.
        if (folder) {
            hasFolder_ = true;
            folder_ = folder->empty() ? std::filesystem::path(".") : std::filesystem::path(*folder);
        }
    }

    Drawing run()
    {
        // The order matters: an open contour must become an object before the step-repeat is
        // closed, and the repeat writes through a pointer that may lead into an open aperture
        // block. An aperture block still open at the end is an error.
        blocks();
        finishRegionContour();
        closeStepRepeat();
        if (!blocks_.empty())
            fail("unterminated aperture block");
        finishImage();
        return std::move(d_);
    }

private:
    // Reads the blocks of s_ from pos_ to its end or M02.
    void blocks()
    {
        while (!done_) {
            while (pos_ < s_.size() && isSpace(s_[pos_]))
                ++pos_;
            if (pos_ >= s_.size())
                break;
            // '%' opens an extended command that runs to the next '%', while anything else is a
            // data block up to '*'. A '%' inside a comment does no harm, because the comment is
            // consumed as a data block.
            if (s_[pos_] == '%') {
                size_t end = s_.find('%', pos_ + 1);
                if (end == std::string_view::npos)
                    fail("unterminated extended command");
                extended(s_.substr(pos_ + 1, end - pos_ - 1));
                // `pos_` moves only after the command has run, so warnings can still find its
                // line. An include swaps the text and position but restores both before it
                // returns, so `end` still fits.
                pos_ = end + 1;
            } else {
                size_t end = s_.find('*', pos_);
                if (end == std::string_view::npos) {
                    // Trailing text without a block end: only blanks are allowed.
                    fail("data without end of block");
                }
                dataBlock(s_.substr(pos_, end - pos_));
                pos_ = end + 1;
            }
        }
    }

    // --- object output ------------------------------------------------------

    std::vector<Object> &target() { return blocks_.empty() ? d_.objects : blocks_.back().objects; }

    void emit(uint32_t shape, double dx, double dy, bool dark)
    {
        // One limit holds for the list being filled, the other for the running total over the
        // drawing and the aperture blocks. Copies made by a step-repeat do not pass here and are
        // checked in closeStepRepeat().
        auto &t = target();
        if (t.size() >= d_.maxObjects || ++emitted_ > d_.maxObjects * 2)
            throw Failure(MemoryError, "too many objects");
        t.push_back({shape, dark, dx, dy});
    }
    // For shapes already built at their final place, such as strokes and regions, so the offset is
    // zero.
    void emit(ShapePtr s, bool dark) { emit(d_.addShape(std::move(s)), 0, 0, dark); }

    // --- numbers and coordinates ---------------------------------------------

    // A coordinate word's value in file units.
    double coordValue(std::string_view digits, int intDigits, int decDigits)
    {
        // Without a format the place of the decimal point is unknown. A word with its own point
        // skips the format's scaling but still needs the statement to have been seen.
        if (!fsSeen_)
            fail("coordinate before the format statement");
        if (digits.find('.') != std::string_view::npos)
            return needDouble(digits, "coordinate");
        bool neg = false;
        // The sign is taken off first so that it does not count as a digit when omitted zeros are
        // restored.
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            neg = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.size() > 18)
            fail("bad coordinate");
        double v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                fail("bad coordinate");
            v = v * 10 + (c - '0');
        }
        int total = intDigits + decDigits;
        // Restores dropped trailing zeros. In a 2.4 format "015" has 3 of 6 digits, so 15 becomes
        // 15000, and dividing by 10^4 gives 1.5. With leading zeros omitted, "15000" gives the
        // same value without this step.
        if (omitTrailing_ && static_cast<int>(digits.size()) < total)
            v *= std::pow(10.0, total - static_cast<int>(digits.size()));
        v /= std::pow(10.0, decDigits);
        return neg ? -v : v;
    }

    double toDevice(double fileUnits)
    {
        // Uses the unit in force now, so a later unit change does not affect positions already
        // read. The negated comparison also refuses NaN.
        double v = fileUnits * unit_;
        if (!(std::fabs(v) < kMaxCoord))
            fail("coordinate out of range");
        return v;
    }

    // --- data blocks ---------------------------------------------------------

    void dataBlock(std::string_view raw)
    {
        // A comment runs to the end of its block, '%' and all.
        size_t i = 0;
        while (i < raw.size() && isSpace(raw[i]))
            ++i;
        // Comments are recognised before any word is read, since their text need not parse. "G4"
        // counts only when no further digit follows, so that G40 and the like are not swallowed.
        std::string_view rest = raw.substr(i);
        if (rest.starts_with("G04") || (rest.starts_with("G4") && (rest.size() == 2 || !isdigit(rest[2]))))
            return;
        std::string b = stripSpace(rest);
        if (b.empty())
            return;

        // Optional values keep "not given" apart from zero: in absolute mode a missing X or Y
        // keeps the current one.
        std::optional<double> x, y, ii, jj;
        int op = 0;
        bool coords = false;
        size_t p = 0;
        while (p < b.size()) {
            // A word is one letter and the run of digits, signs and points after it. Words take
            // effect from left to right, but the operation waits until the block has been read, so
            // D01 may stand before or after its coordinates.
            char letter = b[p++];
            size_t q = p;
            while (q < b.size() && (isdigit(static_cast<unsigned char>(b[q])) || b[q] == '-' || b[q] == '+' ||
                                    b[q] == '.'))
                ++q;
            std::string_view num(b.data() + p, q - p);
            p = q;
            switch (letter) {
            case 'G': {
                int g = intWord(num);
                // Codes ahead of the comment have already taken effect; the block's operation is
                // not carried out.
                if (g == 4)
                    return; // comment after other words
                gCode(g);
                break;
            }
            case 'X':
                x = toDevice(coordValue(num, xInt_, xDec_) * sfA_);
                coords = true;
                break;
            case 'Y':
                y = toDevice(coordValue(num, yInt_, yDec_) * sfB_);
                coords = true;
                break;
            case 'I':
                ii = toDevice(coordValue(num, xInt_, xDec_) * sfA_);
                coords = true;
                break;
            case 'J':
                jj = toDevice(coordValue(num, yInt_, yDec_) * sfB_);
                coords = true;
                break;
            case 'D': {
                int dcode = intWord(num);
                // Numbers from 10 up select an aperture and are no operation, so "D10*" alone
                // changes the selection and draws nothing.
                if (dcode >= 10) {
                    aperture_ = dcode;
                } else if (dcode >= 1 && dcode <= 3) {
                    op = dcode;
                } else {
                    fail("bad D code");
                }
                break;
            }
            case 'M': {
                int m = intWord(num);
                if (m == 0 || m == 1 || m == 2)
                    done_ = true;
                break;
            }
            case 'N':
                break; // sequence number
            default:
                fail(std::string("unexpected word '") + letter + "'");
            }
            if (done_)
                return;
        }
        // Coordinates without a D code repeat the last operation. Before there has been one they
        // count as a move.
        if (op == 0 && coords)
            op = lastOp_ ? lastOp_ : 2;
        if (op == 0)
            return;
        lastOp_ = op;
        operation(op, x, y, ii, jj);
    }

    // The whole text must be a number: "01" gives 1, while an empty word or one with a decimal
    // point fails.
    int intWord(std::string_view num)
    {
        int v = 0;
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
        if (ec != std::errc() || p != num.data() + num.size())
            fail("bad code number");
        return v;
    }

    void gCode(int g)
    {
        switch (g) {
        // These codes all select straight lines here.
        case 1:
        case 10:
        case 11:
        case 12:
            interp_ = 1;
            break;
        case 2:
            interp_ = 2;
            break;
        case 3:
            interp_ = 3;
            break;
        case 36:
            // A contour still open is emitted before the region mode changes, so that it does not
            // run on into the next region.
            finishRegionContour();
            region_ = true;
            break;
        case 37:
            finishRegionContour();
            region_ = false;
            break;
        case 70:
            setUnit(false);
            break;
        case 71:
            setUnit(true);
            break;
        case 74:
            multiQuadrant_ = false;
            break;
        case 75:
            multiQuadrant_ = true;
            break;
        case 90:
            incremental_ = false;
            break;
        case 91:
            incremental_ = true;
            break;
        default:
            break; // G54, G55 and other preparatory codes change nothing here
        }
    }

    // Pixels per file unit: 254 dpi gives 10 per millimetre and 254 per inch. Apertures keep the
    // unit of their definition, so switching leaves existing ones alone.
    void setUnit(bool mm) { unit_ = mm ? dpi_ / 25.4 : dpi_; }

    void operation(int op, std::optional<double> x, std::optional<double> y, std::optional<double> ii,
                   std::optional<double> jj)
    {
        Pt from = cur_;
        Pt to = cur_;
        // In incremental mode a missing axis means no movement; in absolute mode it keeps its
        // value, which comes to the same thing.
        if (incremental_) {
            to.x += x.value_or(0);
            to.y += y.value_or(0);
        } else {
            if (x)
                to.x = *x;
            if (y)
                to.y = *y;
        }
        Pt off{ii.value_or(0), jj.value_or(0)};
        // The current point moves before any of the early returns below, so moves, region edges
        // and flashes all leave it at the new position.
        cur_ = to;

        if (region_) {
            if (op == 1) {
                // The first draw after a move adds its own starting point. Later draws add only
                // what follows, because the contour already ends at `from`.
                if (contour_.empty())
                    contour_.push_back(from);
                if (interp_ == 1)
                    contour_.push_back(to);
                else
                    arcPoints(from, to, off, contour_);
            } else if (op == 2) {
                // A move inside a region ends the contour, so each contour becomes a polygon of
                // its own.
                finishRegionContour();
            } else {
                fail("flash inside a region");
            }
            return;
        }
        // Moves need no aperture, so a file may position before it selects one.
        if (op == 2)
            return;
        Aperture &ap = currentAperture();
        // Must run before flash() and stroke(), which read the cached geometry and do not check
        // whether it is current.
        prepare(ap);
        if (op == 3) {
            flash(ap, to);
            return;
        }
        if (interp_ == 1) {
            stroke(ap, from, to);
        } else {
            // An arc is drawn as one stroke per chord, so a long arc adds many objects, and they
            // count towards the limit.
            std::vector<Pt> pts{from};
            arcPoints(from, to, off, pts);
            if (pts.size() == 1)
                pts.push_back(to);
            for (size_t k = 1; k < pts.size(); ++k)
                stroke(ap, pts[k - 1], pts[k]);
        }
    }

    Aperture &currentAperture()
    {
        // A definition that could not be read is reported only here, when something is drawn with
        // it. `aperture_` is -1 until one is selected.
        auto it = apertures_.find(aperture_);
        if (aperture_ < 0 || it == apertures_.end())
            fail("drawing with an undefined aperture");
        if (!it->second.broken.empty())
            fail(it->second.broken);
        return it->second;
    }

    // Appends the points of an arc after `from` (excluding it, ending exactly at `to`).
    void arcPoints(Pt from, Pt to, Pt off, std::vector<Pt> &out)
    {
        const bool ccw = interp_ == 3;
        Pt c;
        double sweep;
        if (multiQuadrant_) {
            c = {from.x + off.x, from.y + off.y};
            double a0 = std::atan2(from.y - c.y, from.x - c.x);
            double a1 = std::atan2(to.y - c.y, to.x - c.x);
            // Equal start and end mean a full circle in this mode. Otherwise the angle difference
            // is shifted into one turn: counter-clockwise from 170 to -170 degrees starts as -340
            // and becomes 20.
            if (from.x == to.x && from.y == to.y) {
                sweep = ccw ? 2 * kPi : -2 * kPi;
            } else if (ccw) {
                sweep = a1 - a0;
                while (sweep <= 0)
                    sweep += 2 * kPi;
            } else {
                sweep = a1 - a0;
                while (sweep >= 0)
                    sweep -= 2 * kPi;
            }
        } else {
            // In single-quadrant mode the same case is an arc of no length. The point is still
            // added, so a round aperture leaves a disc there.
            if (from.x == to.x && from.y == to.y) {
                out.push_back(to);
                return;
            }
            // Single quadrant: the offsets are unsigned; pick the centre that gives
            // an arc of at most 90 degrees with the best matching radii.
            double best = std::numeric_limits<double>::infinity();
            bool found = false;
            double bestSweep = 0;
            Pt bestC;
            for (int sx = -1; sx <= 1; sx += 2) {
                for (int sy = -1; sy <= 1; sy += 2) {
                    // The offsets' signs are not used here: the four combinations give four
                    // possible centres, of which some coincide when an offset is zero.
                    Pt cc{from.x + sx * std::fabs(off.x), from.y + sy * std::fabs(off.y)};
                    double a0 = std::atan2(from.y - cc.y, from.x - cc.x);
                    double a1 = std::atan2(to.y - cc.y, to.x - cc.x);
                    double sw = a1 - a0;
                    if (ccw) {
                        while (sw < 0)
                            sw += 2 * kPi;
                        while (sw > 2 * kPi)
                            sw -= 2 * kPi;
                    } else {
                        while (sw > 0)
                            sw -= 2 * kPi;
                        while (sw < -2 * kPi)
                            sw += 2 * kPi;
                    }
                    // The small allowance keeps exact quarter circles, whose computed sweep may
                    // land just above 90 degrees.
                    if (std::fabs(sw) > kPi / 2 + 1e-6)
                        continue;
                    // A true centre is equally far from both ends, so the difference of the two
                    // distances measures how well a candidate fits. On a tie the first one found
                    // stays.
                    double err = std::fabs(std::hypot(from.x - cc.x, from.y - cc.y) -
                                           std::hypot(to.x - cc.x, to.y - cc.y));
                    if (err < best) {
                        best = err;
                        bestC = cc;
                        bestSweep = sw;
                        found = true;
                    }
                }
            }
            if (!found) {
                out.push_back(to); // no valid centre: a straight segment
                return;
            }
            c = bestC;
            sweep = bestSweep;
        }
        double r0 = std::hypot(from.x - c.x, from.y - c.y);
        double r1 = std::hypot(to.x - c.x, to.y - c.y);
        if (r0 < kRadiusZero || r1 < kRadiusZero) {
            out.push_back(to); // the centre on an end point: no circle, a straight segment
            return;
        }
        // With equal end points the length used as a divisor below would be zero, so full circles
        // must not enter here.
        if (r0 != r1 && !(from.x == to.x && from.y == to.y)) {
            // Start and end off one circle: the arc runs on the circle through both
            // end points whose centre is nearest the given one, in the given direction.
            Pt m{(from.x + to.x) / 2, (from.y + to.y) / 2};
            double len = std::hypot(to.x - from.x, to.y - from.y);
            Pt n{-(to.y - from.y) / len, (to.x - from.x) / len};
            // Moves the centre onto the perpendicular bisector of the chord, where both ends are
            // equally far away. From (0,0) to (10,0) with the centre given at (4,3), the midpoint
            // is (5,0), h is 3 and the new centre is (5,3). The sweep has to be computed again for
            // it.
            double h = (c.x - m.x) * n.x + (c.y - m.y) * n.y;
            c = {m.x + h * n.x, m.y + h * n.y};
            r0 = r1 = std::hypot(from.x - c.x, from.y - c.y);
            sweep = std::atan2(to.y - c.y, to.x - c.x) - std::atan2(from.y - c.y, from.x - c.x);
            if (ccw) {
                while (sweep <= 0)
                    sweep += 2 * kPi;
            } else {
                while (sweep >= 0)
                    sweep -= 2 * kPi;
            }
        }
        double a0 = std::atan2(from.y - c.y, from.x - c.x);
        int n = arcSegments(r0, sweep, kArcTolerance);
        // Inner points are computed from the start angle rather than one from another, so rounding
        // does not add up. The last point is `to` itself, which makes the next segment join
        // exactly.
        for (int k = 1; k < n; ++k) {
            double a = a0 + sweep * static_cast<double>(k) / n;
            out.push_back({c.x + r0 * std::cos(a), c.y + r0 * std::sin(a)});
        }
        out.push_back(to);
    }

    void finishRegionContour()
    {
        // Fewer than three points enclose no area and are dropped. The polygon closes itself, so
        // the contour need not repeat its first point. It takes the polarity in force now, and the
        // aperture mirroring, rotation and scaling do not touch it.
        if (contour_.size() >= 3) {
            if (d_.shapes.size() >= d_.maxObjects)
                throw Failure(MemoryError, "too many shapes");
            emit(std::make_shared<PolygonShape>(std::vector<std::vector<Pt>>{std::move(contour_)}), dark_);
        }
        // Puts the moved-from vector back into a known empty state for the next contour.
        contour_.clear();
    }

    // --- apertures -------------------------------------------------------------

    Affine apertureTransform() const
    {
        // Mirroring comes before rotation, and the order shows: with X flipped and 90 degrees, the
        // point (1,0) goes to (-1,0) and then (0,-1), but the reverse order would give (0,1).
        return Affine::mirror(mirrorX_, mirrorY_).then(Affine::rotation(rotation_)).then(Affine::scaling(scale_));
    }

    // `first` is the index of the hole's size among the parameters. One positive value gives a
    // round hole of that diameter, two give a rectangle, and none leaves the outer shape as it is.
    // A circle with {1, 0.5} gets a hole of diameter 0.5.
    ShapePtr withHole(ShapePtr outer, const std::vector<double> &p, size_t first, double u)
    {
        if (p.size() <= first || p[first] <= 0)
            return outer;
        ShapePtr hole;
        if (p.size() > first + 1 && p[first + 1] > 0)
            hole = std::make_shared<ConvexShape>(rectPoints(0, 0, p[first] * u, p[first + 1] * u));
        else
            hole = std::make_shared<CircleShape>(Pt{0, 0}, p[first] * u / 2);
        return std::make_shared<CompositeShape>(
            std::vector<CompositeShape::Part>{{std::move(outer), true}, {std::move(hole), false}});
    }

    // Builds the shapes of an aperture for the current mirroring, rotation and scale, and keeps
    // them until `xformVersion_` changes. Sizes use the unit stored with the definition, not the
    // current one.
    void prepare(Aperture &ap)
    {
        if (ap.version == xformVersion_)
            return;
        ap.version = xformVersion_;
        ap.flash.reset();
        ap.strokeRadius = -1;
        ap.strokeHull.clear();
        // A block has no shape of its own; flash() applies the transform to its objects each time.
        if (ap.kind == Aperture::Block)
            return;
        const Affine t = apertureTransform();
        const auto &p = ap.params;
        const double u = ap.unit;
        ShapePtr shape;
        std::vector<Pt> outline;
        switch (ap.kind) {
        case Aperture::Circle: {
            double dia = p.empty() ? 0 : p[0] * u;
            if (dia > 0) {
                shape = std::make_shared<CircleShape>(Pt{0, 0}, dia / 2);
                shape = withHole(shape, p, 1, u);
            }
            // Only the scale matters for a round pen, since mirroring and rotation leave a circle
            // alone. The hole does not take part in strokes.
            ap.strokeRadius = dia / 2 * t.scale();
            break;
        }
        case Aperture::Rect: {
            double w = p.size() > 0 ? p[0] * u : 0, h = p.size() > 1 ? p[1] * u : 0;
            if (w > 0 && h > 0) {
                // The outline without the hole is kept for strokes, while the shape with the hole
                // serves flashes.
                outline = rectPoints(0, 0, w, h);
                shape = withHole(std::make_shared<ConvexShape>(outline), p, 2, u);
            }
            break;
        }
        case Aperture::Obround: {
            double w = p.size() > 0 ? p[0] * u : 0, h = p.size() > 1 ? p[1] * u : 0;
            if (w > 0 && h > 0) {
                // A capsule takes its end centres and a radius: w = 6 and h = 2 give centres at
                // (-2,0) and (2,0) with radius 1. Equal sides leave no straight part, so a circle
                // is used.
                if (w == h)
                    shape = std::make_shared<CircleShape>(Pt{0, 0}, w / 2);
                else if (w > h)
                    shape = std::make_shared<CapsuleShape>(Pt{-(w - h) / 2, 0}, Pt{(w - h) / 2, 0}, h / 2);
                else
                    shape = std::make_shared<CapsuleShape>(Pt{0, -(h - w) / 2}, Pt{0, (h - w) / 2}, w / 2);
                outline = obroundPoints(w, h);
                shape = withHole(shape, p, 2, u);
            }
            break;
        }
        case Aperture::Polygon: {
            double dia = p.size() > 0 ? p[0] * u : 0;
            // readAperture() has already limited this to 3 to 12. The third parameter is an angle
            // in degrees and is not scaled by the unit.
            int n = p.size() > 1 ? static_cast<int>(p[1]) : 0;
            double rot = p.size() > 2 ? p[2] : 0;
            if (dia > 0) {
                outline = regularPolygon(0, 0, dia, n, rot);
                shape = withHole(std::make_shared<ConvexShape>(outline), p, 3, u);
            }
            break;
        }
        case Aperture::Macro:
            shape = buildMacro(ap);
            break;
        case Aperture::Block:
            break;
        }
        if (shape) {
            if (!t.identity())
                shape = shape->transformed(t);
            // A macro made of "off" parts alone has an empty box. It gets no flash shape and draws
            // nothing.
            if (!shape->box().empty())
                ap.flash = d_.addShape(std::move(shape));
        }
        if (!outline.empty())
            ap.strokeHull = transformPts(std::move(outline), t);
    }

    void flash(Aperture &ap, Pt at)
    {
        if (ap.kind == Aperture::Block) {
            if (++flashDepth_ > 64)
                fail("aperture blocks nested too deeply");
            const Affine t = apertureTransform();
            const bool identity = t.identity();
            // The content is already a flat list: a block flashed while another was being defined
            // had its objects copied in. A block is registered only when closed, so this list is
            // not the one being appended to.
            for (const Object &o : ap.block) {
                // Under clear polarity the block is drawn inverted: its dark objects clear and its
                // clear ones become dark.
                bool dark = dark_ ? o.dark : !o.dark;
                if (identity) {
                    emit(o.shape, o.dx + at.x, o.dy + at.y, dark);
                } else {
                    // The offset within the block goes into the transform, because it has to be
                    // turned and scaled together with the shape; only the flash position stays
                    // outside. This makes a new shape per object, whereas the branch above reuses
                    // the index.
                    ShapePtr s = d_.shapes[o.shape]->transformed(Affine::translation(o.dx, o.dy).then(t));
                    emit(d_.addShape(std::move(s)), at.x, at.y, dark);
                }
            }
            --flashDepth_;
            return;
        }
        if (ap.flash)
            emit(*ap.flash, at.x, at.y, dark_);
    }

    // Chooses by what prepare() left behind: a radius gives a capsule, a convex outline gives a
    // swept hull, and a macro or block has neither. A plain aperture of zero size draws nothing.
    void stroke(Aperture &ap, Pt from, Pt to)
    {
        if (ap.strokeRadius > 0) {
            emit(std::make_shared<CapsuleShape>(from, to, ap.strokeRadius), dark_);
        } else if (!ap.strokeHull.empty()) {
            std::vector<Pt> pts;
            pts.reserve(ap.strokeHull.size() * 2);
            // The area swept by a convex outline along a straight line is the hull of its copies
            // at both ends. A 2 by 2 square moved from (0,0) to (10,0) covers x from -1 to 11 and
            // y from -1 to 1.
            for (const Pt &q : ap.strokeHull) {
                pts.push_back({q.x + from.x, q.y + from.y});
                pts.push_back({q.x + to.x, q.y + to.y});
            }
            auto hull = convexHull(std::move(pts));
            if (hull.size() >= 3)
                emit(std::make_shared<ConvexShape>(std::move(hull)), dark_);
        } else if (ap.kind == Aperture::Macro || ap.kind == Aperture::Block) {
            // Shapes that cannot be swept leave their image at both ends.
            flash(ap, from);
            flash(ap, to);
        }
    }

    // Runs the macro's statements in order with the aperture's parameters as first variables and
    // gathers the shapes of its primitives. No parts means a null result, which prepare() treats
    // as nothing to draw.
    ShapePtr buildMacro(const Aperture &ap)
    {
        auto it = macros_.find(ap.macro);
        if (it == macros_.end())
            fail("undefined macro " + ap.macro);
        // A copy, so assignments in the macro do not change the aperture, which may be prepared
        // again after the next transform change.
        std::vector<double> vars(ap.params.begin(), ap.params.end());
        std::vector<CompositeShape::Part> parts;
        const double u = ap.unit;
        for (const MacroStatement &st : it->second.body) {
            if (st.assign) {
                double v = st.args[0].eval(vars);
                if (st.var <= 0 || st.var > 10000)
                    fail("bad macro variable");
                // Variables are numbered from 1, so number 5 is kept at index 4. Assigning beyond
                // the end fills the gap with zeros, and the limit above keeps a large number from
                // claiming much memory.
                if (vars.size() < static_cast<size_t>(st.var))
                    vars.resize(static_cast<size_t>(st.var), 0.0);
                vars[static_cast<size_t>(st.var - 1)] = v;
                continue;
            }
            std::vector<double> a;
            a.reserve(st.args.size());
            for (const auto &e : st.args) {
                double v = e.eval(vars);
                if (!std::isfinite(v))
                    fail("macro value out of range");
                a.push_back(v);
            }
            macroPrimitive(st.code, a, u, parts);
            if (parts.size() > 100000)
                fail("macro too large");
        }
        if (parts.empty())
            return nullptr;
        // A single "on" part needs no wrapper. A single "off" part keeps it, so that it is not
        // drawn as solid area.
        if (parts.size() == 1 && parts[0].on)
            return parts[0].shape;
        return std::make_shared<CompositeShape>(std::move(parts));
    }

    // Missing trailing arguments read as 0, which the primitives below use for an absent rotation.
    static double arg(const std::vector<double> &a, size_t i) { return i < a.size() ? a[i] : 0.0; }

    // Adds the parts of one primitive in device units. Rotation is about the macro's origin, not
    // the primitive's own centre, and a size that is not positive adds nothing.
    void macroPrimitive(int code, const std::vector<double> &a, double u, std::vector<CompositeShape::Part> &parts)
    {
        auto checkLen = [](double v) {
            if (!(std::fabs(v) < kMaxCoord))
                fail("macro value out of range");
            return v;
        };
        switch (code) {
        case 0:
            return;
        case 1: {
            bool on = arg(a, 0) != 0;
            double dia = checkLen(arg(a, 1) * u);
            // Turning a circle only moves its centre: (1,0) turned by 90 degrees lands on (0,1).
            Pt c = Affine::rotation(arg(a, 4)).apply({checkLen(arg(a, 2) * u), checkLen(arg(a, 3) * u)});
            if (dia > 0)
                parts.push_back({std::make_shared<CircleShape>(c, dia / 2), on});
            return;
        }
        case 2:
        case 20: {
            bool on = arg(a, 0) != 0;
            double w = checkLen(arg(a, 1) * u);
            Pt s{checkLen(arg(a, 2) * u), checkLen(arg(a, 3) * u)};
            Pt e{checkLen(arg(a, 4) * u), checkLen(arg(a, 5) * u)};
            double len = std::hypot(e.x - s.x, e.y - s.y);
            if (w <= 0 || len <= 0)
                return;
            // Half the width along the segment's normal. From (0,0) to (10,0) with width 2 it is
            // (0,1), so the rectangle reaches from y = -1 to 1 and ends flat at both points.
            double nx = -(e.y - s.y) / len * w / 2, ny = (e.x - s.x) / len * w / 2;
            std::vector<Pt> p{{s.x + nx, s.y + ny}, {e.x + nx, e.y + ny}, {e.x - nx, e.y - ny}, {s.x - nx, s.y - ny}};
            parts.push_back({std::make_shared<ConvexShape>(transformPts(std::move(p), Affine::rotation(arg(a, 6)))),
                             on});
            return;
        }
        case 21: {
            bool on = arg(a, 0) != 0;
            double w = checkLen(arg(a, 1) * u), h = checkLen(arg(a, 2) * u);
            if (w <= 0 || h <= 0)
                return;
            auto p = rectPoints(checkLen(arg(a, 3) * u), checkLen(arg(a, 4) * u), w, h);
            parts.push_back({std::make_shared<ConvexShape>(transformPts(std::move(p), Affine::rotation(arg(a, 5)))),
                             on});
            return;
        }
        case 22: {
            bool on = arg(a, 0) != 0;
            double w = checkLen(arg(a, 1) * u), h = checkLen(arg(a, 2) * u);
            if (w <= 0 || h <= 0)
                return;
            double x = checkLen(arg(a, 3) * u), y = checkLen(arg(a, 4) * u);
            // Here the position is the lower-left corner, unlike code 21, so half the size is
            // added to get the centre that rectPoints() wants: x = 1 with w = 4 gives 3.
            auto p = rectPoints(x + w / 2, y + h / 2, w, h);
            parts.push_back({std::make_shared<ConvexShape>(transformPts(std::move(p), Affine::rotation(arg(a, 5)))),
                             on});
            return;
        }
        case 4: {
            bool on = arg(a, 0) != 0;
            double nv = arg(a, 1);
            // The count excludes the starting point, so 3 means four points. They need 2 + 2 * 4 =
            // 10 values, with the optional rotation at index 10. The loop below indexes directly
            // and depends on this check, and the range tests come first so that the conversion is
            // valid.
            if (!(nv >= 1) || nv > 100000 || a.size() < 2 + 2 * (static_cast<size_t>(nv) + 1))
                fail("bad outline primitive");
            size_t n = static_cast<size_t>(nv) + 1;
            std::vector<Pt> p;
            p.reserve(n);
            for (size_t k = 0; k < n; ++k)
                p.push_back({checkLen(a[2 + 2 * k] * u), checkLen(a[3 + 2 * k] * u)});
            double rot = arg(a, 2 + 2 * n);
            // PolygonShape closes its contours, so a repeated first point is redundant. An outline
            // whose last point differs keeps it and is closed by an extra edge.
            if (p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y)
                p.pop_back();
            if (p.size() < 3)
                return;
            parts.push_back({std::make_shared<PolygonShape>(
                                 std::vector<std::vector<Pt>>{transformPts(std::move(p), Affine::rotation(rot))}),
                             on});
            return;
        }
        case 5: {
            bool on = arg(a, 0) != 0;
            double nv = arg(a, 1);
            if (!(nv >= 3 && nv <= 12))
                fail("bad polygon primitive");
            double dia = checkLen(arg(a, 4) * u);
            if (dia <= 0)
                return;
            auto p = regularPolygon(checkLen(arg(a, 2) * u), checkLen(arg(a, 3) * u), dia, static_cast<int>(nv), 0);
            parts.push_back({std::make_shared<ConvexShape>(transformPts(std::move(p), Affine::rotation(arg(a, 5)))),
                             on});
            return;
        }
        case 6: {
            Pt c{checkLen(arg(a, 0) * u), checkLen(arg(a, 1) * u)};
            double outer = checkLen(arg(a, 2) * u), thick = checkLen(arg(a, 3) * u), gap = checkLen(arg(a, 4) * u);
            double rings = arg(a, 5);
            double ct = checkLen(arg(a, 6) * u), cl = checkLen(arg(a, 7) * u);
            Affine rot = Affine::rotation(arg(a, 8));
            Pt rc = rot.apply(c);
            if (!(rings >= 0) || rings > 10000)
                fail("bad moire primitive");
            // Rings shrink by twice the thickness plus gap. Outer 10, thickness 1 and gap 1 give
            // diameters 10, 6 and 2; the last has an inner diameter of 0 and becomes a solid disc.
            for (int k = 0; k < static_cast<int>(rings); ++k) {
                double od = outer - 2 * k * (thick + gap);
                if (od <= 0)
                    break;
                double id = od - 2 * thick;
                ShapePtr ring = std::make_shared<CircleShape>(rc, od / 2);
                // Each ring is its own composite, so its hole cuts that ring alone and not what
                // the macro has drawn before.
                if (id > 0)
                    ring = std::make_shared<CompositeShape>(std::vector<CompositeShape::Part>{
                        {ring, true}, {std::make_shared<CircleShape>(rc, id / 2), false}});
                parts.push_back({ring, true});
            }
            if (ct > 0 && cl > 0) {
                // The bars take the unrotated centre because the whole rectangle is turned
                // afterwards; the rings use the centre already turned.
                parts.push_back({std::make_shared<ConvexShape>(transformPts(rectPoints(c.x, c.y, cl, ct), rot)), true});
                parts.push_back({std::make_shared<ConvexShape>(transformPts(rectPoints(c.x, c.y, ct, cl), rot)), true});
            }
            return;
        }
        case 7: {
            Pt c{checkLen(arg(a, 0) * u), checkLen(arg(a, 1) * u)};
            double od = checkLen(arg(a, 2) * u), id = checkLen(arg(a, 3) * u), gap = checkLen(arg(a, 4) * u);
            Affine rot = Affine::rotation(arg(a, 5));
            if (od <= 0)
                return;
            // Gathered in a separate composite so that the hole and the gaps cut only this ring
            // and not earlier parts of the macro.
            std::vector<CompositeShape::Part> t;
            t.push_back({std::make_shared<CircleShape>(rot.apply(c), od / 2), true});
            if (id > 0)
                t.push_back({std::make_shared<CircleShape>(rot.apply(c), id / 2), false});
            if (gap > 0) {
                // The bars are 1 percent longer than the outer diameter, so the gaps cut cleanly
                // through the rim.
                t.push_back(
                    {std::make_shared<ConvexShape>(transformPts(rectPoints(c.x, c.y, od * 1.01, gap), rot)), false});
                t.push_back(
                    {std::make_shared<ConvexShape>(transformPts(rectPoints(c.x, c.y, gap, od * 1.01), rot)), false});
            }
            parts.push_back({std::make_shared<CompositeShape>(std::move(t)), true});
            return;
        }
        case 3:
            return; // end-of-macro marker of old generators
        default:
            fail("unknown macro primitive " + std::to_string(code));
        }
    }

    // --- extended commands -----------------------------------------------------

    void extended(std::string_view body)
    {
        // Blocks inside one % ... % pair; an aperture macro takes all of them.
        std::vector<std::string_view> blocks;
        size_t start = 0;
        // A last block without its '*' is still taken unless it is blank.
        while (start < body.size()) {
            size_t star = body.find('*', start);
            if (star == std::string_view::npos) {
                std::string_view tail = body.substr(start);
                if (!stripSpace(tail).empty())
                    blocks.push_back(tail);
                break;
            }
            blocks.push_back(body.substr(start, star - start));
            start = star + 1;
        }
        // The aperture definition just before, for a continuation of its modifiers.
        std::string definition;
        for (size_t i = 0; i < blocks.size(); ++i) {
            std::string cmd = stripSpace(blocks[i]);
            if (cmd.empty())
                continue;
            if (!isCommandCode(cmd)) {
                // A misplaced '*' ("%ADD11C,.031*X.015*%"): the rest of the definition
                // (re-read whole each time, so only while it is of a sane length).
                if (!definition.empty() && definition.size() + cmd.size() <= 1024 && readsAsModifiers(cmd)) {
                    // For ".031" followed by "X.015" the joined text is "ADD11C,.031X.015".
                    // Running it defines the same aperture again and replaces the shorter version.
                    // `definition` stays set, so yet another modifier can follow.
                    definition += cmd;
                    warnAtCommand("'" + shortBlock(cmd) + "' read as a modifier of " + shortBlock(definition));
                    command(definition);
                } else {
                    warnAtCommand("stray block '" + shortBlock(cmd) + "' skipped");
                    // Modifiers that come after an unrelated block must not be attached to the
                    // definition before it.
                    definition.clear();
                }
                continue;
            }
            // Only an aperture definition that already has parameters can be continued; any other
            // command ends that chance.
            definition = cmd.starts_with("AD") && cmd.find(',') != std::string::npos ? cmd : std::string();
            if (cmd.starts_with("AM")) {
                // The macro takes the remaining blocks of the pair as its body, so nothing is left
                // to run afterwards.
                defineMacro(cmd.substr(2), blocks, i + 1);
                return;
            }
            // Attribute values may hold spaces and anything else: never parsed.
            if (cmd.starts_with("TF") || cmd.starts_with("TA") || cmd.starts_with("TO") || cmd.starts_with("TD"))
                continue;
            if (cmd.starts_with("IF")) {
                // Gets the unstripped block, since a file name may hold spaces.
                include(blocks[i]);
                continue;
            }
            command(cmd);
        }
    }

    // A warning about the extended command that starts at pos_, with its line.
    void warnAtCommand(const std::string &what)
    {
        // Once the list is full only the count goes on, which also saves searching the text for
        // the line number.
        if (d_.warnings.full()) {
            ++d_.warnings.dropped;
            return;
        }
        // `pos_` still stands on the '%' that opened the command. The line is counted in the text
        // being read, which may be an included file.
        const size_t at = std::min(pos_, s_.size());
        const auto line = 1 + std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        d_.warnings.add("line " + std::to_string(line) + ": " + what);
    }

    // Runs one command that has been stripped of spaces. Codes without a branch are ignored, while
    // a known code with a bad argument fails.
    void command(const std::string &c)
    {
        if (!isCommandCode(c))
            fail("bad extended command");
        std::string_view code(c.data(), 2);
        std::string_view arg(c.data() + 2, c.size() - 2);
        if (code == "FS")
            formatStatement(arg);
        else if (code == "MO") {
            if (arg == "IN")
                setUnit(false);
            else if (arg == "MM")
                setUnit(true);
            else
                fail("bad unit");
        } else if (code == "AD")
            defineAperture(arg);
        else if (code == "LP") {
            if (arg != "D" && arg != "C")
                fail("bad polarity");
            // The contour drawn so far belongs to the old polarity, and finishRegionContour()
            // reads `dark_`, so this must come before the change.
            finishRegionContour();
            dark_ = arg == "D";
        } else if (code == "LM") {
            if (arg == "N")
                mirrorX_ = mirrorY_ = false;
            else if (arg == "X")
                mirrorX_ = true, mirrorY_ = false;
            else if (arg == "Y")
                mirrorX_ = false, mirrorY_ = true;
            else if (arg == "XY")
                mirrorX_ = mirrorY_ = true;
            else
                fail("bad mirroring");
            // Makes the shapes cached in the apertures stale; they are rebuilt when next used. A
            // new setting that enters apertureTransform() would have to do the same.
            ++xformVersion_;
        } else if (code == "LR") {
            rotation_ = needDouble(arg, "rotation");
            ++xformVersion_;
        } else if (code == "LS") {
            scale_ = needDouble(arg, "scale");
            // Zero and negative scales are refused, so apertures are neither collapsed nor
            // mirrored by this command.
            if (!(scale_ > 0) || scale_ > 1e6)
                fail("bad scale");
            ++xformVersion_;
        } else if (code == "SR")
            stepRepeat(arg);
        else if (code == "AB")
            apertureBlock(arg);
        else if (code == "IP") {
            if (arg == "POS")
                d_.negative = false;
            else if (arg == "NEG")
                d_.negative = true;
            else
                fail("bad image polarity");
        } else if (code == "OF") {
            // Converted with the unit in force at this command and applied to the finished drawing
            // in finishImage().
            offset_ = {abValue(arg, 'A') * unit_, abValue(arg, 'B') * unit_};
            if (!(std::fabs(offset_.x) < kMaxCoord && std::fabs(offset_.y) < kMaxCoord))
                fail("offset out of range");
        } else if (code == "IO") {
            imageOffset_ = {abValue(arg, 'A') * unit_, abValue(arg, 'B') * unit_};
            if (!(std::fabs(imageOffset_.x) < kMaxCoord && std::fabs(imageOffset_.y) < kMaxCoord))
                fail("image offset out of range");
        } else if (code == "IJ") {
            justifyA_ = justify(arg, 'A');
            justifyB_ = justify(arg, 'B');
        } else if (code == "KO") {
            knockout(arg);
        } else if (code == "LN") {
            // A new layer name ends the area covered by an open knockout and has no other effect.
            closeKnockout();
        } else if (code == "RO") {
            double r = needDouble(arg, "layer rotation");
            if (!(std::fabs(r) < 1e6))
                fail("bad layer rotation");
            // Two rotations with no object between them would start at the same index, so the
            // later one replaces the earlier.
            if (!layers_.empty() && layers_.back().first == d_.objects.size())
                layers_.back().rotation = r;
            else
                layers_.push_back({d_.objects.size(), r});
        } else if (code == "SF") {
            // Applies to coordinate words read from now on, not to aperture sizes or to what is
            // already placed.
            sfA_ = abValue(arg, 'A', 1.0);
            sfB_ = abValue(arg, 'B', 1.0);
            if (!(sfA_ > 0 && sfB_ > 0 && sfA_ < 1e6 && sfB_ < 1e6))
                fail("bad scale factor");
        } else if (code == "MI") {
            double a = abValue(arg, 'A'), b = abValue(arg, 'B');
            if ((a != 0 && a != 1) || (b != 0 && b != 1))
                fail("bad image mirroring");
            mirrorA_ = a == 1;
            mirrorB_ = b == 1;
        } else if (code == "IR") {
            double r = needDouble(arg, "image rotation");
            if (r != 0 && r != 90 && r != 180 && r != 270)
                fail("bad image rotation");
            imageRotation_ = r;
        } else if (code == "AS") {
            if (arg == "AXBY")
                swapAxes_ = false;
            else if (arg == "AYBX")
                swapAxes_ = true;
            else
                fail("bad axis select");
        }
        // IN, LN and the remaining old parameters change nothing in the image.
    }

    // Value after letter `l` in "A<num>B<num>".
    double abValue(std::string_view arg, char l, double dflt = 0.0)
    {
        // The number runs from the letter to the next letter: in "A0.5B0.25" the letter B gives
        // 0.25. A missing letter gives the default, but a letter without a number fails.
        size_t p = arg.find(l);
        if (p == std::string_view::npos)
            return dflt;
        size_t q = p + 1;
        while (q < arg.size() && !isalpha(static_cast<unsigned char>(arg[q])))
            ++q;
        return needDouble(arg.substr(p + 1, q - p - 1), "image parameter");
    }

    // "IJAL", "IJACBL", "IJA0.5B0.25": L puts the image's lower (left) edge on
    // the origin, a number puts it that far from the origin, C puts the centre of
    // the image's extent on the origin. An axis left out is not justified.
    Justify justify(std::string_view arg, char l)
    {
        Justify j;
        size_t p = arg.find(l);
        if (p == std::string_view::npos)
            return j;
        if (p + 1 < arg.size() && (arg[p + 1] == 'L' || arg[p + 1] == 'C')) {
            j.mode = arg[p + 1];
            return j;
        }
        // 'V' marks an explicit distance, which is converted with the current unit.
        j.mode = 'V';
        j.value = abValue(arg, l) * unit_;
        if (!(std::fabs(j.value) < kMaxCoord))
            fail("justify offset out of range");
        return j;
    }

    // "KOC" / "KOD" with "X..Y..I..J.." (a rectangle: lower-left corner, width,
    // height) or "K.." (the box of the objects that follow, widened by K);
    // "KO" alone ends the knockout. The area lies beneath the objects that follow.
    void knockout(std::string_view arg)
    {
        // Only one knockout is open at a time, so the previous one ends before a new one starts,
        // also when the new command is empty.
        closeKnockout();
        if (arg.empty())
            return;
        if (arg[0] != 'C' && arg[0] != 'D')
            fail("bad knockout");
        Knockout k{};
        // Counts the objects so far, so the area starts to apply at the next one; the end is
        // filled in by closeKnockout().
        k.first = d_.objects.size();
        k.dark = arg[0] == 'D';
        std::string_view rest = arg.substr(1);
        if (rest.find('K') != std::string_view::npos) {
            k.border = true;
            k.k = abLetter(rest, 'K', 0) * unit_;
        } else {
            k.x = abLetter(rest, 'X', 0) * unit_;
            k.y = abLetter(rest, 'Y', 0) * unit_;
            k.w = abLetter(rest, 'I', 0) * unit_;
            k.h = abLetter(rest, 'J', 0) * unit_;
        }
        for (double v : {k.x, k.y, k.w, k.h, k.k})
            if (!(std::fabs(v) < kMaxCoord))
                fail("knockout out of range");
        if (k.w < 0 || k.h < 0 || k.k < 0)
            fail("bad knockout");
        k.open = true;
        knockouts_.push_back(k);
    }

    void closeKnockout()
    {
        // Only the newest entry can be open. A second call finds it closed and does nothing, so
        // several places may call this freely.
        if (!knockouts_.empty() && knockouts_.back().open) {
            knockouts_.back().open = false;
            knockouts_.back().end = d_.objects.size();
        }
    }

    // %IF<file>*%: the file's blocks read in place of the command. The name is
    // relative to the including file's folder and may not leave it.
    void include(std::string_view block)
    {
        size_t b = 0, e = block.size();
        while (b < e && isSpace(block[b]))
            ++b;
        while (e > b && isSpace(block[e - 1]))
            --e;
        // Skips the two letters of the command and keeps blanks inside the name.
        std::string name(block.substr(b + 2, e - b - 2));
        if (!hasFolder_)
            fail("include file in a drawing read from memory");
        if (includeDepth_ >= kMaxIncludeDepth)
            fail("include files nested too deeply");
        std::replace(name.begin(), name.end(), '\\', '/');
        // Absolute names and names with a colon are refused, after backslashes have been turned
        // into slashes.
        if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos)
            fail("include file outside the drawing's folder");
        int depth = 0;
        size_t p = 0;
        while (p <= name.size()) {
            size_t q = std::min(name.find('/', p), name.size());
            std::string_view part(name.data() + p, q - p);
            // Follows the name one folder at a time and fails as soon as it climbs above the
            // start: "a/../b" passes with depth 1, 0, 1, while "a/../../b" reaches -1.
            if (part == "..") {
                if (--depth < 0)
                    fail("include file outside the drawing's folder");
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            p = q + 1;
        }
        std::filesystem::path full = (folder_ / name).lexically_normal();
        Limits left = limits_;
        // The input limit holds for the drawing and its includes together: with a limit of 100 and
        // 60 bytes read, 40 are left. The condition keeps the unsigned subtraction from wrapping.
        left.maxInputBytes = limits_.maxInputBytes > inputBytes_ ? limits_.maxInputBytes - inputBytes_ : 0;
        included_.push_back(readFile(full.string().c_str(), left));
        inputBytes_ += included_.back().size();

        std::string_view savedText = s_;
        size_t savedPos = pos_;
        std::filesystem::path savedFolder = folder_;
        // A deque does not move its strings when another is added, so the views into outer files
        // stay valid through nested includes.
        s_ = included_.back();
        pos_ = 0;
        // Names inside the included file are relative to its own folder. Units, apertures,
        // polarity and the current point carry over in both directions.
        folder_ = full.parent_path();
        ++includeDepth_;
        blocks();
        done_ = false; // M02 ends the included file only
        --includeDepth_;
        s_ = savedText;
        pos_ = savedPos;
        folder_ = std::move(savedFolder);
    }

    // The image parameters, applied to the whole drawing: axis select, image
    // mirroring, the layer rotations, image rotation, then justification, then
    // the image offset and the offset. Knockouts go in first, beneath their objects.
    void finishImage()
    {
        closeKnockout();
        // Must come before the turns and shifts, because the areas were given in the coordinates
        // of the unturned image and have to move along with the objects.
        insertKnockouts();
        Affine img = Affine();
        if (swapAxes_) {
            // Swaps the axes: (x, y) becomes (y, x).
            img.a = 0, img.b = 1, img.c = 1, img.d = 0;
        }
        img = img.then(Affine::mirror(mirrorA_, mirrorB_));
        const Affine rot = Affine::rotation(imageRotation_);
        // Without any turn, swap or mirroring the shapes can stay shared as they are, and only the
        // shifts below remain.
        if (!(img.identity() && imageRotation_ == 0 && layers_.empty())) {
            // Shapes are turned once per transform; object offsets follow.
            std::unordered_map<uint32_t, uint32_t> done;
            size_t layer = 0;
            double layerRot = 0;
            Affine t = img.then(rot);
            for (size_t i = 0; i < d_.objects.size(); ++i) {
                // A loop rather than a single test, so that `layer` catches up when several
                // rotations begin at or before this object.
                while (layer < layers_.size() && layers_[layer].first <= i) {
                    layerRot = layers_[layer].rotation;
                    t = img.then(Affine::rotation(layerRot)).then(rot);
                    done.clear(); // a layer's objects are consecutive
                    ++layer;
                }
                if (t.identity())
                    continue;
                Object &o = d_.objects[i];
                auto it = done.find(o.shape);
                // Objects that share a shape share its turned copy as well. The old shape stays in
                // the table, because objects of another layer may still use it.
                if (it == done.end())
                    it = done.emplace(o.shape, d_.addShape(d_.shapes[o.shape]->transformed(t))).first;
                o.shape = it->second;
                // `t` has no translation, so turning the shape and its offset separately equals
                // turning the placed object. A translation in `t` would be applied twice.
                Pt moved = t.apply({o.dx, o.dy});
                o.dx = moved.x;
                o.dy = moved.y;
            }
        }
        Pt shift{offset_.x + imageOffset_.x, offset_.y + imageOffset_.y};
        if (justifyA_.mode || justifyB_.mode) {
            // Measured after the turns, since justification concerns the edges of the final image.
            Box b = d_.bounds();
            if (!b.empty()) {
                auto place = [](const Justify &j, double lo, double hi) {
                    // With an extent from 10 to 30, 'L' shifts by -10, 'C' by -20, and a value of
                    // 5 by -5, which puts the lower edge at 5. An axis without a mode shifts by 0.
                    return j.mode == 'L' ? -lo : j.mode == 'C' ? -(lo + hi) / 2 : j.mode == 'V' ? j.value - lo : 0.0;
                };
                shift.x += place(justifyA_, b.x0, b.x1);
                shift.y += place(justifyB_, b.y0, b.y1);
            }
        }
        if (shift.x != 0 || shift.y != 0)
            for (Object &o : d_.objects) {
                o.dx += shift.x;
                o.dy += shift.y;
            }
    }

    // Rebuilds the object list with a filled rectangle ahead of the objects each knockout covers.
    // It relies on `knockouts_` being in order of `first`, which holds because entries are
    // appended while the object list grows.
    void insertKnockouts()
    {
        if (knockouts_.empty())
            return;
        std::vector<Object> out;
        out.reserve(d_.objects.size() + knockouts_.size());
        size_t next = 0;
        for (const Knockout &k : knockouts_) {
            Box area;
            if (k.border) {
                // The box covers just the objects drawn while the knockout was open. If they leave
                // it empty, there is nothing to widen and the knockout is dropped.
                for (size_t i = k.first; i < k.end && i < d_.objects.size(); ++i) {
                    const Object &o = d_.objects[i];
                    const Box &s = d_.shapes[o.shape]->box();
                    if (!s.empty()) {
                        area.add(Pt{s.x0 + o.dx, s.y0 + o.dy});
                        area.add(Pt{s.x1 + o.dx, s.y1 + o.dy});
                    }
                }
                if (area.empty())
                    continue;
                area = Box{area.x0 - k.k, area.y0 - k.k, area.x1 + k.k, area.y1 + k.k};
            } else {
                if (k.w <= 0 || k.h <= 0)
                    continue;
                area = Box{k.x, k.y, k.x + k.w, k.y + k.h};
            }
            // Copies the objects that come before the knockout, so that its rectangle lands
            // directly beneath the first one it covers.
            for (; next < k.first && next < d_.objects.size(); ++next)
                out.push_back(d_.objects[next]);
            uint32_t shape = d_.addShape(std::make_shared<ConvexShape>(std::vector<Pt>{
                {area.x0, area.y0}, {area.x1, area.y0}, {area.x1, area.y1}, {area.x0, area.y1}}));
            if (out.size() >= d_.maxObjects)
                throw Failure(MemoryError, "too many objects");
            out.push_back({shape, k.dark, 0, 0});
        }
        for (; next < d_.objects.size(); ++next)
            out.push_back(d_.objects[next]);
        d_.objects = std::move(out);
    }

    // Reads text such as "LAX24Y24": the letters before X set the modes, then X and Y each have
    // one digit for whole and one for decimal places. The position checks make sure that both
    // digits exist.
    void formatStatement(std::string_view a)
    {
        size_t x = a.find('X');
        size_t y = a.find('Y');
        if (x == std::string_view::npos || y == std::string_view::npos || y < x + 3 || a.size() < y + 3)
            fail("bad format statement");
        std::string_view mode = a.substr(0, x);
        omitTrailing_ = mode.find('T') != std::string_view::npos;
        // Only switches incremental mode on; without the letter the mode stays as it was.
        if (mode.find('I') != std::string_view::npos)
            incremental_ = true;
        auto digit = [](char c) {
            if (c < '0' || c > '9')
                fail("bad format statement");
            return c - '0';
        };
        xInt_ = digit(a[x + 1]);
        xDec_ = digit(a[x + 2]);
        yInt_ = digit(a[y + 1]);
        yDec_ = digit(a[y + 2]);
        fsSeen_ = true;
    }

    void defineAperture(std::string_view a)
    {
        if (a.empty() || a[0] != 'D')
            fail("bad aperture definition");
        size_t p = 1;
        while (p < a.size() && isdigit(static_cast<unsigned char>(a[p])))
            ++p;
        // Read outside the try block: without a valid number there is no entry to which an error
        // could be attached.
        int num = intWord(a.substr(1, p - 1));
        // A malformed definition counts only when the aperture is drawn with.
        try {
            apertures_[num] = readAperture(a, p);
        } catch (const Failure &e) {
            // Only malformed input is postponed; other failures still stop the parse.
            if (e.code() != GerberError)
                throw;
            Aperture broken;
            // currentAperture() throws this text when the aperture is used. The entry also
            // replaces an earlier definition with the same number.
            broken.broken = e.what();
            apertures_[num] = std::move(broken);
        }
    }

    // `p` is the position just after the aperture number. The text from there to the comma is the
    // template name and the rest holds the modifiers: "D11C,0.1X0.05" gives "C" with {0.1, 0.05}.
    Aperture readAperture(std::string_view a, size_t p)
    {
        size_t comma = a.find(',', p);
        std::string name(a.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
        Aperture ap;
        // Fixed here so that a later unit change does not resize the aperture.
        ap.unit = unit_;
        if (comma != std::string_view::npos)
            ap.params = splitParams(a.substr(comma + 1));
        for (double v : ap.params)
            if (!(std::fabs(v) < 1e9))
                fail("aperture parameter out of range");
        if (name == "C")
            ap.kind = Aperture::Circle;
        else if (name == "R")
            ap.kind = Aperture::Rect;
        else if (name == "O")
            ap.kind = Aperture::Obround;
        else if (name == "P") {
            ap.kind = Aperture::Polygon;
            if (ap.params.size() < 2 || !(ap.params[1] >= 3 && ap.params[1] <= 12))
                fail("bad polygon aperture");
        } else {
            // The macro must be defined before the aperture. Only its name is stored, and
            // buildMacro() looks up the body when the aperture is prepared.
            if (name.empty() || macros_.find(name) == macros_.end())
                fail("unknown aperture template " + name);
            ap.kind = Aperture::Macro;
            ap.macro = name;
        }
        // Polygons are exempt because their rotation may be negative, and macro parameters may
        // mean anything.
        if (ap.kind != Aperture::Macro)
            for (double v : ap.params)
                if (v < 0 && ap.kind != Aperture::Polygon)
                    fail("negative aperture size");
        return ap;
    }

    void defineMacro(const std::string &name, const std::vector<std::string_view> &blocks, size_t first)
    {
        if (name.empty())
            fail("macro without a name");
        Macro m;
        for (size_t i = first; i < blocks.size(); ++i) {
            std::string_view raw = blocks[i];
            size_t k = 0;
            while (k < raw.size() && isSpace(raw[k]))
                ++k;
            raw.remove_prefix(k);
            if (raw.empty())
                continue;
            // Checked before the spaces are removed, because the blank after the 0 is what marks a
            // comment, whose text would not parse as a statement.
            if (raw[0] == '0' && (raw.size() == 1 || raw[1] == ' ' || raw[1] == ','))
                continue; // comment primitive
            m.body.push_back(parseMacroStatement(stripSpace(raw)));
        }
        macros_[name] = std::move(m);
    }

    void stepRepeat(std::string_view a)
    {
        // A new command ends the repeat in progress, and an empty one does nothing more than that.
        closeStepRepeat();
        if (a.empty())
            return;
        double nx = abLetter(a, 'X', 1), ny = abLetter(a, 'Y', 1);
        double di = abLetter(a, 'I', 0), dj = abLetter(a, 'J', 0);
        if (!(nx >= 1 && ny >= 1 && nx <= 1e6 && ny <= 1e6))
            fail("bad step and repeat");
        // Refused at once, since even a single object would exceed the limit once repeated.
        if (nx * ny > static_cast<double>(d_.maxObjects))
            throw Failure(MemoryError, "too many copies");
        // Only the list and its current length are noted. Objects are added as usual and
        // multiplied when the repeat is closed.
        sr_ = StepRepeat{static_cast<int>(nx), static_cast<int>(ny), toDevice(di), toDevice(dj), &target(),
                         target().size()};
    }

    double abLetter(std::string_view a, char l, double dflt)
    {
        size_t p = a.find(l);
        if (p == std::string_view::npos)
            return dflt;
        size_t q = p + 1;
        while (q < a.size() && !isalpha(static_cast<unsigned char>(a[q])))
            ++q;
        return needDouble(a.substr(p + 1, q - p - 1), "step and repeat");
    }

    void closeStepRepeat()
    {
        if (!sr_)
            return;
        finishRegionContour();
        // Copied and cleared first, so the repeat cannot be carried out a second time.
        StepRepeat sr = *sr_;
        sr_.reset();
        std::vector<Object> &t = *sr.target;
        const size_t end = t.size();
        // The product is formed in floating point, where large counts cannot overflow.
        if (static_cast<double>(end - sr.start) * sr.nx * sr.ny > static_cast<double>(d_.maxObjects))
            throw Failure(MemoryError, "too many copies");
        std::vector<Object> copy(t.begin() + static_cast<std::ptrdiff_t>(sr.start), t.end());
        t.resize(sr.start);
        // The original is replaced by the copy at i = j = 0. With 4 objects, 3 columns and 2 rows
        // the list gets 24 entries, the columns at 0, dx and 2 dx. Copies share their shapes by
        // index.
        for (int j = 0; j < sr.ny; ++j)
            for (int i = 0; i < sr.nx; ++i)
                for (const Object &o : copy)
                    t.push_back({o.shape, o.dark, o.dx + i * sr.dx, o.dy + j * sr.dy});
    }

    void apertureBlock(std::string_view a)
    {
        finishRegionContour();
        if (a.empty()) {
            if (blocks_.empty())
                fail("end of an aperture block that was not opened");
            // A repeat opened inside this block points at its list, so it has to be carried out
            // before that list is moved away. One opened outside stays open.
            if (sr_ && sr_->target == &blocks_.back().objects)
                closeStepRepeat();
            Block b = std::move(blocks_.back());
            blocks_.pop_back();
            Aperture ap;
            ap.kind = Aperture::Block;
            ap.block = std::move(b.objects);
            // From here on the block can be selected and flashed like any other aperture. Its
            // objects are already in device units, so the aperture's unit plays no part.
            apertures_[b.number] = std::move(ap);
            return;
        }
        // The depth check also keeps `blocks_` within its reserved capacity, on which the
        // step-repeat pointer depends.
        if (a[0] != 'D' || blocks_.size() >= kMaxBlockDepth)
            fail("bad aperture block");
        blocks_.push_back(Block{intWord(a.substr(1)), {}});
    }

    // --- state -------------------------------------------------------------------

    struct StepRepeat {
        int nx, ny;
        double dx, dy;
        std::vector<Object> *target;
        // Length of the list when the repeat began; entries from here on are the ones repeated.
        size_t start;
    };
    struct Block {
        int number;
        std::vector<Object> objects;
    };

    // The text being read and the position in it; include() replaces both for the time of the
    // included file.
    std::string_view s_;
    size_t pos_ = 0;
    bool done_ = false;
    Drawing d_;
    const double dpi_;
    // Device pixels per file unit, inches until a unit is stated.
    double unit_;

    bool fsSeen_ = false;
    int xInt_ = 2, xDec_ = 4, yInt_ = 2, yDec_ = 4;
    bool omitTrailing_ = false;
    bool incremental_ = false;
    double sfA_ = 1, sfB_ = 1;

    // Image parameters, applied to the finished drawing (finishImage).
    Pt offset_, imageOffset_;
    bool swapAxes_ = false, mirrorA_ = false, mirrorB_ = false;
    double imageRotation_ = 0;
    Justify justifyA_, justifyB_;
    struct LayerRotation {
        size_t first; // the first top-level object it turns
        double rotation;
    };
    std::vector<LayerRotation> layers_;
    struct Knockout {
        size_t first, end; // the top-level objects it lies beneath
        bool dark;
        bool border;       // true: the box of those objects widened by `k`
        double x, y, w, h, k;
        bool open;
    };
    std::vector<Knockout> knockouts_;

    // Include files.
    const Limits limits_;
    bool hasFolder_ = false;
    std::filesystem::path folder_;
    int includeDepth_ = 0;
    uint64_t inputBytes_;
    // Keeps the text of included files alive until the parse ends.
    std::deque<std::string> included_;

    // In device pixels, so unit changes leave it alone.
    Pt cur_;
    // 1 is a straight line, 2 clockwise and 3 counter-clockwise.
    int interp_ = 1;
    bool multiQuadrant_ = false;
    bool region_ = false;
    std::vector<Pt> contour_;
    int aperture_ = -1;
    int lastOp_ = 0;
    bool dark_ = true;
    bool mirrorX_ = false, mirrorY_ = false;
    double rotation_ = 0, scale_ = 1;
    // Raised whenever the aperture mirroring, rotation or scale is set; prepare() compares it with
    // the aperture's own version.
    uint64_t xformVersion_ = 0;
    int flashDepth_ = 0;
    size_t emitted_ = 0;

    std::map<int, Aperture> apertures_;
    std::map<std::string, Macro> macros_;
    // Only one repeat can be open at a time, also across nested aperture blocks.
    std::optional<StepRepeat> sr_;
    std::vector<Block> blocks_;
};

} // namespace

// Reads the text with a fresh reader, so nothing carries over between calls. `folder` is where
// include names start, and null makes an include command fail.
Drawing parseGerber(std::string_view text, double dpi, const Limits &limits, const std::string *folder)
{
    return GerberReader(text, dpi, limits, folder).run();
}

} // namespace plotvek
