/* sorvane: neural hole search over OpenCV dnn, for the plotter program.
 *
 * The program loads libsorvane.so at run time from its own folder and binds the
 * three functions below by name. A model (an ONNX file, see README.md for what
 * it must look like) is installed by InitDeepEngine; the searches then run it on
 * a camera frame. Before a successful InitDeepEngine, and after a failed one,
 * the searches find nothing.
 *
 * Frames are 24-bit bottom-up bitmaps: Height rows of Stride bytes, the bottom
 * row first, each pixel the bytes blue, green, red; Stride is at least
 * 3 * Width rounded up to a multiple of 4. Positions are in frame pixels, X from
 * the left edge, Y from the bottom edge.
 *
 * All integers are signed 32-bit, Booleans one byte. The functions may be called
 * from several threads at once. No function throws.
 */
#ifndef SORVANE_H
#define SORVANE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SORVANE_API __attribute__((visibility("default")))
#else
#define SORVANE_API
#endif

/* InitDeepEngine results. */
#define SORVANE_OK 0
#define SORVANE_BAD_ARGUMENT 1 /* no model path */
#define SORVANE_NO_FILE 2      /* no file at the path */
#define SORVANE_BAD_MODEL 3    /* the file is not a model OpenCV can read */
#define SORVANE_BAD_OUTPUT 4   /* the model does not run, or its output has an unknown layout */
#define SORVANE_FAILURE 9      /* anything else (out of memory) */

#ifdef __cplusplus
extern "C" {
#endif

/* One hole found: its centre, box size and confidence. */
typedef struct THoleDetection {
    float CenterX;    /* pixels from the left edge */
    float CenterY;    /* pixels from the bottom edge */
    float Width;      /* box width, pixels */
    float Height;     /* box height, pixels */
    float Confidence; /* 0 to 1 */
} THoleDetection;

#ifdef __cplusplus
static_assert(sizeof(bool) == 1, "sorvane passes Booleans as one byte");
static_assert(sizeof(THoleDetection) == 20, "THoleDetection is five floats");
#else
_Static_assert(sizeof(bool) == 1, "sorvane passes Booleans as one byte");
_Static_assert(sizeof(THoleDetection) == 20, "THoleDetection is five floats");
#endif

/* Reads the model at modelPath (UTF-8), test-runs it and, when its output has a
 * known layout, installs it in place of the previous one: SORVANE_OK. Any other
 * result leaves no model installed. In both cases a zero-terminated message for
 * the operator is written to message, cut to messageSize bytes with the
 * terminator (whole characters only); nothing is written when message is NULL
 * or messageSize <= 0. */
SORVANE_API int32_t InitDeepEngine(const char *modelPath, char *message, int32_t messageSize);

/* The best hole of DeepSearchAll: true with *x, *y (Y from the bottom) and
 * *confidence set; false, with the outputs untouched, when nothing was found,
 * no model is installed or an argument is bad (NULL pointers, width or height
 * <= 0, stride too small, threshold not a number). */
SORVANE_API bool DeepSearchHole(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                                double threshold, double *x, double *y, double *confidence);

/* Every hole with a confidence of at least threshold (0.01 to 1), overlapping
 * boxes merged, best first: the first min(found, maxCount) go to detections and
 * their number to *count. *count is 0 (when count is not NULL) for no model, a
 * bad argument (as above, or maxCount <= 0, detections NULL) or nothing found.
 * True when at least one hole was found. */
SORVANE_API bool DeepSearchAll(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                               double threshold, int32_t maxCount, THoleDetection *detections,
                               int32_t *count);

#ifdef __cplusplus
}
#endif

#endif
