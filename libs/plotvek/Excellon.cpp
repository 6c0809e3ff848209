/*
 * Turns Excellon drill text into circles and capsules in device pixels and counts the holes. The
 * reader splits the text into lines and sorts each by its start: header lines and comments set the
 * unit, digit format and tools, while motion and repeat lines add shapes. Unit, tool, position and
 * mode carry over from line to line, so lines must be handled in file order. A coordinate is first
 * read in file units and then scaled with the unit in force on that line. Bad input ends the run
 * with a Failure.
 */
#include "Excellon.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>

namespace plotvek {

namespace {

constexpr double kArcTolerance = 0.05; // device pixels
constexpr double kPi = std::numbers::pi;
constexpr double kMaxCoord = 1e12;

[[noreturn]] void fail(const std::string &what) { throw Failure(ExcellonError, what); }

std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One letter with the number text behind it, still unparsed and possibly empty. num is a view into
// the input, so it must not outlive that text.
struct Word {
    char letter;
    std::string_view num;
};

class ExcellonReader {
public:
    ExcellonReader(std::string_view text, double dpi, const ExcellonOptions &o, const Limits &limits)
        : s_(text), dpi_(dpi), opt_(o), metric_(o.metricByDefault)
    {
        // The drawing enforces this cap itself and throws when a shape or object would exceed it.
        out_.drawing.maxObjects = limits.maxObjects;
    }

    ExcellonDrawing run()
    {
        size_t p = 0;
        while (p < s_.size() && !done_) {
            // LF, CR LF and a bare CR all end a line.
            size_t nl = s_.find_first_of("\r\n", p);
            std::string_view line = s_.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
            // After CR LF the LF is met as an empty line of its own, which handleLine() ignores.
            p = nl == std::string_view::npos ? s_.size() : nl + 1;
            // A control byte other than tab marks binary data. Lines after the end of the program
            // are not looked at.
            for (char c : line)
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                    fail("not a text file");
            handleLine(trim(line));
        }
        // Lines that could not be read are fatal only when the file gave no hole at all. A file
        // with neither holes nor unknown lines returns normally with a count of 0.
        if (out_.holes == 0 && unknownLines_ > 0)
            fail("no Excellon content");
        // Moves the result out, so run() can be used once per reader.
        return std::move(out_);
    }

private:
    // --- units and numbers ---------------------------------------------------

    double unitScale() const { return metric_ ? dpi_ / 25.4 : dpi_; }
    // 0 integer digits counts as undeclared, while 0 decimals is a valid format; hence the
    // different tests here and in decDigits().
    int intDigits() const { return intDigits_ > 0 ? intDigits_ : (metric_ ? 3 : 2); }
    int decDigits() const { return decDigits_ >= 0 ? decDigits_ : (metric_ ? 3 : 4); }

    // A coordinate in file units.
    double coord(std::string_view num)
    {
        // A number with a decimal point is taken as written; digit format and zero rule do not
        // apply. from_chars() does not accept a plus sign, so it is removed first.
        if (num.find('.') != std::string_view::npos) {
            std::string_view t = num;
            if (!t.empty() && t.front() == '+')
                t.remove_prefix(1);
            double v;
            auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v))
                fail("bad coordinate");
            return v;
        }
        bool neg = false;
        if (!num.empty() && (num.front() == '+' || num.front() == '-')) {
            neg = num.front() == '-';
            num.remove_prefix(1);
        }
        // A letter without digits is refused here, and so are more than 18 digits.
        if (num.empty() || num.size() > 18)
            fail("bad coordinate");
        double v = 0;
        for (char c : num) {
            if (c < '0' || c > '9')
                fail("bad coordinate");
            v = v * 10 + (c - '0');
        }
        // With 2.4 inch format, 015 means 15 / 10^(3 - 2) = 1.5 when leading zeros are kept, but
        // 15 / 10^4 = 0.0015 when they are left out. The first case depends on the integer digits,
        // the second on the decimals.
        const bool fromLeft = leadingKept();
        if (fromLeft)
            v /= std::pow(10.0, static_cast<int>(num.size()) - intDigits()); // trailing zeros left out
        else
            v /= std::pow(10.0, decDigits()); // leading zeros left out (the default)
        // Zero is the same in every format, so it gives no reason to warn. For other values only
        // the digit count that was really used matters.
        if (v != 0 && (fromLeft ? intDigits_ <= 0 : decDigits_ < 0))
            assumedDigits();
        return neg ? -v : v;
    }

