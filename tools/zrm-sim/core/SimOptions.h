#pragma once
// Command-line options of the zrm-sim program.
#include "ControllerModel.h"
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
    std::string flashInPath;  // raw flash content at start (64 KiB)
    std::string flashOutPath; // raw flash content written at the end
    bool help = false;
};

// Parses the arguments after the program name; false with the reason in *error.
bool ParseSimOptions(const std::vector<std::string> &args, SimOptions &out, std::string *error);

// Reads a raw flash image of exactly kFlashSize bytes; false with the reason.
bool ReadFlashImage(const std::string &path, std::vector<std::uint8_t> &out, std::string *error);
bool WriteFlashImage(const std::string &path, const std::vector<std::uint8_t> &flash, std::string *error);

// The --help text.
std::string SimUsage();

} // namespace zrmsim
