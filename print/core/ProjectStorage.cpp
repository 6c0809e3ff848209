/*
 * Saves a project as one zip archive and loads it back. Saving first turns the parts that are
 * present into member data objects, then registers each with libzip as a callback source; their
 * bytes are pulled only while the archive is closed, so the data and their states have to live
 * until then. Loading checks the archive's whole directory, then inflates the known members one by
 * one under a size cap and a shared budget. Both directions poll the caller's cancel flag and
 * report failures as translated text.
 */
#include "ProjectStorage.h"

#include "ImageCap.h"
#include "IniFile.h"
#include "LayeredImageFile.h"
#include "Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace zrm
{

namespace
{

const TLangLink kLang(QStringLiteral("TForm1"));

std::atomic<std::int64_t> g_saveFault{-1};

QString memberText(const char *key, const QString &member)
{
    return kLang.Format(QString::fromLatin1(key), {member});
}

// ---- the settings member ----

const QString kSettings = QStringLiteral("Settings");
const QString kParams = QStringLiteral("ProjectParams");

// ---- BMP, 8-bit grey with a grey palette, rows bottom-up ----

constexpr int kBmpFileHeader = 14;
constexpr int kBmpInfoHeader = 40;
constexpr int kBmpPalette = 256 * 4;
constexpr int kBmpHeaders = kBmpFileHeader + kBmpInfoHeader + kBmpPalette;

// BMP rows are padded to a multiple of 4 bytes: width 5 gives (5 + 3) & ~3 = 8, width 8 stays 8.
qint64 bmpStride(int width)
{
    return (qint64(width) + 3) & ~qint64(3);
}

// Builds everything in front of the pixels, 14 + 40 + 1024 = 1078 bytes. A 5 x 2 image has 2 rows
// of 8 bytes, so the image size field holds 16 and the file size field 1094. Bytes not written
// here stay 0.
QByteArray bmpHeaders(int width, int height)
{
    QByteArray h(kBmpHeaders, '\0');
    char *p = h.data();
    const quint32 image = quint32(bmpStride(width) * height);
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(kBmpHeaders) + image, p + 2);
    qToLittleEndian<quint32>(kBmpHeaders, p + 10);
    qToLittleEndian<quint32>(kBmpInfoHeader, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    // A positive height declares the rows bottom-up, the order in which TBmpData::Read delivers
    // them; the two have to change together.
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(8, p + 28);
    qToLittleEndian<quint32>(0, p + 30);
    qToLittleEndian<quint32>(image, p + 34);
    qToLittleEndian<qint32>(3780, p + 38); // 96 dpi
    qToLittleEndian<qint32>(3780, p + 42);
    qToLittleEndian<quint32>(256, p + 46);
    qToLittleEndian<quint32>(256, p + 50);
    for (int i = 0; i < 256; ++i) {
        char *e = p + kBmpFileHeader + kBmpInfoHeader + 4 * i;
        e[0] = e[1] = e[2] = char(i);
    }
    return h;
}

// ---- member data handed to libzip piece by piece ----

class TMemberData
{
public:
    virtual ~TMemberData() = default;
    // Goes to libzip through the STAT command, so it has to equal the total that Read yields from
    // position 0.
    virtual qint64 Size() const = 0;
    // Copies up to len bytes from pos; returns the count.
    virtual qint64 Read(qint64 pos, char *out, qint64 len) const = 0;
};

class TBytesData : public TMemberData
{
public:
    explicit TBytesData(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 Size() const override { return m_bytes.size(); }
    qint64 Read(qint64 pos, char *out, qint64 len) const override
    {
        // With 10 bytes held, a request for 4 at pos 8 gives 2, and at pos 10 it gives 0, which
        // libzip takes as the end.
        const qint64 n = std::clamp<qint64>(m_bytes.size() - pos, 0, len);
        std::memcpy(out, m_bytes.constData() + pos, size_t(n));
        return n;
    }

private:
    QByteArray m_bytes;
};

// The BMP made row by row from the image while it is packed: no copy of its pixels.
class TBmpData : public TMemberData
{
public:
    // Expects a Format_Grayscale8 image, because Read copies scan line bytes unconverted.
    explicit TBmpData(QImage grey)
        : m_image(std::move(grey)), m_headers(bmpHeaders(m_image.width(), m_image.height()))
    {
    }
    qint64 Size() const override { return kBmpHeaders + bmpStride(m_image.width()) * m_image.height(); }
    // Works out from pos alone which header or pixel bytes are due. For width 5 the stride is 8,
    // so pos 1089 gives rel 11, row 1, col 3: pixels 3 and 4 follow, then three zero bytes of
    // padding. File row 0 is the image's bottom line. The loop runs on across row ends until out
    // is full or Size() is reached.
    qint64 Read(qint64 pos, char *out, qint64 len) const override
    {
        qint64 done = 0;
        const qint64 stride = bmpStride(m_image.width());
        while (done < len && pos < Size()) {
            if (pos < kBmpHeaders) {
                const qint64 n = std::min(len - done, kBmpHeaders - pos);
                std::memcpy(out + done, m_headers.constData() + pos, size_t(n));
                done += n;
                pos += n;
                continue;
            }
            const qint64 rel = pos - kBmpHeaders;
            const int row = int(rel / stride);
            const qint64 col = rel % stride;
            const uchar *line = m_image.constScanLine(m_image.height() - 1 - row);
            const qint64 n = std::min(len - done, stride - col);
            for (qint64 i = 0; i < n; ++i)
                out[done + i] = col + i < m_image.width() ? char(line[col + i]) : '\0';
            done += n;
            pos += n;
        }
        return done;
    }

private:
    QImage m_image;
    QByteArray m_headers;
};

// One per member; libzip keeps its address as user data. The pointers are borrowed and have to
// stay valid until the archive is closed; handed points to one counter for the whole save.
struct TSourceState {
    const TMemberData *data = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    std::atomic<std::int64_t> *handed = nullptr; // bytes of all members handed over so far
    qint64 pos = 0;
    zip_error_t error;
};

// libzip drives a member through this function: it asks for the size, opens, reads until a read
// gives 0, and closes. A failing command leaves its reason in s->error, which libzip fetches with
// ZIP_SOURCE_ERROR.
zip_int64_t sourceCallback(void *userdata, void *out, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *s = static_cast<TSourceState *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Asked before each piece of at most 16 MiB (1 << 24), so a cancel does not wait for the
        // end of a big member.
        if (s->cancel && s->cancel->load()) {
            zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const qint64 n =
            s->data->Read(s->pos, static_cast<char *>(out), qint64(std::min<zip_uint64_t>(len, 1 << 24)));
        const std::int64_t fault = g_saveFault.load();
        // The count runs over all members, so the limit can fall inside any of them. With a limit
        // of 100, pieces of 60 and 40 pass, as 100 is not above 100, and the next byte fails.
        const std::int64_t total = (*s->handed += n);
        if (fault >= 0 && total > fault) {
            zip_error_set(&s->error, ZIP_ER_WRITE, ENOSPC);
            return -1;
        }
        s->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(out);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->data->Size());
        st->mtime = std::time(nullptr);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, out, len);
    // Must not touch s: when a save fails, the states are destroyed before the archive, and
    // discarding the archive still frees its sources.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// zip_discard drops the archive without writing, so a return before a successful zip_close leaves
// the file on disk as it was.
struct ZipCloser {
    void operator()(zip_t *z) const
    {
        if (z)
            zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// ---- reading ----

bool unsafeName(const QByteArray &name)
{
    // Project members lie flat in the archive, so a slash is refused anywhere: this covers "a/b"
    // and directory entries, which end in one. Two dots are refused anywhere too, even in "a..b".
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('/') ||
        name.contains(".."))
        return true;
    return name.size() >= 2 && name[1] == ':'; // a drive letter
}

// Returns the index into kProjectMembers, or -1 for a name the project does not use. Case is
// ignored, so "Marker.INI" and "marker.ini" share a slot and count as duplicates.
int knownMember(const QByteArray &name)
{
    for (int i = 0; i < 6; ++i)
        if (name.compare(kProjectMembers[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Damaged also covers a sink that refuses its data; a caller whose sink has limits of its own has
// to ask the sink for the real reason.
enum class ReadResult { Ok, TooLarge, Damaged, Cancelled };

struct ZipFileCloser {
    void operator()(zip_file_t *f) const
    {
        if (f)
            zip_fclose(f);
    }
};

// Reads a member in pieces, counting what inflating yields against `cap` (and
// the archive's total budget); `sink` takes each piece.
template <class Sink>
ReadResult readMember(zip_t *za, zip_uint64_t index, std::uint64_t cap, std::uint64_t *budget,
                      const std::atomic<bool> *cancel, Sink &&sink)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(za, index, 0));
    if (!file)
        return ReadResult::Damaged;
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        if (cancel && cancel->load())
            return ReadResult::Cancelled;
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return ReadResult::Damaged; // inflate or CRC error
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        // Counts what was really inflated, not the size the directory claims, and does so before
        // the sink sees the piece. The budget is unsigned, so it is compared before the
        // subtraction to keep it from wrapping; it stays reduced for the members read later.
        if (total > cap || zip_uint64_t(n) > *budget)
            return ReadResult::TooLarge;
        *budget -= zip_uint64_t(n);
        if (!sink(buffer.data(), qint64(n)))
            return ReadResult::Damaged;
    }
    // A null piece tells the sink that the data has ended; TBmpReader refuses it while rows are
    // still missing.
    return sink(nullptr, 0) ? ReadResult::Ok : ReadResult::Damaged; // the end
}

// Streams an 8-bit BMP into a grey image, its header checked before anything is allocated.
class TBmpReader
{
public:
    // Takes pieces cut at any byte. The first 54 bytes gather in m_head, checkHeader then raises
    // m_headBytes to include the palette, and begin sets up the image once that is complete. What
    // follows is pixel rows, collected in m_line because a row may be spread over several pieces.
    bool Feed(const char *data, qint64 len)
    {
        if (!data)
            return m_done;
        qint64 i = 0;
        while (i < len) {
            if (m_head.size() < m_headBytes) {
                // The copy stops at m_headBytes, so m_head reaches exactly 54 bytes and later
                // exactly the full header size; the equality tests below rely on this.
                const qint64 n = std::min(len - i, m_headBytes - m_head.size());
                m_head.append(data + i, n);
                i += n;
                if (m_head.size() == kBmpFileHeader + kBmpInfoHeader && !checkHeader())
                    return false;
                if (m_head.size() == m_headBytes && !begin())
                    return false;
                continue;
            }
            if (m_done) // bytes after the last row (padding of some writers) are skipped
                break;
            const qint64 n = std::min(len - i, m_stride - m_col);
            for (qint64 k = 0; k < n; ++k, ++m_col)
                if (m_col < m_width)
                    m_line[m_col] = m_lut[uchar(data[i + k])];
            i += n;
            if (m_col == m_stride) {
                const int y = m_bottomUp ? m_height - 1 - m_row : m_row;
                std::memcpy(m_image.scanLine(y), m_line.data(), size_t(m_width));
                m_col = 0;
                if (++m_row == m_height)
                    m_done = true;
            }
        }
        return true;
    }
    bool TooLarge() const { return m_tooLarge; }
    QImage Image() const { return m_done ? m_image : QImage(); }

private:
    // Accepts only uncompressed 8-bit files with a 40-byte info header and one plane. The smallest
    // int32 is refused as a height because negating it below would overflow.
    bool checkHeader()
    {
        const char *p = m_head.constData();
        const qint32 width = qFromLittleEndian<qint32>(p + 18);
        const qint32 height = qFromLittleEndian<qint32>(p + 22);
        const quint32 offBits = qFromLittleEndian<quint32>(p + 10);
        const quint32 used = qFromLittleEndian<quint32>(p + 46);
        if (p[0] != 'B' || p[1] != 'M' || qFromLittleEndian<quint32>(p + 14) != kBmpInfoHeader ||
            width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min() ||
            qFromLittleEndian<quint16>(p + 26) != 1 || qFromLittleEndian<quint16>(p + 28) != 8 ||
            qFromLittleEndian<quint32>(p + 30) != 0 || used > 256)
            return false;
        // A count of 0 stands for the full 256 colours. The pixels have to follow the palette
        // directly: 16 colours need an offset of 54 + 64 = 118, 256 need 1078.
        const quint32 colours = used ? used : 256;
        if (offBits != quint32(kBmpFileHeader + kBmpInfoHeader) + 4 * colours)
            return false;
        m_width = width;
        m_height = height < 0 ? -height : height;
        m_bottomUp = height > 0;
        m_colours = int(colours);
        m_headBytes = offBits;
        // The flag tells this case from a malformed header, as both reach readMember as a plain
        // false.
        if (!ImageFitsCap(m_width, m_height, 1)) {
            m_tooLarge = true;
            return false;
        }
        return true;
    }
    bool begin()
    {
        // Palette entries are stored blue, green, red, reserved, so red is byte 2. Pixel values
        // beyond the palette become 0: with 16 colours, pixel value 20 turns black.
        const char *pal = m_head.constData() + kBmpFileHeader + kBmpInfoHeader;
        for (int i = 0; i < 256; ++i)
            m_lut[i] = i < m_colours
                           ? uchar(qGray(uchar(pal[4 * i + 2]), uchar(pal[4 * i + 1]), uchar(pal[4 * i])))
                           : 0;
        m_stride = bmpStride(m_width);
        m_image = QImage(m_width, m_height, QImage::Format_Grayscale8);
        // A failed allocation leaves a null image and is reported as too large, not as damaged.
        if (m_image.isNull()) {
            m_tooLarge = true;
            return false;
        }
        m_line.assign(size_t(m_width), 0);
        return true;
    }

    QByteArray m_head;
    qint64 m_headBytes = kBmpFileHeader + kBmpInfoHeader;
    int m_width = 0, m_height = 0, m_colours = 256;
    bool m_bottomUp = true;
    bool m_tooLarge = false;
    bool m_done = false;
    uchar m_lut[256] = {};
    qint64 m_stride = 0, m_col = 0;
    int m_row = 0;
    std::vector<uchar> m_line;
    QImage m_image;
};

// The inflated size allowed for one image member: 5 bytes for each pixel of the cap, or the image
// budget if that is smaller, plus 1 MiB. With a budget of 0 the pixel figure stands alone.
std::uint64_t imageMemberCap()
{
    const std::uint64_t budget = ImageCapBudget();
    const std::uint64_t pixels = std::uint64_t(kImageCapMaxPixels) * 5; // the widest format and its alpha
    return (budget ? std::min(budget, pixels) : pixels) + (1u << 20);
}

} // namespace

// With 0 the first byte handed over already fails the save; a negative value turns the fault off.
// The setting is process-wide and holds until it is set again.
void SetProjectSaveFaultForTesting(std::int64_t afterBytes)
{
    g_saveFault = afterBytes;
}

// Section and key names have to match SettingsFromIni, which falls back to a default for a number
// it does not find. The active view has a section of its own, as it is not part of
// TProjectSettings.
QByteArray TProjectStorage::SettingsToIni(const TProjectSettings &s, int activeView)
{
    IniFile ini;
    ini.WriteInteger(kSettings, QStringLiteral("NoiseReductionKS"), s.NoiseReductionKS);
    ini.WriteInteger(kSettings, QStringLiteral("DilateKSX"), s.DilateKSX);
    ini.WriteInteger(kSettings, QStringLiteral("DilateKSY"), s.DilateKSY);
    ini.WriteInteger(kSettings, QStringLiteral("Interpol"), s.Interpol);
    ini.WriteString(kSettings, QStringLiteral("StatusPanelAIXPath"), s.StatusPanelAIXPath);
    ini.WriteString(kSettings, QStringLiteral("AIXFullPath"), s.AIXFullPath);
    ini.WriteBool(kSettings, QStringLiteral("AIXFileModified"), s.AIXFileModified);
    ini.WriteInteger(kParams, QStringLiteral("ActiveView"), activeView);
    return ini.ToBytes();
}

TProjectSettings TProjectStorage::SettingsFromIni(const QByteArray &text, int *activeView)
{
    IniFile ini;
    ini.LoadFromBytes(text);
    TProjectSettings s;
    s.NoiseReductionKS = ini.ReadInteger(kSettings, QStringLiteral("NoiseReductionKS"), 0);
    s.DilateKSX = ini.ReadInteger(kSettings, QStringLiteral("DilateKSX"), 0);
    s.DilateKSY = ini.ReadInteger(kSettings, QStringLiteral("DilateKSY"), 0);
    s.Interpol = ini.ReadInteger(kSettings, QStringLiteral("Interpol"), 3);
    s.StatusPanelAIXPath = ini.ReadString(kSettings, QStringLiteral("StatusPanelAIXPath"));
    s.AIXFullPath = ini.ReadString(kSettings, QStringLiteral("AIXFullPath"));
    s.AIXFileModified = ini.ReadBool(kSettings, QStringLiteral("AIXFileModified"), false);
    if (activeView)
        *activeView = ini.ReadInteger(kParams, QStringLiteral("ActiveView"), 0);
    return s;
}

// Parts that are not set in c, and an original image without pixels, are left out of the archive
// without an error.
bool TProjectStorage::SaveAllToZipFile(const QString &fileName, const TProjectContents &c, QString *error,
                                       const std::atomic<bool> *cancel) const
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = kLang.Format(QStringLiteral("Project_save_failed_s_s"), {fileName, reason});
        return false;
    };
    auto isCancelled = [&] { return cancel && cancel->load(); };

    // Every member is made first; the archive is opened only when all are there.
    std::vector<std::pair<const char *, std::unique_ptr<TMemberData>>> members;
    for (const char *name : kProjectMemberOrder) {
        const QByteArray n(name);
        std::unique_ptr<TMemberData> data;
        if (n == "settings.ini" && c.Settings) {
            data = std::make_unique<TBytesData>(SettingsToIni(*c.Settings, c.ActiveView));
        } else if (n == "marker.ini" && c.Markers) {
            IniFile ini;
            c.Markers->SaveToIni(ini);
            data = std::make_unique<TBytesData>(ini.ToBytes());
        } else if (n.endsWith(".ien")) {
            const std::optional<QVector<TLayer>> &view = n == "project2.ien"   ? c.Calibration
                                                         : n == "project3.ien" ? c.Print
                                                                               : c.Layers;
            if (view) {
                // The print view is stored with its first layer only, and loading keeps only the
                // first as well.
                QByteArray bytes = WriteLayeredImage(n == "project3.ien" ? view->mid(0, 1) : *view, cancel);
                // Tested before the empty result, so that a cancel during encoding is not reported
                // as an encoding failure.
                if (isCancelled())
                    return fail(kLang.GetTextOrDefault(QStringLiteral("Project_save_cancelled")));
                if (bytes.isEmpty())
                    return fail(memberText("Project_member_not_encoded_s", QString::fromLatin1(name)));
                data = std::make_unique<TBytesData>(std::move(bytes));
            }
        } else if (n == "original_image.bmp" && c.Original && c.Original->width() > 0 &&
                   c.Original->height() > 0) {
            const QImage &img = *c.Original;
            // A grey image shares its pixels with the caller's, as QImage is implicitly shared;
            // another format costs a converted copy until the save ends.
            data = std::make_unique<TBmpData>(img.format() == QImage::Format_Grayscale8
                                                  ? img
                                                  : img.convertToFormat(QImage::Format_Grayscale8));
        }
        if (data)
            members.emplace_back(name, std::move(data));
    }

    int zerr = 0;
    // ZIP_TRUNCATE: the old file is not read (it may be anything) and stays until
    // the complete new archive takes its place.
    ZipPtr za(zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr));
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(reason);
    }
    std::atomic<std::int64_t> handed{0};
    // Held by pointer because libzip keeps the address of each state, which must not move when the
    // vector grows.
    std::vector<std::unique_ptr<TSourceState>> states;
    for (auto &[name, data] : members) {
        auto state = std::make_unique<TSourceState>();
        state->data = data.get();
        state->cancel = cancel;
        state->handed = &handed;
        zip_error_init(&state->error);
        zip_source_t *src = zip_source_function(za.get(), sourceCallback, state.get());
        if (!src)
            return fail(QString::fromLocal8Bit(zip_strerror(za.get())));
        const zip_int64_t index = zip_file_add(za.get(), name, src, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes over the source only on success. After a failure it still belongs to
        // the caller and is freed here; once added, it is the archive's to free.
        if (index < 0) {
            zip_source_free(src);
            return fail(QString::fromLocal8Bit(zip_strerror(za.get())));
        }
        // The images are big and their PNG strips are compressed already: the fastest level.
        const bool image = QByteArray(name) != "settings.ini" && QByteArray(name) != "marker.ini";
        if (zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, image ? 1 : 0) < 0)
            return fail(QString::fromLocal8Bit(zip_strerror(za.get())));
        states.push_back(std::move(state));
    }
    // The packing happens here: libzip pulls each member through sourceCallback. A cancel that
    // arrives after this call has succeeded no longer changes the result.
    if (zip_close(za.get()) < 0) {
        const QString reason = isCancelled()
                                   ? kLang.GetTextOrDefault(QStringLiteral("Project_save_cancelled"))
                                   : QString::fromLocal8Bit(zip_strerror(za.get()));
        for (auto &s : states)
            zip_error_fini(&s->error);
        return fail(reason); // the archive is discarded with its temporary file
    }
    // A successful zip_close has already freed the archive; without the release the deleter would
    // discard it a second time.
    za.release();
    for (auto &s : states)
        zip_error_fini(&s->error);
    return true;
}

