/*
 * Maps a list index to a signed scale code, and the code to a factor and a short name.
 */
#include "InterpolationUtils.h"

namespace zrm
{

int32_t InterpolationCodeFromIndex(int index)
{
    if (index >= 0 && index <= 3)
        return 4 - index;
    // Index 4 gives -2 and index 14 gives -12; the shift skips -1, which would scale by 1 just as
    // code 1 does.
    if (index >= 4 && index < kInterpolationItems)
        return -(index - 2);
    return 0;
}

double InterpolationFactor(int32_t code)
{
    if (code > 0)
        return double(code);
    if (code < 0)
        return 1.0 / -double(code);
    return 1.0;
}

QString InterpolationName(int32_t code)
{
    if (code >= 1 && code <= 4)
        return QStringLiteral("X%1").arg(code);
    if (code <= -2 && code >= -12)
        return QStringLiteral("D%1").arg(-code);
    return QString();
}

} // namespace zrm
