#pragma once
// The controller's printing side: PRINT_CONTROL starts and stops a job, PRINT_DATA
// carries the row stream and the row positions.
//
// The controller holds a data FIFO of 30 chunks of 44 bytes and a queue of 10 row
// positions. Every PRINT_DATA report from the host is answered with the next
// request: byte 2 = 1 (with the refused chunk in bytes 20..63) when the chunk could
// not be taken, the FIFO fill at 3, the rows done at 4, the X step period at 12 and
// the free row slots at 16. A row is exposed once it has its position and its
// width x scale bits; after the last row the controller reports status 1.
//
// The stream is decoded here, bit by bit, LSB first, in the serpentine order the
// controller exposes it (even rows left to right, odd rows right to left).
//
// Pace: with rowsPerSecond 0 a row is exposed as soon as it is complete; otherwise
// each row takes 1/rowsPerSecond seconds of the model's clock, and a request that
// brings nothing the controller can take is answered when the row under the laser
// is done (waitMs).
//
// Not thread-safe: the controller model calls it with its lock held.
#include "SimReport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zrmsim
{

constexpr int kPrintFifoChunks = 30;
constexpr int kPrintRowQueue = 10;
// A start whose rows are longer than this many bits, or that has more rows, is refused.
constexpr std::int64_t kPrintMaxRowBits = std::int64_t(1) << 24;
constexpr std::int64_t kPrintMaxRows = std::int64_t(1) << 24;

// Faults of the printing side; each fires once per job. Rows count from 0 (row N is
// reached when N rows are done).
struct PrintFaults {
    int dropAtRow = -1;      // close the connection instead of the next request
    int statusAtRow = -1;    // end the job with `status` instead of the next request
    std::uint8_t status = 2; // 2..8
    int restartAtRow = -1;   // report status 0 again; the controller starts the job over
    int noSlotsAtRow = -1;   // report `noSlotsValue` free row slots ...
    int noSlotsCount = 0;    // ... in this many requests
    int noSlotsValue = 0;    // <= 0
    int resendEvery = 0;     // refuse every k-th new chunk once, as if the FIFO were full
    bool ignoreStop = false; // do not answer a stop (and print on)
};

// The fields of the start report.
struct PrintStart {
    std::int16_t pwm = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0;
    std::int32_t runUp = 0;
    std::uint8_t scale = 0;
    std::int32_t rows = 0;
    std::uint16_t powerLimit = 0;
    std::uint16_t speed = 0;
    std::uint8_t kp = 0, ki = 0;
};

// Something the host did that a controller would not have wanted.
struct PrintAnomaly {
    std::string kind; // "resend-mismatch", "data-after-end", "short-row", "underrun", "row-without-slot"
    int row = 0;      // rows done when it happened
    std::string detail;
};

// What happened during the job besides rows: a fault that fired, a stop.
struct PrintEvent {
    std::string kind; // "stop", "stop-ignored", "restart", "status", "drop"
    int row = 0;
};

// A SET_LASER, SET_X or SET_Y report after the job's end.
struct PrintAfterReport {
    double ms = 0; // after the end
    std::uint8_t code = 0;
    std::int32_t value = 0; // SET_LASER: PWM; SET_X, SET_Y: target
    int move = 0;           // SET_X, SET_Y: the move flag
};

struct PrintJobRecord {
    int number = 0; // 1 for the first job since the model started
    PrintStart start;
    std::int64_t rowBits = 0; // width x scale
    double startMs = 0;
    double endMs = -1; // -1 while the job runs
    std::string end;   // "" running, "completed", "stopped", "status", "dropped", "connection lost",
                       // "refused", "replaced"
    int status = -1;   // the end status sent, -1 none
    std::vector<std::int32_t> rowY; // of every exposed row, in exposure order
    std::vector<PrintAnomaly> anomalies;
    int anomalyCount = 0; // anomalies beyond the kept ones are only counted
    std::vector<PrintEvent> events;
    std::vector<PrintAfterReport> after;
    std::int64_t chunksTaken = 0;
    std::int64_t resendsAsked = 0;
};

// The decoded picture of a job: its rows as they were exposed, each rowBits bits in
// stream order, packed LSB first (none when the picture is too large to hold).
struct PrintPicture {
    std::int64_t rowBits = 0;
    std::int32_t rows = 0; // of the job
    std::vector<std::vector<std::uint8_t>> exposed;
    bool bit(std::size_t row, std::int64_t i) const
    {
        return (exposed[row][std::size_t(i >> 3)] >> (i & 7)) & 1;
    }
};

// The live state, for tests.
struct PrintState {
    bool running = false;
    int jobs = 0; // jobs started
    int rowsDone = 0;
    int fifoChunks = 0;
    int queuedRows = 0;
    bool streamEnded = false;
    PrintJobRecord job; // the running or the last job (number 0: none yet)
};

class PrintEngine
{
public:
    void setRowsPerSecond(double r) { m_rowsPerSecond = r; }
    // Switching the faults arms them again, also within a job.
    void setFaults(const PrintFaults &f)
    {
        m_faults = f;
        m_dropFired = m_statusFired = m_restartFired = m_noSlotsFired = false;
        m_noSlotsLeft = 0;
    }
    PrintFaults faults() const { return m_faults; }

    // xModeId: SET_X's drive mode, for reading the speed word (3 stepper: a step period).
    void onControl(const Report &rq, double now, std::vector<Report> &out);
    void onData(const Report &rq, double now, std::uint8_t xModeId, std::vector<Report> &out);
    // SET_LASER, SET_X or SET_Y from the host: recorded when it follows a job.
    void noteReport(const Report &rq, double now);
    double waitMs(const Report &rq, double now) const;
    void connectionLost(double now);

    // True once after the drop fault fired: the transport closes the connection.
    bool takeLinkDrop();
    // True once after the record changed (and the picture, for the second).
    bool takeRecordChanged();
    bool takePictureChanged();

    PrintState state() const;
    bool running() const { return m_running; }
    int jobCount() const { return int(m_done.size()) + (m_haveJob ? 1 : 0); }
    // Every job since the model started; the last one may still run.
    std::vector<PrintJobRecord> jobs() const;
    const PrintPicture &picture() const { return m_picture; }

private:
    void startJob(const Report &rq, double now, std::vector<Report> &out);
    void endJob(const std::string &how, int status, double now);
    void resetExchange();
    void anomaly(const std::string &kind, const std::string &detail = {});
    void advance(double now);
    bool rowReady() const;
    void startRow(double at);
    void finishRow();
    std::int64_t fifoBits() const;
    std::uint16_t stepPeriod(std::uint8_t xModeId) const;
    int rowSlots();
    Report statusReport(std::uint8_t status) const;

    double m_rowsPerSecond = 0;
    PrintFaults m_faults;

    std::vector<PrintJobRecord> m_done; // ended jobs
    PrintJobRecord m_job;
    bool m_haveJob = false;
    bool m_running = false;
    Report m_startReport{};
    PrintPicture m_picture;
    bool m_keepPicture = false;

    // The exchange of the running job.
    std::deque<std::array<std::uint8_t, printdata::ChunkSize>> m_fifo;
    int m_bitPos = 0; // bits already read from the front chunk
    std::deque<std::int32_t> m_queue;
    std::int64_t m_bitsReceived = 0;
    bool m_streamEnded = false;
    bool m_resendPending = false;
    std::array<std::uint8_t, printdata::ChunkSize> m_resendBytes{};
    std::int64_t m_newChunks = 0; // chunks offered for the first time
    int m_rowsDone = 0;
    std::int64_t m_rowsGiven = 0;
    std::uint16_t m_speed = 0;
    bool m_rowBusy = false;
    double m_rowDoneAt = 0;
    std::int32_t m_busyY = 0;
    bool m_underrun = false;
    int m_noSlotsLeft = 0;
    bool m_dropFired = false, m_statusFired = false, m_restartFired = false, m_noSlotsFired = false;

    // After the end: SET_LASER / SET_X / SET_Y until both return moves came.
    bool m_afterOpen = false;
    bool m_afterX = false, m_afterY = false;

    bool m_linkDrop = false;
    bool m_recordChanged = false;
    bool m_pictureChanged = false;
};

} // namespace zrmsim
