// The conversion workers of the layer import.
#include "LayerConversion.h"

#include "ImageCap.h"
#include "plotvek.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace zrm
{

namespace
{

// The Bayer index matrix of order 8.
constexpr unsigned char kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Depths below 8 bits count as one byte, so the caller can divide by the result.
int bytesPerPixel(QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return depth >= 8 ? depth / 8 : 1;
}

// Runs fn(y0, y1) over the rows 0..height in bands on up to 8 threads.
template <class Fn> void forRows(int height, Fn fn)
{
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one
    // thread.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (height < 256 || threads == 1) {
        fn(0, height);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up so the bands cover all rows: 300 rows on 8 threads give bands of 38, the last one
    // holding 34.
    const int band = (height + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        const int y0 = t * band, y1 = std::min(height, y0 + band);
        if (y0 < y1)
            pool.emplace_back([&fn, y0, y1] { fn(y0, y1); });
    }
    // The threads hold references to fn and to what it captured, so they must end before this call
    // returns.
    for (std::thread &t : pool)
        t.join();
}

// Builds a little-endian value byte by byte, independent of the host's byte order and of the
// pointer's alignment.
quint32 u32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// Uncompressed BMP (1, 4, 8, 24 or 32 bits) straight to grey, without Qt's size
// limit of 16384 x 16384 pixels (a board at 2400 dpi is larger). *handled is false
// for a file this reader does not take (not "BM", compressed, other depths).
QImage readBmpGrey(const QString &fileName, bool *handled, int *code, QSize *declared)
{
    *handled = false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    // 54 bytes are the 14-byte file header plus the 40-byte info header, enough for the fields
    // read below.
    const QByteArray head = f.read(54);
    if (head.size() < 54 || head[0] != 'B' || head[1] != 'M')
        return QImage();
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    const quint32 dataOffset = u32(h + 10);
    const quint32 infoSize = u32(h + 14);
    const qint32 width = qint32(u32(h + 18));
    const qint32 rawHeight = qint32(u32(h + 22));
    const int bpp = u16(h + 28);
    const quint32 compression = u32(h + 30);
    quint32 colours = u32(h + 46);
    // Refusals up to here leave *handled false, and ReadGreyCapped then tries QImageReader. Past
    // this test the file belongs to this reader and its *code is final; it starts as unsupported,
    // so the early returns below need not set it.
    if (infoSize < 40 || compression != 0 || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32))
        return QImage();
    *handled = true;
    *code = kResultUnsupported;
    // The smallest 32-bit value has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<qint32>::min())
        return QImage();
    // A negative height marks a file whose rows are stored top row first.
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    if (declared)
        *declared = QSize(width, height);
    if (!ImageFitsCap(width, height, 1, 1.0)) {
        *code = kResultTooLarge;
        return QImage();
    }
    uchar palette[256];
    // Starts as the identity, so an index past a short palette reads as its own value.
    for (int i = 0; i < 256; ++i)
        palette[i] = uchar(i);
    if (bpp <= 8) {
        const quint32 max = 1u << bpp;
        // A count of 0 means the full table, 16 entries at 4 bits. Cutting larger counts to max
        // also keeps the loop below inside palette.
        if (colours == 0 || colours > max)
            colours = max;
        // The palette follows the info header, whose length varies, so infoSize is used rather
        // than the fixed 54.
        if (!f.seek(14 + qint64(infoSize)))
            return QImage();
        const QByteArray pal = f.read(qint64(colours) * 4);
        if (pal.size() < qint64(colours) * 4)
            return QImage();
        const auto *p = reinterpret_cast<const uchar *>(pal.constData());
        // Entries are stored as blue, green, red and a spare byte, while qGray takes red first.
        for (quint32 i = 0; i < colours; ++i)
            palette[i] = uchar(qGray(p[4 * i + 2], p[4 * i + 1], p[4 * i]));
    }
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes for 30
    // used.
    const qint64 stride = ((qint64(width) * bpp + 31) / 32) * 4;
    // A truncated file is refused here, before the full-size image is allocated.
    if (!f.seek(dataOffset) || f.size() - qint64(dataOffset) < stride * height)
        return QImage();
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull()) {
        *code = kResultTooLarge;
        return QImage();
    }
    // Read in blocks of rows, decoded in parallel.
    const int blockRows = int(std::max<qint64>(1, (64 << 20) / stride));
    QByteArray block;
    for (int first = 0; first < height; first += blockRows) {
        const int rows = std::min(blockRows, height - first);
        block.resize(qsizetype(stride * rows));
        // File reads stay on this thread, in order; the bands share just the block in memory.
        if (f.read(block.data(), block.size()) != block.size())
            return QImage();
        const auto *data = reinterpret_cast<const uchar *>(block.constData());
        forRows(rows, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                const int fileRow = first + r;
                uchar *dst = grey.scanLine(topDown ? fileRow : height - 1 - fileRow);
                const uchar *src = data + qint64(r) * stride;
                switch (bpp) {
                case 1:
                    // The leftmost pixel sits in the highest bit: x = 10 reads bit 5 of byte 1.
                    for (int x = 0; x < width; ++x)
                        dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    // Two pixels share a byte, the even x in its upper half.
                    for (int x = 0; x < width; ++x)
                        dst[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                    break;
                case 8:
                    for (int x = 0; x < width; ++x)
                        dst[x] = palette[src[x]];
                    break;
                default: {
                    // 3 or 4 bytes per pixel; the fourth, where present, is ignored.
                    const int n = bpp / 8;
                    for (int x = 0; x < width; ++x)
                        dst[x] = uchar(qGray(src[n * x + 2], src[n * x + 1], src[n * x]));
                }
                }
            }
        });
    }
    *code = 0;
    return grey;
}

