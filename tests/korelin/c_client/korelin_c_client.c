/* A C caller that knows only korelin.h: it creates matrices of every type, fills
 * them row by row through Step, reads back their layout and samples, snaps to a
 * pad it drew, checks the refusals and releases everything. Exit status 0 on
 * success. */
#include "korelin.h"
#include "KorelinTransformPlan.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            failures++;                                                                                      \
        }                                                                                                    \
    } while (0)

static uint8_t *rowOf(void *m, const TMatInfo *info, int32_t i)
{
    return GetMatData(m) + (int64_t)info->Step * (int64_t)i;
}

/* Every type: layout, zeroed samples, a pattern written and read back by row. */
static void layouts(void)
{
    const int32_t types[3] = {KORELIN_MAT_GREY, KORELIN_MAT_BGR, KORELIN_MAT_BGRA};
    const int32_t channels[3] = {1, 3, 4};
    for (int t = 0; t < 3; ++t) {
        void *m = CreateMat(7, 5, types[t]);
        CHECK(m != NULL);
        if (!m)
            continue;
        TMatInfo info;
        memset(&info, 0xAB, sizeof info);
        CHECK(GetMatInfo(m, &info));
        CHECK(info.Cols == 5 && info.Rows == 7 && info.Channels == channels[t]);
        CHECK(info.Step >= 5 * channels[t]);
        const int32_t rowBytes = 5 * channels[t];
        for (int32_t i = 0; i < info.Rows; ++i) {
            uint8_t *row = rowOf(m, &info, i);
            for (int32_t k = 0; k < rowBytes; ++k) {
                CHECK(row[k] == 0);
                row[k] = (uint8_t)(i * 31 + k);
            }
        }
        for (int32_t i = 0; i < info.Rows; ++i)
            for (int32_t k = 0; k < rowBytes; ++k)
                CHECK(rowOf(m, &info, i)[k] == (uint8_t)(i * 31 + k));
        ReleaseMat(m);
    }
}

/* A white crop with a dark disc off the centre snaps to the disc's centre. */
static void snap(void)
{
    void *m = CreateMat(40, 50, KORELIN_MAT_GREY);
    TMatInfo info;
    CHECK(m != NULL && GetMatInfo(m, &info));
    if (!m)
        return;
    for (int32_t y = 0; y < info.Rows; ++y) {
        uint8_t *row = rowOf(m, &info, y);
        for (int32_t x = 0; x < info.Cols; ++x)
            row[x] = (x - 31) * (x - 31) + (y - 17) * (y - 17) <= 36 ? 20 : 235;
    }
    int32_t x = -1, y = -1;
    CHECK(SnapToGerberPad(m, &x, &y));
    CHECK(x == 31 && y == 17);

    /* All light: no pad, the outputs stay. */
    for (int32_t r = 0; r < info.Rows; ++r)
        memset(rowOf(m, &info, r), 255, (size_t)info.Cols);
    x = y = -7;
    CHECK(!SnapToGerberPad(m, &x, &y));
    CHECK(x == -7 && y == -7);
    ReleaseMat(m);

    void *colour = CreateMat(20, 20, KORELIN_MAT_BGR);
    CHECK(!SnapToGerberPad(colour, &x, &y));
    ReleaseMat(colour);
    CHECK(!SnapToGerberPad(NULL, &x, &y));
}

static void refusals(void)
{
    CHECK(CreateMat(0, 10, KORELIN_MAT_GREY) == NULL);
    CHECK(CreateMat(10, -1, KORELIN_MAT_GREY) == NULL);
    CHECK(CreateMat(10, 10, 1) == NULL);
    CHECK(CreateMat(1000000, 1000000, KORELIN_MAT_GREY) == NULL);
    TMatInfo info;
    CHECK(!GetMatInfo(NULL, &info));
    CHECK(GetMatData(NULL) == NULL);
    ReleaseMat(NULL);
}

/* The transform and the effects are not there yet. */
static void notYet(void)
{
    void *m = CreateMat(8, 8, KORELIN_MAT_GREY);
    void *out = m;
    TAix points;
    memset(&points, 0, sizeof points);
    TTransformationResult result;
    memset(&result, 0, sizeof result);
    CHECK(!ProcessTransformWithMat(m, &out, &points, &result, 1));
    CHECK(out == NULL);
    const int32_t params[4] = {-1, -1, 9, 1}; /* noise index beyond 5 */
    out = m;
    CHECK(!ImageOptimizationWithMat(m, &out, params));
    CHECK(out == NULL);
    ReleaseMat(m);
}

/* The header-only plan names the size of the print image the library makes. */
static void planned(void)
{
    TAix points;
    TKorelinTransformPlan plan;
    TTransformationResult result;
    memset(&plan, 0, sizeof plan);
    TMatInfo info;
    void *m = CreateMat(40, 60, KORELIN_MAT_GREY);
    void *out = NULL;
    points.A.LB.X = 0; points.A.LB.Y = 0; points.A.RB.X = 50; points.A.RB.Y = 0;
    points.A.LT.X = 0; points.A.LT.Y = 30;
    points.B.LB.X = 100; points.B.LB.Y = 200; points.B.RB.X = 200; points.B.RB.Y = 200;
    points.B.LT.X = 100; points.B.LT.Y = 260;
    CHECK(KorelinPlanTransform(60, 40, &points, 3, &plan));
    CHECK(ProcessTransformWithMat(m, &out, &points, &result, 3));
    CHECK(out != NULL && GetMatInfo(out, &info));
    if (out) {
        CHECK(info.Cols == plan.Cols && info.Rows == plan.Rows && info.Cols % 3 == 0);
        ReleaseMat(out);
    }
    ReleaseMat(m);
}

int main(void)
{
    layouts();
    snap();
    refusals();
    notYet();
    planned();
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
