#pragma once
// The affine correction and the thickness and noise effects behind
// ProcessTransformWithMat and ImageOptimizationWithMat (see korelin.h and
// KorelinTransformPlan.h for the rules).
//
// Both work in tiles that run on all cores and write straight into the result:
// no full-size maps or intermediate images. OpenCV's warp refuses a source of
// 32767 pixels or more along a side, so every transform tile takes a source
// window (its bilinear margin included) below that; a tile whose window would
// be larger is split. A cancel flag, when given, is checked before every tile.
#include "korelin.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>

namespace korelin
{

// The side of a transform tile and the rows of an effect band, in result
// pixels; 0 restores the default (1024 and 256). For tests.
void SetTileSize(int pixels);
int TileSize();

// The print image of an 8-bit 1-channel calibration image (bottom row first).
// Null when the plan is refused, the result would exceed the image cap, the
// memory runs out or the flag was raised; *result is filled only on success.
std::unique_ptr<cv::Mat> TransformImage(const cv::Mat &in, const TAix &points, int32_t interpolX,
                                        TTransformationResult *result,
                                        const std::atomic<bool> *cancel = nullptr);

// The effects on an 8-bit matrix of 1, 3 or 4 channels: a result of the same
// layout, or null for bad parameters, the cap, the memory or the flag.
std::unique_ptr<cv::Mat> OptimizeImage(const cv::Mat &in, const int32_t params[4],
                                       const std::atomic<bool> *cancel = nullptr);

} // namespace korelin
