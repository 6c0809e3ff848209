// zrm-camserver: the fake camera server as a program, for running ZRM without a
// camera server (scripts/run starts it) and for trying the client by hand.
#include "FakeCamServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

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
    parser.addOption(portOption);
    parser.addOption(logOption);
    parser.addOption(qualityOption);
    parser.process(app);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "zrm-camserver: bad port\n");
        return 2;
    }
    zrm::fake::TFakeCamServer server;
    if (parser.isSet(logOption))
        server.SetLogFile(QFileInfo(parser.value(logOption)).absoluteFilePath());
    server.SetJpegQuality(parser.value(qualityOption).toInt());
    if (!server.Start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "zrm-camserver: port %d is taken\n", port);
        return 1;
    }
    std::printf("zrm-camserver listening on 127.0.0.1:%d\n", int(server.Port()));
    std::fflush(stdout);
    return app.exec();
}
