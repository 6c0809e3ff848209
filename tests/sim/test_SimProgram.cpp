// The zrm-sim program and its options, and the script that points a fresh
// program folder at it.
#include "SimOptions.h"
#include "SimTestClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zrmsim;

namespace {

struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    std::function<void(const SimOptions &)> check;
};

TEST(SimOptions, ParsesTheSwitchesAndRejectsBadValues)
{
    const std::vector<OptionCase> cases = {
        {{}, true,
         [](const SimOptions &o) {
             EXPECT_EQ(o.port, 7790);
             EXPECT_TRUE(o.logPath.empty());
             EXPECT_FALSE(o.faults.refuse);
             EXPECT_EQ(o.faults.dropAfter, -1);
         }},
        {{"--port", "0", "--log", "sim.jsonl"}, true,
         [](const SimOptions &o) {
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
             EXPECT_EQ(o.model.appVersion, 0x00020001u);
             EXPECT_EQ(o.model.bootVersion, 7u);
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
    };
    for (const OptionCase &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        SimOptions o;
        std::string error;
        EXPECT_EQ(ParseSimOptions(c.args, o, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
        if (c.ok && c.check)
            c.check(o);
    }
}

QString SimBinary() { return QStringLiteral(ZRM_BIN_DIR "/zrm-sim"); }

TEST(SimProgram, RunsStandaloneAndLogsTheTraffic)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("sim.jsonl");

    QProcess sim;
    sim.start(SimBinary(), {"--port", "0", "--log", logPath, "--chip", "F411"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    QByteArray out;
    while (!out.contains('\n') && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    ASSERT_TRUE(line.startsWith("zrm-sim: listening on 127.0.0.1:")) << line.toStdString();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    ASSERT_GT(port, 0);

    {
        simtest::TestClient c;
        ASSERT_TRUE(c.connect(std::uint16_t(port)));
        Report rq{};
        rq[1] = 0x15;
        Report r;
        ASSERT_TRUE(c.send(rq));
        ASSERT_TRUE(c.recvReport(r));
        EXPECT_EQ(r[1], 0x15);
        EXPECT_EQ(GetU32(r, 24), 0x41100000u);
    }

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);

    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\"dir\":\"rx\",\"cmd\":\"GET_INFO\""));
    EXPECT_TRUE(text.contains("\"dir\":\"tx\",\"cmd\":\"GET_INFO\""));
}

TEST(SimProgram, RefusesBadOptions)
{
    if (!QFileInfo::exists(SimBinary()))
        GTEST_SKIP() << "zrm-sim is not built";
    QProcess sim;
    sim.start(SimBinary(), {"--port", "99999"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("--port"));
}

// --- scripts/sim-settings -----------------------------------------------------------------------

int RunSettingsScript(const QString &binDir)
{
    QProcess p;
    p.start("bash", {QStringLiteral(ZRM_SOURCE_DIR "/scripts/sim-settings"), binDir});
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitCode();
}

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
    EXPECT_EQ(ReadAll(ini), QByteArray("[Connection]\r\n"
                                       "Con_ClientIP1=127\r\n"
                                       "Con_ClientIP2=0\r\n"
                                       "Con_ClientIP3=0\r\n"
                                       "Con_ClientIP4=1\r\n"
                                       "Con_ConnectToClient=1\r\n"
                                       "Con_ProtocolTab=1\r\n"));

    // Settings of the operator's own are never replaced.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Connection]\r\nCon_ProtocolTab=0\r\n");
    f.close();
    ASSERT_EQ(RunSettingsScript(dir.path()), 0);
    EXPECT_EQ(ReadAll(ini), QByteArray("[Connection]\r\nCon_ProtocolTab=0\r\n"));
    EXPECT_EQ(QDir(dir.filePath("settings")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Nor is an old settings file that the program will convert.
    QTemporaryDir old;
    ASSERT_TRUE(QDir(old.path()).mkdir("settings"));
    QFile dat(old.filePath("settings/setting.dat"));
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    dat.close();
    ASSERT_EQ(RunSettingsScript(old.path()), 0);
    EXPECT_FALSE(QFileInfo::exists(old.filePath("settings/setting.ini")));
}

} // namespace