QString inTemp(const QString &folder, const char *name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

} // namespace

// Text that is no integer gives 1024, but 0 and negative numbers pass through; the gerbv mode of
// TGerberConversionThread::Execute rejects those itself.
int ImportDpiFromText(const QString &text)
{
    bool ok = false;
    const int dpi = text.trimmed().toInt(&ok);
    return ok ? dpi : 1024;
}

// The text callback turns a key into the message shown. A code without an entry of its own gets
// its number appended, so 12 ends in "12".
QString GetErrorDescriptionExportGerberExcellon(int errorCode,
                                                const std::function<QString(const QString &)> &text)
{
    switch (errorCode) {
    case 2:
        return text(QStringLiteral("Cannot_open_file"));
    case 3:
        return text(QStringLiteral("Gerber_processing_error"));
    case 4:
        return text(QStringLiteral("Invalid_parameters"));
    case 5:
        return text(QStringLiteral("No_image_to_process"));
    case 6:
        return text(QStringLiteral("Memory_allocation_error"));
    case 7:
        return text(QStringLiteral("Output_file_creation_error"));
    case 8:
        return text(QStringLiteral("JSON_processing_error"));
    case 9:
        return text(QStringLiteral("Excellon_processing_error"));
    case 10:
        return text(QStringLiteral("Functionality_not_implemented"));
    case 9999:
        return text(QStringLiteral("Unknown_error"));
    default:
        return text(QStringLiteral("Unknown_error_hash")) + QString::number(errorCode);
    }
}

QString ResolveGerbvPath(const QString &programFolder)
{
    // A gerbv in the program folder takes precedence over one on the search path. The result is
    // empty when neither exists.
    const QFileInfo own(QDir(programFolder).filePath(QStringLiteral("gerbv/gerbv")));
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    const QString system = QStandardPaths::findExecutable(QStringLiteral("gerbv"));
    return system.isEmpty() ? QString() : QFileInfo(system).absoluteFilePath();
}

// Input and output are the same path, so gerbv overwrites the file it is given: pass a copy, not
// the user's original.
QStringList GerbvFilterArguments(const QString &copy)
{
    return {QStringLiteral("-x"), QStringLiteral("rs274x"),
            QStringLiteral("-o"), copy,
            QStringLiteral("--"), copy};
}

QStringList GerbvPngArguments(int dpi, const QString &png, const QString &input)
{
    // The foreground carries its alpha: gerbv's default one is translucent.
    return {QStringLiteral("-x"), QStringLiteral("png"),
            QStringLiteral("-D"), QString::number(dpi),
            QStringLiteral("-B"), QStringLiteral("0"),
            QStringLiteral("-b"), QStringLiteral("#FFFFFF"),
            QStringLiteral("-f"), QStringLiteral("#000000FF"),
            QStringLiteral("-o"), png,
            QStringLiteral("--"), input};
}

