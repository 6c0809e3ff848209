// The conversion workers of the layer import: result codes, decoding under the
// image cap, dithering, and gerbv run as a process (a fake one recording its
// arguments), each in a temporary folder of its own.
#include "ImageCap.h"
#include "LayerConversion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace zrm;

namespace
{

// Takes the place of a translation lookup and hands back the key, so the tests can compare keys
// without depending on any language's texts.
QString echoKey(const QString &key)
{
    return key;
}

// ASSERT_TRUE needs a function returning void. A failed open leaves this helper but not the
// calling test, which goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// CRC-32 of PNG chunks.
quint32 crc32(const char *data, int size)
{
    // Bit-by-bit CRC with the reflected polynomial: the register starts as all ones and is
    // inverted at the end, as PNG requires. 0 - (c & 1) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is mixed in without a branch.
    quint32 c = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        c ^= uchar(data[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fake gerbv: writes its arguments one a line to `record`; a PNG run copies
// `png` to the path after -o; with `sleep` set it sleeps instead.
QString writeFakeGerbv(const QString &folder, const QString &record, const QString &png, bool sleep = false)
{
    // The name is fixed, so a second call for the same folder replaces the earlier script.
    const QString path = QDir(folder).filePath(QStringLiteral("fake-gerbv"));
    // The quoted "$@" keeps an argument with blanks or quotes in one piece and on one line. The
    // single > starts the record afresh, so it holds the latest run alone. Both paths are put
    // inside single quotes and must not contain one themselves.
    QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n";
    // exec turns the shell itself into sleep, so killing the started process ends the sleep too
    // and leaves no child behind. The lines after it are then not reached.
    if (sleep)
        script += "exec sleep 30\n";
    // prev trails one argument behind, so out becomes the argument that follows -o. A run with png
    // as its second argument copies the picture there; any other run appends a marker line, which
    // keeps the former content of the file.
    script += "out=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
              "if [ \"$2\" = png ]; then cp '" +
              png.toUtf8() + "' \"$out\"; else echo '%FILTERED*%' >> \"$out\"; fi\n";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script);
    // The script must be closed before it is run: its bytes have to be on disk, and Linux refuses
    // to execute a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Runs a conversion to its end; OnDone must have been called exactly once.
void runToEnd(TLayerConversionThread &job)
{
    // The callbacks may run on the worker's thread, hence the atomics. They hold references to
    // these locals, so Join has to come before the function returns and the job must not be
    // started again afterwards.
    std::atomic<int> done{0};
    std::atomic<qint64> reported{-2};
    job.OnDone = [&done] { ++done; };
    job.OnFileSize = [&reported](qint64 size) { reported = size; };
    job.Start();
    job.Join();
    EXPECT_EQ(done.load(), 1);
    // Picture jobs are exempt from the size check, and so is a job that ended in an exception,
    // since it may have failed before it had a size to report.
    if (job.Kind() != TLayerImportKind::Image && job.FResultCode != kResultException) {
        EXPECT_EQ(reported.load(), job.FFileSize);
    }
}

// A converter that writes a white image with one black pixel and returns `code`.
TLayerConverter stubConverter(int code, QString *seenInput = nullptr, double *seenDpi = nullptr)
{
    TLayerConverter c;
    // The pointers are captured by value, so the variables they point to must outlive the job.
    c.Gerber = [=](double dpi, const QString &out, const QString &in, std::int32_t *ox, std::int32_t *oy) {
        // The input is read during the call, because it may be a copy in the job's folder that is
        // gone once the job is destroyed.
        if (seenInput)
            *seenInput = QString::fromUtf8(readFile(in));
        if (seenDpi)
            *seenDpi = dpi;
        // A failing code returns before any file is written and leaves the offsets untouched, so
        // the job gets nothing but the code.
        if (code != 0)
            return code;
        // In a mono image index 1 is white and 0 is black by default. The single black pixel at
        // (2, 1) is off centre, so a flipped or shifted decode would be noticed.
        QImage img(6, 4, QImage::Format_Mono);
        img.fill(1);
        img.setPixel(2, 1, 0);
        img.save(out, "BMP");
        *ox = 3;
        *oy = -7;
        return 0;
    };
    // The input path is ignored here, so seenInput stays unset for drill files. The image is plain
    // white; the drill count 12 and the offsets (1, 2) are what the test looks for.
    c.Excellon = [=](double dpi, const TExcellonOptions &, const QString &out, const QString &,
                     std::int32_t *n, std::int32_t *ox, std::int32_t *oy) {
        if (seenDpi)
            *seenDpi = dpi;
        if (code != 0)
            return code;
        QImage img(5, 5, QImage::Format_Grayscale8);
        img.fill(255);
        img.save(out, "BMP");
        *n = 12;
        *ox = 1;
        *oy = 2;
        return 0;
    };
    return c;
}

class LayerConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        input = path("board.gbr");
        writeFile(input, "G04 board*\nM02*\n");
        png = path("drawing.png");
        // Transparent everywhere but for one opaque black pixel: the decoded picture must come out
        // white with a black dot, which also tests the blending onto white.
        QImage img(3, 2, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        img.setPixel(1, 1, qRgba(0, 0, 0, 255));
        ASSERT_TRUE(img.save(png));
        // The folder is just named here, not created; making it is left to the jobs.
        tempRoot = path("temp");
    }
    // The budget override is shared by the whole program, so it is cleared after each test, even
    // one that failed halfway.
    void TearDown() override { ImageCapBudgetOverride() = 0; }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QStringList recorded() const
    {
        // printf ends the last argument with a line break as well. Without the chop, split would
        // add an empty entry and the comparison of argument lists would fail.
        QString text = QString::fromUtf8(readFile(path("args.txt")));
        if (text.endsWith('\n'))
            text.chop(1);
        return text.split('\n');
    }
    bool tempEmpty() const
    {
        // A folder that was never created also lists as empty, so tests that need proof of a job's
        // folder check for a non-empty one while the job still exists.
        return QDir(tempRoot).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
    }

    QTemporaryDir dir;
    QString input, png, tempRoot;
};

} // namespace

TEST(LayerConversionTexts, DpiFallsBackTo1024ForEveryNonInteger)
{
    // Blanks around the number are accepted, and -5 is passed on as it is. The fallback covers
    // text that is no integer; the range is not checked at this point.
    const std::pair<const char *, int> cases[] = {{"2400", 2400}, {" 720 ", 720}, {"", 1024},
                                                  {"abc", 1024},  {"12.5", 1024}, {"-5", -5}};
    for (const auto &[text, dpi] : cases)
        EXPECT_EQ(ImportDpiFromText(QString::fromLatin1(text)), dpi) << text;
}

TEST(LayerConversionTexts, ResultCodesMapToTheirKeys)
{
    // A known code gives its plain key. A code without a key of its own gets its number appended,
    // as 42 and -996 do, while 9999 is the unknown error proper and shows no number.
    const std::pair<int, const char *> cases[] = {
        {2, "Cannot_open_file"},      {3, "Gerber_processing_error"},   {4, "Invalid_parameters"},
        {5, "No_image_to_process"},   {6, "Memory_allocation_error"},   {7, "Output_file_creation_error"},
        {8, "JSON_processing_error"}, {9, "Excellon_processing_error"}, {10, "Functionality_not_implemented"},
        {9999, "Unknown_error"},      {42, "Unknown_error_hash42"},     {-996, "Unknown_error_hash-996"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(GetErrorDescriptionExportGerberExcellon(code, echoKey), QString::fromLatin1(text)) << code;
}

TEST(LayerConversionImages, DitheringKeepsBlackAndWhiteAndRendersShadesByDensity)
{
    // A horizontal grey ramp, 8 rows (one whole Bayer period) of every value.
    QImage ramp(256, 8, QImage::Format_Grayscale8);
    // Each column holds one level over the full height of 8 rows, so every level meets all rows of
    // the dither matrix.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);
    DitherGrey(ramp);
    // Starts below zero so that the first band would pass the growth check even with no white
    // pixel.
    int previousWhite = -1;
    for (int band = 0; band < 256; band += 32) {
        int white = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = band; x < band + 32; ++x) {
                const uchar v = ramp.constScanLine(y)[x];
                ASSERT_TRUE(v == 0 || v == 255);
                white += v == 255;
            }
        // The share of white follows the band's mean grey (within one matrix step).
        const double expected = (band + 15.5) / 256.0 * 256;
        // A band is 32 columns by 8 rows, 256 pixels, so its expected number of white ones equals
        // its mean level: 15.5 for the first band and 239.5 for the last.
        EXPECT_NEAR(white, expected, 8 + 4) << band;
        EXPECT_GT(white, previousWhite);
        previousWhite = white;
    }
    // Pure black and pure white must survive the dithering unchanged, or clean line art would gain
    // specks.
    EXPECT_EQ(ramp.constScanLine(0)[0], 0);
    EXPECT_EQ(ramp.constScanLine(0)[255], 255);

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 128;
    grey.scanLine(0)[1] = 129;
    ThresholdGrey(grey);
    EXPECT_EQ(grey.constScanLine(0)[0], 0); // <= 128 is black, as the printer reads it
    EXPECT_EQ(grey.constScanLine(0)[1], 255);

    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));   // transparent: the white behind
    argb.setPixel(1, 0, qRgba(0, 0, 0, 255)); // opaque black
    const QImage g = ToGrey(argb);
    EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.constScanLine(0)[0], 255);
    EXPECT_EQ(g.constScanLine(0)[1], 0);
}

