// Project files: full and partial round trips, the archive's members as libzip
// reads them back, the settings defaults, a corpus of hostile archives each
// refused with the member named and nothing handed over, and saves that fail
// half-way or are abandoned leaving the old file.
#include "ImageCap.h"
#include "IniFile.h"
#include "ProjectStorage.h"
#include "Translation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

using namespace zrm;

namespace
{

// Saves a sample project into a temporary folder, loads it again and compares the parts, or looks
// inside the archive with libzip. Damaged input comes from two makers: one lays out the zip
// records byte by byte for containers libzip would not write, the other lets libzip wrap bad
// contents in a sound container. Expected messages are built from the same translation keys as the
// storage's, so the tests hold in any language. The save fault outlives a call, so the fixture
// resets it after each test.
QImage pattern(int w, int h, QImage::Format format, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Each channel depends on the position in its own way, so shifted or swapped rows show up.
    // With seed 3 the pixel at x=1, y=2 is red 10, green 29, blue (1 ^ 2) + 3 = 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 13 + seed) & 255, ((x ^ y) + seed) & 255));
    return img.convertToFormat(format);
}

TLayer layer(const QImage &img, const QString &name, int x, int y)
{
    TLayer l;
    l.Image = img;
    l.Name = name;
    l.PosX = x;
    l.PosY = y;
    l.Width = img.width();
    l.Height = img.height();
    return l;
}

// The layer sets differ in size and seed, so a member read into the wrong part fails the
// comparison.
TProjectContents sample(bool withOriginal = true)
{
    TProjectContents c;
    TProjectSettings s;
    s.NoiseReductionKS = 4;
    s.DilateKSX = -12;
    s.DilateKSY = 30;
    s.Interpol = 7;
    s.StatusPanelAIXPath = QStringLiteral("(Modified) /boards/a.aix");
    s.AIXFullPath = QStringLiteral("/boards/a.aix");
    s.AIXFileModified = true;
    c.Settings = s;
    c.ActiveView = 2;
    TMarkerSet m;
    // Initialize has to come first, so that the values set below are not reset by it.
    m.Initialize();
    m.LB = {{10, 20}, {1000, 2000}, true};
    m.RB = {{300, 21}, {31000, 2100}, true};
    m.LT = {{11, 250}, {1100, 27000}, false};
    m.Results.scaleX = 1.0001234;
    // -3.5 is exact in binary and has a short text form; the damaged marker case relies on finding
    // shiftX=-3.5 in the saved file.
    m.Results.shiftX = -3.5f;
    m.IsTransformed = true;
    m.ScaleImage = 2.0;
    c.Markers = m;
    c.Calibration = QVector<TLayer>{layer(pattern(120, 90, QImage::Format_Grayscale8, 1), "merged", 0, 0)};
    c.Print = QVector<TLayer>{layer(pattern(240, 180, QImage::Format_Grayscale8, 2), "X2", 0, 0)};
    // The second layer carries what a name or position could lose on the way: brackets, a hash,
    // slashes, a space, Cyrillic letters and a negative X.
    c.Layers = QVector<TLayer>{layer(pattern(150, 100, QImage::Format_RGB32, 3), "background", 0, 0),
                               layer(pattern(60, 40, QImage::Format_Grayscale8, 4),
                                     QString::fromUtf8("HWX-12Y40[MX]#/платы/верх #2.gbr"), -12, 40)};
    if (withOriginal)
        c.Original = pattern(241, 181, QImage::Format_Grayscale8, 5); // odd width: padded BMP rows
    return c;
}

void expectLayers(const QVector<TLayer> &a, const QVector<TLayer> &b)
{
    // ASSERT leaves only this function, which keeps the loop from indexing past the shorter list;
    // the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].Name, b[i].Name);
        EXPECT_EQ(a[i].DisplayRect(), b[i].DisplayRect());
        EXPECT_EQ(a[i].Visible, b[i].Visible);
        EXPECT_EQ(a[i].Image, b[i].Image);
    }
}

// Computes the CRC-32 that zip uses, one bit at a time. The mask 0 - (crc & 1) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch. Empty data
// gives 0.
quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The cases below fill this by position, so the order of the fields matters: {"notes.txt", "x",
// 12} sets the method to 12 and leaves the rest at their defaults.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    quint16 method = 0; // stored unless said otherwise
    quint16 flags = 0;
    quint32 external = 0;
    bool badCrc = false;
};

