/*
 * Keeps marked camera frames as image and point-file pairs in one folder, and bundles them into
 * ZIP packs. Points gathered in memory are scaled to fractions of the image on saving and back to
 * pixels on loading, so both directions share one box factor. Packing compresses the files on
 * several threads first, then lets libzip assemble the archive on the calling thread, and reopens
 * the result to check it. Source images are deleted only after that check succeeds. Writing and
 * deleting pairs reports failure by exception, while the packing functions report it through their
 * results.
 */
#include "UImageDataSet.h"

#include "AppPaths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zrm
{

namespace
{

// Compares code units with ASCII ranges instead of asking Qt whether the character is a letter, so
// accented and non-Latin letters are refused.
bool nickChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// Appends the low byte first whatever the machine's byte order: 54 in 4 bytes becomes 36 00 00 00
// in hex.
void putLE(QByteArray &b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// 24-bit BMP: file header, BITMAPINFOHEADER, bottom-up BGR rows padded to 4 bytes.
QByteArray bmpStream(const QImage &src)
{
    // Every source format is brought to the same three bytes per pixel, so the stream depends on
    // the converted pixels and not on how the image was stored.
    const QImage img = src.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    // Rounds the row length up to a multiple of 4: a width of 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int stride = (w * 3 + 3) & ~3;
    const quint32 dataSize = quint32(stride) * quint32(h);
    QByteArray b;
    b.reserve(int(54 + dataSize));
    b.append("BM", 2);
    putLE(b, 54 + dataSize, 4);
    putLE(b, 0, 4);
    // The pixels start after the 14-byte file header and the 40-byte info header, 54 bytes in.
    putLE(b, 54, 4);
    putLE(b, 40, 4);
    putLE(b, quint32(w), 4);
    // A positive height declares the rows to be bottom-up, which the loop below must match by
    // starting at h - 1.
    putLE(b, quint32(h), 4);
    putLE(b, 1, 2);
    putLE(b, 24, 2);
    putLE(b, 0, 4);
    putLE(b, dataSize, 4);
    putLE(b, 0, 4);
    putLE(b, 0, 4);
    putLE(b, 0, 4);
    putLE(b, 0, 4);
    // One buffer serves all rows. The loop writes only the first 3 * w bytes, so the padding stays
    // zero and equal pixels give equal streams.
    QByteArray row(stride, '\0');
    for (int y = h - 1; y >= 0; --y) {
        const uchar *s = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Swaps red and blue, since Format_RGB888 stores red first and BMP stores blue first.
            row[3 * x] = char(s[3 * x + 2]);
            row[3 * x + 1] = char(s[3 * x + 1]);
            row[3 * x + 2] = char(s[3 * x]);
        }
        b.append(row);
    }
    return b;
}

double readNumber(const QString &field)
{
    bool ok = false;
    const double v = field.toDouble(&ok); // always a decimal point
    return ok && std::isfinite(v) ? v : 0.0;
}

// Only this step puts the temporary file in place of the target. When it fails, the exception
// carries the native path and Qt's reason.
void commit(QSaveFile &f, const QString &path)
{
    if (!f.commit())
        throw TDataSetError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
}

// Closes an archive handle without writing its pending changes, so every early return drops an
// unfinished archive.
struct ZipDiscard {
    void operator()(zip_t *z) const
    {
        if (z)
            zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

// JPEG data hardly shrinks: the fastest Deflate level keeps packing quick.
constexpr int kDeflateLevel = 1;

// One file of a pack, deflated ahead of the archive so that the files of a pack
// are compressed on all cores; libzip then copies the raw Deflate data.
struct TDeflatedMember {
    QString path;
    QByteArray name; // bare, UTF-8
    QByteArray data; // raw Deflate stream
    // The uncompressed length, which the archive records beside the compressed one.
    quint64 size = 0;
    uLong crc = 0;
    time_t mtime = 0;
    // Set by the thread that deflated this member and read only after all threads are joined.
    bool ok = false;
    // Read offset into data, moved on by memberSource.
    zip_uint64_t pos = 0;
    zip_error_t error;
};

// Fills in size, crc and data for one file, holding the whole file in memory. It touches nothing
// but its own member, so several calls can run at once on different members.
bool deflateMember(TDeflatedMember &m)
{
    QFile f(m.path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray in = f.readAll();
    // readAll has no failure result of its own, so a read error that cut the data short shows only
    // here.
    if (f.error() != QFileDevice::NoError)
        return false;
    m.size = quint64(in.size());
    // ZIP stores the checksum of the uncompressed bytes, so it is taken from the input. The inner
    // call with a null buffer returns the starting value.
    m.crc =
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(in.constData()), size_t(in.size()));
    z_stream zs{};
    // Negative window bits select a raw Deflate stream without zlib header and trailer, the form a
    // ZIP entry holds.
    if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The bound is asked for after deflateInit2 because it depends on the chosen settings. With
    // that much room, a single deflate call can finish the stream.
    m.data.resize(qsizetype(deflateBound(&zs, uLong(in.size()))));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(m.data.data());
    zs.avail_out = uInt(m.data.size());
    const int rc = deflate(&zs, Z_FINISH);
    // Cuts the buffer from the bound down to the bytes produced; total_out must be read before the
    // stream is closed.
    m.data.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

// Shares the members out through an atomic counter: each thread takes the next free index until
// none is left, so one large file does not hold up the others. The vector must not change size
// meanwhile.
void deflateAll(std::vector<TDeflatedMember> &members)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < members.size(); i = next++)
            members[i].ok = deflateMember(members[i]);
    };
    // hardware_concurrency may return 0, hence the lower limit of 1. With 3 members on 16 cores
    // the clamp gives 8 and the minimum 3: two extra threads and the caller.
    const size_t threads =
        std::min<size_t>(members.size(), std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    // The threads use next, work and members by reference, so they must end before this function
    // returns.
    for (std::thread &t : pool)
        t.join();
}

// The member's Deflate data as a libzip source that says it is compressed.
zip_int64_t memberSource(void *userdata, void *out, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *m = static_cast<TDeflatedMember *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Every opening starts again at the first byte, so the source can be read more than once.
        m->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Hands out at most what is left: 10000 bytes read with len 8192 come as 8192, then 1808,
        // then 0, which marks the end.
        const zip_uint64_t n = std::min<zip_uint64_t>(len, zip_uint64_t(m->data.size()) - m->pos);
        std::memcpy(out, m->data.constData() + m->pos, size_t(n));
        m->pos += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    // Naming Deflate as the method, with both sizes and the checksum, tells libzip that the data
    // is already compressed and need not be deflated again.
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(out);
        zip_stat_init(st);
        st->size = m->size;
        st->comp_size = zip_uint64_t(m->data.size());
        st->crc = zip_uint32_t(m->crc);
        st->comp_method = ZIP_CM_DEFLATE;
        st->mtime = m->mtime;
        // libzip uses only the fields flagged here, so a newly filled field needs its flag too.
        st->valid |=
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m->error, out, len);
    // Nothing to free: the member belongs to the vector in PackCustomList.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands must end with -1. Seeking is not offered, so the source can only be
        // read forwards.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&m->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// Runs in fixed stages: collect, deflate, add, close, verify. Files that do not exist are skipped,
// but one that exists and cannot be read fails the whole pack before the old archive is touched.
bool PackCustomList(const QStringList &fileList, const QString &outZipPath)
{
    if (fileList.isEmpty())
        return false;
    std::vector<TDeflatedMember> members;
    for (const QString &path : fileList) {
        if (!QFileInfo::exists(path))
            continue;
        TDeflatedMember m;
        m.path = path;
        m.name = QFileInfo(path).fileName().toUtf8();
        // Here, not on the deflating threads: the local time's conversion is not thread-safe in libc.
        m.mtime = QFileInfo(path).lastModified().toSecsSinceEpoch();
        members.push_back(std::move(m));
    }
    if (members.empty())
        return false;
    deflateAll(members);
    for (TDeflatedMember &m : members) {
        if (!m.ok)
            return false;
        // Done once the vector has reached its final size, so an initialised error object is never
        // moved.
        zip_error_init(&m.error);
    }
    // Declared before the archive handle and therefore destroyed after it, because discarding the
    // archive may still call memberSource, which uses these error objects.
    struct ErrorsFini {
        std::vector<TDeflatedMember> &members;
        ~ErrorsFini()
        {
            for (TDeflatedMember &m : members)
                zip_error_fini(&m.error);
        }
    } errorsFini{members};

    // The old archive has to go first, since ZIP_EXCL below makes zip_open fail on an existing
    // file.
    if (QFileInfo::exists(outZipPath) && !QFile::remove(outZipPath))
        return false;
    int zerr = 0;
    ZipPtr za(zip_open(QFile::encodeName(outZipPath).constData(), ZIP_CREATE | ZIP_EXCL, &zerr));
    if (!za)
        return false;
    QStringList added;
    for (TDeflatedMember &m : members) {
        // libzip keeps the address of the member, so the vector must neither grow nor die until
        // the archive is closed or discarded.
        zip_source_t *src = zip_source_function(za.get(), memberSource, &m);
        if (!src)
            return false;
        // On success the archive owns the source; on failure it is still ours to free. Two paths
        // with the same bare name fail here, as overwriting is not requested.
        if (zip_file_add(za.get(), m.name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            return false;
        }
        added << m.path;
    }
    // The member data is actually read and written here, not when the files were added.
    if (zip_close(za.get()) < 0)
        return false; // the discard removes what was written
    // A successful zip_close has already freed the handle, so the pointer gives it up to avoid a
    // second release.
    za.release();
    // Checks only the files that were added, as the skipped ones would make it fail.
    if (!ZipListsFiles(outZipPath, added)) {
        QFile::remove(outZipPath);
        return false;
    }
    return true;
}

bool ZipListsFiles(const QString &zipPath, const QStringList &fileList)
{
    int zerr = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's own records more strictly on opening, so a
    // damaged structure is refused here.
    ZipPtr za(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za)
        return false;
    for (const QString &path : fileList) {
        const QFileInfo fi(path);
        zip_stat_t st;
        zip_stat_init(&st);
        // Compares names and uncompressed sizes, not contents. A source that has vanished or
        // changed its size since packing gives false.
        if (!fi.isFile() ||
            zip_stat(za.get(), fi.fileName().toUtf8().constData(), ZIP_FL_ENC_UTF_8, &st) < 0 ||
            !(st.valid & ZIP_STAT_SIZE) || st.size != zip_uint64_t(fi.size()))
            return false;
    }
    return true;
}

// Any failure to open an existing file counts as Locked, including missing read permission.
TFileLockState ProbeFileLock(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return TFileLockState::Missing;
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? TFileLockState::Unlocked : TFileLockState::Locked;
}

// Probes, then sleeps 100 ms: a timeout of 250 looks at about 0, 100 and 200 ms. A timeout of 0 or
// less returns false without looking.
bool WaitFileUnlocked(const QString &fileName, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        switch (ProbeFileLock(fileName)) {
        case TFileLockState::Missing:
            return false;
        case TFileLockState::Unlocked:
            return true;
        case TFileLockState::Locked:
            break;
        }
        QThread::msleep(100);
    }
    return false;
}

bool IsDataSetPackName(const QString &fileName)
{
    // Counts digits without checking that they form a real date: x_00000000_000000_part1.zip
    // matches, while a name with nothing before the first underscore does not.
    static const QRegularExpression pattern(QStringLiteral("^.+_\\d{8}_\\d{6}_part\\d+\\.zip$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

QString DataSetPackName(const QString &nick, const QDateTime &at, int part)
{
    return QStringLiteral("%1_%2_part%3.zip")
        .arg(nick, at.toString(QStringLiteral("yyyyMMdd_HHmmss")))
        .arg(part);
}

bool NickKeyAllowed(QChar key)
{
    return nickChar(key) || key.unicode() == 8 || key.unicode() == 127;
}

// Keeps the order of what remains, so "Jo-1 a" gives "Jo1a"; the result may be empty.
QString FilterNick(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (nickChar(c))
            out.append(c);
    return out;
}

QString GetImageHash(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QStringLiteral("00000000");
    const QByteArray md5 = QCryptographicHash::hash(bmpStream(image), QCryptographicHash::Md5);
    // Eight hex digits are the first 4 bytes of the digest. toHex gives lower case, hence toUpper.
    return QString::fromLatin1(md5.toHex().toUpper().left(8));
}

QString FormatPointLine(const TImageDataPoint &p, int imgW, int imgH)
{
    const double w = imgW, h = imgH;
    // The box side is 2.3 radii, the diameter plus 15 percent. Radius 20 in a 1000 x 500 image
    // gives 46, written as 0.046000 of the width and 0.092000 of the height.
    const double side = 2 * 1.15 * p.Radius;
    return QString::asprintf("%d %.6f %.6f %.6f %.6f", p.ClassID, p.CenterX / w, p.CenterY / h, side / w,
                             side / h);
}

TImageDataSetManager::TImageDataSetManager(const QString &userNick, const QString &folder)
{
    FUserNick = userNick;
    FUserNick.replace(QLatin1Char(' '), QLatin1Char('_'));
    FDataSetPath = folder.isEmpty() ? DataFolder() + QStringLiteral("ImageDataSet") : folder;
    // File names are joined with their own slash, so trailing ones are cut; the size test keeps a
    // bare "/" intact.
    while (FDataSetPath.endsWith(QLatin1Char('/')) && FDataSetPath.size() > 1)
        FDataSetPath.chop(1);
    QDir().mkpath(FDataSetPath);
    ClearPoints();
}

// The handler runs after the mode is stored, so it already sees the new one. Setting the current
// mode again calls nothing.
void TImageDataSetManager::SetCurrentWorkMode(TWorkModeDS value)
{
    if (value == FCurrentMode)
        return;
    FCurrentMode = value;
    if (FOnModeChange)
        FOnModeChange(*this, value);
}

QStringList TImageDataSetManager::GetImageList() const
{
    QStringList out;
    QDir dir(FDataSetPath);
    if (!dir.exists())
        return out;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // completeBaseName drops only the last suffix: a.b.jpg gives a.b.
    for (const QFileInfo &fi : files)
        out << fi.completeBaseName();
    return out;
}

void TImageDataSetManager::DeletePair(const QString &baseFileName)
{
    // The image goes first; if it cannot be removed, the exception leaves the point file in place.
    for (const char *ext : {".jpg", ".txt"}) {
        QFile f(FDataSetPath + QLatin1Char('/') + baseFileName + QLatin1String(ext));
        if (f.exists() && !f.remove())
            throw TDataSetError(
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f.fileName()), f.errorString()));
    }
}

QString TImageDataSetManager::PrepareFileName(const QImage &image) const
{
    return QStringLiteral("%1_%2_%3")
        .arg(FUserNick, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")),
             GetImageHash(image));
}

// Leaves the editing name and the modified flag alone.
void TImageDataSetManager::ClearPoints()
{
    FPoints.clear();
    FActivePoint = TImageDataPoint{};
}

void TImageDataSetManager::AddPoint(const TImageDataPoint &p)
{
    // Circles of radius 1 or less are dropped silently and do not mark the data as modified.
    if (p.Radius <= 1)
        return;
    FPoints.push_back(p);
    FModified = true;
}

void TImageDataSetManager::DeletePoint(int index)
{
    if (index < 0 || index >= int(FPoints.size()))
        return;
    // Later points move down by one, so indices held by a caller must be renewed.
    FPoints.erase(FPoints.begin() + index);
    FModified = true;
}

void TImageDataSetManager::writePair(const QString &base, const QImage &image,
                                     const std::vector<TImageDataPoint> &points) const
{
    QDir().mkpath(FDataSetPath);
    const QString jpgPath = FDataSetPath + QLatin1Char('/') + base + QStringLiteral(".jpg");
    const QString txtPath = FDataSetPath + QLatin1Char('/') + base + QStringLiteral(".txt");

    // Both files are written aside first, so a failure leaves the old pair whole.
    QSaveFile jpg(jpgPath);
    if (!jpg.open(QIODevice::WriteOnly))
        throw TDataSetError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(jpgPath), jpg.errorString()));
    QImageWriter writer(&jpg, "jpg");
    writer.setQuality(100);
    if (!writer.write(image))
        throw TDataSetError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(jpgPath), writer.errorString()));

    QSaveFile txt(txtPath);
    if (!txt.open(QIODevice::WriteOnly))
        throw TDataSetError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(txtPath), txt.errorString()));
    QByteArray text;
    // Without points the text stays empty, and an empty point file is still written.
    for (const TImageDataPoint &p : points)
        text += FormatPointLine(p, image.width(), image.height()).toLatin1() + "\r\n";
    if (txt.write(text) != text.size())
        throw TDataSetError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(txtPath), txt.errorString()));

    // If this throws, the image is still uncommitted and its temporary file is dropped.
    commit(txt, txtPath);
    commit(jpg, jpgPath);
}

