/*
 * Produces the frames of a simulated camera from a board picture and encodes them as JPEG.
 * render() has sample() look up the raw pixels, once or at several points along the camera's path,
 * then adds blur, brightness and noise. framePoint() goes the other way, from a scene position to
 * a place in the frame, so its rotation, mirroring and offsets must stay the inverse of those in
 * toUpright() and sample(). The noise depends on the seed alone, so equal arguments give equal
 * frames.
 */
#include "SimCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace zrmsim
{

namespace
{

// Raw frame offsets from the centre to upright ones (see the header).
void toUpright(double a, double b, const CameraOptions &o, double &ua, double &ub)
{
    // Mirroring comes before the rotation here and after it in framePoint(), as an inverse
    // requires. For rotate 90 without mirrors, (3, 1) becomes (-1, 3), and framePoint() turns that
    // back into (3, 1).
    if (o.mirrorH)
        a = -a;
    if (o.mirrorV)
        b = -b;
    switch (o.rotate) {
    case 90:
        ua = -b, ub = a;
        break;
    case 180:
        ua = -a, ub = -b;
        break;
    case 270:
        ua = b, ub = -a;
        break;
    default:
        ua = a, ub = b;
    }
}

// Takes the mean over a square of 2r + 1 pixels as two one-dimensional passes. A running sum makes
// the cost per pixel independent of r.
void boxBlur(std::vector<std::uint8_t> &img, int w, int h, int r)
{
    if (r <= 0 || w <= 0 || h <= 0)
        return;
    // A second buffer is needed because the running sum still subtracts source pixels whose
    // blurred values are already stored.
    std::vector<std::uint8_t> tmp(img.size());
    const int n = 2 * r + 1;
    // Rows, then columns; edges repeat the border pixel.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *src = img.data() + std::size_t(y) * w * 3;
        std::uint8_t *dst = tmp.data() + std::size_t(y) * w * 3;
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += src[3 * std::clamp(k, 0, w - 1) + c];
            for (int x = 0; x < w; ++x) {
                dst[3 * x + c] = std::uint8_t(sum / n);
                // Slides the window by one: for r = 1, going from x = 1 to 2 adds pixel 3 and
                // drops pixel 0. The indexes are clamped as in the first sum, so the sum stays
                // exact at the borders.
                sum += src[3 * std::min(x + r + 1, w - 1) + c] - src[3 * std::max(x - r, 0) + c];
            }
        }
    }
    const std::size_t stride = std::size_t(w) * 3;
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += tmp[std::clamp(k, 0, h - 1) * stride + 3 * x + c];
            for (int y = 0; y < h; ++y) {
                img[y * stride + 3 * x + c] = std::uint8_t(sum / n);
                sum += tmp[std::min(y + r + 1, h - 1) * stride + 3 * x + c] -
                       tmp[std::max(y - r, 0) * stride + 3 * x + c];
            }
        }
}

} // namespace

// The conversion fixes the layout at three bytes a pixel, which sample() relies on when it reads
// the bits directly.
CameraScene::CameraScene(const QImage &picture, double dpi, BoardPlacement placement)
    : m_picture(picture.convertToFormat(QImage::Format_RGB888)), m_dpi(dpi), m_placement(placement)
{
}

QPointF CameraScene::framePoint(double mx, double my, double x, double y, int width, int height,
                                const CameraOptions &o)
{
    // ub is negated because frame rows run downwards while y runs upwards. With scale 2 and no
    // offset or rotation, a point 10 units right of the camera lands 20 pixels right of the
    // centre.
    const double ua = (mx - (x - o.offsetX)) * o.scale, ub = -(my - (y - o.offsetY)) * o.scale;
    double a = 0, b = 0;
    switch (o.rotate) {
    case 90:
        a = ub, b = -ua;
        break;
    case 180:
        a = -ua, b = -ub;
        break;
    case 270:
        a = -ub, b = ua;
        break;
    default:
        a = ua, b = ub;
    }
    if (o.mirrorH)
        a = -a;
    if (o.mirrorV)
        b = -b;
    return QPointF(a + width / 2.0, b + height / 2.0);
}

void CameraScene::sample(std::uint8_t *out, int width, int height, double x, double y,
                         const CameraOptions &o) const
{
    const double pxPerMm = m_dpi / 25.4;
    const double pictureH = m_picture.height();
    const double cx = x - o.offsetX, cy = y - o.offsetY;
    // A scale of zero or less counts as 1, since map divides by it.
    const double s = o.scale > 0 ? o.scale : 1;
    // Picture position of the centre of raw pixel (rx, ry).
    auto map = [&](double rx, double ry, double &px, double &py) {
        double ua = 0, ub = 0;
        toUpright(rx + 0.5 - width / 2.0, ry + 0.5 - height / 2.0, o, ua, ub);
        const double mx = cx + ua / s, my = cy - ub / s;
        px = (mx - m_placement.originX) / m_placement.unitsPerMm * pxPerMm;
        py = pictureH - (my - m_placement.originY) / m_placement.unitsPerMm * pxPerMm;
    };
    // The mapping is affine, so three pixels are enough to find the step per column and the step
    // per row; the other pixels follow by addition.
    double p0x, p0y, p1x, p1y, p2x, p2y;
    map(0, 0, p0x, p0y);
    map(1, 0, p1x, p1y);
    map(0, 1, p2x, p2y);
    // 32.32 fixed point along the rows.
    constexpr double kOne = 4294967296.0;
    const std::int64_t dxx = std::llround((p1x - p0x) * kOne), dxy = std::llround((p1y - p0y) * kOne);
    const double rowX = p2x - p0x, rowY = p2y - p0y;
    const int W = m_picture.width(), H = m_picture.height();
    const std::uint8_t table[3] = {std::uint8_t(kTableColour >> 16), std::uint8_t(kTableColour >> 8),
                                   std::uint8_t(kTableColour)};
    const uchar *bits = m_picture.constBits();
    const qsizetype stride = m_picture.bytesPerLine();
    for (int ry = 0; ry < height; ++ry) {
        // Each row starts from a fresh calculation, so the rounding of the column steps cannot
        // build up from row to row.
        std::int64_t fx = std::llround((p0x + ry * rowX) * kOne);
        std::int64_t fy = std::llround((p0y + ry * rowY) * kOne);
        std::uint8_t *o3 = out + std::size_t(ry) * width * 3;
        for (int rx = 0; rx < width; ++rx, fx += dxx, fy += dxy, o3 += 3) {
            // The shift rounds down, so -0.25 becomes -1 and counts as outside, where a cast would
            // give 0.
            const std::int64_t ix = fx >> 32, iy = fy >> 32; // floor
            if (ix < 0 || iy < 0 || ix >= W || iy >= H) {
                o3[0] = table[0], o3[1] = table[1], o3[2] = table[2];
                continue;
            }
            // Rows are addressed by stride, as QImage pads its lines to a multiple of four bytes.
            const uchar *p = bits + iy * stride + ix * 3;
            o3[0] = p[0], o3[1] = p[1], o3[2] = p[2];
        }
    }
}

