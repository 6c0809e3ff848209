// Excellon drill file reader: holes, slots and routed paths as a drawing.
#pragma once

#include "Drawing.h"

#include <string_view>

namespace plotvek {

struct ExcellonOptions {
    bool metricByDefault = false;   // units of a file that states none
    bool uniform = false;           // every hole drawn with `uniformDiameter`
    bool uniformInMillimetres = true;
    double uniformDiameter = 0;     // mm, or inch when !uniformInMillimetres
};

struct ExcellonDrawing {
    Drawing drawing;
    int holes = 0; // hits, slots and routed paths (one per tool-down path)
};

// Device units are output pixels at `dpi`, relative to the file's origin, y up.
// Throws Failure (ExcellonError for malformed input, MemoryError past the limits).
ExcellonDrawing parseExcellon(std::string_view text, double dpi, const ExcellonOptions &options,
                              const Limits &limits);

} // namespace plotvek
