#pragma once
// The training data sets of the neural hole detector: camera frames in which
// the holes are marked by hand as circles, stored as pairs of a JPEG image and a
// point file in the normalised box layout of YOLO labels, in the folder
// ImageDataSet of the data folder.
//
// A pair's base name is nick_yyyyMMdd_HHmmss_TAG, TAG being the first eight
// upper-case hex digits of the MD5 of the frame written as a BMP stream. Point
// lines are "ClassID cx/W cy/H 2.3*r/W 2.3*r/H", six decimals, CR LF.
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace zrm
{

enum class TWorkModeDS {
    wmIdle,    // data-set panel shown, no frame being marked
    wmCNC,     // normal machine work, panel hidden
    wmMarking, // a frame is being marked, live frames are not shown
};

struct TImageDataPoint {
    double CenterX = 0;
    double CenterY = 0;
    double Radius = 0;
    int32_t ClassID = 0;
};

// A pair file that could not be written or deleted; what() holds the reason.
class TDataSetError : public std::runtime_error
{
public:
    explicit TDataSetError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// True for the keys the nick edit lets through: 0-9, A-Z, a-z, '_', backspace (8)
// and the delete character (127).
bool NickKeyAllowed(QChar key);
// The text with every character but 0-9, A-Z, a-z and '_' removed.
QString FilterNick(const QString &text);

// The first 8 upper-case hex digits of the MD5 of the image written as a 24-bit
// bottom-up BMP stream; "00000000" for a null or empty image.
QString GetImageHash(const QImage &image);

// One point as a line of the point file (no line end).
QString FormatPointLine(const TImageDataPoint &p, int imgW, int imgH);

// Packs hold at most this many images.
constexpr int kImagesPerPack = 100;

// Zips the listed files that exist under their bare names (Deflate), replacing
// OutZipPath. True only when the archive was written whole and, read back, lists
// every added file with its size; false for an empty list and on any error (no
// archive is left then).
bool PackCustomList(const QStringList &fileList, const QString &outZipPath);
// Whether the archive lists every one of the files (bare names) with its current size.
bool ZipListsFiles(const QString &zipPath, const QStringList &fileList);
// Waits up to timeoutMs for the file to open for reading; false at once when it
// does not exist. On Linux nothing locks files, so an existing readable file is
// unlocked.
bool WaitFileUnlocked(const QString &fileName, int timeoutMs);
// One look of that wait: the file is missing, opens for reading, or is held.
enum class TFileLockState { Missing, Unlocked, Locked };
TFileLockState ProbeFileLock(const QString &fileName);
// The name pattern of the packs this program makes (letter case ignored):
// something, _yyyyMMdd_HHmmss_partN.zip.
bool IsDataSetPackName(const QString &fileName);
// nick_yyyyMMdd_HHmmss_partN.zip.
QString DataSetPackName(const QString &nick, const QDateTime &at, int part);

// One pack of a pack run.
struct TDataSetPack {
    QString zipPath;     // the pack (full path)
    QStringList sources; // the images and point files put into it
    bool packed = false; // written and checked; its sources were then deleted
};

// The outcome of packing the folder's images.
struct TDataSetPackRun {
    int images = 0;
    std::vector<TDataSetPack> packs;
    QString error; // a source that could not be deleted; the run stopped there
};

class TImageDataSetManager
{
public:
    using TModeChangeEvent = std::function<void(TImageDataSetManager &sender, TWorkModeDS newMode)>;

    // folder empty: DataFolder() + "ImageDataSet". The folder is created.
    explicit TImageDataSetManager(const QString &userNick, const QString &folder = QString());

    TWorkModeDS CurrentWorkMode() const { return FCurrentMode; }
    void SetCurrentWorkMode(TWorkModeDS value);
    void SetOnModeChange(TModeChangeEvent ev) { FOnModeChange = std::move(ev); }

    const TImageDataPoint &ActivePoint() const { return FActivePoint; }
    void SetActivePoint(const TImageDataPoint &p) { FActivePoint = p; }
    const std::vector<TImageDataPoint> &Points() const { return FPoints; }
    QString EditingFileName() const { return FEditingFileName; }
    void SetEditingFileName(const QString &name) { FEditingFileName = name; }
    QString UserNick() const { return FUserNick; }
    void SetUserNick(const QString &nick) { FUserNick = nick; }
    QString Path() const { return FDataSetPath; }
    bool Modified() const { return FModified; }
    void SetModified(bool m) { FModified = m; }

    // Base names of the *.jpg files directly in the folder (listing order).
    QStringList GetImageList() const;
    // Deletes BaseFileName.jpg and .txt where they exist; throws TDataSetError.
    void DeletePair(const QString &baseFileName);
    // A new base name for the image, stamped with the local time now.
    QString PrepareFileName(const QImage &image) const;

    void ClearPoints();
    void AddPoint(const TImageDataPoint &p);
    void DeletePoint(int index);

    // Writes the pair of the current points (a new name when none is edited);
    // nothing for an empty image. Throws TDataSetError; nothing changes then.
    void SavePair(const QImage &image);
    // Writes the image as a new pair with an empty point file, leaving the points,
    // the editing name and Modified as they are; returns the base name.
    QString SaveFrameCopy(const QImage &image);
    // Reads BaseFileName.txt (when it exists) into Points, scaled to the image.
    void LoadPoints(const QString &baseFileName, int imgW, int imgH);

    bool IsMarkingActive() const { return FCurrentMode == TWorkModeDS::wmMarking; }

    // Whether the pair's point file holds markup: present, above 5 bytes and
    // not blank.
    bool HasMarkup(const QString &baseFileName) const;
    // Plain files matching *_part*.zip in the folder.
    int PackCount() const;

    // Full paths of the *.jpg files directly in the folder (listing order).
    QStringList ImageFiles() const;
    // Every file directly in the folder into one archive; false when there is none.
    bool PackDataSet(const QString &outZipPath) const;
    // The images in groups of kImagesPerPack, each with the point files that exist,
    // into nick_<at>_partN.zip; N counts from 1 and skips names already taken. A
    // group's files are deleted once its pack is checked. Touches only files, so
    // it may run on a worker while nothing else changes the folder.
    static TDataSetPackRun PackImages(const QString &folder, const QString &nick, const QStringList &images,
                                      const QDateTime &at);
    // The packs in the folder (*.zip), sorted by name, letter case ignored.
    QStringList PackFiles() const;

private:
    void writePair(const QString &base, const QImage &image,
                   const std::vector<TImageDataPoint> &points) const;

    QString FUserNick;
    QString FDataSetPath;
    TWorkModeDS FCurrentMode = TWorkModeDS::wmIdle;
    TModeChangeEvent FOnModeChange;
    QString FEditingFileName;
    bool FModified = false;
    std::vector<TImageDataPoint> FPoints;
    TImageDataPoint FActivePoint;
};

} // namespace zrm
