/*
 * Drives one print from the start report to the carriage's return and computes the figures shown
 * meanwhile. Start checks the image, fills the row table and sends the start report; then the
 * controller sets the pace, with handleData answering its requests with pixel chunks and row
 * positions. An end status leads to End, which switches the laser off and runs the return in timed
 * steps up to finish. m_phase decides which calls and reports are accepted, and m_job, raised when
 * a job starts, ends or loses its port, makes older timers do nothing.
 */
#include "PrintJob.h"

#include "AxisScales.h"
#include "Format.h"
#include "McuCommands.h"
#include "Round.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrm
{

namespace
{

constexpr int kEndStepMs = 200;     // between laser off, the X return and the Y return
constexpr int kStopAnswerMs = 5000; // a stop left unanswered this long may be sent again

QString hms(double seconds, const char *pattern)
{
    // The negated test also catches NaN, and the cap below keeps the cast within int64. The
    // fraction is cut: 3725.9 gives 1, 2 and 5, shown as 01:02:05.
    if (!(seconds > 0))
        seconds = 0;
    const auto total = std::int64_t(std::min(seconds, 9.0e15));
    return Format(QString::fromUtf8(pattern), {total / 3600, (total / 60) % 60, total % 60});
}

} // namespace

QString FormatElapsed(double seconds)
{
    return hms(seconds, "%.2d:%.2d:%.2d");
}

QString PrintStatusKey(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Print_completed_successfully");
    case 2:
        return QStringLiteral("General_print_error");
    case 3:
        return QStringLiteral("Print_canceled_by_user");
    case 4:
        return QStringLiteral("Y_axis_positioning_error");
    case 5:
        return QStringLiteral("X_axis_positioning_error");
    case 8:
        return QStringLiteral("Print_interrupted_USB_disconnected");
    // 6, 7 and values outside the list share this key, the only one whose text takes the number
    // (see PrintStatusText).
    default:
        return QStringLiteral("Unknown_error_d");
    }
}

QString PrintStatusText(int status, const std::function<QString(const QString &)> &lookup)
{
    const QString key = PrintStatusKey(status);
    const QString text = lookup ? lookup(key) : key;
    if (key == QLatin1String("Unknown_error_d"))
        return Format(text, {status});
    return text;
}

// --- speed statistics ------------------------------------------------------------

void TSpeedStats::Update(int stepPeriod, double stepsPerMm)
{
    if (!(stepsPerMm > 0))
        return; // no resolution: a sample would divide by it
    // A period of 0 counts as 1 to avoid dividing by zero. With a period of 500 and 20 steps per
    // mm the sample is 1000000 / 500 / 20 = 100.
    const double period = stepPeriod == 0 ? 1.0 : double(stepPeriod);
    const auto sample = std::int32_t(Round(std::fabs(1000000.0 / period / stepsPerMm)));
    m_sum = m_sum - m_ring[std::size_t(m_index)] + sample;
    m_ring[std::size_t(m_index)] = sample;
    m_count = std::min(10, m_count + 1);
    m_index = (m_index + 1) % 10;
}

double TSpeedStats::Average() const
{
    if (m_count == 0)
        return 0;
    const double mean = m_sum / m_count;
    return mean > 2.0 ? mean : 0.0;
}

// --- remaining time ---------------------------------------------------------------

