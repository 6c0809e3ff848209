// The exported C functions. Nothing thrown inside leaves them.
#include "korelin.h"

#include "ImageCap.h"
#include "KorelinHoleSnap.h"
#include "KorelinPadSnap.h"
#include "KorelinTransform.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

namespace
{

// Gives 0 for an unknown type, which CreateMat takes as a refusal.
int channelsOfType(int32_t type)
{
    switch (type) {
    case KORELIN_MAT_GREY:
        return 1;
    case KORELIN_MAT_BGR:
        return 3;
    case KORELIN_MAT_BGRA:
        return 4;
    default:
        return 0;
    }
}

cv::Mat *asMat(void *m)
{
    return static_cast<cv::Mat *>(m);
}

// Runs before the argument checks, so out itself may be null here. Every later failure then leaves
// the caller a null result, not a stale pointer.
void clearOut(void **out)
{
    if (out)
        *out = nullptr;
}

} // namespace

// The caller owns the zero-filled matrix and gives it back through ReleaseMat. Null means bad
// arguments, a size over the cap or a failed allocation.
extern "C" KORELIN_API void *CreateMat(int32_t rows, int32_t cols, int32_t type)
{
    const int channels = channelsOfType(type);
    if (channels == 0 || rows <= 0 || cols <= 0)
        return nullptr;
    // Step is reported as int32, so a row must fit it too.
    if (static_cast<int64_t>(cols) * channels > std::numeric_limits<int32_t>::max())
        return nullptr;
    try {
        // Width comes first here, while the cv::Mat constructor below takes rows first.
        if (!zrm::ImageFitsCap(cols, rows, channels))
            return nullptr;
        return new cv::Mat(rows, cols, CV_8UC(channels), cv::Scalar::all(0));
    } catch (...) {
        return nullptr;
    }
}

extern "C" KORELIN_API bool GetMatInfo(void *m, TMatInfo *info)
{
    if (!m || !info)
        return false;
    const cv::Mat &mat = *asMat(m);
    // The step is the distance between row starts in bytes; this limit makes the narrowing cast
    // below exact. On refusal info stays untouched.
    if (mat.dims != 2 || mat.depth() != CV_8U || mat.step[0] > size_t(std::numeric_limits<int32_t>::max()))
        return false;
    info->Cols = mat.cols;
    info->Rows = mat.rows;
    info->Step = static_cast<int32_t>(mat.step[0]);
    info->Channels = mat.channels();
    return true;
}

// The pointer leads into the matrix's own buffer, so it must not be used after ReleaseMat or freed
// by itself.
extern "C" KORELIN_API uint8_t *GetMatData(void *m)
{
    return m ? asMat(m)->data : nullptr;
}

extern "C" KORELIN_API void ReleaseMat(void *m)
{
    // Null is harmless, but a second release of the same handle is undefined behaviour.
    delete asMat(m);
}

// The input stays the caller's; on success a separate matrix is handed over through out, to be
// released on its own.
extern "C" KORELIN_API bool ProcessTransformWithMat(void *in, void **out, const TAix *points,
                                                    TTransformationResult *result, int32_t interpolX)
{
    clearOut(out);
    if (!in || !out || !points || !result)
        return false;
    try {
        std::unique_ptr<cv::Mat> m = korelin::TransformImage(*asMat(in), *points, interpolX, result);
        if (!m)
            return false;
        *out = m.release();
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" KORELIN_API bool ImageOptimizationWithMat(void *in, void **out, const int32_t params[4])
{
    // Passing the variable that holds the input handle as out would overwrite that handle, though
    // the input still needs releasing.
    clearOut(out);
    if (!in || !out || !params)
        return false;
    try {
        std::unique_ptr<cv::Mat> m = korelin::OptimizeImage(*asMat(in), params);
        if (!m)
            return false;
        *out = m.release();
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" KORELIN_API bool SnapToGerberPad(void *m, int32_t *x, int32_t *y)
{
    if (!m || !x || !y)
        return false;
    try {
        // Local results keep the caller's x and y unchanged when no pad is found or something
        // throws.
        int px = 0, py = 0;
        if (!korelin::FindPadCentre(*asMat(m), px, py))
            return false;
        *x = px;
        *y = py;
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" KORELIN_API int32_t SnapToCameraHole(void *m, int32_t *x, int32_t *y, int32_t blurKernel,
                                                int32_t threshold, int32_t minRadius, int32_t maxRadius)
{
    // Only the pointers are checked here; FindCameraHole refuses an even blur kernel, a threshold
    // below 1 or an empty radius range, which also ends in 0.
    if (!m || !x || !y)
        return 0;
    try {
        // Found in fractions of a pixel and rounded only at the end: 12.5 becomes 12, 13.5 becomes
        // 14.
        double cx = 0, cy = 0;
        if (!korelin::FindCameraHole(*asMat(m), blurKernel, threshold, minRadius, maxRadius, cx, cy))
            return 0;
        // Halves to the even neighbour (the default rounding mode).
        *x = static_cast<int32_t>(std::nearbyint(cx));
        *y = static_cast<int32_t>(std::nearbyint(cy));
        return 1;
    } catch (...) {
        return 0;
    }
}
