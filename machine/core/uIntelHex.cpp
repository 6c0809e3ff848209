/*
 * Turns the text of an Intel HEX file into one contiguous memory image. ReadHexFile loads the
 * bytes, SplitHexLines cuts them into lines, and HexToBin passes the lines to ParseHexLine, which
 * checks syntax and checksum. HexToBin works in two passes: the first collects data bytes and
 * their absolute addresses, the second copies them into a buffer whose size is known by then.
 * Format errors travel as EHex2Bin exceptions, and the caller's image and start are written at the
 * very end, so a refused file leaves them as they were.
 */
#include "uIntelHex.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <vector>

namespace zrm
{

namespace
{

constexpr std::uint64_t kSegmentSize = 0x10000;

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The byte written by the two characters at pos (0-based).
std::uint8_t hexByte(QStringView line, qsizetype pos)
{
    // Both characters must exist, so a line cut short inside a byte is refused here instead of
    // being read past its end.
    if (pos + 1 >= line.size())
        throw EHex2Bin(HexError::Data);
    const int hi = hexDigit(line[pos]);
    const int lo = hexDigit(line[pos + 1]);
    if (hi < 0 || lo < 0)
        throw EHex2Bin(HexError::Data);
    return std::uint8_t(hi << 4 | lo);
}

// Where one data record's bytes go; the bytes themselves wait in one store
// until the whole file has been read and the image's extent is known.
struct TPlacedData {
    std::uint64_t at;
    std::size_t from;
    std::size_t len;
};

} // namespace

EHex2Bin::EHex2Bin(int code, int line) : std::runtime_error(MessageOf(code)), FCode(code), FLine(line) {}

const char *EHex2Bin::MessageOf(int code)
{
    switch (code) {
    case HexError::Marker:
        return "Error Marker";
    case HexError::Address:
        return "Error Address";
    case HexError::Type:
        return "Error Type";
    case HexError::SectionSize:
        return "Error Section Size";
    case HexError::Data:
        return "Error Data";
    case HexError::CheckSum:
        return "Error CheckSum";
    case HexError::SectionCount:
        return "Error Section Count";
    case HexError::EndOfFile:
        return "Error End Of File";
    default:
        return "";
    }
}

// Fixed columns: length at 1, address at 3 and 5, type at 7, data from 9, then the checksum. With
// Len = 16 the checksum stands at 9 + 32 = 41.
THexRecord ParseHexLine(QStringView line)
{
    THexRecord r;
    if (line.isEmpty() || line[0] != QLatin1Char(':'))
        throw EHex2Bin(HexError::Marker);
    r.Marker = ':';
    r.Len = hexByte(line, 1);
    r.Address = std::uint16_t(hexByte(line, 3) << 8 | hexByte(line, 5));
    r.RecType = hexByte(line, 7);
    // Len is at most 255, so the index stays inside the 256 entries of Data.
    for (int i = 0; i < r.Len; ++i)
        r.Data[std::size_t(i)] = hexByte(line, 9 + 2 * i);
    r.CheckSum = hexByte(line, 9 + 2 * qsizetype(r.Len));
    if (HexRecordChecksum(r) != r.CheckSum)
        throw EHex2Bin(HexError::CheckSum);
    return r;
}

std::uint8_t HexRecordChecksum(const THexRecord &r)
{
    unsigned sum = r.Len + (r.Address >> 8) + (r.Address & 0xFF) + r.RecType;
    for (int i = 0; i < r.Len; ++i)
        sum += r.Data[std::size_t(i)];
    // For the end record :00000001FF the sum is 1 and the result 0xFF. A low byte of 0 gives
    // 0x100, which the cast cuts to 0.
    return std::uint8_t(0x100 - (sum & 0xFF));
}

void HexToBin(const QStringList &lines, QByteArray &image, std::uint64_t &start)
{
    std::vector<std::uint8_t> store;
    std::vector<TPlacedData> placed;
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t highest = 0; // one past the highest written byte
    std::uint64_t base = 0;
    bool segmentRecords = false;         // type 02 seen
    bool linearRecords = false;          // type 04 seen
    std::vector<std::uint64_t> segments; // the different bases in use
    bool ended = false;

    const auto useSegment = [&](std::uint64_t b, int lineNo) {
        if (std::find(segments.begin(), segments.end(), b) != segments.end())
            return;
        segments.push_back(b);
        if (int(segments.size()) > kMaxHexSegments)
            throw EHex2Bin(HexError::SectionCount, lineNo);
    };

    for (qsizetype i = 0; i < lines.size() && !ended; ++i) {
        const int lineNo = int(i + 1);
        THexRecord r;
        try {
            r = ParseHexLine(lines[i]);
        } catch (const EHex2Bin &e) {
            // ParseHexLine knows no line number, so the error is raised again with it.
            throw EHex2Bin(e.Code(), lineNo);
        }
        switch (r.RecType) {
        case 0x00: {
            // Ending exactly at the segment's end is allowed: address 0xFFF0 with 16 bytes gives
            // 0x10000 and passes, with 17 bytes it fails.
            if (std::uint64_t(r.Address) + r.Len > kSegmentSize)
                throw EHex2Bin(HexError::SectionSize, lineNo);
            // Data before an address record lies in the segment at base 0, which counts towards
            // the limit too.
            if (!segmentRecords && !linearRecords)
                useSegment(0, lineNo);
            if (r.Len == 0)
                break;
            const std::uint64_t at = base + r.Address;
            const std::uint64_t newLowest = std::min(lowest, at);
            const std::uint64_t newHighest = std::max(highest, at + r.Len);
            // Checked before the record is stored, because two far-apart addresses would otherwise
            // ask for a huge buffer below.
            if (newHighest - newLowest > kMaxHexImageSize)
                throw EHex2Bin(HexError::SectionSize, lineNo);
            lowest = newLowest;
            highest = newHighest;
            placed.push_back({at, store.size(), r.Len});
            store.insert(store.end(), r.Data.begin(), r.Data.begin() + r.Len);
            break;
        }
        case 0x01:
            ended = true;
            break;
        case 0x02:
        case 0x04: {
            if (r.Len != 2)
                throw EHex2Bin(HexError::Data, lineNo);
            const bool linear = r.RecType == 0x04;
            if (linear ? segmentRecords : linearRecords)
                throw EHex2Bin(HexError::Type, lineNo);
            (linear ? linearRecords : segmentRecords) = true;
            const std::uint64_t value = std::uint64_t(r.Data[0]) << 8 | r.Data[1];
            // A value of 0x0800 gives base 0x08000000 in a type 04 record and 0x8000 in a type 02
            // record.
            base = linear ? value << 16 : value << 4;
            useSegment(base, lineNo);
            break;
        }
        default: // start addresses (03, 05) and unknown types carry no image bytes
            break;
        }
    }
    if (!ended)
        throw EHex2Bin(HexError::EndOfFile, int(lines.size() + 1));

    // lowest and highest still have their starting values here, so their difference would be no
    // valid size.
    if (placed.empty()) {
        image.clear();
        start = 0;
        return;
    }
    QByteArray out(qsizetype(highest - lowest), char(0xFF));
    for (const TPlacedData &p : placed)
        std::copy_n(store.begin() + std::ptrdiff_t(p.from), p.len, out.begin() + qsizetype(p.at - lowest));
    image = std::move(out);
    start = lowest;
}

QStringList SplitHexLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype from = 0;
    const qsizetype n = bytes.size();
    while (from < n) {
        qsizetype end = from;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines << QString::fromLatin1(bytes.constData() + from, end - from);
        // Takes CR LF as one line end; otherwise the LF would make an empty line, which
        // ParseHexLine refuses.
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
            ++end;
        from = end + 1;
    }
    return lines;
}

bool ReadHexFile(const QString &fileName, QByteArray &image, std::uint64_t &start, QString *ioError)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ioError)
            *ioError = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got even after a failure, so the error state has to be asked
    // separately.
    if (f.error() != QFileDevice::NoError) {
        if (ioError)
            *ioError = f.errorString();
        return false;
    }
    HexToBin(SplitHexLines(bytes), image, start);
    return true;
}

} // namespace zrm
