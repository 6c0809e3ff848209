// The training data-set manager: nick rules, point lines and their read-back,
// the pair files, the list's markup test, the frame tag and the work modes.
#include "UImageDataSet.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Runs the data-set manager against real files, with a fresh temporary folder for each fixture
// test. Points in pixels are saved as fractions of the frame in a .txt file beside a .jpg of the
// same name, and loading turns them back with the frame size given. The tests follow the point
// list, the edited name and the Modified flag through saves, loads and failures. SetUp only names
// the folder and the manager's constructor creates it, so a manager must exist before write() is
// called.
class ImageDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("data/ImageDataSet");
    }
    QString file(const QString &name) const { return folder + "/" + name; }
    // A failed ASSERT in here leaves only this helper. The test is marked as failed but runs on.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file also reads as empty, so an empty result does not prove that the file exists.
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QImage frame(int w = 640, int h = 480, QRgb c = qRgb(10, 200, 30))
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }

    QTemporaryDir dir;
    QString folder;
};

TEST(DataSetNick, Rules)
{
    // The constructor turns the blank into an underscore, whereas FilterNick below drops the
    // characters it does not accept.
    EXPECT_EQ(TImageDataSetManager("Lab 1", QDir::tempPath()).UserNick(), "Lab_1");

    // Characters 8 and 127 are backspace and delete, which must pass so that the text can be
    // edited. The last key is a Cyrillic letter: only ASCII letters are accepted.
    struct Key {
        QChar key;
        bool allowed;
    } keys[] = {{'a', true},      {'Z', true},        {'7', true},           {'_', true},
                {QChar(8), true}, {QChar(127), true}, {' ', false},          {'-', false},
                {'.', false},     {'/', false},       {QChar(0x0436), false}};
    for (const Key &k : keys)
        EXPECT_EQ(NickKeyAllowed(k.key), k.allowed) << int(k.key.unicode());

    // The result may be empty, as when no character of the nick is ASCII.
    struct Text {
        const char *in, *out;
    } texts[] = {{"a.b-c", "abc"}, {"../x", "x"}, {"Lab_1", "Lab_1"}, {"ник", ""}};
    for (const Text &t : texts)
        EXPECT_EQ(FilterNick(QString::fromUtf8(t.in)), QString::fromUtf8(t.out)) << t.in;
}

TEST_F(ImageDataSetTest, CreatesFolder)
{
    // Both levels, data and ImageDataSet, are missing before this line.
    TImageDataSetManager m("n", folder);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(m.Path(), folder);
    EXPECT_EQ(m.CurrentWorkMode(), TWorkModeDS::wmIdle);
}

TEST_F(ImageDataSetTest, PointLineAndReadBack)
{
    TImageDataPoint p{320, 240, 16, 0};
    // The box side is the diameter times 1.15: 2 * 16 * 1.15 = 36.8 pixels. That is 0.0575 of the
    // width 640 and 0.076667 of the height 480.
    EXPECT_EQ(FormatPointLine(p, 640, 480), "0 0.500000 0.500000 0.057500 0.076667");

    TImageDataSetManager m("n", folder);
    // A name set beforehand is the one SavePair uses for both files.
    m.SetEditingFileName("pair");
    m.AddPoint(p);
    m.SavePair(frame());
    EXPECT_EQ(read("pair.txt"), "0 0.500000 0.500000 0.057500 0.076667\r\n");
    EXPECT_FALSE(m.Modified());

    m.LoadPoints("pair", 640, 480);
    ASSERT_EQ(m.Points().size(), 1u);
    EXPECT_NEAR(m.Points()[0].CenterX, 320, 1e-6);
    EXPECT_NEAR(m.Points()[0].CenterY, 240, 1e-6);
    EXPECT_NEAR(m.Points()[0].Radius, 16, 1e-4);
}

