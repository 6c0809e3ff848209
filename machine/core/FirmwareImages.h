#pragma once
// Which firmware images in the program's "update" folder fit the connected
// controller, and what the program does about them after a GET_INFO reply.
//
// The controller keeps two programs in two flash areas of 32 KiB: its
// application ("App", 0x08000000) and its boot loader ("Boot", 0x08008000).
// Every image carries a tag in the last 20 bytes below the end of its area:
// four signature words (chip code first) and its version. A file whose name
// begins with "!" is a mandatory image.
//
// Nothing here sends anything: the caller shows the offer, starts the erase or
// the restart, and keeps the selection for the transfer.
#include "McuIdentify.h"
#include "McuReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zrm
{

// One flash area and where its tag lies.
struct TFlashArea {
    std::uint32_t Start;
    std::uint32_t End; // one past the last byte
    std::uint32_t TagAddress;
};
constexpr TFlashArea kAppArea{0x08000000, 0x08008000, 0x08007FEC};
constexpr TFlashArea kBootArea{0x08008000, 0x08010000, 0x0800FFE8};
constexpr std::uint32_t kFlashAreaSize = 0x8000;
constexpr std::size_t kFirmwareTagSize = 20;

struct FirmwareTag {
    TMcuSignature Signature{};
    std::uint32_t Version = 0;
};

// The tag at a flash address of an image that starts at start; bytes outside
// the image read as 0.
FirmwareTag ReadFirmwareTag(const QByteArray &image, std::uint64_t start, std::uint32_t tagAddress);

// The image lies wholly inside the area and holds the area's whole tag.
bool ImageFitsArea(const QByteArray &image, std::uint64_t start, const TFlashArea &area);

// Appends the full path of every file below folder whose name ends in ".hex"
// (any case), searching sub-folders but not following linked folders. The
// appended paths are sorted, so the order of the files does not depend on the
// file system.
void FindHexFiles(const QString &folder, QStringList &files);

// A mandatory image is needed when it differs from the controller's version,
// any other when it is newer.
bool NeedsFirmwareUpdate(std::uint32_t fileVersion, std::uint32_t deviceVersion, bool mandatory);

// A version the controller reports; an erased tag (0xFFFFFFFF) counts as 0.
std::uint32_t ControllerVersion(std::uint32_t reported);

// One selected image; Version 0 means none.
struct TFirmwareImage {
    std::uint32_t Version = 0;
    QByteArray Image;
    std::uint64_t Start = 0;
    QString File;
    bool Mandatory = false;
};

// A file the selection passed over: it could not be read (Line 0, Code 0,
// Reason the system's text) or the reader refused it.
struct TSkippedHexFile {
    QString File;
    int Line = 0;
    int Code = 0;
    QString Reason;
};

struct TFirmwareSelection {
    TFirmwareImage App;
    TFirmwareImage Boot;
    std::vector<TSkippedHexFile> Skipped;
};

// The update folder: "update/" in the program folder.
QString FirmwareUpdateFolder();

// Chooses the App and Boot images for the controller of the GET_INFO buffer
// among the HEX files below folder. Per area: a mandatory image wins over any
// other, among mandatory images the highest version, otherwise the highest
// version above 0; ties keep the earlier file. An image counts for an area only
// when it fits that area and its tag carries the controller's signature.
//
// The buffer may be changed: when App images fit the controller but no Boot
// image does, the Boot row of the App chip is written as the controller's Boot
// signature and the Boot images are chosen again with it; in the boot loader,
// an erased App signature is replaced by the App row of the boot loader's chip
// before the App images are chosen. Either stays in the buffer until the next
// reply and travels in the next GET_INFO request.
TFirmwareSelection SelectFirmwareImages(TMcuReport &getInfo, const QString &folder);

// Loads one file as the App image (file and start recorded; version and
// mandatory flag left as they are). False with skipped filled when the file
// cannot be read or is refused; the selection is then unchanged.
bool LoadHexFile(const QString &fileName, TFirmwareSelection &selection, TSkippedHexFile *skipped = nullptr);

// The log line naming a skipped file, in the active language.
QString SkippedHexFileText(const TSkippedHexFile &skipped);

// What follows a GET_INFO reply once the images are chosen.
enum class TFirmwareAction {
    Offer,    // application: ask the operator (poll off, dialog with OK)
    EraseApp, // boot loader: erase the App area, then write the App image
    ResetMk,  // boot loader: restart into the application
    PollOn,   // application, no offer: poll on and tuning-table upload
    Nothing,  // a mode the controller does not have
};

struct TFirmwareDecision {
    TFirmwareAction Action = TFirmwareAction::Nothing;
    bool AppUpdateNeeded = false;
    bool BootUpdateNeeded = false;
    // The dialog's text: the offer, "Erasing_App" or "Starting_App" (translated);
    // empty for PollOn and Nothing.
    QString Text;
};

TFirmwareDecision DecideFirmwareUpdate(const TMcuInfo &info, const TFirmwareSelection &selection);

// "New firmware found.( [Mandatory update] App ver: 7, Boot ver: 3) Update?" in
// the active language; the mark only when a needed image is mandatory.
QString FirmwareOfferText(const TFirmwareSelection &selection, bool appNeeded, bool bootNeeded);

} // namespace zrm
