/*
 * Packs the image layers of a view into one byte array and unpacks them again. Writing brings each
 * layer to one of four pixel formats, cuts its image and alpha plane into row strips, deflates the
 * strips as PNGs in parallel, then appends headers and strips on the calling thread in the order
 * the jobs were queued. Reading first walks the whole file with a bounds-checked cursor and notes
 * where each strip lies, then allocates the images, then decodes the strips in parallel. Both
 * directions share ParallelFor, whose workers touch separate strips and so need no lock.
 */
#include "LayeredImageFile.h"

#include "ImageCap.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zrm
{

namespace
{

const char kMagic[8] = {'Z', 'R', 'M', 'L', 'A', 'Y', 'R', '\x1A'};
constexpr int kHeaderBytes = 16;
// The raw bytes one strip aims at: small enough that every core holds one, large
// enough that a PNG's own overhead does not count.
constexpr qint64 kStripTargetBytes = 8 << 20;
// PNG quality 80 is zlib level 1: the members are deflated once more by the archive.
constexpr int kPngQuality = 80;

// The numbers are the pixel format byte of the file, so they must not change. The reader casts the
// byte to this type only after checking that it is at most 4.
enum class Fmt : quint8 { None = 0, Grey = 1, Rgb888 = 2, Rgb32 = 3, Argb32 = 4 };

int bytesPerPixel(Fmt f)
{
    switch (f) {
    case Fmt::Grey:
        return 1;
    case Fmt::Rgb888:
        return 3;
    case Fmt::Rgb32:
    case Fmt::Argb32:
        return 4;
    default:
        return 0;
    }
}

QImage::Format qtFormat(Fmt f)
{
    switch (f) {
    case Fmt::Grey:
        return QImage::Format_Grayscale8;
    case Fmt::Rgb888:
        return QImage::Format_RGB888;
    case Fmt::Rgb32:
        return QImage::Format_RGB32;
    case Fmt::Argb32:
        return QImage::Format_ARGB32;
    default:
        return QImage::Format_Invalid;
    }
}

Fmt storedFormat(const QImage &image)
{
    if (image.isNull())
        return Fmt::None;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return Fmt::Grey;
    case QImage::Format_RGB888:
        return Fmt::Rgb888;
    case QImage::Format_RGB32:
        return Fmt::Rgb32;
    default:
        return Fmt::Argb32; // anything else is stored with its alpha, as ARGB32
    }
}

// Rows per strip so that one strip holds about kStripTargetBytes. An RGB888 row of 10000 pixels
// has 30000 bytes, and 8388608 / 30000 gives 279 rows. A row larger than the target still gives 1,
// and very narrow images stop at kLayeredMaxStripRows, which the reader enforces.
int stripRows(int width, int bpp)
{
    const qint64 line = qint64(width) * bpp;
    return int(std::clamp<qint64>(kStripTargetBytes / std::max<qint64>(line, 1), 1, kLayeredMaxStripRows));
}

// ---- writing ----

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putI32(QByteArray &out, qint32 v)
{
    putU32(out, quint32(v));
}
void putU16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// Steps by the stride but looks at `width` bytes only, because QImage pads its lines and the
// padding may hold any value.
bool bilevel(const uchar *bits, qsizetype stride, int width, int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uchar *p = bits + y * stride;
        for (int x = 0; x < width; ++x)
            if (p[x] != 0 && p[x] != 255)
                return false;
    }
    return true;
}

