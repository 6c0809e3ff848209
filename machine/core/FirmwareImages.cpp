/*
 * Finds the firmware images that suit the connected controller and decides what to do with them.
 * SelectFirmwareImages reads the hex files of a folder and picks one image each for the Boot and
 * App areas, by the signature and version in the image's tag. DecideFirmwareUpdate then weighs
 * that selection against the versions the controller reports and, depending on its mode, offers an
 * update, erases the App, restarts the controller or goes on polling. LoadHexFile skips the search
 * and puts one given file into the App slot.
 */
#include "FirmwareImages.h"

#include "AppPaths.h"
#include "Translation.h"
#include "uIntelHex.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zrm
{

namespace
{

const TLangLink &lang()
{
    static const TLangLink link(QStringLiteral("TForm1"));
    return link;
}

void collectHexFiles(const QString &folder, QStringList &files)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries) {
        if (e.isDir()) {
            // Linked folders are not entered, so a link that points back to a parent cannot make
            // the recursion endless.
            if (!e.isSymLink())
                collectHexFiles(e.absoluteFilePath(), files);
        } else if (e.isFile() && e.fileName().endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) {
            files << e.absoluteFilePath();
        }
    }
}

// A file of the update folder that the reader accepted.
struct TCandidate {
    QString File;
    bool Mandatory = false;
    QByteArray Image;
    std::uint64_t Start = 0;
};

TMcuSignature signatureAt(const TMcuReport &r, std::size_t at)
{
    TMcuSignature s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = r.GetU32(at + 4 * i);
    return s;
}

void putSignature(TMcuReport &r, std::size_t at, const TMcuSignature &s)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        r.PutU32(at + 4 * i, s[i]);
}

// The row of the chip whose code is the word 0 of a signature.
const TMcuModelRow *rowOfChip(std::uint32_t chipCode, bool byBootWord)
{
    // Only word 0 is compared, and the first matching row wins. On nullptr the callers leave the
    // signature in the report as it was.
    for (const TMcuModelRow &row : McuModelTable())
        if ((byBootWord ? row.boot[0] : row.app[0]) == chipCode)
            return &row;
    return nullptr;
}

// One pass over the files for one area. taken: a mandatory image has been taken.
void chooseForArea(const std::vector<TCandidate> &candidates, const TFlashArea &area,
                   const TMcuSignature &controller, TFirmwareImage &selected, bool &taken)
{
    for (const TCandidate &c : candidates) {
        // This test comes first because it ensures that the whole tag lies inside the image;
        // ReadFirmwareTag would fill missing bytes with zeros.
        if (!ImageFitsArea(c.Image, c.Start, area))
            continue;
        const FirmwareTag tag = ReadFirmwareTag(c.Image, c.Start, area.TagAddress);
        if (tag.Signature != controller)
            continue;
        bool take;
        // The first mandatory image replaces an optional one whatever its version; after that only
        // a higher mandatory version does. Starting with nothing selected, optional 12, mandatory
        // 9, mandatory 10 and optional 15 in that order end with mandatory 10. On equal versions
        // the earlier file stays.
        if (c.Mandatory)
            take = !(taken && tag.Version <= selected.Version && selected.Mandatory);
        else
            take = !taken && tag.Version > selected.Version;
        if (!take)
            continue;
        if (c.Mandatory)
            taken = true;
        selected.Version = tag.Version;
        selected.Image = c.Image;
        selected.Start = c.Start;
        selected.File = c.File;
        selected.Mandatory = c.Mandatory;
    }
}

} // namespace

FirmwareTag ReadFirmwareTag(const QByteArray &image, std::uint64_t start, std::uint32_t tagAddress)
{
    std::uint8_t bytes[kFirmwareTagSize];
    for (std::size_t i = 0; i < kFirmwareTagSize; ++i) {
        const std::uint64_t at = std::uint64_t(tagAddress) + i;
        // The lower bound is tested first because the unsigned difference would wrap below start.
        // With start 0x1000 and a tag at 0x0FFE, the first two bytes become 0 and the third is
        // image[0].
        bytes[i] = at >= start && at - start < std::uint64_t(image.size())
                       ? std::uint8_t(image[qsizetype(at - start)])
                       : 0;
    }
    const auto word = [&](std::size_t k) {
        // Little-endian: the bytes 34 12 00 00 give 0x1234. Each byte is widened to unsigned 32
        // bits first, so the shift by 24 cannot overflow a signed int.
        return std::uint32_t(bytes[k]) | std::uint32_t(bytes[k + 1]) << 8 |
               std::uint32_t(bytes[k + 2]) << 16 | std::uint32_t(bytes[k + 3]) << 24;
    };
    FirmwareTag tag;
    for (std::size_t i = 0; i < 4; ++i)
        tag.Signature[i] = word(4 * i);
    tag.Version = word(16);
    return tag;
}