TEST_F(LayerConversion, PicturesDecodeOrFailWithTheirOwnCode)
{
    TImageDecodeThread ok(png);
    runToEnd(ok);
    EXPECT_EQ(ok.FResultCode, 0);
    EXPECT_EQ(ok.FImage.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(ok.FLoadedSize, QSize(3, 2));
    EXPECT_EQ(ok.FImage.pixelColor(1, 1), QColor(0, 0, 0));
    EXPECT_EQ(ok.FImage.pixelColor(0, 0), QColor(255, 255, 255));

    // This file has a genuine PNG signature with garbage behind it, the next is text under a
    // picture's name and the third does not exist. All three must end with the same code and a
    // null image.
    writeFile(path("broken.png"), "\x89PNG\r\n\x1a\nnot really");
    writeFile(path("text.jpg"), "just text");
    for (const char *name : {"broken.png", "text.jpg", "missing.png"}) {
        TImageDecodeThread bad(path(name));
        runToEnd(bad);
        EXPECT_EQ(bad.FResultCode, kResultUnsupported) << name;
        EXPECT_TRUE(bad.FImage.isNull());
    }

    // A PNG whose header declares 60000 x 60000 pixels: refused before decoding.
    QByteArray huge = readFile(png);
    // 60000 is 0xEA60, stored with the high byte first as PNG demands. Width and height lie at
    // bytes 16 and 20, after the 8-byte signature and the length and type of the first chunk.
    const uchar side[4] = {0, 0, 0xEA, 0x60};
    std::memcpy(huge.data() + 16, side, 4);
    std::memcpy(huge.data() + 20, side, 4);
    // The checksum covers the chunk's type and its 13 data bytes, 17 from byte 12 on, and is
    // stored at byte 29. With the old checksum the file would count as damaged, not as too large.
    const quint32 crc = crc32(huge.constData() + 12, 17);
    const uchar crcBytes[4] = {uchar(crc >> 24), uchar(crc >> 16), uchar(crc >> 8), uchar(crc)};
    std::memcpy(huge.data() + 29, crcBytes, 4);
    writeFile(path("huge.png"), huge);
    TImageDecodeThread big(path("huge.png"));
    runToEnd(big);
    EXPECT_EQ(big.FResultCode, kResultTooLarge);
    EXPECT_EQ(big.FDeclaredSize, QSize(60000, 60000));

    // Under a small budget a modest picture is over the cap too.
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    ASSERT_TRUE(photo.save(path("photo.png")));
    // 400 x 300 is 120000 pixels, over this budget even at one grey byte each.
    ImageCapBudgetOverride() = 100000;
    TImageDecodeThread capped(path("photo.png"));
    runToEnd(capped);
    EXPECT_EQ(capped.FResultCode, kResultTooLarge);
}

TEST_F(LayerConversion, ConverterResultsDecodedOffsetsAndNoFolderLeft)
{
    double dpi = 0;
    {
        // The inner scope matters: the job's folder must still exist while the job does, and be
        // gone once the job has been destroyed at the closing brace.
        TGerberConversionThread job(input, tempRoot, 2400, false, false, QString(),
                                    stubConverter(0, nullptr, &dpi));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, 0);
        EXPECT_EQ(dpi, 2400.0);
        EXPECT_EQ(job.FFileSize, QFileInfo(input).size());
        EXPECT_EQ(job.FOffsetX, 3);
        EXPECT_EQ(job.FOffsetY, -7);
        EXPECT_EQ(job.FLayerName, input);
        ASSERT_EQ(job.FImage.size(), QSize(6, 4));
        EXPECT_EQ(job.FImage.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(job.FImage.pixelColor(2, 1), QColor(0, 0, 0));
        EXPECT_EQ(job.FImage.pixelColor(0, 0), QColor(255, 255, 255));
        EXPECT_TRUE(QFileInfo(job.FOutputFileName).path().startsWith(tempRoot));
        EXPECT_FALSE(tempEmpty());
    }
    EXPECT_TRUE(tempEmpty());

    // A converter's code is passed through unchanged, whether it has a text of its own (3) or not
    // (42).
    for (int code : {3, 42}) {
        TGerberConversionThread job(input, tempRoot, 2400, false, false, QString(), stubConverter(code));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, code);
        EXPECT_TRUE(job.FImage.isNull());
    }
    {
        TExcellonConversionThread job(input, tempRoot, 1024, TExcellonOptions(), stubConverter(0));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, 0);
        EXPECT_EQ(job.FDrillCount, 12);
        EXPECT_EQ(job.FOffsetX, 1);
        EXPECT_EQ(job.FOffsetY, 2);
        EXPECT_EQ(job.FImage.size(), QSize(5, 5));
    }
    {
        // The stub does not look at its input and would succeed, so the error has to come from the
        // job's own handling of the absent file.
        TGerberConversionThread job(path("absent.gbr"), tempRoot, 2400, false, false, QString(),
                                    stubConverter(0));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, kResultException);
    }
    {
        // The lambda is called on the spot and yields a converter that throws. The job has to turn
        // the exception into a result code; runToEnd also checks that OnDone still arrives once.
        TGerberConversionThread job(input, tempRoot, 2400, false, false, QString(), [] {
            TLayerConverter c;
            c.Gerber = [](double, const QString &, const QString &, std::int32_t *, std::int32_t *) -> int {
                throw std::runtime_error("boom");
            };
            return c;
        }());
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, kResultException);
    }
    // The failed runs must have removed their folders too.
    EXPECT_TRUE(tempEmpty());
}