// Packs grey pixels to one bit, the leftmost pixel in the highest bit: x = 10 goes to byte 1 with
// mask 0x80 >> 2 = 0x20. Any non-zero grey becomes white, so this loses nothing only after
// bilevel() has said yes.
QImage monoStrip(const uchar *bits, qsizetype stride, int width, int rows)
{
    QImage mono(width, rows, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < rows; ++y) {
        const uchar *src = bits + y * stride;
        uchar *dst = mono.scanLine(y);
        // A new QImage has undefined pixels, and the loop below only sets bits, so the black ones
        // must be cleared first.
        std::memset(dst, 0, size_t(mono.bytesPerLine()));
        for (int x = 0; x < width; ++x)
            if (src[x])
                dst[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return mono;
}

// One unit of work for the encoder threads. `image` points into the `stored` list of
// WriteLayeredImage, which must outlive the job; each worker writes only the `png` of its own job.
struct StripJob {
    const QImage *image = nullptr; // the layer's image or alpha plane, in its stored format
    bool grey = false;
    int y0 = 0;
    int rows = 0;
    QByteArray png;
};

// Wraps the strip's rows around the layer's own pixels, or packs them to one bit when a grey strip
// has only 0 and 255. An empty `png` afterwards is what WriteLayeredImage takes as a failed strip.
void encodeStrip(StripJob &job)
{
    const QImage &img = *job.image;
    const uchar *bits = img.constScanLine(job.y0);
    const qsizetype stride = img.bytesPerLine();
    QImage strip;
    if (job.grey && bilevel(bits, stride, img.width(), job.rows))
        strip = monoStrip(bits, stride, img.width(), job.rows);
    else
        strip = QImage(bits, img.width(), job.rows, stride, img.format()); // no copy
    QBuffer buffer(&job.png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(kPngQuality);
    writer.write(strip);
}

// ---- reading ----

struct Cursor {
    // Reads little-endian fields one after another. `ok` stays false after the first short read,
    // and later reads then return 0 without moving, so a caller may read a whole header and test
    // `ok` once before using the values.
    const QByteArray &data;
    qsizetype pos = 0;
    bool ok = true;

    // Checks without advancing. The remaining length is compared with n, rather than pos + n with
    // the size, so a huge length from the file cannot overflow the sum.
    bool need(qsizetype n)
    {
        if (!ok || n < 0 || data.size() - pos < n)
            ok = false;
        return ok;
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        const quint32 v = qFromLittleEndian<quint32>(data.constData() + pos);
        pos += 4;
        return v;
    }
    qint32 i32() { return qint32(u32()); }
    quint16 u16()
    {
        if (!need(2))
            return 0;
        const quint16 v = qFromLittleEndian<quint16>(data.constData() + pos);
        pos += 2;
        return v;
    }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return quint8(data[pos++]);
    }
};

// Where one strip lies in the file and where its rows go. `offset` is the first PNG byte, after
// the length field, and `layer` is an index into the list of heads.
struct StripRef {
    int layer = 0;
    bool alpha = false;
    int y0 = 0;
    int rows = 0;
    qsizetype offset = 0;
    qsizetype bytes = 0;
};

struct LayerHead {
    TLayer layer;
    Fmt fmt = Fmt::None;
    bool hasAlpha = false;
    int width = 0;
    int height = 0;
};

// Decodes one strip into its rows of `target`; false when the PNG does not match.
bool decodeStrip(const QByteArray &data, const StripRef &s, QImage &target)
{
    // The array only refers to the file's bytes, so `data` must stay alive and unchanged until the
    // read below is done.
    QByteArray bytes = QByteArray::fromRawData(data.constData() + s.offset, s.bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    if (reader.size() != QSize(target.width(), s.rows))
        return false;
    QImage img;
    if (!reader.read(&img) || img.size() != QSize(target.width(), s.rows))
        return false;
    // A strip stored as a 1-bit PNG does not come back as Grayscale8, so it is converted before
    // the rows are copied byte for byte.
    if (img.format() != target.format())
        img = img.convertToFormat(target.format());
    // Only the pixel bytes, without padding: 5 RGB888 pixels are 15 bytes in a 16-byte line.
    const qsizetype line = qsizetype(target.width()) * target.depth() / 8;
    // Several threads call scanLine() on the same target here. That works because ReadLayeredImage
    // has already detached the image; a detach at this point would give a thread its own copy.
    for (int y = 0; y < s.rows; ++y)
        std::memcpy(target.scanLine(s.y0 + y), img.constScanLine(y), size_t(line));
    return true;
}

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

} // namespace

void SetImageReaderLimitToCap()
{
    // The limit is in whole megabytes, so the shift is followed by + 1 to round up: a budget of
    // 1536 MB gives 1537. The lower bound also keeps it from being 0, which Qt takes as no limit.
    const int limitMb = int(std::clamp<std::uint64_t>((ImageCapBudget() >> 20) + 1, 256, 1 << 30));
    QImageReader::setAllocationLimit(limitMb);
}

// Threads draw the next index from a shared counter, so each index runs once but in no fixed
// order, and slow items do not hold up a fixed share. Returns only when all calls are done, so
// `fn` may refer to the caller's locals.
void ParallelFor(int count, int threads, const std::function<void(int)> &fn)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, count);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++)
            fn(i);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too: with 8 threads allowed and 3 items,
    // two are started.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
}

