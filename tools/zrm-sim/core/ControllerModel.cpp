/*
 * Simulates a controller that is driven by fixed-size reports, keeping its axes, flash, tuning
 * tables and print unit in memory. A report enters through handle(), which first brings the motion
 * up to the clock, then picks a handler by the command byte; the handler changes the state and may
 * append replies. Motion has no thread of its own: positions move on when a call such as handle(),
 * state() or position() asks for them. The shared state is guarded by m_mutex, and methods ending
 * in Locked expect it to be held. Restarts, notes and link drops are kept until the caller takes
 * them.
 */
#include "ControllerModel.h"

#include "PrintOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zrmsim {

// Codes without a name come back as two-digit hex, so 0x7F gives "0x7F" and a log line still
// identifies the report.
std::string CommandName(std::uint8_t code)
{
    switch (code) {
    case cmd::SetLaser: return "SET_LASER";
    case cmd::DeviceData: return "DEVICE_DATA";
    case cmd::GetInfo: return "GET_INFO";
    case cmd::FlashErase: return "FLASH_ERASE";
    case cmd::FlashWrite: return "FLASH_WRITE";
    case cmd::SpeedTest: return "SPEED_TEST";
    case cmd::StartBoot: return "START_BOOT";
    case cmd::TrackData: return "TRACK_DATA";
    case cmd::ResetMk: return "RESET_MK";
    case cmd::UsbTuningY: return "USB_TUNING_Y";
    case cmd::PrintData: return "PRINT_DATA";
    case cmd::PrintControl: return "PRINT_CONTROL";
    case cmd::SetX: return "SET_X";
    case cmd::SetY: return "SET_Y";
    case cmd::SetParam: return "SET_PARAM";
    case cmd::UsbTuningX: return "USB_TUNING_X";
    default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", code);
        return buf;
    }
    }
}

// Writes two lowercase digits per byte, high half first: 0x3A becomes "3a". The result has twice
// kReportSize characters.
std::string ToHex(const Report &r)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(kReportSize * 2);
    for (std::uint8_t b : r) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// Converts without the undefined behaviour of casting an out-of-range double. NaN gives 0, values
// beyond either end (infinities included) stick to that end, and ties go to the even neighbour by
// default: 2.5 gives 2, 3.5 gives 4.
std::int32_t RoundToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    const double r = std::nearbyint(v);
    if (r >= 2147483647.0)
        return 2147483647;
    // The smallest value is spelled as a subtraction because 2147483648 does not fit an int, so
    // negating that literal would not give an int.
    if (r <= -2147483648.0)
        return -2147483647 - 1;
    return std::int32_t(r);
}

