// The zrm-sim program and its options, and the script that points a fresh
// program folder at it.
#include "PrintHost.h"
#include "SimOptions.h"
#include "SimTestClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace zrmsim;

namespace {

// Rejected cases leave the check null; it is called only for a case that should parse.
struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    std::function<void(const SimOptions &)> check;
};

TEST(SimOptions, ParsesTheSwitchesAndRejectsBadValues)
{
    // The rejected rows sit next to accepted values. Port 65536 is one past the largest, an x
    // range from 10 to 10 is empty, and 1 and 9 lie just outside the statuses 2 to 8 that a print
    // fault may send. For the slot fault the count must be at least 1 and a faked value must not
    // be positive, since a positive one would offer a slot. A value without its switch, a switch
    // without its value and an unknown switch fail as well.
    const std::vector<OptionCase> cases = {
        {{}, true,
         [](const SimOptions &o) {
             EXPECT_EQ(o.port, 7790);
             EXPECT_TRUE(o.logPath.empty());
             EXPECT_FALSE(o.faults.refuse);
             // Off is -1 here and not 0, because 0 is a setting of its own, as the case with all
             // the link faults shows.
             EXPECT_EQ(o.faults.dropAfter, -1);
         }},
        {{"--port", "0", "--log", "sim.jsonl"}, true,
         [](const SimOptions &o) {
             // Port 0 is valid: the system then picks a free port, which the program tests below
             // rely on.
             EXPECT_EQ(o.port, 0);
             EXPECT_EQ(o.logPath, "sim.jsonl");
         }},
        {{"--refuse", "--stall", "--split", "7", "--split-delay", "3", "--close-mid-packet", "4", "--drop-after",
          "0", "--latency", "25"},
         true,
         [](const SimOptions &o) {
             EXPECT_TRUE(o.faults.refuse);
             EXPECT_TRUE(o.faults.stall);
             EXPECT_EQ(o.faults.splitBytes, 7);
             EXPECT_EQ(o.faults.splitDelayMs, 3);
             EXPECT_EQ(o.faults.closeMidPacketAfter, 4);
             EXPECT_EQ(o.faults.dropAfter, 0);
             EXPECT_EQ(o.faults.latencyMs, 25);
         }},
        {{"--mode", "boot", "--app-version", "0x00020001", "--boot-version", "7", "--chip", "f401"}, true,
         [](const SimOptions &o) {
             EXPECT_EQ(o.model.mode, 1);
             // Versions are read both in hexadecimal with 0x and in plain decimal, like the 7 of
             // the boot version.
             EXPECT_EQ(o.model.appVersion, 0x00020001u);
             EXPECT_EQ(o.model.bootVersion, 7u);
             // The chip name was given in lower case and still selects the F401 signature.
             EXPECT_EQ(o.model.appSignature[0], 0x40100000u);
             EXPECT_EQ(o.model.bootSignature[3], 0xC2FA93D7u);
         }},
        {{"--speed-x", "1500", "--y-min", "-5", "--y-max", "5", "--start-x", "-3", "--track-interval", "0.5"}, true,
         [](const SimOptions &o) {
             EXPECT_EQ(o.model.speedX, 1500);
             EXPECT_EQ(o.model.trackSampleMs, 0.5);
             EXPECT_EQ(o.model.yMin, -5);
             EXPECT_EQ(o.model.startX, -3);
         }},
        {{"--print-png", "out.png", "--print-record", "job.json", "--print-rate", "250", "--print-drop-at", "7",
          "--print-status-at", "3:5", "--print-restart-at", "2", "--print-no-slots", "4:6:-1", "--print-resend-every",
          "9", "--print-ignore-stop"},
         true,
         [](const SimOptions &o) {
             EXPECT_EQ(o.printPngPath, "out.png");
             EXPECT_EQ(o.printRecordPath, "job.json");
             EXPECT_EQ(o.model.printRowsPerSecond, 250);
             EXPECT_EQ(o.printFaults.dropAtRow, 7);
             // The argument 3:5 is the row and then the status.
             EXPECT_EQ(o.printFaults.statusAtRow, 3);
             EXPECT_EQ(o.printFaults.status, 5);
             EXPECT_EQ(o.printFaults.restartAtRow, 2);
             // The argument 4:6:-1 gives the row, the number of requests and the faked count. The
             // third part may be left out and is then 0, as the next case checks.
             EXPECT_EQ(o.printFaults.noSlotsAtRow, 4);
             EXPECT_EQ(o.printFaults.noSlotsCount, 6);
             EXPECT_EQ(o.printFaults.noSlotsValue, -1);
             EXPECT_EQ(o.printFaults.resendEvery, 9);
             EXPECT_TRUE(o.printFaults.ignoreStop);
         }},
        {{"--print-no-slots", "0:1"}, true, [](const SimOptions &o) { EXPECT_EQ(o.printFaults.noSlotsValue, 0); }},
        {{"--help"}, true, [](const SimOptions &o) { EXPECT_TRUE(o.help); }},
        {{"--port", "65536"}, false, nullptr},
        {{"--port", "12ab"}, false, nullptr},
        {{"--port"}, false, nullptr},
        {{"--split", "64"}, false, nullptr},
        {{"--mode", "dfu"}, false, nullptr},
        {{"--chip", "Z80"}, false, nullptr},
        {{"--speed-x", "0"}, false, nullptr},
        {{"--x-min", "10", "--x-max", "10"}, false, nullptr},
        {{"--frobnicate", "1"}, false, nullptr},
        {{"7790"}, false, nullptr},
        {{"--print-status-at", "3:1"}, false, nullptr},
        {{"--print-status-at", "3:9"}, false, nullptr},
        {{"--print-status-at", "3"}, false, nullptr},
        {{"--print-no-slots", "0:1:2"}, false, nullptr},
        {{"--print-no-slots", "0:0"}, false, nullptr},
        {{"--print-no-slots", "0:x"}, false, nullptr},
        {{"--print-resend-every", "0"}, false, nullptr},
        {{"--print-rate", "-1"}, false, nullptr},
    };
    for (const OptionCase &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        // Fresh options for each case, so a switch from one row cannot leak into the defaults
        // checked in another.
        SimOptions o;
        std::string error;
        EXPECT_EQ(ParseSimOptions(c.args, o, &error), c.ok) << error;
        if (!c.ok) {
            // A rejected command line must also say why, whichever check refused it.
            EXPECT_FALSE(error.empty());
        }
        if (c.ok && c.check)
            c.check(o);
    }
}

