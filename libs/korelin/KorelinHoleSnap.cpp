#include "KorelinHoleSnap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korelin
{

bool RefineByDarkCentroid(const cv::Mat &grey, double r, double &x, double &y, double &radius)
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
    const cv::Point2d centre(x - window.x, y - window.y);
    const int roundRadius = int(std::lround(outer));
    cv::circle(round, centre, roundRadius, cv::Scalar(255), cv::FILLED);
    dark &= round;

    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
    if (n < 2)
        return false;
    // The dark part under the centre; else the one with the most pixels inside the
    // circle, when it fills a quarter of it.
    int label = 0;
    const int col = int(std::lround(centre.x)), row = int(std::lround(centre.y));
    if (col >= 0 && row >= 0 && col < labels.cols && row < labels.rows)
        label = labels.at<int>(row, col);
    if (label == 0) {
        std::vector<int> inside(size_t(n), 0);
        const double r2 = r * r;
        for (int rr = 0; rr < labels.rows; ++rr) {
            const int *l = labels.ptr<int>(rr);
            const double dy = rr - centre.y;
            for (int cc = 0; cc < labels.cols; ++cc) {
                const double dx = cc - centre.x;
                if (l[cc] > 0 && dx * dx + dy * dy <= r2)
                    ++inside[size_t(l[cc])];
            }
        }
        const auto best = std::max_element(inside.begin() + 1, inside.end());
        if (*best < CV_PI * r2 / 4)
            return false;
        label = int(best - inside.begin());
    }
    // A part that reaches the edge of the round window is larger than it shows:
    // no closed dark region.
    const double reach2 = (roundRadius - 1.5) * (roundRadius - 1.5);
    for (int rr = 0; rr < labels.rows; ++rr) {
        const int *l = labels.ptr<int>(rr);
        const double dy = rr - centre.y;
        for (int cc = 0; cc < labels.cols; ++cc) {
            const double dx = cc - centre.x;
            if (l[cc] == label && dx * dx + dy * dy >= reach2)
                return false;
        }
    }
    x = centroids.at<double>(label, 0) + window.x;
    y = centroids.at<double>(label, 1) + window.y;
    radius = std::sqrt(stats.at<int>(label, cv::CC_STAT_AREA) / CV_PI);
    return true;
}

bool IsDarkHole(const cv::Mat &grey, double r, double x, double y)
{
    if (!(r > 0) || grey.empty() || grey.type() != CV_8UC1)
        return false;
    const double inner = std::max(0.7 * r, 0.75);
    const double ringFrom = r + std::max(1.0, 0.15 * r), ringTo = r + std::max(2.0, 0.6 * r);
    const int x0 = int(std::floor(x - ringTo)), x1 = int(std::ceil(x + ringTo));
    const int y0 = int(std::floor(y - ringTo)), y1 = int(std::ceil(y + ringTo));
    if (x0 < 0 || y0 < 0 || x1 >= grey.cols || y1 >= grey.rows)
        return false; // part of the ring lies outside the frame
    constexpr int kSectors = 8;
    double innerSum = 0, innerSquares = 0;
    int innerCount = 0;
    double sectorSum[kSectors] = {};
    int sectorCount[kSectors] = {};
    for (int row = y0; row <= y1; ++row) {
        const uint8_t *p = grey.ptr<uint8_t>(row);
        const double dy = row - y;
        for (int col = x0; col <= x1; ++col) {
            const double dx = col - x;
            const double d = std::hypot(dx, dy);
            const double v = p[col];
            if (d <= inner) {
                innerSum += v;
                innerSquares += v * v;
                ++innerCount;
            } else if (d >= ringFrom && d <= ringTo) {
                const double a = std::atan2(dy, dx) + CV_PI; // 0..2 pi
                const int s = std::min(kSectors - 1, int(a / (2 * CV_PI) * kSectors));
                sectorSum[s] += v;
                ++sectorCount[s];
            }
        }
    }
    if (innerCount == 0)
        return false;
    const double mean = innerSum / innerCount;
    const double spread = std::sqrt(std::max(0.0, innerSquares / innerCount - mean * mean));
    const double step = std::max(kHoleMinContrast, 3 * spread);
    for (int s = 0; s < kSectors; ++s)
        if (sectorCount[s] == 0 || sectorSum[s] / sectorCount[s] - mean < step)
            return false;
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
    std::sort(circles.begin(), circles.end(), [&](const auto &a, const auto &b) {
        return std::hypot(a[0] - cx, a[1] - cy) < std::hypot(b[0] - cx, b[1] - cy);
    });
    // A circle is only a candidate: the nearest one that is a hole wins. Low
    // thresholds give circles by the thousand; the nearest ones are looked at.
    constexpr std::size_t kMaxCandidates = 1000;
    // The hole's own size, measured by its dark region, is to lie in the range
    // asked for (give or take a quarter): a circle of the pad around a hole leads
    // to the hole, a circle inside a larger dark region to nothing.
    const double smallest = 0.8 * minRadius, largest = 1.25 * maxRadius;
    for (std::size_t i = 0; i < std::min(circles.size(), kMaxCandidates); ++i) {
        const cv::Vec3f &c = circles[i];
        double hx = c[0], hy = c[1], hr = 0;
        if (RefineByDarkCentroid(blurred, c[2], hx, hy, hr) && hr >= smallest && hr <= largest &&
            IsDarkHole(blurred, hr, hx, hy)) {
            x = hx;
            y = hy;
            return true;
        }
    }
    return false;
}

} // namespace korelin
