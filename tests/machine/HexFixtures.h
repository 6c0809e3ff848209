#pragma once
// Builders of Intel HEX text for the reader and firmware tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zrmtest
{

// One record line with its checksum.
inline QString HexLine(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> b{std::uint8_t(data.size()), std::uint8_t(address >> 8), std::uint8_t(address),
                                type};
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t x : b)
        sum += x;
    b.push_back(std::uint8_t(0x100 - (sum & 0xFF)));
    QString line = QStringLiteral(":");
    for (std::uint8_t x : b)
        line += QStringLiteral("%1").arg(x, 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

inline QString DataLine(std::uint16_t address, std::initializer_list<std::uint8_t> data)
{
    return HexLine(0x00, address, data);
}
inline QString LinearLine(std::uint16_t upper)
{
    return HexLine(0x04, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)});
}
inline QString SegmentLine(std::uint16_t segment)
{
    return HexLine(0x02, 0, {std::uint8_t(segment >> 8), std::uint8_t(segment)});
}
inline QString EndLine()
{
    return QStringLiteral(":00000001FF");
}

// An image at a 32-bit start address as HEX text: 16-byte records, runs of
// 0xFF left out, one extended linear address record per 64 KiB segment.
inline QByteArray ImageToHex(std::uint32_t start, const QByteArray &image)
{
    QStringList lines;
    int upper = -1;
    for (qsizetype off = 0; off < image.size(); off += 16) {
        const qsizetype n = std::min<qsizetype>(16, image.size() - off);
        const QByteArray chunk = image.mid(off, n);
        if (chunk.count(char(0xFF)) == n)
            continue;
        std::uint32_t at = start + std::uint32_t(off);
        // A record must not cross a segment: split it there.
        for (qsizetype i = 0; i < n;) {
            const std::uint32_t a = at + std::uint32_t(i);
            if (int(a >> 16) != upper) {
                upper = int(a >> 16);
                lines << LinearLine(std::uint16_t(upper));
            }
            const qsizetype room = qsizetype(0x10000 - (a & 0xFFFF));
            const qsizetype take = std::min(n - i, room);
            std::vector<std::uint8_t> data(chunk.begin() + i, chunk.begin() + i + take);
            lines << HexLine(0x00, std::uint16_t(a), data);
            i += take;
        }
    }
    lines << EndLine();
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace zrmtest