// A zip archive written by hand, so that it may hold what libzip never writes.
QByteArray rawZip(const std::vector<ZipEntry> &entries)
{
    // Local headers and data go straight to out, while the central directory grows beside it and
    // is appended once all entries are placed.
    QByteArray out, central;
    auto u16 = [](QByteArray &b, quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    };
    auto u32 = [](QByteArray &b, quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    };
    for (const ZipEntry &e : entries) {
        // Taken before the local header is appended, because the central record must point at the
        // start of that header; the first entry gets 0.
        const quint32 offset = quint32(out.size());
        quint32 crc = crc32Of(e.data);
        // One flipped bit in the recorded checksum leaves the data intact, so only a CRC
        // comparison can notice it.
        if (e.badCrc)
            crc ^= 1;
        // Writes the run of fields that local and central headers share in the same order. Both
        // sizes are the plain data size, because the bytes are stored as given even when the
        // method or flags claim otherwise.
        auto common = [&](QByteArray &b) {
            u16(b, e.flags);
            u16(b, e.method);
            u16(b, 0);
            u16(b, 0x21);
            u32(b, crc);
            u32(b, quint32(e.data.size()));
            u32(b, quint32(e.data.size()));
            u16(b, quint16(e.name.size()));
            u16(b, 0);
        };
        u32(out, 0x04034b50);
        u16(out, 20);
        common(out);
        out.append(e.name).append(e.data);
        u32(central, 0x02014b50);
        // The high byte 3 is what gives the upper half of the external attributes the meaning of a
        // Unix file mode, which the symlink case depends on.
        u16(central, (3 << 8) | 20); // made on Unix
        u16(central, 20);
        common(central);
        // Three empty fields: comment length, disk number and internal attributes.
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, e.external);
        u32(central, offset);
        central.append(e.name);
    }
    // Has to be read before the append, while the size of out is still the position where the
    // directory starts.
    const quint32 cdOffset = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-file zip.
    u16(out, quint16(entries.size()));
    u16(out, quint16(entries.size()));
    u32(out, quint32(central.size()));
    u32(out, cdOffset);
    u16(out, 0);
    return out;
}

// A deflated archive written by libzip from name/data pairs.
QByteArray libzipArchive(const QString &file, const std::vector<std::pair<const char *, QByteArray>> &members)
{
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(za, nullptr);
    for (const auto &[name, data] : members) {
        // With a last argument of 0 libzip neither copies nor frees the buffer, so members must
        // stay alive until zip_close has read it.
        zip_source_t *src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        EXPECT_GE(zip_file_add(za, name, src, 0), 0);
    }
    // The archive is written only here, so the file can be read back only after this call.
    EXPECT_EQ(zip_close(za), 0);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The members of a saved project, unpacked with libzip.
std::map<std::string, QByteArray> unpack(const QString &file)
{
    std::map<std::string, QByteArray> out;
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    // An archive that does not open gives an empty map.
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        // st.size is the unpacked size, so the buffer holds the whole member.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    zip_discard(za);
    return out;
}

// The text of a key as the storage makes it, in whatever language is active.
QString text(const char *key, std::initializer_list<FmtArg> args)
{
    return TLangLink(QStringLiteral("TForm1")).Format(QString::fromLatin1(key), args);
}

// A new fixture is built for each test, so no test sees another's files, and the folder is removed
// along with it.
class ProjectStorageTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return QDir(dir.path()).absoluteFilePath(name); }
    void write(const QString &file, const QByteArray &bytes) const
    {
        // The file is closed when f goes out of scope, so the bytes are on disk once this returns.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // -1 turns the fault off. This runs even after a failed ASSERT has cut a test short, so a byte
    // limit cannot reach the next one.
    void TearDown() override { SetProjectSaveFaultForTesting(-1); }

    QTemporaryDir dir;
    TProjectStorage storage;
};

} // namespace