    // A number was scaled by the default digit format of the unit in force.
    void assumedDigits()
    {
        const bool metric = metric_;
        // One flag per unit, so a file that switches units can get both warnings, but each of them
        // once.
        if (warnedDigits_[metric])
            return;
        warnedDigits_[metric] = true;
        out_.drawing.warnings.add(metric ? "digit format not stated; read as 3.3 mm"
                                         : "digit format not stated; read as 2.4 inch");
    }

    // Zeros as declared; a file that declares nothing keeps leading zeros when
    // any of its numbers other than 0 starts with a 0 (seen by one scan of the
    // whole file), else it leaves them out.
    bool leadingKept()
    {
        // The scan runs at most once, on the first number that needs it. An LZ or TZ field read
        // later still replaces its result.
        if (!leadingKept_) {
            leadingKept_ = scanForLeadingZeros();
        }
        return *leadingKept_;
    }

    bool scanForLeadingZeros() const
    {
        size_t p = 0;
        while (p < s_.size()) {
            size_t nl = s_.find_first_of("\r\n", p);
            std::string_view line = s_.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
            p = nl == std::string_view::npos ? s_.size() : nl + 1;
            line = trim(line);
            // Comments and M lines (operator messages may hold any text) carry no numbers.
            if (line.empty() || line[0] == ';' || line[0] == '(' || line[0] == 'M' || line[0] == 'm')
                continue;
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                char l = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
                if (l != 'X' && l != 'Y')
                    continue;
                size_t q = i + 1;
                if (q < line.size() && (line[q] == '+' || line[q] == '-'))
                    ++q;
                size_t e = q;
                while (e < line.size() && std::isdigit(static_cast<unsigned char>(line[e])))
                    ++e;
                if (e < line.size() && line[e] == '.')
                    continue; // a decimal point says nothing about zeros
                std::string_view digits = line.substr(q, e - q);
                // 0150 settles the question, because a writer that drops leading zeros would have
                // put 150. A lone 0 or 0000 proves nothing and the scan goes on.
                if (digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string_view::npos)
                    return true;
            }
        }
        return false;
    }

    double device(double fileUnits)
    {
        double v = fileUnits * unitScale();
        // Written as a negated comparison so that NaN fails as well as values of 1e12 pixels or
        // more.
        if (!(std::fabs(v) < kMaxCoord))
            fail("coordinate out of range");
        return v;
    }

    // Unlike coord() this applies no digit format: C1 is a diameter of one whole unit. The entire
    // text must be a number, so an empty one fails.
    double decimal(std::string_view num)
    {
        if (!num.empty() && num.front() == '+')
            num.remove_prefix(1);
        double v;
        auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
        if (ec != std::errc() || ptr != num.data() + num.size() || !std::isfinite(v))
            fail("bad number");
        return v;
    }

    // Splits T1C0.8 into T with 1 and C with 0.8. Blanks may stand between words but not between a
    // letter and its number: in "X 5" the 5 starts no word and the result is false. On false, w
    // may hold the words read so far.
    static bool words(std::string_view line, std::vector<Word> &w)
    {
        w.clear();
        size_t p = 0;
        while (p < line.size()) {
            char l = static_cast<char>(std::toupper(static_cast<unsigned char>(line[p])));
            if (l == ' ' || l == '\t') {
                ++p;
                continue;
            }
            if (l < 'A' || l > 'Z')
                return false;
            size_t q = ++p;
            while (q < line.size() && (std::isdigit(static_cast<unsigned char>(line[q])) || line[q] == '.' ||
                                       line[q] == '-' || line[q] == '+'))
                ++q;
            w.push_back({l, line.substr(p, q - p)});
            p = q;
        }
        return true;
    }

    // Leading zeros do not matter, so T01 and T1 name the same tool. An empty, signed-plus or
    // overflowing number fails.
    int code(std::string_view num)
    {
        int v = 0;
        auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
        if (ec != std::errc() || ptr != num.data() + num.size())
            fail("bad code");
        return v;
    }

    // --- header ----------------------------------------------------------------

    // "INCH", "METRIC", with ",LZ" / ",TZ" and a digit pattern such as "000.000".
    void unitLine(const std::string &u)
    {
        setUnit(u.starts_with("METRIC"));
        size_t p = u.find(',');
        while (p != std::string::npos) {
            size_t q = u.find(',', p + 1);
            std::string f = u.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
            if (f == "LZ")
                leadingKept_ = true;
            else if (f == "TZ")
                leadingKept_ = false;
            else if (!f.empty() && f.find_first_not_of("0.") == std::string::npos) {
                // The pattern 000.000 has its dot at index 3 and a length of 7, giving 3 integer
                // digits and 7 - 3 - 1 = 3 decimals. A pattern without a dot is ignored.
                size_t dot = f.find('.');
                if (dot != std::string::npos) {
                    intDigits_ = static_cast<int>(dot);
                    decDigits_ = static_cast<int>(f.size() - dot - 1);
                    // From here on comment() no longer changes the digits, so the header's pattern
                    // wins whichever comes first.
                    formatFromHeader_ = true;
                }
            }
            p = q;
        }
    }

    // ";FILE_FORMAT=2:4" or "; Format : 3.3 / Absolute / MM / Leading".
    void comment(std::string_view c)
    {
        std::string u = upper(c);
        holesizeComment(u);
        int a = -1, b = -1;
        // The longer keyword is tried first because it contains the shorter one, and their digits
        // are written differently: 2:4 with a colon, 3.3 with a dot.
        size_t p = u.find("FILE_FORMAT");
        if (p != std::string::npos) {
            size_t eq = u.find_first_of("=:", p + 11);
            // A partial match may have set a alone. Both go back to -1, which the range check
            // below rejects.
            if (eq != std::string::npos && std::sscanf(u.c_str() + eq + 1, " %d : %d", &a, &b) != 2)
                a = b = -1;
        } else if ((p = u.find("FORMAT")) != std::string::npos) {
            size_t colon = u.find(':', p + 6);
            if (colon != std::string::npos && std::sscanf(u.c_str() + colon + 1, " %d.%d", &a, &b) != 2)
                a = b = -1;
        }
        if (a >= 1 && a <= 9 && b >= 0 && b <= 9 && !formatFromHeader_) {
            intDigits_ = a;
            decDigits_ = b;
        }
    }

    void setUnit(bool metric)
    {
        metric_ = metric;
        unitDeclared_ = true;
        // Kept apart from metric_, which follows later unit changes: tools defined before any unit
        // was declared are measured in this first one.
        if (!firstUnit_)
            firstUnit_ = metric;
    }

    void toolDefinition(const std::vector<Word> &w)
    {
        // Only C words matter here; feeds and speeds on the line are skipped. A repeated
        // definition replaces the earlier one, and a diameter of 0 is accepted.
        int t = code(w[0].num);
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i].letter == 'C') {
                double d = decimal(w[i].num);
                if (d < 0 || d > 1e6)
                    fail("bad tool diameter");
                // Before any unit is declared the diameter waits for the first one.
                tools_[t] = Tool{d, unitDeclared_ ? std::optional<bool>(metric_) : std::nullopt};
            }
        }
    }

    // ";T1 Holesize 1. = 16.000000 Tolerance = +2.0/-2.0 PLATED MILS Quantity = 5":
    // the tool list of drill files written without a header.
    void holesizeComment(const std::string &u)
    {
        size_t hs = u.find("HOLESIZE");
        if (hs == std::string::npos)
            return;
        int t = -1;
        size_t tp = u.find_first_not_of(' ');
        // The tool number in front of the keyword is preferred. Without it, the number following
        // the keyword is used below.
        if (tp != std::string::npos && tp < hs && u[tp] == 'T')
            std::sscanf(u.c_str() + tp + 1, "%d", &t);
        double size = -1;
        int n = -1;
        if (std::sscanf(u.c_str() + hs + 8, " %d. = %lf", &n, &size) != 2)
            return;
        if (t < 0)
            t = n;
        bool mm = u.find(" MM") != std::string::npos;
        bool mils = u.find(" MILS") != std::string::npos || u.find(" MIL ") != std::string::npos;
        // A comment that lacks a unit or a sensible size is passed over without an error, since it
        // is free text.
        if (!(size >= 0 && size < 1e6) || t < 0 || (!mm && !mils))
            return;
        // Stored in pixels at once, because the comment names its own unit: 16 mils at 1000 dpi is
        // 16 / 1000 * 1000 = 16.
        commentTools_[t] = mm ? size * dpi_ / 25.4 : size / 1000 * dpi_;
    }

    // --- body ------------------------------------------------------------------

    void handleLine(std::string_view line)
    {
        if (line.empty())
            return;
        if (line[0] == ';' || line[0] == '(') {
            comment(line.substr(1));
            return;
        }
        std::string u = upper(line);
        if (u == "%") {
            header_ = false;
            return;
        }
        if (u == "M48") {
            header_ = true;
            return;
        }
        if (u == "M95") {
            header_ = false;
            return;
        }
        if (u.starts_with("INCH") || u.starts_with("METRIC")) {
            unitLine(u);
            return;
        }
        // M71,LZ is rewritten to METRIC,LZ so that unitLine() can read its fields. A bare M71 or
        // M72 is handled with the other M codes below.
        if ((u.starts_with("M71,") || u.starts_with("M72,"))) {
            unitLine((u[2] == '1' ? "METRIC" : "INCH") + u.substr(3));
            return;
        }
        // These must be caught before the line is split into words. RT, RC or RD would otherwise
        // reach repeat() and fail for want of a count, and names followed by a comma would count
        // as unknown lines.
        if (u.starts_with("FMAT") || u.starts_with("VER") || u.starts_with("DETECT") || u.starts_with("ATC") ||
            u.starts_with("BLKD") || u.starts_with("SBK") || u.starts_with("TCST") || u.starts_with("OM48") ||
            u.starts_with("AFS") || u.starts_with("CCW") || u.starts_with("CP") || u.starts_with("DN") ||
            u.starts_with("DTMDIST") || u.starts_with("EXDA") || u.starts_with("HBCK") || u.starts_with("LOFF") ||
            u.starts_with("NCSL") || u.starts_with("OSTOP") || u.starts_with("PCKPARAM") || u.starts_with("PF") ||
            u.starts_with("PPR") || u.starts_with("PVS") || u.starts_with("RC") || u.starts_with("RD") ||
            u.starts_with("RT") || u.starts_with("SG") || u.starts_with("SI") || u.starts_with("TOFF") ||
            u.starts_with("UP") || u.starts_with("ZA") || u.starts_with("ZC") || u.starts_with("ZS") ||
            u.starts_with("ZZ")) {
            return; // machine settings that do not change the image
        }
        // ICI,ON switches incremental coordinates on; ICI,OFF does not contain ON and switches
        // them off.
        if (u.starts_with("ICI")) {
            incremental_ = u.find("ON") != std::string::npos;
            return;
        }
        std::vector<Word> w;
        // An unreadable line is counted and skipped; run() judges the count at the end.
        if (!words(line, w) || w.empty()) {
            ++unknownLines_;
            return;
        }
        if (w[0].letter == 'T') {
            tool(w);
            return;
        }
        if (w[0].letter == 'M') {
            int m = code(w[0].num);
            switch (m) {
            // Ends the loop in run() after this line, so text behind the end of the program is
            // never read.
            case 30:
            case 0:
                done_ = true;
                break;
            case 15:
                lifted_ = false;
                break;
            // Lifting the tool also closes the current cut, so the next lowered move counts as a
            // new hole.
            case 16:
            case 17:
                lifted_ = true;
                cutting_ = false;
                break;
            case 71:
                setUnit(true);
                break;
            case 72:
                setUnit(false);
                break;
            default:
                break;
            }
            return;
        }
        if (w[0].letter == 'R') {
            repeat(w);
            return;
        }
        motion(w);
    }

    void tool(const std::vector<Word> &w)
    {
        // T1C0.8 inside the header only defines the tool, a bare T1 selects it, and T1C0.8 in the
        // body does both. The definition is stored before the selection is made.
        bool defines = std::any_of(w.begin() + 1, w.end(), [](const Word &x) { return x.letter == 'C'; });
        if (defines)
            toolDefinition(w);
        if (w.size() == 1)
            header_ = false; // a bare tool select is body: the header was never closed
        if (!header_) {
            tool_ = code(w[0].num);
            cutting_ = false;
        }
    }

    // Gives the current tool's diameter in pixels. The caller's uniform diameter wins and needs no
    // tool at all; then come tool definitions, then the tool list found in comments. The result
    // may be 0.
    double holeDiameter()
    {
        if (opt_.uniform)
            return opt_.uniformDiameter * (opt_.uniformInMillimetres ? dpi_ / 25.4 : dpi_);
        auto it = tools_.find(tool_);
        if (it != tools_.end()) {
            // Resolved at use rather than at definition, because the unit may be declared after
            // the tool: the tool's own unit, else the first one declared, else the caller's
            // default. At 1000 dpi, 0.8 is about 31.5 pixels in mm but 800 in inches.
            bool metric = it->second.metric.value_or(firstUnit_.value_or(opt_.metricByDefault));
            return it->second.size * (metric ? dpi_ / 25.4 : dpi_);
        }
        auto c = commentTools_.find(tool_);
        if (c != commentTools_.end())
            return c->second;
        fail("hole with an undefined tool");
    }

    void countHole()
    {
        // Holes of zero diameter add no object, so the drawing's own limit cannot stop their
        // count; this cap also keeps the int from overflowing.
        if (++out_.holes > 100'000'000)
            throw Failure(MemoryError, "too many holes");
    }

    // A hole of zero diameter is counted but draws nothing.
    void hit(Pt p)
    {
        double d = holeDiameter();
        countHole();
        if (d > 0)
            out_.drawing.add(std::make_shared<CircleShape>(p, d / 2), true);
    }

    // Draws one piece of a routed path. It does not count a hole, because motion() counts the
    // whole path once.
    void cut(Pt a, Pt b)
    {
        double d = holeDiameter();
        if (d > 0)
            out_.drawing.add(std::make_shared<CapsuleShape>(a, b, d / 2), true);
    }

    // Position after applying the X/Y words (modal: an axis left out keeps its value).
    Pt target(std::optional<double> x, std::optional<double> y)
    {
        // Absolute values are shifted by the zero point. Incremental ones are not, since pos_
        // already includes it. pos_ itself is left for the caller to update.
        Pt t = pos_;
        if (incremental_) {
            if (x)
                t.x += device(*x);
            if (y)
                t.y += device(*y);
        } else {
            if (x)
                t.x = device(*x) + zero_.x;
            if (y)
                t.y = device(*y) + zero_.y;
        }
        return t;
    }

    // Adds n holes after the current one, each a step on from the last: at X 10, R3X2 drills 12,
    // 14 and 16 and leaves the position at 16. X and Y are steps here even in absolute mode, and a
    // missing one is 0.
    void repeat(const std::vector<Word> &w)
    {
        int n = code(w[0].num);
        double dx = 0, dy = 0;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i].letter == 'X')
                dx = device(coord(w[i].num));
            else if (w[i].letter == 'Y')
                dy = device(coord(w[i].num));
        }
        if (n < 0 || n > 1'000'000)
            fail("bad repeat");
        for (int k = 0; k < n; ++k) {
            pos_.x += dx;
            pos_.y += dy;
            // device() checked the single step, but the sum of many steps can still leave the
            // range.
            if (!(std::fabs(pos_.x) < kMaxCoord && std::fabs(pos_.y) < kMaxCoord))
                fail("coordinate out of range");
            hit(pos_);
        }
    }

    // Reads all words of the line first and acts afterwards, so codes and coordinates on one line
    // work together. The exception is G85, whose place matters: X and Y before it are the slot's
    // start, those after it the end.
    void motion(const std::vector<Word> &w)
    {
        std::optional<double> x, y, x2, y2, a, i, j;
        bool slot = false;
        bool coords = false;
        for (const Word &wd : w) {
            switch (wd.letter) {
            case 'G': {
                int g = code(wd.num);
                if (g == 0 || g == 5 || g == 81)
                    header_ = false; // body codes end a header that was never closed
                if (g == 85) {
                    slot = true;
                } else if (g == 0) {
                    // G00 enters rout mode with a move that does not cut, and ends the current
                    // path.
                    mode_ = Route;
                    move_ = 0;
                    cutting_ = false;
                } else if (g == 1 || g == 2 || g == 3) {
                    // The move type stays in force, so following lines may hold coordinates alone.
                    mode_ = Route;
                    move_ = g;
                } else if (g == 5 || g == 81) {
                    mode_ = Drill;
                    cutting_ = false;
                } else if (g == 90) {
                    incremental_ = false;
                } else if (g == 91) {
                    incremental_ = true;
                } else if (g == 93) {
                    // Remembered until the line's X and Y are known, as they give the new zero
                    // point instead of a move.
                    zeroSet_ = true;
                }
                break;
            }
            case 'X':
                (slot ? x2 : x) = coord(wd.num);
                coords = true;
                break;
            case 'Y':
                (slot ? y2 : y) = coord(wd.num);
                coords = true;
                break;
            case 'A':
                a = coord(wd.num); // arc radius, in the coordinate format
                break;
            case 'I':
                i = coord(wd.num);
                break;
            case 'J':
                j = coord(wd.num);
                break;
            case 'T':
                tool_ = code(wd.num);
                break;
            case 'F':
            case 'S':
            case 'Z':
            case 'N':
            case 'H':
            case 'B':
            case 'D':
            case 'P':
                break; // feeds, speeds, depths and sequence numbers
            case 'M': {
                int m = code(wd.num);
                // The rest of this line is still carried out; reading stops after it.
                if (m == 30 || m == 0)
                    done_ = true;
                break;
            }
            default:
                ++unknownLines_;
                return;
            }
        }
        // Sets the offset that target() adds to absolute coordinates. An axis left out becomes 0,
        // and the tool does not move.
        if (zeroSet_) {
            zeroSet_ = false;
            zero_ = {device(x.value_or(0)), device(y.value_or(0))};
            return;
        }
        if (!coords)
            return;
        // Coordinates belong to the body, so a header left open ends here and later tool lines
        // select as well as define.
        header_ = false;
        Pt t = target(x, y);
        if (slot) {
            // The start becomes the position first, so the end inherits any axis left out:
            // X1Y1G85X2 runs from (1, 1) to (2, 1). In incremental mode the end is then measured
            // from the start. A slot counts as one hole.
            pos_ = t;
            Pt e = target(x2, y2);
            double d = holeDiameter();
            countHole();
            if (d > 0)
                out_.drawing.add(std::make_shared<CapsuleShape>(t, e, d / 2), true);
            pos_ = e;
            return;
        }
        if (mode_ == Drill) {
            pos_ = t;
            hit(t);
            return;
        }
        Pt from = pos_;
        // Updated before the return below, because a lifted or non-cutting move still changes
        // where the next one starts.
        pos_ = t;
        if (move_ == 0 || lifted_)
            return;
        // A path of many joined cuts counts as one hole, at its first cut.
        if (!cutting_) {
            countHole();
            cutting_ = true;
        }
        if (move_ == 1) {
            cut(from, t);
            return;
        }
        std::vector<Pt> pts;
        arc(from, t, a, i ? std::optional<double>(device(*i)) : std::nullopt,
            j ? std::optional<double>(device(*j)) : std::nullopt, move_ == 3, pts);
        Pt prev = from;
        for (const Pt &q : pts) {
            cut(prev, q);
            prev = q;
        }
    }

    // Appends the points of the arc after s, ending with e itself. A radius takes precedence over
    // the centre offsets i and j.
    void arc(Pt s, Pt e, std::optional<double> radius, std::optional<double> i, std::optional<double> j, bool ccw,
             std::vector<Pt> &out)
    {
        Pt c;
        if (radius) {
            double r = std::fabs(device(*radius));
            double dx = e.x - s.x, dy = e.y - s.y;
            double chord = std::hypot(dx, dy);
            // A radius alone cannot place a circle through two equal points, and the division by
            // chord below needs a length, so the move goes straight to the end.
            if (chord == 0 || r == 0) {
                out.push_back(e);
                return;
            }
            double h = chord / 2;
            // A radius too short to span the chord is raised to half of it, which gives a half
            // circle and keeps the root below real.
            r = std::max(r, h);
            double dist = std::sqrt(std::max(0.0, r * r - h * h));
            // The shorter arc: its centre lies left of the chord for a
            // counter-clockwise move, right of it for a clockwise one.
            double nx = -dy / chord, ny = dx / chord;
            // A negative radius puts the centre on the other side, for the longer arc. From (0, 0)
            // to (2, 0) counter-clockwise with radius 1.414 the centre is about (1, 1) and the
            // sweep 90 degrees; with -1.414 it is (1, -1) and 270.
            double side = (ccw ? 1 : -1) * (*radius < 0 ? -1 : 1);
            c = {s.x + dx / 2 + side * nx * dist, s.y + dy / 2 + side * ny * dist};
        } else {
            c = {s.x + i.value_or(0), s.y + j.value_or(0)};
        }
        double a0 = std::atan2(s.y - c.y, s.x - c.x);
        double a1 = std::atan2(e.y - c.y, e.x - c.x);
        double sweep = a1 - a0;
        // Equal ends mean a full circle. Otherwise whole turns are added until the sign fits the
        // direction: from 170 to -170 degrees counter-clockwise, -340 becomes 20.
        if (s.x == e.x && s.y == e.y) {
            sweep = ccw ? 2 * kPi : -2 * kPi;
        } else if (ccw) {
            while (sweep <= 0)
                sweep += 2 * kPi;
        } else {
            while (sweep >= 0)
                sweep -= 2 * kPi;
        }
        double r0 = std::hypot(s.x - c.x, s.y - c.y), r1 = std::hypot(e.x - c.x, e.y - c.y);
        int n = arcSegments(std::max(r0, r1), sweep, kArcTolerance);
        for (int k = 1; k < n; ++k) {
            double t = static_cast<double>(k) / n;
            // The radius runs evenly from r0 to r1, so the path meets both ends even when the
            // given centre is not equally far from them: with 10 and 12 the middle lies at 11.
            double ang = a0 + sweep * t, r = r0 + (r1 - r0) * t;
            out.push_back({c.x + r * std::cos(ang), c.y + r * std::sin(ang)});
        }
        // The exact end is used instead of a computed point, so rounding leaves no gap before the
        // next move.
        out.push_back(e);
    }

    enum Mode { Drill, Route };

    // A view of the caller's text, which must stay alive while the reader runs.
    std::string_view s_;
    const double dpi_;
    const ExcellonOptions opt_;
    ExcellonDrawing out_;

    struct Tool {
        double size;                // in the unit below
        std::optional<bool> metric; // empty: defined before any unit; takes the first one declared
    };

    // The unit in force now; it may change in the middle of a file.
    bool metric_;
    bool unitDeclared_ = false;
    std::optional<bool> firstUnit_; // the first unit the file declares
    std::optional<bool> leadingKept_; // empty: not declared
    int intDigits_ = -1, decDigits_ = -1;
    bool warnedDigits_[2] = {false, false}; // inch, mm
    bool formatFromHeader_ = false;
    // False at the start, so a file without M48 selects its tools straight away.
    bool header_ = false;
    bool incremental_ = false;
    bool done_ = false;
    std::map<int, Tool> tools_;
    // Consulted only when tools_ has no entry for the tool.
    std::map<int, double> commentTools_; // diameters from tool-list comments, device units
    int tool_ = -1;
    // Both in device pixels.
    Pt pos_, zero_;
    bool zeroSet_ = false;
    Mode mode_ = Drill;
    int move_ = 0;
    // Starts as lowered, so a routed move cuts even when no M15 came before it.
    bool lifted_ = false;
    bool cutting_ = false;
    int unknownLines_ = 0;
};

} // namespace

// A fresh reader is made for each call, so no unit, tool or position carries over from one file to
// the next.
ExcellonDrawing parseExcellon(std::string_view text, double dpi, const ExcellonOptions &options,
                              const Limits &limits)
{
    return ExcellonReader(text, dpi, options, limits).run();
}

} // namespace plotvek
