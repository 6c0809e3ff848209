// The exported C functions of libplotvek.so: files in, BMP out, codes and offsets.
#include "plotvek.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Each test runs against a fresh fixture object, so the temporary folder starts empty and names
// like x.bmp can recur between tests. The helpers pin the arguments that most tests leave alone; a
// test that must vary a pinned one calls the C function itself.
class PlotvekApi : public ::testing::Test {
protected:
    // Qt creates the folder on construction and removes it with its contents on destruction, so
    // every path handed out below dies with the test.
    QTemporaryDir dir;

    // Returns the full path, ready for the C functions. The open is checked with EXPECT because a
    // fatal gtest assertion needs a function returning void. WriteOnly truncates, so writing the
    // same name again replaces the old text, which the warnings test relies on; QFile flushes and
    // closes as it goes out of scope.
    std::string write(const char *name, const std::string &text)
    {
        QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path.toStdString();
    }
    // Builds a path without creating anything, so it also serves to name an input or a folder that
    // does not exist.
    std::string out(const char *name) { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

    // Passes the return code through unchanged and leaves the offsets in ox and oy. The pinned 0,
    // 0, 0.0, false, 0.0, 1.0, 1.0 are the neutral settings; other values in some of these places
    // give PLOTVEK_NOT_IMPLEMENTED.
    int gerber(const std::string &in, const std::string &outPath, double dpi, int32_t &ox, int32_t &oy)
    {
        return processGerber(dpi, 0, 0, 0.0, false, 0.0, 1.0, 1.0, outPath.c_str(), in.c_str(), &ox, &oy);
    }
    // The true after uniform makes diameter a length in millimetres: 2.54 gives a hole of 100 px
    // at 1000 dpi. While uniform is false the tool sizes in the file decide, so the default 0.5
    // has no effect on the image.
    int drill(const std::string &in, const std::string &outPath, double dpi, int32_t &n, int32_t &ox, int32_t &oy,
              double margin = 0, bool invert = false, bool uniform = false, double diameter = 0.5)
    {
        return processExcellon(dpi, false, margin, invert, 0.0, 1.0, 1.0, uniform, true, diameter, outPath.c_str(),
                               in.c_str(), &n, &ox, &oy);
    }
};

// With four decimals, X12340Y5670 is (1.234, 0.567) in. The 0.1 x 0.05 in pad therefore reaches 50
// px to each side and 25 px up and down from (1234, 567) at 1000 dpi.
const std::string kPad = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0.1X0.05*%\nD10*\nX12340Y5670D03*\nM02*\n";
// The hole has the same coordinates as the pad in kPad, and the alignment test depends on that.
// Change both strings together, along with the offsets expected below.
const std::string kDrill = "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX12340Y5670\nM30\n";

TEST(PlotvekLibrary, ExportsExactlyTheThreeCFunctions)
{
    // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
    // fails here and not at some later call.
    void *h = dlopen(ZRM_BIN_DIR "/libplotvek.so", RTLD_NOW | RTLD_LOCAL);
    // This must stop the test: with glibc a null handle means RTLD_DEFAULT, and the lookups below
    // would search the test program instead.
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "processGerber"), nullptr);
    EXPECT_NE(dlsym(h, "processExcellon"), nullptr);
    EXPECT_NE(dlsym(h, "plotvekLastWarnings"), nullptr);
    dlclose(h);

    // And nothing else: the dynamic symbol table defines only these three.
    QProcess nm;
    // Without --defined-only the list would also hold the symbols the library imports, such as
    // those of the C and C++ runtimes.
    nm.start("nm", {"-D", "--defined-only", ZRM_BIN_DIR "/libplotvek.so"});
    // waitForFinished also returns false if the program could not be started, so a machine without
    // nm skips the rest; the dlsym checks above have already counted.
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0) {
        GTEST_SKIP() << "nm is not available";
    }
    QStringList names;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    // The expected list is alphabetical, so sorting removes any dependence on the order in which
    // nm prints.
    names.sort();
    EXPECT_EQ(names, QStringList({"plotvekLastWarnings", "processExcellon", "processGerber"}));
}

