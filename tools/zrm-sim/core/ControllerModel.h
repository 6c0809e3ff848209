#pragma once
// A model of the photoplotter's controller: it takes one request report at a
// time and returns the reports the controller would send back.
//
// The model keeps the controller's state (axis positions and motion, laser,
// lights, pin table, tuning tables, firmware identity) and moves the axes in
// simulated time taken from a clock that tests may drive by hand. All public
// methods are thread-safe.
//
// Dispatch goes through a table of handlers by command code, so further
// commands (boot loader, printing) are added with one handler each.
#include "PrintEngine.h"
#include "SimReport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zrmsim {

// Signature words (chip code first) of one firmware program.
using Signature = std::array<std::uint32_t, 4>;

struct ChipPreset {
    const char *name; // the short name accepted on the command line
    Signature app;
    Signature boot;
};
// The chips the program recognises, plus "unknown" (all words 0).
const std::vector<ChipPreset> &ChipPresets();
std::optional<ChipPreset> FindChipPreset(const std::string &name);

struct ModelConfig {
    // Identity reported by GET_INFO.
    std::uint8_t mode = 0; // 0 the application runs, 1 the boot loader
    std::uint32_t appVersion = 0x00010000;
    std::uint32_t bootVersion = 0x00010000;
    Signature appSignature{};
    Signature bootSignature{};

    // Motion, in steps per second.
    double speedX = 4000;      // moves to a target
    double speedY = 2000;
    double jogSpeedX = 2000;   // continuous jog
    double jogSpeedY = 1000;
    double trackSpeedX = 3000; // tracker sweep
    std::int16_t trackPower = 2500; // drive power in TRACK_DATA when SET_X gave none (x 50: 50 %)
    double trackSampleMs = 1;       // the controller takes a tracker sample this often at most

    // Travel of X until a SET_X with left < right limits arrives, and of Y always.
    std::int32_t xMin = -1000, xMax = 11000;
    std::int32_t yMin = 0, yMax = 60000;

    std::int32_t startX = 0, startY = 0;

    // Printing: rows exposed per second; 0 exposes a row as soon as it is complete.
    double printRowsPerSecond = 0;

    // The flash: kFlashSize bytes from kFlashBase. Empty: erased, with the tags
    // of the two programs written from the identity above. Otherwise its whole
    // content (shorter images are filled up with 0xFF), and GET_INFO reports the
    // tags it holds.
    std::vector<std::uint8_t> flash;
    // After START_BOOT or RESET_MK the link drops and the controller is back this
    // much later.
    double restartDelayMs = 300;

    ModelConfig();
};

// Observable state, for tests and the log.
struct AxisState {
    std::int32_t position = 0;
    std::int32_t target = 0;
    bool moving = false; // travelling to target
    int jog = 0;         // 0 none, 1 positive, 2 negative
    std::int32_t min = 0, max = 0;
    std::uint16_t stepPeriod = 0; // microseconds, 0 while standing
};

struct ModelState {
    AxisState x, y;
    bool tracking = false;
    std::uint8_t xModeId = 0;
    // TRACK_DATA requests received and not yet answered, now and at most since
    // the start (the host should keep one in flight).
    int trackUnanswered = 0;
    int trackUnansweredMax = 0;

    // SET_LASER
    std::int16_t laserPwm = 0;
    std::int32_t laserFrequency = 0;
    int laserReports = 0;

    // SET_PARAM
    std::uint16_t light1 = 0, light2 = 0;
    bool ledInvert = false;
    std::uint8_t ledPhase = 0;
    std::int32_t paramFrequency = 0;
    std::array<std::array<std::uint8_t, kPinEntrySize>, kPinCount> pins{};
    std::uint32_t pinsSeen = 0; // bit i: entry i has arrived at least once
    int paramReports = 0;

    // USB_TUNING_Y / USB_TUNING_X
    std::vector<std::int16_t> tuningY, tuningX;
    std::uint16_t tuningCountY = 0, tuningCountX = 0;

    std::uint8_t mode = 0;
    std::array<int, 256> received{}; // requests seen per command code

    PrintState print; // PRINT_CONTROL / PRINT_DATA
};

// The boot loader's side: the flash, its two areas and the tags in them.
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::size_t kFlashSize = 0x10000;
constexpr std::uint32_t kAppAreaStart = 0x08000000;
constexpr std::uint32_t kBootAreaStart = 0x08008000;
constexpr std::uint32_t kFlashAreaSize = 0x8000;
constexpr std::uint32_t kAppTagAddress = 0x08007FEC;
constexpr std::uint32_t kBootTagAddress = 0x0800FFE8;

// Faults of the boot loader side (write replies count from 1 since the start).
struct FlashFaults {
    int dropWriteReply = 0;  // this FLASH_WRITE is written but not answered
    int wrongEchoWrite = 0;  // this FLASH_WRITE is answered with the address plus 1
    bool stallErase = false; // FLASH_ERASE erases nothing and is not answered
    // FLASH_ERASE erases, and its reply is its code with zeros after it.
    bool zeroEraseReply = false;
};

// Faults of the tuning uploads (replies count from 1 since the start, both axes).
struct TuningFaults {
    int dropReply = 0;   // this USB_TUNING report is stored but not answered
    int stallCount = -1; // from 0 up: every reply counts at most this many values
};

