#pragma once
// Project files (".zrm"): a zip archive of up to six members at its root, each
// deflated, in this order:
//   settings.ini        [Settings] NoiseReductionKS, DilateKSX, DilateKSY, Interpol,
//                       StatusPanelAIXPath, AIXFullPath, AIXFileModified (1/0);
//                       [ProjectParams] ActiveView
//   project2.ien        the calibration view's image layers   (LayeredImageFile.h)
//   project3.ien        the print view's layer 0
//   project4.ien        the layer view's image layers, their names in the layer-name encoding
//   marker.ini          the marker set (TMarkerSet::SaveToIni)
//   original_image.bmp  the untouched print image, 8-bit grey BMP; only when it has a size
//
// Everything is packed and unpacked in memory, with no scratch files; the calls
// touch no widget and may run on a worker. A save is atomic: the archive is
// written to a temporary file beside the target, which replaces the old file
// only when it is complete. A load is all or nothing: every member present is
// read, checked and decoded before the caller gets anything, and the texts of a
// refusal name the member.
//
// Archives are untrusted. Other members are ignored and never unpacked; a member
// name with a folder part, "..", a backslash or an absolute path, a symbolic
// link, a second member of a known name (letter case aside), an encrypted
// member or one of a method other than store or deflate refuses the archive.
// Unpacked sizes are counted while inflating against caps (INI members 1 MiB,
// image members the image cap, all members together), CRCs are checked, and
// the BMP header and the layered files are checked before their pixels are
// decoded.
#include "LayerModel.h"
#include "MarkerTypes.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <optional>

namespace zrm
{

// The "Settings" keys of settings.ini.
struct TProjectSettings {
    int NoiseReductionKS = 0;
    int DilateKSX = 0;
    int DilateKSY = 0;
    int Interpol = 3;
    QString StatusPanelAIXPath;
    QString AIXFullPath;
    bool AIXFileModified = false;

    bool operator==(const TProjectSettings &) const = default;
};

// What a project holds; on a load, a member missing from the archive is nullopt.
struct TProjectContents {
    std::optional<TProjectSettings> Settings;
    int ActiveView = 0; // [ProjectParams] ActiveView; 0 without settings.ini
    std::optional<TMarkerSet> Markers;
    std::optional<QVector<TLayer>> Calibration; // project2.ien
    std::optional<QVector<TLayer>> Print;       // project3.ien (layer 0 only)
    std::optional<QVector<TLayer>> Layers;      // project4.ien
    std::optional<QImage> Original;             // original_image.bmp (Grayscale8)
};

inline constexpr const char *kProjectMembers[6] = {"settings.ini", "marker.ini",   "project2.ien",
                                                   "project3.ien", "project4.ien", "original_image.bmp"};
// The member order of the archive.
inline constexpr const char *kProjectMemberOrder[6] = {"settings.ini", "project2.ien", "project3.ien",
                                                       "project4.ien", "marker.ini",   "original_image.bmp"};
inline constexpr std::uint64_t kProjectIniCap = 1u << 20;

class TProjectStorage
{
public:
    // Writes the members that `contents` holds (the original only when it has a
    // size). False with the reason (translated); the old file then stays.
    // A set `cancel` abandons the save in the same way.
    bool SaveAllToZipFile(const QString &fileName, const TProjectContents &contents, QString *error,
                          const std::atomic<bool> *cancel = nullptr) const;
    // Reads every member present into *contents; false with the reason
    // (translated) and *contents untouched. A missing file is an error.
    bool LoadAllFromZipFile(const QString &fileName, TProjectContents *contents, QString *error,
                            const std::atomic<bool> *cancel = nullptr) const;

    // The settings keys as settings.ini text, and back (missing keys give the
    // defaults of TProjectSettings, ActiveView 0).
    static QByteArray SettingsToIni(const TProjectSettings &settings, int activeView);
    static TProjectSettings SettingsFromIni(const QByteArray &text, int *activeView);
};

// For tests: the archive writer fails after this many bytes of member data have
// been handed to it (-1: never), as a full disk or a killed program would.
void SetProjectSaveFaultForTesting(std::int64_t afterBytes);

} // namespace zrm
