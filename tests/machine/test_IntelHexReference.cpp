// The reader against two reference tools, srec_cat (srecord) and objcopy
// (binutils), on the public test files and on generated files: sparse records
// in shuffled order over several segments, with type 02 or type 04 addresses.
//
// srec_cat refuses two different values for one address, so the files it
// checks never overlap; objcopy lets the later record win, as the reader does,
// and checks files with overlaps too.
#include "HexFixtures.h"
#include "TestFiles.h"
#include "uIntelHex.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace zrm;
using namespace zrmtest;

namespace
{

QString FindTool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool; the output file's bytes, or a failure naming the tool's complaint.
::testing::AssertionResult RunTool(const QString &program, const QStringList &args, const QString &outFile,
                                   QByteArray &bytes)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure()
               << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    bytes = ReadFileBytes(outFile);
    return ::testing::AssertionSuccess();
}

class IntelHexReference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        srecCat = FindTool("srec_cat");
        objcopy = FindTool("objcopy");
        // The references are installed by scripts/install-deps (srecord, binutils);
        // their absence is a broken test machine, not a reason to pass.
        ASSERT_FALSE(srecCat.isEmpty()) << "srec_cat not found: install srecord (scripts/install-deps)";
        ASSERT_FALSE(objcopy.isEmpty()) << "objcopy not found: install binutils (scripts/install-deps)";
        ASSERT_TRUE(dir.isValid());
    }

    // The image srec_cat makes: the file's own range filled with 0xFF, moved
    // down to start at 0 (the parentheses make the offset apply to the filled
    // whole, not to the range it is filled over).
    ::testing::AssertionResult SrecCat(const QString &hex, std::uint64_t lowest, QByteArray &bytes)
    {
        const QString out = dir.filePath("srec.bin");
        QFile::remove(out);
        return RunTool(srecCat,
                       {"(", hex, "-intel", "-fill", "0xFF", "-over", hex, "-intel", ")", "-offset",
                        QStringLiteral("-0x%1").arg(lowest, 0, 16), "-o", out, "-binary"},
                       out, bytes);
    }

    ::testing::AssertionResult Objcopy(const QString &hex, QByteArray &bytes)
    {
        const QString out = dir.filePath("objcopy.bin");
        QFile::remove(out);
        return RunTool(objcopy, {"-I", "ihex", "-O", "binary", "--gap-fill", "0xff", hex, out}, out, bytes);
    }

    QString srecCat;
    QString objcopy;
    QTemporaryDir dir;
};

// A generated file and the lowest address it writes.
struct TGenerated {
    QByteArray text;
    std::uint64_t lowest = ~std::uint64_t(0);
};

