/*
 * Keeps INI text as lists of lines, one list per section plus a preamble, so that comments, blank
 * lines and order survive a load, a change and a save. LoadFromBytes decodes the bytes and sorts
 * the lines into these lists; ToBytes walks them back into text. Reads look up the first matching
 * line, strip its quotes and parse it, and a parser that refuses the text makes the caller's
 * default come back. The typed writers turn their value into text and end in WriteString. Changes
 * stay in memory until Save or SaveAs is called.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrm {

namespace {

// Windows-1251, bytes 0x80..0xFF.
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Maps byte by byte: values below 0x80 stand for themselves, the others index kCp1251 less 0x80.
// It has no failing input, so DecodeText can use it as the last resort.
QString decodeCp1251(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Without the unsigned cast, a platform with signed char would turn bytes from 0x80 up
        // into negative indexes.
        auto b = static_cast<unsigned char>(c);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp1251[b - 0x80]));
    }
    return out;
}

QString stripQuotes(const QString &v)
{
    // The size test keeps a lone quote, which both starts and ends the text, from counting as a
    // pair.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        return v.mid(1, v.size() - 2);
    return v;
}

// Read by SaveAs; it stays set until it is switched off again.
std::atomic<bool> g_saveFault{false};

// A line's text without the blanks around it; a byte-order mark left at the
// start of a line (files pasted together) counts as blank too.
QString lineText(const QString &raw)
{
    QString t = raw.trimmed();
    // Trimming can bring another mark to the front (mark, blank, mark), hence the loop.
    while (t.startsWith(QChar(0xFEFF)))
        t = t.mid(1).trimmed();
    return t;
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

QString DecodeText(const QByteArray &bytes)
{
    // Some editors put a second byte-order mark before the first when they save
    // again; none of them is text.
    QByteArray data = bytes;
    while (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data an error instead of something held
    // over for a next call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = dec.decode(data);
    // One invalid sequence anywhere sends the whole text to the single-byte table; the two
    // encodings are not mixed within a text.
    if (!dec.hasError())
        return text;
    return decodeCp1251(data);
}

QString FloatToIniText(double value)
{
    // ParseIniFloat refuses infinities and NaN, so they are not written either.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    char buf[64];
    // 15 digits hide binary rounding: 0.1 + 0.2 is written as "0.3". Large values take an
    // exponent, 1e15 becoming "1e+15", which ParseIniFloat reads back.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    *res.ptr = 0;
    return QString::fromLatin1(buf);
}

bool ParseIniFloat(const QString &text, double *value)
{
    QByteArray s = text.trimmed().toLatin1();
    const char *b = s.constData();
    const char *e = b + s.size();
    // from_chars does not take a leading plus sign.
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    double v = 0;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    // The whole text must be used up: "1,5" stops at the comma and is refused, not read as 1.
    // *value is left alone on failure.
    if (res.ec != std::errc() || res.ptr != e || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// The sign comes before the base prefix, so "-$10" gives -16. *value is set on success only.
bool ParseIniInteger(const QString &text, int *value)
{
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        neg = t.startsWith('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    bool ok = false;
    qulonglong mag = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16 && !neg && mag <= 0xFFFFFFFFull) {
        // Hexadecimal text names the bit pattern, as "$FFFFFFFF" = -1.
        *value = static_cast<int>(static_cast<uint32_t>(mag));
        return true;
    }
    long long v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
    // The int range is kept at both ends: "-2147483648" passes, "2147483648" does not.
    if (mag > 0x80000000ull || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *value = static_cast<int>(v);
    return true;
}

void SetIniSaveFaultForTesting(bool on) { g_saveFault = on; }

IniFile::IniFile(const QString &fileName) { Load(fileName); }

bool IniFile::Load(const QString &fileName)
{
    // The name is kept even when the file cannot be opened, so a later Save can create it.
    m_fileName = fileName;
    Clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    LoadFromBytes(f.readAll());
    return true;
}

void IniFile::Clear()
{
    m_preamble.clear();
    m_sections.clear();
}

void IniFile::LoadFromBytes(const QByteArray &bytes)
{
    Clear();
    const QString text = DecodeText(bytes);
    // Points at the list that takes the next line. It is set anew after each push_back to
    // m_sections, because growing that vector can move the earlier sections.
    std::vector<Line> *target = &m_preamble;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos <= n) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = n;
        QString raw = text.mid(pos, end - pos);
        if (raw.endsWith('\r'))
            raw.chop(1);
        pos = end + 1;
        if (end == n && raw.isEmpty())
            break; // no empty line after the last line break
        const QString t = lineText(raw);
        if (t.startsWith('[')) {
            qsizetype close = t.indexOf(']');
            // "[Main] x" gives "Main"; without a closing bracket the rest of the line is the name.
            QString name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            m_sections.push_back(Section{name, {}});
            target = &m_sections.back().lines;
            continue;
        }
        Line line;
        qsizetype eq = t.indexOf('=');
        // Only the first '=' splits, so "a=b=c" has the value "b=c". A line that starts with '='
        // or ';' gets no key.
        if (eq > 0 && !t.startsWith(';')) {
            line.key = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
        }
        // The original text is kept for lines without a key only. Others are rebuilt by ToBytes,
        // so "a = 1" is saved as "a=1".
        if (line.key.isEmpty())
            line.raw = raw;
        target->push_back(std::move(line));
    }
}

QByteArray IniFile::ToBytes() const
{
    QString out;
    auto emitLines = [&out](const std::vector<Line> &lines) {
        for (const Line &l : lines) {
            if (l.key.isEmpty())
                out += l.raw;
            else
                out += l.key + '=' + l.value;
            out += QStringLiteral("\r\n");
        }
    };
    emitLines(m_preamble);
    for (const Section &s : m_sections) {
        out += '[' + s.name + QStringLiteral("]\r\n");
        emitLines(s.lines);
    }
    return out.toUtf8();
}

bool IniFile::Save(QString *error) const { return SaveAs(m_fileName, error); }

bool IniFile::SaveAs(const QString &fileName, QString *error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = ToBytes();
    // The simulated failure takes the path of a real one: half the data is written, then the
    // temporary file is dropped.
    if (g_saveFault.load()) {
        f.write(data.left(data.size() / 2));
        f.cancelWriting();
        if (error)
            *error = QStringLiteral("No space left on device");
        return false;
    }
    if (f.write(data) != data.size()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    // The target is replaced only here, so the returns above leave it as it was.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

IniFile::Section *IniFile::findSection(const QString &section)
{
    for (Section &s : m_sections)
        if (sameName(s.name, section))
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &section) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, section))
            return &s;
    return nullptr;
}

// Searches the first section of that name only; a key found just in a later section of the same
// name counts as missing. Lines without a key are passed over, so an empty key matches nothing.
const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Line &l : s->lines)
        if (!l.key.isEmpty() && sameName(l.key, key))
            return &l;
    return nullptr;
}

bool IniFile::SectionExists(const QString &section) const { return findSection(section) != nullptr; }

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return findLine(section, key) != nullptr;
}

// Names that differ only in case are listed once, in the spelling met first.
QStringList IniFile::Sections() const
{
    QStringList out;
    for (const Section &s : m_sections) {
        bool seen = false;
        for (const QString &o : out)
            seen = seen || sameName(o, s.name);
        if (!seen)
            out << s.name;
    }
    return out;
}

QStringList IniFile::Keys(const QString &section) const
{
    QStringList out;
    const Section *s = findSection(section);
    if (!s)
        return out;
    for (const Line &l : s->lines) {
        if (l.key.isEmpty())
            continue;
        bool seen = false;
        for (const QString &o : out)
            seen = seen || sameName(o, l.key);
        if (!seen)
            out << l.key;
    }
    return out;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = findLine(section, key);
    return l ? stripQuotes(l->value) : def;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = findLine(section, key);
    int v = 0;
    if (l && ParseIniInteger(stripQuotes(l->value), &v))
        return v;
    return def;
}

// The default travels through ReadInteger as 1 or 0, so a missing or non-numeric value brings it
// back.
bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    const Line *l = findLine(section, key);
    double v = 0;
    if (l && ParseIniFloat(stripQuotes(l->value), &v))
        return v;
    return def;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A value cannot hold a line break: it would become a line of its own.
    QString v = value;
    // Each character is replaced by itself, so a CR LF pair becomes two blanks.
    v.replace('\r', ' ').replace('\n', ' ');
    v = v.trimmed();
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section.trimmed(), {}});
        // Taken after the push_back, which may have moved the sections.
        s = &m_sections.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, key)) {
            l.value = v;
            return;
        }
    }
    // Append after the last key of the section, before trailing blank lines.
    auto it = s->lines.end();
    // Walks back over blank lines only. With "a=1" and two blank lines, the new key lands right
    // below "a=1"; a comment at the end stops the walk and stays above the new key.
    while (it != s->lines.begin() && (it - 1)->key.isEmpty() && (it - 1)->raw.trimmed().isEmpty())
        --it;
    Line line;
    line.key = key.trimmed();
    line.value = v;
    s->lines.insert(it, std::move(line));
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, FloatToIniText(value));
}

// Removes all sections of that name, not just the first; otherwise the next one would take its
// place in lookups.
void IniFile::EraseSection(const QString &section)
{
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        if (sameName(it->name, section))
            it = m_sections.erase(it);
        else
            ++it;
    }
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (!it->key.isEmpty() && sameName(it->key, key)) {
            s->lines.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            return;
        }
    }
}

} // namespace zrm
