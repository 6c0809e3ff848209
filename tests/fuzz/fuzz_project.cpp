// Any byte string given to the layered-image reader, or written as a project
// file and loaded, ends in layers or a refusal, never in a crash, a hang or a
// leak. The first byte picks the reader; images are capped at 64 MiB.
#include "ImageCap.h"
#include "LayeredImageFile.h"
#include "ProjectStorage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    zrm::ImageCapBudgetOverride() = 64u << 20;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        const QString file =
            QDir::temp().absoluteFilePath(QStringLiteral("fuzz_project_%1.zrm").arg(getpid()));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
        f.close();
        zrm::TProjectContents contents;
        QString error;
        zrm::TProjectStorage().LoadAllFromZipFile(file, &contents, &error);
        QFile::remove(file);
    } else {
        QVector<zrm::TLayer> layers;
        zrm::ReadLayeredImage(bytes, &layers, nullptr, 1);
    }
    return 0;
}