void TImageDataSetManager::SavePair(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return;
    // An edited pair keeps its name, so its files are replaced; only a new pair gets a fresh time
    // and hash.
    const QString base = FEditingFileName.isEmpty() ? PrepareFileName(image) : FEditingFileName;
    writePair(base, image, FPoints);
    // Reached only when writing did not throw. The name is kept so that the next save updates the
    // same pair.
    FEditingFileName = base;
    FModified = false;
}

QString TImageDataSetManager::SaveFrameCopy(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QString();
    const QString base = PrepareFileName(image);
    writePair(base, image, {});
    return base;
}

void TImageDataSetManager::LoadPoints(const QString &baseFileName, int imgW, int imgH)
{
    ClearPoints();
    QFile f(FDataSetPath + QLatin1Char('/') + baseFileName + QStringLiteral(".txt"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(f.readAll());
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // Trimming removes the CR. Empty parts are kept, so a doubled space yields an empty field
        // that reads as 0 and shifts the later ones.
        const QStringList fields = raw.trimmed().split(QLatin1Char(' '), Qt::KeepEmptyParts);
        // Also skips the empty piece after the last line end.
        if (fields.size() < 5)
            continue;
        TImageDataPoint p;
        bool ok = false;
        p.ClassID = fields[0].toInt(&ok);
        if (!ok)
            p.ClassID = 0;
        p.CenterX = readNumber(fields[1]) * imgW;
        p.CenterY = readNumber(fields[2]) * imgH;
        // Undoes FormatPointLine using the width alone: 0.046 * 1000 / 2.3 gives 20. The fifth
        // field must be present but is not used.
        p.Radius = readNumber(fields[3]) * imgW / 2.3;
        // Stored directly, so the radius limit of AddPoint does not apply to loaded points.
        FPoints.push_back(p);
    }
    FModified = false;
}

bool TImageDataSetManager::HasMarkup(const QString &baseFileName) const
{
    QFile f(FDataSetPath + QLatin1Char('/') + baseFileName + QStringLiteral(".txt"));
    if (!f.exists() || f.size() <= 5 || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // The encoding is recognised by a byte order mark; without one the text is taken as UTF-8.
    auto enc = QStringConverter::encodingForData(bytes);
    QStringDecoder dec(enc.value_or(QStringConverter::Utf8));
    const QString text = dec.decode(bytes);
    return !text.trimmed().isEmpty();
}

int TImageDataSetManager::PackCount() const
{
    // Looser than IsDataSetPackName: a_partial.zip is counted too.
    return int(QDir(FDataSetPath).entryList({QStringLiteral("*_part*.zip")}, QDir::Files).size());
}

QStringList TImageDataSetManager::ImageFiles() const
{
    QStringList out;
    for (const QString &base : GetImageList())
        out << FDataSetPath + QLatin1Char('/') + base + QStringLiteral(".jpg");
    return out;
}

bool TImageDataSetManager::PackDataSet(const QString &outZipPath) const
{
    QDir dir(FDataSetPath);
    if (!dir.exists())
        return false;
    QStringList files;
    // Takes files of every type, earlier packs included. An empty folder ends as false in
    // PackCustomList.
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files, QDir::Name))
        files << fi.absoluteFilePath();
    return PackCustomList(files, outZipPath);
}

