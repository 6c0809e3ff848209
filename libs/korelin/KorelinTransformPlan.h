/* korelin: the plan of the affine correction (ProcessTransformWithMat), header-only.
 *
 * The library and its callers compute the same plan from the same inputs, so a
 * caller can name the size of the print image, and refuse it, before anything is
 * allocated. Plain C (C99 and C++).
 *
 * Coordinates. A calibration pixel is (column, row), the row counted from the
 * bottom (matrix row 0 is the bottom row); pixel centres sit on whole numbers.
 * A machine position is (X, Y) in the controller's units of each axis. The three
 * marker pairs (points->A image pixels, points->B machine positions of LB, RB, LT)
 * fix the affine map
 *     machine = L * pixel + t,   L = [[a, b], [c, d]].
 *
 * The transform result (TTransformationResult):
 *   scaleX          machine X units per calibration pixel: |(a, b)|, the length of
 *                   L's first row (a rotation does not change it);
 *   scaleY          machine Y units per calibration pixel: |(c, d)|;
 *   scaleYtoXRatio  scaleY / scaleX. A print row spaces `ratio` machine Y units, a
 *                   print column one machine X unit, so a print pixel covers as much
 *                   board along Y as along X;
 *   shiftX, shiftY  print pixel (x, r), r counted from the bottom, with F the factor of
 *                   the interpolation code, lies at the machine position
 *                       X = x / F - shiftX,   Y = (r / F - shiftY) * ratio
 *                   (that is TMarkerSet::GetCameraX/GetCameraY with ScaleImage = F).
 *                   shiftX = -floor(min X), shiftY = -floor(min Y / ratio) over the
 *                   calibration image's corner pixels, so column 0 and row 0 hold
 *                   the image's lowest X and Y; both are whole numbers, exact in
 *                   single precision up to 2^24;
 *   angleRotation   degrees, counter-clockwise with Y up: the direction of the
 *                   image's horizontal axis on the board, atan2(c / ratio, a);
 *   horAngle        degrees: the tilt of the image's vertical axis from the machine's
 *                   Y axis, atan2(-b, d / ratio). Equal to angleRotation for a
 *                   rotation; their difference is the shear between the markers.
 *   A mirrored set of markers (negative determinant) is a valid map: the print
 *   image is mirrored back.
 *
 * Interpolation codes: 1..4 enlarge by the code (factor F = code), -2..-12 reduce
 * (F = 1 / -code), 0 acts as 1; any other code is refused.
 *
 * The print image: Cols = floor((max X + shiftX) * F) + 1 columns and
 * Rows = floor((max Y / ratio + shiftY) * F) + 1 rows. For factors 2..4 Cols is
 * rounded up to a multiple of the factor (white columns on the right), so the
 * print start's width field times its scale byte is the stream's row length.
 * Every print pixel samples the calibration image bilinearly at the pixel the map
 * gives (Map below); a point outside the calibration image is white (255).
 */
#ifndef KORELIN_TRANSFORM_PLAN_H
#define KORELIN_TRANSFORM_PLAN_H

#include "korelin.h"

#include <math.h>
#include <stdbool.h>
#include <stdint.h>

typedef struct TKorelinTransformPlan {
    double Factor; /* print pixels per machine X unit */
    /* Print pixel (x, r) to calibration pixel (col, row):
     *   col = Map[0] * x + Map[1] * r + Map[2],  row = Map[3] * x + Map[4] * r + Map[5] */
    double Map[6];
    int64_t Cols; /* size of the print image */
    int64_t Rows;
    TTransformationResult Result;
} TKorelinTransformPlan;

/* The factor of an interpolation code; false for a code that is not 0, 1..4 or -2..-12. */
static inline bool KorelinInterpolationFactor(int32_t code, double *factor)
{
    if (code == 0)
        code = 1;
    if (code >= 1 && code <= 4) {
        *factor = (double)code;
        return true;
    }
    if (code <= -2 && code >= -12) {
        *factor = 1.0 / (double)(-code);
        return true;
    }
    return false;
}

