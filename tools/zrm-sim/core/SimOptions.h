#pragma once
// Command-line options of the zrm-sim program.
#include "ControllerModel.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "SimServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zrmsim {

struct SimOptions {
    std::uint16_t port = SimServer::kDefaultPort;
    std::string logPath;
    ModelConfig model;
    Faults faults;
    PrintFaults printFaults;
    std::string printPngPath;    // the last job's exposed picture
    std::string printRecordPath; // one JSON object a line per job
    FlashFaults flashFaults;
    TuningFaults tuningFaults;
    std::string flashInPath;  // raw flash content at start (64 KiB)
    std::string flashOutPath; // raw flash content written at the end
    bool help = false;

    // The camera side (off while cameraPort is -1) and its board.
    int cameraPort = -1;
    CameraOptions camera;
    std::string boardPng;    // a picture of a board; empty: the generated board
    double boardDpi = 1000;  // of that picture, or the generated picture's resolution
    BoardSpec board;         // the generated board's size
    BoardPlacement placement;
    std::string boardExportDir; // the generated board's Gerber and drill files
};

// Parses the arguments after the program name; false with the reason in *error.
bool ParseSimOptions(const std::vector<std::string> &args, SimOptions &out, std::string *error);

// Reads a raw flash image of exactly kFlashSize bytes; false with the reason.
bool ReadFlashImage(const std::string &path, std::vector<std::uint8_t> &out, std::string *error);
bool WriteFlashImage(const std::string &path, const std::vector<std::uint8_t> &flash, std::string *error);

// The --help text.
std::string SimUsage();

} // namespace zrmsim
