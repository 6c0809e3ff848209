/* korelin: image matrices over OpenCV, for the plotter program.
 *
 * A matrix is an opaque handle made by CreateMat (or handed out by a library
 * call) and freed by ReleaseMat; every handle a caller receives is released by
 * that caller, on failure paths too. Matrices hold 8-bit samples:
 *   type 0  - 1 channel (grey)              (OpenCV CV_8UC1)
 *   type 16 - 3 channels, bytes B, G, R      (CV_8UC3)
 *   type 24 - 4 channels, bytes B, G, R, A   (CV_8UC4)
 * Row i of a matrix starts at GetMatData(m) + Step * i bytes; compute that
 * offset in 64-bit arithmetic (Step * i can exceed 2^31).
 *
 * All integers are signed 32-bit, Booleans one byte. No function throws; a
 * failure is a false, zero or NULL result.
 */
#ifndef KORELIN_H
#define KORELIN_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KORELIN_API __attribute__((visibility("default")))
#else
#define KORELIN_API
#endif

#define KORELIN_MAT_GREY 0
#define KORELIN_MAT_BGR 16
#define KORELIN_MAT_BGRA 24

#ifdef __cplusplus
extern "C" {
#endif

/* The layout of a matrix. */
typedef struct TMatInfo {
    int32_t Cols;     /* pixels per row */
    int32_t Rows;     /* rows */
    int32_t Step;     /* bytes from one row to the next */
    int32_t Channels; /* 1, 3 or 4 */
} TMatInfo;

/* The three marker points, left-bottom, right-bottom and left-top. */
typedef struct TPos {
    int32_t X;
    int32_t Y;
} TPos;
typedef struct TMarker {
    TPos LB;
    TPos RB;
    TPos LT;
} TMarker;
/* A: the points in the image, B: the same points in machine positions. */
typedef struct TAix {
    TMarker A;
    TMarker B;
} TAix;

/* What the affine correction found. */
typedef struct TTransformationResult {
    double scaleX;
    double scaleY;
    float shiftX;
    float shiftY;
    double scaleYtoXRatio;
    double angleRotation;
    double horAngle;
} TTransformationResult;

#ifdef __cplusplus
static_assert(sizeof(bool) == 1, "korelin passes Booleans as one byte");
static_assert(sizeof(TMatInfo) == 16, "TMatInfo is four int32");
static_assert(sizeof(TAix) == 48, "TAix is twelve int32");
static_assert(sizeof(TTransformationResult) == 48, "TTransformationResult layout");
#else
_Static_assert(sizeof(bool) == 1, "korelin passes Booleans as one byte");
_Static_assert(sizeof(TMatInfo) == 16, "TMatInfo is four int32");
_Static_assert(sizeof(TAix) == 48, "TAix is twelve int32");
_Static_assert(sizeof(TTransformationResult) == 48, "TTransformationResult layout");
#endif

/* A rows x cols matrix of the type, all samples 0. NULL when rows or cols is
 * <= 0, the type is not 0, 16 or 24, or the matrix would exceed the image cap
 * (2^31 pixels or more, or more bytes than the share of the available memory
 * one image may take); nothing is allocated then. */
KORELIN_API void *CreateMat(int32_t rows, int32_t cols, int32_t type);

/* Fills *info; false for a NULL matrix or info. */
KORELIN_API bool GetMatInfo(void *m, TMatInfo *info);

/* The address of row 0; NULL for a NULL matrix. */
KORELIN_API uint8_t *GetMatData(void *m);

/* Frees a matrix; NULL is ignored. */
KORELIN_API void ReleaseMat(void *m);

/* The affine correction of the print image: in is the 8-bit grey calibration
 * image (bottom row first), points the three marker pairs, interpolX the
 * interpolation code (1..4 enlarge, -2..-12 reduce, 0 acts as 1). True with *out
 * set to the print image (8-bit grey, bottom row first) and *result filled; the
 * map, the result's fields and the print image's size are documented, and
 * computed for callers, in KorelinTransformPlan.h. False, with *out NULL and
 * *result untouched, for another matrix type, another code, markers on one line,
 * a print image over the image cap (refused before it is allocated) or a lack of
 * memory. */
KORELIN_API bool ProcessTransformWithMat(void *in, void **out, const TAix *points,
                                         TTransformationResult *result, int32_t interpolX);

/* The thickness and noise effects on an 8-bit matrix of 1, 3 or 4 channels, dark
 * features on light. params:
 *   [0], [1]  X and Y thickness p (the operator's thickness negated): p < 0 grows
 *             the dark features by |p| pixels on each side along that axis, p > 0
 *             shrinks them as much, 0 leaves them; |p| <= 1000;
 *   [2]       noise reduction 0..5: index i > 0 takes the median over a square of
 *             3, 5, 7, 9 or 11 pixels and then every sample back to 0 or 255
 *             (>= 128 is 255); 0 does nothing;
 *   [3]       1 (reserved, not read).
 * Thickness X, then Y, then the noise reduction; the image's edges continue
 * their outermost pixels. True with *out of the same size and layout (in is not
 * changed). False, with *out NULL, for other parameters, another matrix type, a
 * result over the image cap or a lack of memory. */
KORELIN_API bool ImageOptimizationWithMat(void *in, void **out, const int32_t params[4]);

/* The centre of the pad nearest the middle of an 8-bit grey crop (1 channel,
 * top row first), in crop pixels.
 *   - dark means grey <= 128; light holes inside a dark region (drilled pads)
 *     count as part of it;
 *   - the dark region under the crop's centre pixel (cols / 2, rows / 2), else
 *     the one with the dark pixel nearest that centre, is taken;
 *   - the result is its deepest point: the middle of the pixels farthest from
 *     any light pixel (the edge of the crop is not a boundary, so a trace
 *     running out of the crop does not pull the point off the pad);
 *   - rows and columns along the crop's edges that are dark from end to end
 *     are the fill of a crop that reaches past the image, and no pad.
 * False, with *x and *y untouched, for an empty (all light) crop, an all-dark
 * crop, a crop whose only dark pixels are that edge fill, a matrix that is not
 * 1-channel 8-bit, or NULL arguments. */
KORELIN_API bool SnapToGerberPad(void *m, int32_t *x, int32_t *y);

/* The drilled hole nearest the centre of an 8-bit grey camera frame (1 channel,
 * top row first): non-zero with (*x, *y) its centre when one was found.
 *   - the frame is median-blurred with blurKernel (odd, 1..255; 1: no blur);
 *   - circles are found by the Hough gradient method (Canny edges at 100 and
 *     50): threshold is the accumulator threshold (the votes a centre needs,
 *     >= 1), minRadius..maxRadius the radius range (0 <= minRadius,
 *     1 <= maxRadius, minRadius <= maxRadius); centres lie at least
 *     2 * minRadius apart;
 *   - a circle is only a candidate: it leads to a hole when its dark region
 *     (the pixels below Otsu's level in a window of 1.5 radii around it, the
 *     connected part under its centre, else the one that fills most of it
 *     and at least a quarter) is closed within that window, its size (the
 *     radius of a disc of its area) lies within 0.8 minRadius .. 1.25
 *     maxRadius, and around its centroid the inside (0.7 of that radius) is
 *     darker than the ring just outside in each of the ring's eight sectors,
 *     by at least 24 grey levels and three times the inside's spread. The
 *     hole's centre is that centroid (steadier than the Hough centre on noisy
 *     frames). The circle of a pad around a hole leads to the hole; a light
 *     disc (a pad), a circle on the edge of a trace, a spot of noise, a circle
 *     inside a larger dark region or a ring reaching past the frame leads to
 *     none;
 *   - the candidate nearest the frame's centre (cols / 2, rows / 2) that
 *     leads to a hole wins (the 1000 nearest are looked at);
 *   - the centre is rounded to whole pixels, halves to the even neighbour.
 * 0, with *x and *y untouched, when no hole is found, for a matrix that is
 * not 1-channel 8-bit, for arguments outside the ranges above, or NULL
 * arguments. */
KORELIN_API int32_t SnapToCameraHole(void *m, int32_t *x, int32_t *y, int32_t blurKernel, int32_t threshold,
                                     int32_t minRadius, int32_t maxRadius);

#ifdef __cplusplus
}
#endif

#endif
