// Gerber RS-274X reader: turns a Gerber layer into a drawing in device units.
#pragma once

#include "Drawing.h"

#include <string_view>

namespace plotvek {

// Device units are output pixels at `dpi`, relative to the file's origin, y up.
// `folder` is the folder of the file the text came from, for %IF include files
// (null: the text has no folder and includes are refused).
// Throws Failure (GerberError for malformed input, CannotOpenFile for an include
// file that cannot be read, MemoryError past the object or input limit).
Drawing parseGerber(std::string_view text, double dpi, const Limits &limits, const std::string *folder = nullptr);

} // namespace plotvek