// The folder is a string literal set by the build, joined to the name at compile time.
QString SimBinary() { return QStringLiteral(ZRM_BIN_DIR "/zrm-sim"); }

TEST(SimProgram, RunsStandaloneAndLogsTheTraffic)
{
    // The program is a separate target, so a build without it skips the test instead of failing
    // it.
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("sim.jsonl");

    QProcess sim;
    // Port 0 keeps test runs from colliding on a fixed port; the real one is read from the line
    // the program prints.
    sim.start(SimBinary(), {"--port", "0", "--log", logPath, "--chip", "F411"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    QByteArray out;
    // Output may come in pieces, so it is collected until a whole line is there. The loop also
    // ends if nothing comes for ten seconds or the program exits, and the check of the line then
    // fails.
    while (!out.contains('\n') && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    ASSERT_TRUE(line.startsWith("zrm-sim: listening on 127.0.0.1:")) << line.toStdString();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    ASSERT_GT(port, 0);

    {
        simtest::TestClient c;
        // The client lives in its own block so that it is gone before the simulator is told to
        // stop.
        ASSERT_TRUE(c.connect(std::uint16_t(port)));
        Report rq{};
        rq[1] = 0x15;
        Report r;
        ASSERT_TRUE(c.send(rq));
        ASSERT_TRUE(c.recvReport(r));
        EXPECT_EQ(r[1], 0x15);
        // This is the F411 signature, so the --chip switch reached the model; the F401 would
        // report 0x40100000.
        EXPECT_EQ(GetU32(r, 24), 0x41100000u);
    }

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    // A normal exit with code 0 shows that the program handles the request to terminate and shuts
    // down in order, instead of being killed by it.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);

    // Read only after the process has ended, when the log is complete.
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Directions are the simulator's own: the request is rx and the answer tx. The text match also
    // fixes the order of the two fields.
    EXPECT_TRUE(text.contains("\"dir\":\"rx\",\"cmd\":\"GET_INFO\""));
    EXPECT_TRUE(text.contains("\"dir\":\"tx\",\"cmd\":\"GET_INFO\""));
}

// Starts the program with the given arguments and --port 0; the port it serves, or 0.
int StartSim(QProcess &sim, QStringList args)
{
    // The caller's switches come after --port 0. Zero works as the failure value because a serving
    // program has a real port by then; a port that does not parse also gives 0.
    sim.start(SimBinary(), QStringList{"--port", "0"} + args);
    if (!sim.waitForStarted(10000))
        return 0;
    QByteArray out;
    while (!out.contains('\n') && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith("zrm-sim: listening on 127.0.0.1:"))
        return 0;
    return line.mid(line.lastIndexOf(':') + 1).toInt();
}

// A small job of three columns on two rows.
simtest::HostJob SmallJob()
{
    simtest::HostJob job;
    // Two short rows are enough for the tests that care about the files and not about the drawing.
    job.picture = {"X.X", ".X."};
    return job;
}

// Starts the simulator writing its picture and record to <png> and <record>, and
// prints the job on it through <c>; false (with a failure) if that fails.
bool StartSimAndPrint(QProcess &sim, simtest::TestClient &c, const QString &png, const QString &record,
                      const simtest::HostJob &job)
{
    // The caller owns the process and the client, so both stay usable after the return for more
    // traffic and for the shutdown.
    const int port = StartSim(sim, {"--print-png", png, "--print-record", record});
    EXPECT_GT(port, 0);
    if (port <= 0 || !c.connect(std::uint16_t(port))) {
        ADD_FAILURE() << "the simulator is not reached";
        return false;
    }
    simtest::PrintHost host(c, job);
    EXPECT_EQ(host.run(), 1);
    // HasFailure covers the whole current test, so a failure recorded before this call makes it
    // return false too.
    return !::testing::Test::HasFailure();
}

TEST(SimProgram, ServesTheCameraAndExportsTheBoard)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    QProcess sim;
    const QString out = dir.filePath("board");
    sim.start(SimBinary(), {"--port", "0", "--camera-port", "0", "--board-export", out, "--board-size", "30x20"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    QByteArray text;
    // The board message is awaited because the files are checked next. The camera line has to be
    // in the text by then as well.
    while (!text.contains("board written") && sim.waitForReadyRead(10000))
        text += sim.readAllStandardOutput();
    const int at = text.indexOf("zrm-sim: camera on 127.0.0.1:");
    ASSERT_GE(at, 0) << text.toStdString();
    // 29 is the length of the searched prefix, so the number starts at at + 29 and runs up to the
    // end of that line.
    const int camPort = text.mid(at + 29, text.indexOf('\n', at) - at - 29).toInt();
    ASSERT_GT(camPort, 0);
    EXPECT_TRUE(QFileInfo(out + "/board.gbr").size() > 0);
    EXPECT_TRUE(QFileInfo(out + "/board.drl").size() > 0);

    simtest::TestClient c;
    ASSERT_TRUE(c.connect(std::uint16_t(camPort)));
    const char rq[] = "GET /ping?master=1 HTTP/1.1\r\n\r\n";
    // The size of the array includes the terminating zero of the literal, which must not be sent.
    ASSERT_TRUE(c.sendRaw(rq, sizeof rq - 1));
    std::uint8_t buf[512];
    bool eof = false;
    // Reads until the buffer is full, the time is up or the other side closes. The flag tells the
    // close from the other two, so it proves that the camera ends the connection after its reply.
    const std::size_t n = c.recvBytes(buf, sizeof buf, 5000, &eof);
    EXPECT_TRUE(eof); // the reply, then the close
    EXPECT_NE(std::string(reinterpret_cast<char *>(buf), n).find("{\"status\":\"ok\"}"), std::string::npos);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);

    // A board picture that cannot be read ends the program with the reason.
    QProcess bad;
    bad.start(SimBinary(), {"--port", "0", "--camera-port", "0", "--board", dir.filePath("missing.png")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    // Code 1 marks a failure while starting up; a bad option ends with 2, as RefusesBadOptions
    // checks.
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(bad.readAllStandardError().contains("cannot read the board picture"));
}

TEST(SimProgram, PrintsAJobIntoThePictureAndTheRecord)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("out.png"), record = dir.filePath("job.json");
    simtest::HostJob job;
    job.picture = {"XX.X.", ".X..X", "X.XX."};
    // Five columns repeated three times give the 15 that the record and the picture show below,
    // while the scale in the start stays 1.
    job.repeat = 3;
    QProcess sim;
    simtest::TestClient c;
    ASSERT_TRUE(StartSimAndPrint(sim, c, png, record, job));

    // The end of a job, as the program sends it: laser off, then the two return moves.
    Report laser{};
    laser[1] = 0x11;
    Report x{};
    x[1] = 0x24;
    simtest::Put32(x, 12, job.startX);
    // The flag for a move sits at a different place for each axis: byte 23 for X, byte 8 for Y.
    x[23] = 1;
    Report y{};
    y[1] = 0x25;
    simtest::Put32(y, 12, job.startY);
    y[8] = 1;
    Report reply;
    ASSERT_TRUE(c.send(laser));
    // The two pauses of 50 ms put at least 100 ms between the laser and the Y command, which the
    // times in the record are checked against.
    QThread::msleep(50);
    ASSERT_TRUE(c.send(x));
    ASSERT_TRUE(c.recvReport(reply));
    QThread::msleep(50);
    ASSERT_TRUE(c.send(y));
    ASSERT_TRUE(c.recvReport(reply));
    // Checked while the program still runs: the picture does not wait for the shutdown.
    EXPECT_TRUE(QFileInfo::exists(png)) << "written when the job ended";
    c.close();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);

    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    // The record holds one JSON object per line and one line per job. The commands after the end
    // belong to the same job and add no line of their own.
    ASSERT_EQ(lines.size(), 1);
    QJsonParseError perr;
    const QJsonObject o = QJsonDocument::fromJson(lines[0], &perr).object();
    ASSERT_EQ(perr.error, QJsonParseError::NoError) << lines[0].toStdString();
    const QJsonObject start = o["start"].toObject();
    EXPECT_EQ(start["width"].toInt(), 15);
    EXPECT_EQ(start["scale"].toInt(), 1);
    EXPECT_EQ(start["rows"].toInt(), 3);
    EXPECT_EQ(start["x"].toInt(), job.startX);
    EXPECT_EQ(start["y"].toInt(), job.startY);
    EXPECT_EQ(start["pwm"].toInt(), job.pwm);
    EXPECT_EQ(start["speed"].toInt(), job.speed);
    EXPECT_EQ(start["runUp"].toInt(), job.runUp);
    EXPECT_EQ(start["powerLimit"].toInt(), job.powerLimit);
    EXPECT_EQ(start["kp"].toInt(), job.kp);
    EXPECT_EQ(start["ki"].toInt(), job.ki);
    EXPECT_EQ(o["end"].toString(), "completed");
    EXPECT_EQ(o["status"].toInt(), 1);
    // Positions start at 2000 and go up by 10 for each of the three rows.
    EXPECT_EQ(o["rowY"].toArray(), (QJsonArray{2000, 2010, 2020}));
    EXPECT_TRUE(o["anomalies"].toArray().isEmpty());
    const QJsonArray after = o["after"].toArray();
    // The list keeps the order of arrival: laser, X, Y. The assertion protects the indexing that
    // follows.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].toObject()["cmd"].toString(), "SET_LASER");
    EXPECT_EQ(after[0].toObject()["pwm"].toInt(), 0);
    EXPECT_EQ(after[1].toObject()["cmd"].toString(), "SET_X");
    EXPECT_EQ(after[1].toObject()["move"].toInt(), 1);
    EXPECT_EQ(after[1].toObject()["target"].toInt(), job.startX);
    EXPECT_EQ(after[2].toObject()["cmd"].toString(), "SET_Y");
    EXPECT_EQ(after[2].toObject()["target"].toInt(), job.startY);
    EXPECT_GE(after[2].toObject()["ms"].toDouble() - after[0].toObject()["ms"].toDouble(), 100);

    const QImage img(png);
    ASSERT_EQ(img.size(), QSize(15, 3));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 15; ++col) {
            // Three image columns share one picture column: 0 to 2 show column 0, and 12 to 14
            // show column 4.
            EXPECT_EQ(qGray(img.pixel(col, row)) < 128, job.picture[std::size_t(row)][std::size_t(col / 3)] == 'X')
                << col << "," << row;
        }
    }
}

TEST(SimProgram, AStartRefusedAfterAJobLeavesNoPictureOfThatJob)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("out.png"), record = dir.filePath("job.json");
    const simtest::HostJob job = SmallJob();
    QProcess sim;
    simtest::TestClient c;
    ASSERT_TRUE(StartSimAndPrint(sim, c, png, record, job));
    // Makes sure there is a picture to remove; without it the checks below would pass for a
    // program that writes none.
    ASSERT_TRUE(QFileInfo::exists(png));

    // Then starts the controller refuses: without rows, without width.
    for (int width : {3, 0}) {
        SCOPED_TRACE(width);
        Report start = simtest::StartReport(job);
        simtest::Put32(start, 16, width);
        simtest::Put32(start, 28, width ? 0 : 2);
        ASSERT_TRUE(c.send(start));
        Report reply;
        ASSERT_TRUE(c.recvReport(reply));
        ASSERT_EQ(reply[24], 2);
        // The old picture has to be gone by the time the refusal arrives, with no wait in between.
        EXPECT_FALSE(QFileInfo::exists(png)) << "the picture of the job before stays";
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        // A refused start gets its own line in the record, so the last line is the one that
        // belongs to it.
        EXPECT_EQ(QJsonDocument::fromJson(lines.back()).object()["end"].toString(), "refused");
    }
    c.close();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    // Error output is read after the end of the process, so it includes anything written during
    // the shutdown.
    EXPECT_FALSE(sim.readAllStandardError().contains("cannot write")) << "nothing to draw is no fault";
    EXPECT_FALSE(QFileInfo::exists(png)) << "nor is it written when the simulator stops";
}

