#pragma once
// The print job: the exchange with the controller that exposes the print image.
//
// The host opens a job with one PRINT_CONTROL start report; the controller then
// asks for data with PRINT_DATA requests, each answered at once with the next 44
// bytes of the image printer's row stream (prefetched right after the previous
// reply), the laser Y of the next row when the controller has a free row slot,
// the speed word and the laser PWM. A PRINT_CONTROL status other than 0 ends the
// job: the laser goes off, and 200 ms later the carriage is sent back in X, 200 ms
// after that in Y (a timer sequence: the window stays responsive), then the window
// is restored.
//
// TPrintJob is widget-free: what it sends, what it shows and the clock go through
// TPrintJobPort, so tests drive it with a fake sender and clock. It is the link's
// print target; reports reach it only while a job runs, and a job ends once.
// Everything runs on the main thread.
#include "MarkerTypes.h"
#include "McuReport.h"
#include "ReportBuffers.h"
#include "ReportTargets.h"
#include "uImagePrinter.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zrm
{

// PRINT_CONTROL (0x23).
namespace PrintControl
{
constexpr std::size_t Pwm = 6;     // int16, laser PWM 0..1000
constexpr std::size_t StartX = 8;  // int32, laser X of image column 0
constexpr std::size_t StartY = 12; // int32, laser Y of image row 0 (the bottom row)
constexpr std::size_t Width = 16;  // int32, image width in machine units
constexpr std::size_t RunUp = 20;  // int32, X run-up
constexpr std::size_t Status = 24; // uint8: host 0 start, 3 stop; controller 0 started, else the end status
constexpr std::size_t Scale = 25;  // uint8, X scale
constexpr std::size_t Rows = 28;   // int32, row count
constexpr std::size_t PowerLimit = 32; // uint16, X drive power limit
constexpr std::size_t Speed = 34;      // uint16, speed word
constexpr std::size_t KP = 36;         // uint8
constexpr std::size_t KI = 37;         // uint8
constexpr std::uint8_t StatusStart = 0;
constexpr std::uint8_t StatusStop = 3;
} // namespace PrintControl

// PRINT_DATA (0x22).
namespace PrintData
{
constexpr std::size_t Resend = 2;    // request: 0 the last chunk was taken; reply: 0 chunk, 1 no more data
constexpr std::size_t Fifo = 3;      // request: chunks in the controller's data buffer (0..30)
constexpr std::size_t RowsDone = 4;  // request: int32 rows done
constexpr std::size_t RowY = 8;      // reply: int32 laser Y of a row
constexpr std::size_t Speed = 12;    // request: uint16 X step period in us; reply: the speed word
constexpr std::size_t Pwm = 14;      // reply: int16 laser PWM
constexpr std::size_t RowSlots = 16; // request: int8 row request; reply: 1 byte 8 holds a new row
constexpr std::size_t Chunk = 20;    // 44 bytes of the row stream
constexpr std::size_t ChunkSize = 44;
} // namespace PrintData

constexpr int kPrintFifoMax = 30;
constexpr int kPrintRowQueueMax = 10;

// "%.2d:%.2d:%.2d" of whole seconds; the hours go on past 24 (25:03:04).
// Negative or not-a-number counts as 0.
QString FormatElapsed(double seconds);

// The log key of an end status ("Unknown_error_d" for one not listed).
QString PrintStatusKey(int status);
// The status as the log shows it.
QString PrintStatusText(int status, const std::function<QString(const QString &)> &lookup);

// Carriage speed statistics: a ring of the last 10 speed samples in mm/s.
class TSpeedStats
{
public:
    // stepPeriod in microseconds (0 counts as 1). No sample while stepsPerMm <= 0.
    void Update(int stepPeriod, double stepsPerMm);
    // The mean of the samples when above 2.0, else 0.
    double Average() const;
    void Clear() { *this = TSpeedStats(); }

private:
    std::array<std::int32_t, 10> m_ring{};
    int m_index = 0;
    int m_count = 0;
    double m_sum = 0;
};

// The remaining-time estimate of the job display.
struct TRemainingEstimate {
    enum Kind { Calculating, Unknown, Estimate } kind = Calculating;
    double seconds = 0; // Estimate
    bool early = false; // within the first 10 s: shown with "≈", else "~"
};

// Rows-per-second samples in a ring of 50 and the choice between the recent and
// the overall rate.
class TRemainingEstimator
{
public:
    void Reset() { *this = TRemainingEstimator(); }
    // One display tick: now and the job start in seconds of one clock, the rows
    // done and the rows of the job.
    TRemainingEstimate Tick(double now, double startTime, int position, int maximum);
    // "Calculation…", "--:--:--", "≈hh:mm:ss" or "~hh:mm:ss".
    static QString Text(const TRemainingEstimate &e, const std::function<QString(const QString &)> &lookup);

private:
    std::array<double, 50> m_ring{};
    int m_index = 0;
    int m_lastRow = 0;
    double m_lastTime = 0; // 0: no sample yet
};

// Why a start is refused; None when it may go.
enum class TPrintRefusal { None, AlreadyRunning, Offline, NoRows, NotTransformed, RowMismatch };

// What the start report carries besides the image and the marker set.
struct TPrintStartSettings {
    int laserPwm = 0;   // CalcLaserPWM of the print power bar
    int runUp = 0;      // TrackBarAccelX (stepper) or TrackBarIdentX
    int powerLimit = 0; // TrackBarMaxPowerTR position (sent x 5)
    int speedWord = 0;  // TrackBarSpeedValue of the print speed bar
    int kp = 0;
    int ki = 0;
};

// The X scale byte: 1 below 1, else Round(scale).
int PrintScaleByte(double scaleImage);
// The bits of one stream row: width x the printer's pixel repeat.
std::int64_t PrintStreamRowBits(int width, double scaleImage);
// The refusals that depend on the image and the marker set (no rows, an
// untransformed set, a stream row unequal to width field x scale byte).
TPrintRefusal CheckPrintImage(const QImage &image, const TMarkerSet &markers);
// Writes the start report's fields into buffer (the others stay).
void FillStartReport(TMcuReport &buffer, const QImage &image, const TMarkerSet &markers,
                     const TPrintStartSettings &settings);

// The printed band of the progress fill on an image width x height: the bottom
// `rows` rows (at most the whole image; empty for none).
QRect PrintProgressBand(int width, int height, int rows);

// What the job reaches outside itself. The defaults do nothing.
class TPrintJobPort
{
public:
    virtual ~TPrintJobPort() = default;
    // The link: report buffers, the one send path, the on-line flag.
    virtual TReportBuffers *Buffers() = 0;
    virtual bool Send(const TMcuReport &report) = 0;
    virtual bool Online() = 0;
    // SET_LASER with PWM 0 through the laser-off guard.
    virtual void SendLaserOff() = 0;
    // The job switches the laser on: a running laser-on ends, the guard is armed.
    virtual void LaserOnForPrint() {}
    // The sliders, read at every reply.
    virtual int SpeedWord() = 0;
    virtual int LaserPwm() = 0;
    // The clock in seconds, and a call after a delay (dropped with the port).
    virtual double Now() = 0;
    virtual void After(int ms, std::function<void()> fn) = 0;
    // The log window.
    virtual QString Text(const QString &key) { return key; }
    virtual void ShowLog() {}
    virtual void Log(const QString &line) { (void)line; }
    virtual void SetLogCloseEnabled(bool enabled) { (void)enabled; }
    // The window at the job's start (camera paused, controls disabled, poll off,
    // job display on; rows = progress maximum) and back at its end.
    virtual void JobStarting(int rows) { (void)rows; }
    virtual void JobEnding() {}                                // camera resumes (before the log lines)
    virtual void JobEnded(bool online, const QString &elapsed) // controls, timers, bars, flags
    {
        (void)online;
        (void)elapsed;
    }
    // Stop may be pressed again: a stop was left unanswered for 5 s, or the
    // controller restarted the exchange after it.
    virtual void StopAvailable() {}
};

// The job display of one tick.
struct TPrintJobInfo {
    double averageSpeed = 0;
    int currentRow = 0;
    int fifo = 0;     // ProgressBarFIFOBuffer
    int rowQueue = 0; // ProgressBarFIFOPosY: 10 - row slots
    bool printing = false;
    QString elapsed;   // while printing
    QString remaining; // while printing
};

class TPrintJob : public TPrintJobTarget
{
public:
    enum class TPhase { Idle, Started, Running, StopRequested, Ending };

    TPrintJob();
    ~TPrintJob() override;

    // The port the job works through; nullptr detaches it (nothing runs then).
    void SetPort(TPrintJobPort *port);

    // The image printer on the print image (layer 0 of the print view).
    void CreateImagePrinter(const QImage &image);
    void FreeImagePrinter();
    TImagePrinter *ImagePrinter() const { return m_printer.get(); }

    // The print button: refused while a job runs, off line, or for an image the
    // job cannot stream (logged with its texts; nothing sent). Otherwise the row
    // table is built, the printer bound, the window set for the job and the start
    // report sent.
    TPrintRefusal Start(const QImage &image, const TMarkerSet &markers, const TPrintStartSettings &settings);
    // The stop button: only while a job runs and no stop waits for its answer.
    bool RequestStop();
    // The window closes during a job: stop and laser off while the controller is on line.
    void FormClosing();

    // TPrintJobTarget.
    bool IsPrinting() override { return m_phase != TPhase::Idle; }
    void OnPrintEnd(TMachineLink &link, int status) override
    {
        (void)link;
        End(status);
    }
    void HandlePrintReport(TMachineLink &link, const TMcuReport &report) override;
    void UpdatePositionsInfo(TMachineLink &link) override;
    void UpdateSpeed(TMachineLink &link, std::uint16_t stepPeriod) override;
    double GetAverageSpeed() override { return m_speed.Average(); }

    // The received report, already copied into its buffer.
    void HandleReport(const TMcuReport &report);
    // Ends the job with a status (once per job).
    void End(int status);
    // The job display of one 100 ms tick; progressMax is the progress bar's maximum.
    TPrintJobInfo Tick(int progressMax);

    TPhase Phase() const { return m_phase; }
    const std::vector<std::int32_t> &PrintRowTable() const { return m_rowTable; }
    std::uint32_t PrintRowIndex() const { return m_rowIndex; }
    int PrintCurrentRow() const { return m_currentRow; }
    int PrintRowSlots() const { return m_rowSlots; }
    std::int32_t PrintStartX() const { return m_startX; }
    std::int32_t PrintStartY() const { return m_startY; }
    TSpeedStats &Speed() { return m_speed; }
    // Called when the position labels are due; the window binds its writer.
    std::function<void()> OnPositionsInfo;

private:
    void handleControl(const TMcuReport &report);
    void handleData();
    void preparePrintBuffer();
    void returnCarriageY(std::uint64_t job);
    void finish(std::uint64_t job);
    TMcuReport &buffer(std::uint8_t code);

    TPrintJobPort *m_port = nullptr;
    std::unique_ptr<TImagePrinter> m_printer;
    TPhase m_phase = TPhase::Idle;
    std::uint64_t m_job = 0; // counts jobs and ends: a late timer of an old one does nothing
    bool m_stopPending = false;

    std::vector<std::int32_t> m_rowTable;
    std::uint32_t m_rowIndex = 0;
    std::uint32_t m_rowCount = 0;
    std::array<std::uint8_t, PrintData::ChunkSize> m_prefetch{};
    bool m_prefetchValid = false;
    bool m_chunkValid = false;
    int m_currentRow = 0;
    int m_rowSlots = 0;
    double m_startTime = 0;
    std::int32_t m_startX = 0;
    std::int32_t m_startY = 0;
    QString m_elapsed;
    TRemainingEstimator m_estimator;
    TSpeedStats m_speed;
};

} // namespace zrm
