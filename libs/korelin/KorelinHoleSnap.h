#pragma once
// The hole search in camera frames behind SnapToCameraHole.
#include <opencv2/core.hpp>

namespace korelin
{

// The upper Canny threshold of the circle search (the lower one is half).
inline constexpr double kHoleEdgeThreshold = 100;

// The circle nearest the frame's centre among those of radius minRadius..maxRadius
// that collect at least threshold votes, after a median blur of blurKernel (1: none),
// its centre refined by the dark region inside it. (x, y) from the top-left,
// sub-pixel. False for no circle or bad arguments: a frame that is not 1-channel
// 8-bit or empty, a kernel that is not odd within 1..255, threshold < 1,
// minRadius < 0, maxRadius < max(minRadius, 1).
bool FindCameraHole(const cv::Mat &grey, int blurKernel, int threshold, int minRadius, int maxRadius,
                    double &x, double &y);

// Moves (x, y) to the centroid of the dark region inside the circle of radius r
// around it: the pixels below Otsu's level in a window of 1.5 r around the
// circle, the connected part of them that fills most of the circle. False (the
// point unchanged) when no such part fills a quarter of the circle or its
// centroid lies more than r / 2 away: a light hole, or no clear one.
bool RefineByDarkCentroid(const cv::Mat &grey, double r, double &x, double &y);

} // namespace korelin
