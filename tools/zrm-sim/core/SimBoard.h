#pragma once
// The board under the simulated camera: its geometry (copper pads and traces,
// drilled holes, the three marker pads), its picture at a resolution, and the
// Gerber copper layer and Excellon drill file written from the same geometry.
//
// Board coordinates are millimetres from the board's lower-left corner, Y up.
// The picture has its rows top first: board point (u, v) lies at picture pixel
// (u * dpi / 25.4, height - v * dpi / 25.4), measured from the picture's
// top-left corner (pixel centres at .5). A pixel belongs to a feature when its
// centre lies inside it, as the rasteriser of the program draws them.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace zrmsim
{

struct BoardPad {
    double x = 0, y = 0; // centre, mm
    double w = 0, h = 0; // round pads: w is the diameter and h is 0
    bool round() const { return h <= 0; }
};

struct BoardTrace {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width = 0;
};

struct BoardHole {
    double x = 0, y = 0;
    double diameter = 0;
};

struct BoardGeometry {
    double width = 0, height = 0; // mm
    std::vector<BoardPad> pads;   // the markers included
    std::vector<BoardTrace> traces;
    std::vector<BoardHole> holes; // each inside a round pad
    // The marker pads in the order left-bottom, right-bottom, left-top (indexes into pads).
    std::vector<std::size_t> markers;
};

struct BoardSpec {
    double width = 80, height = 60; // mm
};

// A board of footprints (through-hole rows, vias, surface pads), traces between
// them and three marker pads near three corners. Always the same for one size.
BoardGeometry GenerateBoard(const BoardSpec &spec);

// Colours of the picture (RGB).
struct BoardColours {
    std::uint32_t substrate = 0x1E5A2A;
    std::uint32_t copper = 0xD2A04A;
    std::uint32_t hole = 0x141414;
};

// The board's picture at dpi (24-bit RGB), or a null image when it would exceed maxPixels.
QImage RenderBoard(const BoardGeometry &board, double dpi, const BoardColours &colours = BoardColours(),
                   std::int64_t maxPixels = 200'000'000);

// Writes DIR/board.gbr (copper, RS-274X, mm) and DIR/board.drl (Excellon, metric),
// creating DIR when needed; false with the reason.
bool ExportBoard(const BoardGeometry &board, const std::string &dir, std::string *error);
std::string BoardGerber(const BoardGeometry &board);
std::string BoardExcellon(const BoardGeometry &board);

} // namespace zrmsim
