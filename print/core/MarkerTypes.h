#pragma once
// The three-marker calibration set of the print image: left-bottom (LB),
// right-bottom (RB) and left-top (LT) markers, each pairing a pixel of the
// calibration image with a machine position, the affine transform result that
// ties the print image to the machine, and the conversions between the two.
//
// Image Y counts from the bottom row (0 = bottom). Machine positions are in the
// controller's position units.
//
// Files (INI text, written through IniFile so foreign sections survive a save):
//   marker.ini  [Metadata] FileVersion=10, SaveDate=yyyy-mm-dd HH:mm:ss
//               [LB.Bit] X, Y  [LB.Cam] X, Y  [LB] Enabled   (then RB, LT alike)
//               [Results] scaleX, scaleY, shiftX, shiftY, scaleYtoXRatio,
//                         angleRotation, horAngle
//               [State] IsTransformed, CursorsEnabled, CursorCurrentEnabled
//               [ScaleImage] ScaleImage
//   .aix        only [Metadata] and the nine marker sections.
// Booleans are "1"/"0" (read: any non-zero integer is true); numbers are
// point-decimal, up to 15 significant digits; the shifts hold single precision.
#include "korelin.h"

#include <QString>

#include <cstdint>

namespace zrm
{

class IniFile;

// The records the library shares: the point block and the transform result.
using ::TAix;
using ::TMarker;
using ::TPos;
using ::TTransformationResult;

struct TPositionMarker {
    int32_t X = 0;
    int32_t Y = 0;
    void Reset() { X = Y = 0; }
    bool operator==(const TPositionMarker &) const = default;
};

struct TExtendedPoint {
    TPositionMarker Bit;  // pixel of the calibration image, Y from the bottom
    TPositionMarker Cam;  // machine position of the carriage
    bool Enabled = false; // the marker is bound
    void Reset()
    {
        Bit.Reset();
        Cam.Reset();
        Enabled = false;
    }
    bool operator==(const TExtendedPoint &) const = default;
};

struct TPointInteger {
    int32_t X = 0;
    int32_t Y = 0;
};

class TMarkerSet
{
public:
    TExtendedPoint LB;
    TExtendedPoint RB;
    TExtendedPoint LT;
    TPositionMarker Current; // the point last picked on a view, Y from the bottom
    TTransformationResult Results{};
    TPointInteger LaserOffset; // camera-laser offset in machine units
    bool CursorsEnabled = false;
    bool CursorCurrentEnabled = false;
    bool IsTransformed = false; // Results are valid
    double ScaleImage = 0.0;    // scale factor of the print image

    // Markers and Current cleared, Results neutral (scales and ratio 1, shifts and
    // angles 0), flags false, ScaleImage 1. LaserOffset stays. Both are the same.
    void Initialize();
    void Reset() { Initialize(); }

    // Either point triple (Bit or Cam of LB, RB, LT) lies on one line.
    bool ArePointsCollinear() const;
    // All three markers bound and neither triple collinear.
    bool IsValidForTransform() const;

    // Print-image pixel to camera and laser position, and back. Each gives 0 when
    // the set is not transformed, when ScaleImage is not a finite number above 0,
    // when scaleYtoXRatio is not finite (or 0 for GetBitmapY), or when the result
    // does not fit int32. Rounding is half to even.
    int32_t GetCameraX(int32_t Position) const;      // Round(P / ScaleImage - shiftX)
    int32_t GetCameraY(int32_t Position) const;      // Round((P / ScaleImage - shiftY) * ratio)
    int32_t GetLazerX(int32_t Position) const;       // GetCameraX - LaserOffset.X
    int32_t GetLazerY(int32_t Position) const;       // GetCameraY - LaserOffset.Y
    int32_t GetImageWidth(int32_t ImageWidth) const; // Round(W / ScaleImage), any IsTransformed
    int32_t GetBitmapX(int32_t CameraPos) const;     // Round((C + shiftX) * ScaleImage)
    int32_t GetBitmapY(int32_t CameraPos) const;     // Round((C / ratio + shiftY) * ScaleImage)

    // Aix.A := the Bit points of LB, RB, LT; Aix.B := their Cam points. Always true.
    bool MarkerToAix(TAix &Aix) const;

    // Saving writes into the existing file's text (other sections kept). Loading is
    // all or nothing: on false the set is as it was and *error holds the reason
    // (translated), e.g. a missing file or a "Results" value that is not a finite
    // number (for the shifts: not within single precision's range). An empty or
    // missing value, a malformed integer or flag read as their defaults,
    // "ScaleImage" that is not a number as 1.
    bool SaveToIniFile(const QString &FileName, QString *error = nullptr) const;
    bool LoadFromIniFile(const QString &FileName, QString *error = nullptr);
    // The same on INI text held in memory (a project's member); FileName names the
    // source in the texts.
    void SaveToIni(IniFile &ini) const;
    bool LoadFromIni(const IniFile &ini, const QString &FileName, QString *error = nullptr);
    // Only the markers; Results, the flags, ScaleImage and LaserOffset stay on load.
    bool SaveToIniFileAIX(const QString &FileName, QString *error = nullptr) const;
    bool LoadFromIniFileAIX(const QString &FileName, QString *error = nullptr);

    // The transform result as the log shows it (translated, lines joined by CR LF).
    QString GetTransformReport() const;
};

using PMarkerSet = TMarkerSet *;

} // namespace zrm
