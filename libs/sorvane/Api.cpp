// The exported C functions. Nothing thrown inside leaves them.
#include "sorvane.h"

#include "SorvaneEngine.h"

#include <algorithm>
#include <cstring>

using sorvane::TheEngine;

// The engine writes into a local string first. The caller's buffer is filled once, after Init has
// returned, so the code and the message describe the same attempt.
extern "C" SORVANE_API int32_t InitDeepEngine(const char *modelPath, char *message, int32_t messageSize)
{
    try {
        std::string text;
        const int32_t result = TheEngine().Init(modelPath, text);
        sorvane::WriteMessage(message, messageSize, text);
        return result;
    } catch (...) {
        // Only the message's own copy can get here (out of memory).
        sorvane::WriteMessage(message, messageSize, "");
    }
    return SORVANE_FAILURE;
}

extern "C" SORVANE_API bool DeepSearchHole(const uint8_t *pixels, int32_t width, int32_t height,
                                           int32_t stride, double threshold, double *x, double *y,
                                           double *confidence)
{
    // Search does not check the frame itself, so this test has to come first.
    if (!x || !y || !confidence || !sorvane::FrameArgumentsValid(pixels, width, height, stride, threshold))
        return false;
    try {
        const auto found = TheEngine().Search(pixels, width, height, stride, threshold);
        // Search sorts best first, so the front element is the strongest hole. An empty result
        // also covers the case of no installed network.
        if (found.empty())
            return false;
        *x = found.front().CenterX;
        *y = found.front().CenterY;
        *confidence = found.front().Confidence;
        return true;
    } catch (...) {
        // The outputs are assigned only after Search has returned, so an exception leaves them
        // untouched.
        return false;
    }
}

extern "C" SORVANE_API bool DeepSearchAll(const uint8_t *pixels, int32_t width, int32_t height,
                                          int32_t stride, double threshold, int32_t maxCount,
                                          THoleDetection *detections, int32_t *count)
{
    // Tested apart from the other arguments, so that *count can be zeroed before any of those is
    // rejected.
    if (!count)
        return false;
    *count = 0;
    if (maxCount <= 0 || !detections ||
        !sorvane::FrameArgumentsValid(pixels, width, height, stride, threshold))
        return false;
    try {
        const auto found = TheEngine().Search(pixels, width, height, stride, threshold);
        // maxCount is positive here, so the cast cannot wrap. With 7 holes found and maxCount 3,
        // the best 3 are copied.
        const size_t n = std::min(found.size(), size_t(maxCount));
        std::copy_n(found.begin(), n, detections);
        *count = int32_t(n);
        return n > 0;
    } catch (...) {
        *count = 0;
        return false;
    }
}
