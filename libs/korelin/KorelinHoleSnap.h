#pragma once
// The hole search in camera frames behind SnapToCameraHole.
#include <opencv2/core.hpp>

namespace korelin
{

// The upper Canny threshold of the circle search (the lower one is half).
inline constexpr double kHoleEdgeThreshold = 100;

// The hole nearest the frame's centre: among the circles of radius
// minRadius..maxRadius that collect at least threshold votes, after a median
// blur of blurKernel (1: none), the nearest one that leads to a hole: its dark
// region (RefineByDarkCentroid), of a radius within 0.8 minRadius to
// 1.25 maxRadius, is IsDarkHole at its centroid. (x, y) from the
// top-left, sub-pixel. False for no hole or bad arguments: a frame that is not
// 1-channel 8-bit or empty, a kernel that is not odd within 1..255,
// threshold < 1, minRadius < 0, maxRadius < max(minRadius, 1).
bool FindCameraHole(const cv::Mat &grey, int blurKernel, int threshold, int minRadius, int maxRadius,
                    double &x, double &y);

// The least grey-level step between the inside of a hole and its ring.
inline constexpr double kHoleMinContrast = 24;

// A hole of radius r at (x, y): its inside (the disc of 0.7 r) is darker than its
// ring (r + max(1, 0.15 r) to r + max(2, 0.6 r) from the centre) all around:
// in each of the ring's eight sectors the mean lies at least kHoleMinContrast,
// and at least three times the inside's spread, above the inside's mean. A pad,
// a trace's edge, a spot of noise or a circle within a larger dark region fails
// in at least one sector. False also when a sector or the inside lies outside
// the frame.
bool IsDarkHole(const cv::Mat &grey, double r, double x, double y);

// The dark region of a circle of radius r at (x, y): among the pixels below
// Otsu's level in a round window of 1.5 r + 2 around it, the connected part
// under the centre, else the one that fills most of the circle (at least a
// quarter of it). True with (x, y) moved to its centroid and radius that of a
// disc of its area; false (nothing changed) without such a part, or when it
// reaches the window's edge (a larger dark region, not a hole in this circle).
bool RefineByDarkCentroid(const cv::Mat &grey, double r, double &x, double &y, double &radius);

} // namespace korelin
