#pragma once
// Text for the charts behind one small interface: measure a text, draw it, draw
// it turned by +90 or -90 degrees.
//
// TUGCQtText draws through QFont on the 96-dpi chart bitmaps (an 8 pt font is
// 10.67 px high on any screen); the font name "Segoe UI" is kept and fontconfig
// substitutes what is installed. TUGCBoxText draws every character as a filled
// W x H box, so layouts and pixels can be checked exactly.
#include "UGChartTypes.h"

#include <QImage>
#include <QSize>

#include <mutex>
#include <vector>

// Dots per metre of 96 dpi, set on every chart bitmap.
constexpr int kUGCDotsPerMeter = 3780;

// A BGR font colour as an opaque QRgb.
inline TColor32 UGCFontColor32(TColor bgr)
{
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

// Blends colour c (alpha 1..254) onto pixel d of an opaque or translucent bitmap:
// each of R, G, B becomes (s * a + d * (255 - a) + 127) / 255, and the alpha
// a + (dA * (255 - a) + 127) / 255. Alpha 255 replaces the pixel, alpha 0 keeps it.
inline TColor32 UGCBlend(TColor32 c, TColor32 d)
{
    const uint32_t a = c >> 24;
    if (a == 255)
        return c;
    if (a == 0)
        return d;
    const uint32_t na = 255 - a;
    auto ch = [&](int shift) {
        return (((c >> shift) & 0xFFu) * a + ((d >> shift) & 0xFFu) * na + 127) / 255;
    };
    const uint32_t outA = a + (((d >> 24) & 0xFFu) * na + 127) / 255;
    return (outA << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

class TUGCTextEngine
{
public:
    virtual ~TUGCTextEngine() = default;
    // Width and height of the text in the font; a null font measures as 8 pt.
    virtual QSize Measure(const TUGCFont *font, const QString &text) const = 0;
    // Draws the text with its top-left corner at (x, y) in the colour (its alpha kept).
    virtual void Draw(QImage &img, int x, int y, const TUGCFont *font, const QString &text, TColor32 color,
                      bool antialias = true) const = 0;
    // Draws the text turned: +90 occupies columns x..x + height - 1, -90 columns
    // x - height + 1..x; rows y..y + width - 1 in both cases. The text is drawn
    // without antialiasing into a transparent scratch image whose non-transparent
    // pixels are blended on; pixels outside the target are dropped.
    void DrawTurned(QImage &img, int x, int y, const TUGCFont *font, const QString &text, TColor32 color,
                    bool plus90) const;

    int Width(const TUGCFont *f, const QString &t) const { return Measure(f, t).width(); }
    int Height(const TUGCFont *f, const QString &t) const { return Measure(f, t).height(); }

private:
    mutable QImage FScratch;
};

class TUGCQtText : public TUGCTextEngine
{
public:
    QSize Measure(const TUGCFont *font, const QString &text) const override;
    void Draw(QImage &img, int x, int y, const TUGCFont *font, const QString &text, TColor32 color,
              bool antialias = true) const override;
};

// The engine charts use unless told otherwise.
const TUGCTextEngine &UGCDefaultText();

class TUGCBoxText : public TUGCTextEngine
{
public:
    TUGCBoxText(int w, int h) : FW(w), FH(h) {}
    QSize Measure(const TUGCFont *font, const QString &text) const override;
    void Draw(QImage &img, int x, int y, const TUGCFont *font, const QString &text, TColor32 color,
              bool antialias = true) const override;

private:
    int FW, FH;
};