TEST_F(ProjectStorageTest, AFullProjectComesBackExactlyUnderANameWithAPercentSign)
{
    // The percent signs would be mangled or misread if the name were ever used as a format string.
    const QString file = path("board %s 100%.zrm");
    const TProjectContents in = sample();
    QString error;
    ASSERT_TRUE(storage.SaveAllToZipFile(file, in, &error)) << error.toStdString();
    TProjectContents out;
    ASSERT_TRUE(storage.LoadAllFromZipFile(file, &out, &error)) << error.toStdString();
    // All six parts must be there before they are dereferenced below.
    ASSERT_TRUE(out.Settings && out.Markers && out.Calibration && out.Print && out.Layers && out.Original);
    EXPECT_EQ(*out.Settings, *in.Settings);
    EXPECT_EQ(out.ActiveView, 2);
    EXPECT_EQ(out.Markers->LB, in.Markers->LB);
    EXPECT_EQ(out.Markers->RB, in.Markers->RB);
    EXPECT_EQ(out.Markers->LT, in.Markers->LT);
    // Exact equality is meant: the marker text must carry enough digits to restore the same
    // number.
    EXPECT_EQ(out.Markers->Results.scaleX, in.Markers->Results.scaleX);
    EXPECT_EQ(out.Markers->Results.shiftX, in.Markers->Results.shiftX);
    EXPECT_TRUE(out.Markers->IsTransformed);
    EXPECT_EQ(out.Markers->ScaleImage, 2.0);
    expectLayers(*out.Calibration, *in.Calibration);
    expectLayers(*out.Print, *in.Print);
    expectLayers(*out.Layers, *in.Layers);
    EXPECT_EQ(*out.Original, *in.Original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"board %s 100%.zrm"})
        << "no scratch files";
}

TEST_F(ProjectStorageTest, MembersAreDeflatedAtTheRootInTheirOrderAndTheOriginalOnlyWithASize)
{
    for (bool original : {true, false}) {
        SCOPED_TRACE(original);
        const QString file = path(original ? "six.zrm" : "five.zrm");
        TProjectContents in = sample(original);
        // The optional is set but its image is null, so the writer has to look at the image's size
        // and not just at whether a value is present.
        if (!original)
            in.Original = QImage(); // no size: not written
        ASSERT_TRUE(storage.SaveAllToZipFile(file, in, nullptr));
        int err = 0;
        // ZIP_CHECKCONS makes libzip refuse an archive whose local headers and central directory
        // disagree.
        zip_t *za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
        ASSERT_NE(za, nullptr);
        std::vector<std::string> names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            zip_stat_t st;
            ASSERT_EQ(zip_stat_index(za, zip_uint64_t(i), 0, &st), 0);
            names.push_back(st.name);
            EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        }
        zip_discard(za);
        std::vector<std::string> expected = {"settings.ini", "project2.ien", "project3.ien", "project4.ien",
                                             "marker.ini"};
        if (original)
            expected.push_back("original_image.bmp");
        EXPECT_EQ(names, expected);
    }
    // The settings as INI text and the original as an 8-bit grey BMP another reader opens.
    auto members = unpack(path("six.zrm"));
    IniFile ini;
    ini.LoadFromBytes(members["settings.ini"]);
    EXPECT_EQ(ini.ReadString("Settings", "DilateKSX"), "-12");
    EXPECT_EQ(ini.ReadString("Settings", "AIXFileModified"), "1");
    EXPECT_EQ(ini.ReadString("ProjectParams", "ActiveView"), "2");
    QImage bmp = QImage::fromData(members["original_image.bmp"], "BMP");
    ASSERT_FALSE(bmp.isNull());
    // QImage equality also compares formats, and the BMP reader may choose an indexed one, so the
    // image is converted first.
    EXPECT_EQ(bmp.convertToFormat(QImage::Format_Grayscale8), *sample().Original);
}

