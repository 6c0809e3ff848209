#include "UGChartText.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <vector>

void TUGCTextEngine::DrawTurned(QImage &img, int x, int y, const TUGCFont *font, const QString &text,
                                TColor32 color, bool plus90) const
{
    const QSize sz = Measure(font, text);
    const int w = sz.width(), h = sz.height();
    if (w <= 0 || h <= 0 || img.isNull())
        return;
    if (FScratch.width() < w || FScratch.height() < h) {
        FScratch =
            QImage(std::max(w, FScratch.width()), std::max(h, FScratch.height()), QImage::Format_ARGB32);
        FScratch.setDotsPerMeterX(kUGCDotsPerMeter);
        FScratch.setDotsPerMeterY(kUGCDotsPerMeter);
    }
    FScratch.fill(0);
    Draw(FScratch, 0, 0, font, text, color, false);
    const int W = img.width(), H = img.height();
    for (int sy = 0; sy < h; ++sy) {
        const auto *src = reinterpret_cast<const QRgb *>(FScratch.constScanLine(sy));
        for (int sx = 0; sx < w; ++sx) {
            if ((src[sx] >> 24) == 0)
                continue;
            const QRgb p = qUnpremultiply(src[sx]);
            const int tx = plus90 ? x + (h - 1 - sy) : x - h + 1 + sy;
            const int ty = plus90 ? y + sx : y + w - 1 - sx;
            if (tx < 0 || ty < 0 || tx >= W || ty >= H)
                continue;
            auto *dst = reinterpret_cast<QRgb *>(img.scanLine(ty)) + tx;
            *dst = UGCBlend(p, *dst);
        }
    }
}

namespace
{

QFont makeQFont(const TUGCFont &src, bool antialias)
{
    QFont q(src.Name);
    q.setPointSizeF(src.Size > 0 ? src.Size : 8);
    q.setBold(src.Bold);
    q.setItalic(src.Italic);
    if (!antialias)
        q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// A 96-dpi device for measuring, so metrics never depend on the screen.
const QImage &measureDevice();

// A font as Qt makes it, its metrics on the measuring device and the sizes of the
// texts measured in it.
struct TKeptFont {
    QString name;
    int size;
    bool bold, italic, antialias;
    QFont font;
    QFontMetrics metrics;
    QHash<QString, QSize> sizes;
};

TKeptFont &keptFont(const TUGCFont *f, bool antialias)
{
    // A chart asks for the same few fonts and labels frame after frame: the fonts
    // made last are kept (per thread, as Qt keeps its own font caches).
    static const TUGCFont fallback;
    const TUGCFont &src = f ? *f : fallback;
    // (Never freed: Qt's font machinery may be gone by the time a thread's
    // storage is torn down at exit.)
    thread_local auto &kept = *new std::vector<std::unique_ptr<TKeptFont>>;
    for (const auto &k : kept)
        if (k->size == src.Size && k->bold == src.Bold && k->italic == src.Italic &&
            k->antialias == antialias && k->name == src.Name)
            return *k;
    if (kept.size() >= 16)
        kept.erase(kept.begin());
    const QFont q = makeQFont(src, antialias);
    QImage &dev = const_cast<QImage &>(measureDevice());
    kept.push_back(std::unique_ptr<TKeptFont>(
        new TKeptFont{src.Name, src.Size, src.Bold, src.Italic, antialias, q, QFontMetrics(q, &dev), {}}));
    return *kept.back();
}

QFont toQFont(const TUGCFont *f, bool antialias)
{
    return keptFont(f, antialias).font;
}

const QImage &measureDevice()
{
    static const QImage dev = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(kUGCDotsPerMeter);
        i.setDotsPerMeterY(kUGCDotsPerMeter);
        return i;
    }();
    return dev;
}

// Whether every pixel of the box (clipped to the image) is opaque.
bool opaqueBox(const QImage &img, int x, int y, int w, int h)
{
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(img.width(), x + w), y1 = std::min(img.height(), y + h);
    for (int r = y0; r < y1; ++r) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(r));
        for (int c = x0; c < x1; ++c)
            if ((line[c] >> 24) != 255)
                return false;
    }
    return true;
}

} // namespace

QSize TUGCQtText::Measure(const TUGCFont *font, const QString &text) const
{
    TKeptFont &k = keptFont(font, true);
    const auto it = k.sizes.constFind(text);
    if (it != k.sizes.constEnd())
        return *it;
    if (k.sizes.size() >= 512)
        k.sizes.clear();
    const QSize size(k.metrics.horizontalAdvance(text), k.metrics.height());
    k.sizes.insert(text, size);
    return size;
}

void TUGCQtText::Draw(QImage &img, int x, int y, const TUGCFont *font, const QString &text, TColor32 color,
                      bool antialias) const
{
    if (img.isNull() || text.isEmpty())
        return;
    const QFont f = toQFont(font, antialias);
    const QFontMetrics fm(f, &img);
    // Qt blends glyphs into plain ARGB32 span by span (and hands big batches to its
    // thread pool); over opaque pixels the premultiplied form holds the same bytes
    // and takes the direct glyph blit, so the text is drawn through that view.
    QImage alias;
    if (img.format() == QImage::Format_ARGB32 &&
        opaqueBox(img, x, y, fm.horizontalAdvance(text) + fm.maxWidth(), fm.height())) {
        alias = QImage(img.bits(), img.width(), img.height(), img.bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied);
        alias.setDotsPerMeterX(img.dotsPerMeterX());
        alias.setDotsPerMeterY(img.dotsPerMeterY());
    }
    QPainter p(alias.isNull() ? &img : &alias);
    p.setFont(f);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    p.setPen(QColor::fromRgba(color));
    p.drawText(x, y + fm.ascent(), text);
}

const TUGCTextEngine &UGCDefaultText()
{
    static const TUGCQtText engine;
    return engine;
}

QSize TUGCBoxText::Measure(const TUGCFont *, const QString &text) const
{
    return QSize(FW * static_cast<int>(text.size()), FH);
}

void TUGCBoxText::Draw(QImage &img, int x, int y, const TUGCFont *, const QString &text, TColor32 color,
                       bool) const
{
    const int w = FW * static_cast<int>(text.size());
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(img.width(), x + w), y1 = std::min(img.height(), y + FH);
    for (int r = y0; r < y1; ++r) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(r));
        for (int c = x0; c < x1; ++c)
            line[c] = UGCBlend(color, line[c]);
    }
}