TEST(SimProgram, ASessionWithoutAJobKeepsTheLastJobsFiles)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("out.png"), record = dir.filePath("job.json");
    // A missing file reads as empty, just like an empty one.
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto stop = [](QProcess &sim) {
        sim.terminate();
        // The assertion leaves only the lambda, and the test goes on after it.
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 0);
    };
    {
        QProcess sim;
        simtest::TestClient c;
        ASSERT_TRUE(StartSimAndPrint(sim, c, png, record, SmallJob()));
        c.close();
        stop(sim);
    }
    const QByteArray picture = contents(png), lines = contents(record);
    // Both files must hold something here, or the later comparisons would succeed with two missing
    // files.
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_EQ(lines.count('\n'), 1);

    // Sessions with no job: one in which a client only polls, one nobody reaches.
    for (bool polled : {true, false}) {
        SCOPED_TRACE(polled);
        QProcess sim;
        // The same file names are passed again: merely naming them must neither empty nor replace
        // the files.
        const int port = StartSim(sim, {"--print-png", png, "--print-record", record});
        ASSERT_GT(port, 0);
        if (polled) {
            simtest::TestClient c;
            ASSERT_TRUE(c.connect(std::uint16_t(port)));
            Report x{};
            // An X command with no move flag and no jog gets its answer but starts no job.
            x[1] = 0x24;
            Report reply;
            ASSERT_TRUE(c.send(x));
            ASSERT_TRUE(c.recvReport(reply));
            c.close();
        }
        stop(sim);
        EXPECT_EQ(contents(record), lines) << "the record of the last job is kept";
        EXPECT_EQ(contents(png), picture) << "and its picture";
    }
}