TEST_F(PlotvekApi, WritesABilevelBmpWithTheOriginOffsets)
{
    std::string in = write("pad.gbr", kPad), bmp = out("pad.bmp");
    // Neither start value is an expected result, so a call that forgot to set the offsets would
    // fail the checks.
    int32_t ox = -1, oy = -1;
    ASSERT_EQ(gerber(in, bmp, 1000, ox, oy), PLOTVEK_OK);
    // The pad spans device x 1184..1284 and y 542..592 (1 px = 1 mil).
    EXPECT_EQ(ox, -1184);
    // Image rows count downwards from the top edge at y 592, so the board's origin lies 592 rows
    // below it. Its column is negative because it lies 1184 px left of the image.
    EXPECT_EQ(oy, 592);

    QFile f(QString::fromStdString(bmp));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray b = f.readAll();
    // 14 bytes of file header, 40 of info header and two palette entries of 4 bytes make 62.
    // Stopping here also keeps the index 28 below within the array.
    ASSERT_GE(b.size(), 62);
    EXPECT_EQ(b.left(2), "BM");
    EXPECT_EQ(static_cast<uint8_t>(b[28]), 1); // bits per pixel
    // The explicit length 8 is needed because the literal starts with zero bytes, which would
    // otherwise end it at once.
    EXPECT_EQ(b.mid(54, 8), QByteArray("\0\0\0\0\xff\xff\xff\0", 8)); // palette: black, white

    QImage img(QString::fromStdString(bmp));
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), QSize(100, 50));
    // In greyscale a pixel reads 0 or 255 whatever its palette index, so the loop tests the colour
    // seen and not the stored bit.
    QImage g = img.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x)
            ASSERT_EQ(g.pixelColor(x, y).value(), 0) << x << "," << y;
}

