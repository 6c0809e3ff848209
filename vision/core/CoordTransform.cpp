/*
 * Maps camera pixels to machine positions with one linear scale per axis. The scales come from
 * CalcScale or are set directly, and MapPoint then adds the scaled pixel offset to the base
 * position. Without two usable scales MapPoint reports success but only hands back the base.
 */
#include "CoordTransform.h"

#include "Round.h"

#include <cmath>
#include <limits>

namespace zrm
{

TCoordTransform CamTransform;

namespace
{

double ratio(std::int32_t machA, std::int32_t machB, std::int32_t camA, std::int32_t camB)
{
    const std::int64_t d = std::int64_t(camB) - camA;
    if (d == 0)
        return 0.0;
    // Machine 1000 to 3000 over pixels 100 to 300 gives 10; an axis that runs the other way gives
    // a negative scale.
    return double(std::int64_t(machB) - machA) / double(d);
}

// base + Round(delta * scale) when it fits int32.
bool mapAxis(std::int32_t base, std::int32_t from, std::int32_t to, double scale, std::int32_t *out)
{
    const double product = double(std::int64_t(to) - from) * scale;
    // Anything this far is outside int32 whatever the base; the sum below stays exact.
    if (!std::isfinite(product) || std::fabs(product) > 1e10)
        return false;
    const std::int64_t target = std::int64_t(base) + Round(product);
    if (target < std::numeric_limits<std::int32_t>::min() ||
        target > std::numeric_limits<std::int32_t>::max())
        return false;
    *out = std::int32_t(target);
    return true;
}

} // namespace

void TCoordTransform::CalcScale()
{
    ScaleX = ratio(MachA.X, MachB.X, CamA.X, CamB.X);
    ScaleY = ratio(MachA.Y, MachB.Y, CamA.Y, CamB.Y);
}

bool TCoordTransform::Trained() const
{
    const auto trained = [](double s) { return s != 0.0 && std::isfinite(s); };
    return trained(ScaleX) && trained(ScaleY);
}

bool TCoordTransform::MapPoint()
{
    if (!Trained()) {
        DstPoint = DstBase;
        return true;
    }
    // Both axes go into a local pair first, so a failure on Y never leaves a new X in DstPoint.
    TIntPair target;
    if (!mapAxis(DstBase.X, SrcBase.X, SrcPoint.X, ScaleX, &target.X) ||
        !mapAxis(DstBase.Y, SrcBase.Y, SrcPoint.Y, ScaleY, &target.Y)) {
        DstPoint = DstBase;
        return false;
    }
    DstPoint = target;
    return true;
}

} // namespace zrm
