/*
 * Lays out a test board as plain geometry in millimetres, then draws it as a picture or writes it
 * as Gerber and Excellon text. GenerateBoard fills the BoardGeometry and the other functions just
 * read it, which keeps picture and files in agreement. ExportBoard creates the folder and writes
 * both texts into it.
 */
#include "SimBoard.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace zrmsim
{

namespace
{

constexpr double kMarkerDiameter = 2.0;
// A marker covers 3 to 5 mm from its two board edges, which keeps it clear of the cells that start
// at the 8 mm margin.
constexpr double kMarkerInset = 4.0;
constexpr double kCellW = 14.0, kCellH = 12.0, kMargin = 8.0;
constexpr double kPitch = 2.54;

// The height of 0 makes the pad round. Pad and hole share a centre, so with drill smaller than pad
// the hole lies inside the copper.
void addHolePad(BoardGeometry &b, double x, double y, double pad, double drill)
{
    b.pads.push_back({x, y, pad, 0});
    b.holes.push_back({x, y, drill});
}

// Two rows of four pins, one via, the traces between them.
void addDip(BoardGeometry &b, double cx, double cy)
{
    // The pins stand at 2, 4.54, 7.08 and 9.62 mm from the cell's left edge, in rows 3 and 8.08 mm
    // above its bottom.
    for (int i = 0; i < 4; ++i) {
        addHolePad(b, cx + 2 + i * kPitch, cy + 3, 1.6, 0.8);
        addHolePad(b, cx + 2 + i * kPitch, cy + 3 + 2 * kPitch, 1.6, 0.8);
    }
    const double lastX = cx + 2 + 3 * kPitch;
    addHolePad(b, cx + 12.5, cy + 3, 1.0, 0.5);
    // The four traces form one net: from the last lower pin to the via, and from the first upper
    // pin up, across above the row and down to the same via.
    b.traces.push_back({lastX, cy + 3, cx + 12.5, cy + 3, 0.4});
    b.traces.push_back({cx + 2, cy + 3 + 2 * kPitch, cx + 2, cy + 10.8, 0.4});
    b.traces.push_back({cx + 2, cy + 10.8, cx + 12.5, cy + 10.8, 0.4});
    b.traces.push_back({cx + 12.5, cy + 10.8, cx + 12.5, cy + 3, 0.4});
}

// Four surface pads, each led to a via; a long trace with a through pad at each end.
void addSurface(BoardGeometry &b, double cx, double cy)
{
    for (int i = 0; i < 4; ++i) {
        // With a step of 2.2 mm and pads 1.2 mm wide, 1 mm stays free between neighbours.
        const double x = cx + 2.5 + i * 2.2;
        b.pads.push_back({x, cy + 2.5, 1.2, 0.8});
        addHolePad(b, x, cy + 6, 1.0, 0.5);
        b.traces.push_back({x, cy + 2.5, x, cy + 6, 0.3});
    }
    addHolePad(b, cx + 1.5, cy + 9.5, 1.6, 0.8);
    addHolePad(b, cx + 12.5, cy + 9.5, 1.6, 0.8);
    b.traces.push_back({cx + 1.5, cy + 9.5, cx + 12.5, cy + 9.5, 0.5});
}

std::string mm(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// Gives the integer form that the header's 4.6 format asks for, with six implied decimals: 2.54 mm
// becomes 2540000. Rounding instead of truncating keeps a product just below a whole number from
// losing one unit.
std::string gerberCoord(double v)
{
    return std::to_string(std::llround(v * 1e6));
}

} // namespace

BoardGeometry GenerateBoard(const BoardSpec &spec)
{
    BoardGeometry b;
    b.width = spec.width;
    b.height = spec.height;
    const double in = kMarkerInset;
    for (const auto &[x, y] :
         {std::pair{in, in}, std::pair{spec.width - in, in}, std::pair{in, spec.height - in}}) {
        // The index is taken before the pad is added, so it is the one that the pad is about to
        // get.
        b.markers.push_back(b.pads.size());
        b.pads.push_back({x, y, kMarkerDiameter, 0});
    }
    // A board of 80 x 60 mm holds floor(64 / 14) = 4 columns and floor(44 / 12) = 3 rows. On a
    // board too small for a cell the count is zero or negative, the loops do not run and the
    // markers alone remain.
    const int cols = int(std::floor((spec.width - 2 * kMargin) / kCellW));
    const int rows = int(std::floor((spec.height - 2 * kMargin) / kCellH));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double cx = kMargin + c * kCellW, cy = kMargin + r * kCellH;
            // The two footprints alternate like the fields of a chessboard.
            if ((r + c) % 2 == 0)
                addDip(b, cx, cy);
            else
                addSurface(b, cx, cy);
        }
    return b;
}

QImage RenderBoard(const BoardGeometry &board, double dpi, const BoardColours &colours,
                   std::int64_t maxPixels)
{
    // Written as a negated comparison so that NaN is turned away too.
    if (!(dpi > 0) || !(board.width > 0) || !(board.height > 0))
        return QImage();
    const double pxPerMm = dpi / 25.4;
    // The small subtraction stops rounding noise from adding a pixel: 80 mm at 254 dpi is 800
    // pixels, even if the product comes out a hair above.
    const double wPx = std::ceil(board.width * pxPerMm - 1e-9),
                 hPx = std::ceil(board.height * pxPerMm - 1e-9);
    // Compared as doubles, before the casts, so that a huge size cannot overflow an int.
    if (wPx * hPx > double(maxPixels) || wPx > 65535 || hPx > 65535)
        return QImage();
    const int W = int(wPx), H = int(hPx);
    QImage img(W, H, QImage::Format_RGB888);
    if (img.isNull())
        return img;
    auto fillRgb = [](uchar *p, std::uint32_t c) {
        p[0] = uchar(c >> 16);
        p[1] = uchar(c >> 8);
        p[2] = uchar(c);
    };
    for (int y = 0; y < H; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < W; ++x)
            fillRgb(line + 3 * x, colours.substrate);
    }
    // Paints every pixel whose centre passes inside() within the box [u0,u1] x [v0,v1] mm.
    auto paint = [&](double u0, double v0, double u1, double v1, std::uint32_t colour, auto inside) {
        // The box is rounded outwards and cut to the picture; inside() then decides for each
        // pixel. Rows count downwards while v counts upwards, so the upper edge v1 gives the first
        // row.
        const int x0 = std::max(0, int(std::floor(u0 * pxPerMm - 0.5)));
        const int x1 = std::min(W - 1, int(std::ceil(u1 * pxPerMm)));
        const int y0 = std::max(0, int(std::floor(H - v1 * pxPerMm - 0.5)));
        const int y1 = std::min(H - 1, int(std::ceil(H - v0 * pxPerMm)));
        for (int y = y0; y <= y1; ++y) {
            const double v = (H - y - 0.5) / pxPerMm;
            uchar *line = img.scanLine(y);
            for (int x = x0; x <= x1; ++x) {
                const double u = (x + 0.5) / pxPerMm;
                if (inside(u, v))
                    fillRgb(line + 3 * x, colour);
            }
        }
    };
    auto disc = [&](double cx, double cy, double d, std::uint32_t colour) {
        const double r = d / 2;
        paint(cx - r, cy - r, cx + r, cy + r, colour,
              [&](double u, double v) { return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r; });
    };
    for (const BoardTrace &t : board.traces) {
        const double r = t.width / 2;
        const double dx = t.x2 - t.x1, dy = t.y2 - t.y1, len2 = dx * dx + dy * dy;
        paint(std::min(t.x1, t.x2) - r, std::min(t.y1, t.y2) - r, std::max(t.x1, t.x2) + r,
              std::max(t.y1, t.y2) + r, colours.copper, [&](double u, double v) {
                  // Finds the point of the trace nearest to the pixel. For a trace from (0, 0) to
                  // (10, 0) and a pixel at (12, 0), s is 1.2 and is clamped to 1, leaving a
                  // distance of 2. The clamp gives round ends, and a trace of no length becomes a
                  // disc.
                  double s = len2 > 0 ? ((u - t.x1) * dx + (v - t.y1) * dy) / len2 : 0;
                  s = std::clamp(s, 0.0, 1.0);
                  const double ex = u - (t.x1 + s * dx), ey = v - (t.y1 + s * dy);
                  return ex * ex + ey * ey <= r * r;
              });
    }
    for (const BoardPad &p : board.pads) {
        if (p.round()) {
            disc(p.x, p.y, p.w, colours.copper);
        } else {
            const double hw = p.w / 2, hh = p.h / 2;
            // Left and bottom edges inside, right and top outside.
            paint(p.x - hw, p.y - hh, p.x + hw, p.y + hh, colours.copper, [&](double u, double v) {
                // With half-open edges, two pads that touch do not both claim a pixel centre on
                // their common edge.
                return u >= p.x - hw && u < p.x + hw && v >= p.y - hh && v < p.y + hh;
            });
        }
    }
    // Holes must come last, since each paint covers what lies below: traces, then pads, then
    // holes.
    for (const BoardHole &h : board.holes)
        disc(h.x, h.y, h.diameter, colours.hole);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    return img;
}