TEST_F(PlotvekApi, GerberAndDrillLayersOfOneBoardLineUp)
{
    // A 50 mil hole on a 100 x 50 mil pad: the hole's image, placed by the
    // offsets, must sit on the pad's centre to the pixel.
    int32_t gx, gy, dx, dy, n;
    std::string pad = out("pad.bmp"), hole = out("hole.bmp");
    // The offsets are uninitialised until the calls succeed, hence ASSERT on both.
    ASSERT_EQ(gerber(write("pad.gbr", kPad), pad, 1000, gx, gy), PLOTVEK_OK);
    ASSERT_EQ(drill(write("hole.drl", kDrill), hole, 1000, n, dx, dy), PLOTVEK_OK);
    EXPECT_EQ(n, 1);
    QImage p = QImage(QString::fromStdString(pad)).convertToFormat(QImage::Format_Grayscale8);
    QImage h = QImage(QString::fromStdString(hole)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(h.size(), QSize(50, 50));
    int black = 0;
    for (int y = 0; y < h.height(); ++y)
        for (int x = 0; x < h.width(); ++x) {
            // The corners of the 50 x 50 image lie outside the round hole and are white; they say
            // nothing about the alignment.
            if (h.pixelColor(x, y).value() != 0)
                continue;
            ++black;
            // The same board point in the pad image.
            int px = x - dx + gx, py = y - dy + gy;
            // Subtracting the hole's offset gives the position relative to the board origin, and
            // adding the pad's gives its pixel there. Column 0 becomes 0 + 1209 - 1184 = 25. The
            // range check comes first because pixelColor needs a valid position.
            ASSERT_TRUE(px >= 0 && py >= 0 && px < p.width() && py < p.height()) << px << "," << py;
            EXPECT_EQ(p.pixelColor(px, py).value(), 0);
        }
    // The exact area is about 1963 px, so 1900 leaves room for the rounding at the edge. It also
    // fails a blank hole image, for which the loop would check nothing.
    EXPECT_GT(black, 1900); // pi * 25^2
    // The hole starts 25 px into the 100 px pad: centred.
    EXPECT_EQ(gx - dx, 25);
}

TEST_F(PlotvekApi, RejectsBadParametersBeforeTouchingFiles)
{
    std::string in = write("pad.gbr", kPad), bmp = out("x.bmp");
    // Starting from 7 shows that a rejected call resets its outputs to 0.
    int32_t ox = 7, oy = 7, n = 7;
    // Zero, negative, too large, not a number and infinite. NaN compares false with everything, so
    // a plain "too small or too large" test would let it pass.
    for (double dpi : {0.0, -300.0, 1e6, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(gerber(in, bmp, dpi, ox, oy), PLOTVEK_INVALID_PARAMETERS) << dpi;
        // The input here is the Gerber file, yet the parameter code is expected: the resolution is
        // judged before the content.
        EXPECT_EQ(drill(in, bmp, dpi, n, ox, oy), PLOTVEK_INVALID_PARAMETERS) << dpi;
    }
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(n, 0);
    // The offset pointers and the file names are required, so a null one gives a code instead of a
    // crash.
    EXPECT_EQ(processGerber(300, 0, 0, 0, false, 0, 1, 1, bmp.c_str(), in.c_str(), nullptr, &oy),
              PLOTVEK_INVALID_PARAMETERS);
    EXPECT_EQ(processGerber(300, 0, 0, 0, false, 0, 1, 1, nullptr, in.c_str(), &ox, &oy),
              PLOTVEK_INVALID_PARAMETERS);
    EXPECT_EQ(drill(in, bmp, 300, n, ox, oy, -1), PLOTVEK_INVALID_PARAMETERS);
    EXPECT_EQ(drill(in, bmp, 300, n, ox, oy, std::nan("")), PLOTVEK_INVALID_PARAMETERS);
    // A zero diameter is refused here with uniform on, where it would set the size of every hole.
    EXPECT_EQ(drill(in, bmp, 300, n, ox, oy, 0, false, true, 0.0), PLOTVEK_INVALID_PARAMETERS);
    // The constants the program always passes are the only ones understood.
    EXPECT_EQ(processGerber(300, 1, 0, 0, false, 0, 1, 1, bmp.c_str(), in.c_str(), &ox, &oy),
              PLOTVEK_NOT_IMPLEMENTED);
    EXPECT_EQ(processGerber(300, 0, 0, 0, false, 0, 2, 1, bmp.c_str(), in.c_str(), &ox, &oy),
              PLOTVEK_NOT_IMPLEMENTED);
    EXPECT_EQ(processExcellon(300, false, 0, false, 1, 1, 1, false, true, 0.5, bmp.c_str(), in.c_str(), &n, &ox,
                              &oy),
              PLOTVEK_NOT_IMPLEMENTED);
    // Every call above named this same output path, so one check covers them all.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bmp)));
}

TEST_F(PlotvekApi, FileErrorsAndContentErrorsGiveTheirCodes)
{
    int32_t ox, oy, n;
    std::string bmp = out("x.bmp");
    EXPECT_EQ(gerber(out("missing.gbr"), bmp, 300, ox, oy), PLOTVEK_CANNOT_OPEN_FILE);
    EXPECT_EQ(drill(out("missing.drl"), bmp, 300, n, ox, oy), PLOTVEK_CANNOT_OPEN_FILE);
    EXPECT_EQ(gerber(write("bad.gbr", "this is no gerber"), bmp, 300, ox, oy), PLOTVEK_GERBER_ERROR);
    EXPECT_EQ(drill(write("bad.drl", "this, is no drill"), bmp, 300, n, ox, oy), PLOTVEK_EXCELLON_ERROR);
    // Well-formed but without any object, which has its own code, distinct from a syntax error.
    EXPECT_EQ(gerber(write("empty.gbr", "%FSLAX24Y24*%\n%MOIN*%\nM02*\n"), bmp, 300, ox, oy), PLOTVEK_NO_IMAGE);
    // 990000 is 99 in, so at 100000 dpi the image would be about 9.9 million px on each side, over
    // 10^13 bytes at one bit per pixel.
    EXPECT_EQ(gerber(write("big.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX990000Y990000D03*\n"
                                      "M02*\n"),
                     bmp, 100000, ox, oy),
              PLOTVEK_MEMORY_ERROR);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(bmp)));
    std::string pad = write("pad.gbr", kPad);
    // The drawing itself converts, and its x offset would be near -355 at 300 dpi. The offset must
    // still be 0 when writing the image fails.
    EXPECT_EQ(gerber(pad, out("no/such/folder/x.bmp"), 300, ox, oy), PLOTVEK_OUTPUT_ERROR);
    EXPECT_EQ(ox, 0);
}