QByteArray WriteLayeredImage(const QVector<TLayer> &layers, const std::atomic<bool> *cancel, int threads)
{
    // The images in their stored formats (shared, converted only when needed).
    struct Stored {
        const TLayer *layer;
        Fmt fmt;
        QImage image;
        QImage alpha;
        int rows;
    };
    std::vector<Stored> stored;
    for (const TLayer &l : layers) {
        if (l.IsOverlay())
            continue;
        Stored s{&l, storedFormat(l.Image), QImage(), QImage(), 0};
        if (s.fmt != Fmt::None) {
            s.image =
                l.Image.format() == qtFormat(s.fmt) ? l.Image : l.Image.convertToFormat(qtFormat(s.fmt));
            // An alpha plane of another size than the image is left out, since the file has no
            // separate size for it.
            if (!l.Alpha.isNull() && l.Alpha.size() == l.Image.size())
                s.alpha = l.Alpha.format() == QImage::Format_Grayscale8
                              ? l.Alpha
                              : l.Alpha.convertToFormat(QImage::Format_Grayscale8);
            // The strip height comes from the image's pixel size and serves the alpha plane as
            // well, so both planes have the same number of strips, which the reader counts on.
            s.rows = stripRows(s.image.width(), bytesPerPixel(s.fmt));
        }
        stored.push_back(std::move(s));
    }
    if (stored.empty()) // a view always has layer 0: store it empty
        stored.push_back(Stored{nullptr, Fmt::None, QImage(), QImage(), 0});

    // The jobs keep pointers into `stored`, so that list must not grow from here on. Their order
    // (layer by layer, image before alpha, top strip first) is the order of the file.
    std::vector<StripJob> jobs;
    for (const Stored &s : stored) {
        for (const QImage *img : {&s.image, &s.alpha}) {
            if (img->isNull())
                continue;
            // For 1000 rows in strips of 279 the strips start at 0, 279, 558 and 837, and the last
            // has 163 rows.
            for (int y = 0; y < img->height(); y += s.rows)
                jobs.push_back(StripJob{img, img->format() == QImage::Format_Grayscale8, y,
                                        std::min(s.rows, img->height() - y), QByteArray()});
        }
    }
    ParallelFor(int(jobs.size()), threads, [&](int i) {
        if (!cancelled(cancel))
            encodeStrip(jobs[size_t(i)]);
    });
    // Must come before the assembly: jobs skipped by a cancel have no PNG.
    if (cancelled(cancel))
        return QByteArray();

    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    putU16(out, kLayeredVersion);
    putU16(out, 0);
    putU32(out, quint32(stored.size()));
    // Runs on across all layers and must advance exactly as the jobs were queued, or strips would
    // land in the wrong layer.
    size_t job = 0;
    for (const Stored &s : stored) {
        const TLayer empty;
        const TLayer &l = s.layer ? *s.layer : empty;
        const QByteArray name = l.Name.toUtf8().left(kLayeredMaxNameBytes);
        putU32(out, quint32(name.size()));
        out.append(name);
        // Clamped to the bounds that ReadLayeredImage checks, so an extreme position does not make
        // the whole file unreadable.
        putI32(out, std::clamp(l.PosX, -kLayeredMaxCoord, kLayeredMaxCoord));
        putI32(out, std::clamp(l.PosY, -kLayeredMaxCoord, kLayeredMaxCoord));
        putI32(out, std::clamp(l.Width, 0, kLayeredMaxCoord));
        putI32(out, std::clamp(l.Height, 0, kLayeredMaxCoord));
        out.append(char(l.Visible ? 1 : 0));
        out.append(char(s.fmt));
        out.append(char(s.alpha.isNull() ? 0 : 1));
        out.append(char(0));
        putU32(out, quint32(s.image.width()));
        putU32(out, quint32(s.image.height()));
        putU32(out, quint32(s.rows));
        // Rounded up so that a partial last strip counts: (1000 + 279 - 1) / 279 = 4.
        const int strips = s.image.isNull() ? 0 : (s.image.height() + s.rows - 1) / s.rows;
        const int count = strips * (s.alpha.isNull() ? 1 : 2);
        for (int i = 0; i < count; ++i, ++job) {
            const QByteArray &png = jobs[job].png;
            if (png.isEmpty() || png.size() > qsizetype(kLayeredMaxStripBytes))
                return QByteArray(); // the PNG writer failed: nothing half-made is stored
            putU32(out, quint32(png.size()));
            out.append(png);
        }
    }
    return out;
}

