// Any bytes given to the Intel HEX reader end in an image or in EHex2Bin with
// a known code and a line of the file, never in a crash, a hang or a leak. An
// accepted image written out again as plain records reads back the same, and
// the firmware tag can be read from it at any address.
#include "FirmwareImages.h"
#include "uIntelHex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

QString record(std::uint8_t type, std::uint16_t address, const char *data, int len)
{
    QByteArray b;
    b.append(char(len));
    b.append(char(address >> 8));
    b.append(char(address));
    b.append(char(type));
    b.append(data, len);
    unsigned sum = 0;
    for (char c : b)
        sum += std::uint8_t(c);
    b.append(char(0x100 - (sum & 0xFF)));
    return QLatin1Char(':') + QString::fromLatin1(b.toHex());
}

// The image as 04 and data records, every byte written.
QStringList writeBack(const QByteArray &image, std::uint64_t start)
{
    QStringList lines;
    std::int64_t upper = -1;
    for (qsizetype off = 0; off < image.size();) {
        const std::uint64_t at = start + std::uint64_t(off);
        if (std::int64_t(at >> 16) != upper) {
            upper = std::int64_t(at >> 16);
            const char v[2] = {char(upper >> 8), char(upper)};
            lines << record(0x04, 0, v, 2);
        }
        const qsizetype room = qsizetype(0x10000 - (at & 0xFFFF));
        const int len = int(std::min<qsizetype>({32, room, image.size() - off}));
        lines << record(0x00, std::uint16_t(at), image.constData() + off, len);
        off += len;
    }
    lines << QStringLiteral(":00000001FF");
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QStringList lines = zrm::SplitHexLines(bytes);
    QByteArray image;
    std::uint64_t start = 0;
    try {
        zrm::HexToBin(lines, image, start);
    } catch (const zrm::EHex2Bin &e) {
        if (e.Code() < 1 || e.Code() > 8 || e.Line() < 1 || e.Line() > lines.size() + 1)
            std::abort();
        return 0;
    }
    if (std::uint64_t(image.size()) > zrm::kMaxHexImageSize)
        std::abort();
    zrm::ReadFirmwareTag(image, start, zrm::kAppArea.TagAddress);
    zrm::ReadFirmwareTag(image, start, std::uint32_t(start + std::uint64_t(image.size()) - 3));
    zrm::ImageFitsArea(image, start, zrm::kBootArea);

    // Only images that start on a linear address can be written back with 04 records.
    if (image.size() <= 0x10000 && start <= 0xFFFFFFFFu - std::uint64_t(image.size())) {
        QByteArray again;
        std::uint64_t againStart = 0;
        zrm::HexToBin(writeBack(image, start), again, againStart);
        if (again != image || (!image.isEmpty() && againStart != start))
            std::abort();
    }
    return 0;
}
