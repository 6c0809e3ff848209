/*
 * Formats each report or event as one JSON line and passes it to a file, a sink function or both.
 * report() and event() hold the mutex from the check for an output until the line is written, so
 * lines from several threads do not mix. The mutex is not recursive, so a sink must not call back
 * into the same log.
 */
#include "ReportLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zrmsim {

std::string JsonString(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out += '"';
    return out;
}

ReportLog::ReportLog() : m_start(std::chrono::steady_clock::now()) {}

ReportLog::~ReportLog() { close(); }

bool ReportLog::open(const std::string &path, std::string *error)
{
    // Opened before the lock and before the old file is closed, so a failure leaves the current
    // log in use.
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = f;
    m_start = std::chrono::steady_clock::now();
    return true;
}

void ReportLog::close()
{
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void ReportLog::setSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

// Returns an object still open, to which the caller adds members and the closing brace. The caller
// must hold the mutex, because m_start is read here. The stamp uses the wall clock, "ms" the
// steady clock, which does not jump when the system time is set.
std::string ReportLog::prefix(const char *link, int connection)
{
    using namespace std::chrono;
    const auto wall = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(wall);
    const long ms = long(duration_cast<milliseconds>(wall.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    const double since = duration<double, std::milli>(steady_clock::now() - m_start).count();
    char buf[160];
    // The text has to fit in 159 characters, so link must be a short name.
    std::snprintf(buf, sizeof buf, "{\"t\":\"%s.%03ldZ\",\"ms\":%.3f,\"link\":%s,\"conn\":%d", stamp, ms, since,
                  JsonString(link).c_str(), connection);
    return buf;
}

void ReportLog::report(const char *link, int connection, bool fromHost, const Report &r, const std::string &extra)
{
    std::lock_guard lock(m_mutex);
    if (!m_file && !m_sink)
        return;
    std::string line = prefix(link, connection);
    line += fromHost ? ",\"dir\":\"rx\"" : ",\"dir\":\"tx\"";
    // Byte 1 of a report carries the command code; 0x24 is logged as code 36.
    line += ",\"cmd\":" + JsonString(CommandName(r[1]));
    line += ",\"code\":" + std::to_string(r[1]);
    line += ",\"data\":\"" + ToHex(r) + "\"" + extra + "}";
    write(line);
}

void ReportLog::event(const char *link, int connection, const std::string &what, const std::string &detail)
{
    std::lock_guard lock(m_mutex);
    if (!m_file && !m_sink)
        return;
    std::string line = prefix(link, connection);
    line += ",\"event\":" + JsonString(what);
    if (!detail.empty())
        line += ",\"detail\":" + JsonString(detail);
    line += "}";
    write(line);
}

void ReportLog::write(const std::string &line)
{
    if (m_file) {
        std::fputs(line.c_str(), m_file);
        std::fputc('\n', m_file);
        // Flushing each line lets the log be followed live and keeps the lines already written if
        // the process crashes.
        std::fflush(m_file);
    }
    if (m_sink)
        m_sink(line);
}

} // namespace zrmsim
