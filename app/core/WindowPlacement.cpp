#include "WindowPlacement.h"

#include <algorithm>

namespace zrm
{

namespace
{

// One axis: the start and length of the window (frame included) within the
// area's start and length; a length shrunk to the area not below the minimum.
void fitAxis(int &start, int &length, int minimum, int areaStart, int areaLength)
{
    if (length > areaLength)
        length = std::max(areaLength, std::min(minimum, length));
    if (start + length > areaStart + areaLength)
        start = areaStart + areaLength - length;
    start = std::max(start, areaStart);
}

} // namespace

QRect FitWindowIntoArea(const QRect &geometry, const QMargins &frame, const QSize &minimum, const QRect &area)
{
    if (!geometry.isValid() || !area.isValid())
        return geometry;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    int x = geometry.x() - frame.left();
    int y = geometry.y() - frame.top();
    int width = geometry.width() + frameWidth;
    int height = geometry.height() + frameHeight;
    fitAxis(x, width, std::max(minimum.width(), 0) + frameWidth, area.x(), area.width());
    fitAxis(y, height, std::max(minimum.height(), 0) + frameHeight, area.y(), area.height());
    return {x + frame.left(), y + frame.top(), width - frameWidth, height - frameHeight};
}

} // namespace zrm
