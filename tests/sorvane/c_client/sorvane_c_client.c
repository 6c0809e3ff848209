/* A C caller that knows only sorvane.h and korelin.h.
 *
 *   sorvane_c_client MODEL.onnx [LIBRARY]
 *
 * Loads libsorvane.so (by default from this program's folder) with dlopen and
 * binds its three functions by name, installs MODEL (a brightness-grid detector
 * of 16-pixel cells) and finds a white square in a 24-bit bottom-up frame; then
 * draws a noisy dark disc into a korelin matrix and snaps to it. Exit status 0
 * on success. */
#define _GNU_SOURCE
#include "korelin.h"
#include "sorvane.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t (*InitFn)(const char *, char *, int32_t);
typedef bool (*HoleFn)(const uint8_t *, int32_t, int32_t, int32_t, double, double *, double *, double *);
typedef bool (*AllFn)(const uint8_t *, int32_t, int32_t, int32_t, double, int32_t, THoleDetection *,
                      int32_t *);

static int failures = 0;
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            failures++;                                                                                      \
        }                                                                                                    \
    } while (0)

static void search(const char *model, const char *library)
{
    void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    CHECK(lib != NULL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return;
    }
    InitFn init = (InitFn)dlsym(lib, "InitDeepEngine");
    HoleFn hole = (HoleFn)dlsym(lib, "DeepSearchHole");
    AllFn all = (AllFn)dlsym(lib, "DeepSearchAll");
    CHECK(init && hole && all);
    if (!init || !hole || !all) {
        dlclose(lib);
        return;
    }

    /* A 640 x 480 frame: the model sees it 80 rows lower in its 640 x 640 input.
     * The square's centre (408, 168) from the top is that of the input cell
     * (25, 15); from the bottom it is at Y = 312. */
    const int32_t width = 640, height = 480, stride = 1920;
    uint8_t *frame = calloc((size_t)stride * height, 1);
    for (int32_t y = 168 - 12; y < 168 + 12; ++y)
        memset(frame + (size_t)(height - 1 - y) * stride + (408 - 12) * 3, 255, 24 * 3);

    int32_t count = -1;
    THoleDetection found[4];
    CHECK(!all(frame, width, height, stride, 0.5, 4, found, &count) && count == 0); /* no model yet */

    char message[512];
    CHECK(init(model, message, (int32_t)sizeof message) == SORVANE_OK);
    CHECK(message[0] != '\0');
    printf("%s\n", message);

    double x = 0, y = 0, confidence = 0;
    CHECK(hole(frame, width, height, stride, 0.5, &x, &y, &confidence));
    CHECK(fabs(x - 408) <= 2 && fabs(y - 312) <= 2 && confidence > 0.9 && confidence <= 1);
    CHECK(all(frame, width, height, stride, 0.5, 4, found, &count));
    CHECK(count == 1 && fabs(found[0].CenterX - 408) <= 2 && fabs(found[0].CenterY - 312) <= 2);
    CHECK(fabs(found[0].Width - 16) < 0.01 && fabs(found[0].Height - 16) < 0.01);

    CHECK(init("/nonexistent/model.onnx", message, (int32_t)sizeof message) != SORVANE_OK);
    CHECK(!hole(frame, width, height, stride, 0.5, &x, &y, &confidence));
    free(frame);
    dlclose(lib);
}

/* A dark disc of radius 14 at (121.3, 87.6) in a light 240 x 320 frame with
 * noise: snapped within 1 pixel. */
static void snap(void)
{
    void *m = CreateMat(240, 320, KORELIN_MAT_GREY);
    TMatInfo info;
    CHECK(m != NULL && GetMatInfo(m, &info));
    if (!m)
        return;
    unsigned state = 12345;
    for (int32_t y = 0; y < info.Rows; ++y) {
        uint8_t *row = GetMatData(m) + (int64_t)info.Step * y;
        for (int32_t x = 0; x < info.Cols; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = (int)((state >> 16) % 61) - 30;
            const double dx = x - 121.3, dy = y - 87.6;
            const int v = (dx * dx + dy * dy <= 14 * 14 ? 40 : 200) + noise;
            row[x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    int32_t x = -1, y = -1;
    CHECK(SnapToCameraHole(m, &x, &y, 5, 20, 8, 30) != 0);
    CHECK(abs(x - 121) <= 1 && abs(y - 88) <= 1);
    ReleaseMat(m);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODEL.onnx [LIBRARY]\n", argv[0]);
        return 2;
    }
    char library[4096];
    if (argc > 2) {
        snprintf(library, sizeof library, "%s", argv[2]);
    } else {
        const ssize_t n = readlink("/proc/self/exe", library, sizeof library - 32);
        if (n <= 0)
            return 2;
        library[n] = '\0';
        char *slash = strrchr(library, '/');
        strcpy(slash ? slash + 1 : library, "libsorvane.so");
    }
    search(argv[1], library);
    snap();
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
