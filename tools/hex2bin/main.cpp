// hex2bin IN.hex OUT.bin
//
// Reads an Intel HEX file as the firmware update reads it and writes its image:
// the bytes from the lowest written address to the highest, 0xFF where no record
// wrote. Prints "start=0x08000000 size=32768" on success.
// Exit codes: 0 done; 1 the file was refused ("line N: <reason>" on stderr);
// 2 a file could not be read or written, or the arguments are wrong.
#include "uIntelHex.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hex2bin IN.hex OUT.bin\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    QByteArray image;
    std::uint64_t start = 0;
    try {
        QString ioError;
        if (!zrm::ReadHexFile(in, image, start, &ioError)) {
            std::fprintf(stderr, "%s: %s\n", argv[1], ioError.toLocal8Bit().constData());
            return 2;
        }
    } catch (const zrm::EHex2Bin &e) {
        std::fprintf(stderr, "line %d: %s\n", e.Line(), e.what());
        return 1;
    }

    // The output appears whole or not at all.
    QSaveFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], f.errorString().toLocal8Bit().constData());
        return 2;
    }
    std::printf("start=0x%08llX size=%lld\n", static_cast<unsigned long long>(start),
                static_cast<long long>(image.size()));
    return 0;
}