// Collects definitions and drawing commands in one pass but in separate strings, because an
// aperture turns up while drawing and yet must be defined before its first use.
std::string BoardGerber(const BoardGeometry &board)
{
    std::string out = "G04 Copper layer of the simulator's board*\n%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n";
    // One aperture per shape, numbered from D10 in the order first used.
    std::map<std::string, int> apertures;
    std::string defs, body;
    // The shape text is the key, so widths that agree to four decimals share an aperture. Numbers
    // start at 10 because Gerber reserves the lower D codes for operations.
    auto aperture = [&](const std::string &shape) {
        auto it = apertures.find(shape);
        if (it != apertures.end())
            return it->second;
        const int d = 10 + int(apertures.size());
        apertures[shape] = d;
        defs += "%ADD" + std::to_string(d) + shape + "*%\n";
        return d;
    };
    int current = -1;
    // Writes a D code just when the aperture changes; the initial -1 matches no aperture, so the
    // first is always selected.
    auto select = [&](int d) {
        if (d != current)
            body += "D" + std::to_string(d) + "*\n";
        current = d;
    };
    for (const BoardTrace &t : board.traces) {
        select(aperture("C," + mm(t.width)));
        // D02 moves without drawing and D01 draws to the second point; D03 below flashes a pad at
        // one point.
        body += "X" + gerberCoord(t.x1) + "Y" + gerberCoord(t.y1) + "D02*\n";
        body += "X" + gerberCoord(t.x2) + "Y" + gerberCoord(t.y2) + "D01*\n";
    }
    for (const BoardPad &p : board.pads) {
        select(aperture(p.round() ? "C," + mm(p.w) : "R," + mm(p.w) + "X" + mm(p.h)));
        body += "X" + gerberCoord(p.x) + "Y" + gerberCoord(p.y) + "D03*\n";
    }
    return out + defs + body + "M02*\n";
}

