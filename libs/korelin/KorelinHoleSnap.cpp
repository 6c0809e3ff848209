#include "KorelinHoleSnap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korelin
{

bool RefineByDarkCentroid(const cv::Mat &grey, double r, double &x, double &y)
{
    if (!(r > 0))
        return false;
    const double outer = 1.5 * r + 2;
    const cv::Rect window = cv::Rect(int(std::floor(x - outer)), int(std::floor(y - outer)),
                                     int(std::ceil(2 * outer)) + 1, int(std::ceil(2 * outer)) + 1) &
                            cv::Rect(0, 0, grey.cols, grey.rows);
    if (window.area() == 0)
        return false;
    cv::Mat dark;
    cv::threshold(grey(window), dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    // Only the round window counts.
    cv::Mat round = cv::Mat::zeros(dark.size(), CV_8U);
    cv::circle(round, cv::Point2d(x - window.x, y - window.y), int(std::lround(outer)), cv::Scalar(255),
               cv::FILLED);
    dark &= round;

    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
    // The part with the most pixels inside the circle itself.
    std::vector<int> inside(size_t(n), 0);
    const double r2 = r * r;
    for (int row = 0; row < labels.rows; ++row) {
        const int *l = labels.ptr<int>(row);
        const double dy = row + window.y - y;
        for (int col = 0; col < labels.cols; ++col) {
            const double dx = col + window.x - x;
            if (l[col] > 0 && dx * dx + dy * dy <= r2)
                ++inside[size_t(l[col])];
        }
    }
    const auto best = std::max_element(inside.begin() + (n > 0 ? 1 : 0), inside.end());
    if (best == inside.end() || *best < CV_PI * r2 / 4)
        return false;
    const int label = int(best - inside.begin());
    const double nx = centroids.at<double>(label, 0) + window.x,
                 ny = centroids.at<double>(label, 1) + window.y;
    if (std::hypot(nx - x, ny - y) > r / 2)
        return false;
    x = nx;
    y = ny;
    return true;
}

bool FindCameraHole(const cv::Mat &grey, int blurKernel, int threshold, int minRadius, int maxRadius,
                    double &x, double &y)
{
    if (grey.empty() || grey.type() != CV_8UC1 || grey.dims != 2)
        return false;
    if (blurKernel < 1 || blurKernel > 255 || blurKernel % 2 == 0 || threshold < 1 || minRadius < 0 ||
        maxRadius < std::max(minRadius, 1))
        return false;
    // A new matrix for the blur: the caller's frame stays as it is.
    cv::Mat blurred;
    if (blurKernel > 1)
        cv::medianBlur(grey, blurred, blurKernel);
    else
        blurred = grey;

    std::vector<cv::Vec3f> circles;
    const double minDist = std::max(2.0 * minRadius, 2.0);
    cv::HoughCircles(blurred, circles, cv::HOUGH_GRADIENT, 1, minDist, kHoleEdgeThreshold, threshold,
                     minRadius, maxRadius);
    if (circles.empty())
        return false;
    const double cx = grey.cols / 2, cy = grey.rows / 2;
    const cv::Vec3f nearest =
        *std::min_element(circles.begin(), circles.end(), [&](const auto &a, const auto &b) {
            return std::hypot(a[0] - cx, a[1] - cy) < std::hypot(b[0] - cx, b[1] - cy);
        });
    x = nearest[0];
    y = nearest[1];
    RefineByDarkCentroid(blurred, nearest[2], x, y);
    return true;
}

} // namespace korelin
