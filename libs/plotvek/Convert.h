// The conversions behind the exported functions, on text in memory.
#pragma once

#include "Excellon.h"
#include "Raster.h"

#include <string>
#include <string_view>

namespace plotvek {

struct Raster {
    Bitmap bitmap;
    Frame frame;
    int holes = 0;
    Warnings warnings; // what the reader assumed or skipped
};

constexpr double kMaxDpi = 100000;

// Both throw Failure with the result code.
// `folder`: where the Gerber text was read from (for include files), or null.
Raster rasterGerber(std::string_view text, double dpi, const Limits &limits, const std::string *folder = nullptr);
Raster rasterExcellon(std::string_view text, double dpi, const ExcellonOptions &options, double margin, bool invert,
                      const Limits &limits);

// Reads a whole file; throws Failure(CannotOpenFile) or Failure(MemoryError).
std::string readFile(const char *path, const Limits &limits);

} // namespace plotvek