TEST_F(ImageDataSetTest, LoadPointsFieldCounts)
{
    TImageDataSetManager m("n", folder);
    write("p.txt", "1 0.5 0.5 0.1\r\n"           // 4 fields: skipped
                   "2 0.25 0.5 0.23 0.2\r\n"     // 5
                   "  3 0.5 0.25 0.46 0.1 9  \n" // 6, outer blanks
                   "x 0.5 nan inf 0.1\r\n"       // unreadable and not finite: 0
                   "4  0.5 0.5 0.1\r\n");        // empty field counts: 5 fields
    // Set so that the check after loading shows the flag being cleared.
    m.SetModified(true);
    // Width and height differ, so mixing them up would give wrong positions.
    m.LoadPoints("p", 100, 200);
    ASSERT_EQ(m.Points().size(), 4u);
    EXPECT_EQ(m.Points()[0].ClassID, 2);
    EXPECT_NEAR(m.Points()[0].CenterX, 25, 1e-9);
    // The radius comes from the box width alone: 0.23 * 100 / 2.3 = 10. The height field of 0.2
    // would give another value.
    EXPECT_NEAR(m.Points()[0].Radius, 10, 1e-9);
    EXPECT_EQ(m.Points()[1].ClassID, 3);
    EXPECT_NEAR(m.Points()[1].CenterY, 50, 1e-9);
    EXPECT_NEAR(m.Points()[1].Radius, 20, 1e-9);
    // Fields that can't be read or are not finite become 0, but the line still yields a point.
    EXPECT_EQ(m.Points()[2].ClassID, 0);
    EXPECT_EQ(m.Points()[2].CenterY, 0);
    EXPECT_EQ(m.Points()[2].Radius, 0);
    EXPECT_EQ(m.Points()[3].CenterX, 0); // the empty field
    EXPECT_FALSE(m.Modified());

    // Adding a point sets Modified again. The failed load then empties the list but leaves that
    // flag set.
    m.AddPoint({1, 1, 5, 0});
    m.LoadPoints("missing", 100, 100);
    EXPECT_TRUE(m.Points().empty());
    EXPECT_TRUE(m.Modified()); // a missing file changes nothing else
}

TEST_F(ImageDataSetTest, PointEdits)
{
    TImageDataSetManager m("n", folder);
    // A radius of 1 is too small and the point is ignored without touching Modified. The next one,
    // at 1.01, is accepted.
    m.AddPoint({1, 1, 1, 0});
    EXPECT_TRUE(m.Points().empty());
    EXPECT_FALSE(m.Modified());
    m.AddPoint({1, 1, 1.01, 0});
    m.AddPoint({2, 2, 3, 0});
    m.AddPoint({3, 3, 4, 0});
    m.SetModified(false);
    // With three points, 3 is the first index past the end. It is ignored like the negative one,
    // and the flag stays clear.
    m.DeletePoint(3);
    m.DeletePoint(-1);
    EXPECT_FALSE(m.Modified());
    m.DeletePoint(0);
    ASSERT_EQ(m.Points().size(), 2u);
    // The later points move up, so an index held from before a deletion points to a different one.
    EXPECT_EQ(m.Points()[0].CenterX, 2);
    EXPECT_TRUE(m.Modified());
}

TEST_F(ImageDataSetTest, MarkupPresence)
{
    TImageDataSetManager m("n", folder);
    // Five characters of text are too few and six are enough. Blanks and line ends do not count,
    // however many there are, and a byte order mark with an empty first line does not hide the
    // markup after it.
    struct Case {
        const char *name;
        const char *text; // nullptr: no point file
        bool present;
    } cases[] = {{"five", "0 0.5", false},
                 {"blanks", "   \r\n  \t\r\n", false},
                 {"none", nullptr, false},
                 {"bom", "\xEF\xBB\xBF\r\n0 0.5 0.5 0.1 0.1\r\n", true},
                 {"six", "0 0.51", true}};
    for (const Case &c : cases) {
        // One byte is no valid picture, yet all five names are listed below: the list does not
        // decode the images.
        write(QString(c.name) + ".jpg", "x");
        if (c.text)
            write(QString(c.name) + ".txt", c.text);
        EXPECT_EQ(m.HasMarkup(c.name), c.present) << c.name;
    }
    EXPECT_EQ(m.GetImageList().size(), 5);
    write("n_1_part1.zip", "z");
    write("other.zip", "z");
    QDir(folder).mkdir("d_part2.zip");
    // Only n_1_part1.zip counts. The name other.zip does not fit, and d_part2.zip is a folder.
    EXPECT_EQ(m.PackCount(), 1);
}