TEST_F(ProjectStorageTest, AnySubsetIsReadAndMissingSettingsKeysTakeTheirDefaults)
{
    const QString full = path("full.zrm");
    ASSERT_TRUE(storage.SaveAllToZipFile(full, sample(), nullptr));
    auto members = unpack(full);
    const QString part = path("part.zrm");
    // An unknown member with a plain name is skipped without an error, while a missing one just
    // leaves its part unset.
    libzipArchive(part, {{"project4.ien", members["project4.ien"]}, {"readme.txt", "ignored"}});
    TProjectContents out;
    QString error;
    ASSERT_TRUE(storage.LoadAllFromZipFile(part, &out, &error)) << error.toStdString();
    EXPECT_FALSE(out.Settings || out.Markers || out.Calibration || out.Print || out.Original);
    EXPECT_EQ(out.ActiveView, 0);
    ASSERT_TRUE(out.Layers);
    expectLayers(*out.Layers, *sample().Layers);

    // Starting at -1 shows that the 0 checked below was really written by the call.
    int active = -1;
    const TProjectSettings s = TProjectStorage::SettingsFromIni("[Settings]\r\nDilateKSY=5\r\n", &active);
    // The defaults come from the struct itself, so parser and struct must agree; the check of
    // Interpol pins one of them to a number.
    TProjectSettings expected;
    expected.DilateKSY = 5;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.Interpol, 3);
    EXPECT_EQ(active, 0);
}

