/*
 * Derives the three density figures from two edit texts and formats them for display.
 */
#include "DotDensity.h"

#include "Format.h"
#include "IniFile.h"

#include <cmath>

namespace zrm
{

std::optional<TDotDensity> DotDensityFromEdits(const QString &dots, const QString &micrometres)
{
    double n = 0, l = 0;
    // Infinity would pass the test against 0, and NaN makes every comparison false, so both need
    // isfinite.
    if (!ParseIniFloat(dots, &n) || !ParseIniFloat(micrometres, &l) || !std::isfinite(n) ||
        !std::isfinite(l) || n <= 0 || l <= 0)
        return std::nullopt;
    TDotDensity d;
    // 600 dots over 25400 micrometres give 42.33 um per dot, 23.62 steps per mm and 600 dpi.
    d.UmPerDot = l / n;
    d.StepsPerMm = n / l * 1000.0;
    d.Dpi = n * 25400.0 / l;
    return d;
}

QString UmPerDotText(const TDotDensity &d)
{
    return Format(QStringLiteral("%g"), {d.UmPerDot});
}

QString StepsPerMmText(const TDotDensity &d)
{
    return Format(QStringLiteral("%g"), {d.StepsPerMm});
}

QString DpiText(const TDotDensity &d)
{
    return Format(QStringLiteral("%g"), {d.Dpi});
}

} // namespace zrm
