// The text files the program reads from outside: INI files (settings, profiles,
// calibration) and the translation table, plus translated patterns fed to the
// formatter. None of them may crash the reader, whatever the bytes.
#include "Format.h"
#include "IniFile.h"
#include "Translation.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    zrm::IniFile ini;
    ini.LoadFromBytes(bytes);
    for (const QString &section : ini.Sections()) {
        for (const QString &key : ini.Keys(section)) {
            ini.ReadInteger(section, key);
            ini.ReadFloat(section, key);
            ini.WriteString(section, key, ini.ReadString(section, key));
        }
    }
    // What is written must read back to the same text.
    zrm::IniFile again;
    again.LoadFromBytes(ini.ToBytes());
    if (again.ToBytes() != ini.ToBytes())
        std::abort();

    zrm::TTranslationTable table;
    table.LoadFromBytes(bytes);
    for (const QString &name : table.Names(QStringLiteral("Strings"))) {
        const auto text = table.Text(QStringLiteral("Strings"), name, 2);
        if (text)
            zrm::Format(*text, {1, 2.5, "x"});
    }
    for (const QString &name : table.Names(QStringLiteral("Multilines")))
        table.Items(name, 2);

    zrm::Format(QString::fromUtf8(bytes), {42, -1.5, "text", 7u});
    return 0;
}
