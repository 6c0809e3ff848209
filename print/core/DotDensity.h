#pragma once
// The X dot density from the two resolution edits: N dots (EditDPI_X) span L
// micrometres (EditDPI_MKM_X).
#include <QString>

#include <optional>

namespace zrm
{

struct TDotDensity {
    double UmPerDot = 0;   // L / N
    double StepsPerMm = 0; // N / L x 1000
    double Dpi = 0;        // N x 25400 / L
};

// The density of two edit texts; none when either is not a number or not above 0.
std::optional<TDotDensity> DotDensityFromEdits(const QString &dots, const QString &micrometres);

// The texts of LabelDPmkm_X, LabelmmD_X and LabelDPI_X: the numbers alone, as
// the captions beside them name the units in the operator's language.
QString UmPerDotText(const TDotDensity &d);
QString StepsPerMmText(const TDotDensity &d);
QString DpiText(const TDotDensity &d);

} // namespace zrm