TEST_F(LayerConversion, GerbvGetsArgumentListsWithHostileNamesUnchanged)
{
    const QString gerbv = writeFakeGerbv(dir.path(), path("args.txt"), png);
    // A program folder whose name a shell or an expansion would change.
    const QString hostileRoot = path(QStringLiteral("-x $HOME \"q\" %PATH% 'a b`"));
    // The built-in converter would answer 3, so a result of 0 shows that the picture came from
    // gerbv.
    TGerberConversionThread job(input, hostileRoot, 600, false, true, gerbv, stubConverter(3));
    runToEnd(job);
    ASSERT_EQ(job.FResultCode, 0);
    const QString folder = QFileInfo(job.FOutputFileName).path();
    EXPECT_TRUE(folder.startsWith(hostileRoot));
    // Comparing whole lists shows that each path arrived as one argument, with blanks, quotes and
    // dollar signs intact.
    EXPECT_EQ(recorded(), GerbvPngArguments(600, QDir(folder).filePath("gerber.png"),
                                            QDir(folder).filePath("input.gbr")));
    EXPECT_EQ(recorded().mid(0, 10),
              (QStringList{"-x", "png", "-D", "600", "-B", "0", "-b", "#FFFFFF", "-f", "#000000FF"}));
    // A drawing made by gerbv brings no offset, and its size is that of the copied 3 x 2 picture.
    EXPECT_EQ(job.FOffsetX, 0);
    EXPECT_EQ(job.FImage.size(), QSize(3, 2));
    EXPECT_FALSE(job.FEmptyDrawing);
}

