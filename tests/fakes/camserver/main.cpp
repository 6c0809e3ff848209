// zrm-camserver: the fake camera server as a program, for running ZRM without a
// camera server (scripts/run starts it) and for trying the client by hand.
#include "FakeCamServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

// Exit statuses: 2 for a bad argument, 1 when the port cannot be listened on, otherwise whatever
// the event loop returns.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zrm-camserver");
    QCommandLineParser parser;
    parser.setApplicationDescription("Fake camera server: two cameras, JPEG frames with a counter.");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "TCP port on 127.0.0.1 (default 7788).", "port", "7788");
    const QCommandLineOption logOption("log", "Appends one line per request to this file.", "file");
    const QCommandLineOption qualityOption("quality", "JPEG quality of the frames (default 85).", "q", "85");
    // Faults, for trying the program's side of a failing server.
    const QCommandLineOption statusOption(
        "status", "Answers every request with this HTTP status (e.g. 500, 503) and an error body.", "code");
    const QCommandLineOption delayOption("delay", "Sends every reply this many milliseconds late.", "ms");
    const QCommandLineOption hangOption("hang", "Reads every request and never answers it.");
    const QCommandLineOption cutOption(
        "cut-after", "Cuts the video stream after N frames: later frame requests are closed unanswered.",
        "n");
    const QCommandLineOption onlyOption(
        "only",
        "Applies --status, --delay and --hang only to requests for this path (e.g. /master, /frame); "
        "may be given more than once.",
        "path");
    parser.addOptions(
        {portOption, logOption, qualityOption, statusOption, delayOption, hangOption, cutOption, onlyOption});
    parser.process(app);

    // Port 0 passes the range check and asks for a free port, so the port printed at the end is
    // read back from the server.
    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "zrm-camserver: bad port\n");
        return 2;
    }
    zrm::fake::TFakeFaults faults;
    // Returns true for an option that was not given and leaves *out alone, so the defaults of
    // TFakeFaults stand: -1 in cutAfterFrames means no cut, whereas --cut-after 0 cuts from the
    // first frame. Text that is not a whole number fails like a value out of range.
    auto number = [&](const QCommandLineOption &option, int min, int max, int *out) {
        if (!parser.isSet(option))
            return true;
        bool good = false;
        const int v = parser.value(option).toInt(&good);
        if (!good || v < min || v > max) {
            std::fprintf(stderr, "zrm-camserver: bad --%s\n", qPrintable(option.names().first()));
            return false;
        }
        *out = v;
        return true;
    };
    // Evaluation stops at the first bad option, so one message is printed. The lower bound of 100
    // keeps --status from being given as 0, the value that means no forced status.
    if (!number(statusOption, 100, 599, &faults.status) || !number(delayOption, 0, 600000, &faults.delayMs) ||
        !number(cutOption, 0, 1 << 30, &faults.cutAfterFrames))
        return 2;
    faults.hang = parser.isSet(hangOption);
    for (const QString &path : parser.values(onlyOption)) {
        if (!path.startsWith('/')) {
            std::fprintf(stderr, "zrm-camserver: --only takes a path such as /frame\n");
            return 2;
        }
        faults.paths << path;
    }
    zrm::fake::TFakeCamServer server;
    // Faults, log and quality are all set before Start, so the first request already meets them.
    server.SetFaults(faults);
    if (parser.isSet(logOption))
        server.SetLogFile(QFileInfo(parser.value(logOption)).absoluteFilePath());
    server.SetJpegQuality(parser.value(qualityOption).toInt());
    if (!server.Start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "zrm-camserver: port %d is taken\n", port);
        return 1;
    }
    std::printf("zrm-camserver listening on 127.0.0.1:%d\n", int(server.Port()));
    // Standard output is buffered in full when it goes to a pipe or file; without the flush a
    // script waiting for this line would not see it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
