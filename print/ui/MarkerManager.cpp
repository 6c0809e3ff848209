/*
 * Loads six small pictures once, derives a mean colour and a ready-blended layer image from the
 * first four, and then reuses them on each draw. DrawCursors is the entry point for updates: it
 * makes layer 1 of the view an overlay, places the cursor images on it, and refreshes the
 * indicators and coordinate labels from the same marker set. The pictures, colours and labels are
 * matched by index alone, so the orders LB, RB, LT, current in the arrays and the enum must stay
 * in step.
 */
#include "MarkerManager.h"

#include "LayeredView.h"
#include "Round.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

namespace zrm
{

namespace
{

constexpr int kCursorLayer = 1;

QImage readImage(const QString &file)
{
    // A null image means "not there" to LoadImageFile, which then tries the next format. Folders
    // are turned down here as well.
    if (!QFileInfo(file).isFile())
        return {};
    QImageReader reader(file);
    reader.setAutoTransform(false);
    // Cursor images are small; a huge one is a broken file, not a cursor.
    const QSize size = reader.size();
    // The cast comes before the multiplication so that huge dimensions cannot overflow an int.
    // Exactly 4096 x 4096 still passes, and a file whose size is unknown before decoding is read
    // anyway.
    if (size.isValid() && qint64(size.width()) * size.height() > 4096 * 4096)
        return {};
    return reader.read();
}

// Red sits in the low byte, the reverse of QRgb: 33023 = 255 + 128 * 256 becomes red 255, green
// 128, blue 0.
QRgb colorValueToRgb(std::uint32_t color)
{
    return qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

const char *const TCursorManager::ImageNames[6] = {"marker_lb",  "marker_rb", "marker_lt",
                                                   "marker_cur", "ind_off",   "ind_on"};

int TCursorImage::Opacity(int x, int y) const
{
    const QRgb p = Image.pixel(x, y);
    if (HasAlpha)
        return qAlpha(p);
    // The top byte is masked off so that just the colour is compared. The top-left pixel matches
    // itself and is therefore transparent in any keyed image.
    return (p & 0xFFFFFF) == (Image.pixel(0, 0) & 0xFFFFFF) ? 0 : 255;
}

TCursorImage TCursorManager::LoadImageFile(const QString &basePathWithSeparator, const QString &name)
{
    TCursorImage result;
    QImage png = readImage(basePathWithSeparator + name + QStringLiteral(".png"));
    if (!png.isNull()) {
        result.Image = png.convertToFormat(QImage::Format_ARGB32);
        // A PNG without an alpha channel also goes this way: the conversion gives its pixels alpha
        // 255, so it is drawn solid and no colour key applies.
        result.HasAlpha = true;
        return result;
    }
    QImage bmp = readImage(basePathWithSeparator + name + QStringLiteral(".bmp"));
    if (!bmp.isNull()) {
        // Taken from the image before conversion. A BMP that is read with an alpha channel uses
        // that channel instead of the colour key.
        result.HasAlpha = bmp.hasAlphaChannel();
        result.Image = bmp.convertToFormat(result.HasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return result;
}

// Scan lines are read as QRgb, so the image must be in a 32-bit format, as LoadImageFile delivers
// it. The colour key is not considered here: the background of a keyed image counts towards the
// mean.
std::uint32_t TCursorManager::MeanColorOf(const TCursorImage &image)
{
    if (image.IsNull() || image.Image.width() <= 0 || image.Image.height() <= 0)
        return kNoColor;
    double r = 0, g = 0, b = 0;
    qint64 n = 0;
    for (int y = 0; y < image.Image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.Image.constScanLine(y));
        for (int x = 0; x < image.Image.width(); ++x) {
            if (image.HasAlpha && qAlpha(line[x]) < 128)
                continue;
            r += qRed(line[x]);
            g += qGreen(line[x]);
            b += qBlue(line[x]);
            ++n;
        }
    }
    if (n == 0)
        return kNoColor;
    const auto mean = [n](double sum) { return std::uint32_t(Round32(sum / double(n))); };
    // Means of 10, 20 and 30 give 10 + 5120 + 1966080 = 1971210. The largest result is 0xFFFFFF,
    // so a real colour cannot be mistaken for kNoColor.
    return mean(r) + mean(g) * 256u + mean(b) * 65536u;
}

// The two ends are handled apart because the mix divides by 256 and loses a little: at a = 255 an
// image value of 255 would come out as 254. In between, image 0 on target 255 with a = 128 gives
// 255 * 127 / 256 = 126.
QRgb TCursorManager::BlendPixel(QRgb image, int a, QRgb target)
{
    if (a <= 0)
        return target;
    if (a >= 255)
        return qRgba(qRed(image), qGreen(image), qBlue(image), 255);
    const auto mix = [a](int i, int t) { return (i * a + t * (255 - a)) / 256; };
    return qRgba(mix(qRed(image), qRed(target)), mix(qGreen(image), qGreen(target)),
                 mix(qBlue(image), qBlue(target)), a + (qAlpha(target) * (255 - a)) / 256);
}

// Blended once at load time, so a draw merely places the finished picture. Pixels of opacity 0
// keep the clear value.
QImage TCursorManager::CursorLayerImage(const TCursorImage &image)
{
    if (image.IsNull())
        return {};
    QImage out(image.Image.size(), QImage::Format_ARGB32);
    const QRgb clear = qRgba(255, 255, 255, 0);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = BlendPixel(image.Image.pixel(x, y), image.Opacity(x, y), clear);
    }
    return out;
}

QImage TCursorManager::IndicatorPicture(const TCursorImage &image, std::uint32_t color)
{
    if (image.IsNull())
        return {};
    const QRgb fill = color == kNoColor ? qRgb(255, 255, 255) : colorValueToRgb(color);
    QImage out = image.Image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if ((out.pixel(x, y) & 0xFFFFFF) == 0)
                out.setPixel(x, y, fill);
    return out;
}

TCursorManager::TCursorManager(const QString &BasePath)
{
    m_basePath = BasePath;
    // An empty path stays empty, which makes the file names relative to the working folder instead
    // of the root.
    if (!m_basePath.isEmpty() && !m_basePath.endsWith(QLatin1Char('/')))
        m_basePath += QLatin1Char('/');
    for (int i = 0; i < 6; ++i)
        m_images[i] = LoadImageFile(m_basePath, QString::fromLatin1(ImageNames[i]));
    // The two indicator pictures at 4 and 5 need neither a mean colour nor a layer image.
    for (int i = 0; i < 4; ++i) {
        m_colors[i] = MeanColorOf(m_images[i]);
        m_layerImages[i] = CursorLayerImage(m_images[i]);
    }
}

TCursorManager::~TCursorManager() = default;

void TCursorManager::SetMarkerIndicators(QLabel *LBIndicator, QLabel *RBIndicator, QLabel *LTIndicator)
{
    // The labels are held through QPointer: they are not owned here, and one that is deleted
    // elsewhere turns null and is skipped.
    m_indicators = {LBIndicator, RBIndicator, LTIndicator};
}

void TCursorManager::SetInfoLabels(const std::array<QLabel *, 14> &labels)
{
    for (int i = 0; i < 14; ++i)
        m_labels[i] = labels[i];
}

void TCursorManager::DrawCursors(TLayeredView *ImageEnView, TMarkerSet Marker)
{
    if (!ImageEnView)
        return;
    TLayerModel &layers = ImageEnView->Layers();
    // Adding, removing or inserting layers may move the current layer, so it is remembered here
    // and put back after the items are set.
    const int current = layers.Current();
    // The height of the picture itself comes first; the layer's own Height serves when it holds no
    // picture.
    const int H = layers.Layer(0).Image.isNull() ? layers.Layer(0).Height : layers.Layer(0).Image.height();

    // Layer 1 is the cursor layer: an overlay over layer 0, clipped to it.
    if (layers.Count() == 1) {
        layers.AddOverlay(QStringLiteral("Cursors"));
    } else if (!layers.Layer(kCursorLayer).IsOverlay()) {
        // The replacement keeps the old layer's name, which has to be read before that layer is
        // removed.
        TLayer overlay;
        overlay.Kind = TLayerKind::Overlay;
        overlay.Name = layers.Layer(kCursorLayer).Name;
        layers.RemoveLayer(kCursorLayer);
        layers.InsertLayer(kCursorLayer, overlay);
    }
    // Repeated on each draw because layer 0 may have changed size since the last one.
    layers.SetDisplaySize(kCursorLayer, layers.Layer(0).Width, layers.Layer(0).Height);
    layers.SetVisible(kCursorLayer, true);

    // Every layer but 2 and 3 centred on layer 0. (Values, not references: a setter
    // may detach the layer list from a snapshot a worker holds.)
    const QRect l0 = layers.Layer(0).DisplayRect();
    for (int i = 1; i < layers.Count(); ++i) {
        if (i == 2 || i == 3)
            continue;
        const int w = layers.Layer(i).Width, h = layers.Layer(i).Height;
        // Each half is truncated on its own: for a layer 0 of width 101 at x = 0, a layer 20 wide
        // lands at 50 - 10 = 40.
        layers.SetPos(i, l0.x() + l0.width() / 2 - w / 2, l0.y() + l0.height() / 2 - h / 2);
    }

    // Cursor pixels outside layer 0 are not drawn: on an empty layer 0, none.
    const bool hasCanvas = l0.width() > 0 && l0.height() > 0;
    QVector<TOverlayItem> items;
    const auto draw = [&](int index, const TPositionMarker &p) {
        const QImage &img = m_layerImages[index];
        if (img.isNull() || !hasCanvas)
            return;
        // Marker Y counts up from the bottom while the layer counts down from the top: with H =
        // 100, Y = 0 gives row 99 and Y = 99 gives row 0.
        const int cx = p.X, cy = H - p.Y - 1;
        // Integer halves keep the cursor on whole pixels: an image 15 wide at cx = 50 starts at 43
        // and has its middle pixel on 50.
        items.append(TOverlayItem::MakeImage(
            img, QRectF(cx - img.width() / 2, cy - img.height() / 2, img.width(), img.height())));
    };
    // CursorsEnabled governs the three markers, each of which also needs its own Enabled. The
    // current cursor has a separate switch.
    if (Marker.CursorsEnabled) {
        const TExtendedPoint *points[3] = {&Marker.LB, &Marker.RB, &Marker.LT};
        for (int i = 0; i < 3; ++i)
            if (points[i]->Enabled)
                draw(i, points[i]->Bit);
    }
    if (Marker.CursorCurrentEnabled)
        draw(ciCurrent, Marker.Current);
    layers.SetItems(kCursorLayer, items);
    if (layers.Current() != current)
        layers.SetCurrent(current);

    updateMarkerIndicators(Marker);
    updateInfoLabels(Marker);
    ImageEnView->Update();
}

void TCursorManager::updateMarkerIndicators(const TMarkerSet &marker)
{
    const TExtendedPoint *points[3] = {&marker.LB, &marker.RB, &marker.LT};
    for (int i = 0; i < 3; ++i) {
        QLabel *label = m_indicators[i];
        const TCursorImage &img = m_images[points[i]->Enabled ? ciIndicatorOn : ciIndicatorOff];
        // Without the picture the label keeps what it showed before.
        if (!label || img.IsNull())
            continue;
        label->setPixmap(QPixmap::fromImage(IndicatorPicture(img, m_colors[i])));
    }
}

void TCursorManager::updateInfoLabels(const TMarkerSet &marker)
{
    const auto set = [this](int i, const char *prefix, int value) {
        if (QLabel *label = m_labels[i])
            label->setText(QString::fromLatin1(prefix) + QString::number(value));
    };
    const TExtendedPoint *points[3] = {&marker.LB, &marker.RB, &marker.LT};
    // Four labels per marker, in the order set by SetInfoLabels: the bitmap Y of RB, for example,
    // is 1 * 4 + 3 = 7.
    for (int m = 0; m < 3; ++m) {
        const TExtendedPoint &p = *points[m];
        set(m * 4 + 0, "X: ", p.Enabled ? p.Cam.X : 0);
        set(m * 4 + 1, "Y: ", p.Enabled ? p.Cam.Y : 0);
        set(m * 4 + 2, "X: ", p.Enabled ? p.Bit.X : 0);
        set(m * 4 + 3, "Y: ", p.Enabled ? p.Bit.Y : 0);
    }
    set(12, "X: ", marker.CursorCurrentEnabled ? marker.Current.X : 0);
    set(13, "Y: ", marker.CursorCurrentEnabled ? marker.Current.Y : 0);
}

} // namespace zrm