TEST_F(PlotvekApi, WarningsTellWhatAConversionAssumedOrSkipped)
{
    const std::string H = "%FSLAX24Y24*%\n%MOIN*%\n";
    std::string manyStray = H + "%ADD10C,0.1*%\n";
    for (int i = 0; i < 25; ++i)
        manyStray += "%LPD*" + std::to_string(i) + "*%\n";
    manyStray += "D10*\nX0Y0D03*\nM02*\n";
    std::string first20;
    // Of the 25 warnings the first 20 are listed, each closed by a line break, and the other five
    // are summed up in a last line without one.
    for (int i = 0; i < 20; ++i)
        first20 += "line " + std::to_string(4 + i) + ": stray block '" + std::to_string(i) + "' skipped\n";
    struct Case {
        const char *name;
        bool drill;
        std::string text;
        // The whole expected text, with line breaks between warnings; empty means that nothing was
        // assumed or skipped.
        std::string warnings;
    };
    // The first case must be one that warns, because the check after the loop uses cases[0] to
    // leave a warning behind.
    const Case cases[] = {
        {"drill in inch, no digit format", true, "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX2500Y5000\nX5000Y5000\nM30\n",
         "digit format not stated; read as 2.4 inch"},
        {"drill in mm, no digit format, leading zeros kept", true, "M48\nMETRIC,LZ\nT1C1.0\n%\nT1\nX0254Y0127\nM30\n",
         "digit format not stated; read as 3.3 mm"},
        {"drill switching units in the body", true,
         "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX2500Y0\nM71\nX25400Y0\nM30\n",
         "digit format not stated; read as 2.4 inch\ndigit format not stated; read as 3.3 mm"},
        {"drill with the digits in the header", true, "M48\nMETRIC,TZ,000.000\nT1C1.0\n%\nT1\nX25400Y12700\nM30\n",
         ""},
        {"drill with a FILE_FORMAT comment", true, "M48\n;FILE_FORMAT=4:2\nMETRIC,TZ\nT1C1.0\n%\nT1\nX2540Y1270\nM30\n",
         ""},
        {"drill with decimal points only", true, "M48\nMETRIC\nT1C1.0\n%\nT1\nX25.4Y-12.7\nM30\n", ""},
        {"gerber, a plain pad", false, kPad, ""},
        {"gerber, a stray block", false, H + "%ADD10C,0.1*%\n%LPD*12*%\nD10*\nX0Y0D03*\nM02*\n",
         "line 4: stray block '12' skipped"},
        {"gerber, a modifier after a misplaced star", false, H + "%ADD11C,.031*X.015*%\nD11*\nX0Y0D03*\nM02*\n",
         "line 3: 'X.015' read as a modifier of ADD11C,.031X.015"},
        {"gerber, more warnings than are listed", false, manyStray, first20 + "5 more warnings"},
    };
    int32_t ox, oy, n;
    std::string bmp = out("w.bmp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = write(c.drill ? "w.drl" : "w.gbr", c.text);
        ASSERT_EQ(c.drill ? drill(in, bmp, 300, n, ox, oy) : gerber(in, bmp, 300, ox, oy), PLOTVEK_OK);
        EXPECT_EQ(std::string(plotvekLastWarnings()), c.warnings);
    }
    // A failed call leaves nothing of the one before.
    ASSERT_EQ(drill(write("w.drl", cases[0].text), bmp, 300, n, ox, oy), PLOTVEK_OK);
    // Without a warning in place, the empty text expected after the failed call would prove
    // nothing.
    ASSERT_NE(std::string(plotvekLastWarnings()), "");
    EXPECT_EQ(gerber(write("bad.gbr", "this is no gerber"), bmp, 300, ox, oy), PLOTVEK_GERBER_ERROR);
    EXPECT_EQ(std::string(plotvekLastWarnings()), "");
}

TEST_F(PlotvekApi, DrillOptionsReachTheImage)
{
    int32_t ox, oy, n;
    std::string in = write("hole.drl", kDrill), bmp = out("hole.bmp");
    // The uniform 2.54 mm replaces the file's 0.05 in tool, so the hole grows from 50 to 100 px
    // before the margin is added.
    ASSERT_EQ(drill(in, bmp, 1000, n, ox, oy, 10, true, true, 2.54), PLOTVEK_OK);
    QImage h = QImage(QString::fromStdString(bmp)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(h.size(), QSize(120, 120)); // 100 mil uniform hole plus 10 px each side
    EXPECT_EQ(h.pixelColor(0, 0).value(), 0);      // inverted: black margin
    EXPECT_EQ(h.pixelColor(60, 60).value(), 255);  // white hole
    // The left edge is 1234 - 50 - 10 = 1174 and the top edge 567 + 50 + 10 = 627; x changes sign
    // because the origin lies left of the image.
    EXPECT_EQ(ox, -1234 + 50 + 10);
    EXPECT_EQ(oy, 567 + 50 + 10);
}

} // namespace
