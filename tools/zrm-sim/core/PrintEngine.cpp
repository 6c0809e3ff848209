/*
 * Simulates the print job a controller runs: it takes stream chunks and row positions from host
 * reports, exposes rows in simulated time and keeps a record and a picture of the job. onControl
 * opens or stops a job, and onData feeds it, calling advance before and after storing the new
 * input. advance moves rows from waiting to exposed through startRow and finishRow. An ended job
 * stays in m_job, so that noteReport can add the host's later reports, until the next start moves
 * it to m_done. Time enters as the caller's now, in milliseconds, and must not run backwards.
 */
#include "PrintEngine.h"

#include "ImageCap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrmsim
{

namespace
{
// With chunks of 44 bytes this is 352 bits. Rows need not begin on a chunk boundary, so stream
// positions are counted in bits.
constexpr std::int64_t kChunkBits = std::int64_t(printdata::ChunkSize) * 8;
// Anomalies kept per job; later ones are only counted.
constexpr std::size_t kMaxAnomalies = 1000;
// Reports kept after a job when the host never returns the carriage.
constexpr std::size_t kMaxAfterReports = 64;
// A request that brings nothing the controller can use is answered after this long
// when no row is under the laser (the controller's poll period).
constexpr double kIdleMs = 1;
} // namespace

// --- PRINT_CONTROL ------------------------------------------------------------------------------

void PrintEngine::onControl(const Report &rq, double now, std::vector<Report> &out)
{
    const std::uint8_t status = rq[printcontrol::Status];
    if (status == 0) {
        startJob(rq, now, out);
        return;
    }
    // A stop without a running job, or a status other than 0 and 3, gets no reply.
    if (status != 3 || !m_running)
        return;
    if (m_faults.ignoreStop) {
        m_job.events.push_back({"stop-ignored", m_rowsDone});
        m_recordChanged = true;
        return;
    }
    m_job.events.push_back({"stop", m_rowsDone});
    endJob("stopped", 3, now);
    // The stop is answered with its own request, whereas statusReport builds its replies from the
    // start report.
    Report r = rq;
    r[printcontrol::Status] = 3;
    out.push_back(r);
}

// Archives the previous job, fills a new record from the request and answers with status 0, or
// with status 2 when the geometry is refused. A refused start still counts as a job and keeps its
// record.
void PrintEngine::startJob(const Report &rq, double now, std::vector<Report> &out)
{
    // The old job must reach m_done before the new one is numbered. A running job gets there
    // through endJob("replaced"), an ended one is pushed here.
    if (m_running)
        endJob("replaced", -1, now);
    else if (m_haveJob)
        m_done.push_back(m_job);

    PrintJobRecord job;
    job.number = int(m_done.size()) + 1;
    PrintStart &s = job.start;
    s.pwm = GetI16(rq, printcontrol::Pwm);
    s.x = GetI32(rq, printcontrol::StartX);
    s.y = GetI32(rq, printcontrol::StartY);
    s.width = GetI32(rq, printcontrol::Width);
    s.runUp = GetI32(rq, printcontrol::RunUp);
    s.scale = rq[printcontrol::Scale];
    s.rows = GetI32(rq, printcontrol::Rows);
    s.powerLimit = GetU16(rq, printcontrol::PowerLimit);
    s.speed = GetU16(rq, printcontrol::Speed);
    s.kp = rq[printcontrol::Kp];
    s.ki = rq[printcontrol::Ki];
    // Widened before multiplying, since 20000000 x 200 would overflow 32 bits.
    job.rowBits = std::int64_t(s.width) * s.scale;
    job.startMs = now;
    m_job = std::move(job);
    m_haveJob = true;
    m_startReport = rq;
    m_speed = s.speed;
    m_afterOpen = false;
    m_linkDrop = false;
    m_dropFired = m_statusFired = m_restartFired = m_noSlotsFired = false;
    // Has to follow the assignment of m_job, because the picture takes its size from rowBits and
    // rows.
    resetExchange();
    m_recordChanged = true;

    // Besides refusing empty jobs, these limits keep rowBits x rows at 2^48 or below, so the
    // products in onData and waitMs fit 64 bits.
    if (m_job.rowBits <= 0 || m_job.rowBits > kPrintMaxRowBits || s.rows <= 0 || s.rows > kPrintMaxRows) {
        // No job can run on that geometry: the controller reports a general error.
        m_running = true; // so that endJob closes it
        endJob("refused", 2, now);
        out.push_back(statusReport(2));
        return;
    }
    m_running = true;
    Report r = rq;
    r[printcontrol::Status] = 0;
    out.push_back(r);
}

// Puts the exchange back to its first row, both for a new job and for the restart fault. On a
// restart the exposed rows and the picture are dropped, while the job's events, anomalies and
// chunk counters stay in the record.
void PrintEngine::resetExchange()
{
    m_fifo.clear();
    m_bitPos = 0;
    m_queue.clear();
    m_bitsReceived = 0;
    m_streamEnded = false;
    m_resendPending = false;
    m_newChunks = 0;
    m_rowsDone = 0;
    m_rowsGiven = 0;
    m_rowBusy = false;
    m_underrun = false;
    m_noSlotsLeft = 0;
    m_job.rowY.clear();
    m_picture = PrintPicture();
    m_picture.rowBits = m_job.rowBits;
    m_picture.rows = m_job.start.rows;
    // A picture too large to hold is not kept; the record still is.
    m_keepPicture = m_job.rowBits > 0 && m_job.start.rows > 0 &&
                    zrm::ImageFitsCap((m_job.rowBits + 7) / 8, m_job.start.rows, 1);
    m_pictureChanged = true;
}

// Closes the running job and opens the window in which noteReport records. It does nothing when no
// job runs, and it sends nothing: the caller adds the status report if one is due.
void PrintEngine::endJob(const std::string &how, int status, double now)
{
    if (!m_running)
        return;
    m_running = false;
    m_rowBusy = false;
    m_job.end = how;
    m_job.status = status;
    m_job.endMs = now;
    m_afterOpen = true;
    m_afterX = m_afterY = false;
    m_recordChanged = true;
    m_pictureChanged = true;
    // Other endings leave the record in m_job, where later reports and late chunks are still added
    // to it.
    if (how == "replaced") {
        m_done.push_back(m_job);
        m_haveJob = false;
    }
}

Report PrintEngine::statusReport(std::uint8_t status) const
{
    Report r = m_startReport;
    r[1] = cmd::PrintControl;
    r[printcontrol::Status] = status;
    return r;
}

// The count goes on past the limit: the 1001st anomaly raises anomalyCount to 1001 while the list
// stays at 1000.
void PrintEngine::anomaly(const std::string &kind, const std::string &detail)
{
    ++m_job.anomalyCount;
    if (m_job.anomalies.size() < kMaxAnomalies) {
        m_job.anomalies.push_back({kind, m_rowsDone, detail});
        m_recordChanged = true;
    }
}

// --- PRINT_DATA ---------------------------------------------------------------------------------

void PrintEngine::onData(const Report &rq, double now, std::uint8_t xModeId, std::vector<Report> &out)
{
    if (!m_running) {
        // A late chunk is noted in the ended job's record; a request without data is ignored.
        // Neither is answered.
        if (m_haveJob && m_job.endMs >= 0 && rq[printdata::NoData] == 0)
            anomaly("data-after-end", "a chunk after the job ended");
        return;
    }
    // Rows due by now are finished first, which frees FIFO chunks and row slots before the checks
    // below look at them.
    advance(now);

    const std::int64_t needed = m_job.rowBits * m_job.start.rows;
    std::array<std::uint8_t, printdata::ChunkSize> chunk;
    std::copy_n(rq.begin() + printdata::Chunk, printdata::ChunkSize, chunk.begin());
    const bool hasData = rq[printdata::NoData] == 0;
    bool refused = false;

    // A refused chunk is expected back unchanged in the next request. Different bytes are noted
    // but then handled like any other chunk.
    if (m_resendPending && (!hasData || chunk != m_resendBytes))
        anomaly("resend-mismatch", hasData ? "other bytes came back" : "the stream ended instead");
    const bool isResend = m_resendPending;
    m_resendPending = false;
    if (hasData) {
        // Whole chunks are counted. A job of 4000 bits takes 12 chunks (4224 bits), as 11 give
        // only 3872; a 13th is an anomaly.
        if (m_bitsReceived >= needed) {
            anomaly("data-after-end", "a chunk beyond the job's " + std::to_string(needed) + " bits");
        } else {
            bool refuse = int(m_fifo.size()) >= kPrintFifoChunks;
            // A returning chunk is not counted, so the fault cannot refuse it again. With
            // resendEvery 3 the third new chunk is refused, its return is taken, and the sixth new
            // one is refused next.
            if (!refuse && !isResend) {
                ++m_newChunks;
                refuse = m_faults.resendEvery > 0 && m_newChunks % m_faults.resendEvery == 0;
            }
            if (refuse) {
                refused = true;
                m_resendPending = true;
                m_resendBytes = chunk;
                ++m_job.resendsAsked;
            } else {
                m_fifo.push_back(chunk);
                m_bitsReceived += kChunkBits;
                ++m_job.chunksTaken;
            }
        }
    } else {
        m_streamEnded = true;
    }

    // The row position is handled apart from the chunk: it is queued even when the chunk of the
    // same request was refused.
    if (rq[printdata::NewRow] == 1) {
        const std::int32_t y = GetI32(rq, printdata::RowY);
        if (m_rowsGiven >= m_job.start.rows)
            anomaly("data-after-end", "a row position beyond the job's rows: " + std::to_string(y));
        else if (int(m_queue.size()) >= kPrintRowQueue)
            anomaly("row-without-slot", "row position " + std::to_string(y) + " lost: the queue was full");
        else {
            m_queue.push_back(y);
            ++m_rowsGiven;
        }
    }
    m_speed = GetU16(rq, printdata::Speed);

    // The chunk or position just stored may complete a row, so the reply must count it.
    advance(now);

    // The faults come first, so that a status can also replace the end of the job.
    if (m_faults.dropAtRow >= 0 && !m_dropFired && m_rowsDone >= m_faults.dropAtRow) {
        m_dropFired = true;
        m_job.events.push_back({"drop", m_rowsDone});
        endJob("dropped", -1, now);
        m_linkDrop = true;
        return;
    }
    if (m_faults.statusAtRow >= 0 && !m_statusFired && m_rowsDone >= m_faults.statusAtRow) {
        m_statusFired = true;
        m_job.events.push_back({"status", m_rowsDone});
        endJob("status", m_faults.status, now);
        out.push_back(statusReport(m_faults.status));
        return;
    }
    // resetExchange sets the rows done back to 0, and m_restartFired keeps the fault from firing
    // again when the job reaches this row a second time.
    if (m_faults.restartAtRow >= 0 && !m_restartFired && m_rowsDone >= m_faults.restartAtRow) {
        m_restartFired = true;
        m_job.events.push_back({"restart", m_rowsDone});
        resetExchange();
        m_recordChanged = true;
        out.push_back(statusReport(0));
        return;
    }
    if (m_rowsDone >= m_job.start.rows) {
        // Padding behind the last row is zero; anything set there was more stream than the job.
        bool extra = false;
        // Looks at the bits left from m_bitPos on. After 4000 bits in 12 chunks the last chunk is
        // read up to bit 128, and its other 224 bits must be zero.
        for (std::int64_t left = fifoBits(), pos = m_bitPos; left > 0 && !extra; --left, ++pos) {
            const auto &c = m_fifo[std::size_t(pos / kChunkBits)];
            const std::int64_t in = pos % kChunkBits;
            extra = (c[std::size_t(in >> 3)] >> (in & 7)) & 1;
        }
        if (extra)
            anomaly("data-after-end", "set bits behind the last row");
        endJob("completed", 1, now);
        out.push_back(statusReport(1));
        return;
    }

    // Starting from a copy of the request returns the refused chunk to the host along with the
    // resend flag.
    Report r = rq;
    r[1] = cmd::PrintData;
    r[printdata::Resend] = refused ? 1 : 0;
    r[printdata::Fifo] = std::uint8_t(m_fifo.size());
    PutI32(r, printdata::RowsDone, m_rowsDone);
    PutU16(r, printdata::StepPeriod, stepPeriod(xModeId));
    // A negative slot count travels as a signed byte: -1 becomes 0xFF.
    r[printdata::RowSlots] = std::uint8_t(std::int8_t(rowSlots()));
    out.push_back(r);
}

// Call it once per reply, since each call uses up one of the noSlotsCount faulty answers.
// Otherwise 4 waiting positions leave 6 slots; the row under the laser has already left the queue.
int PrintEngine::rowSlots()
{
    if (m_faults.noSlotsAtRow >= 0 && !m_noSlotsFired && m_rowsDone >= m_faults.noSlotsAtRow) {
        m_noSlotsFired = true;
        m_noSlotsLeft = m_faults.noSlotsCount;
    }
    if (m_noSlotsLeft > 0) {
        --m_noSlotsLeft;
        return std::clamp(m_faults.noSlotsValue, -128, 0);
    }
    return kPrintRowQueue - int(m_queue.size());
}

std::uint16_t PrintEngine::stepPeriod(std::uint8_t xModeId) const
{
    // In stepper mode the speed word is a step period already; otherwise it is the step
    // rate in steps per microsecond times 65535.
    if (xModeId == 3)
        return m_speed;
    if (m_speed == 0)
        return 0;
    // A speed word of 655 gives 65535 / 655 = 100.05, so a period of 100 microseconds.
    return std::uint16_t(std::clamp<long>(std::lround(65535.0 / m_speed), 1, 65535));
}

// Judges the request against the state before onData sees it and changes nothing. Zero means
// answer at once.
double PrintEngine::waitMs(const Report &rq, double now) const
{
    if (!m_running || rq[1] != cmd::PrintData)
        return 0;
    const std::int64_t needed = m_job.rowBits * m_job.start.rows;
    // Data beyond the job's end counts as takeable too, because onData notes it without needing
    // FIFO room.
    const bool takesChunk =
        rq[printdata::NoData] == 0 && (m_bitsReceived >= needed || int(m_fifo.size()) < kPrintFifoChunks);
    const bool takesRow = rq[printdata::NewRow] == 1;
    if (takesChunk || takesRow || m_rowsDone >= m_job.start.rows)
        return 0;
    // At 20 rows per second a row begun at 1000 ends at 1050, so a request at 1030 waits 20 ms.
    if (m_rowBusy)
        return std::max(0.0, m_rowDoneAt - now);
    if (rowReady())
        return 0;
    return kIdleMs;
}

// --- exposure -----------------------------------------------------------------------------------

std::int64_t PrintEngine::fifoBits() const
{
    return std::int64_t(m_fifo.size()) * kChunkBits - m_bitPos;
}

bool PrintEngine::rowReady() const
{
    if (m_queue.empty() || m_rowsDone + (m_rowBusy ? 1 : 0) >= m_job.start.rows)
        return false;
    // Once the stream has ended, a row may start with too few bits; startRow then reports it as
    // short.
    return fifoBits() >= m_job.rowBits || m_streamEnded;
}

// Runs the exposure up to now, through as many rows as fit.
void PrintEngine::advance(double now)
{
    while (m_running) {
        if (m_rowBusy) {
            if (m_rowDoneAt > now)
                return;
            finishRow();
            if (rowReady()) {
                // The next row starts when the last one ended, not at now, so late calls do not
                // slow the pace. At 50 ms per row begun at 0, a call at 120 finishes two rows and
                // leaves the third running until 150.
                startRow(m_rowDoneAt);
                continue;
            }
            // Noted once per gap, as startRow clears the flag. Waiting for the first row is not an
            // underrun, because this point is reached only after a finished row.
            if (m_rowsPerSecond > 0 && m_rowsDone < m_job.start.rows && !m_underrun) {
                m_underrun = true;
                anomaly("underrun", m_queue.empty() ? "no row position" : "too few bits for the next row");
            }
            return;
        }
        if (!rowReady())
            return;
        startRow(now);
    }
}

// Takes one row's bits and its position; the queue must not be empty, which rowReady ensures. Bits
// are consumed even when no picture is kept, or the next row would start at the wrong place. With
// 500 bits per row, the first uses chunk 0 and 148 bits of chunk 1, where the second begins.
void PrintEngine::startRow(double at)
{
    const std::int64_t n = m_job.rowBits;
    std::vector<std::uint8_t> row(m_keepPicture ? std::size_t((n + 7) / 8) : 0, 0);
    std::int64_t got = 0;
    for (; got < n && !m_fifo.empty(); ++got) {
        const auto &c = m_fifo.front();
        if (m_keepPicture && ((c[std::size_t(m_bitPos >> 3)] >> (m_bitPos & 7)) & 1))
            row[std::size_t(got >> 3)] |= std::uint8_t(1u << (got & 7));
        if (++m_bitPos == kChunkBits) {
            m_fifo.pop_front();
            m_bitPos = 0;
        }
    }
    if (got < n)
        anomaly("short-row", std::to_string(got) + " of " + std::to_string(n) + " bits");
    // The picture gets the row here, but rowY only in finishRow, so the picture is one row ahead
    // while a row is under the laser.
    if (m_keepPicture)
        m_picture.exposed.push_back(std::move(row));
    m_busyY = m_queue.front();
    m_queue.pop_front();
    m_rowBusy = true;
    m_underrun = false;
    // Without a pace the row ends at its start time, and the loop in advance finishes it in the
    // same call.
    m_rowDoneAt = at + (m_rowsPerSecond > 0 ? 1000.0 / m_rowsPerSecond : 0.0);
}

void PrintEngine::finishRow()
{
    m_rowBusy = false;
    m_job.rowY.push_back(m_busyY);
    ++m_rowsDone;
}

void PrintEngine::connectionLost(double now)
{
    if (m_running)
        endJob("connection lost", -1, now);
}

// --- after the job ------------------------------------------------------------------------------

void PrintEngine::noteReport(const Report &rq, double now)
{
    // The window closes once X and Y have each had a report with move flag 1, after 64 reports, or
    // when a new job starts.
    if (!m_afterOpen || m_running || !m_haveJob)
        return;
    PrintAfterReport a;
    a.ms = now - m_job.endMs;
    a.code = rq[1];
    if (a.code == cmd::SetLaser) {
        a.value = GetI16(rq, setlaser::Pwm);
    } else if (a.code == cmd::SetX) {
        a.value = GetI32(rq, setx::Target);
        a.move = rq[setx::Move];
        m_afterX = m_afterX || a.move == 1;
    } else if (a.code == cmd::SetY) {
        a.value = GetI32(rq, sety::Target);
        a.move = rq[sety::Move];
        m_afterY = m_afterY || a.move == 1;
    } else {
        return;
    }
    m_job.after.push_back(a);
    if ((m_afterX && m_afterY) || m_job.after.size() >= kMaxAfterReports)
        m_afterOpen = false;
    m_recordChanged = true;
}

// --- access -------------------------------------------------------------------------------------

bool PrintEngine::takeLinkDrop()
{
    return std::exchange(m_linkDrop, false);
}
bool PrintEngine::takeRecordChanged()
{
    return std::exchange(m_recordChanged, false);
}
// The flag is raised when the exchange is reset and when a job ends, not for each exposed row.
bool PrintEngine::takePictureChanged()
{
    return std::exchange(m_pictureChanged, false);
}

PrintState PrintEngine::state() const
{
    PrintState s;
    s.running = m_running;
    // The current job is not in m_done while m_haveJob is set, so no job is counted twice.
    s.jobs = int(m_done.size()) + (m_haveJob ? 1 : 0);
    s.rowsDone = m_rowsDone;
    s.fifoChunks = int(m_fifo.size());
    s.queuedRows = int(m_queue.size());
    s.streamEnded = m_streamEnded;
    if (m_haveJob)
        s.job = m_job;
    else if (!m_done.empty())
        s.job = m_done.back();
    return s;
}

std::vector<PrintJobRecord> PrintEngine::jobs() const
{
    // Jobs are archived in start order, so job number k stands at index k - 1.
    std::vector<PrintJobRecord> all = m_done;
    if (m_haveJob)
        all.push_back(m_job);
    return all;
}

} // namespace zrmsim