// Random records over a few segments, shuffled, some of zero length. With
// overlaps, some ranges are written a second time with other bytes (in 02
// files sometimes through another segment that reaches the same addresses);
// the distinct ranges then keep a byte apart, since objcopy pads the end of a
// section that lies inside another one and so differs from any image rule.
TGenerated Generate(std::uint32_t seed, bool overlaps)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const bool linear = pick(0, 1) == 1;
    const auto baseOf = [&](int value) {
        return linear ? std::uint64_t(value) << 16 : std::uint64_t(value) << 4;
    };

    // Segment bases: 04 values near the controller's flash, or 02 paragraphs
    // that may overlap each other.
    std::set<int> values;
    const int segmentCount = pick(1, 6);
    while (int(values.size()) < segmentCount)
        values.insert(linear ? pick(0x0800, 0x0807) : pick(0, 0x3000));

    struct TRecord {
        int value;
        std::uint16_t address;
        std::vector<std::uint8_t> data;
    };
    const auto randomBytes = [&](std::size_t n) {
        std::vector<std::uint8_t> d(n);
        for (std::uint8_t &b : d)
            b = std::uint8_t(pick(0, 255));
        return d;
    };
    std::vector<TRecord> records;
    std::set<std::uint64_t> written;
    for (int v : values) {
        const int n = pick(1, 25);
        for (int i = 0; i < n; ++i) {
            const int len = pick(0, 6) == 0 ? 0 : pick(1, 32);
            const auto address = std::uint16_t(pick(0, 0x10000 - std::max(len, 1)));
            const std::uint64_t at = baseOf(v) + address;
            bool clash = false;
            const std::uint64_t margin = overlaps && len > 0 ? 1 : 0;
            for (std::uint64_t a = at - std::min(at, margin); a < at + std::uint64_t(len) + margin; ++a)
                clash = clash || written.count(a);
            if (clash)
                continue;
            for (int k = 0; k < len; ++k)
                written.insert(at + std::uint64_t(k));
            records.push_back({v, address, randomBytes(std::size_t(len))});
        }
    }
    if (overlaps) {
        const std::size_t originals = records.size();
        int shifted = 0;
        for (int i = pick(1, 8); i > 0; --i) {
            TRecord again = records[std::size_t(pick(0, int(originals) - 1))];
            again.data = randomBytes(again.data.size());
            const int paragraphs = again.address / 16;
            if (!linear && shifted < 4 && paragraphs > 0 && pick(0, 1) == 1) {
                const int k = pick(1, paragraphs);
                again.value += k;
                again.address = std::uint16_t(again.address - 16 * k);
                ++shifted;
            }
            records.push_back(std::move(again));
        }
    }
    std::shuffle(records.begin(), records.end(), rng);

    TGenerated g;
    QStringList lines;
    if (pick(0, 3) == 0)
        lines << HexLine(linear ? 0x05 : 0x03, 0, {0, 0, 0x12, 0x34});
    int current = -1;
    for (const TRecord &r : records) {
        if (r.value != current || pick(0, 9) == 0) {
            current = r.value;
            lines << (linear ? LinearLine(std::uint16_t(r.value)) : SegmentLine(std::uint16_t(r.value)));
        }
        lines << HexLine(0x00, r.address, r.data);
        if (!r.data.empty())
            g.lowest = std::min(g.lowest, baseOf(r.value) + r.address);
    }
    lines << EndLine();
    g.text = lines.join('\n').toLatin1() + '\n';
    return g;
}
} // namespace

TEST_F(IntelHexReference, FixturesAgreeWithBothTools)
{
    const QString root = QStringLiteral(ZRM_FIXTURES_DIR "/hex");
    int files = 0;
    for (const char *sub : {"bincopy", "intelhex"}) {
        for (const QFileInfo &f :
             QDir(root + '/' + QLatin1String(sub)).entryInfoList({"*.hex"}, QDir::Files)) {
            SCOPED_TRACE(f.fileName().toStdString());
            ++files;
            QByteArray image;
            std::uint64_t start = 0;
            ASSERT_TRUE(ReadHexFile(f.absoluteFilePath(), image, start));
            QByteArray bytes;
            ASSERT_TRUE(SrecCat(f.absoluteFilePath(), start, bytes));
            EXPECT_TRUE(bytes == image) << "srec_cat";
            ASSERT_TRUE(Objcopy(f.absoluteFilePath(), bytes));
            EXPECT_TRUE(bytes == image) << "objcopy";
        }
    }
    EXPECT_GT(files, 0);
}

TEST_F(IntelHexReference, GeneratedFilesAgreeWithBothTools)
{
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        for (const bool overlaps : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (overlaps ? " with overlaps" : ""));
            const TGenerated g = Generate(seed, overlaps);
            const QString hex = dir.filePath("gen.hex");
            ASSERT_TRUE(WriteFile(hex, g.text));
            QByteArray image;
            std::uint64_t start = 0;
            ASSERT_NO_THROW(HexToBin(SplitHexLines(g.text), image, start));
            ASSERT_FALSE(image.isEmpty());
            EXPECT_EQ(start, g.lowest);
            QByteArray bytes;
            ASSERT_TRUE(Objcopy(hex, bytes));
            EXPECT_TRUE(bytes == image) << "objcopy: " << bytes.size() << " bytes, reader " << image.size();
            if (!overlaps) {
                ASSERT_TRUE(SrecCat(hex, g.lowest, bytes));
                EXPECT_TRUE(bytes == image)
                    << "srec_cat: " << bytes.size() << " bytes, reader " << image.size();
            }
        }
    }
}