/* Why a plan cannot be made (KorelinPlanTransformStatus). */
typedef enum TKorelinPlanStatus {
    KORELIN_PLAN_OK = 0,
    KORELIN_PLAN_BAD_ARGUMENTS = 1, /* NULL arguments or a size not above 0 */
    KORELIN_PLAN_BAD_CODE = 2,      /* an interpolation code that is not 0, 1..4 or -2..-12 */
    KORELIN_PLAN_ON_ONE_LINE = 3,   /* image or machine points on one line (or coinciding) */
    KORELIN_PLAN_NOT_FINITE = 4,    /* the map or the image's extent is not finite */
    KORELIN_PLAN_TOO_LARGE = 5      /* a print image of more than INT32_MAX columns or rows */
} TKorelinPlanStatus;

/* The plan for a cols x rows calibration image, or why there is none. On any
 * status but KORELIN_PLAN_OK *plan is untouched, except that with
 * KORELIN_PLAN_TOO_LARGE plan->Cols and plan->Rows hold the size the image would
 * have (each at most INT64_MAX). */
static inline TKorelinPlanStatus KorelinPlanTransformStatus(int32_t cols, int32_t rows, const TAix *points,
                                                            int32_t interpolX, TKorelinTransformPlan *plan)
{
    double f, a, b, c, d, tx, ty, det, sx, sy, ratio, minX, maxX, minY, maxY;
    double i00, i01, i10, i11, ex, ey, shiftX, shiftY, outCols, outRows;
    double ax1, ay1, ax2, ay2, bx1, by1, bx2, by2, detA, detB;
    int k;
    if (!points || !plan || cols <= 0 || rows <= 0)
        return KORELIN_PLAN_BAD_ARGUMENTS;
    if (!KorelinInterpolationFactor(interpolX, &f))
        return KORELIN_PLAN_BAD_CODE;
    /* The marker vectors LB->RB and LB->LT in the image and on the machine. */
    ax1 = (double)points->A.RB.X - points->A.LB.X;
    ay1 = (double)points->A.RB.Y - points->A.LB.Y;
    ax2 = (double)points->A.LT.X - points->A.LB.X;
    ay2 = (double)points->A.LT.Y - points->A.LB.Y;
    bx1 = (double)points->B.RB.X - points->B.LB.X;
    by1 = (double)points->B.RB.Y - points->B.LB.Y;
    bx2 = (double)points->B.LT.X - points->B.LB.X;
    by2 = (double)points->B.LT.Y - points->B.LB.Y;
    detA = ax1 * ay2 - ax2 * ay1;
    detB = bx1 * by2 - bx2 * by1;
    if (detA == 0.0 || detB == 0.0)
        return KORELIN_PLAN_ON_ONE_LINE;
    /* L = [B1 B2] * [A1 A2]^-1 */
    a = (bx1 * ay2 - bx2 * ay1) / detA;
    b = (bx2 * ax1 - bx1 * ax2) / detA;
    c = (by1 * ay2 - by2 * ay1) / detA;
    d = (by2 * ax1 - by1 * ax2) / detA;
    tx = (double)points->B.LB.X - (a * points->A.LB.X + b * points->A.LB.Y);
    ty = (double)points->B.LB.Y - (c * points->A.LB.X + d * points->A.LB.Y);
    det = a * d - b * c;
    sx = sqrt(a * a + b * b);
    sy = sqrt(c * c + d * d);
    if (!isfinite(det) || !isfinite(sx) || !isfinite(sy) || !isfinite(tx) || !isfinite(ty))
        return KORELIN_PLAN_NOT_FINITE;
    if (det == 0.0 || !(sx > 0.0) || !(sy > 0.0))
        return KORELIN_PLAN_ON_ONE_LINE;
    ratio = sy / sx;
    if (!isfinite(ratio) || !(ratio > 0.0))
        return KORELIN_PLAN_NOT_FINITE;
    /* The corner pixels on the machine, Y in rows of `ratio` units. */
    minX = minY = INFINITY;
    maxX = maxY = -INFINITY;
    for (k = 0; k < 4; ++k) {
        const double px = (k & 1) ? (double)cols - 1.0 : 0.0;
        const double py = (k & 2) ? (double)rows - 1.0 : 0.0;
        const double mx = a * px + b * py + tx;
        const double my = (c * px + d * py + ty) / ratio;
        minX = mx < minX ? mx : minX;
        maxX = mx > maxX ? mx : maxX;
        minY = my < minY ? my : minY;
        maxY = my > maxY ? my : maxY;
    }
    if (!isfinite(minX) || !isfinite(maxX) || !isfinite(minY) || !isfinite(maxY))
        return KORELIN_PLAN_NOT_FINITE;
    /* Whole-number shifts, taken as single precision holds them: the map uses the
     * very values the conversions will widen. */
    shiftX = (double)(float)(-floor(minX));
    shiftY = (double)(float)(-floor(minY));
    outCols = floor((maxX + shiftX) * f + 1e-9) + 1.0;
    outRows = floor((maxY + shiftY) * f + 1e-9) + 1.0;
    if (!(outCols >= 1.0) || !(outRows >= 1.0))
        return KORELIN_PLAN_NOT_FINITE;
    if (f >= 2.0)
        outCols = ceil(outCols / f) * f;
    if (outCols > 2147483647.0 || outRows > 2147483647.0) {
        /* 2^63 is the first double above INT64_MAX. */
        plan->Cols = outCols >= 9223372036854775808.0 ? INT64_MAX : (int64_t)outCols;
        plan->Rows = outRows >= 9223372036854775808.0 ? INT64_MAX : (int64_t)outRows;
        return KORELIN_PLAN_TOO_LARGE;
    }
    /* Print (x, r) -> machine m = (x / F - shiftX, (r / F - shiftY) * ratio)
     *                -> pixel L^-1 * (m - t). */
    i00 = d / det;
    i01 = -b / det;
    i10 = -c / det;
    i11 = a / det;
    ex = -shiftX - tx;
    ey = -shiftY * ratio - ty;
    plan->Factor = f;
    plan->Map[0] = i00 / f;
    plan->Map[1] = i01 * ratio / f;
    plan->Map[2] = i00 * ex + i01 * ey;
    plan->Map[3] = i10 / f;
    plan->Map[4] = i11 * ratio / f;
    plan->Map[5] = i10 * ex + i11 * ey;
    plan->Cols = (int64_t)outCols;
    plan->Rows = (int64_t)outRows;
    plan->Result.scaleX = sx;
    plan->Result.scaleY = sy;
    plan->Result.shiftX = (float)shiftX;
    plan->Result.shiftY = (float)shiftY;
    plan->Result.scaleYtoXRatio = ratio;
    plan->Result.angleRotation = atan2(c / ratio, a) * (180.0 / 3.14159265358979323846);
    plan->Result.horAngle = atan2(-b, d / ratio) * (180.0 / 3.14159265358979323846);
    return KORELIN_PLAN_OK;
}

/* The plan for a cols x rows calibration image; false, with *plan untouched, when
 * KorelinPlanTransformStatus gives any status but KORELIN_PLAN_OK. */
static inline bool KorelinPlanTransform(int32_t cols, int32_t rows, const TAix *points, int32_t interpolX,
                                        TKorelinTransformPlan *plan)
{
    TKorelinTransformPlan made;
    if (!plan || KorelinPlanTransformStatus(cols, rows, points, interpolX, &made) != KORELIN_PLAN_OK)
        return false;
    *plan = made;
    return true;
}

#endif
