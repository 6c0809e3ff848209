// The Intel HEX reader: the public test files, one small file per rule and
// error, and the hex2bin program.
#include "HexFixtures.h"
#include "TestFiles.h"
#include "uIntelHex.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zrm;
using namespace zrmtest;

namespace
{

// The name is relative to the hex fixture folder and carries its subfolder, as in
// "bincopy/convert.hex".
QString HexFixture(const QString &name)
{
    return QStringLiteral(ZRM_FIXTURES_DIR "/hex/") + name;
}

// The expected image of a fixture. Every .bin there runs from the lowest
// written byte to the highest with 0xFF in the gaps, which is the reader's
// rule too. A "*.ff.bin" is such an image for a file whose upstream expected
// image was padded with 0x00; it is compared like the others.
QByteArray ExpectedBin(const QString &hexPath)
{
    // Cuts the four characters of ".hex", so the path must end in an extension of that length.
    const QString stem = hexPath.chopped(4);
    // A plain .bin wins when it exists; the padded variant is only the fallback.
    if (QFileInfo::exists(stem + ".bin"))
        return ReadFileBytes(stem + ".bin");
    return ReadFileBytes(stem + ".ff.bin");
}

// Builds an expected image from its few written bytes: size bytes of 0xFF, then each value of the
// map at its key. The keys are offsets from the image's first byte, not file addresses, and must
// stay below size.
QByteArray Bytes(qsizetype size, std::map<qsizetype, std::uint8_t> set)
{
    QByteArray b(size, char(0xFF));
    for (auto [at, v] : set)
        b[at] = char(v);
    return b;
}

} // namespace

TEST(IntelHex, EveryFixtureGivesItsImage)
{
    const std::map<QString, std::uint64_t> starts = {
        {"bincopy/convert.hex", 0x100},
        {"bincopy/issue_4_in.hex", 0x1000E},
        {"bincopy/out.hex", 0},
        {"intelhex/hex16.hex", 0},
        {"intelhex/hex64k.hex", 0},
        {"intelhex/hex8.hex", 0},
        {"intelhex/hex_bug_lp_341051.hex", 0xFEC},
        {"intelhex/hex_rectype3.hex", 0},
        {"intelhex/hex_rectype5.hex", 0},
    };
    for (const auto &[name, start] : starts) {
        SCOPED_TRACE(name.toStdString());
        QByteArray image;
        // None of the listed starts is 1, so a reader that leaves this value untouched fails the
        // comparison below.
        std::uint64_t at = 1;
        ASSERT_TRUE(ReadHexFile(HexFixture(name), image, at));
        const QByteArray expected = ExpectedBin(HexFixture(name));
        // Without this check an empty expectation would agree with a reader that returns nothing.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(at, start);
        EXPECT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image == expected);
    }
}

TEST(IntelHex, ParsesOneRecord)
{
    // The seven bytes before the checksum add up to 0xE2 (03+00+30+00+02+33+7A), and 0x100 - 0xE2
    // = 0x1E. The digits mix lower and upper case, and both must parse.
    const THexRecord r = ParseHexLine(u":0300300002337a1E");
    EXPECT_EQ(r.Marker, ':');
    EXPECT_EQ(r.Len, 3);
    EXPECT_EQ(r.Address, 0x0030);
    EXPECT_EQ(r.RecType, 0);
    EXPECT_EQ(r.Data[0], 0x02);
    EXPECT_EQ(r.Data[1], 0x33);
    EXPECT_EQ(r.Data[2], 0x7A);
    EXPECT_EQ(r.CheckSum, 0x1E);
    EXPECT_EQ(HexRecordChecksum(r), 0x1E);
}

TEST(IntelHex, LinesAtCrLfLfAndCr)
{
    EXPECT_EQ(SplitHexLines(":a\r\n:b\n:c\r:d"), (QStringList{":a", ":b", ":c", ":d"}));
    // A blank line in the middle stays as an empty entry, which keeps later line numbers right;
    // the break after the last line adds no entry.
    EXPECT_EQ(SplitHexLines(":a\r\n\r\n:b\r\n"), (QStringList{":a", "", ":b"}));
    EXPECT_TRUE(SplitHexLines("").isEmpty());
}