QImage CameraScene::render(int width, int height, double x, double y, const CameraOptions &o, double fromX,
                           double fromY, std::uint32_t seed) const
{
    if (width <= 0 || height <= 0)
        return QImage();
    const std::size_t n = std::size_t(width) * height * 3;
    std::vector<std::uint8_t> px(n);
    // The path length in frame pixels; up to half a pixel, blur would not show.
    const double travel = std::hypot(x - fromX, y - fromY) * o.scale;
    if (o.motionBlur && travel > 0.5) {
        // The mean of a few pictures along the path since the previous frame.
        const int steps = std::clamp(int(std::ceil(travel)), 2, 8);
        // Sixteen bits suffice for at most 8 pictures: 8 * 255 = 2040.
        std::vector<std::uint16_t> sum(n, 0);
        for (int k = 0; k < steps; ++k) {
            // Runs from 0 to 1 with both ends included: three steps give 0, 0.5 and 1. At least
            // two steps are taken, so the divisor is not zero.
            const double t = double(k) / (steps - 1);
            sample(px.data(), width, height, fromX + (x - fromX) * t, fromY + (y - fromY) * t, o);
            for (std::size_t i = 0; i < n; ++i)
                sum[i] = std::uint16_t(sum[i] + px[i]);
        }
        for (std::size_t i = 0; i < n; ++i)
            px[i] = std::uint8_t(sum[i] / steps);
    } else {
        sample(px.data(), width, height, x, y, o);
    }
    // Blurring before the noise is added keeps the noise sharp from pixel to pixel.
    boxBlur(px, width, height, o.blur);
    if (o.brightness != 1.0 || o.noise > 0) {
        // The gain is fixed point with 256 for 1.0. Brightness 1.5 gives 384, so a value of 200
        // becomes 300 and is clamped to 255 below.
        const int gain = int(std::lround(std::clamp(o.brightness, 0.0, 4.0) * 256));
        // A xorshift generator started at 0 would return 0 forever.
        std::uint32_t r = seed ? seed : 1;
        const int span = 2 * o.noise + 1;
        for (std::size_t i = 0; i < n; ++i) {
            int v = (px[i] * gain) >> 8;
            if (o.noise > 0) {
                r ^= r << 13, r ^= r >> 17, r ^= r << 5; // xorshift32
                // For noise 3 the span is 7, so the remainder 0 to 6 becomes -3 to 3.
                v += int(r % unsigned(span)) - o.noise;
            }
            px[i] = std::uint8_t(std::clamp(v, 0, 255));
        }
    }
    QImage img(width, height, QImage::Format_RGB888);
    for (int yy = 0; yy < height; ++yy)
        std::copy_n(px.data() + std::size_t(yy) * width * 3, std::size_t(width) * 3, img.scanLine(yy));
    return img;
}

namespace
{
struct JpegError {
    jpeg_error_mgr mgr;
};
} // namespace

// Returns the JPEG bytes, or an empty string for a null image or when libjpeg reports an error.
std::string EncodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    const QImage rgb =
        image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    // Zeroed so that jpeg_destroy_compress() below can cope with an error raised before the
    // structure was set up.
    jpeg_compress_struct c{};
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    // An error gives up this frame instead of leaving the process (libjpeg's default).
    err.mgr.error_exit = [](j_common_ptr cinfo) {
        char msg[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, msg);
        // libjpeg expects this handler not to return; the exception leads to the common cleanup
        // below.
        throw std::runtime_error(msg);
    };
    err.mgr.output_message = [](j_common_ptr) {};
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    std::string out;
    try {
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &buf, &size);
        c.image_width = JDIMENSION(rgb.width());
        c.image_height = JDIMENSION(rgb.height());
        c.input_components = 3;
        // Size and colour space must be set before jpeg_set_defaults(), which derives its settings
        // from the colour space.
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(c.next_scanline)));
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        // Buffer and size are final only after jpeg_finish_compress(), so the copy cannot move up.
        out.assign(reinterpret_cast<const char *>(buf), size);
    } catch (const std::exception &) {
        out.clear();
    }
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest() allocates the buffer but leaves freeing it to the caller, on success and
    // after an error alike.
    std::free(buf);
    return out;
}

} // namespace zrmsim
