/* A hole-search library that lacks DeepSearchAll: the program must bind none of it. */
#include <stdbool.h>
#include <stdint.h>

/* Takes any path and returns 0, leaving an empty message if there is room for the terminator. */
__attribute__((visibility("default"))) int32_t InitDeepEngine(const char *path, char *message, int32_t size)
{
    (void)path;
    if (message && size > 0)
        message[0] = 0;
    return 0;
}

/* Exported like InitDeepEngine, so a lookup by name finds both. Finds no hole and leaves x, y and
   confidence unwritten. */
__attribute__((visibility("default"))) bool DeepSearchHole(const uint8_t *pixels, int32_t width, int32_t height,
                                                           int32_t stride, double threshold, double *x, double *y,
                                                           double *confidence)
{
    (void)pixels, (void)width, (void)height, (void)stride, (void)threshold, (void)x, (void)y, (void)confidence;
    return false;
}