TRemainingEstimate TRemainingEstimator::Tick(double now, double startTime, int position, int maximum)
{
    const double e = now - startTime;
    const double dt = now - m_lastTime;
    // A rate needs an earlier tick and time passed since. Ticks without new rows add nothing, so a
    // pause does not pull the recent mean down. The ring therefore fills at the pace at which Tick
    // is called.
    if (dt > 0 && m_lastTime > 0) {
        const double r = (position - m_lastRow) / dt;
        if (r > 0) {
            m_ring[std::size_t(m_index)] = r;
            m_index = (m_index + 1) % int(m_ring.size());
        }
    }
    m_lastRow = position;
    m_lastTime = now;

    TRemainingEstimate out;
    if (e < 3)
        return out;
    double sum = 0;
    int n = 0;
    for (double r : m_ring)
        if (r > 0) {
            sum += r;
            ++n;
        }
    const double recent = n > 0 ? sum / n : 0.0;
    const double overall = e > 0 && position > 0 ? position / e : 0.0;
    // At least 11 positive rates are needed before a figure is given.
    if (n <= 10 || !(sum > 0))
        return out;
    double rate = 0;
    // Before 10 seconds only the overall rate counts. Later both are blended, unless they differ
    // by more than half of the larger one: recent 8 and overall 10 rows a second give 0.7 * 8 +
    // 0.3 * 10 = 8.6, while recent 4 and overall 10 (d = 0.6) give the slower 4.
    if (e < 10) {
        rate = overall;
    } else if (overall > 0 && recent > 0) {
        const double d = std::fabs(recent - overall) / std::max(recent, overall);
        rate = d > 0.5 ? std::min(recent, overall) : 0.7 * recent + 0.3 * overall;
    } else if (overall > 0) {
        rate = overall;
    } else if (recent > 0) {
        rate = recent;
    }
    if (!(rate > 0)) {
        out.kind = TRemainingEstimate::Unknown;
        return out;
    }
    out.kind = TRemainingEstimate::Estimate;
    // At 8.6 rows a second, 140 of 1000 rows done leave 860 / 8.6 = 100 seconds.
    out.seconds = (maximum - position) / rate;
    out.early = e < 10;
    return out;
}

QString TRemainingEstimator::Text(const TRemainingEstimate &e,
                                  const std::function<QString(const QString &)> &lookup)
{
    switch (e.kind) {
    case TRemainingEstimate::Calculating: {
        const QString key = QStringLiteral("Calculation__");
        return lookup ? lookup(key) : key;
    }
    case TRemainingEstimate::Unknown:
        return QStringLiteral("--:--:--");
    case TRemainingEstimate::Estimate:
        break;
    }
    return hms(e.seconds, e.early ? "≈%.2d:%.2d:%.2d" : "~%.2d:%.2d:%.2d");
}

// --- start report -------------------------------------------------------------------

int PrintScaleByte(double scaleImage)
{
    // Below 1 and for NaN the byte is 1; PrintStreamRowBits covers scales between 0 and 1 by
    // repeating pixels instead. 2.4 gives 2, and 300 is capped at 255.
    if (!(scaleImage >= 1.0))
        return 1;
    return int(std::min<std::int64_t>(255, Round(scaleImage)));
}

std::int64_t PrintStreamRowBits(int width, double scaleImage)
{
    int repeat = 1;
    // A scale of 0.25 counts each pixel 4 times, so a width of 1000 gives 4000 bits; from 1
    // upwards pixels count once.
    if (std::isfinite(scaleImage) && scaleImage > 0 && scaleImage < 1)
        repeat = int(std::min<std::int64_t>(TImagePrinter::MaxPixelRepeat, Round(1.0 / scaleImage)));
    return std::int64_t(width) * std::max(1, repeat);
}

TPrintRefusal CheckPrintImage(const QImage &image, const TMarkerSet &markers)
{
    if (image.isNull() || image.height() <= 0 || image.width() <= 0)
        return TPrintRefusal::NoRows;
    if (!markers.IsTransformed)
        return TPrintRefusal::NotTransformed;
    // The width field times the scale byte must equal the bits streamed per row, exactly. At scale
    // 2 a width of 1000 passes (500 * 2), but 1001 gives Round(500.5) = 500, so 1000 against 1001,
    // and is refused.
    const std::int64_t field =
        std::int64_t(markers.GetImageWidth(image.width())) * PrintScaleByte(markers.ScaleImage);
    if (field != PrintStreamRowBits(image.width(), markers.ScaleImage))
        return TPrintRefusal::RowMismatch;
    return TPrintRefusal::None;
}