// The list is built on the first call and lives as long as the program, so references into it stay
// valid. ModelConfig takes its default signatures from the first entry, so a new preset belongs
// further down unless the default is meant to change.
const std::vector<ChipPreset> &ChipPresets()
{
    // Chip code, then the three board words, for the application and the boot loader.
    static const std::vector<ChipPreset> presets = {
        {"F103",
         {0x10300000, 0x244F9766, 0x884016F2, 0x0C4F36FA},
         {0x10300000, 0x7AE58357, 0x58D8422B, 0xF940ACB1}},
        {"G431",
         {0x43100000, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978},
         {0x43100000, 0x5E6F7788, 0x99AABBCC, 0xDDEEFF01}},
        {"G431ALT",
         {0x431A0000, 0x0FEDCBA9, 0x88776655, 0x44332211},
         {0x431A0000, 0xA1B2C3D4, 0x55667788, 0x90ABCDEF}},
        {"F401",
         {0x40100000, 0xE8B2F671, 0x13AD5C4F, 0x9F4278BC},
         {0x40100000, 0x7C19A2F3, 0x4B5E8D61, 0xC2FA93D7}},
        {"F411",
         {0x41100000, 0xF6D13925, 0x0B97AC8E, 0xCD42F5A3},
         {0x41100000, 0x52AB83E1, 0x8C74D2F9, 0x1A36E4B7}},
        {"unknown", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    return presets;
}

// Compares whole names without regard to case, so "g431alt" finds G431ALT but "G43" finds nothing
// and gives nullopt. The result is a copy the caller may alter.
std::optional<ChipPreset> FindChipPreset(const std::string &name)
{
    for (const ChipPreset &p : ChipPresets()) {
        std::string a = p.name, b = name;
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        if (a == b)
            return p;
    }
    return std::nullopt;
}

ModelConfig::ModelConfig()
{
    const ChipPreset &f103 = ChipPresets().front();
    appSignature = f103.app;
    bootSignature = f103.boot;
}

namespace {
double SteadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

// An empty clock is replaced by the steady clock in milliseconds; a caller can pass its own to
// control how time passes. The handlers bound below hold this object's address, so they would
// still act on the old object if it were copied or moved.
ControllerModel::ControllerModel(ModelConfig config, Clock clock)
    : m_config(std::move(config)), m_clock(clock ? std::move(clock) : Clock(SteadyMs))
{
    // The first advance measures from here, so time before construction moves nothing.
    m_lastMs = m_clock();
    m_x.pos = m_x.target = m_config.startX;
    m_x.min = m_config.xMin;
    m_x.max = m_config.xMax;
    m_y.pos = m_y.target = m_config.startY;
    m_y.min = m_config.yMin;
    m_y.max = m_config.yMax;
    m_rec.mode = m_config.mode;
    m_flash = m_config.flash;
    // An image from the configuration is taken as it is, tags included; the configured signatures
    // and versions go into the flash only when no image is given.
    if (m_flash.empty()) {
        m_flash.assign(kFlashSize, 0xFF);
        // A tag is four signature words followed by the version at offset 16, each stored low byte
        // first, the order flashU32 reads back. The word 0x10300000 is stored as 00 00 30 10.
        auto putTag = [this](std::uint32_t address, const Signature &sig, std::uint32_t version) {
            const std::size_t at = address - kFlashBase;
            for (int i = 0; i < 4; ++i)
                for (int b = 0; b < 4; ++b)
                    m_flash[at + 4 * std::size_t(i) + std::size_t(b)] = std::uint8_t(sig[std::size_t(i)] >> (8 * b));
            for (int b = 0; b < 4; ++b)
                m_flash[at + 16 + std::size_t(b)] = std::uint8_t(version >> (8 * b));
        };
        putTag(kAppTagAddress, m_config.appSignature, m_config.appVersion);
        putTag(kBootTagAddress, m_config.bootSignature, m_config.bootVersion);
    }
    // Brings a supplied image to the exact flash size: a short one is padded with erased bytes, a
    // long one is cut. Later reads and writes index by address and rely on this size.
    m_flash.resize(kFlashSize, 0xFF);

    auto bind = [this](void (ControllerModel::*fn)(const Report &, std::vector<Report> &)) {
        return [this, fn](const Report &rq, std::vector<Report> &out) { (this->*fn)(rq, out); };
    };
    m_handlers[cmd::GetInfo] = bind(&ControllerModel::onGetInfo);
    m_handlers[cmd::SetX] = bind(&ControllerModel::onSetX);
    m_handlers[cmd::SetY] = bind(&ControllerModel::onSetY);
    m_handlers[cmd::SetParam] = bind(&ControllerModel::onSetParam);
    m_handlers[cmd::SetLaser] = bind(&ControllerModel::onSetLaser);
    m_handlers[cmd::SpeedTest] = bind(&ControllerModel::onSpeedTest);
    m_handlers[cmd::TrackData] = bind(&ControllerModel::onTrackData);
    m_handlers[cmd::UsbTuningY] = bind(&ControllerModel::onTuning);
    m_handlers[cmd::UsbTuningX] = bind(&ControllerModel::onTuning);
    m_handlers[cmd::PrintControl] = bind(&ControllerModel::onPrintControl);
    m_handlers[cmd::PrintData] = bind(&ControllerModel::onPrintData);
    m_handlers[cmd::FlashErase] = bind(&ControllerModel::onFlashErase);
    m_handlers[cmd::FlashWrite] = bind(&ControllerModel::onFlashWrite);
    m_handlers[cmd::StartBoot] = bind(&ControllerModel::onRestart);
    m_handlers[cmd::ResetMk] = bind(&ControllerModel::onRestart);
    m_print.setRowsPerSecond(m_config.printRowsPerSecond);
}

// Returns the replies to one request, which may be none. Handlers run with m_mutex held, so one
// that calls a locking method of this object, such as state(), would try to lock it a second time.
std::vector<Report> ControllerModel::handle(const Report &request)
{
    std::vector<Report> out;
    std::lock_guard lock(m_mutex);
    // Motion must be current before the handler runs: replies report positions, and a new move or
    // jog has to start from where the axis is now. It also sets m_lastMs, which the handlers use
    // as the time of the request.
    advanceLocked();
    const std::uint8_t code = request[1];
    ++m_rec.received[code];
    // A code without a handler is still counted but gets no reply.
    if (m_handlers[code])
        m_handlers[code](request, out);
    if (!m_printPng.empty() || !m_printRecord.empty()) {
        const bool record = m_print.takeRecordChanged();
        // A changed picture is written here only while no print is running; the record does not
        // wait for that.
        const bool picture = m_print.takePictureChanged() && !m_print.running();
        if (record || picture)
            writePrintOutputLocked(record, picture);
    }
    return out;
}

// Tells how long a reply should be held back, without sleeping or moving the model on. Print data
// asks the print unit. Track data is spaced by trackSampleMs from the last sample: with 20 ms
// spacing, a sample at 1000 and the clock at 1005, the wait is 15 ms. Before the first sample, or
// when the spacing is zero or less, there is no wait.
double ControllerModel::replyWaitMs(const Report &request) const
{
    if (request[1] == cmd::PrintData) {
        std::lock_guard lock(m_mutex);
        return m_print.waitMs(request, m_clock());
    }
    if (request[1] != cmd::TrackData)
        return 0;
    std::lock_guard lock(m_mutex);
    if (!m_sampled || m_config.trackSampleMs <= 0)
        return 0;
    return std::max(0.0, m_lastSampleMs + m_config.trackSampleMs - m_clock());
}

// Stops what depends on the host still talking: jogs and tracking end where the carriage stands. A
// move to a target is left running, since its end is already known.
void ControllerModel::connectionLost()
{
    std::lock_guard lock(m_mutex);
    // Motion up to the moment of the loss has to be counted first, or the axes would stop at an
    // outdated position.
    advanceLocked();
    for (Axis *a : {&m_x, &m_y}) {
        if (a->jog != 0) {
            a->jog = 0;
            a->target = a->pos;
        }
    }
    if (m_tracking) {
        m_tracking = false;
        m_x.target = m_x.pos;
        m_x.moving = false;
    }
    m_trackerFlag = false;
    m_trackQueued = 0;
    m_rec.trackUnanswered = 0;
    m_print.connectionLost(m_lastMs);
    if (!m_printPng.empty() || !m_printRecord.empty())
        writePrintOutputLocked(m_print.takeRecordChanged(), m_print.takePictureChanged());
}

// Copies the running record and fills in what is kept outside it: axes, tracking, mode id and
// print state. It advances the motion first, so it is not a plain read.
ModelState ControllerModel::state()
{
    std::lock_guard lock(m_mutex);
    advanceLocked();
    ModelState s = m_rec;
    s.x = snapshot(m_x);
    s.y = snapshot(m_y);
    s.x.stepPeriod = periodOf(m_x.lastVelocity);
    s.y.stepPeriod = periodOf(m_y.lastVelocity);
    s.tracking = m_tracking;
    s.xModeId = m_xModeId;
    s.print = m_print.state();
    return s;
}

// Gives the place measured from the start of the coordinates, unaffected by zeroing. If an axis is
// zeroed at 500 and then moves to 20, its own position is 20 and this returns 520.
ControllerModel::Position ControllerModel::position()
{
    std::lock_guard lock(m_mutex);
    advanceLocked();
    return {m_x.zeroedAway + m_x.pos, m_y.zeroedAway + m_y.pos};
}

ModelConfig ControllerModel::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

// Replaces the handler for one code, built-in ones included. An empty handler leaves the code
// without a reply.
void ControllerModel::setHandler(std::uint8_t code, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[code] = std::move(handler);
}

void ControllerModel::setPrintFaults(const PrintFaults &faults)
{
    std::lock_guard lock(m_mutex);
    m_print.setFaults(faults);
}

PrintFaults ControllerModel::printFaults() const
{
    std::lock_guard lock(m_mutex);
    return m_print.faults();
}

std::vector<PrintJobRecord> ControllerModel::printJobs() const
{
    std::lock_guard lock(m_mutex);
    return m_print.jobs();
}

PrintPicture ControllerModel::printPicture() const
{
    std::lock_guard lock(m_mutex);
    return m_print.picture();
}

bool ControllerModel::takeLinkDrop()
{
    std::lock_guard lock(m_mutex);
    return m_print.takeLinkDrop();
}

// Hands out a pending restart delay once; a second call gives nullopt until another restart
// command arrives. Two restarts before a call leave just the later one.
std::optional<double> ControllerModel::takeRestart()
{
    std::lock_guard lock(m_mutex);
    std::optional<double> r = m_restart;
    m_restart.reset();
    return r;
}

// Swapping empties the stored list in the same locked step, so no note is returned twice or lost
// between reading and clearing.
std::vector<std::string> ControllerModel::takeNotes()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> notes;
    notes.swap(m_notes);
    return notes;
}

// The write number in the faults is compared with a running count of accepted writes, which is not
// reset here. Setting faults after 10 writes means that the next one is number 11.
void ControllerModel::setFlashFaults(const FlashFaults &faults)
{
    std::lock_guard lock(m_mutex);
    m_flashFaults = faults;
}

void ControllerModel::setTuningFaults(const TuningFaults &faults)
{
    std::lock_guard lock(m_mutex);
    m_tuningFaults = faults;
}

std::vector<std::uint8_t> ControllerModel::flash() const
{
    std::lock_guard lock(m_mutex);
    return m_flash;
}

// An empty path switches that output off. The error callback is called with m_mutex held, so it
// must not call back into locking methods of this object.
void ControllerModel::setPrintOutput(const std::string &pngPath, const std::string &recordPath,
                                     std::function<void(const std::string &)> onError)
{
    std::lock_guard lock(m_mutex);
    m_printPng = pngPath;
    m_printRecord = recordPath;
    m_printOutputError = std::move(onError);
}

void ControllerModel::writePrintOutput()
{
    std::lock_guard lock(m_mutex);
    // Clearing both change marks keeps the next handle() from writing the same content again.
    m_print.takeRecordChanged();
    m_print.takePictureChanged();
    // A session without a job leaves the files of the last one as they are, so
    // that the picture and the record still describe the same job.
    if (m_print.jobCount() > 0)
        writePrintOutputLocked(true, true);
}

void ControllerModel::writePrintOutputLocked(bool record, bool picture)
{
    std::string error;
    if (record && !m_printRecord.empty() && !WritePrintRecord(m_printRecord, m_print.jobs(), &error) &&
        m_printOutputError)
        m_printOutputError(error);
    if (picture && !m_printPng.empty() && !WritePrintPicture(m_printPng, m_print.picture(), &error) &&
        m_printOutputError)
        m_printOutputError(error);
}

// --- motion -------------------------------------------------------------------------------------

void ControllerModel::advanceLocked()
{
    const double now = m_clock();
    // A clock that steps back yields zero elapsed time, and m_lastMs keeps the later value, so
    // axes never run backwards and no stretch of time is counted twice.
    const double dt = std::max(0.0, now - m_lastMs) / 1000.0;
    m_lastMs = std::max(m_lastMs, now);
    // Tracking takes over the X axis completely, so its jog and move logic must not run in the
    // same step. Y moves on either way.
    if (m_tracking)
        advanceTracker(dt);
    else
        advanceAxis(m_x, dt, m_config.speedX, m_config.jogSpeedX);
    advanceAxis(m_y, dt, m_config.speedY, m_config.jogSpeedY);
}

// The axis' velocity right now (steps per second, signed), from what it is doing: a
// continuous jog that has not reached its limit, a move to a target, or nothing.
static double CurrentVelocity(double pos, double target, bool moving, int jog, double min, double max,
                              double moveSpeed, double jogSpeed)
{
    if (jog == 1)
        return pos < max ? jogSpeed : 0;
    if (jog == 2)
        return pos > min ? -jogSpeed : 0;
    if (moving && target != pos)
        return target > pos ? moveSpeed : -moveSpeed;
    return 0;
}

// Moves one axis by dt seconds. A jog has priority over a move and stops at the axis limits; a
// move is bounded by its target instead. With 1000 steps per second and dt 0.05 the step is 50, so
// a target 30 steps away is reached exactly rather than overshot.
void ControllerModel::advanceAxis(Axis &a, double dt, double moveSpeed, double jogSpeed)
{
    if (a.jog == 1) {
        if (a.pos < a.max)
            a.pos = std::min(a.pos + jogSpeed * dt, a.max);
        // The target follows a jog, so that when the jog ends there is no old target left to
        // travel to.
        a.target = a.pos;
    } else if (a.jog == 2) {
        if (a.pos > a.min)
            a.pos = std::max(a.pos - jogSpeed * dt, a.min);
        a.target = a.pos;
    } else if (a.moving) {
        const double d = a.target - a.pos;
        const double step = moveSpeed * dt;
        if (std::abs(d) <= step) {
            a.pos = a.target;
            a.moving = false;
        } else {
            a.pos += d > 0 ? step : -step;
        }
    }
    // Worked out after the step, so an axis that has just reached its target or jog limit already
    // counts as standing.
    a.lastVelocity = CurrentVelocity(a.pos, a.target, a.moving, a.jog, a.min, a.max, moveSpeed, jogSpeed);
}

// Sweeps X between its limits at constant speed, turning at each end as often as dt requires. With
// limits 0 and 100, position 80 heading right and 250 steps to go, it reaches 100 with 230 left,
// drops a full 200-step round trip, and goes 30 back to 70.
void ControllerModel::advanceTracker(double dt)
{
    Axis &a = m_x;
    const double span = a.max - a.min;
    // Without any span there is nothing to sweep, and fmod by zero below would give NaN.
    if (span <= 0) {
        a.lastVelocity = 0;
        return;
    }
    double remaining = m_config.trackSpeedX * dt;
    bool wrapped = false;
    while (remaining > 0) {
        // The carriage can be at or past an end before it moves, for instance after a report
        // narrowed the limits, so the direction is turned inwards first.
        if ((m_trackDir > 0 && a.pos >= a.max) || (m_trackDir < 0 && a.pos <= a.min))
            m_trackDir = -m_trackDir;
        const double end = m_trackDir > 0 ? a.max : a.min;
        const double dist = std::abs(end - a.pos);
        if (remaining < dist) {
            a.pos += m_trackDir * remaining;
            break;
        }
        a.pos = end;
        remaining -= dist;
        m_trackDir = -m_trackDir;
        // Whole sweeps back and forth bring the carriage back here.
        if (!wrapped) {
            // Removing whole round trips once keeps the loop short however long the model went
            // without being advanced.
            remaining = std::fmod(remaining, 2 * span);
            wrapped = true;
        }
    }
    a.lastVelocity = m_trackDir * m_config.trackSpeedX;
}

// Rounds the exact positions for display and leaves stepPeriod to state(), which computes it from
// the last velocity.
AxisState ControllerModel::snapshot(const Axis &a)
{
    AxisState s;
    s.position = RoundToInt32(a.pos);
    s.target = RoundToInt32(a.target);
    s.moving = a.moving;
    s.jog = a.jog;
    s.min = RoundToInt32(a.min);
    s.max = RoundToInt32(a.max);
    return s;
}

// Turns steps per second into microseconds per step: 4000 gives 250. A standing axis gives 0, so
// moving ones are held to 1 or more, and slow ones stop at 65535, as 10 steps per second would
// need 100000.
std::uint16_t ControllerModel::periodOf(double velocity)
{
    if (velocity == 0)
        return 0;
    const std::int32_t p = RoundToInt32(1e6 / std::abs(velocity));
    return std::uint16_t(std::clamp<std::int32_t>(p, 1, 65535));
}

// --- commands -----------------------------------------------------------------------------------

std::uint32_t ControllerModel::flashU32(std::uint32_t address) const
{
    const std::size_t at = address - kFlashBase;
    return std::uint32_t(m_flash[at]) | std::uint32_t(m_flash[at + 1]) << 8 | std::uint32_t(m_flash[at + 2]) << 16 |
           std::uint32_t(m_flash[at + 3]) << 24;
}

// Reading from the flash means that erasing or writing an area changes what is reported: an erased
// tag comes back as all 0xFF bytes.
void ControllerModel::onGetInfo(const Report &, std::vector<Report> &out)
{
    // Versions and signatures are read from the tags in the flash.
    Report r = MakeReport(cmd::GetInfo);
    r[getinfo::Mode] = m_rec.mode;
    PutU32(r, getinfo::AppVersion, flashU32(kAppTagAddress + 16));
    PutU32(r, getinfo::BootVersion, flashU32(kBootTagAddress + 16));
    for (std::uint32_t i = 0; i < 4; ++i) {
        PutU32(r, getinfo::AppSig + 4 * i, flashU32(kAppTagAddress + 4 * i));
        PutU32(r, getinfo::BootSig + 4 * i, flashU32(kBootTagAddress + 4 * i));
    }
    out.push_back(r);
}

// --- the boot loader side ------------------------------------------------------------------------
// The running program may erase and write only the other program's area: the
// application the boot loader's, the boot loader the application's.

namespace {
std::string Hex32(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}
} // namespace

// Accepts just one request: the exact start and full size of the area that may be written now.
// Anything else leaves a note, changes nothing and gets no reply.
void ControllerModel::onFlashErase(const Report &rq, std::vector<Report> &out)
{
    const std::uint32_t start = GetU32(rq, flash::EraseStart);
    const std::uint32_t size = GetU32(rq, flash::EraseSize);
    // Mode 0 is the application, so own is the boot loader's area there; it names the area open
    // for writing, not the one holding the running program.
    const std::uint32_t own = m_rec.mode == 0 ? kBootAreaStart : kAppAreaStart;
    if (start != own || size != kFlashAreaSize) {
        m_notes.push_back("erase refused: " + Hex32(start) + " size " + Hex32(size) + ", writable " + Hex32(own) +
                          " size " + Hex32(kFlashAreaSize));
        return;
    }
    // This fault comes before the erase, so the flash stays untouched and no reply is sent.
    if (m_flashFaults.stallErase) {
        m_notes.push_back("erase stalled (fault)");
        return;
    }
    std::fill_n(m_flash.begin() + (start - kFlashBase), kFlashAreaSize, std::uint8_t(0xFF));
    m_areaErased = true;
    // Here the erase has really happened; just the reply is blanked except for its command byte.
    if (m_flashFaults.zeroEraseReply) {
        Report r{};
        r[1] = rq[1];
        out.push_back(r);
        return;
    }
    out.push_back(rq);
}

// Needs an accepted erase since the last restart. Refused chunks get no reply, leave a note and
// are not counted, so the fault numbers refer to accepted chunks.
void ControllerModel::onFlashWrite(const Report &rq, std::vector<Report> &out)
{
    const std::uint32_t address = GetU32(rq, flash::WriteAddress);
    const std::uint32_t len = rq[flash::WriteLength];
    const std::uint32_t own = m_rec.mode == 0 ? kBootAreaStart : kAppAreaStart;
    // The last chunk of a full area reaches past its end: what lies beyond is
    // padding and must be erased bytes; only the part inside is written.
    bool fits = m_areaErased && len <= flash::WriteMax && address >= own && address - own < kFlashAreaSize;
    // With 4 bytes left in the area and a chunk of 8, inside is 4 and the other 4 must be 0xFF.
    // One different byte there refuses the whole chunk, before anything is copied.
    const std::uint32_t inside = fits ? std::min(len, own + kFlashAreaSize - address) : 0;
    for (std::uint32_t i = inside; fits && i < len; ++i)
        fits = rq[flash::WriteData + i] == 0xFF;
    if (!fits) {
        m_notes.push_back("write refused: " + std::to_string(len) + " bytes at " + Hex32(address) +
                          (m_areaErased ? "" : ", area not erased"));
        return;
    }
    const int number = ++m_writes;
    std::copy_n(rq.begin() + flash::WriteData, inside, m_flash.begin() + (address - kFlashBase));
    // The data is already in the flash at this point, so a host that repeats the unanswered chunk
    // is accepted and writes the same bytes again.
    if (number == m_flashFaults.dropWriteReply) {
        m_notes.push_back("write reply " + std::to_string(number) + " dropped (fault)");
        return;
    }
    Report r = rq;
    if (number == m_flashFaults.wrongEchoWrite) {
        PutI32(r, flash::WriteAddress, std::int32_t(address + 1));
        m_notes.push_back("write reply " + std::to_string(number) + " with a wrong address (fault)");
    }
    out.push_back(r);
}

// Changes the mode at once and sends no reply; the delay is left for takeRestart().
void ControllerModel::onRestart(const Report &rq, std::vector<Report> &)
{
    // The application starts only when its tag is not erased; else the boot loader stays.
    const bool appErased = flashU32(kAppTagAddress) == 0xFFFFFFFFu;
    m_rec.mode = rq[1] == cmd::StartBoot || appErased ? 1 : 0;
    // The writable area changes with the mode, so the new program has to erase before it may
    // write.
    m_areaErased = false;
    m_restart = m_config.restartDelayMs;
    m_notes.push_back(std::string(rq[1] == cmd::StartBoot ? "START_BOOT" : "RESET_MK") + ": restarting into the " +
                      (m_rec.mode == 1 ? "boot loader" : "application"));
}

// Applies limits, zeroing, tracking, move and jog in that order, then answers with the resulting
// position, target and step period.
void ControllerModel::onSetX(const Report &rq, std::vector<Report> &out)
{
    m_print.noteReport(rq, m_lastMs);
    Axis &x = m_x;
    m_xModeId = rq[setx::ModeId];
    m_drivePower = GetU16(rq, setx::Power);

    const std::int32_t left = GetI32(rq, setx::LeftLimit), right = GetI32(rq, setx::RightLimit);
    // An empty or reversed range keeps the old limits, so a report that leaves both at 0 does not
    // lock the axis.
    if (left < right) {
        x.min = left;
        x.max = right;
    }
    // Zeroing comes before the move, so a target in the same report counts from the new zero. The
    // distance given up is added to zeroedAway for position().
    if (rq[setx::Zero] == 1) {
        x.zeroedAway += x.pos;
        x.pos = x.target = 0;
        x.moving = false;
    }

    const bool flag = rq[setx::Tracker] == 1;
    const bool wasFlag = m_trackerFlag;
    m_trackerFlag = flag;
    // Mode id 3 keeps tracking off even with the flag set. Changing to it while tracking, with the
    // flag still on, stops the carriage where it stands instead of sending it to the target.
    const bool wantTrack = flag && m_xModeId != 3;
    if (wantTrack && !m_tracking) {
        m_tracking = true;
        m_trackDir = x.pos < x.max ? 1 : -1;
        x.jog = 0;
        x.moving = false;
    } else if (!wantTrack && m_tracking) {
        m_tracking = false;
        if (wasFlag && !flag) {
            // Switching the tracker off returns the carriage to the target the host gives.
            x.target = GetI32(rq, setx::Target);
            x.moving = x.target != x.pos;
        } else {
            x.target = x.pos;
            x.moving = false;
        }
    }

    if (!m_tracking) {
        if (rq[setx::Move] == 1) {
            x.target = GetI32(rq, setx::Target);
            x.moving = x.target != x.pos;
        }
        // A jog lasts as long as the reports keep asking for it; the first one with another value
        // ends it at the current position.
        const std::uint8_t jog = rq[setx::Jog];
        if (jog == 1 || jog == 2) {
            x.jog = jog;
            x.moving = false;
            x.target = x.pos;
        } else if (x.jog != 0) {
            x.jog = 0;
            x.target = x.pos;
        }
    }

    // The report may have started, stopped or turned the motion after handle() advanced it, so the
    // velocity is refreshed for this reply and for later track samples.
    x.lastVelocity = m_tracking ? m_trackDir * m_config.trackSpeedX
                                : CurrentVelocity(x.pos, x.target, x.moving, x.jog, x.min, x.max,
                                                  m_config.speedX, m_config.jogSpeedX);
    Report r = rq;
    PutI32(r, setx::Position, RoundToInt32(x.pos));
    PutI32(r, setx::Target, RoundToInt32(x.target));
    // A standing carriage reports the longest period, which reads as no speed at all.
    const std::uint16_t period = periodOf(x.lastVelocity);
    PutU16(r, setx::StepPeriod, period ? period : 0xFFFF);
    // Move and zero are one-time requests; they are cleared in the reply so that it does not show
    // them as still pending.
    r[setx::Move] = 0;
    r[setx::Zero] = 0;
    out.push_back(r);
}

// Works like the X handler but without tracking, and the limits are not taken from the report.
// Ready is 1 only when neither a move nor a jog is under way, which lets the host wait for the end
// of a feed.
void ControllerModel::onSetY(const Report &rq, std::vector<Report> &out)
{
    m_print.noteReport(rq, m_lastMs);
    Axis &y = m_y;
    if (rq[sety::Zero] == 1) {
        y.zeroedAway += y.pos;
        y.pos = y.target = 0;
        y.moving = false;
    }
    if (rq[sety::Move] == 1) {
        y.target = GetI32(rq, sety::Target);
        y.moving = y.target != y.pos;
    }
    const std::uint8_t jog = rq[sety::Jog];
    if (jog == 1 || jog == 2) {
        y.jog = jog;
        y.moving = false;
        y.target = y.pos;
    } else if (y.jog != 0) {
        y.jog = 0;
        y.target = y.pos;
    }
    y.lastVelocity =
        CurrentVelocity(y.pos, y.target, y.moving, y.jog, y.min, y.max, m_config.speedY, m_config.jogSpeedY);

    Report r = rq;
    PutI32(r, sety::Position, RoundToInt32(y.pos));
    PutI32(r, sety::Target, RoundToInt32(y.target));
    r[sety::Jog] = std::uint8_t(y.jog);
    r[sety::Ready] = (!y.moving && y.jog == 0) ? 1 : 0;
    r[sety::Move] = 0;
    r[sety::Zero] = 0;
    out.push_back(r);
}

// Each report carries the settings of one pin, so the full table builds up over several reports.
// pinsSeen marks which have arrived, index 3 setting the bit worth 8; an index outside the table
// is skipped while the other values still apply. There is no reply.
void ControllerModel::onSetParam(const Report &rq, std::vector<Report> &)
{
    m_rec.light1 = GetU16(rq, setparam::Light1);
    m_rec.light2 = GetU16(rq, setparam::Light2);
    m_rec.ledInvert = rq[setparam::LedInvert] != 0;
    m_rec.ledPhase = rq[setparam::LedPhase];
    m_rec.paramFrequency = GetI32(rq, setparam::Frequency);
    const std::uint8_t index = rq[setparam::PinIndex];
    if (index < kPinCount) {
        for (int i = 0; i < kPinEntrySize; ++i)
            m_rec.pins[index][i] = rq[setparam::PinEntry + i];
        m_rec.pinsSeen |= 1u << index;
    }
    ++m_rec.paramReports;
}

void ControllerModel::onSetLaser(const Report &rq, std::vector<Report> &)
{
    m_print.noteReport(rq, m_lastMs);
    m_rec.laserPwm = GetI16(rq, setlaser::Pwm);
    m_rec.laserFrequency = GetI32(rq, setlaser::Frequency);
    ++m_rec.laserReports;
}

void ControllerModel::onSpeedTest(const Report &rq, std::vector<Report> &out) { out.push_back(rq); }

// Has to be set before the request it belongs to is handled, since onTrackData uses the count once
// and resets it.
void ControllerModel::setTrackRequestsQueued(int queued)
{
    std::lock_guard lock(m_mutex);
    m_trackQueued = std::max(0, queued);
}

void ControllerModel::onTrackData(const Report &, std::vector<Report> &out)
{
    // This request and those waiting behind it are unanswered until the sample goes.
    m_rec.trackUnanswered = 1 + m_trackQueued;
    m_rec.trackUnansweredMax = std::max(m_rec.trackUnansweredMax, m_rec.trackUnanswered);
    Report r = MakeReport(cmd::TrackData);
    const double v = m_x.lastVelocity;
    PutI32(r, trackdata::Position, RoundToInt32(m_x.pos));
    // A standing carriage gives period 0 here, unlike the 0xFFFF in the reply to SET_X.
    PutU16(r, trackdata::StepPeriod, periodOf(v));
    std::int16_t power = 0;
    if (v != 0) {
        // The power from the last SET_X is used, capped at 5000 so that it fits the signed field;
        // 0 falls back to the configured value. The sign follows the direction of travel.
        power = m_drivePower ? std::int16_t(std::min<int>(m_drivePower, 5000)) : m_config.trackPower;
        if (v < 0)
            power = std::int16_t(-power);
    }
    PutI16(r, trackdata::Power, power);
    out.push_back(r);
    m_lastSampleMs = m_lastMs;
    m_sampled = true;
    m_rec.trackUnanswered = m_trackQueued;
    m_trackQueued = 0;
}

// Stores one part of a table upload and replies with the count held. With 25 held, a count of 50
// fills entries 25 to 49.
void ControllerModel::onTuning(const Report &rq, std::vector<Report> &out)
{
    const bool isY = rq[1] == cmd::UsbTuningY;
    std::vector<std::int16_t> &table = isY ? m_rec.tuningY : m_rec.tuningX;
    std::uint16_t &held = isY ? m_rec.tuningCountY : m_rec.tuningCountX;

    // The count says how many values of the upload have been sent, this report's included.
    // An upload starts with a report of at most 25 values; later ones continue from the
    // count the controller holds.
    const int count = GetU16(rq, tuning::Count);
    int start = count <= tuning::ValuesPerReport ? 0 : held;
    int n = count - start;
    // The count does not continue from what is held, so the values are taken as the last ones
    // before the count: with 25 held and a count of 60, they go to entries 35 to 59.
    if (n < 0 || n > tuning::ValuesPerReport) {
        n = std::min(count, tuning::ValuesPerReport);
        start = count - n;
    }
    table.resize(std::size_t(count));
    for (int i = 0; i < n; ++i)
        table[std::size_t(start + i)] = GetI16(rq, tuning::Values + 2 * std::size_t(i));
    held = std::uint16_t(count);

    // Reports for both axes share this number, so a dropped reply is chosen by its place among all
    // tuning reports.
    const int number = ++m_tuningReports;
    if (number == m_tuningFaults.dropReply)
        return;
    Report r = rq;
    // A stall limits the answered count and not the stored data: with 75 held and a stall at 50,
    // the reply says 50. A negative stallCount turns the fault off.
    const int answered = m_tuningFaults.stallCount >= 0 ? std::min<int>(held, m_tuningFaults.stallCount) : held;
    PutU16(r, tuning::Count, std::uint16_t(answered));
    out.push_back(r);
}

void ControllerModel::onPrintControl(const Report &rq, std::vector<Report> &out)
{
    m_print.onControl(rq, m_lastMs, out);
}

// Print data carries no mode of its own here; the print unit is given the mode id from the last
// SET_X, so that report has to come first for the id to be current.
void ControllerModel::onPrintData(const Report &rq, std::vector<Report> &out)
{
    m_print.onData(rq, m_lastMs, m_xModeId, out);
}

} // namespace zrmsim