// Members are collected in a local object that is moved to *contents at the very end, so a failure
// or a cancel leaves the caller's project unchanged. Parts the archive lacks keep their defaults.
bool TProjectStorage::LoadAllFromZipFile(const QString &fileName, TProjectContents *contents, QString *error,
                                         const std::atomic<bool> *cancel) const
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QFileInfo(fileName).isFile())
        return fail(kLang.Format(QStringLiteral("Project_file_not_found_s"), {fileName}));
    int zerr = 0;
    ZipPtr za(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &zerr));
    if (!za)
        return fail(kLang.Format(QStringLiteral("Project_not_an_archive_s"), {fileName}));

    // The whole directory is checked before any member is read.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    qint64 found[6] = {-1, -1, -1, -1, -1, -1};
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // The raw flag returns the name bytes as stored, so the name tests see what the archive
        // holds and not a converted form.
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) < 0 || !(st.valid & ZIP_STAT_NAME))
            return fail(kLang.Format(QStringLiteral("Project_not_an_archive_s"), {fileName}));
        const QByteArray raw(st.name);
        const QString shown = QString::fromUtf8(raw);
        if (unsafeName(raw))
            return fail(memberText("Project_member_unsafe_name_s", shown));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // For entries made on Unix the upper 16 bits of the attributes hold the file mode. A link
        // has mode 0xA1FF, for example; masked with S_IFMT this gives 0xA000, which is S_IFLNK.
        if (zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            return fail(memberText("Project_member_symlink_s", shown));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail(memberText("Project_member_encrypted_s", shown));
        if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
            (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
            return fail(memberText("Project_member_method_s", shown));
        const int known = knownMember(raw);
        // Unknown members are ignored, but only after the tests above: an encrypted extra entry
        // still refuses the whole project.
        if (known < 0)
            continue;
        if (found[known] >= 0)
            return fail(memberText("Project_member_duplicate_s", shown));
        found[known] = i;
    }

    TProjectContents next;
    const std::uint64_t imageCap = imageMemberCap();
    // Applies on top of each member's own cap: a member within its cap is still refused when
    // earlier ones have used up the total.
    std::uint64_t budget = 3 * imageCap + 4 * kProjectIniCap; // all members together
    for (int m = 0; m < 6; ++m) {
        if (found[m] < 0)
            continue;
        const QByteArray name(kProjectMembers[m]);
        const QString shown = QString::fromLatin1(name);
        const bool ini = name.endsWith(".ini");
        ReadResult r;
        QByteArray bytes;
        TBmpReader bmp;
        if (name == "original_image.bmp") {
            r = readMember(za.get(), zip_uint64_t(found[m]), imageCap, &budget, cancel,
                           [&](const char *d, qint64 n) { return bmp.Feed(d, n); });
            // The refusal of the sink comes back as Damaged; the reader's flag restores the case
            // of an image that is too big.
            if (r == ReadResult::Damaged && bmp.TooLarge())
                r = ReadResult::TooLarge;
        } else {
            r = readMember(za.get(), zip_uint64_t(found[m]), ini ? kProjectIniCap : imageCap, &budget, cancel,
                           [&](const char *d, qint64 n) {
                               if (d)
                                   bytes.append(d, n);
                               return true;
                           });
        }
        if (r == ReadResult::Cancelled)
            return fail(kLang.GetTextOrDefault(QStringLiteral("Project_load_cancelled")));
        if (r == ReadResult::TooLarge)
            return fail(memberText("Project_member_too_large_s", shown));
        if (r == ReadResult::Damaged)
            return fail(memberText("Project_member_damaged_s", shown));

        if (name == "settings.ini") {
            next.Settings = SettingsFromIni(bytes, &next.ActiveView);
        } else if (name == "marker.ini") {
            IniFile text;
            text.LoadFromBytes(bytes);
            TMarkerSet markers;
            QString reason;
            if (!markers.LoadFromIni(text, shown, &reason))
                return fail(reason);
            next.Markers = markers;
        } else if (name == "original_image.bmp") {
            next.Original = bmp.Image();
        } else {
            QVector<TLayer> layers;
            switch (ReadLayeredImage(bytes, &layers, cancel)) {
            case TLayeredImageError::None:
                break;
            case TLayeredImageError::OldFormat:
                return fail(memberText("Project_member_old_format_s", shown));
            case TLayeredImageError::TooLarge:
                return fail(memberText("Project_member_too_large_s", shown));
            case TLayeredImageError::Cancelled:
                return fail(kLang.GetTextOrDefault(QStringLiteral("Project_load_cancelled")));
            case TLayeredImageError::Damaged:
                return fail(memberText("Project_member_damaged_s", shown));
            }
            // Releases the packed bytes before a layer is converted, so that they do not add to
            // the peak memory.
            bytes = QByteArray();
            if (name == "project2.ien") {
                // The calibration view's current layer (the top one) in 8-bit grey.
                TLayer &top = layers.last();
                if (!top.Image.isNull() && top.Image.format() != QImage::Format_Grayscale8)
                    top.Image = top.Image.convertToFormat(QImage::Format_Grayscale8);
                next.Calibration = std::move(layers);
            } else if (name == "project3.ien") {
                next.Print = layers.mid(0, 1);
            } else {
                next.Layers = std::move(layers);
            }
        }
    }
    *contents = std::move(next);
    return true;
}

} // namespace zrm
