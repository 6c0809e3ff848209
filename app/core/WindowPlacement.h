#pragma once
// Where a window restored from the settings goes on the screen.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace zrm
{

// The window's geometry (without its frame) that keeps the whole window, with
// the frame the desktop draws around it, inside the screen's available area:
// a window past an edge is moved in, one larger than the area is then shrunk to
// it, but never below its minimum size (the top left corner, with the title bar,
// stays inside then). A window that fits comes back as it is.
QRect FitWindowIntoArea(const QRect &geometry, const QMargins &frame, const QSize &minimum,
                        const QRect &area);

} // namespace zrm