TDataSetPackRun TImageDataSetManager::PackImages(const QString &folder, const QString &nick,
                                                 const QStringList &images, const QDateTime &at)
{
    TDataSetPackRun run;
    run.images = int(images.size());
    int part = 1;
    // 250 images make groups starting at 0, 100 and 200, the last one holding 50.
    for (qsizetype first = 0; first < images.size(); first += kImagesPerPack) {
        TDataSetPack pack;
        for (const QString &jpg : images.mid(first, kImagesPerPack)) {
            pack.sources << jpg;
            // Cuts four characters, so each path must end in an extension as long as ".jpg".
            const QString txt = jpg.left(jpg.size() - 4) + QStringLiteral(".txt");
            if (QFileInfo::exists(txt))
                pack.sources << txt;
        }
        // A pack already there (an earlier run in the same second) is never replaced.
        do
            pack.zipPath = folder + QLatin1Char('/') + DataSetPackName(nick, at, part++);
        while (QFileInfo::exists(pack.zipPath));
        pack.packed = PackCustomList(pack.sources, pack.zipPath) && WaitFileUnlocked(pack.zipPath, 3000);
        run.packs.push_back(pack);
        // A failed pack stays in the result with its sources untouched, and the run goes on with
        // the next group.
        if (!pack.packed)
            continue;
        for (const QString &source : pack.sources) {
            QFile f(source);
            if (f.exists() && !f.remove()) {
                run.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), f.errorString());
                // The pack is already in the result, so the caller can see it beside the error;
                // later groups are not started.
                return run;
            }
        }
    }
    return run;
}

QStringList TImageDataSetManager::PackFiles() const
{
    QStringList out;
    QDir dir(FDataSetPath);
    for (const QFileInfo &fi :
         dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        out << fi.absoluteFilePath();
    return out;
}

} // namespace zrm
