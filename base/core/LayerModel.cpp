/*
 * Keeps a stack of image and overlay layers, reports changes to it by signals, and flattens the
 * image layers into one grey picture. Setters look the layer up, return quietly when the index is
 * invalid or nothing would change, and otherwise emit Changed with the kind of change. Pixels can
 * also be edited in place: EditImage or EditAlpha announces the edit and hands out a pointer, and
 * EditDone reports the region afterwards. Replaced pixels leave through dropPixels, which passes
 * big ones to the release thread. The model holds at least one layer at all times.
 */
#include "LayerModel.h"

#include "BackgroundRelease.h"
#include "ImageCap.h"
#include "PreviewPyramid.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace zrm
{

namespace
{

// Counts from 1, so that 0 can mean "no serial yet", which InsertLayer tests for. The counter is
// shared by all models in the process.
std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

std::uint64_t nextLayerId()
{
    static std::atomic<std::uint64_t> id{0};
    return ++id;
}

// MergeLayers relies on this list: whatever is not Grayscale8 or RGB888 is read there as 32-bit
// QRgb. A new format here needs its own case there.
bool acceptedFormat(QImage::Format f)
{
    return f == QImage::Format_Grayscale8 || f == QImage::Format_RGB888 || f == QImage::Format_RGB32 ||
           f == QImage::Format_ARGB32;
}

// A layer's pixels leave the model through here: a board-sized image and a
// preview (made only for large images) are given back on the release thread, a
// small image at once.
void dropPixels(TLayer &&l)
{
    constexpr qint64 kAside = qint64(16) << 20;
    // Below 16 MiB and without a preview nothing is moved out of l. The pixels then go when the
    // caller destroys or clears the object, which the callers here do right after.
    if (l.Preview || l.Image.sizeInBytes() + l.Alpha.sizeInBytes() >= kAside)
        ReleaseInBackground(std::move(l.Image), std::move(l.Alpha), std::move(l.Preview));
}

// Null images and accepted formats pass through as they are. Others become 32-bit, with an alpha
// channel only if the source has one.
QImage accepted(const QImage &image)
{
    if (image.isNull() || acceptedFormat(image.format()))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Nearest neighbour: the source index for display pixel d of a layer shown n pixels
// wide from a source m pixels wide.
inline int nearest(qint64 d, qint64 n, qint64 m)
{
    // Takes the source pixel under the centre of the display pixel, (d + 0.5) * m / n, in
    // integers. Showing 4 source pixels on 2 picks 1 and 3; showing 2 on 4 picks 0, 0, 1, 1. With
    // n equal to m the result is d.
    return int(std::min(m - 1, ((2 * d + 1) * m) / (2 * n)));
}

// One visible layer prepared for merging. The pointer refers into the caller's list, which must
// stay unchanged until the merge ends. cols stays empty when identityX is set.
struct MergeLayer {
    const TLayer *layer;
    QRect rect;            // display rect in result coordinates
    std::vector<int> cols; // source column per result column of rect
    bool identityX;
};

} // namespace

TOverlayItem TOverlayItem::MakeImage(const QImage &image, const QRectF &rect, int opacity)
{
    TOverlayItem i;
    i.Kind = TOverlayItemKind::Image;
    i.Image = image;
    i.Rect = rect;
    i.Opacity = opacity;
    return i;
}

TOverlayItem TOverlayItem::MakeRect(const QRectF &rect, const QColor &pen, double width, const QColor &fill)
{
    TOverlayItem i;
    i.Kind = TOverlayItemKind::Rect;
    i.Rect = rect;
    i.Pen = pen;
    i.PenWidth = width;
    i.Fill = fill;
    return i;
}

TOverlayItem TOverlayItem::MakeEllipse(const QRectF &rect, const QColor &pen, double width,
                                       const QColor &fill)
{
    TOverlayItem i = MakeRect(rect, pen, width, fill);
    i.Kind = TOverlayItemKind::Ellipse;
    return i;
}

TOverlayItem TOverlayItem::MakeLine(const QPointF &from, const QPointF &to, const QColor &pen, double width)
{
    TOverlayItem i;
    i.Kind = TOverlayItemKind::Line;
    // The rectangle carries the two end points, so its size may be negative: from (10, 5) to (4,
    // 9) gives width -6 and height 4. Normalising it would lose the ends.
    i.Rect = QRectF(from, to);
    i.Pen = pen;
    i.PenWidth = width;
    return i;
}

TOverlayItem TOverlayItem::MakeBand(const QRectF &rect, const QColor &fill)
{
    TOverlayItem i;
    i.Kind = TOverlayItemKind::Band;
    i.Rect = rect;
    i.Fill = fill;
    return i;
}

TOverlayItem TOverlayItem::MakeText(const QPointF &topLeft, const QString &text, const QFont &font,
                                    const QColor &pen, const QColor &background)
{
    TOverlayItem i;
    i.Kind = TOverlayItemKind::Text;
    // Only the top left corner is set; the size is left empty.
    i.Rect = QRectF(topLeft, QSizeF());
    i.Text = text;
    i.Font = font;
    i.Pen = pen;
    i.Fill = background;
    return i;
}

// Flattens in three steps: find the common box, plan the visible layers, then blend row by row on
// several threads. Layers are painted in list order, so later ones cover earlier ones, over a
// black ground. On failure Error is set and no image is returned.
TMergeResult MergeLayers(const QVector<TLayer> &layers, int threads)
{
    TMergeResult result;
    QRect box;
    // Hidden layers count for the box, though they are not painted. Switching one off therefore
    // leaves the size and origin of the result alone, and if all are hidden the result is black,
    // not Empty.
    for (const TLayer &l : layers)
        if (!l.IsOverlay() && !l.Image.isNull() && l.Width > 0 && l.Height > 0)
            box = box.united(l.DisplayRect());
    if (box.isEmpty()) {
        result.Error = TMergeError::Empty;
        return result;
    }
    if (!ImageFitsCap(box.width(), box.height(), 1)) {
        result.Error = TMergeError::TooLarge;
        return result;
    }
    QImage out(box.size(), QImage::Format_Grayscale8);
    if (out.isNull()) {
        result.Error = TMergeError::TooLarge;
        return result;
    }
    result.Origin = box.topLeft();

    std::vector<MergeLayer> plan;
    for (const TLayer &l : layers) {
        if (l.IsOverlay() || !l.Visible || l.Image.isNull() || l.Width <= 0 || l.Height <= 0)
            continue;
        MergeLayer m{&l, l.DisplayRect().translated(-box.topLeft()), {}, l.Width == l.Image.width()};
        if (!m.identityX) {
            m.cols.resize(size_t(l.Width));
            // Source columns are worked out once per layer here, instead of once per pixel in each
            // row.
            for (int d = 0; d < l.Width; ++d)
                m.cols[size_t(d)] = nearest(d, l.Width, l.Image.width());
        }
        plan.push_back(std::move(m));
    }

    auto mergeRow = [&](int y) {
        uchar *dst = out.scanLine(y);
        std::fill(dst, dst + out.width(), uchar(0));
        for (const MergeLayer &m : plan) {
            // QRect's bottom() is the last row inside, so the test is for greater, not greater or
            // equal.
            if (y < m.rect.top() || y > m.rect.bottom())
                continue;
            const TLayer &l = *m.layer;
            const int sy = nearest(y - m.rect.top(), l.Height, l.Image.height());
            const uchar *src = l.Image.constScanLine(sy);
            // The mask is read with the image's own row and column, which is why the model keeps
            // only masks of the same size as the image.
            const uchar *alpha = l.Alpha.isNull() ? nullptr : l.Alpha.constScanLine(sy);
            const QImage::Format f = l.Image.format();
            uchar *row = dst + m.rect.left();
            const int n = m.rect.width();
            // Opaque grey at its own width needs no blending, so the row is copied whole.
            if (f == QImage::Format_Grayscale8 && !alpha && m.identityX) {
                std::copy(src, src + n, row);
                continue;
            }
            for (int x = 0; x < n; ++x) {
                const int sx = m.identityX ? x : m.cols[size_t(x)];
                int v;
                int a = 255;
                switch (f) {
                case QImage::Format_Grayscale8:
                    v = src[sx];
                    break;
                case QImage::Format_RGB888: {
                    const uchar *p = src + 3 * sx;
                    v = qGray(p[0], p[1], p[2]);
                    break;
                }
                default: {
                    const QRgb p = reinterpret_cast<const QRgb *>(src)[sx];
                    v = qGray(p);
                    if (f == QImage::Format_ARGB32)
                        a = qAlpha(p);
                    break;
                }
                }
                // The pixel's own alpha and the mask multiply: 128 and 128 give 64.
                if (alpha)
                    a = a * alpha[sx] / 255;
                // Blends with what lies below, rounding to nearest: 200 at alpha 128 over 50 gives
                // (25600 + 6350 + 127) / 255 = 125. Alpha 0 leaves the row as it is.
                if (a == 255)
                    row[x] = uchar(v);
                else if (a > 0)
                    row[x] = uchar((v * a + row[x] * (255 - a) + 127) / 255);
            }
        }
    };

    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // One thread per full million pixels, at least one: 800 x 600 runs on the calling thread
    // alone, 5000 x 3000 on up to 15.
    threads = std::clamp(int(qint64(box.width()) * box.height() / 1'000'000), 1, threads);
    std::atomic<int> next{0};
    constexpr int band = 32;
    auto work = [&] {
        for (;;) {
            // Each band of 32 rows is handed out once, so no two threads write the same row. For a
            // height of 100 the starts are 0, 32, 64 and 96, and the last band is cut to 4 rows.
            const int y0 = next.fetch_add(band);
            if (y0 >= out.height())
                return;
            for (int y = y0, y1 = std::min(out.height(), y0 + band); y < y1; ++y)
                mergeRow(y);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    result.Image = std::move(out);
    return result;
}

TLayerModel::TLayerModel(QObject *parent) : QObject(parent), m_layers(1)
{
    m_layers[0].Id = nextLayerId();
}

TLayerModel::~TLayerModel() = default;

// An invalid index gives a shared empty layer, so callers can read the result without checking
// first.
const TLayer &TLayerModel::Layer(int i) const
{
    static const TLayer none;
    return IsValid(i) ? m_layers[i] : none;
}

// Ids stay with a layer when it moves, while its index does not; -1 means the layer is gone.
int TLayerModel::IndexOfId(std::uint64_t id) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_layers[i].Id == id)
            return i;
    return -1;
}

void TLayerModel::Clear()
{
    for (TLayer &l : m_layers)
        dropPixels(std::move(l));
    m_layers.clear();
    m_layers.resize(1);
    m_layers[0].Id = nextLayerId();
    m_current = 0;
    emit Changed(-1, TLayerChange::Structure, QRect());
    emit CurrentChanged(0);
}

void TLayerModel::setImage(TLayer &l, const QImage &image, bool keepFormat)
{
    // `image` may be the layer's own: the new one is taken before the old goes.
    QImage next = keepFormat && (image.isNull() || acceptedFormat(image.format())) ? image : accepted(image);
    TLayer old;
    old.Image = std::exchange(l.Image, std::move(next));
    // The preview belonged to the old pixels, so it goes with them.
    old.Preview = std::move(l.Preview);
    // The display size returns to the image's own; a size set by SetDisplaySize is not carried
    // over.
    l.Width = l.Image.width();
    l.Height = l.Image.height();
    // A mask of the same size stays; one that no longer fits pixel for pixel is dropped.
    if (!l.Alpha.isNull() && l.Alpha.size() != l.Image.size())
        old.Alpha = std::exchange(l.Alpha, QImage());
    l.ImageSerial = nextSerial();
    dropPixels(std::move(old));
}

int TLayerModel::AddLayer(const QImage &image, const QString &name)
{
    TLayer l;
    setImage(l, image, false);
    l.Name = name;
    return InsertLayer(Count(), std::move(l));
}

int TLayerModel::AddOverlay(const QString &name, const QSize &clip)
{
    TLayer l;
    l.Kind = TLayerKind::Overlay;
    l.Name = name;
    l.Width = clip.width();
    l.Height = clip.height();
    return InsertLayer(Count(), std::move(l));
}

// Out-of-range indexes are clamped, so a negative one inserts at the front and a large one
// appends. The new layer becomes the current one.
int TLayerModel::InsertLayer(int index, TLayer layer)
{
    index = std::clamp(index, 0, Count());
    // A layer copied from another model (or this one) is a layer of its own here.
    layer.Id = nextLayerId();
    // Serial 0 marks an image that has not been through setImage. A copied layer already has a
    // serial and keeps it, as its pixels are the same.
    if (!layer.IsOverlay() && layer.ImageSerial == 0) {
        layer.Image = accepted(layer.Image);
        layer.ImageSerial = nextSerial();
    }
    if (!layer.IsOverlay() && layer.Width == 0 && layer.Height == 0) {
        layer.Width = layer.Image.width();
        layer.Height = layer.Image.height();
    }
    m_layers.insert(index, std::move(layer));
    emit Changed(-1, TLayerChange::Structure, QRect());
    m_current = index;
    emit CurrentChanged(m_current);
    return index;
}

void TLayerModel::RemoveLayer(int i)
{
    if (i <= 0 || i >= Count())
        return;
    dropPixels(std::move(m_layers[i]));
    m_layers.remove(i);
    const int current = m_current > i ? m_current - 1 : std::min(m_current, Count() - 1);
    emit Changed(-1, TLayerChange::Structure, QRect());
    // When the current layer is removed, its successor slides into the same index. The number is
    // unchanged but the layer is another, so the second test makes the signal go out.
    if (current != m_current || current == i) {
        m_current = current;
        emit CurrentChanged(m_current);
    }
}

void TLayerModel::MoveLayer(int from, int to)
{
    if (!IsValid(from) || !IsValid(to) || from == to)
        return;
    m_layers.move(from, to);
    int current = m_current;
    // The current layer is followed, not its index: with current 2, moving 0 to 3 makes it 1; with
    // current 1, moving 3 to 0 makes it 2.
    if (current == from)
        current = to;
    else if (from < current && to >= current)
        --current;
    else if (from > current && to <= current)
        ++current;
    emit Changed(-1, TLayerChange::Structure, QRect());
    if (current != m_current) {
        m_current = current;
        emit CurrentChanged(m_current);
    }
}

void TLayerModel::SetCurrent(int i)
{
    if (!IsValid(i) || i == m_current)
        return;
    m_current = i;
    emit CurrentChanged(i);
}

void TLayerModel::SetImage(int i, const QImage &image)
{
    if (TLayer *l = at(i)) {
        // Sent before the change, while the old picture is still in place. l was looked up earlier
        // and is used afterwards, so a slot must not add or remove layers.
        emit AboutToEdit(i);
        setImage(*l, image, false);
        emit Changed(i, TLayerChange::Image, QRect());
    }
}

void TLayerModel::ReplaceImage(int i, const QImage &image)
{
    if (TLayer *l = at(i)) {
        emit AboutToEdit(i);
        // Compared before setImage replaces the old image. An equal size is reported as a Region
        // change over the whole image.
        const bool resized = l->Image.size() != image.size();
        setImage(*l, image, true);
        emit Changed(i, resized ? TLayerChange::Image : TLayerChange::Region,
                     resized ? QRect() : l->Image.rect());
    }
}

// A null image removes the mask. Overlays and masks of another size are refused; an accepted mask
// becomes Grayscale8, since MergeLayers reads one byte per pixel.
bool TLayerModel::SetAlpha(int i, const QImage &alpha)
{
    TLayer *l = at(i);
    if (!l || l->IsOverlay() || (!alpha.isNull() && alpha.size() != l->Image.size()))
        return false;
    TLayer old;
    old.Alpha =
        std::exchange(l->Alpha, alpha.isNull() ? QImage() : alpha.convertToFormat(QImage::Format_Grayscale8));
    dropPixels(std::move(old));
    emit Changed(i, TLayerChange::Image, QRect());
    return true;
}

void TLayerModel::SetPos(int i, int x, int y)
{
    TLayer *l = at(i);
    if (!l || (l->PosX == x && l->PosY == y))
        return;
    l->PosX = x;
    l->PosY = y;
    emit Changed(i, TLayerChange::Geometry, QRect());
}

void TLayerModel::SetDisplaySize(int i, int width, int height)
{
    TLayer *l = at(i);
    // A size of 0 is allowed; MergeLayers leaves such a layer out.
    if (!l || width < 0 || height < 0 || (l->Width == width && l->Height == height))
        return;
    l->Width = width;
    l->Height = height;
    emit Changed(i, TLayerChange::Geometry, QRect());
}

void TLayerModel::SetVisible(int i, bool visible)
{
    TLayer *l = at(i);
    if (!l || l->Visible == visible)
        return;
    l->Visible = visible;
    emit Changed(i, TLayerChange::Flags, QRect());
}

void TLayerModel::SetSelected(int i, bool selected)
{
    TLayer *l = at(i);
    if (!l || l->Selected == selected)
        return;
    l->Selected = selected;
    emit Changed(i, TLayerChange::Flags, QRect());
}

// Goes through SetSelected, so only layers whose flag flips send a signal. An invalid index
// deselects all.
void TLayerModel::SelectOnly(int i)
{
    for (int k = 0; k < Count(); ++k)
        SetSelected(k, k == i);
}

void TLayerModel::SetName(int i, const QString &name)
{
    TLayer *l = at(i);
    if (!l || l->Name == name)
        return;
    l->Name = name;
    emit Changed(i, TLayerChange::Flags, QRect());
}

// The pointer leads into the layer, so it must not be kept across adding or removing layers. Call
// EditDone when finished, as writing through it sends no signal.
QImage *TLayerModel::EditImage(int i)
{
    TLayer *l = at(i);
    if (!l || l->IsOverlay())
        return nullptr;
    emit AboutToEdit(i);
    // Preview levels shared with a copy of this layer elsewhere are copied too (shallow:
    // their pixels part on the first rebuild), so the other copy keeps its own.
    if (l->Preview && l->Preview.use_count() > 1)
        l->Preview = std::make_shared<TPreviewPyramid>(*l->Preview);
    return &l->Image;
}

// The mask may be null, in which case the caller can assign one. EditDone drops it if its size
// does not match the image.
QImage *TLayerModel::EditAlpha(int i)
{
    TLayer *l = at(i);
    if (!l || l->IsOverlay())
        return nullptr;
    emit AboutToEdit(i);
    return &l->Alpha;
}

void TLayerModel::EditDone(int i, const QRect &region)
{
    if (TLayer *l = at(i)) {
        if (!l->Alpha.isNull() && l->Alpha.size() != l->Image.size())
            l->Alpha = QImage();
        // Clipped to the image; a region wholly outside sends no signal.
        const QRect r = region.intersected(l->Image.rect());
        if (!r.isEmpty())
            emit Changed(i, TLayerChange::Region, r);
    }
}

void TLayerModel::SetItems(int i, const QVector<TOverlayItem> &items)
{
    if (TLayer *l = at(i); l && l->IsOverlay()) {
        l->Items = items;
        emit Changed(i, TLayerChange::Items, QRect());
    }
}

void TLayerModel::AddItem(int i, const TOverlayItem &item)
{
    if (TLayer *l = at(i); l && l->IsOverlay()) {
        l->Items.push_back(item);
        emit Changed(i, TLayerChange::Items, QRect());
    }
}

void TLayerModel::ClearItems(int i)
{
    if (TLayer *l = at(i); l && l->IsOverlay() && !l->Items.isEmpty()) {
        l->Items.clear();
        emit Changed(i, TLayerChange::Items, QRect());
    }
}

// The serial names the pixels the preview was made from. If setImage has put in another image
// meanwhile, the old serial matches no layer and the late preview is not attached.
void TLayerModel::SetPreview(std::uint64_t imageSerial, std::shared_ptr<TPreviewPyramid> preview)
{
    for (TLayer &l : m_layers)
        if (l.ImageSerial == imageSerial && !l.IsOverlay()) {
            TLayer old;
            old.Preview = std::exchange(l.Preview, std::move(preview));
            dropPixels(std::move(old));
        }
}

} // namespace zrm
