/*
 * Turns the simulator's command line into a SimOptions, holds the help text for it, and loads and
 * saves raw flash images. ParseSimOptions() goes through the arguments once from left to right and
 * writes each value into its field as soon as it has passed its range check; ParseInt() and
 * ParseDouble() do the strict number reading for it. Conditions that involve two options are
 * tested after the last argument, because the options may come in any order. Failures are reported
 * as a false return with an optional text, and nothing here prints or exits.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace zrmsim {

namespace {

// Decimal, or hexadecimal with "0x"; the whole text must be the number.
bool ParseInt(const std::string &text, long long min, long long max, long long &out)
{
    // Empty text has to be refused first: strtoll can return 0 for it with end on the terminating
    // zero, which would look like a valid 0.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char *end = nullptr;
    // Base 0 is what makes the "0x" prefix work: "0x10" gives 16 and "10" gives 10.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // A stop before the end of the text shows up in *end: 'k' for "12k", 'a' for "abc", where no
    // digit was read at all. In each of these cases out keeps its old value.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Works like ParseInt() for fractions, with min and max both allowed as values, and leaves out
// untouched on failure.
bool ParseDouble(const std::string &text, double min, double max, double &out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". The finite test is needed for NaN above all, because both
    // range comparisons are false for it and would let it through.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

// Replaces out only after the whole file has been read and has the right size, so a failed load
// leaves the caller's flash content as it was.
bool ReadFlashImage(const std::string &path, std::vector<std::uint8_t> &out, std::string *error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration. istreambuf_iterator delivers the raw bytes without skipping white space, which
    // binary content needs.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The size must match exactly; a shorter file is not padded and a longer one is not cut.
    if (data.size() != kFlashSize) {
        if (error)
            *error = path + ": " + std::to_string(data.size()) + " bytes, not " + std::to_string(kFlashSize);
        return false;
    }
    out = std::move(data);
    return true;
}

// Replaces an existing file and writes the vector at whatever size it has; the exact size is
// checked on reading, not here.
bool WriteFlashImage(const std::string &path, const std::vector<std::uint8_t> &flash, std::string *error)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // No test is needed between the steps: if the open failed, the stream is already in its failed
    // state, the write does nothing, and the state lasts until the check below.
    f.write(reinterpret_cast<const char *>(flash.data()), std::streamsize(flash.size()));
    // Closing flushes the buffer, so an error such as a full disk may not show until now. The test
    // of the stream therefore has to follow it.
    f.close();
    if (!f) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

// The defaults and ranges in this text are typed by hand and not derived from the parser. A
// changed limit or a new option in ParseSimOptions() needs the same change here, for example the
// 0..128 of --camera-noise.
std::string SimUsage()
{
    return "Usage: zrm-sim [options]\n"
           "A simulated photoplotter controller on 127.0.0.1, speaking the 64-byte report protocol.\n"
           "\n"
           "  --port N               TCP port (default 7790; 0 takes a free one, printed at start)\n"
           "  --log FILE             write every report received and sent as one JSON object a line\n"
           "\n"
           "Controller:\n"
           "  --mode app|boot        program that runs (default app)\n"
           "  --app-version N        application version in GET_INFO (decimal or 0x hex)\n"
           "  --boot-version N       boot loader version in GET_INFO\n"
           "  --chip NAME            signature set: F103 (default), G431, G431ALT, F401, F411, unknown\n"
           "  --speed-x S, --speed-y S        move speed in steps/s\n"
           "  --jog-speed-x S, --jog-speed-y S continuous jog speed in steps/s\n"
           "  --track-speed S        tracker sweep speed in steps/s\n"
           "  --track-interval MS    sampling period of the tracker (default 1; 0 answers at once)\n"
           "  --x-min N, --x-max N   X travel until the host sends its limits\n"
           "  --y-min N, --y-max N   Y travel\n"
           "  --start-x N, --start-y N        carriage position at start\n"
           "\n"
           "Faults:\n"
           "  --refuse               refuse connections\n"
           "  --stall                accept, then never read or answer\n"
           "  --split N              write replies in pieces of N bytes\n"
           "  --split-delay MS       pause between the pieces (default 20)\n"
           "  --close-mid-packet N   after N whole replies on a connection, send half a report and close\n"
           "  --drop-after N         close each connection after N reports received\n"
           "  --latency MS           delay every reply\n"
           "\n"
           "Boot loader (flash of 64 KiB at 0x08000000; the tags give the versions in GET_INFO):\n"
           "  --flash-in FILE        raw flash content at start (65536 bytes); without it the flash is\n"
           "                         erased but for the two tags of --app-version/--boot-version/--chip\n"
           "  --flash-out FILE       write the raw flash content when the simulator stops\n"
           "  --restart-delay MS     START_BOOT/RESET_MK: the link drops, the controller is back after MS\n"
           "                         (default 300)\n"
           "  --flash-drop-reply N   write the N-th FLASH_WRITE but send no reply\n"
           "  --flash-wrong-echo N   answer the N-th FLASH_WRITE with a wrong address\n"
           "  --flash-stall-erase    never answer FLASH_ERASE\n"
           "  --flash-zero-erase-reply  answer FLASH_ERASE with its code alone (zeros after it)\n"
           "  --tuning-drop-reply N  store the N-th USB_TUNING report (either axis) but send no reply\n"
           "  --tuning-stall-count C answer every USB_TUNING report with a count of at most C\n"
           "\n"
           "Printing:\n"
           "  --print-png FILE       write the exposed picture of the last job as PNG (one column per\n"
           "                         stream bit, one line per row, the first printed row at the bottom;\n"
           "                         a job refused at its start removes it)\n"
           "  --print-record FILE    write one JSON object a line per job: start fields, row positions,\n"
           "                         anomalies, the reports after the job\n"
           "  --print-rate R         rows exposed per second (default 0: as fast as the link)\n"
           "Print faults (each once per job; rows count from 0):\n"
           "  --print-drop-at ROW    close the connection when ROW rows are done\n"
           "  --print-status-at ROW:S  end the job with status S (2..8) at ROW\n"
           "  --print-restart-at ROW report status 0 a second time at ROW (the job starts over)\n"
           "  --print-no-slots ROW:K[:V]  report V (<= 0, default 0) free row slots in K requests from ROW\n"
           "  --print-resend-every K ask for every K-th chunk to be sent again\n"
           "  --print-ignore-stop    do not answer a stop\n"
           "\n"
           "Camera (the board under the carriage, served as a camera server):\n"
           "  --camera-port N        serve the camera server's protocol on this port (off by default;\n"
           "                         7788 is the program's default; 0 takes a free one)\n"
           "  --camera-scale S       frame pixels per step (default 0.5; camera 1 shows half of it)\n"
           "  --camera-offset X,Y    camera-laser offset in steps: the laser position minus the camera\n"
           "                         centre's (default -1020,-1857, the program's default)\n"
           "  --camera-rotate DEG    0, 90, 180 or 270: the rotation that shows the frames upright\n"
           "  --camera-mirror-h, --camera-mirror-v  the flips that show the frames upright (the\n"
           "                         program flips, then rotates)\n"
           "  --camera-noise N       random noise of N grey levels (0..128)\n"
           "  --camera-blur R        box blur of radius R pixels (0..20)\n"
           "  --camera-brightness F  brightness factor (0..4, default 1)\n"
           "  --camera-motion-blur   smear the frames while the carriage moves\n"
           "  --camera-quality Q     JPEG quality of the frames (1..100, default 85)\n"
           "Board:\n"
           "  --board PNG            a picture of the board in place of the generated one\n"
           "  --board-dpi D          its resolution, or the generated picture's (default 1000)\n"
           "  --board-size WxH       size of the generated board in mm (default 80x60)\n"
           "  --board-steps-per-mm U steps per millimetre on both axes (default 100)\n"
           "  --board-origin X,Y     machine position of the board's lower-left corner (default 1020,1857:\n"
           "                         the camera at 0,0 with the default offset looks at it)\n"
           "  --board-export DIR     write the generated board's copper layer (DIR/board.gbr, Gerber\n"
           "                         RS-274X) and drill file (DIR/board.drl, Excellon) at start\n"
           "\n"
           "  --help                 this text\n";
}

// out is not reset: an option that is not given keeps the value the caller passed in, so the
// defaults must be in place beforehand. If an option is repeated, the later one wins. On a false
// return the fields of the arguments before the bad one have already been written, so out should
// not be used then.
bool ParseSimOptions(const std::vector<std::string> &args, SimOptions &out, std::string *error)
{
    // Returns false so that a branch can report and leave in one statement, and accepts a null
    // error.
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // The limits are kept as long long so that a value is compared at full width before it is
    // narrowed to a 32-bit field.
    constexpr long long kIntMax = std::numeric_limits<std::int32_t>::max();
    constexpr long long kIntMin = std::numeric_limits<std::int32_t>::min();

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Help does not end the parsing; the remaining arguments are still checked, and an error
        // among them still makes the call fail.
        if (a == "--help" || a == "-h") {
            out.help = true;
            continue;
        }
        // Options without a value are handled from here on, ahead of the code that fetches a
        // value. One placed further down would swallow the next argument.
        if (a == "--refuse") {
            out.faults.refuse = true;
            continue;
        }
        if (a == "--stall") {
            out.faults.stall = true;
            continue;
        }
        if (a == "--flash-stall-erase") {
            out.flashFaults.stallErase = true;
            continue;
        }
        if (a == "--flash-zero-erase-reply") {
            out.flashFaults.zeroEraseReply = true;
            continue;
        }
        if (a == "--print-ignore-stop") {
            out.printFaults.ignoreStop = true;
            continue;
        }
        if (a == "--camera-mirror-h" || a == "--camera-mirror-v") {
            (a == "--camera-mirror-h" ? out.camera.mirrorH : out.camera.mirrorV) = true;
            continue;
        }
        if (a == "--camera-motion-blur") {
            out.camera.motionBlur = true;
            continue;
        }
        // rfind with position 0 can match at the very start only, which makes it a test for the
        // prefix "--". Stray words and other single-dash arguments end here.
        if (a.rfind("--", 0) != 0)
            return fail("unexpected argument: " + a);
        if (i + 1 >= args.size())
            return fail(a + " needs a value");
        // Moves i past the value, so the loop goes on with the next option. The value is taken as
        // it is, even with leading dashes: "--start-x -500" works, and "--log --stall" names a
        // file "--stall".
        const std::string &v = args[++i];
        long long n = 0;
        double d = 0;
        // Leaves the number in n. On failure it has already filled in the error, which is why the
        // branches simply return false after it.
        auto intArg = [&](long long min, long long max) {
            if (!ParseInt(v, min, max, n))
                return fail(a + ": not a number in " + std::to_string(min) + ".." + std::to_string(max) + ": " + v);
            return true;
        };
        // Writes straight to the field passed in, and only if the speed is valid. The lower limit
        // of 1 keeps zero and negative speeds out of the model.
        auto speedArg = [&](double &field) {
            if (!ParseDouble(v, 1, 1e7, d))
                return fail(a + ": not a speed in 1..10000000 steps/s: " + v);
            field = d;
            return true;
        };
        if (a == "--port") {
            if (!intArg(0, 65535))
                return false;
            out.port = std::uint16_t(n);
        } else if (a == "--log") {
            out.logPath = v;
        } else if (a == "--flash-in") {
            out.flashInPath = v;
        } else if (a == "--flash-out") {
            out.flashOutPath = v;
        } else if (a == "--restart-delay") {
            if (!ParseDouble(v, 0, 600000, d))
                return fail(a + ": not a delay in 0..600000 ms: " + v);
            out.model.restartDelayMs = d;
        } else if (a == "--flash-drop-reply" || a == "--flash-wrong-echo") {
            // Writes are counted from 1, so 0 is refused as a position.
            if (!intArg(1, kIntMax))
                return false;
            (a == "--flash-drop-reply" ? out.flashFaults.dropWriteReply : out.flashFaults.wrongEchoWrite) = int(n);
        } else if (a == "--tuning-drop-reply") {
            if (!intArg(1, kIntMax))
                return false;
            out.tuningFaults.dropReply = int(n);
        } else if (a == "--tuning-stall-count") {
            if (!intArg(0, 0xFFFF))
                return false;
            out.tuningFaults.stallCount = int(n);
        } else if (a == "--mode") {
            if (v == "app")
                out.model.mode = 0;
            else if (v == "boot")
                out.model.mode = 1;
            else
                return fail("--mode: app or boot, not " + v);
        } else if (a == "--app-version" || a == "--boot-version") {
            // The upper limit is the largest 32-bit unsigned value. It lies above kIntMax, so
            // versions such as 0x80000000 are accepted too.
            if (!intArg(0, 0xFFFFFFFFLL))
                return false;
            (a == "--app-version" ? out.model.appVersion : out.model.bootVersion) = std::uint32_t(n);
        } else if (a == "--chip") {
            // One name sets both signatures, so the application and the boot loader describe the
            // same chip.
            const auto preset = FindChipPreset(v);
            if (!preset)
                return fail("--chip: unknown chip " + v);
            out.model.appSignature = preset->app;
            out.model.bootSignature = preset->boot;
        } else if (a == "--speed-x") {
            if (!speedArg(out.model.speedX))
                return false;
        } else if (a == "--speed-y") {
            if (!speedArg(out.model.speedY))
                return false;
        } else if (a == "--jog-speed-x") {
            if (!speedArg(out.model.jogSpeedX))
                return false;
        } else if (a == "--jog-speed-y") {
            if (!speedArg(out.model.jogSpeedY))
                return false;
        } else if (a == "--track-speed") {
            if (!speedArg(out.model.trackSpeedX))
                return false;
        } else if (a == "--track-interval") {
            if (!ParseDouble(v, 0, 60000, d))
                return fail(a + ": not a period in 0..60000 ms: " + v);
            out.model.trackSampleMs = d;
        } else if (a == "--x-min" || a == "--x-max" || a == "--y-min" || a == "--y-max" || a == "--start-x" ||
                   a == "--start-y") {
            // Only the 32-bit range is checked here. Whether a minimum lies below its maximum is
            // left until the end, since the other one may still follow.
            if (!intArg(kIntMin, kIntMax))
                return false;
            // The reference binds to the chosen field itself, so the assignment below changes the
            // model. startY is what remains when no other name fits; an option added to the
            // condition above needs its own case here as well.
            std::int32_t &field = a == "--x-min"   ? out.model.xMin
                                  : a == "--x-max" ? out.model.xMax
                                  : a == "--y-min" ? out.model.yMin
                                  : a == "--y-max" ? out.model.yMax
                                  : a == "--start-x" ? out.model.startX
                                                     : out.model.startY;
            field = std::int32_t(n);
        } else if (a == "--split") {
            // A report has 64 bytes, so 63 is the largest piece that still splits one.
            if (!intArg(1, 63))
                return false;
            out.faults.splitBytes = int(n);
        } else if (a == "--split-delay") {
            if (!intArg(0, 60000))
                return false;
            out.faults.splitDelayMs = int(n);
        } else if (a == "--close-mid-packet") {
            if (!intArg(0, kIntMax))
                return false;
            out.faults.closeMidPacketAfter = int(n);
        } else if (a == "--drop-after") {
            if (!intArg(0, kIntMax))
                return false;
            out.faults.dropAfter = int(n);
        } else if (a == "--latency") {
            if (!intArg(0, 60000))
                return false;
            out.faults.latencyMs = int(n);
        } else if (a == "--print-png") {
            out.printPngPath = v;
        } else if (a == "--print-record") {
            out.printRecordPath = v;
        } else if (a == "--print-rate") {
            if (!ParseDouble(v, 0, 1e6, d))
                return fail(a + ": not a rate in 0..1000000 rows/s: " + v);
            out.model.printRowsPerSecond = d;
        } else if (a == "--print-drop-at" || a == "--print-restart-at" || a == "--print-resend-every") {
            // Rows count from 0, so 0 is a valid row, but an interval between resent chunks has to
            // be at least 1.
            if (!intArg(a == "--print-resend-every" ? 1 : 0, kIntMax))
                return false;
            (a == "--print-drop-at"      ? out.printFaults.dropAtRow
             : a == "--print-restart-at" ? out.printFaults.restartAtRow
                                         : out.printFaults.resendEvery) = int(n);
        } else if (a == "--print-status-at" || a == "--print-no-slots") {
            // Numbers joined by ':'.
            std::vector<long long> parts;
            std::size_t from = 0;
            // Takes "120:3:-5" apart as 120 (colon at 3), 3 (colon at 5) and -5. For the last part
            // colon is npos, and substr cuts the oversized length at the end of the text. An empty
            // part, as in "120:" or "120::3", is refused by ParseInt().
            while (true) {
                const std::size_t colon = v.find(':', from);
                long long part = 0;
                if (!ParseInt(v.substr(from, colon - from), kIntMin, kIntMax, part))
                    return fail(a + ": not a list of numbers: " + v);
                parts.push_back(part);
                if (colon == std::string::npos)
                    break;
                from = colon + 1;
            }
            if (a == "--print-status-at") {
                // The count is tested first; the short-circuit keeps parts[1] from being read when
                // there is just one number.
                if (parts.size() != 2 || parts[0] < 0 || parts[1] < 2 || parts[1] > 8)
                    return fail(a + ": ROW:STATUS with a row >= 0 and a status in 2..8, not " + v);
                out.printFaults.statusAtRow = int(parts[0]);
                out.printFaults.status = std::uint8_t(parts[1]);
            } else {
                // The third number is looked at only if it was given. Zero and negative values are
                // accepted down to -128, the lowest value of a signed byte.
                if (parts.size() < 2 || parts.size() > 3 || parts[0] < 0 || parts[1] < 1 ||
                    (parts.size() == 3 && (parts[2] > 0 || parts[2] < -128)))
                    return fail(a + ": ROW:K[:V] with a row >= 0, K >= 1 and V in -128..0, not " + v);
                out.printFaults.noSlotsAtRow = int(parts[0]);
                out.printFaults.noSlotsCount = int(parts[1]);
                // Without a third number the value is set to 0 explicitly, so a V from an earlier
                // --print-no-slots does not linger.
                out.printFaults.noSlotsValue = parts.size() == 3 ? int(parts[2]) : 0;
            }
        } else if (a == "--camera-port") {
            if (!intArg(0, 65535))
                return false;
            // 0 is a real request here, for a free port, so it cannot double as the sign that the
            // camera server is off.
            out.cameraPort = int(n);
        } else if (a == "--camera-scale") {
            if (!ParseDouble(v, 1e-4, 100, d))
                return fail(a + ": not a scale in 0.0001..100 pixels per step: " + v);
            out.camera.scale = d;
        } else if (a == "--camera-offset" || a == "--board-origin") {
            double xy[2] = {0, 0};
            const std::size_t comma = v.find(',');
            // Splits at the first comma: "-1020,-1857" gives -1020 and -1857, while in "1,2,3" the
            // rest "2,3" is not a number and is refused. Both halves are parsed before either is
            // stored, so a bad Y does not leave a new X behind.
            if (comma == std::string::npos || !ParseDouble(v.substr(0, comma), -1e9, 1e9, xy[0]) ||
                !ParseDouble(v.substr(comma + 1), -1e9, 1e9, xy[1]))
                return fail(a + ": X,Y in steps, not " + v);
            if (a == "--camera-offset")
                out.camera.offsetX = xy[0], out.camera.offsetY = xy[1];
            else
                out.placement.originX = xy[0], out.placement.originY = xy[1];
        } else if (a == "--camera-rotate") {
            // Compares the text and not a number, so other spellings such as "090" are refused.
            if (v != "0" && v != "90" && v != "180" && v != "270")
                return fail(a + ": 0, 90, 180 or 270, not " + v);
            // stoi throws on text that is not a number, but just the four texts accepted above get
            // this far.
            out.camera.rotate = std::stoi(v);
        } else if (a == "--camera-noise") {
            if (!intArg(0, 128))
                return false;
            out.camera.noise = int(n);
        } else if (a == "--camera-blur") {
            if (!intArg(0, 20))
                return false;
            out.camera.blur = int(n);
        } else if (a == "--camera-brightness") {
            if (!ParseDouble(v, 0, 4, d))
                return fail(a + ": not a factor in 0..4: " + v);
            out.camera.brightness = d;
        } else if (a == "--camera-quality") {
            if (!intArg(1, 100))
                return false;
            out.camera.jpegQuality = int(n);
        } else if (a == "--board") {
            out.boardPng = v;
        } else if (a == "--board-dpi") {
            if (!ParseDouble(v, 10, 20000, d))
                return fail(a + ": not a resolution in 10..20000 dpi: " + v);
            out.boardDpi = d;
        } else if (a == "--board-size") {
            const std::size_t x = v.find('x');
            double w = 0, h = 0;
            // "80x60" splits at 2 into a width of 80 and a height of 60. Local variables hold both
            // until the whole text is valid, so the board keeps its old size after an error.
            if (x == std::string::npos || !ParseDouble(v.substr(0, x), 20, 1000, w) ||
                !ParseDouble(v.substr(x + 1), 20, 1000, h))
                return fail(a + ": WxH in mm, each 20..1000, not " + v);
            out.board.width = w;
            out.board.height = h;
        } else if (a == "--board-steps-per-mm") {
            // The lower limit keeps the factor above zero, so a millimetre of the board always
            // covers some distance on the machine.
            if (!ParseDouble(v, 0.01, 100000, d))
                return fail(a + ": not a number in 0.01..100000: " + v);
            out.placement.unitsPerMm = d;
        } else if (a == "--board-export") {
            out.boardExportDir = v;
        } else {
            // Flags have been dealt with above, so what arrives here is an unknown name together
            // with the argument after it.
            return fail("unknown option: " + a);
        }
    }
    // Tested after the loop because the limits can come in any order. If only one of the two was
    // given, it is compared with the value the caller passed in for the other. Equal limits are
    // refused as well, as they would leave no travel.
    if (out.model.xMin >= out.model.xMax)
        return fail("--x-min must be below --x-max");
    if (out.model.yMin >= out.model.yMax)
        return fail("--y-min must be below --y-max");
    // An export needs the generated board's own data, and with --board there is a picture instead,
    // so the pair is refused whichever came first.
    if (!out.boardPng.empty() && !out.boardExportDir.empty())
        return fail("--board-export writes the generated board; it cannot be used with --board");
    return true;
}

} // namespace zrmsim