bool ImageFitsArea(const QByteArray &image, std::uint64_t start, const TFlashArea &area)
{
    const std::uint64_t end = start + std::uint64_t(image.size());
    // area.End is exclusive, so an image that ends exactly there still fits. The image must also
    // cover the whole tag.
    return start >= area.Start && end <= area.End && start <= area.TagAddress &&
           end >= std::uint64_t(area.TagAddress) + kFirmwareTagSize;
}

void FindHexFiles(const QString &folder, QStringList &files)
{
    QStringList found;
    collectHexFiles(folder, found);
    // Sorted by full path so that the choice between files of equal version does not depend on the
    // order in which the folder is listed. Entries already in the caller's list keep their places.
    std::sort(found.begin(), found.end());
    files << found;
}

bool NeedsFirmwareUpdate(std::uint32_t fileVersion, std::uint32_t deviceVersion, bool mandatory)
{
    // A mandatory file also replaces a newer version: file 5 against device 7 gives true when
    // mandatory and false when optional.
    return mandatory ? fileVersion != deviceVersion : fileVersion > deviceVersion;
}

std::uint32_t ControllerVersion(std::uint32_t reported)
{
    // All ones is what an erased version word reads as. Taken as a number it would beat every
    // optional file, so it counts as version 0.
    return reported == 0xFFFFFFFFu ? 0 : reported;
}

QString FirmwareUpdateFolder()
{
    return ProgramFolder() + QStringLiteral("update/");
}

// Changes getInfo: the Boot or App signature in the caller's report may be replaced by one from
// the model table. A missing folder gives an empty selection, and an unreadable file is noted in
// Skipped without stopping the rest.
TFirmwareSelection SelectFirmwareImages(TMcuReport &getInfo, const QString &folder)
{
    TFirmwareSelection sel;
    std::vector<TCandidate> candidates;
    QStringList files;
    if (QFileInfo(folder).isDir())
        FindHexFiles(folder, files);
    for (const QString &file : files) {
        TCandidate c;
        c.File = file;
        // A leading '!' in the file name marks the image as mandatory.
        c.Mandatory = QFileInfo(file).fileName().startsWith(QLatin1Char('!'));
        try {
            QString ioError;
            if (!ReadHexFile(file, c.Image, c.Start, &ioError)) {
                // Line and code 0 mark a file that could not be read; errors in its contents
                // arrive as EHex2Bin with their own line and code.
                sel.Skipped.push_back({file, 0, 0, ioError});
                continue;
            }
        } catch (const EHex2Bin &e) {
            sel.Skipped.push_back({file, e.Line(), e.Code(), QString::fromLatin1(e.what())});
            continue;
        }
        candidates.push_back(std::move(c));
    }

    // In the boot loader an interrupted App write leaves the App tag erased: the
    // App is then looked for under the App row of the boot loader's chip.
    constexpr TMcuSignature erased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (getInfo.GetU8(GetInfo::Mode) == 1 && signatureAt(getInfo, GetInfo::AppSignature) == erased) {
        if (const TMcuModelRow *row = rowOfChip(getInfo.GetU32(GetInfo::BootSignature), true))
            putSignature(getInfo, GetInfo::AppSignature, row->app);
    }

    bool bootTaken = false;
    bool appTaken = false;
    chooseForArea(candidates, kBootArea, signatureAt(getInfo, GetInfo::BootSignature), sel.Boot, bootTaken);
    chooseForArea(candidates, kAppArea, signatureAt(getInfo, GetInfo::AppSignature), sel.App, appTaken);

    // No Boot image for the reported boot loader, but an App image: the boot
    // loader of the App's chip is looked for instead.
    if (sel.Boot.Version == 0 && sel.App.Version > 0) {
        // The App signature used here may be the one filled in above from the boot loader's chip.
        if (const TMcuModelRow *row = rowOfChip(getInfo.GetU32(GetInfo::AppSignature), false))
            putSignature(getInfo, GetInfo::BootSignature, row->boot);
        // The second search uses another signature, so a mandatory image taken in the first must
        // not block optional ones.
        bootTaken = false;
        chooseForArea(candidates, kBootArea, signatureAt(getInfo, GetInfo::BootSignature), sel.Boot,
                      bootTaken);
    }
    return sel;
}

