/*
 * Turns a GET_INFO report into a chip name and a status line. ReadMcuInfo decodes the mode,
 * versions and signatures; IdentifyMcuModel decodes the report again through it and looks for the
 * signatures in the constant model table. McuStatusText takes the resulting name and the decoded
 * info as separate arguments, so both must come from the same report.
 */
#include "McuIdentify.h"

namespace zrm {

const std::vector<TMcuModelRow> &McuModelTable()
{
    // Row 0 must stay the F103: IdentifyMcuModel tests it by index ahead of the loop.
    static const std::vector<TMcuModelRow> table = {
        {"STM32F103C8Tx",
         {0x10300000, 0x7AE58357, 0x58D8422B, 0xF940ACB1},
         {0x10300000, 0x244F9766, 0x884016F2, 0x0C4F36FA}},
        {"STM32G431CBTx",
         {0x43100000, 0x5E6F7788, 0x99AABBCC, 0xDDEEFF01},
         {0x43100000, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978}},
        {"STM32G431CBTx ALT",
         {0x431A0000, 0xA1B2C3D4, 0x55667788, 0x90ABCDEF},
         {0x431A0000, 0x0FEDCBA9, 0x88776655, 0x44332211}},
        {"STM32F401Cx",
         {0x40100000, 0x7C19A2F3, 0x4B5E8D61, 0xC2FA93D7},
         {0x40100000, 0xE8B2F671, 0x13AD5C4F, 0x9F4278BC}},
        {"STM32F411CEUx",
         {0x41100000, 0x52AB83E1, 0x8C74D2F9, 0x1A36E4B7},
         {0x41100000, 0xF6D13925, 0x0B97AC8E, 0xCD42F5A3}},
    };
    return table;
}

QString UnknownMcuName()
{
    return QStringLiteral("Unknown MCU");
}

namespace {

TMcuSignature readSignature(const TMcuReport &r, std::size_t at)
{
    TMcuSignature s{};
    // The words lie back to back, four bytes each, so word 2 is read at at + 8.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = r.GetU32(at + 4 * i);
    return s;
}

} // namespace

TMcuInfo ReadMcuInfo(const TMcuReport &r)
{
    TMcuInfo info;
    info.mode = r.GetU8(GetInfo::Mode);
    info.appVersion = r.GetU32(GetInfo::AppVersion);
    info.bootVersion = r.GetU32(GetInfo::BootVersion);
    info.appSignature = readSignature(r, GetInfo::AppSignature);
    info.bootSignature = readSignature(r, GetInfo::BootSignature);
    return info;
}

QString IdentifyMcuModel(const TMcuReport &getInfo)
{
    const TMcuInfo info = ReadMcuInfo(getInfo);
    const std::vector<TMcuModelRow> &table = McuModelTable();
    // The F103 is tried on its Boot words first, then on its App words; the
    // others on either, row by row. The order matters only for signatures that
    // match rows of two different chips.
    if (info.bootSignature == table[0].boot || info.appSignature == table[0].app)
        return QString::fromLatin1(table[0].name);
    // Starts at 1 because row 0 has just been tested. One matching signature is enough, but all
    // its words must be equal.
    for (std::size_t i = 1; i < table.size(); ++i)
        if (info.bootSignature == table[i].boot || info.appSignature == table[i].app)
            return QString::fromLatin1(table[i].name);
    return UnknownMcuName();
}

namespace
{

// An erased tag (an interrupted write) holds no version: a dash.
QString versionText(std::uint32_t version)
{
    // Only the all-ones value becomes a dash; version 0 is shown as "0".
    return version == 0xFFFFFFFFu ? QStringLiteral("-") : QString::number(version);
}

} // namespace

QString McuStatusText(const QString &model, const TMcuInfo &info)
{
    const QString app = versionText(info.appVersion);
    const QString boot = versionText(info.bootVersion);
    // The three-argument arg() substitutes in one pass, so a "%2" inside the model name would stay
    // as it is.
    if (info.mode == 1)
        return QStringLiteral("%1 - Boot mode (App ver: %2, Boot ver: %3)").arg(model, app, boot);
    if (info.mode == 0)
        return QStringLiteral("%1 - App ver: %2, Boot ver: %3").arg(model, app, boot);
    // Any mode other than 0 or 1 gives a null string, which callers can test with isEmpty().
    return QString();
}

} // namespace zrm