// Only fills the report; Start sends it. The start position is that of pixel 0 in laser
// coordinates. The width goes out in machine units, while Rows is the plain image height and so
// matches the length of the row table.
void FillStartReport(TMcuReport &r, const QImage &image, const TMarkerSet &markers,
                     const TPrintStartSettings &s)
{
    r.PutU8(0, 0);
    r.SetCommand(Cmd::PRINT_CONTROL);
    r.PutI16(PrintControl::Pwm, std::int16_t(s.laserPwm));
    r.PutI32(PrintControl::StartX, markers.GetLazerX(0));
    r.PutI32(PrintControl::StartY, markers.GetLazerY(0));
    r.PutI32(PrintControl::Width, markers.GetImageWidth(image.width()));
    r.PutI32(PrintControl::RunUp, s.runUp);
    r.PutU8(PrintControl::Status, PrintControl::StatusStart);
    r.PutU8(PrintControl::Scale, std::uint8_t(PrintScaleByte(markers.ScaleImage)));
    r.PutI32(PrintControl::Rows, image.height());
    r.PutU16(PrintControl::PowerLimit, std::uint16_t(s.powerLimit * 5));
    r.PutU16(PrintControl::Speed, std::uint16_t(s.speedWord));
    // Clamped first, since the cast alone would turn 256 into 0.
    r.PutU8(PrintControl::KP, std::uint8_t(std::clamp(s.kp, 0, 255)));
    r.PutU8(PrintControl::KI, std::uint8_t(std::clamp(s.ki, 0, 255)));
}

QRect PrintProgressBand(int width, int height, int rows)
{
    // rows counts from the bottom, QRect from the top: 30 of 100 rows give a band starting at y =
    // 70.
    rows = std::clamp(rows, 0, std::max(0, height));
    if (rows == 0 || width <= 0)
        return QRect();
    return QRect(0, height - rows, width, rows);
}

// --- the job --------------------------------------------------------------------------

TPrintJob::TPrintJob() = default;
TPrintJob::~TPrintJob() = default;

void TPrintJob::SetPort(TPrintJobPort *port)
{
    m_port = port;
    if (!port) {
        // Nothing can finish a job without its window: back to idle.
        m_phase = TPhase::Idle;
        // Timers still pending compare this number and so do nothing when they fire.
        ++m_job;
    }
}

void TPrintJob::CreateImagePrinter(const QImage &image)
{
    m_printer = std::make_unique<TImagePrinter>(image);
}

void TPrintJob::FreeImagePrinter()
{
    // Kept during a job, as preparePrintBuffer still draws chunks from it; Start makes a new one
    // when none is left.
    if (m_phase == TPhase::Idle)
        m_printer.reset();
}

// Gives the port's one report for a command code, by reference: what one method writes here,
// another reads back later. Neither m_port nor Buffers() is checked, so both must be present.
TMcuReport &TPrintJob::buffer(std::uint8_t code)
{
    return (*m_port->Buffers())[code];
}

TPrintRefusal TPrintJob::Start(const QImage &image, const TMarkerSet &markers,
                               const TPrintStartSettings &settings)
{
    if (!m_port)
        return TPrintRefusal::Offline; // no window to say it in
    const auto refuse = [this](TPrintRefusal why, std::initializer_list<QString> lines) {
        m_port->ShowLog();
        for (const QString &line : lines)
            m_port->Log(line);
        m_port->SetLogCloseEnabled(true);
        return why;
    };
    TPrintJobPort &p = *m_port;
    if (IsPrinting())
        return refuse(TPrintRefusal::AlreadyRunning,
                      {p.Text(QStringLiteral("Print_process_already_running")),
                       p.Text(QStringLiteral("Wait_for_current_print_or_stop"))});
    // Without the link's report buffers there is no controller to print on either.
    if (!p.Buffers() || !p.Online())
        return refuse(TPrintRefusal::Offline, {p.Text(QStringLiteral("Error_controller_not_connected")),
                                               p.Text(QStringLiteral("Connect_controller_before_printing"))});
    switch (CheckPrintImage(image, markers)) {
    case TPrintRefusal::NoRows:
        return refuse(TPrintRefusal::NoRows, {p.Text(QStringLiteral("Print_image_has_no_rows"))});
    case TPrintRefusal::NotTransformed:
        return refuse(TPrintRefusal::NotTransformed,
                      {p.Text(QStringLiteral("Print_markers_not_transformed"))});
    case TPrintRefusal::RowMismatch:
        return refuse(TPrintRefusal::RowMismatch,
                      {Format(p.Text(QStringLiteral("Print_row_width_mismatch_d_d_d")),
                              {PrintStreamRowBits(image.width(), markers.ScaleImage),
                               markers.GetImageWidth(image.width()), PrintScaleByte(markers.ScaleImage)})});
    default:
        break;
    }

    const int h = image.height();
    // The laser Y of every image row is worked out once, so answers during the print are mere
    // lookups and later marker changes do not affect the running job.
    m_rowTable.resize(std::size_t(h));
    for (int i = 0; i < h; ++i)
        m_rowTable[std::size_t(i)] = markers.GetLazerY(i);
    m_rowIndex = 0;
    m_rowCount = std::uint32_t(h);
    m_currentRow = 0;
    m_rowSlots = 0;
    if (!m_printer)
        m_printer = std::make_unique<TImagePrinter>();
    m_printer->Reset(image);
    m_printer->SetScale(markers.ScaleImage);

    // OnPrintStart.
    m_port->LaserOnForPrint();
    m_startTime = p.Now();
    m_startX = buffer(Cmd::SET_X).GetI32(SetX::Position);
    m_startY = buffer(Cmd::SET_Y).GetI32(SetY::Position);
    m_prefetchValid = false;
    m_chunkValid = false;
    m_stopPending = false;
    m_estimator.Reset();
    ++m_job;
    // Set before the report goes out, since HandleReport drops the controller's answer while the
    // phase is Idle.
    m_phase = TPhase::Started;
    p.JobStarting(h);

    TMcuReport &control = buffer(Cmd::PRINT_CONTROL);
    FillStartReport(control, image, markers, settings);
    p.Send(control);
    return TPrintRefusal::None;
}