class ControllerModel {
public:
    // Milliseconds of simulated time; must not run backwards.
    using Clock = std::function<double()>;
    // One request in, any number of replies out (appended to the vector). Handlers
    // run with the model locked and must not call its public methods.
    using Handler = std::function<void(const Report &, std::vector<Report> &)>;

    // Without a clock the model runs on the steady clock.
    explicit ControllerModel(ModelConfig config = ModelConfig(), Clock clock = Clock());

    // The controller's answer to one report received from the host.
    std::vector<Report> handle(const Report &request);

    // How long the request has to wait before the controller can answer it: a TRACK_DATA
    // request is answered when the next sample is due. 0 for everything else.
    double replyWaitMs(const Report &request) const;

    // The host is gone: continuous jogs and the tracker stop where they are.
    void connectionLost();

    // The transport has this many further TRACK_DATA requests waiting behind the
    // one it hands over next (counted into ModelState::trackUnanswered).
    void setTrackRequestsQueued(int queued);

    ModelState state();
    ModelConfig config() const;
    // Where the carriage stands on the machine now, in steps from where it stood at the
    // start: the position counter plus the counts that zeroing it took away (zeroing
    // moves nothing). Without copying the rest of the state.
    struct Position {
        double x = 0, y = 0;
    };
    Position position();

    // Installs or replaces the handler of a command code (an empty one removes it).
    void setHandler(std::uint8_t code, Handler handler);

    // Faults of the printing side, switchable at any moment.
    void setPrintFaults(const PrintFaults &faults);
    PrintFaults printFaults() const;
    // Every print job since the start, and the picture of the last one.
    std::vector<PrintJobRecord> printJobs() const;
    PrintPicture printPicture() const;
    // True once after a print fault asked for the connection to be dropped.
    bool takeLinkDrop();
    // Once after START_BOOT or RESET_MK: the connection is to be closed and the
    // controller to come back after this many milliseconds (it already runs the
    // new program).
    std::optional<double> takeRestart();
    // Lines for the log that the boot loader side left (refused erases and writes).
    std::vector<std::string> takeNotes();

    void setFlashFaults(const FlashFaults &faults);
    void setTuningFaults(const TuningFaults &faults);
    std::vector<std::uint8_t> flash() const;
    // Files rewritten as jobs change (empty paths: none): the record of all jobs as JSON
    // lines and the PNG of the last job's picture. Failures go to the sink.
    void setPrintOutput(const std::string &pngPath, const std::string &recordPath,
                        std::function<void(const std::string &)> onError = {});
    // Writes both files now (at the end of the program: a job that still runs); a
    // session without a job leaves the files of the last one as they are.
    void writePrintOutput();

private:
    struct Axis {
        double pos = 0;
        double target = 0;
        bool moving = false;
        int jog = 0;
        double min = 0, max = 0;
        double lastVelocity = 0; // steps per second over the last advance, signed
        double zeroedAway = 0;   // the counts the host's zeroing took from pos
    };

    void advanceLocked();
    void advanceAxis(Axis &a, double dt, double moveSpeed, double jogSpeed);
    void advanceTracker(double dt);
    static AxisState snapshot(const Axis &a);
    static std::uint16_t periodOf(double velocity);

    void onGetInfo(const Report &rq, std::vector<Report> &out);
    void onSetX(const Report &rq, std::vector<Report> &out);
    void onSetY(const Report &rq, std::vector<Report> &out);
    void onSetParam(const Report &rq, std::vector<Report> &out);
    void onSetLaser(const Report &rq, std::vector<Report> &out);
    void onSpeedTest(const Report &rq, std::vector<Report> &out);
    void onTrackData(const Report &rq, std::vector<Report> &out);
    void onTuning(const Report &rq, std::vector<Report> &out);
    void onPrintControl(const Report &rq, std::vector<Report> &out);
    void onPrintData(const Report &rq, std::vector<Report> &out);
    void onFlashErase(const Report &rq, std::vector<Report> &out);
    void onFlashWrite(const Report &rq, std::vector<Report> &out);
    void onRestart(const Report &rq, std::vector<Report> &out);
    std::uint32_t flashU32(std::uint32_t address) const;
    void writePrintOutputLocked(bool record, bool picture);

    mutable std::mutex m_mutex;
    ModelConfig m_config;
    Clock m_clock;
    double m_lastMs = 0;
    std::array<Handler, 256> m_handlers;

    Axis m_x, m_y;
    bool m_tracking = false;
    int m_trackDir = 1;
    bool m_trackerFlag = false; // SET_X byte 22 as last received
    std::uint8_t m_xModeId = 0;
    std::uint16_t m_drivePower = 0; // SET_X uint16 at 16
    double m_lastSampleMs = 0;
    bool m_sampled = false;
    int m_trackQueued = 0;
    ModelState m_rec;               // recorded settings and counters (axes filled on snapshot)

    std::vector<std::uint8_t> m_flash;
    bool m_areaErased = false; // the area the running program may write was erased since it started
    int m_writes = 0;
    FlashFaults m_flashFaults;
    TuningFaults m_tuningFaults;
    int m_tuningReports = 0;
    std::optional<double> m_restart;
    std::vector<std::string> m_notes;

    PrintEngine m_print;
    std::string m_printPng, m_printRecord;
    std::function<void(const std::string &)> m_printOutputError;
};

} // namespace zrmsim
