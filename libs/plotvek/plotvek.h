/* plotvek: Gerber RS-274X and Excellon rasteriser.
 *
 * Both functions write a 1-bit BMP at outputPath: the drawing black (palette
 * index 0) on white, 1 pixel = 1/dpi inch, no anti-aliasing. The image spans the
 * drawing's bounding box snapped outward to a pixel grid anchored at the file's
 * coordinate origin, so layers of one board rendered at one dpi line up exactly.
 * *offsetX, *offsetY receive the pixel position of that origin in the image
 * (x from the left edge, y from the top edge; either may lie outside the image).
 * Paths are UTF-8. The result is 0 on success, else one of the codes below;
 * the out values are 0 unless the call succeeds. plotvekLastWarnings tells what
 * a successful call had to assume.
 */
#ifndef PLOTVEK_H
#define PLOTVEK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define PLOTVEK_API __attribute__((visibility("default")))
#else
#define PLOTVEK_API
#endif

#define PLOTVEK_OK 0
#define PLOTVEK_CANNOT_OPEN_FILE 2       /* the input cannot be read */
#define PLOTVEK_GERBER_ERROR 3           /* malformed Gerber input */
#define PLOTVEK_INVALID_PARAMETERS 4     /* dpi <= 0 or above 100000, bad option, null pointer */
#define PLOTVEK_NO_IMAGE 5               /* the file draws nothing */
#define PLOTVEK_MEMORY_ERROR 6           /* the image (or the parsed drawing) exceeds the memory limit */
#define PLOTVEK_OUTPUT_ERROR 7           /* the BMP cannot be written */
#define PLOTVEK_EXCELLON_ERROR 9         /* malformed Excellon input */
#define PLOTVEK_NOT_IMPLEMENTED 10       /* a construct or option value this library does not render */
#define PLOTVEK_UNKNOWN_ERROR 9999

#ifdef __cplusplus
extern "C" {
#endif

/* reserved1..reserved7 must hold their neutral values 0, 0, 0.0, false, 0.0,
 * 1.0, 1.0 (the values the program passes); any other value gives code 10. */
PLOTVEK_API int32_t processGerber(double dpi, int32_t reserved1, int32_t reserved2, double reserved3, bool reserved4,
                                  double reserved5, double reserved6, double reserved7, const char *outputPath,
                                  const char *inputPath, int32_t *offsetX, int32_t *offsetY);

/* useMetricFormat: units of a file that states none (false: inch).
 * contourMargin: white border, in pixels, added on every side of the holes'
 *   bounding box (rounded half to even; >= 0); with invertPolarity it is black.
 * invertPolarity: white holes on black.
 * uniformDrills: every hole, slot and route drawn with uniformDrillDiameter
 *   (millimetres when uniformDrillsMillimeters, else inch; must then be > 0).
 * reserved1..reserved3 must be 0.0, 1.0, 1.0; any other value gives code 10.
 * *drillCount: hits, slots and routed paths (one per tool-down path). */
PLOTVEK_API int32_t processExcellon(double dpi, bool useMetricFormat, double contourMargin, bool invertPolarity,
                                    double reserved1, double reserved2, double reserved3, bool uniformDrills,
                                    bool uniformDrillsMillimeters, double uniformDrillDiameter,
                                    const char *outputPath, const char *inputPath, int32_t *drillCount,
                                    int32_t *offsetX, int32_t *offsetY);

/* What the last successful processGerber or processExcellon call of the calling
 * thread assumed or skipped, for the operator: one line per warning, lines
 * separated by LF, UTF-8, English; "" when there was nothing to say or the call
 * failed. For example "digit format not stated; read as 2.4 inch" for a drill
 * file that states no digit format, or "line 7: stray block 'G01X5' skipped".
 * Valid until the thread's next call of either function; never NULL. */
PLOTVEK_API const char *plotvekLastWarnings(void);

#ifdef __cplusplus
}
#endif

#endif
