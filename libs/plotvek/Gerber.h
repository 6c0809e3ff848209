// Gerber RS-274X reader: turns a Gerber layer into a drawing in device units.
#pragma once

#include "Drawing.h"

#include <string_view>

namespace plotvek {

// Device units are output pixels at `dpi`, relative to the file's origin, y up.
// Throws Failure (GerberError for malformed input, NotImplemented for image
// transforms that are not supported, MemoryError past the object limit).
Drawing parseGerber(std::string_view text, double dpi, const Limits &limits);

} // namespace plotvek
