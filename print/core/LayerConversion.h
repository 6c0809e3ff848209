#pragma once
// The conversion workers of the layer import: a Gerber or Excellon file, or a
// picture, becomes the 8-bit grey black-and-white image of a new layer.
//
// Each conversion runs on its own thread and owns a temporary folder for every
// file it writes (the converter's output, the filtered copy, gerbv's copy and
// PNG); the folder goes with the conversion object. The worker converts, then
// decodes the output into a Grayscale8 image in its own memory, so that the UI
// thread only adds, names and places the layer. Grey values <= 128 are black,
// as the printer reads them. Gerber images are thresholded; drill files and
// pictures go through ordered 8 x 8 Bayer dithering, which leaves a pure black
// and white image unchanged and turns shades into dot patterns of that density.
//
// The worker never waits for the UI: it reports the input's size and its end
// through callbacks that run on the worker thread (the window turns them into
// queued calls). Cancel() kills a running gerbv and makes the conversion end
// with kResultCancelled as soon as its current step returns; the owner joins
// with Join() before it lets go of the object.
//
// gerbv is started as a process with an argument list (no shell, no expansion):
// any file name reaches it as one unchanged argument. It may run for at most
// GerbvTimeoutMs, then it is killed.
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QTemporaryDir;

namespace zrm
{

// Result codes beside the converter's own (plotvek.h): 0 success, 2..10, 9999.
inline constexpr int kResultPending = -1;
inline constexpr int kResultCopyFailed = -996;   // gerbv mode: the input could not be copied
inline constexpr int kResultNoPng = -997;        // gerbv produced no PNG (or ran past its time)
inline constexpr int kResultGerbvMissing = -998; // gerbv mode without gerbv
inline constexpr int kResultException = -999;    // the conversion failed on the way
inline constexpr int kResultUnsupported = -1000; // no reader decodes the file
inline constexpr int kResultTooLarge = -1001;    // the decoded image would be over the image cap
inline constexpr int kResultCancelled = -1002;   // cancelled: nothing is to be added

// The resolution for an import from the text of the DPI edit: the integer it
// holds, else 1024 (for Gerber and Excellon alike, so their layers line up).
int ImportDpiFromText(const QString &text);

// The description of a converter's result code; `text` looks up a translation key.
// A code outside the table gives "Unknown_error_hash" followed by the code.
QString GetErrorDescriptionExportGerberExcellon(int errorCode,
                                                const std::function<QString(const QString &)> &text);

// gerbv: `gerbv/gerbv` in the program folder when it is an executable file, else
// the one on the system's PATH, as an absolute path; empty when there is none.
QString ResolveGerbvPath(const QString &programFolder);

// The argument lists of the two gerbv runs.
QStringList GerbvFilterArguments(const QString &copy);
QStringList GerbvPngArguments(int dpi, const QString &png, const QString &input);

// Grey image of any decoded picture (transparent pixels over white).
QImage ToGrey(const QImage &image);
// In place: every pixel <= threshold black (0), every other white (255).
void ThresholdGrey(QImage &grey, int threshold = 128);
// In place: ordered 8 x 8 Bayer dithering to black and white.
void DitherGrey(QImage &grey);

// Decodes a picture file under the image cap. The declared size is checked before
// any pixel is decoded; *code receives 0, kResultUnsupported or kResultTooLarge,
// *declared the size the file declares (when known).
QImage ReadImageCapped(const QString &fileName, int *code, QSize *declared = nullptr);
// The same, straight to a Grayscale8 image. Uncompressed BMP files (the converter's
// output) are read by a reader of our own: Qt's refuses more than 16384 x 16384 pixels.
QImage ReadGreyCapped(const QString &fileName, int *code, QSize *declared = nullptr);

// The converter's two entry points; plotvek's by default, a stub in tests.
struct TExcellonOptions {
    bool UseMetricFormat = false;
    bool UniformDrills = false;
    bool UniformDrillsMillimeters = true;
    double UniformDrillDiameter = 0.5; // millimetres
    double OptBoarder = 0;             // contour margin, pixels
    bool OptInvertPolarity = false;
};

struct TLayerConverter {
    std::function<int(double dpi, const QString &output, const QString &input, std::int32_t *offsetX,
                      std::int32_t *offsetY)>
        Gerber;
    std::function<int(double dpi, const TExcellonOptions &options, const QString &output,
                      const QString &input, std::int32_t *drillCount, std::int32_t *offsetX,
                      std::int32_t *offsetY)>
        Excellon;
    // What the last conversion of the calling thread assumed or skipped, one line
    // each (plotvekLastWarnings); none when empty or unset.
    std::function<QStringList()> Warnings;
    static TLayerConverter Plotvek();
};

enum class TLayerImportKind { Gerber, Excellon, Image };

class TLayerConversionThread
{
public:
    virtual ~TLayerConversionThread();
    TLayerConversionThread(const TLayerConversionThread &) = delete;
    TLayerConversionThread &operator=(const TLayerConversionThread &) = delete;

