#pragma once
// Picking a point on the calibration image: the clicked pixel clamped into the
// image and, on request, snapped to the centre of the pad under it.
//
// The snap looks at a square crop around the point: 2h x 2h pixels of 8-bit
// grey, black where the crop reaches past the image, crop pixel (0, 0) standing
// for image pixel (x - h, y - h). The half-size h follows the Gerber import
// resolution: Round(dpi / 2048 * 200), at least 30 and at most 2048 (1024 dpi
// gives 100). The pad's centre is found by korelin's SnapToGerberPad on the crop
// with its top row first.
//
// Coordinates here are image pixels with Y counted from the top row.
#include <QImage>
#include <QPoint>
#include <QString>

namespace zrm
{

inline constexpr int kPadSnapMinHalfSize = 30;
inline constexpr int kPadSnapMaxHalfSize = 2048;

// The resolution the edit holds as the Gerber import reads it: its integer, else 1024.
int GerberDpiFromText(const QString &text);
// The crop's half-size for a resolution.
int PadSnapHalfSize(int dpi);
// The 2h x 2h grey crop around (x, y); null when it cannot be made (h < 1, no image,
// an image over the cap).
QImage PadSnapCrop(const QImage &image, QPoint center, int h);

struct TCalibrationPick {
    QPoint Pixel;         // the picked pixel, Y from the top
    bool Snapped = false; // moved to a pad's centre
};

// The pixel under the click, clamped to the image; with snap, moved to the pad
// nearest it when one is found. An empty image gives (0, 0) unsnapped.
TCalibrationPick PickCalibrationPoint(const QImage &image, QPoint clicked, bool snap, int halfSize);

} // namespace zrm
