#pragma once
// TCursorManager: the marker cursors on the image views, the three marker
// indicators and the fourteen coordinate labels of the calibration sheet.
//
// Images, from the program folder: "marker_lb", "marker_rb", "marker_lt" and
// "marker_cur" (the cursors of the three markers and of the current point),
// "ind_off" and "ind_on" (the indicators). Each is read as ".png" first (with its
// alpha channel), else as ".bmp" (opaque; the colour of its top-left pixel is
// transparent), else it is absent and not drawn.
//
// The mean colour of a cursor image is the mean red, green and blue over its
// pixels of alpha 128 or more (all pixels of an image without alpha), as the value
// R + G * 256 + B * 65536; kNoColor for an absent image or one without such pixels.
//
// Cursors are drawn as items of the view's overlay layer 1 (added when the view has
// only layer 0; an image layer in that place gives way to it), which covers layer 0,
// is clipped to it and is made visible (nothing is drawn while layer 0 is empty). A cursor is centred at (X,
// H - Y - 1), X and Y the marker's point (Y from the bottom) and H the height of layer 0. The cursor image is
// blended onto the clear layer: a pixel of opacity a (its alpha, or 0/255 by the colour key) takes a = 255:
// the image colour; 0 < a < 255: each channel (image * a + 255 * (255 - a)) div 256 with alpha a; a = 0:
// nothing. Every layer but 2 and 3 is centred on layer 0. The view's current layer stays as it was.
//
// Indicators show "ind_on" for a bound marker, else "ind_off", as a 24-bit picture in
// which every pure black pixel takes the marker's mean colour (white without one).
// Labels: per marker "X: <Cam.X>", "Y: <Cam.Y>", "X: <Bit.X>", "Y: <Bit.Y>" when it
// is bound, else "X: 0" / "Y: 0"; the cursor labels show Current while the current
// cursor is on. Controls that are gone or not bound are skipped.
#include "MarkerTypes.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>

class QLabel;

namespace zrm
{

class TLayeredView;

enum TCursorImageIndex { ciLB = 0, ciRB = 1, ciLT = 2, ciCurrent = 3, ciIndicatorOff = 4, ciIndicatorOn = 5 };

// One image file: the picture and whether its alpha channel counts (PNG) or the
// top-left colour is the key (BMP).
struct TCursorImage {
    QImage Image; // ARGB32 with alpha, RGB32 with the colour key; null when absent
    bool HasAlpha = false;
    bool IsNull() const { return Image.isNull(); }
    // 0..255 for a pixel inside the image.
    int Opacity(int x, int y) const;
};

class TCursorManager
{
public:
    static constexpr std::uint32_t kNoColor = 0x1FFFFFFF;
    static const char *const ImageNames[6];

    // BasePath: the folder of the image files (with or without a trailing separator).
    explicit TCursorManager(const QString &BasePath);
    virtual ~TCursorManager();

    void SetMarkerIndicators(QLabel *LBIndicator, QLabel *RBIndicator, QLabel *LTIndicator);
    // Camera X, camera Y, bitmap X, bitmap Y of LB, then RB, then LT, then cursor X and Y.
    void SetInfoLabels(const std::array<QLabel *, 14> &labels);
    // Nothing for a null view.
    void DrawCursors(TLayeredView *ImageEnView, TMarkerSet Marker);

    const TCursorImage &Image(int index) const { return m_images[index]; }
    // The mean colour of cursor image 0..3.
    std::uint32_t MeanColor(int index) const { return m_colors[index]; }
    QString BasePath() const { return m_basePath; }

    // Reads one image file as described above.
    static TCursorImage LoadImageFile(const QString &basePathWithSeparator, const QString &name);
    static std::uint32_t MeanColorOf(const TCursorImage &image);
    // One pixel of the blend: the image colour at opacity a onto a target pixel.
    static QRgb BlendPixel(QRgb image, int a, QRgb target);
    // The cursor image as it lands on the clear (white, fully transparent) layer.
    static QImage CursorLayerImage(const TCursorImage &image);
    // The indicator picture: black pixels in the colour (white for kNoColor).
    static QImage IndicatorPicture(const TCursorImage &image, std::uint32_t color);

private:
    void updateMarkerIndicators(const TMarkerSet &marker);
    void updateInfoLabels(const TMarkerSet &marker);

    QString m_basePath;
    std::array<TCursorImage, 6> m_images;
    std::array<std::uint32_t, 4> m_colors{kNoColor, kNoColor, kNoColor, kNoColor};
    std::array<QImage, 4> m_layerImages; // the cursors as blended onto the clear layer
    std::array<QPointer<QLabel>, 3> m_indicators;
    std::array<QPointer<QLabel>, 14> m_labels;
};

} // namespace zrm
