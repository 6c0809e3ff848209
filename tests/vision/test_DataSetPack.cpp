// Packing the data-set images into zips: groups of 100 with their point files
// under bare names, the check of a written pack before its sources go, pack names
// that are never reused, and the names the upload accepts.
#include "DataSetUpload.h"
#include "UImageDataSet.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

using namespace zrm;

namespace
{

// name -> bytes of every entry of a zip; empty when it does not open.
QMap<QString, QByteArray> readZip(const QString &path, int *method = nullptr)
{
    // A map sorts by name, so the callers can compare keys() with a fixed list whatever the order
    // of the entries in the archive.
    QMap<QString, QByteArray> out;
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // Overwritten on each pass: the caller gets the method of the last entry, and its own
        // start value stays when the zip is empty or does not open.
        if (method)
            *method = st.comp_method;
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        out.insert(QString::fromUtf8(st.name), bytes);
    }
    // Closes the archive without writing anything back, which is enough after reading.
    zip_discard(z);
    return out;
}

// Each test gets its own temporary folder with the image folder one level below, so an archive can
// also be written outside the folder being packed. The images come from pairs(), other files from
// write(), and the tests then compare what is in the zips with what is left on disk.
class DataSetPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("ImageDataSet");
        QDir().mkpath(folder);
    }
    QString path(const QString &name) const { return folder + "/" + name; }
    // Hands the bytes back so that pairs() can store them as the expected content in the same
    // step. The file is closed on return, so nothing here still holds it when the packing starts.
    QByteArray write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return bytes;
    }
    // n tiny JPEG pairs; every second one has a point file. Returns name -> bytes.
    QMap<QString, QByteArray> pairs(int n) const
    {
        QMap<QString, QByteArray> files;
        for (int i = 0; i < n; ++i) {
            QImage img(8, 8, QImage::Format_RGB32);
            // The colour changes with i and the point file ends in the number i, so content stored
            // under another file's name can show up in the comparison.
            img.fill(qRgb(i % 256, (i * 7) % 256, 40));
            QByteArray jpg;
            QBuffer buf(&jpg);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "JPG");
            // The index is eight hex digits padded with zeros, so sorting by name gives the order
            // of creation: 9, then 10 as 0000000a. The tests rely on this when they take the first
            // image or the first hundred.
            const QString base = QStringLiteral("nick_20240131_142530_%1").arg(i, 8, 16, QChar('0'));
            files.insert(base + ".jpg", write(base + ".jpg", jpg));
            if (i % 2 == 0)
                files.insert(base + ".txt", write(base + ".txt", QByteArray("0 0.5 0.5 0.1 0.1\r\n") +
                                                                     QByteArray::number(i)));
        }
        return files;
    }

    QTemporaryDir dir;
    QString folder;
    // A fixed time makes the pack names predictable: they all start with
    // nick_20240131_142530_part.
    const QDateTime at{QDate(2024, 1, 31), QTime(14, 25, 30)};
};

// 250 images split into 100, 100 and 50. Every second image has a point file, so the packs hold
// 150, 150 and 75 entries, 375 in all, as many as there are sources. Together with the comparison
// of the merged entries this shows that no file is lost or packed twice.
TEST_F(DataSetPackTest, TwoHundredFiftyImagesMakeThreePacks)
{
    const QMap<QString, QByteArray> sources = pairs(250);
    TImageDataSetManager m("nick", folder);
    const QStringList images = m.ImageFiles();
    ASSERT_EQ(images.size(), 250);

    const TDataSetPackRun run = TImageDataSetManager::PackImages(folder, "nick", images, at);
    EXPECT_EQ(run.images, 250);
    EXPECT_TRUE(run.error.isEmpty());
    // ASSERT rather than EXPECT, because the loop below indexes three packs.
    ASSERT_EQ(run.packs.size(), 3u);

    QMap<QString, QByteArray> packed;
    const int imagesPerPack[] = {100, 100, 50};
    for (int k = 0; k < 3; ++k) {
        const TDataSetPack &pack = run.packs[k];
        EXPECT_TRUE(pack.packed);
        EXPECT_EQ(QFileInfo(pack.zipPath).fileName(),
                  QStringLiteral("nick_20240131_142530_part%1.zip").arg(k + 1));
        // A start value that is no deflate method, so a pack that could not be read fails the
        // check.
        int method = -1;
        const QMap<QString, QByteArray> entries = readZip(pack.zipPath, &method);
        EXPECT_EQ(method, ZIP_CM_DEFLATE);
        int jpgs = 0;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // A slash would mean that a folder went into the entry name instead of the bare file
            // name.
            EXPECT_FALSE(it.key().contains('/')) << it.key().toStdString();
            jpgs += it.key().endsWith(".jpg");
            packed.insert(it.key(), it.value());
        }
        EXPECT_EQ(jpgs, imagesPerPack[k]);
        EXPECT_EQ(entries.size(), imagesPerPack[k] + imagesPerPack[k] / 2); // with the point files
    }
    // Every source went into one pack with its bytes, then left the folder.
    EXPECT_EQ(packed, sources);
    EXPECT_TRUE(m.ImageFiles().isEmpty());
    EXPECT_EQ(QDir(folder).entryList({"*.txt"}, QDir::Files).size(), 0);
    EXPECT_EQ(m.PackFiles().size(), 3);
}

