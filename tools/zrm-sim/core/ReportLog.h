#pragma once
// The simulator's traffic log: one JSON object a line, for every report
// received and sent and for every connection event, each with a UTC time
// stamp ("t") and the milliseconds since the log was opened ("ms").
//
//   {"t":"2026-01-02T03:04:05.678Z","ms":12.345,"link":"tcp","conn":1,"dir":"rx","cmd":"SET_X","code":36,"data":"0024..."}
//   {"t":"...","ms":13.001,"link":"tcp","conn":1,"event":"connected","detail":"127.0.0.1:40000"}
//
// "dir" is "rx" for a report from the host and "tx" for one to the host; "data"
// holds the 64 bytes in hexadecimal. Lines are flushed as they are written.
#include "SimReport.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace zrmsim {

class ReportLog {
public:
    ReportLog();
    ~ReportLog();
    ReportLog(const ReportLog &) = delete;
    ReportLog &operator=(const ReportLog &) = delete;

    // Starts writing to a new file (an existing one is replaced); false with the reason.
    bool open(const std::string &path, std::string *error = nullptr);
    void close();

    // Also hands every line to this function (tests), whether or not a file is open.
    void setSink(std::function<void(const std::string &)> sink);

    // extra: further JSON members (",\"name\":value"), appended as they stand.
    void report(const char *link, int connection, bool fromHost, const Report &r, const std::string &extra = {});
    void event(const char *link, int connection, const std::string &what, const std::string &detail = {});

private:
    std::string prefix(const char *link, int connection);
    void write(const std::string &line);

    std::mutex m_mutex;
    std::FILE *m_file = nullptr;
    std::function<void(const std::string &)> m_sink;
    std::chrono::steady_clock::time_point m_start;
};

// Text of a JSON string literal (quotes included).
std::string JsonString(const std::string &s);

} // namespace zrmsim
