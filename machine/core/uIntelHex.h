#pragma once
// The Intel HEX reader of the firmware images.
//
// A file is a list of records, one a line: ":" LL AAAA TT DD... CC in
// hexadecimal (either case; a CR before the line end is dropped by the line
// splitter). The reader turns it into one image: every data byte lands at its
// absolute address, the image runs from the lowest written byte to the highest,
// and bytes no record wrote are 0xFF. A later record overwrites an earlier one.
//
// Addresses: type 04 (extended linear address) sets the base to value x 65536,
// type 02 (extended segment address) to value x 16, as srec_cat and objcopy
// read them. A data record must fit inside its 64 KiB segment. A file mixing 02
// and 04 is refused, since the reference tools disagree on what it means.
// Types 03 and 05 (start addresses) and any other type are ignored; the end
// record (01) is required, and lines after it are not read.
//
// Everything here is pure and re-entrant, except ReadHexFile, which reads a file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace zrm
{

// One parsed line.
struct THexRecord {
    char Marker = 0;
    std::uint8_t Len = 0;
    std::uint16_t Address = 0;
    std::uint8_t RecType = 0;
    std::array<std::uint8_t, 256> Data{};
    std::uint8_t CheckSum = 0;
};

// Error codes of EHex2Bin.
namespace HexError
{
constexpr int Marker = 1;      // a line does not start with ':' (an empty line too)
constexpr int Address = 2;     // not raised
constexpr int Type = 3;        // extended segment and extended linear addresses mixed
constexpr int SectionSize = 4; // a record past its 64 KiB segment, or an image over 16 MiB
constexpr int Data =
    5; // a character that is not hexadecimal, a short line, an address record of wrong length
constexpr int CheckSum = 6;     // the record's checksum does not match
constexpr int SectionCount = 7; // more than 16 different segments
constexpr int EndOfFile = 8;    // no end record
} // namespace HexError

// The largest image the reader builds.
constexpr std::uint64_t kMaxHexImageSize = 16u * 1024u * 1024u;
// The most different segments one file may use.
constexpr int kMaxHexSegments = 16;

// A refused file: the code, its message from the fixed table, and the line
// (counted from 1; 0 when the error does not belong to a line of a file).
class EHex2Bin : public std::runtime_error
{
public:
    explicit EHex2Bin(int code, int line = 0);
    int Code() const { return FCode; }
    int Line() const { return FLine; }
    // "Error Marker", "Error CheckSum", ...; an empty text for an unknown code.
    static const char *MessageOf(int code);

private:
    int FCode;
    int FLine;
};

// One line to a record; raises EHex2Bin (codes 1, 5, 6; line 0).
THexRecord ParseHexLine(QStringView line);
// The two's complement of the sum of length, address bytes, type and data.
std::uint8_t HexRecordChecksum(const THexRecord &record);

// The lines of a file to its image and the address of its first byte. A file
// with an end record but no data gives an empty image at start 0. Raises
// EHex2Bin with the line number; image and start are left alone then.
void HexToBin(const QStringList &lines, QByteArray &image, std::uint64_t &start);

// A file's text split into lines at CR LF, LF or a lone CR; a final line end
// makes no empty last line.
QStringList SplitHexLines(const QByteArray &bytes);

// Reads and converts one file. False when it cannot be read (ioError holds the
// reason); a refused file raises EHex2Bin.
bool ReadHexFile(const QString &fileName, QByteArray &image, std::uint64_t &start,
                 QString *ioError = nullptr);

} // namespace zrm