TEST_F(LayerConversion, GerbvModeFailures)
{
    const QString gerbv = writeFakeGerbv(dir.path(), path("args.txt"), png);
    {
        // Although the stub would succeed, the job does not fall back to it when gerbv was asked
        // for and no path is known.
        TGerberConversionThread job(input, tempRoot, 600, false, true, QString(), stubConverter(0));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, kResultGerbvMissing);
    }
    // One value below the accepted range and one above it; both give the invalid-parameters code.
    for (int dpi : {0, 100001}) {
        TGerberConversionThread job(input, tempRoot, dpi, false, true, gerbv, stubConverter(0));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, 4) << dpi;
    }
    {
        // A path that was given but cannot be started counts as a run without a picture, not as a
        // missing gerbv.
        TGerberConversionThread job(input, tempRoot, 600, false, true, path("no-such-gerbv"),
                                    stubConverter(0));
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, kResultNoPng);
        EXPECT_FALSE(job.FStartError.isEmpty()); // the system's reason
    }
    {
        // path(".") is the test's own folder, so this replaces the working script written above
        // with the sleeping one.
        const QString sleeper = writeFakeGerbv(path("."), path("args.txt"), png, true);
        TGerberConversionThread job(input, tempRoot, 600, false, true, sleeper, stubConverter(0));
        // Must be set before the start. The script would sleep for 30 seconds, so an end within 5
        // shows that the time limit stopped it.
        job.GerbvTimeoutMs = 300;
        QElapsedTimer clock;
        clock.start();
        runToEnd(job);
        EXPECT_EQ(job.FResultCode, kResultNoPng);
        EXPECT_LT(clock.elapsed(), 5000);
    }
    {
        // Cancel kills a running gerbv and ends with nothing to add.
        const QString sleeper = writeFakeGerbv(path("."), path("args.txt"), png, true);
        TGerberConversionThread job(input, tempRoot, 600, false, true, sleeper, stubConverter(0));
        // runToEnd cannot be used here, because Cancel has to fall between Start and Join.
        std::atomic<bool> done{false};
        job.OnDone = [&done] { done = true; };
        QElapsedTimer clock;
        clock.start();
        job.Start();
        // Gives the worker time to start the process, so that Cancel meets a running gerbv.
        QThread::msleep(200);
        job.Cancel();
        job.Join();
        EXPECT_TRUE(done.load());
        EXPECT_EQ(job.FResultCode, kResultCancelled);
        EXPECT_LT(clock.elapsed(), 5000);
    }
    EXPECT_TRUE(tempEmpty());
}

