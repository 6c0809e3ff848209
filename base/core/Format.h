#pragma once
// A typed formatter for patterns that come from the translation table.
//
// Understands %d %i %u %x %X %s %f %g %e %E %G and %%, with optional flags
// ("-", "0", "+", " "), a width and a precision ("%5d", "%.2f", "%-10s").
// Each conversion must meet an argument of a fitting kind: %d %i %u %x want an
// integer, %f %g %e a number (an integer is accepted too), %s a text (numbers
// are not). When the pattern and the arguments do not match - too few, too many,
// a wrong kind, an unknown conversion - the pattern is returned as it stands.
// It never reads an argument that was not given.
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace zrm {

class FmtArg {
public:
    FmtArg(int v) : m_v(static_cast<int64_t>(v)) {}
    FmtArg(long v) : m_v(static_cast<int64_t>(v)) {}
    FmtArg(long long v) : m_v(static_cast<int64_t>(v)) {}
    FmtArg(unsigned v) : m_v(static_cast<uint64_t>(v)) {}
    FmtArg(unsigned long v) : m_v(static_cast<uint64_t>(v)) {}
    FmtArg(unsigned long long v) : m_v(static_cast<uint64_t>(v)) {}
    FmtArg(double v) : m_v(v) {}
    FmtArg(float v) : m_v(static_cast<double>(v)) {}
    FmtArg(const QString &v) : m_v(v) {}
    FmtArg(const char *v) : m_v(QString::fromUtf8(v)) {}

    using Value = std::variant<int64_t, uint64_t, double, QString>;
    const Value &value() const { return m_v; }

private:
    Value m_v;
};

// Formats pattern with args; on any mismatch returns pattern unchanged.
QString Format(const QString &pattern, std::initializer_list<FmtArg> args);
// Same, and tells whether the pattern matched.
QString Format(const QString &pattern, std::initializer_list<FmtArg> args, bool *ok);

} // namespace zrm