    // Worker-thread callbacks; set before Start().
    std::function<void(qint64 fileSize)> OnFileSize;
    std::function<void()> OnDone;

    void Start();
    void Cancel();
    void Join();
    bool Cancelled() const { return FCancel.load(); }

    virtual TLayerImportKind Kind() const = 0;

    // Inputs (set before Start) and results (read after OnDone).
    QString FInputFileName;  // the file converted (may become the filtered copy)
    QString FOutputFileName; // the file the converter writes (gerbv mode: the PNG)
    int FImageDPI = 0;
    int FResultCode = kResultPending;
    qint64 FFileSize = -1;
    std::uint64_t FLayerSerial = 0; // the target layer's image serial: stable while layers move
    QString FLayerName;             // the file as the operator chose it
    QStringList FWarnings;          // what the converter assumed or skipped, for the log
    QImage FImage;                  // decoded, Grayscale8, black and white
    QSize FLoadedSize;              // size of the decoded output
    QString FStartError;            // the system's reason when gerbv could not start
    QString FTempFolder;            // this conversion's temporary folder (empty: none)
    // Flips the worker applies to FImage after decoding (the reference layer's mirror
    // flags when the conversion started), so that the UI thread normally flips nothing.
    bool FMirrorX = false;
    bool FMirrorY = false;

protected:
    // tempRoot: the folder under which the conversion makes its temporary folder.
    TLayerConversionThread(const QString &inputFileName, int imageDPI, const QString &tempRoot);
    virtual void Execute() = 0;
    // Opens the input to take its size and reports it; false when it cannot be opened.
    bool ReportFileSize();
    // Decodes FOutputFileName into FImage (thresholded or dithered); false sets FResultCode.
    bool DecodeOutput(bool dither);
    std::atomic<bool> FCancel{false};

private:
    void run();
    std::unique_ptr<QTemporaryDir> FTemp;
    std::thread FThread;
};

class TGerberConversionThread : public TLayerConversionThread
{
public:
    TGerberConversionThread(const QString &inputFileName, const QString &tempRoot, int imageDPI,
                            bool applyGerbvFilter, bool useGerbvMode, const QString &gerbvPath,
                            TLayerConverter converter);
    // Joins here: the worker runs this class's Execute.
    ~TGerberConversionThread() override
    {
        Cancel();
        Join();
    }
    TLayerImportKind Kind() const override { return TLayerImportKind::Gerber; }

    std::int32_t FOffsetX = 0;
    std::int32_t FOffsetY = 0;
    bool FApplyGerbvFilter = false;
    bool FUseGerbvMode = false;
    QString FGerbvPath;
    int GerbvTimeoutMs = 120000;
    // gerbv mode: the PNG is 1 x 1 pixel, nothing was drawn.
    bool FEmptyDrawing = false;

protected:
    void Execute() override;

private:
    // Runs gerbv; false when it could not start, ran past its time or was cancelled.
    bool runGerbv(const QStringList &arguments);
    TLayerConverter FConverter;
};

class TExcellonConversionThread : public TLayerConversionThread
{
public:
    TExcellonConversionThread(const QString &inputFileName, const QString &tempRoot, int imageDPI,
                              const TExcellonOptions &options, TLayerConverter converter);
    // Joins here: the worker runs this class's Execute.
    ~TExcellonConversionThread() override
    {
        Cancel();
        Join();
    }
    TLayerImportKind Kind() const override { return TLayerImportKind::Excellon; }

    TExcellonOptions FOptions;
    std::int32_t FDrillCount = 0;
    std::int32_t FOffsetX = 0;
    std::int32_t FOffsetY = 0;

protected:
    void Execute() override;

private:
    TLayerConverter FConverter;
};

// A picture file decoded on a worker (no temporary folder).
class TImageDecodeThread : public TLayerConversionThread
{
public:
    explicit TImageDecodeThread(const QString &fileName);
    // Joins here: the worker runs this class's Execute.
    ~TImageDecodeThread() override
    {
        Cancel();
        Join();
    }
    TLayerImportKind Kind() const override { return TLayerImportKind::Image; }
    QSize FDeclaredSize; // the size the file declares, for the too-large text

protected:
    void Execute() override;
};

} // namespace zrm