TEST_F(LayerConversion, FilterRewritesACopyThatTheConverterReads)
{
    const QString gerbv = writeFakeGerbv(dir.path(), path("args.txt"), png);
    QString seen;
    TGerberConversionThread job(input, tempRoot, 2400, true, false, gerbv, stubConverter(0, &seen));
    runToEnd(job);
    ASSERT_EQ(job.FResultCode, 0);
    const QString copy = QDir(QFileInfo(job.FOutputFileName).path()).filePath("filtered.gbr");
    // gerbv is pointed at the copy in the job's folder, not at the chosen file.
    EXPECT_EQ(recorded(), GerbvFilterArguments(copy));
    EXPECT_TRUE(seen.contains("%FILTERED*%")); // the converter read the rewritten copy
    EXPECT_EQ(job.FLayerName, input);
    // The fake appends to the file it is told to write, so a filter run on the chosen file itself
    // would leave its marker line here.
    EXPECT_EQ(readFile(input), QByteArray("G04 board*\nM02*\n")); // the chosen file is untouched

    // Without gerbv the filter step is skipped and the chosen file is read.
    TGerberConversionThread plain(input, tempRoot, 2400, true, false, QString(), stubConverter(0, &seen));
    runToEnd(plain);
    EXPECT_EQ(plain.FResultCode, 0);
    // The second run overwrites seen, and the exact match rules out the marker line from the
    // first.
    EXPECT_EQ(seen, "G04 board*\nM02*\n");
}