TEST(IntelHex, ImageRules)
{
    struct Case {
        const char *what;
        QStringList lines;
        std::uint64_t start;
        QByteArray image;
    };
    QStringList sixteen;
    // One data byte per segment, with the value i at offset 0 of upper address 0x0800 + i.
    for (int i = 0; i < 16; ++i)
        sixteen << LinearLine(std::uint16_t(0x0800 + i)) << DataLine(0, {std::uint8_t(i)});
    sixteen << LinearLine(0x0800) << DataLine(1, {0xAA}) << EndLine(); // a revisit is no new segment

    // Addresses are the segment base plus the record's offset. For type 02, 0x1000 * 16 + 0x10 and
    // 0x0FFF * 16 + 0x20 both give 0x10010, so the later 06 replaces 05 and leaves 06 07. With
    // type 04 the base is the value shifted left by 16: BB at 0x0800FFFE and AA at 0x08010000
    // leave one gap byte at 0x0800FFFF. Zero-length records at 0x40 and 0x08 must widen the range
    // in neither direction, so the start stays 0x10.
    const Case cases[] = {
        {"segments out of order",
         {LinearLine(0x0801), DataLine(0x0000, {0xAA}), LinearLine(0x0800), DataLine(0xFFFE, {0xBB}),
          EndLine()},
         0x0800FFFE,
         QByteArray::fromHex("BBFFAA")},
        {"a skipped segment is a gap, the end is not padded",
         {LinearLine(0x0800), DataLine(0x0010, {1}), LinearLine(0x0802), DataLine(0x0000, {2}), EndLine()},
         0x08000010,
         Bytes(0x20000 - 0x10 + 1, {{0, 1}, {0x20000 - 0x10, 2}})},
        {"a revisited segment",
         {LinearLine(0x0800), DataLine(0, {1, 2}), LinearLine(0x0801), DataLine(0, {3}), LinearLine(0x0800),
          DataLine(2, {4}), EndLine()},
         0x08000000,
         Bytes(0x10001, {{0, 1}, {1, 2}, {2, 4}, {0x10000, 3}})},
        {"a later record overwrites",
         {DataLine(0, {1, 2, 3, 4}), DataLine(1, {9, 9}), EndLine()},
         0,
         QByteArray::fromHex("01090904")},
        {"a zero-length data record writes nothing",
         {DataLine(0x10, {1}), HexLine(0, 0x40, {}), HexLine(0, 0x08, {}), EndLine()},
         0x10,
         QByteArray::fromHex("01")},
        {"type 02 counts in 16-byte paragraphs",
         {SegmentLine(0x1000), DataLine(0x0010, {5, 7}), SegmentLine(0x0FFF), DataLine(0x0020, {6}),
          EndLine()},
         0x10010,
         QByteArray::fromHex("0607")},
        {"start addresses are ignored",
         {HexLine(0x03, 0, {0x12, 0x34, 0x56, 0x78}), HexLine(0x05, 0, {0, 0, 1, 0}), DataLine(4, {1}),
          EndLine()},
         4,
         QByteArray::fromHex("01")},
        {"lines after the end record are not read",
         {DataLine(0, {1}), EndLine(), "garbage", DataLine(0, {2})},
         0,
         QByteArray::fromHex("01")},
        {"an end record alone gives an empty image", {EndLine()}, 0, QByteArray()},
        {"sixteen different segments", sixteen, 0x08000000,
         [] {
             // The last segment begins 15 * 0x10000 = 0xF0000 above the first and holds one byte,
             // hence 0xF0001.
             QByteArray b(0xF0001, char(0xFF));
             for (int i = 0; i < 16; ++i)
                 b[qsizetype(i) << 16] = char(i);
             // Written by the closing return to segment 0x0800, at offset 1.
             b[1] = char(0xAA);
             return b;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs begin with stale values, so the reader has to replace them even when the
        // result is an empty image starting at 0.
        QByteArray image = "old";
        std::uint64_t start = 99;
        ASSERT_NO_THROW(HexToBin(c.lines, image, start));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(image.size(), c.image.size());
        EXPECT_TRUE(image == c.image);
    }
}

TEST(IntelHex, CrLfAndLowerCaseFromAFile)
{
    // Lowering the case changes the digits of the data and of the checksums, but not the values
    // they stand for, so the records remain valid.
    const QByteArray text =
        (DataLine(0x0100, {0xAB, 0xCD}) + "\r\n" + EndLine() + "\r\n").toLower().toLatin1();
    QByteArray image;
    std::uint64_t start = 0;
    HexToBin(SplitHexLines(text), image, start);
    EXPECT_EQ(start, 0x100u);
    EXPECT_EQ(image, QByteArray::fromHex("ABCD"));
}

TEST(IntelHex, TwoSegmentsAcrossTheBoundary)
{
    QStringList lines{LinearLine(0x0800), DataLine(0x0000, {0x11})};
    for (std::uint16_t a = 0; a < 256; a += 16)
        lines << HexLine(0, a, std::vector<std::uint8_t>(16, 0x22));
    // Goes in after the 0x11 record and before the sixteen data lines, which moves their 256 bytes
    // to 0x08010000. The image is then 0x10000 + 256 = 65792 bytes.
    lines.insert(2, LinearLine(0x0801));
    lines << EndLine();
    QByteArray image;
    std::uint64_t start = 0;
    HexToBin(lines, image, start);
    EXPECT_EQ(start, 0x08000000u);
    // Fatal on a mismatch, because the checks below index into the image.
    ASSERT_EQ(image.size(), 65792);
    EXPECT_EQ(std::uint8_t(image[0]), 0x11);
    EXPECT_EQ(image.mid(1, 0xFFFF), QByteArray(0xFFFF, char(0xFF)));
    EXPECT_EQ(image.mid(0x10000), QByteArray(256, char(0x22)));
}

TEST(IntelHex, RefusedFilesNameCodeAndLine)
{
    struct Case {
        const char *what;
        QStringList lines;
        int code;
        int line;
    };
    QStringList seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen << LinearLine(std::uint16_t(0x0800 + i)) << DataLine(0, {1});
    seventeen << EndLine();

    const Case cases[] = {
        {"an empty line", {DataLine(0, {1}), "", EndLine()}, HexError::Marker, 2},
        {"no colon", {"0100000001FE", EndLine()}, HexError::Marker, 1},
        {"a character that is not hexadecimal", {":01000000G1FE", EndLine()}, HexError::Data, 1},
        {"a line too short for its header", {":0100", EndLine()}, HexError::Data, 1},
        {"a line too short for its length", {":02000000AAFF", EndLine()}, HexError::Data, 1},
        {"a wrong checksum", {DataLine(0, {1}), ":0100000001FF", EndLine()}, HexError::CheckSum, 2},
        {"a record past its segment",
         {HexLine(0, 0xFFF0, std::vector<std::uint8_t>(32, 0)), EndLine()},
         HexError::SectionSize,
         1},
        {"04 after 02",
         {SegmentLine(0x1000), DataLine(0, {1}), LinearLine(0x0800), EndLine()},
         HexError::Type,
         3},
        {"02 after 04", {LinearLine(0x0800), SegmentLine(0x1000), EndLine()}, HexError::Type, 2},
        {"an 04 record of one byte", {HexLine(0x04, 0, {0x08}), EndLine()}, HexError::Data, 1},
        {"an 04 record of three bytes", {HexLine(0x04, 0, {0x08, 0, 0}), EndLine()}, HexError::Data, 1},
        {"an 02 record of four bytes", {HexLine(0x02, 0, {0x10, 0, 0, 0}), EndLine()}, HexError::Data, 1},
        {"no end record", {DataLine(0, {1}), DataLine(1, {2})}, HexError::EndOfFile, 3},
        {"an empty file", {}, HexError::EndOfFile, 1},
        {"seventeen different segments", seventeen, HexError::SectionCount, 33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refused file must leave both outputs as the caller had them; the two checks after the
        // catch compare against these values.
        QByteArray image = "old";
        std::uint64_t start = 99;
        try {
            HexToBin(c.lines, image, start);
            // Reached only when HexToBin returns normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const EHex2Bin &e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_STREQ(e.what(), EHex2Bin::MessageOf(c.code));
        }
        EXPECT_EQ(image, "old");
        EXPECT_EQ(start, 99u);
    }
    // The loop compares what() only with MessageOf, which would still agree if a text changed;
    // these lines pin the wording itself.
    EXPECT_STREQ(EHex2Bin(HexError::CheckSum).what(), "Error CheckSum");
    EXPECT_STREQ(EHex2Bin(HexError::SectionCount).what(), "Error Section Count");
    EXPECT_STREQ(EHex2Bin(HexError::EndOfFile).what(), "Error End Of File");
}

TEST(IntelHex, SixteenMebibytesAtMost)
{
    QByteArray image;
    std::uint64_t start = 0;
    // The highest byte exactly 16 MiB above the lowest: taken.
    HexToBin({LinearLine(0x0000), DataLine(0, {1}), LinearLine(0x00FF), DataLine(0xFFFF, {2}), EndLine()},
             image, start);
    // The limit counts both ends: 0x00000000 to 0x00FFFFFF is 0x1000000 bytes.
    EXPECT_EQ(image.size(), 16 * 1024 * 1024);
    // One byte more is refused on its line, before anything is allocated.
    try {
        HexToBin({LinearLine(0x0000), DataLine(0, {1}), LinearLine(0x0100), DataLine(0, {2}), EndLine()},
                 image, start);
        ADD_FAILURE() << "accepted";
    } catch (const EHex2Bin &e) {
        EXPECT_EQ(e.Code(), HexError::SectionSize);
        EXPECT_EQ(e.Line(), 4);
    }
    // Far apart, whatever the order.
    EXPECT_THROW(
        HexToBin({LinearLine(0xFFFF), DataLine(0xFFFF, {1}), LinearLine(0), DataLine(0, {2}), EndLine()},
                 image, start),
        EHex2Bin);
}

// hex2bin, the program.
class Hex2BinTool : public ::testing::Test
{
protected:
    struct Run {
        int exitCode;
        QString out;
        QString err;
    };
    // Runs the program to its end and collects both output streams. The wait is checked with
    // EXPECT because ASSERT macros need a function returning void; a timeout still marks the test
    // as failed.
    Run run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(ZRM_BIN_DIR "/hex2bin"), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        // A crash becomes -1, which can't be mistaken for the exit codes 0, 1 and 2 the tests
        // expect.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // Each test gets a new fixture object and so its own folder, deleted along with it.
    QTemporaryDir dir;
};

TEST_F(Hex2BinTool, WritesTheImageAndItsStart)
{
    const QString out = dir.filePath("convert.bin");
    const Run r = run({HexFixture("bincopy/convert.hex"), out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The start is printed as eight hexadecimal digits, the size in decimal.
    EXPECT_EQ(r.out, "start=0x00000100 size=64\n");
    EXPECT_EQ(ReadFileBytes(out), ExpectedBin(HexFixture("bincopy/convert.hex")));
}

TEST_F(Hex2BinTool, RefusedAndMissingFiles)
{
    const QString broken = dir.filePath("broken.hex");
    ASSERT_TRUE(WriteFile(broken, (DataLine(0, {1}) + "\n:0100000001FF\n" + EndLine() + "\n").toLatin1()));
    const QString out = dir.filePath("out.bin");
    Run r = run({broken, out});
    // Exit code 1 stands for refused content; a file that can't be read or written, or missing
    // arguments, gives 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "line 2: Error CheckSum\n");
    // The refusal must leave no output file behind, not even one holding the valid first record.
    EXPECT_FALSE(QFileInfo::exists(out));

    r = run({dir.filePath("missing.hex"), out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("missing.hex")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // The input is good this time; the failure comes from an output folder that doesn't exist.
    r = run({HexFixture("bincopy/convert.hex"), dir.filePath("no/such/folder/out.bin")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(run({}).exitCode, 2);
}