TLayeredImageError ReadLayeredImage(const QByteArray &data, QVector<TLayer> *layers,
                                    const std::atomic<bool> *cancel, int threads)
{
    // Too short for the magic, or another one, counts as OldFormat, so the caller can try another
    // reader. Anything wrong after the magic is damage.
    if (data.size() < qsizetype(sizeof kMagic) || std::memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        return TLayeredImageError::OldFormat;
    Cursor c{data, qsizetype(sizeof kMagic)};
    const quint16 version = c.u16();
    c.u16();
    const quint32 count = c.u32();
    if (!c.ok || version != kLayeredVersion || count < 1 || count > kLayeredMaxLayers)
        return TLayeredImageError::Damaged;

    // Every header and strip length first: nothing is allocated before all is checked.
    std::vector<LayerHead> heads;
    std::vector<StripRef> strips;
    const std::uint64_t budget = ImageCapBudget();
    std::uint64_t totalBytes = 0;
    for (quint32 i = 0; i < count; ++i) {
        LayerHead h;
        const quint32 nameBytes = c.u32();
        if (!c.ok || nameBytes > kLayeredMaxNameBytes || !c.need(nameBytes))
            return TLayeredImageError::Damaged;
        h.layer.Name = QString::fromUtf8(data.constData() + c.pos, qsizetype(nameBytes));
        c.pos += nameBytes;
        h.layer.PosX = c.i32();
        h.layer.PosY = c.i32();
        h.layer.Width = c.i32();
        h.layer.Height = c.i32();
        const quint8 visible = c.u8();
        const quint8 fmt = c.u8();
        const quint8 alpha = c.u8();
        c.u8();
        const quint32 width = c.u32();
        const quint32 height = c.u32();
        const quint32 rows = c.u32();
        // Widened to 64 bits before abs(), because the smallest int32 has no positive counterpart
        // in 32 bits.
        if (!c.ok || std::abs(qint64(h.layer.PosX)) > kLayeredMaxCoord ||
            std::abs(qint64(h.layer.PosY)) > kLayeredMaxCoord || h.layer.Width < 0 || h.layer.Height < 0 ||
            h.layer.Width > kLayeredMaxCoord || h.layer.Height > kLayeredMaxCoord || visible > 1 || fmt > 4 ||
            alpha > 1)
            return TLayeredImageError::Damaged;
        h.layer.Visible = visible == 1;
        h.fmt = Fmt(fmt);
        h.hasAlpha = alpha == 1;
        // A layer without an image must have zeros in all size fields and has no strips, so the
        // next header follows directly.
        if (h.fmt == Fmt::None) {
            if (width || height || rows || h.hasAlpha)
                return TLayeredImageError::Damaged;
            heads.push_back(std::move(h));
            continue;
        }
        if (width < 1 || height < 1 || rows < 1 || rows > kLayeredMaxStripRows)
            return TLayeredImageError::Damaged;
        const int bpp = bytesPerPixel(h.fmt) + (h.hasAlpha ? 1 : 0);
        if (!ImageFitsCap(width, height, bpp))
            return TLayeredImageError::TooLarge;
        // Sums both planes of all layers, so many layers that each fit cannot exceed the budget
        // together. 10000 x 8000 RGB888 with alpha adds 80000000 * 4 = 320000000 bytes.
        totalBytes += std::uint64_t(width) * height * std::uint64_t(bpp);
        if (budget != 0 && totalBytes > budget)
            return TLayeredImageError::TooLarge;
        h.width = int(width);
        h.height = int(height);
        const int n = int((height + rows - 1) / rows);
        for (int plane = 0; plane < (h.hasAlpha ? 2 : 1); ++plane) {
            for (int s = 0; s < n; ++s) {
                const quint32 bytes = c.u32();
                // The last test also proves that the strip lies inside `data`, which decodeStrip
                // relies on when it refers to those bytes.
                if (!c.ok || bytes < 1 || bytes > kLayeredMaxStripBytes || !c.need(bytes))
                    return TLayeredImageError::Damaged;
                const int y0 = int(quint32(s) * rows);
                // heads.size() is the index this layer will get, since its head is pushed only
                // after its strips.
                strips.push_back(StripRef{int(heads.size()), plane == 1, y0, int(std::min(rows, height - y0)),
                                          c.pos, qsizetype(bytes)});
                c.pos += bytes;
            }
        }
        heads.push_back(std::move(h));
    }
    // The layers must use up the file exactly; bytes left over count as damage.
    if (c.pos != data.size())
        return TLayeredImageError::Damaged;
    if (cancelled(cancel))
        return TLayeredImageError::Cancelled;

    for (LayerHead &h : heads) {
        if (h.fmt == Fmt::None)
            continue;
        h.layer.Image = QImage(h.width, h.height, qtFormat(h.fmt));
        if (h.layer.Image.isNull())
            return TLayeredImageError::TooLarge;
        if (h.hasAlpha) {
            h.layer.Alpha = QImage(h.width, h.height, QImage::Format_Grayscale8);
            if (h.layer.Alpha.isNull())
                return TLayeredImageError::TooLarge;
        }
    }
    // The targets are detached here, on one thread; the strips write distinct rows.
    for (LayerHead &h : heads) {
        if (!h.layer.Image.isNull())
            h.layer.Image.bits();
        if (!h.layer.Alpha.isNull())
            h.layer.Alpha.bits();
    }
    std::atomic<bool> bad{false};
    ParallelFor(int(strips.size()), threads, [&](int i) {
        // After a bad strip or a cancel the remaining indices are still drawn but do no work.
        if (bad.load() || cancelled(cancel))
            return;
        const StripRef &s = strips[size_t(i)];
        LayerHead &h = heads[size_t(s.layer)];
        if (!decodeStrip(data, s, s.alpha ? h.layer.Alpha : h.layer.Image))
            bad = true;
    });
    // Tested before `bad`, so a cancelled read is reported as such even when a strip was damaged
    // too.
    if (cancelled(cancel))
        return TLayeredImageError::Cancelled;
    if (bad.load())
        return TLayeredImageError::Damaged;
    QVector<TLayer> result;
    result.reserve(qsizetype(heads.size()));
    for (LayerHead &h : heads)
        result.push_back(std::move(h.layer));
    *layers = std::move(result);
    return TLayeredImageError::None;
}

} // namespace zrm
