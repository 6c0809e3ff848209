// The fake camera server as a program: zrm-camserver with its fault switches,
// run as a process and asked over the camera bridge's own HTTP client.
#include "CameraBridge.h"
#include "CameraHttp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace zrm;

namespace
{

const QString kProgram = QStringLiteral(ZRM_BIN_DIR "/zrm-camserver");

// zrm-camserver on a free port with these switches; ended with the test.
class CamServerProcess
{
public:
    // Also runs when an ASSERT leaves the test early, so no server outlives its test. The wait
    // lets the killed process end before m_process is destroyed.
    ~CamServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Port 0 lets the system choose a free port, so runs side by side do not collide. The number
    // is then read from the line the program prints, which also shows that it is ready for
    // requests.
    bool Start(const QStringList &switches)
    {
        m_process.start(kProgram, QStringList{"--port", "0"} + switches);
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            // Output is gathered over the reads and searched as a whole, since other text may come
            // before the line.
            m_out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch m = listening.match(QString::fromLatin1(m_out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return m_port > 0;
            }
            // The wait also returns false when 200 ms pass without output. Only a process that has
            // ended is given up at once; otherwise the loop goes on for up to 5 s.
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    int Port() const { return m_port; }

private:
    QProcess m_process;
    QByteArray m_out;
    int m_port = 0;
};

struct Answer {
    bool ok = false;
    THttpFailure failure = THttpFailure::None;
    QString error;
    QByteArray body;
    qint64 ms = 0;
};

Answer get(int port, const char *path, int readMs = 2000)
{
    THttpGet http(500, readMs);
    Answer a;
    QElapsedTimer t;
    t.start();
    a.ok = http.Get(BuildURL("127.0.0.1", port, QString::fromLatin1(path)), 1 << 22, &a.body, &a.error,
                    &a.failure);
    // Covers the whole call, connecting included, so a delay in the server shows up in full.
    a.ms = t.elapsed();
    return a;
}

TEST(CamServerProgram, FaultSwitchesEachDoWhatTheySay)
{
    // Times are bounds no load can break: a delayed reply is never early, and one
    // not delayed comes well within the other's delay.
    struct Request {
        const char *path;
        THttpFailure failure; // None: answered
        // The defaults set no real limit; a request gives its own bounds only where a delay is
        // tested.
        int minMs = 0, maxMs = 60000;
        int readMs = 3000; // the read time-out
    };
    struct Case {
        QStringList switches;
        std::vector<Request> requests;
    };
    // A delay of 1200 ms is checked as at least 1190, and /cameras, which is not delayed, as at
    // most 1000. The hanging requests read for only 300 ms, so each ends soon without a reply.
    // --cut-after 2 lets two frames through and closes on the later ones, while /ping still
    // answers.
    const Case cases[] = {
        {{}, {{"/ping", THttpFailure::None}, {"/frame", THttpFailure::None}}},
        {{"--status", "503"}, {{"/ping", THttpFailure::Status}, {"/frame", THttpFailure::Status}}},
        {{"--status", "500", "--only", "/cameras"},
         {{"/cameras", THttpFailure::Status}, {"/ping", THttpFailure::None}}},
        {{"--delay", "1200", "--only", "/ping"},
         {{"/ping", THttpFailure::None, 1190}, {"/cameras", THttpFailure::None, 0, 1000}}},
        {{"--delay", "300"},
         {{"/master?action=hello", THttpFailure::None, 290}, {"/frame", THttpFailure::None, 290}}},
        {{"--hang", "--only", "/master", "--only", "/stop"},
         {{"/master?action=hello", THttpFailure::NoReply, 0, 60000, 300},
          {"/stop", THttpFailure::NoReply, 0, 60000, 300},
          {"/ping", THttpFailure::None}}},
        {{"--cut-after", "2"},
         {{"/frame", THttpFailure::None},
          {"/frame", THttpFailure::None},
          {"/frame", THttpFailure::Closed},
          {"/frame", THttpFailure::Closed},
          {"/ping", THttpFailure::None}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switches.join(' ').toStdString());
        // A new process for each case keeps the switches apart and starts the frame count of
        // --cut-after from zero. Within a case the requests run in their order, which that count
        // depends on.
        CamServerProcess server;
        ASSERT_TRUE(server.Start(c.switches));
        for (const Request &r : c.requests) {
            const Answer a = get(server.Port(), r.path, r.readMs);
            EXPECT_EQ(a.failure, r.failure) << r.path << ": " << a.error.toStdString();
            EXPECT_EQ(a.ok, r.failure == THttpFailure::None) << r.path;
            if (r.failure == THttpFailure::Status) {
                // value(1) is the number after --status, "503" for instance, so a case with that
                // switch has to list it first. The error text must name the code.
                EXPECT_TRUE(a.error.contains(c.switches.value(1))) << a.error.toStdString();
            }
            // An answer alone is not enough for a frame: its body must also decode to an image.
            if (a.ok && QByteArray(r.path) == "/frame") {
                QImage frame;
                QString error;
                EXPECT_EQ(DecodeFrame(a.body, &frame, &error), TFrameDecode::Ok) << error.toStdString();
            }
            // Times are compared only where the server replied, so the bounds given with the
            // hanging requests are not checked.
            if (r.failure == THttpFailure::None || r.failure == THttpFailure::Status) {
                EXPECT_GE(a.ms, r.minMs) << r.path;
                EXPECT_LE(a.ms, r.maxMs) << r.path;
            }
        }
    }
}

TEST(CamServerProgram, HelpListsTheSwitchesAndBadValuesAreRefused)
{
    QProcess help;
    help.start(kProgram, {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *name :
         {"--port", "--log", "--quality", "--status", "--delay", "--hang", "--cut-after", "--only"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;

    // 42 is a number but not a three-digit HTTP status, and "frame" lacks the leading slash of a
    // path. The other rows are not numbers or are negative.
    const QStringList refused[] = {{"--status", "42"},
                                   {"--status", "abc"},
                                   {"--delay", "-1"},
                                   {"--cut-after", "x"},
                                   {"--only", "frame"}};
    for (const QStringList &switches : refused) {
        QProcess p;
        p.start(kProgram, QStringList{"--port", "0"} + switches);
        // A server that accepted the value would go on listening, so the wait would run out after
        // 5 s and fail the test.
        ASSERT_TRUE(p.waitForFinished(5000)) << switches.join(' ').toStdString();
        // The exact code tells a refused switch from a crash or another failure.
        EXPECT_EQ(p.exitCode(), 2) << switches.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

} // namespace