TEST(SimProgram, PrintFaultSwitchesActAtTheirRow)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    struct Case {
        QStringList args;
        int status; // -1: the connection ends
    };
    // The last case combines three switches. Its picture fits into one chunk, so resending every
    // chunk asks for that one again, and three requests offer -2 slots; the job must still
    // complete.
    const std::vector<Case> cases = {
        {{"--print-status-at", "2:4"}, 4},
        {{"--print-drop-at", "1"}, -1},
        {{"--print-restart-at", "1", "--print-resend-every", "1", "--print-no-slots", "0:3:-2"}, 1},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.args.join(' ').toStdString());
        QProcess sim;
        const int port = StartSim(sim, cs.args);
        ASSERT_GT(port, 0);
        simtest::TestClient c;
        ASSERT_TRUE(c.connect(std::uint16_t(port)));
        simtest::HostJob job;
        job.picture = {"X...X", ".X.XX", "XX..X"};
        simtest::PrintHost host(c, job);
        EXPECT_EQ(host.run(), cs.status);
        if (cs.status == 4) {
            // The request reports 1 row done. Its answer brings the position of the next row, the
            // count reaches 2, and the fault acts there, so no later request follows.
            EXPECT_EQ(simtest::Get32(host.requests().back(), 4), 1) << "row 2 is done with the answer to this";
        }
        c.close();
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(10000));
    }
}