QImage ToGrey(const QImage &image)
{
    if (image.isNull() || image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    // Transparency is blended over white by hand, so a fully transparent pixel becomes 255
    // whatever its colour bytes hold.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(argb.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = grey.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(src[x]);
            // The 127 rounds the division to nearest. Black at alpha 128 gives (0 + 255 * 127 +
            // 127) / 255 = 127.
            dst[x] = uchar((qGray(src[x]) * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return grey;
}

// A level equal to the threshold becomes black. The image is changed in place.
void ThresholdGrey(QImage &grey, int threshold)
{
    forRows(grey.height(), [&grey, threshold](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = grey.scanLine(y);
            for (int x = 0; x < grey.width(); ++x)
                p[x] = p[x] <= threshold ? 0 : 255;
        }
    });
}

void DitherGrey(QImage &grey)
{
    forRows(grey.height(), [&grey](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar *p = grey.scanLine(y);
            const unsigned char *row = kBayer8[y & 7];
            // The limits run from 2 to 254, so 0 stays black and 255 stays white. Level 128 passes
            // for entries 0 to 31, half of the 64 cells. Using the image's own y for the row keeps
            // the pattern unbroken across bands.
            for (int x = 0; x < grey.width(); ++x)
                p[x] = p[x] > row[x & 7] * 4 + 2 ? 255 : 0;
        }
    });
}

// Tries the direct BMP reader first and QImageReader second. code must point to an int and is 0 on
// success; declared may be null and can receive the size even when the picture is refused.
QImage ReadGreyCapped(const QString &fileName, int *code, QSize *declared)
{
    bool handled = false;
    QImage grey = readBmpGrey(fileName, &handled, code, declared);
    if (handled)
        return grey;
    const QImage image = ReadImageCapped(fileName, code, declared);
    if (*code != 0)
        return QImage();
    grey = ToGrey(image);
    // The picture was decoded, so a null copy here means there was no memory for it.
    if (grey.isNull())
        *code = kResultTooLarge;
    return grey;
}

QImage ReadImageCapped(const QString &fileName, int *code, QSize *declared)
{
    *code = kResultUnsupported;
    QImageReader reader(fileName);
    if (!reader.canRead())
        return QImage();
    const QSize size = reader.size();
    if (declared)
        *declared = size;
    // Some formats cannot tell their size before decoding; for them the allocation limit below is
    // the remaining bound.
    if (size.isValid()) {
        // At 4 bytes per pixel the factor is 1.25: four bytes for the picture and one for its grey
        // copy.
        const int bpp = bytesPerPixel(reader.imageFormat());
        // The decoded picture and its grey copy are held at once.
        if (!ImageFitsCap(size.width(), size.height(), bpp, 1.0 + 1.0 / bpp)) {
            *code = kResultTooLarge;
            return QImage();
        }
    }
    const std::uint64_t budget = ImageCapBudget();
    const std::uint64_t mb = budget / (1024 * 1024);
    // The limit is in megabytes and 0 switches it off, so a budget under 1 MB is raised to 1
    // instead of turning into "no limit". The upper bound keeps the value within an int.
    reader.setAllocationLimit(
        budget == 0 ? 0 : int(std::min<std::uint64_t>(std::max<std::uint64_t>(mb, 1), 1u << 30)));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    *code = 0;
    return image;
}

TLayerConverter TLayerConverter::Plotvek()
{
    TLayerConverter c;
    c.Gerber = [](double dpi, const QString &output, const QString &input, std::int32_t *ox,
                  std::int32_t *oy) {
        // The toUtf8 temporaries live until the end of this statement, so the pointers are valid
        // during the call but not after it.
        return int(processGerber(dpi, 0, 0, 0.0, false, 0.0, 1.0, 1.0, output.toUtf8().constData(),
                                 input.toUtf8().constData(), ox, oy));
    };
    c.Excellon = [](double dpi, const TExcellonOptions &o, const QString &output, const QString &input,
                    std::int32_t *count, std::int32_t *ox, std::int32_t *oy) {
        return int(processExcellon(dpi, o.UseMetricFormat, o.OptBoarder, o.OptInvertPolarity, 0.0, 1.0, 1.0,
                                   o.UniformDrills, o.UniformDrillsMillimeters, o.UniformDrillDiameter,
                                   output.toUtf8().constData(), input.toUtf8().constData(), count, ox, oy));
    };
    c.Warnings = [] {
        return QString::fromUtf8(plotvekLastWarnings()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    return c;
}

// ---- TLayerConversionThread ----

TLayerConversionThread::TLayerConversionThread(const QString &inputFileName, int imageDPI,
                                               const QString &tempRoot)
    : FInputFileName(inputFileName), FImageDPI(imageDPI), FLayerName(inputFileName)
{
    // Without a root, or when the folder cannot be created, FTempFolder stays empty. The Gerber
    // and Excellon workers refuse to run then; TImageDecodeThread needs no folder.
    if (tempRoot.isEmpty())
        return;
    QDir().mkpath(tempRoot);
    FTemp = std::make_unique<QTemporaryDir>(QDir(tempRoot).filePath(QStringLiteral("import-XXXXXX")));
    if (FTemp->isValid())
        FTempFolder = FTemp->path();
}

TLayerConversionThread::~TLayerConversionThread()
{
    Cancel();
    Join();
}

void TLayerConversionThread::Start()
{
    // Call this once, or again after Join: assigning to a std::thread that is still joinable
    // terminates the program.
    FThread = std::thread([this] { run(); });
}

void TLayerConversionThread::Cancel()
{
    // Just sets a flag. The workers look at it between steps and while gerbv runs, so a converter
    // call or a decode already under way finishes first.
    FCancel = true;
}

void TLayerConversionThread::Join()
{
    if (FThread.joinable())
        FThread.join();
}

void TLayerConversionThread::run()
{
    // An exception leaving a thread function would terminate the program, so it becomes a result
    // code.
    try {
        Execute();
    } catch (const std::exception &) {
        FResultCode = kResultException;
    } catch (...) {
        FResultCode = kResultException;
    }
    // Cancelling overrides whatever Execute achieved, including a finished picture, which is
    // dropped.
    if (FCancel) {
        FResultCode = kResultCancelled;
        FImage = QImage();
    } else if (FResultCode == 0 && (FMirrorX || FMirrorY)) {
        FImage.mirror(FMirrorX, FMirrorY);
    }
    // Comes last, when result code and image are final. It runs on the worker thread, so a
    // receiver must pass the news on to its own thread.
    if (OnDone)
        OnDone();
}

bool TLayerConversionThread::ReportFileSize()
{
    QFile f(FInputFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The size is reported before any conversion starts, and a file that cannot be opened stops
    // the worker here.
    FFileSize = f.size();
    if (OnFileSize)
        OnFileSize(FFileSize);
    return true;
}

bool TLayerConversionThread::DecodeOutput(bool dither)
{
    int code = 0;
    // On refusal FLoadedSize keeps the size the file declared, if it was known; on success the
    // real size replaces it below.
    QImage grey = ReadGreyCapped(FOutputFileName, &code, &FLoadedSize);
    if (code != 0) {
        FResultCode = code;
        return false;
    }
    FLoadedSize = grey.size();
    if (dither)
        DitherGrey(grey);
    else
        ThresholdGrey(grey);
    // FResultCode is not set on success, so the caller must have it at 0 already or set it
    // afterwards.
    FImage = std::move(grey);
    return true;
}

// ---- TGerberConversionThread ----

TGerberConversionThread::TGerberConversionThread(const QString &inputFileName, const QString &tempRoot,
                                                 int imageDPI, bool applyGerbvFilter, bool useGerbvMode,
                                                 const QString &gerbvPath, TLayerConverter converter)
    : TLayerConversionThread(inputFileName, imageDPI, tempRoot), FApplyGerbvFilter(applyGerbvFilter),
      FUseGerbvMode(useGerbvMode), FGerbvPath(gerbvPath), FConverter(std::move(converter))
{
}

// True means that gerbv ended by itself, not that it succeeded: the exit code is not examined, and
// Execute looks for the output file instead.
bool TGerberConversionThread::runGerbv(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(FGerbvPath);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000)) {
        FStartError = process.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Waits in steps of 50 ms so that a cancel or the timeout is noticed soon.
    while (!process.waitForFinished(50)) {
        // waitForFinished also returns false for a process that has already ended; without this
        // test the loop would spin until the timeout.
        if (process.state() == QProcess::NotRunning)
            break;
        if (FCancel || clock.elapsed() > GerbvTimeoutMs) {
            process.kill();
            // Gives the killed process time to end before its QProcess object is destroyed.
            process.waitForFinished(5000);
            return false;
        }
    }
    return true;
}

void TGerberConversionThread::Execute()
{
    if (!ReportFileSize() || FTempFolder.isEmpty()) {
        FResultCode = kResultException;
        return;
    }
    FOutputFileName = inTemp(FTempFolder, "gerber.bmp");
    // The filter is optional: without gerbv, or when the copy fails, the conversion goes on with
    // the original file. It is left out in gerbv mode, where gerbv draws the picture itself.
    if (FApplyGerbvFilter && !FUseGerbvMode && !FGerbvPath.isEmpty()) {
        const QString copy = inTemp(FTempFolder, "filtered.gbr");
        if (QFile::copy(FInputFileName, copy)) {
            runGerbv(GerbvFilterArguments(copy));
            if (QFileInfo::exists(copy))
                FInputFileName = copy;
        }
    }
    if (FCancel)
        return;
    if (FUseGerbvMode) {
        if (FGerbvPath.isEmpty()) {
            FResultCode = kResultGerbvMissing;
            return;
        }
        // The resolution goes to an outside program as text, so its range is checked here first.
        if (FImageDPI <= 0 || FImageDPI > 100000) {
            FResultCode = PLOTVEK_INVALID_PARAMETERS;
            return;
        }
        const QString copy = inTemp(FTempFolder, "input.gbr");
        if (!QFile::copy(FInputFileName, copy)) {
            FResultCode = kResultCopyFailed;
            return;
        }
        // Same folder and base name as the planned output: gerber.bmp becomes gerber.png.
        const QString png =
            QFileInfo(FOutputFileName)
                .dir()
                .filePath(QFileInfo(FOutputFileName).completeBaseName() + QStringLiteral(".png"));
        // Success is judged by this file's existence, so an older one must not remain.
        QFile::remove(png);
        runGerbv(GerbvPngArguments(FImageDPI, png, copy));
        if (FCancel)
            return;
        if (!QFileInfo::exists(png)) {
            FResultCode = kResultNoPng;
            return;
        }
        FOutputFileName = png;
        if (!DecodeOutput(false))
            return;
        // A picture of a single pixel is taken as a drawing with nothing in it.
        FEmptyDrawing = FLoadedSize == QSize(1, 1);
        // No converter ran on this path to set the code, and FOffsetX and FOffsetY are not written
        // either.
        FResultCode = 0;
        return;
    }
    std::int32_t ox = 0, oy = 0;
    // The offsets go to locals first, so the fields change just when the conversion succeeded and
    // was not cancelled.
    FResultCode = FConverter.Gerber(double(FImageDPI), FOutputFileName, FInputFileName, &ox, &oy);
    if (FResultCode != 0 || FCancel)
        return;
    if (FConverter.Warnings)
        FWarnings = FConverter.Warnings();
    FOffsetX = ox;
    FOffsetY = oy;
    // The return value can be dropped, since DecodeOutput stores a failure in FResultCode itself.
    DecodeOutput(false);
}

// ---- TExcellonConversionThread ----

TExcellonConversionThread::TExcellonConversionThread(const QString &inputFileName, const QString &tempRoot,
                                                     int imageDPI, const TExcellonOptions &options,
                                                     TLayerConverter converter)
    : TLayerConversionThread(inputFileName, imageDPI, tempRoot), FOptions(options),
      FConverter(std::move(converter))
{
}

void TExcellonConversionThread::Execute()
{
    if (!ReportFileSize() || FTempFolder.isEmpty()) {
        FResultCode = kResultException;
        return;
    }
    FOutputFileName = inTemp(FTempFolder, "excellon.bmp");
    // Cleared first so that a failed or cancelled run reports no drills.
    FDrillCount = 0;
    std::int32_t count = 0, ox = 0, oy = 0;
    FResultCode =
        FConverter.Excellon(double(FImageDPI), FOptions, FOutputFileName, FInputFileName, &count, &ox, &oy);
    if (FResultCode != 0 || FCancel)
        return;
    if (FConverter.Warnings)
        FWarnings = FConverter.Warnings();
    FDrillCount = count;
    FOffsetX = ox;
    FOffsetY = oy;
    // Unlike the Gerber path, this one dithers, so intermediate grey levels become a dot pattern
    // instead of being cut at a threshold.
    DecodeOutput(true);
}

// ---- TImageDecodeThread ----

TImageDecodeThread::TImageDecodeThread(const QString &fileName)
    : TLayerConversionThread(fileName, 0, QString())
{
}

// Reads the user's file directly, with no converter and no temporary folder. A refused picture
// still leaves its declared size in FDeclaredSize when the reader could tell it.
void TImageDecodeThread::Execute()
{
    FOutputFileName = FInputFileName;
    int code = 0;
    QImage grey = ReadGreyCapped(FInputFileName, &code, &FDeclaredSize);
    if (code != 0) {
        FResultCode = code;
        return;
    }
    FLoadedSize = grey.size();
    DitherGrey(grey);
    FImage = std::move(grey);
    FResultCode = 0;
}

} // namespace zrm