// Sends the stop but does not end the job: that happens when the controller's status reaches End.
// If none has come after kStopAnswerMs, the timer lets the user ask again, while the phase stays
// StopRequested.
bool TPrintJob::RequestStop()
{
    if (!m_port || m_stopPending || m_phase == TPhase::Idle || m_phase == TPhase::Ending)
        return false;
    TMcuReport &control = buffer(Cmd::PRINT_CONTROL);
    // handleData looks at this same byte, so writing it also ends the answering of data requests.
    control.PutU8(PrintControl::Status, PrintControl::StatusStop);
    control.SetCommand(Cmd::PRINT_CONTROL);
    m_port->Send(control);
    m_port->ShowLog();
    m_port->Log(m_port->Text(QStringLiteral("Sending_stop_print_command")));
    m_port->SetLogCloseEnabled(false);
    m_phase = TPhase::StopRequested;
    m_stopPending = true;
    const std::uint64_t job = m_job;
    m_port->After(kStopAnswerMs, [this, job] {
        if (job != m_job || !m_stopPending || !m_port)
            return;
        m_stopPending = false;
        m_port->SetLogCloseEnabled(true);
        m_port->StopAvailable();
    });
    return true;
}

// Sends stop and laser off at once and leaves the phase alone; the job becomes idle later, through
// a status report or SetPort(nullptr).
void TPrintJob::FormClosing()
{
    if (!m_port || m_phase == TPhase::Idle || m_phase == TPhase::Ending || !m_port->Online())
        return;
    TMcuReport &control = buffer(Cmd::PRINT_CONTROL);
    control.PutU8(PrintControl::Status, PrintControl::StatusStop);
    control.SetCommand(Cmd::PRINT_CONTROL);
    m_port->Send(control);
    m_port->SendLaserOff();
}

void TPrintJob::HandlePrintReport(TMachineLink &, const TMcuReport &report)
{
    HandleReport(report);
}

void TPrintJob::HandleReport(const TMcuReport &report)
{
    // Only a running job takes the controller's print reports: a stray status
    // would otherwise end a job that is not there, a stray request read rows of
    // no table.
    if (!m_port || !m_port->Buffers() || m_phase == TPhase::Idle || m_phase == TPhase::Ending)
        return;
    if (report.Command() == Cmd::PRINT_CONTROL)
        handleControl(report);
    else if (report.Command() == Cmd::PRINT_DATA)
        handleData();
}

// Keeps one chunk ready ahead of the next request. On failure the old bytes stay in m_prefetch and
// only the flag changes.
void TPrintJob::preparePrintBuffer()
{
    if (m_printer && m_printer->FillBuffer(int(PrintData::ChunkSize))) {
        std::memcpy(m_prefetch.data(), m_printer->Buffer().data(), PrintData::ChunkSize);
        m_prefetchValid = true;
    } else {
        m_prefetchValid = false;
    }
}

