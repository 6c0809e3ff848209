#include "KorelinPadSnap.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace korelin
{
namespace
{

constexpr int kDarkLevel = 128;
// Distances within this much of the deepest count as equally deep: the middle of
// that plateau is the answer, so an oblong pad snaps to its middle, not to one end.
constexpr float kPlateau = 0.5f;

int64_t squaredDistance(int x, int y, double cx, double cy)
{
    const double dx = x - cx, dy = y - cy;
    return static_cast<int64_t>(dx * dx + dy * dy);
}

// Clears the edge fill: whole rows and columns that are dark from end to end,
// counted inward from each edge of the crop. False when nothing else is dark.
bool clearEdgeFill(cv::Mat &dark)
{
    const int rows = dark.rows, cols = dark.cols;
    auto fullCol = [&](int c) { return cv::countNonZero(dark.col(c)) == rows; };
    auto fullRow = [&](int r) { return cv::countNonZero(dark.row(r)) == cols; };
    int left = 0, right = cols, top = 0, bottom = rows;
    while (left < cols && fullCol(left))
        ++left;
    if (left == cols)
        return false; // all dark
    while (right > left && fullCol(right - 1))
        --right;
    while (top < rows && fullRow(top))
        ++top;
    while (bottom > top && fullRow(bottom - 1))
        --bottom;
    dark.colRange(0, left).setTo(0);
    dark.colRange(right, cols).setTo(0);
    dark.rowRange(0, top).setTo(0);
    dark.rowRange(bottom, rows).setTo(0);
    return cv::countNonZero(dark) > 0;
}

// Light areas that do not reach the crop's edge (drill holes) become dark.
cv::Mat fillHoles(const cv::Mat &dark)
{
    cv::Mat padded;
    cv::copyMakeBorder(dark, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    return padded(cv::Rect(1, 1, dark.cols, dark.rows)) != 128;
}

} // namespace

bool FindPadCentre(const cv::Mat &crop, int &x, int &y)
{
    if (crop.empty() || crop.type() != CV_8UC1 || crop.dims != 2)
        return false;
    cv::Mat dark = crop <= kDarkLevel;
    if (cv::countNonZero(dark) == 0 || !clearEdgeFill(dark))
        return false;
    const cv::Mat solid = fillHoles(dark);

    cv::Mat labels;
    const int count = cv::connectedComponents(solid, labels, 8, CV_32S);
    if (count < 2)
        return false;

    // The region under the centre, else the one whose pixel lies nearest to it.
    const int cx = crop.cols / 2, cy = crop.rows / 2;
    int chosen = labels.at<int>(cy, cx);
    if (chosen == 0) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (int r = 0; r < labels.rows; ++r) {
            const int *row = labels.ptr<int>(r);
            for (int c = 0; c < labels.cols; ++c) {
                if (row[c] == 0)
                    continue;
                const int64_t d = squaredDistance(c, r, cx, cy);
                if (d < best) {
                    best = d;
                    chosen = row[c];
                }
            }
        }
    }
    const cv::Mat region = labels == chosen;

    // Depth: the distance of every region pixel to the nearest pixel outside it.
    cv::Mat depth;
    cv::distanceTransform(region, depth, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    double deepest = 0;
    cv::minMaxLoc(depth, nullptr, &deepest, nullptr, nullptr, region);
    const cv::Mat plateau = (depth >= static_cast<float>(deepest) - kPlateau) & region;

    // Of the deepest places (two equal pads joined by a trace give two), the one
    // nearest the centre; its middle, or its pixel nearest the middle when the
    // middle itself lies outside it.
    cv::Mat parts, stats, centroids;
    const int partCount = cv::connectedComponentsWithStats(plateau, parts, stats, centroids, 8, CV_32S);
    int part = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = 1; i < partCount; ++i) {
        const double dx = centroids.at<double>(i, 0) - cx, dy = centroids.at<double>(i, 1) - cy;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            part = i;
        }
    }
    if (part == 0)
        return false;
    const double mx = centroids.at<double>(part, 0), my = centroids.at<double>(part, 1);
    int px = static_cast<int>(std::nearbyint(mx)), py = static_cast<int>(std::nearbyint(my));
    if (parts.at<int>(py, px) != part) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (int r = 0; r < parts.rows; ++r) {
            const int *row = parts.ptr<int>(r);
            for (int c = 0; c < parts.cols; ++c) {
                if (row[c] != part)
                    continue;
                const int64_t d = squaredDistance(c, r, mx, my);
                if (d < best) {
                    best = d;
                    px = c;
                    py = r;
                }
            }
        }
    }
    x = px;
    y = py;
    return true;
}

} // namespace korelin
