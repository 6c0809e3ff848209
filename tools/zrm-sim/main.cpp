// zrm-sim: the controller simulator as a program. Serves 127.0.0.1:<port> until
// it receives SIGINT or SIGTERM.
#include "ControllerModel.h"
#include "ReportLog.h"
#include "SimBoard.h"
#include "SimCameraServer.h"
#include "SimOptions.h"
#include "SimServer.h"

#include <QImageReader>

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Returns 2 for options that cannot be parsed, 1 when a step of the setup fails, and 0 after the
// help text or a stop by signal.
int main(int argc, char **argv)
{
    using namespace zrmsim;

    SimOptions opts;
    std::string error;
    if (!ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), opts, &error)) {
        std::fprintf(stderr, "zrm-sim: %s\n(--help lists the options)\n", error.c_str());
        return 2;
    }
    if (opts.help) {
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    }

    // The board: a picture from a file, or the generated one (whose files are exported).
    std::shared_ptr<const CameraScene> scene;
    // The board geometry is needed for the export even without a camera, and a negative camera
    // port means that no camera is served. With neither asked for, this work is skipped.
    if (opts.cameraPort >= 0 || !opts.boardExportDir.empty()) {
        const BoardGeometry board = GenerateBoard(opts.board);
        if (!opts.boardExportDir.empty()) {
            if (!ExportBoard(board, opts.boardExportDir, &error)) {
                std::fprintf(stderr, "zrm-sim: cannot export the board: %s\n", error.c_str());
                return 1;
            }
        }
        if (opts.cameraPort >= 0) {
            QImage picture;
            if (!opts.boardPng.empty()) {
                QImageReader reader(QString::fromStdString(opts.boardPng));
                // A picture that needs more memory than this when decoded makes read() return a
                // null image, which ends the program below.
                reader.setAllocationLimit(1024); // MB
                picture = reader.read();
                if (picture.isNull()) {
                    std::fprintf(stderr, "zrm-sim: cannot read the board picture %s: %s\n", opts.boardPng.c_str(),
                                 reader.errorString().toStdString().c_str());
                    return 1;
                }
            } else {
                picture = RenderBoard(board, opts.boardDpi);
                if (picture.isNull()) {
                    std::fprintf(stderr, "zrm-sim: the board picture would be too large at %g dpi\n", opts.boardDpi);
                    return 1;
                }
            }
            // Set only when a camera port was given, so the test of scene further down also
            // decides whether the camera server is started.
            scene = std::make_shared<const CameraScene>(picture, opts.boardDpi, opts.placement);
        }
    }

    // Signals are taken by sigwait below, not by whichever thread they happen to hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Threads inherit the signal mask of the thread that starts them, so this has to come before
    // the servers are started. A thread without the mask could take SIGTERM with its default
    // action, and the process would end without writing the outputs below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ReportLog log;
    if (!opts.logPath.empty() && !log.open(opts.logPath, &error)) {
        std::fprintf(stderr, "zrm-sim: cannot write the log: %s\n", error.c_str());
        return 1;
    }

    // The image is read into the model's options, so this must come before the model is
    // constructed from them.
    if (!opts.flashInPath.empty() && !ReadFlashImage(opts.flashInPath, opts.model.flash, &error)) {
        std::fprintf(stderr, "zrm-sim: --flash-in: %s\n", error.c_str());
        return 1;
    }
    ControllerModel model(opts.model);
    model.setPrintFaults(opts.printFaults);
    model.setFlashFaults(opts.flashFaults);
    model.setTuningFaults(opts.tuningFaults);
    const bool printOutput = !opts.printPngPath.empty() || !opts.printRecordPath.empty();
    if (printOutput) {
        model.setPrintOutput(opts.printPngPath, opts.printRecordPath, [](const std::string &why) {
            std::fprintf(stderr, "zrm-sim: cannot write the print output: %s\n", why.c_str());
        });
    }
    // Declared after the model and the log, which it uses, so that on each return it is destroyed
    // before them.
    SimServer server(model, &log);
    server.setFaults(opts.faults);
    if (!server.start(opts.port, &error)) {
        std::fprintf(stderr, "zrm-sim: cannot serve: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the server, not of the options, because port 0 binds a free one that
    // only the server knows.
    std::printf("zrm-sim: %s 127.0.0.1:%u\n", opts.faults.refuse ? "refusing connections on" : "listening on",
                unsigned(server.port()));
    std::unique_ptr<SimCameraServer> camera;
    if (scene) {
        camera = std::make_unique<SimCameraServer>(model, scene, opts.camera);
        if (!camera->start(std::uint16_t(opts.cameraPort), &error)) {
            std::fprintf(stderr, "zrm-sim: cannot serve the camera: %s\n", error.c_str());
            server.stop();
            return 1;
        }
        std::printf("zrm-sim: camera on 127.0.0.1:%u\n", unsigned(camera->port()));
    }
    if (!opts.boardExportDir.empty())
        std::printf("zrm-sim: board written to %s/board.gbr and %s/board.drl\n", opts.boardExportDir.c_str(),
                    opts.boardExportDir.c_str());
    // Into a pipe or a file stdout is buffered in blocks; without the flush a program waiting for
    // the lines with the ports would not see them while the simulator runs.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (camera)
        camera->stop();
    // The servers stop before the outputs are written: stop() waits for the server thread, so no
    // report from the host changes the model while its print and its flash are saved.
    server.stop();
    if (printOutput)
        model.writePrintOutput();
    if (!opts.flashOutPath.empty() && !WriteFlashImage(opts.flashOutPath, model.flash(), &error))
        std::fprintf(stderr, "zrm-sim: --flash-out: %s\n", error.c_str());
    log.close();
    std::printf("zrm-sim: stopped\n");
    return 0;
}