void TPrintJob::handleControl(const TMcuReport &report)
{
    const std::uint8_t status = report.GetU8(PrintControl::Status);
    // The controller's go-ahead, also after a stop: the image is then streamed from its beginning
    // again. The first chunk is copied out before the second is fetched, because both pass through
    // m_prefetch.
    if (status == PrintControl::StatusStart) {
        m_estimator.Reset();
        if (m_printer)
            m_printer->Reset();
        m_prefetchValid = false;
        preparePrintBuffer();
        TMcuReport &data = buffer(Cmd::PRINT_DATA);
        std::memcpy(data.data() + PrintData::Chunk, m_prefetch.data(), PrintData::ChunkSize);
        m_prefetchValid = false;
        preparePrintBuffer();
        m_rowIndex = 0;
        if (!m_rowTable.empty()) {
            data.PutI32(PrintData::RowY, m_rowTable[0]);
            data.PutU8(PrintData::RowSlots, 1);
            m_rowIndex = 1;
        } else {
            data.PutU8(PrintData::RowSlots, 0);
        }
        data.PutU16(PrintData::Speed, std::uint16_t(m_port->SpeedWord()));
        data.PutI16(PrintData::Pwm, std::int16_t(m_port->LaserPwm()));
        m_chunkValid = true;
        data.PutU8(PrintData::Resend, 0);
        data.SetCommand(Cmd::PRINT_DATA);
        // A restart after a stop: the job runs again, and so may be stopped again.
        const bool stopped = m_phase == TPhase::StopRequested;
        m_phase = TPhase::Running;
        m_stopPending = false;
        m_port->Send(data);
        if (stopped) {
            m_port->SetLogCloseEnabled(true);
            m_port->StopAvailable();
        }
        return;
    }
    End(status);
}

void TPrintJob::handleData()
{
    TMcuReport &data = buffer(Cmd::PRINT_DATA);
    // The answer is built in place over the request, so the controller's Resend, RowSlots and
    // Speed must be read before they are overwritten. Resend 0 asks for the next chunk; otherwise
    // the chunk, its flag and the prefetch stay as they are for another try.
    if (data.GetU8(PrintData::Resend) == 0) {
        std::memcpy(data.data() + PrintData::Chunk, m_prefetch.data(), PrintData::ChunkSize);
        m_chunkValid = m_prefetchValid;
        m_prefetchValid = false;
    }
    data.PutU8(PrintData::Resend, m_chunkValid ? 0 : 1);
    m_currentRow = data.GetI32(PrintData::RowsDone);
    // Signed, so 255 reads as -1 and, like 0, brings no new row.
    m_rowSlots = std::int8_t(data.GetU8(PrintData::RowSlots));
    if (m_rowIndex < m_rowCount) {
        if (m_rowSlots > 0) {
            data.PutI32(PrintData::RowY, m_rowTable[m_rowIndex]);
            ++m_rowIndex;
            data.PutU8(PrintData::RowSlots, 1);
        } else {
            // The row sent last again; before the first row byte 8 stays as it came.
            if (m_rowIndex > 0)
                data.PutI32(PrintData::RowY, m_rowTable[m_rowIndex - 1]);
            data.PutU8(PrintData::RowSlots, 0);
        }
    } else {
        data.PutU8(PrintData::RowSlots, 0);
    }
    m_speed.Update(data.GetU16(PrintData::Speed), StepsPerMmX);
    data.PutI16(PrintData::Pwm, std::int16_t(m_port->LaserPwm()));
    data.PutU16(PrintData::Speed, std::uint16_t(m_port->SpeedWord()));
    data.SetCommand(Cmd::PRINT_DATA);
    if (buffer(Cmd::PRINT_CONTROL).GetU8(PrintControl::Status) != 0)
        return; // an end status came or a stop was asked for: no more answers
    m_port->Send(data);
    // Fetched only after sending, so the controller does not wait for the image work; after a
    // resend the prefetched chunk is still there.
    if (!m_prefetchValid)
        preparePrintBuffer();
}

