// Any byte string read as a picture file for a layer (our own BMP reader first,
// then Qt's readers) ends in a grey image or a result code, never in a crash, a
// hang or an allocation over the (small) image cap.
// The reader is built in here: the print library's other dependencies (the device
// link) do not link into a fuzzer.
#include "../../print/core/LayerConversion.cpp"
#include "ImageCap.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString file = dir.filePath(QStringLiteral("in.bmp"));
    zrm::ImageCapBudgetOverride() = 4 << 20;
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    int code = 0;
    const QImage grey = zrm::ReadGreyCapped(file, &code);
    if (code == 0 && grey.format() != QImage::Format_Grayscale8)
        __builtin_trap();
    return 0;
}
