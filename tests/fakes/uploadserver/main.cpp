// zrm-uploadserver: the fake data-set upload server as a program, for trying the
// program's pack-and-send by hand.
#include "FakeUploadServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

// Turns the command line into one canned reply and runs a fake upload server with it until the
// event loop ends. Option values are checked first, and a bad one ends the program with status 2
// before a server exists. The reply, log file and save folder are then handed to the server ahead
// of Start, so they are in place before the first request. A failed Start gives status 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zrm-uploadserver");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Fake data-set upload server: POST /uploadds.php, multipart/form-data; GET / the page for "
        "sending a pack by hand.");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "TCP port on 127.0.0.1 (default 7789).", "port", "7789");
    const QCommandLineOption logOption("log", "Appends one JSON line per request to this file.", "file");
    const QCommandLineOption saveOption("save", "Writes each pack it answers as delivered into this folder.",
                                        "dir");
    const QCommandLineOption replyOption("reply", "The reply body (default \"OK: saved\").", "text",
                                         "OK: saved");
    const QCommandLineOption statusOption("status", "The reply status (default 200).", "code", "200");
    const QCommandLineOption faultOption("fault", "hang, stall-reading or close-mid-body for every request.",
                                         "fault");
    parser.addOptions({portOption, logOption, saveOption, replyOption, statusOption, faultOption});
    // Exits the process itself on --help or an unknown option, so the code below sees only options
    // declared above.
    parser.process(app);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    // toInt gives 0 for text that is no number, and 0 is in range here, so only ok tells "abc"
    // from a real 0.
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "zrm-uploadserver: bad port\n");
        return 2;
    }
    const int status = parser.value(statusOption).toInt(&ok);
    if (!ok || status < 100 || status > 599) {
        std::fprintf(stderr, "zrm-uploadserver: bad status\n");
        return 2;
    }
    using zrm::fake::TUploadReply;
    TUploadReply reply = TUploadReply::Body(parser.value(replyOption).toUtf8(), status);
    if (parser.isSet(faultOption)) {
        const QString f = parser.value(faultOption);
        // The match is exact and case-sensitive: "Hang" ends in status 2.
        if (f == "hang")
            reply.fault = TUploadReply::Fault::Hang;
        else if (f == "stall-reading")
            reply.fault = TUploadReply::Fault::StallReading;
        else if (f == "close-mid-body")
            reply.fault = TUploadReply::Fault::CloseMidBody;
        else {
            std::fprintf(stderr, "zrm-uploadserver: unknown fault\n");
            return 2;
        }
    }
    zrm::fake::TFakeUploadServer server;
    server.SetReply(reply);
    if (parser.isSet(logOption))
        server.SetLogFile(QFileInfo(parser.value(logOption)).absoluteFilePath());
    if (parser.isSet(saveOption)) {
        // Made absolute against the working directory at start; mkpath also creates missing parent
        // folders.
        const QString dir = QFileInfo(parser.value(saveOption)).absoluteFilePath();
        QDir().mkpath(dir);
        server.SetSaveFolder(dir);
    }
    if (!server.Start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "zrm-uploadserver: port %d is taken\n", port);
        return 1;
    }
    // The port is asked of the server because the option may be 0, which names no fixed port.
    std::printf("zrm-uploadserver listening on 127.0.0.1:%d\n", int(server.Port()));
    // Piped stdout is block-buffered, so without the flush a waiting script might not see the line
    // while exec runs.
    std::fflush(stdout);
    return app.exec();
}
