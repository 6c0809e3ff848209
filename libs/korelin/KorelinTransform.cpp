// The tiled affine correction and the tiled effects.
#include "KorelinTransform.h"

#include "ImageCap.h"
#include "KorelinTransformPlan.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace korelin
{
namespace
{

constexpr int kDefaultTile = 1024;
constexpr int kDefaultBand = 256;
// OpenCV's remap and warpAffine take sides below SHRT_MAX.
constexpr int kMaxWarpSide = 32766;
// Bilinear sampling reads one pixel beyond the point; one more for rounding.
constexpr int kWarpMargin = 2;

std::atomic<int> g_tileSize{0};

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Fills one tile of the print image (columns x0.., rows r0.. of out).
void warpTile(const cv::Mat &in, cv::Mat &out, const double (&map)[6], const cv::Rect &tile)
{
    double minC = INFINITY, maxC = -INFINITY, minR = INFINITY, maxR = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        const double x = (k & 1) ? tile.x + tile.width - 1 : tile.x;
        const double r = (k & 2) ? tile.y + tile.height - 1 : tile.y;
        const double c = map[0] * x + map[1] * r + map[2];
        const double j = map[3] * x + map[4] * r + map[5];
        minC = std::min(minC, c);
        maxC = std::max(maxC, c);
        minR = std::min(minR, j);
        maxR = std::max(maxR, j);
    }
    cv::Mat dst = out(tile);
    const double c0 = std::max(0.0, std::floor(minC) - kWarpMargin);
    const double c1 = std::min(double(in.cols), std::ceil(maxC) + kWarpMargin + 1);
    const double r0 = std::max(0.0, std::floor(minR) - kWarpMargin);
    const double r1 = std::min(double(in.rows), std::ceil(maxR) + kWarpMargin + 1);
    if (!(c1 > c0) || !(r1 > r0)) {
        dst.setTo(255); // the tile lies outside the calibration image
        return;
    }
    if (c1 - c0 > kMaxWarpSide || r1 - r0 > kMaxWarpSide) {
        // A window too large for the warp: halve the tile along its longer side.
        if (tile.width >= tile.height && tile.width > 1) {
            const int w = tile.width / 2;
            warpTile(in, out, map, cv::Rect(tile.x, tile.y, w, tile.height));
            warpTile(in, out, map, cv::Rect(tile.x + w, tile.y, tile.width - w, tile.height));
            return;
        }
        if (tile.height > 1) {
            const int h = tile.height / 2;
            warpTile(in, out, map, cv::Rect(tile.x, tile.y, tile.width, h));
            warpTile(in, out, map, cv::Rect(tile.x, tile.y + h, tile.width, tile.height - h));
            return;
        }
        dst.setTo(255); // a single pixel whose window is that large cannot be: not reached
        return;
    }
    const cv::Rect window(int(c0), int(r0), int(c1 - c0), int(r1 - r0));
    // The map relative to the window and the tile.
    cv::Matx23d m(map[0], map[1], map[0] * tile.x + map[1] * tile.y + map[2] - window.x, map[3], map[4],
                  map[3] * tile.x + map[4] * tile.y + map[5] - window.y);
    cv::warpAffine(in(window), dst, m, tile.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(255));
}

std::unique_ptr<cv::Mat> allocate(int64_t cols, int64_t rows, int type)
{
    if (!zrm::ImageFitsCap(cols, rows, CV_MAT_CN(type)))
        return nullptr;
    try {
        return std::make_unique<cv::Mat>(int(rows), int(cols), type);
    } catch (...) {
        return nullptr;
    }
}

// Runs body(i) for i in 0..count-1 on all cores; false when cancelled or a body threw.
template <class Body> bool runTiles(int count, const std::atomic<bool> *cancel, Body body)
{
    std::atomic<bool> failed{false};
    try {
        cv::parallel_for_(
            cv::Range(0, count),
            [&](const cv::Range &range) {
                for (int i = range.start; i < range.end; ++i) {
                    if (cancelled(cancel) || failed.load(std::memory_order_relaxed))
                        return;
                    try {
                        body(i);
                    } catch (...) {
                        failed = true;
                        return;
                    }
                }
            },
            count);
    } catch (...) {
        return false;
    }
    return !failed && !cancelled(cancel);
}

// Grows (p < 0) or shrinks (p > 0) the dark features by |p| pixels per side along one axis.
void thickness(const cv::Mat &src, cv::Mat &dst, int p, bool alongX)
{
    const int n = 2 * std::abs(p) + 1;
    const cv::Mat kernel =
        cv::getStructuringElement(cv::MORPH_RECT, alongX ? cv::Size(n, 1) : cv::Size(1, n));
    if (p < 0)
        cv::erode(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    else
        cv::dilate(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
}

constexpr int kMaxThickness = 1000;

} // namespace

void SetTileSize(int pixels)
{
    g_tileSize = std::max(0, pixels);
}

int TileSize()
{
    return g_tileSize.load();
}

std::unique_ptr<cv::Mat> TransformImage(const cv::Mat &in, const TAix &points, int32_t interpolX,
                                        TTransformationResult *result, const std::atomic<bool> *cancel)
{
    if (in.dims != 2 || in.type() != CV_8UC1 || in.empty())
        return nullptr;
    TKorelinTransformPlan plan;
    if (!KorelinPlanTransform(in.cols, in.rows, &points, interpolX, &plan))
        return nullptr;
    std::unique_ptr<cv::Mat> out = allocate(plan.Cols, plan.Rows, CV_8UC1);
    if (!out)
        return nullptr;
    const int side = g_tileSize.load() > 0 ? g_tileSize.load() : kDefaultTile;
    const int tilesX = int((plan.Cols + side - 1) / side);
    const int tilesY = int((plan.Rows + side - 1) / side);
    const double(&map)[6] = plan.Map;
    const bool done = runTiles(tilesX * tilesY, cancel, [&](int i) {
        const int tx = i % tilesX, ty = i / tilesX;
        const cv::Rect tile(tx * side, ty * side, std::min<int>(side, int(plan.Cols) - tx * side),
                            std::min<int>(side, int(plan.Rows) - ty * side));
        warpTile(in, *out, map, tile);
    });
    if (!done)
        return nullptr;
    if (result)
        *result = plan.Result;
    return out;
}

std::unique_ptr<cv::Mat> OptimizeImage(const cv::Mat &in, const int32_t params[4],
                                       const std::atomic<bool> *cancel)
{
    if (!params || in.dims != 2 || in.depth() != CV_8U || in.empty())
        return nullptr;
    const int channels = in.channels();
    if (channels != 1 && channels != 3 && channels != 4)
        return nullptr;
    const int px = params[0], py = params[1], noise = params[2];
    if (std::abs(int64_t(px)) > kMaxThickness || std::abs(int64_t(py)) > kMaxThickness || noise < 0 ||
        noise > 5)
        return nullptr;
    std::unique_ptr<cv::Mat> out = allocate(in.cols, in.rows, in.type());
    if (!out)
        return nullptr;
    const int median = noise > 0 ? 2 * noise + 1 : 0;
    // Rows a band needs beyond its own: the Y thickness, then the median's reach.
    const int margin = std::abs(py) + median / 2;
    const int band = g_tileSize.load() > 0 ? g_tileSize.load() : kDefaultBand;
    const int bands = (in.rows + band - 1) / band;
    const bool done = runTiles(bands, cancel, [&](int i) {
        const int r0 = i * band, r1 = std::min(in.rows, r0 + band);
        const int s0 = std::max(0, r0 - margin), s1 = std::min(in.rows, r1 + margin);
        // The band as its own image: its edges are the image's where they are, and
        // the margin absorbs the rest.
        cv::Mat work = in.rowRange(s0, s1).clone();
        cv::Mat next;
        if (px != 0) {
            thickness(work, next, px, true);
            cv::swap(work, next);
        }
        if (py != 0) {
            thickness(work, next, py, false);
            cv::swap(work, next);
        }
        if (median > 0) {
            cv::medianBlur(work, next, median);
            cv::threshold(next, work, 127, 255, cv::THRESH_BINARY);
        }
        work.rowRange(r0 - s0, r1 - s0).copyTo(out->rowRange(r0, r1));
    });
    if (!done)
        return nullptr;
    return out;
}

} // namespace korelin