TEST(SimProgram, RefusesBadOptions)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QProcess sim;
    sim.start(SimBinary(), {"--port", "99999"});
    // No terminate is needed: the program has to end by itself before it serves anything.
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 2);
    // The message must name the switch at fault.
    EXPECT_TRUE(sim.readAllStandardError().contains("--port"));
}

// --- scripts/sim-settings -----------------------------------------------------------------------

int RunSettingsScript(const QString &binDir, bool camera = true)
{
    QStringList args{QStringLiteral(ZRM_SOURCE_DIR "/scripts/sim-settings")};
    if (camera)
        args << "--camera";
    QProcess p;
    p.start("bash", args << binDir);
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitCode();
}

// Gives an empty array for a missing file too; where the difference matters, the tests ask for the
// file's existence.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SimSettingsScript, WritesTheTcpChoiceOnlyIntoAFreshFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("settings/setting.ini");

    ASSERT_EQ(RunSettingsScript(dir.path()), 0);
    // Compared byte by byte, including the CR LF line ends and the order of the keys.
    EXPECT_EQ(ReadAll(ini), QByteArray("[Connection]\r\n"
                                       "Con_ClientIP1=127\r\n"
                                       "Con_ClientIP2=0\r\n"
                                       "Con_ClientIP3=0\r\n"
                                       "Con_ClientIP4=1\r\n"
                                       "Con_ConnectToClient=1\r\n"
                                       "Con_ProtocolTab=1\r\n"));
    // With the simulator's camera, its profiles, selected (the window test reads them).
    EXPECT_TRUE(ReadAll(dir.filePath("settings/settings_vision.ini"))
                    .startsWith("[Profiles]\r\nCount=1\r\n0=Simulator\r\nCurrentProfile=Simulator\r\n"));
    // The line break before ScaleX is part of the search, so a longer key that merely ends in the
    // same text does not match.
    EXPECT_TRUE(
        ReadAll(dir.filePath("settings/settings_train.ini")).contains("\r\nScaleX=-2\r\nScaleY=2\r\n"));

    // Settings of the operator's own are never replaced.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Connection]\r\nCon_ProtocolTab=0\r\n");
    f.close();
    // The second run still reports success: finding settings in place is not an error.
    ASSERT_EQ(RunSettingsScript(dir.path()), 0);
    EXPECT_EQ(ReadAll(ini), QByteArray("[Connection]\r\nCon_ProtocolTab=0\r\n"));
    // Hidden files are counted too, so a temporary file left behind would show. The three are the
    // main settings and the two camera files from the first run.
    EXPECT_EQ(QDir(dir.filePath("settings")).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // A profile file of the operator's own stays too, in a folder not yet set up.
    QTemporaryDir own;
    // Here only the profile file exists beforehand. The script keeps it as it is and still writes
    // the main settings next to it.
    ASSERT_TRUE(QDir(own.path()).mkdir("settings"));
    QFile vision(own.filePath("settings/settings_vision.ini"));
    ASSERT_TRUE(vision.open(QIODevice::WriteOnly));
    vision.write("[Profiles]\r\nCount=0\r\n");
    vision.close();
    ASSERT_EQ(RunSettingsScript(own.path()), 0);
    EXPECT_EQ(ReadAll(own.filePath("settings/settings_vision.ini")), QByteArray("[Profiles]\r\nCount=0\r\n"));
    EXPECT_TRUE(QFileInfo::exists(own.filePath("settings/setting.ini")));

    // Nor is an old settings file that the program will convert.
    QTemporaryDir old;
    ASSERT_TRUE(QDir(old.path()).mkdir("settings"));
    QFile dat(old.filePath("settings/setting.dat"));
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    // An empty file is enough, because its mere presence holds the script back.
    dat.close();
    ASSERT_EQ(RunSettingsScript(old.path()), 0);
    EXPECT_FALSE(QFileInfo::exists(old.filePath("settings/setting.ini")));
}

TEST(SimSettingsScript, WritesNoCameraProfilesForAnotherCamera)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(RunSettingsScript(dir.path(), false), 0);
    EXPECT_TRUE(ReadAll(dir.filePath("settings/setting.ini")).contains("Con_ProtocolTab=1\r\n"));
    // The whole listing is compared, so neither of the two camera files may appear without the
    // switch.
    EXPECT_EQ(QDir(dir.filePath("settings")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"setting.ini"});
}

} // namespace
