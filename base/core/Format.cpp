/*
 * Expands a printf-like pattern with a list of typed arguments. Format copies plain text, lets
 * parseSpec read each conversion and takes the next argument for it: strings are cut and padded
 * here, numbers go through snprintf with a rebuilt format. Arguments and conversions must match in
 * number and kind; otherwise the whole pattern comes back unexpanded and the ok flag is false.
 */
#include "Format.h"

#include <QByteArray>

#include <cstdio>
#include <vector>

namespace zrm {

namespace {

// In width and precision -1 means not given, which differs from a precision of 0.
struct Spec {
    QByteArray flags;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Reads one conversion after '%'; i points just past the '%'. False when malformed.
bool parseSpec(const QString &p, qsizetype &i, Spec &spec)
{
    const qsizetype n = p.size();
    while (i < n && QByteArrayView("-+ 0#").contains(p[i].toLatin1()) && p[i].unicode() < 128) {
        // Each flag is kept once, so at most five reach formatNumber and its 32-byte format buffer
        // is large enough.
        if (!spec.flags.contains(p[i].toLatin1()))
            spec.flags.append(p[i].toLatin1());
        ++i;
    }
    auto readNumber = [&](int &out) {
        int v = 0;
        bool any = false;
        while (i < n && p[i].isDigit() && p[i].unicode() < 128) {
            v = v * 10 + (p[i].unicode() - '0');
            if (v > 1000)
                return false; // no sane pattern asks for this
            any = true;
            ++i;
        }
        if (any)
            out = v;
        return true;
    };
    if (!readNumber(spec.width))
        return false;
    if (i < n && p[i] == '.') {
        ++i;
        // A point without digits counts as precision 0: "%.s" gives an empty text, "%.f" no
        // decimals.
        spec.precision = 0;
        if (!readNumber(spec.precision))
            return false;
    }
    if (i >= n)
        return false;
    const char c = p[i].unicode() < 128 ? p[i].toLatin1() : 0;
    if (!QByteArrayView("diuxXsfgeEG").contains(c) || c == 0)
        return false;
    spec.conv = c;
    ++i;
    return true;
}

// Serves strings only, since snprintf pads the numbers. "%-5s" with "ab" gives "ab" and three
// spaces; a text longer than the width is not cut, and the flag '0' still pads with spaces.
QString pad(QString s, const Spec &spec)
{
    if (spec.width > s.size()) {
        if (spec.flags.contains('-'))
            s = s.leftJustified(spec.width, ' ');
        else
            s = s.rightJustified(spec.width, ' ');
    }
    return s;
}

QString formatNumber(const Spec &spec, const FmtArg::Value &v, bool *ok)
{
    char fmt[32];
    // Width and precision stop at 1000, so even the largest double under 'f' (309 digits, a point,
    // 1000 decimals) fits.
    char buf[4096];
    QByteArray flags = spec.flags;
    QByteArray head = "%" + flags;
    if (spec.width >= 0)
        head += QByteArray::number(spec.width);
    if (spec.precision >= 0)
        head += "." + QByteArray::number(spec.precision);

    switch (spec.conv) {
    case 'd':
    case 'i': {
        long long x;
        if (auto *a = std::get_if<int64_t>(&v))
            x = *a;
        else if (auto *b = std::get_if<uint64_t>(&v))
            x = static_cast<long long>(*b);
        else {
            *ok = false;
            return {};
        }
        // The value is passed as a long long, so the pattern needs the matching length: "%05d"
        // becomes "%05lld".
        std::snprintf(fmt, sizeof fmt, "%slld", head.constData());
        std::snprintf(buf, sizeof buf, fmt, x);
        return QString::fromLatin1(buf);
    }
    case 'u':
    case 'x':
    case 'X': {
        unsigned long long x;
        // A negative number wraps to its 64-bit unsigned form: -1 under "%x" prints sixteen f's.
        if (auto *a = std::get_if<int64_t>(&v))
            x = static_cast<unsigned long long>(*a);
        else if (auto *b = std::get_if<uint64_t>(&v))
            x = *b;
        else {
            *ok = false;
            return {};
        }
        std::snprintf(fmt, sizeof fmt, "%sll%c", head.constData(), spec.conv);
        std::snprintf(buf, sizeof buf, fmt, x);
        return QString::fromLatin1(buf);
    }
    // Integers are welcome here, so "%.2f" with 3 gives "3.00"; the reverse, a double under "%d",
    // fails.
    default: { // f g e E G
        double x;
        if (auto *d = std::get_if<double>(&v))
            x = *d;
        else if (auto *a = std::get_if<int64_t>(&v))
            x = static_cast<double>(*a);
        else if (auto *b = std::get_if<uint64_t>(&v))
            x = static_cast<double>(*b);
        else {
            *ok = false;
            return {};
        }
        std::snprintf(fmt, sizeof fmt, "%s%c", head.constData(), spec.conv);
        std::snprintf(buf, sizeof buf, fmt, x);
        return QString::fromLatin1(buf);
    }
    }
}

} // namespace

QString Format(const QString &pattern, std::initializer_list<FmtArg> args, bool *okOut)
{
    const std::vector<FmtArg> list(args);
    QString out;
    size_t next = 0;
    bool ok = true;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n && ok;) {
        QChar c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        // "%%" uses up no argument. A lone '%' at the end goes on to parseSpec, which rejects it.
        if (i < n && pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec;
        if (!parseSpec(pattern, i, spec) || next >= list.size()) {
            ok = false;
            break;
        }
        const FmtArg::Value &v = list[next++].value();
        if (spec.conv == 's') {
            const QString *s = std::get_if<QString>(&v);
            if (!s) {
                ok = false;
                break;
            }
            QString text = *s;
            if (spec.precision >= 0)
                text.truncate(spec.precision);
            out += pad(text, spec);
            continue;
        }
        // A text under a numeric conversion is a mismatch; it is never converted to a number.
        if (std::holds_alternative<QString>(v)) {
            ok = false;
            break;
        }
        out += formatNumber(spec, v, &ok);
    }
    // Arguments left over are an error too: "%d" with two numbers returns "%d" itself.
    if (ok && next != list.size())
        ok = false;
    if (okOut)
        *okOut = ok;
    return ok ? out : pattern;
}

QString Format(const QString &pattern, std::initializer_list<FmtArg> args)
{
    return Format(pattern, args, nullptr);
}

} // namespace zrm