std::string BoardExcellon(const BoardGeometry &board)
{
    // The map is walked twice, for the tool list and for the holes, and its fixed order gives a
    // diameter the same number both times. On a generated board with both footprints, 0.5000 is T1
    // and 0.8000 is T2.
    std::map<std::string, std::vector<const BoardHole *>> tools; // by diameter text
    for (const BoardHole &h : board.holes)
        tools[mm(h.diameter)].push_back(&h);
    std::string out = "M48\n; Drill file of the simulator's board\nMETRIC,TZ\n";
    int n = 1;
    for (const auto &[dia, holes] : tools)
        out += "T" + std::to_string(n++) + "C" + dia + "\n";
    out += "%\nG90\nG05\n";
    n = 1;
    for (const auto &[dia, holes] : tools) {
        out += "T" + std::to_string(n++) + "\n";
        for (const BoardHole *h : holes)
            out += "X" + mm(h->x) + "Y" + mm(h->y) + "\n";
    }
    return out + "T0\nM30\n";
}

bool ExportBoard(const BoardGeometry &board, const std::string &dir, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (dir.empty())
        return fail("no folder given");
    // Creates the folder and its parents.
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        // Stops at each slash and at the end: "out/a" creates "out", then "out/a". Starting at 1
        // avoids an empty name for an absolute path.
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(part + ": " + std::strerror(errno));
    }
    const std::pair<std::string, std::string> files[] = {{dir + "/board.gbr", BoardGerber(board)},
                                                         {dir + "/board.drl", BoardExcellon(board)}};
    for (const auto &[path, text] : files) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
        // Closing before the test makes a failure to flush the buffered text show in the stream's
        // state.
        f.close();
        if (!f)
            return fail(path + ": cannot be written");
    }
    return true;
}

} // namespace zrmsim