TEST_F(ProjectStorageTest, HostileOrDamagedArchivesAreRefusedNamingTheMemberAndHandOverNothing)
{
    const QString full = path("full.zrm");
    ASSERT_TRUE(storage.SaveAllToZipFile(full, sample(), nullptr));
    const QByteArray good = read(full);
    auto members = unpack(full);
    const QByteArray ini = members["settings.ini"];

    // A layered file that declares a 100000 x 100000 layer over a tiny PNG.
    QByteArray huge = members["project3.ien"];
    // Steps over 16 bytes, a 4-byte length and as many bytes as that length says; a length of 10
    // would give f = 30 and patches at 50 and 54. The PNG stays small, so the refusal must come
    // from the declared size.
    const qsizetype f = 16 + 4 + qFromLittleEndian<quint32>(huge.constData() + 16);
    qToLittleEndian<quint32>(100000, huge.data() + f + 20);
    qToLittleEndian<quint32>(100000, huge.data() + f + 24);
    QByteArray nanMarkers = members["marker.ini"];
    nanMarkers.replace("shiftX=-3.5", "shiftX=nan");
    // If the saved text did not contain the searched value, replace would change nothing and the
    // case would test a sound file.
    ASSERT_NE(nanMarkers, members["marker.ini"]);
    QByteArray badBmp = members["original_image.bmp"];
    // Offset 28 holds the bit depth in a BMP header; the pixel rows remain those of an 8-bit
    // image.
    qToLittleEndian<quint16>(24, badBmp.data() + 28); // 24 bits per pixel

    struct Case {
        const char *what;
        QByteArray archive;
        QString expected;
    };
    auto lz = [&](const char *name, std::vector<std::pair<const char *, QByteArray>> m) {
        return libzipArchive(path(QString::fromLatin1(name)), m);
    };
    // Some messages name the archive's path, so it is fixed here and every case is written to it.
    const QString hostile = path("hostile.zrm");
    // Unsafe names and unknown methods are refused even for members the project would ignore, such
    // as notes.txt. Duplicates are found regardless of case, and bit 0 of the flags marks
    // encryption. The bomb is 3 MiB of zeros that deflates to a few kilobytes, so the limit has to
    // apply to the unpacked size.
    const Case cases[] = {
        {"not a zip", "PK but not really an archive", text("Project_not_an_archive_s", {hostile})},
        {"truncated", good.left(good.size() / 2), text("Project_not_an_archive_s", {hostile})},
        {"parent reference", rawZip({{"../settings.ini", ini}}),
         text("Project_member_unsafe_name_s", {"../settings.ini"})},
        {"folder part", rawZip({{"sub/marker.ini", ini}}),
         text("Project_member_unsafe_name_s", {"sub/marker.ini"})},
        {"backslash", rawZip({{"sub\\notes.txt", "x"}}),
         text("Project_member_unsafe_name_s", {"sub\\notes.txt"})},
        {"absolute", rawZip({{"/etc/passwd", "x"}}), text("Project_member_unsafe_name_s", {"/etc/passwd"})},
        {"symlink", rawZip({{"settings.ini", "/etc/passwd", 0, 0, quint32(S_IFLNK | 0777) << 16}}),
         text("Project_member_symlink_s", {"settings.ini"})},
        {"duplicate", rawZip({{"settings.ini", ini}, {"SETTINGS.INI", ini}}),
         text("Project_member_duplicate_s", {"SETTINGS.INI"})},
        {"encrypted", rawZip({{"marker.ini", ini, 0, 1}}),
         text("Project_member_encrypted_s", {"marker.ini"})},
        {"unknown method", rawZip({{"notes.txt", "x", 12}}), text("Project_member_method_s", {"notes.txt"})},
        {"bad CRC", rawZip({{"settings.ini", ini, 0, 0, 0, true}}),
         text("Project_member_damaged_s", {"settings.ini"})},
        {"zip bomb", lz("bomb.zip", {{"settings.ini", QByteArray(3 << 20, '\0')}}),
         text("Project_member_too_large_s", {"settings.ini"})},
        {"huge layer", lz("huge.zip", {{"project3.ien", huge}}),
         text("Project_member_too_large_s", {"project3.ien"})},
        {"old view format", lz("old.zip", {{"project2.ien", "IEN\x01\x02 not ours"}}),
         text("Project_member_old_format_s", {"project2.ien"})},
        {"damaged view", lz("cut.zip", {{"project4.ien", members["project4.ien"].left(100)}}),
         text("Project_member_damaged_s", {"project4.ien"})},
        {"shiftX=nan", lz("nan.zip", {{"marker.ini", nanMarkers}}),
         text("Marker_file_value_not_a_number_s_s_s", {"marker.ini", "Results", "shiftX"})},
        {"BMP header", lz("bmp.zip", {{"original_image.bmp", badBmp}}),
         text("Project_member_damaged_s", {"original_image.bmp"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = hostile;
        write(file, c.archive);
        TProjectContents out;
        // A loader that filled the result as it went along would overwrite this before it met the
        // bad member.
        out.ActiveView = 77; // must stay
        QString error;
        EXPECT_FALSE(storage.LoadAllFromZipFile(file, &out, &error));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(out.ActiveView, 77);
        EXPECT_FALSE(out.Settings || out.Markers || out.Layers);
    }
    // Nothing was unpacked anywhere.
    EXPECT_FALSE(QFile::exists(path("settings.ini")));
    // This is where the parent reference would have landed, one level above the temporary folder.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath("../settings.ini")));

    TProjectContents out;
    QString error;
    // A missing file has its own message, distinct from that of a file which is no archive.
    EXPECT_FALSE(storage.LoadAllFromZipFile(path("absent.zrm"), &out, &error));
    EXPECT_EQ(error, text("Project_file_not_found_s", {path("absent.zrm")}));
}

TEST_F(ProjectStorageTest, ASaveThatFailsHalfWayOrIsAbandonedKeepsTheOldFile)
{
    const QString file = path("keep.zrm");
    ASSERT_TRUE(storage.SaveAllToZipFile(file, sample(), nullptr));
    const QByteArray old = read(file);
    TProjectContents other = sample();
    // The new contents must differ from the saved ones, or unchanged bytes would not prove that
    // the old file was kept.
    other.Settings->Interpol = 1;

    SetProjectSaveFaultForTesting(2000); // part of the members written, then a full disk
    QString error;
    EXPECT_FALSE(storage.SaveAllToZipFile(file, other, &error));
    // Only the fixed beginning is compared, since the reason at the end may vary.
    EXPECT_TRUE(error.startsWith(text("Project_save_failed_s_s", {file, QString()}))) << error.toStdString();
    // Switched off before the next save, so that the cancel flag alone can be what stops it.
    SetProjectSaveFaultForTesting(-1);
    EXPECT_EQ(read(file), old);

    // Set before the call, so the save is already abandoned when it starts.
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(storage.SaveAllToZipFile(file, other, &error, &cancel));
    EXPECT_EQ(read(file), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.zrm"}) << "no temporary file left";

    // A file of that name that is no archive is replaced as well.
    write(file, "not an archive");
    ASSERT_TRUE(storage.SaveAllToZipFile(file, other, &error)) << error.toStdString();
    TProjectContents out;
    ASSERT_TRUE(storage.LoadAllFromZipFile(file, &out, &error));
    // 1 is the value from other, so the new project really took the place of the plain text.
    EXPECT_EQ(out.Settings->Interpol, 1);
}