bool LoadHexFile(const QString &fileName, TFirmwareSelection &selection, TSkippedHexFile *skipped)
{
    QByteArray image;
    std::uint64_t start = 0;
    try {
        QString ioError;
        if (!ReadHexFile(fileName, image, start, &ioError)) {
            if (skipped)
                *skipped = {fileName, 0, 0, ioError};
            return false;
        }
    } catch (const EHex2Bin &e) {
        if (skipped)
            *skipped = {fileName, e.Line(), e.Code(), QString::fromLatin1(e.what())};
        return false;
    }
    // Reached only after a successful read, so a failure leaves the selection untouched. Version,
    // Mandatory and the Boot image keep their earlier values.
    selection.App.Image = image;
    selection.App.Start = start;
    selection.App.File = fileName;
    return true;
}

QString SkippedHexFileText(const TSkippedHexFile &s)
{
    if (s.Code == 0)
        return lang().Format(QStringLiteral("Firmware_file_unreadable"), {s.File, s.Reason});
    return lang().Format(QStringLiteral("Firmware_file_skipped"), {s.File, s.Line, s.Reason});
}

QString FirmwareOfferText(const TFirmwareSelection &sel, bool appNeeded, bool bootNeeded)
{
    QString list;
    if (appNeeded)
        list = QStringLiteral("App ver: ") + QString::number(sel.App.Version);
    if (bootNeeded) {
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        list += QStringLiteral("Boot ver: ") + QString::number(sel.Boot.Version);
    }
    // Only images that are to be written count: a mandatory Boot image already on the controller
    // does not make an App offer mandatory.
    const bool mandatory = (appNeeded && sel.App.Mandatory) || (bootNeeded && sel.Boot.Mandatory);
    QString text = lang().GetTextOrDefault(QStringLiteral("New_firmware_found")) + ' ';
    if (mandatory)
        text += lang().GetTextOrDefault(QStringLiteral("Mandatory_update")) + ' ';
    return text + list + lang().GetTextOrDefault(QStringLiteral("Update_question"));
}

TFirmwareDecision DecideFirmwareUpdate(const TMcuInfo &info, const TFirmwareSelection &sel)
{
    TFirmwareDecision d;
    const std::uint32_t appOnController = ControllerVersion(info.appVersion);
    if (info.mode == 0) {
        d.AppUpdateNeeded = NeedsFirmwareUpdate(sel.App.Version, appOnController, sel.App.Mandatory);
        d.BootUpdateNeeded =
            NeedsFirmwareUpdate(sel.Boot.Version, ControllerVersion(info.bootVersion), sel.Boot.Mandatory);
        // A mandatory mismatch alone is not enough: at least one selected version must differ from
        // 0.
        if ((d.AppUpdateNeeded || d.BootUpdateNeeded) && (sel.App.Version != 0 || sel.Boot.Version != 0)) {
            d.Action = TFirmwareAction::Offer;
            d.Text = FirmwareOfferText(sel, d.AppUpdateNeeded, d.BootUpdateNeeded);
        } else {
            d.Action = TFirmwareAction::PollOn;
        }
    } else if (info.mode == 1) {
        // In mode 1 only the App is compared, and the erase is chosen without an offer. An erased
        // App counts as version 0, so an optional image of version 1 or higher is enough; without
        // a needed update the controller is reset to start its App.
        d.AppUpdateNeeded = NeedsFirmwareUpdate(sel.App.Version, appOnController, sel.App.Mandatory);
        if (d.AppUpdateNeeded) {
            d.Action = TFirmwareAction::EraseApp;
            d.Text = lang().GetTextOrDefault(QStringLiteral("Erasing_App"));
        } else {
            d.Action = TFirmwareAction::ResetMk;
            d.Text = lang().GetTextOrDefault(QStringLiteral("Starting_App"));
        }
    }
    return d;
}

} // namespace zrm