// 150 images make two groups. The first one is made to fail, which must cost neither its own
// sources nor the packing of the second.
TEST_F(DataSetPackTest, PackThatFailsItsCheckKeepsItsSources)
{
    pairs(150);
    TImageDataSetManager m("nick", folder);
    QStringList images = m.ImageFiles();
    // A folder where the first image's point file should be: it cannot be packed.
    const QString firstTxt = images[0].chopped(4) + ".txt";
    QFile::remove(firstTxt);
    // The inner folder keeps the one in the point file's place from being empty, so a plain
    // removal cannot clear it away.
    QDir().mkpath(firstTxt + "/inner");

    const TDataSetPackRun run = TImageDataSetManager::PackImages(folder, "nick", images, at);
    ASSERT_EQ(run.packs.size(), 2u);
    EXPECT_FALSE(run.packs[0].packed);
    // The archive that failed must not stay behind, or the uploader could later take it for a
    // finished pack.
    EXPECT_FALSE(QFileInfo::exists(run.packs[0].zipPath));
    EXPECT_TRUE(run.packs[1].packed);
    // The failed group's files stay; the next group still went.
    const QStringList left = m.ImageFiles();
    EXPECT_EQ(left, images.mid(0, 100));
}

// 120 images need two names. With part1 and part3 taken, the numbering goes to part2 and then
// jumps to part4, so gaps are filled and nothing is overwritten.
TEST_F(DataSetPackTest, TakenPackNamesAreSkipped)
{
    pairs(120);
    const QByteArray earlier = write("nick_20240131_142530_part1.zip", "an undelivered pack");
    write("nick_20240131_142530_part3.zip", "another");
    TImageDataSetManager m("nick", folder);
    const TDataSetPackRun run = TImageDataSetManager::PackImages(folder, "nick", m.ImageFiles(), at);
    ASSERT_EQ(run.packs.size(), 2u);
    EXPECT_EQ(QFileInfo(run.packs[0].zipPath).fileName(), "nick_20240131_142530_part2.zip");
    EXPECT_EQ(QFileInfo(run.packs[1].zipPath).fileName(), "nick_20240131_142530_part4.zip");
    QFile f(path("nick_20240131_142530_part1.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
}

TEST_F(DataSetPackTest, CustomListAndItsCheck)
{
    const QString a = path("a.jpg"), b = path("b.txt"), zip = path("out.zip");
    write("a.jpg", QByteArray(5000, 'a'));
    write("b.txt", "points");
    // An empty list and a list with only missing files both count as failure, and neither leaves
    // an archive behind.
    EXPECT_FALSE(PackCustomList({}, zip));
    EXPECT_FALSE(PackCustomList({path("missing.jpg")}, zip));
    EXPECT_FALSE(QFileInfo::exists(zip));

    // An existing archive of that name is replaced; missing files are passed over.
    write("out.zip", "old");
    ASSERT_TRUE(PackCustomList({a, path("missing.jpg"), b}, zip));
    EXPECT_EQ(readZip(zip).keys(), (QStringList{"a.jpg", "b.txt"}));
    EXPECT_TRUE(ZipListsFiles(zip, {a, b}));

    // The check: a file that is not in it, or whose size is not the one listed.
    write("c.jpg", "c");
    EXPECT_FALSE(ZipListsFiles(zip, {a, b, path("c.jpg")}));
    // The archive holds 6 bytes for b.txt while the file on disk now has 15. The check compares
    // the sizes, so a source that changed after the packing is noticed before it could be deleted.
    write("b.txt", "points and more");
    EXPECT_FALSE(ZipListsFiles(zip, {a, b}));
    write("junk.zip", "not a zip");
    // Even with nothing to look for, the archive has to open for the check to pass.
    EXPECT_FALSE(ZipListsFiles(path("junk.zip"), {}));

    // Two files of one bare name cannot share the archive.
    QDir().mkpath(folder + "/sub");
    QFile::copy(a, folder + "/sub/a.jpg");
    EXPECT_FALSE(PackCustomList({a, folder + "/sub/a.jpg"}, zip));
}

// PackDataSet takes whatever files are in the folder, not just images: notes.bin goes in too. It
// returns false for an empty folder and for a target whose folder does not exist.
TEST_F(DataSetPackTest, WholeFolder)
{
    TImageDataSetManager m("nick", folder);
    const QString out = dir.filePath("all.zip");
    EXPECT_FALSE(m.PackDataSet(out));
    write("x.jpg", "x");
    write("notes.bin", "n");
    ASSERT_TRUE(m.PackDataSet(out));
    EXPECT_EQ(readZip(out).keys(), (QStringList{"notes.bin", "x.jpg"}));
    EXPECT_FALSE(TImageDataSetManager("nick", folder).PackDataSet(dir.filePath("missing/dir/all.zip")));
}

TEST_F(DataSetPackTest, WaitFileUnlocked)
{
    EXPECT_FALSE(WaitFileUnlocked(path("missing.zip"), 3000)); // at once, not after the wait
    write("p.zip", "p");
    EXPECT_TRUE(WaitFileUnlocked(path("p.zip"), 3000));
}

// The nick may itself contain underscores but must not be empty, the date needs eight digits and
// the part at least one, and nothing may follow ".zip". Case does not matter.
TEST(DataSetPackNames, UploadPattern)
{
    struct Case {
        const char *name;
        bool accepted;
    } cases[] = {
        {"nick_20240131_142530_part1.zip", true},
        {"NICK_20240131_142530_PART12.ZIP", true},
        {"a_b_20240131_142530_part3.zip", true},
        {"_20240131_142530_part1.zip", false}, // an empty nick
        {"notes.zip", false},
        {"nick_2024013_142530_part1.zip", false},
        {"nick_20240131_142530_part.zip", false},
        {"nick_20240131_142530_part1.zip.tmp", false},
        {"up_142530_0.tmp", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsDataSetPackName(c.name), c.accepted) << c.name;
    // A name built by DataSetPackName has to pass the filter, because the uploader skips whatever
    // the filter refuses and such a pack would never be sent. The one-digit month, day and hour
    // test the padding with zeros.
    EXPECT_TRUE(IsDataSetPackName(DataSetPackName("n", QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6)), 7)));
    // Hour 16 shows that the name uses the 24-hour clock.
    EXPECT_EQ(DataSetPackName("n", QDateTime(QDate(2024, 2, 3), QTime(16, 5, 6)), 7),
              "n_20240203_160506_part7.zip");
}

TEST(DataSetUploadText, HostAndReply)
{
    // Blanks around the host are dropped and a missing port stays missing. Whatever would put more
    // than a host and port into the address is refused: a path, a query, a scheme or a user name.
    // So is a port that is not a number from 1 to 65535.
    struct Host {
        const char *text;
        const char *url; // nullptr: refused
    } hosts[] = {
        {"127.0.0.1:7789", "http://127.0.0.1:7789/uploadds.php"},
        {"uploads.example.org", "http://uploads.example.org/uploadds.php"},
        {" [::1]:8080 ", "http://[::1]:8080/uploadds.php"},
        {"", nullptr},
        {"host/path", nullptr},
        {"user:secret@host", nullptr},
        {"http://host", nullptr},
        {"host:0", nullptr},
        {"host:99999", nullptr},
        {"host:port", nullptr},
        {"host?x=1", nullptr},
    };
    for (const Host &h : hosts) {
        const std::optional<QUrl> url = DataSetUploadUrl(h.text);
        if (h.url) {
            ASSERT_TRUE(url.has_value()) << h.text;
            EXPECT_EQ(url->toString().toStdString(), h.url);
        } else {
            EXPECT_FALSE(url.has_value()) << h.text;
        }
    }
    // The run of CR, LF and tab becomes one space, while the escape and bell characters vanish.
    // Only the control character itself goes, so the printable "[31m" after it stays.
    EXPECT_EQ(ReplyLogText("Error:\r\n\tdisk\x1b[31m full\x07"), "Error: disk[31m full");
    EXPECT_EQ(ReplyLogText(QByteArray(100000, 'x')).size(), kMaxReplyBytes);
    // Cyrillic comes through whole, so the reply is read as UTF-8 and the filter does not work on
    // single bytes.
    EXPECT_EQ(ReplyLogText(QString::fromUtf8("ошибка").toUtf8()), QString::fromUtf8("ошибка"));
}

} // namespace