TEST_F(LayerConversion, GerbvPathPrefersTheProgramFolder)
{
    // Without a gerbv folder the search path decides. Both sides are empty where gerbv is not
    // installed, so the check holds on either kind of machine.
    EXPECT_EQ(ResolveGerbvPath(dir.path()), QStandardPaths::findExecutable("gerbv"));
    QDir(dir.path()).mkpath("gerbv");
    const QString own = writeFakeGerbv(path("gerbv"), path("args.txt"), png);
    // The helper always writes fake-gerbv, so the script is renamed to the name that the lookup
    // expects; it stays executable.
    ASSERT_TRUE(QFile::rename(own, path("gerbv/gerbv")));
    EXPECT_EQ(ResolveGerbvPath(dir.path()), QFileInfo(path("gerbv/gerbv")).absoluteFilePath());
}

TEST_F(LayerConversion, ConverterBmpsBeyondQtsSizeLimitAreRead)
{
    // Qt's own BMP reader refuses more than 16384 x 16384 pixels; a board at 2400 dpi is wider.
    QImage wide(20000, 3, QImage::Format_Mono);
    wide.fill(1);
    // The colours are set explicitly, so index 0 is black and 1 is white whatever the default
    // table holds.
    wide.setColor(0, qRgb(0, 0, 0));
    wide.setColor(1, qRgb(255, 255, 255));
    // One dot in the last column of the top row and one in the bottom row: a lost right edge or
    // swapped rows would move or drop them.
    wide.setPixel(19999, 0, 0);
    wide.setPixel(7, 2, 0);
    const QString file = path("wide.bmp");
    ASSERT_TRUE(wide.save(file, "BMP"));
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int code = -1;
    const QImage grey = ReadGreyCapped(file, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(grey.size(), QSize(20000, 3));
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey.pixelColor(19999, 0), QColor(0, 0, 0)); // rows stored bottom-up land top-down
    EXPECT_EQ(grey.pixelColor(7, 2), QColor(0, 0, 0));
    EXPECT_EQ(grey.pixelColor(7, 0), QColor(255, 255, 255));

    QByteArray cut = readFile(file);
    // A row takes 20000 / 8 = 2500 bytes, so cutting 100 leaves the header whole and the last
    // stored row incomplete. That must be an error, not a partly filled image.
    cut.chop(100);
    writeFile(path("cut.bmp"), cut);
    ReadGreyCapped(path("cut.bmp"), &code);
    EXPECT_EQ(code, kResultUnsupported);
}