void TPrintJob::End(int status)
{
    if (!m_port || !m_port->Buffers() || m_phase == TPhase::Idle || m_phase == TPhase::Ending)
        return;
    TPrintJobPort &p = *m_port;
    // The new number voids a stop timeout still pending and identifies this ending to its own
    // timers.
    const std::uint64_t job = ++m_job;
    // Set before the port is called: from here on reports, stop requests and a second End are
    // turned away.
    m_phase = TPhase::Ending;
    m_stopPending = false;
    m_elapsed = FormatElapsed(p.Now() - m_startTime);
    // A completed job has done every row, also when its last request told one less.
    if (status == 1)
        m_currentRow = std::max(m_currentRow, int(m_rowCount));
    p.JobEnding();
    p.ShowLog();
    p.Log(PrintStatusText(status, [&p](const QString &key) { return p.Text(key); }));
    p.Log(Format(p.Text(QStringLiteral("Total_print_time_s")), {m_elapsed}));
    p.SendLaserOff();
    // The steps are chained timers, not sleeps: X moves after 200 ms and Y after about 400, and
    // each step checks again that the job and the connection still stand. If the connection is
    // gone at the first step, the Y step is skipped.
    p.After(kEndStepMs, [this, job] {
        if (job != m_job || !m_port)
            return;
        if (!m_port->Online()) {
            m_port->Log(m_port->Text(QStringLiteral("Cannot_return_carriage_device_disconnected")));
            finish(job);
            return;
        }
        TMcuReport &x = buffer(Cmd::SET_X);
        x.PutI32(SetX::Target, m_startX);
        x.PutU8(SetX::Move, 1);
        x.SetCommand(Cmd::SET_X);
        m_port->Send(x);
        m_port->After(kEndStepMs, [this, job] { returnCarriageY(job); });
    });
}

void TPrintJob::returnCarriageY(std::uint64_t job)
{
    if (job != m_job || !m_port)
        return;
    if (m_port->Online()) {
        TMcuReport &y = buffer(Cmd::SET_Y);
        y.PutI32(SetY::Target, m_startY);
        y.PutU8(SetY::Move, 1);
        y.SetCommand(Cmd::SET_Y);
        m_port->Send(y);
        m_port->Log(m_port->Text(QStringLiteral("Carriage_returned_to_home_position")));
    } else {
        m_port->Log(m_port->Text(QStringLiteral("Cannot_return_carriage_device_disconnected")));
    }
    finish(job);
}

void TPrintJob::finish(std::uint64_t job)
{
    if (job != m_job || !m_port)
        return;
    const bool online = m_port->Online();
    m_currentRow = 0;
    TMcuReport &data = buffer(Cmd::PRINT_DATA);
    // Leftovers of the job are cleared because Tick reads Fifo from this buffer even when nothing
    // prints.
    data.PutU8(PrintData::Fifo, 0);
    data.PutU8(PrintData::Resend, 0);
    data.PutI32(PrintData::RowsDone, 0);
    // Idle comes before JobEnded, so the printer can be freed from there; FreeImagePrinter does
    // nothing in other phases.
    m_phase = TPhase::Idle;
    m_port->JobEnded(online, m_elapsed);
    m_port->Log(QStringLiteral("-----"));
    m_port->SetLogCloseEnabled(true);
}

TPrintJobInfo TPrintJob::Tick(int progressMax)
{
    TPrintJobInfo info;
    info.averageSpeed = m_speed.Average();
    info.currentRow = m_currentRow;
    info.printing = IsPrinting();
    if (m_port && m_port->Buffers())
        info.fifo = buffer(Cmd::PRINT_DATA).GetU8(PrintData::Fifo);
    info.rowQueue = kPrintRowQueueMax - m_rowSlots;
    if (!info.printing || !m_port)
        return info;
    const double now = m_port->Now();
    info.elapsed = FormatElapsed(now - m_startTime);
    // Clamped, so a row count beyond progressMax does not yield a negative time left.
    const int position = std::clamp(m_currentRow, 0, std::max(0, progressMax));
    const TRemainingEstimate e = m_estimator.Tick(now, m_startTime, position, progressMax);
    TPrintJobPort *p = m_port;
    info.remaining = TRemainingEstimator::Text(e, [p](const QString &key) { return p->Text(key); });
    return info;
}

void TPrintJob::UpdatePositionsInfo(TMachineLink &)
{
    if (OnPositionsInfo)
        OnPositionsInfo();
}

void TPrintJob::UpdateSpeed(TMachineLink &, std::uint16_t stepPeriod)
{
    // Feeds the same ring as handleData, so the average mixes samples from both sources.
    m_speed.Update(stepPeriod, StepsPerMmX);
}

} // namespace zrm
