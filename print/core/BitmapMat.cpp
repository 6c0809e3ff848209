/*
 * Copies pixels between QImage and korelin matrices row by row, since the two sides may pad their
 * rows differently. Both directions check layout and size before touching pixels, and a caller
 * gets a result when the whole copy went through. The row flip uses the same formula both ways, so
 * a round trip with the same bottomUp value restores the row order.
 */
#include "BitmapMat.h"

#include "ImageCap.h"

#include <cstring>

namespace zrm
{
namespace
{

// The defaults mean "format not supported": BitmapToMat tests channels == 0 and does not look at
// type in that case.
struct Layout {
    int32_t type = -1;
    int channels = 0;
};

Layout layoutOf(const QImage &bitmap)
{
    switch (bitmap.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        return {KORELIN_MAT_GREY, 1};
    case QImage::Format_BGR888:
        return {KORELIN_MAT_BGR, 3};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return {KORELIN_MAT_BGRA, 4};
    default:
        return {};
    }
}

// The grey level of each palette entry; false when an entry is not grey.
bool greyLevels(const QImage &bitmap, uint8_t (&levels)[256])
{
    const QList<QRgb> table = bitmap.colorTable();
    for (int i = 0; i < 256; ++i) {
        // A short palette is padded with 0, so a pixel index past its end becomes black rather
        // than an unset stack value.
        if (i >= table.size()) {
            levels[i] = 0;
            continue;
        }
        const QRgb c = table[i];
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
            return false;
        levels[i] = static_cast<uint8_t>(qRed(c));
    }
    return true;
}

} // namespace

TMatPtr BitmapToMat(const QImage &bitmap, bool bottomUp)
{
    const Layout layout = layoutOf(bitmap);
    if (layout.channels == 0 || bitmap.width() <= 0 || bitmap.height() <= 0)
        return nullptr;
    uint8_t levels[256];
    const bool indexed = bitmap.format() == QImage::Format_Indexed8;
    if (indexed && !greyLevels(bitmap, levels))
        return nullptr;

    TMatPtr mat(CreateMat(bitmap.height(), bitmap.width(), layout.type));
    TMatInfo info{};
    if (!mat || !GetMatInfo(mat.get(), &info))
        return nullptr;
    const int64_t rowBytes = int64_t(bitmap.width()) * layout.channels;
    // The matrix is checked against the request before any write. Step may exceed rowBytes because
    // of padding; a smaller one would make each row's copy run into the next row.
    if (info.Cols != bitmap.width() || info.Rows != bitmap.height() || info.Channels != layout.channels ||
        info.Step < rowBytes)
        return nullptr;
    uint8_t *data = GetMatData(mat.get());
    const int h = bitmap.height();
    for (int i = 0; i < h; ++i) {
        const uchar *src = bitmap.constScanLine(bottomUp ? h - 1 - i : i);
        uint8_t *dst = data + int64_t(info.Step) * i;
        if (indexed) {
            for (int64_t k = 0; k < rowBytes; ++k)
                dst[k] = levels[src[k]];
        } else {
            std::memcpy(dst, src, size_t(rowBytes));
        }
    }
    return mat;
}

bool MatToBitmap(void *matrix, QImage &bitmap, bool bottomUp)
{
    TMatInfo info{};
    if (!matrix || !GetMatInfo(matrix, &info) || info.Cols <= 0 || info.Rows <= 0)
        return false;
    QImage::Format format;
    switch (info.Channels) {
    case 1:
        format = QImage::Format_Grayscale8;
        break;
    case 3:
        format = QImage::Format_BGR888;
        break;
    case 4:
        format = QImage::Format_ARGB32;
        break;
    default:
        return false;
    }
    const int64_t rowBytes = int64_t(info.Cols) * info.Channels;
    const uint8_t *data = GetMatData(matrix);
    if (!data || info.Step < rowBytes || !ImageFitsCap(info.Cols, info.Rows, info.Channels))
        return false;
    QImage out(info.Cols, info.Rows, format);
    if (out.isNull())
        return false;
    // Rows are copied singly because QImage aligns scan lines to 4 bytes: 5 grey pixels fill 5
    // bytes of an 8-byte line, while the matrix advances by Step.
    for (int i = 0; i < info.Rows; ++i)
        std::memcpy(out.scanLine(bottomUp ? info.Rows - 1 - i : i), data + int64_t(info.Step) * i,
                    size_t(rowBytes));
    // Moved in as the last step, which is what leaves the caller's bitmap untouched on the failing
    // returns above.
    bitmap = std::move(out);
    return true;
}

} // namespace zrm