TEST_F(ImageDataSetTest, NamesAndTag)
{
    TImageDataSetManager m("op", folder);
    // The two frames differ by one step of blue, which must be enough to change the tag.
    const QImage a = frame(), b = frame(640, 480, qRgb(10, 200, 31));
    // The tag depends on the colours and not on the pixel format they are stored in.
    EXPECT_EQ(GetImageHash(a), GetImageHash(a.convertToFormat(QImage::Format_RGB888)));
    EXPECT_NE(GetImageHash(a), GetImageHash(b));
    EXPECT_EQ(GetImageHash(QImage()), "00000000");
    EXPECT_EQ(GetImageHash(a).size(), 8);
    EXPECT_EQ(GetImageHash(a), GetImageHash(a).toUpper());
    EXPECT_TRUE(QRegularExpression("^op_\\d{8}_\\d{6}_" + GetImageHash(a) + "$")
                    .match(m.PrepareFileName(a))
                    .hasMatch());
}

TEST_F(ImageDataSetTest, SaveLoadedPairKeepsName)
{
    TImageDataSetManager m("op", folder);
    m.AddPoint({10, 10, 5, 0});
    // No name is set yet, so SavePair makes one and keeps it as the edited name.
    m.SavePair(frame());
    const QString name = m.EditingFileName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(m.GetImageList(), QStringList{name});

    m.LoadPoints(name, 640, 480);
    m.DeletePoint(0);
    // Saving again overwrites the same pair, even with another frame size, instead of adding a
    // second one.
    m.SavePair(frame(320, 200));
    EXPECT_EQ(m.EditingFileName(), name);
    EXPECT_EQ(m.GetImageList(), QStringList{name});
    EXPECT_EQ(read(name + ".txt"), "");
    EXPECT_EQ(QImage(file(name + ".jpg")).size(), QSize(320, 200));

    m.SavePair(QImage()); // nothing for no image
    EXPECT_EQ(m.GetImageList().size(), 1);

    m.DeletePair(name);
    EXPECT_TRUE(m.GetImageList().isEmpty());
    EXPECT_FALSE(QFile::exists(file(name + ".txt")));
    m.DeletePair(name); // nothing left: no error
}

TEST_F(ImageDataSetTest, FrameCopyKeepsMarkedPoints)
{
    TImageDataSetManager m("op", folder);
    m.SetEditingFileName("edited");
    m.AddPoint({10, 10, 5, 0});
    // The copy gets its own name and an empty point file. The points being edited, their name and
    // the Modified flag stay as they were.
    const QString copy = m.SaveFrameCopy(frame());
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(read(copy + ".txt"), "");
    EXPECT_EQ(m.Points().size(), 1u);
    EXPECT_EQ(m.EditingFileName(), "edited");
    EXPECT_TRUE(m.Modified());
}

TEST_F(ImageDataSetTest, FailuresChangeNothing)
{
    TImageDataSetManager m("op", folder);
    m.SetEditingFileName("pair");
    m.AddPoint({10, 10, 5, 0});
    QDir(folder).mkdir("pair.txt"); // a folder in the point file's place
    try {
        m.SavePair(frame());
        FAIL() << "no error";
    } catch (const TDataSetError &e) {
        EXPECT_TRUE(e.Message().contains("pair.txt")) << e.Message().toStdString();
    }
    // The flag stays set after the error, so the points still count as unsaved.
    EXPECT_TRUE(m.Modified());
    EXPECT_FALSE(QFile::exists(file("pair.jpg"))); // no half pair

    write("x.jpg", "j");
    // The inner folder keeps x.txt from being empty, so it can't be removed even as a directory.
    QDir(folder).mkpath("x.txt/inner");
    EXPECT_THROW(m.DeletePair("x"), TDataSetError);
}

TEST_F(ImageDataSetTest, ModeChanges)
{
    TImageDataSetManager m("op", folder);
    std::vector<TWorkModeDS> seen;
    // The handler receives the manager itself and the new mode.
    m.SetOnModeChange([&](TImageDataSetManager &s, TWorkModeDS mode) {
        EXPECT_EQ(&s, &m);
        seen.push_back(mode);
    });
    m.SetCurrentWorkMode(TWorkModeDS::wmIdle); // unchanged: no event
    m.SetCurrentWorkMode(TWorkModeDS::wmMarking);
    EXPECT_TRUE(m.IsMarkingActive());
    m.SetCurrentWorkMode(TWorkModeDS::wmCNC);
    EXPECT_FALSE(m.IsMarkingActive());
    // Two events for three calls, in the order of the changes.
    EXPECT_EQ(seen, (std::vector<TWorkModeDS>{TWorkModeDS::wmMarking, TWorkModeDS::wmCNC}));
}

} // namespace
