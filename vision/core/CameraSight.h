#pragma once
// The camera sight without widgets: the settings file settings_sight.ini, the
// sight picture (layer 1 of the camera view) and the drawn layer (layer 2): the
// circle sight with its two crosshairs, the neural detection boxes and the two
// training crosses.
//
// The drawn layer is one ARGB32 image. Everything on it is drawn without
// antialiasing in Source composition, so a drawn pixel holds exactly its colour
// with the layer's opacity as alpha and every other pixel is 0.
//
// Colours are kept as the settings file stores them: 0x00BBGGRR, red in the low
// byte.
#include "sorvane.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>

namespace zrm
{

class IniFile;

// ---- Colours ----

QColor ColorFromBGR(std::uint32_t value);
std::uint32_t ColorToBGR(const QColor &color);

struct TSightColor {
    const char *Key;     // translation key of its name
    std::uint32_t Value; // 0x00BBGGRR
};
// The colour list of the sight's colour boxes, black first.
const QVector<TSightColor> &SightColorList();

// ---- Settings ----

struct TSightRange {
    int Min, Max;
    int Clamp(int v) const { return v < Min ? Min : (v > Max ? Max : v); }
};
inline constexpr TSightRange kSightThicknessRange{0, 10};
inline constexpr TSightRange kSightDistanceRange{5, 200};
inline constexpr TSightRange kSightFirstRadRange{1, 500};
inline constexpr TSightRange kSightCountRange{0, 20};
inline constexpr TSightRange kCrossThicknessRange{0, 10};
inline constexpr TSightRange kSightOpacityRange{0, 255};

struct TSightSettings {
    // [Main]
    bool ShowSight = false;
    int Opacity = 150;
    // [Cross]
    int ThickOut = 3;
    int ThickIn = 1;
    std::uint32_t ColorOut = 0xC0C0C0; // silver
    std::uint32_t ColorIn = 0x808080;  // grey
    // [Circles]
    int Thickness = 2;
    int Distance = 50;
    int FirstRad = 21;
    int Count = 7;
    std::uint32_t Color = 0xC0C0C0;

    bool operator==(const TSightSettings &) const = default;
};

// Every value within its slider's range.
TSightSettings ClampSightSettings(TSightSettings s);

// The file in SettingsFolder().
QString SightSettingsFileName();

// Every key with its default when missing or not a number; a colour outside
// 0..0xFFFFFF counts as missing. Values are not clamped.
TSightSettings ReadSightSettings(const IniFile &ini);
// The eleven keys in their sections and order.
void WriteSightSettings(IniFile &ini, const TSightSettings &s);

// The opacity label's number: Round(opacity x 100 / 255).
int OpacityPercent(int opacity);

// ---- Sight picture ----

// Where a stored sight path points: an absolute path as it stands, a relative
// one ("\" read as "/") under the program folder; empty for an empty path.
QString ResolveSightPath(const QString &stored, const QString &programFolder);

// The picture as layer 1 holds it: every pixel of the top-left pixel's colour
// transparent, the others with the picture's own opacity, resampled (linear) to
// frame. A null picture gives a null image.
QImage PrepareSightPicture(const QImage &picture, const QSize &frame);

// The picture file decoded; a null image when it is missing, cannot be decoded
// or is beyond the image reader's allocation limit.
QImage ReadSightPicture(const QString &fileName);

// ---- Drawn layer ----

// The squares of the circle sight around the frame centre: size s = FirstRad +
// i x Distance for i = 0 .. Count - 1; circles for s > 2, filled squares for 1, 2.
struct TSightCircle {
    QRect Square;
    bool Filled = false;
};
QVector<TSightCircle> SightCircles(const TSightSettings &s, int W, int H);

// A detection's box on a frame of height H (its Y counts from the bottom): left
// and top, and the exclusive right and bottom edges of the outline.
QRect DetectionBoxRect(const THoleDetection &d, int H);
// Where its label's top-left goes: above the box, or below it when above would
// leave the frame.
QPoint DetectionLabelPos(const QRect &box, int textHeight);
// The label: the confidence in percent, "%.0f%%".
QString DetectionLabel(float confidence);
// The labels' font: bold 9 points at 96 dpi, without antialiasing.
QFont DetectionFont();

// The two training crosses: near the top right and the bottom left, and the
// height of their texts.
struct TTrainLayout {
    QPoint P1, P2;
    int TextHeight = 0;
};
TTrainLayout TrainLayout(int W, int H);
// The texts' font: Tahoma (through fontconfig) bold, `height` pixels, without antialiasing.
QFont TrainFont(int height);

// What the circle drawing shows.
struct TSightScene {
    TSightSettings Settings;
    bool ShowSight = false;                     // circles and crosshairs
    const THoleDetection *Detections = nullptr; // boxes, when Count > 0
    int DetectionCount = 0;
};

// Clears layer (ARGB32) and draws the boxes, then the circles and crosshairs.
void DrawSightLayer(QImage &layer, const TSightScene &scene);
// Clears layer (ARGB32) and draws the two training crosses with their texts.
void DrawTrainCrosses(QImage &layer, const QString &text1, const QString &text2);

} // namespace zrm
