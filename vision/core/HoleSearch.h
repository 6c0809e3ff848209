#pragma once
// The pure parts of the hole search: detector labels, the frame buffer handed to
// the neural library, the checks on what it hands back, the model paths and the
// vision profile file settings_vision.ini.
#include "HoleDetections.h"
#include "ProfileList.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zrm
{

// ---- Detector labels ----

// "3x3 f" for blur 1: the kernel 2 * blur + 1 twice.
QString CamSensBlurLabel(int blur);
QString CamSensThresholdLabel(int value); // "15 th"
QString CamSensRadiusLabel(int value);    // "20 px"
QString NeuralThresholdLabel(int value);  // "50 %"

// ---- The frame buffer of the neural library ----

// A 24-bit bottom-up bitmap: Height rows of Stride bytes, the bottom row first,
// each pixel blue, green, red; Stride is 3 * Width rounded up to a multiple of 4.
struct TBgrFrame {
    QByteArray Pixels;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.isEmpty(); }
    const unsigned char *Data() const { return reinterpret_cast<const unsigned char *>(Pixels.constData()); }
};

// The frame in that layout; an empty result for a null image or one too large to copy.
TBgrFrame MakeBgrFrame(const QImage &frame);

// ---- What the library hands back ----

// The records worth taking out of a search's result: count clamped to
// 0..kMaxHoleDetections, records with a value that is not finite, a centre
// outside the width x height frame, a negative size or a confidence outside 0..1
// dropped. The kept records go to the front of out; their number is returned.
int CheckedDetections(const THoleDetection *records, int count, int width, int height, THoleDetections &out);

// The library's message from its buffer of size bytes: read up to the first
// zero byte (at most size bytes, whether the library wrote a terminator or not),
// as UTF-8, with control characters shown as blanks and the ends trimmed.
QString EngineMessage(const char *buffer, int size);

// ---- Model paths ----

// The model folder under the program folder, and the default model path.
inline constexpr const char *kHolmarkFolder = "Holmark";
inline constexpr const char *kDefaultHolmarkPath = "Holmark\\Holmark_v1.onnx";

// A stored model path as a file path: "\" read as "/", a relative path taken
// against programFolder (with its trailing "/").
QString ModelFilePath(const QString &stored, const QString &programFolder);

// A stored model path that names a missing file in the model folder, replaced by
// the newest model there ("Holmark\Holmark_v<n>.onnx" of the highest whole n; ties
// keep the first name in listing order). Rooted paths, paths with characters not
// allowed in paths, paths outside the model folder and existing files stay.
QString ResolveHolmarkPath(const QString &basePath, const QString &programFolder);

// The text of a chosen model file for the path edit: relative to programFolder
// when it lies inside it (letter case kept: Linux paths), else the path itself.
QString ModelPathForEdit(const QString &chosen, const QString &programFolder);

// ---- Vision profiles (settings_vision.ini) ----

struct TVisionProfileSettings {
    int Blur = 1;
    int Threshold = 15;
    int MinRadius = 4;
    int MaxRadius = 20;
    bool UseNeural = true;
    int NeuralThresh = 50;                                           // FULL mode only
    QString NeuralPathUI = QString::fromLatin1(kDefaultHolmarkPath); // FULL mode only
    int SelectedMethod = 1;                                          // 0 classic, 1 neural; LITE: 0
    bool operator==(const TVisionProfileSettings &) const = default;
};

class TVisionProfileFile
{
public:
    // settings_vision.ini in the settings folder.
    TVisionProfileFile();
    explicit TVisionProfileFile(QString fileName) : m_fileName(std::move(fileName)) {}

    QString FileName() const { return m_fileName; }
    TCVProfileList ReadList() const;
    bool WriteList(const TCVProfileList &list);

    // The stored settings (the defaults for missing keys; an invalid name is never
    // read). In LITE mode (full false) the neural keys keep their defaults and the
    // method is 0.
    TVisionProfileSettings ReadProfile(const QString &name, bool full) const;
    // Writes Blur, Threshold, MinRadius, MaxRadius, UseNeural, then in FULL mode
    // NeuralThresh, NeuralPathUI (only when not blank) and SelectedMethod; in LITE
    // mode SelectedMethod 0. False for an invalid name or a failed save.
    bool WriteProfile(const QString &name, const TVisionProfileSettings &s, bool full);
    bool EraseProfile(const QString &name);

private:
    QString m_fileName;
};

} // namespace zrm
