/*
 * Loads and stores the settings of the sight, prepares its picture and paints transparent ARGB
 * layers with circles, crosses, detection boxes and training marks. Settings come from the INI
 * file as they are written there, and bringing the numbers into range is a separate step,
 * ClampSightSettings. Small functions work out rectangles, points and fonts from the frame's size,
 * and the two drawing functions turn them into pixels. Both clear the layer they are given, so
 * each call yields a complete layer and not an addition to the last one. Colours are kept as
 * 0xBBGGRR numbers and become QColor when painting.
 */
#include "CameraSight.h"

#include "AppPaths.h"
#include "Format.h"
#include "IniFile.h"
#include "Round.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

namespace zrm
{

// Red is in the lowest byte: 0x000080 gives red 128 with green and blue 0. Bits above the 24th are
// ignored.
QColor ColorFromBGR(std::uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The inverse of ColorFromBGR; the alpha is dropped, so the result stays within 0xFFFFFF, the
// range readColor accepts.
std::uint32_t ColorToBGR(const QColor &color)
{
    return std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
           (std::uint32_t(color.blue()) << 16);
}

const QVector<TSightColor> &SightColorList()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // values are in BGR order, which is why red is 0x0000FF.
    static const QVector<TSightColor> list = {
        {"Color_Black", 0x000000}, {"Color_Maroon", 0x000080},  {"Color_Green", 0x008000},
        {"Color_Olive", 0x008080}, {"Color_Navy", 0x800000},    {"Color_Purple", 0x800080},
        {"Color_Teal", 0x808000},  {"Color_Gray", 0x808080},    {"Color_Silver", 0xC0C0C0},
        {"Color_Red", 0x0000FF},   {"Color_Lime", 0x00FF00},    {"Color_Yellow", 0x00FFFF},
        {"Color_Blue", 0xFF0000},  {"Color_Fuchsia", 0xFF00FF}, {"Color_Aqua", 0xFFFF00},
        {"Color_White", 0xFFFFFF},
    };
    return list;
}

// ---- Settings ----

TSightSettings ClampSightSettings(TSightSettings s)
{
    // Works on its own copy and returns it. The colours are left alone, as readColor has already
    // limited those that come from the file.
    s.Opacity = kSightOpacityRange.Clamp(s.Opacity);
    s.ThickOut = kCrossThicknessRange.Clamp(s.ThickOut);
    s.ThickIn = kCrossThicknessRange.Clamp(s.ThickIn);
    s.Thickness = kSightThicknessRange.Clamp(s.Thickness);
    s.Distance = kSightDistanceRange.Clamp(s.Distance);
    s.FirstRad = kSightFirstRadRange.Clamp(s.FirstRad);
    s.Count = kSightCountRange.Clamp(s.Count);
    return s;
}

QString SightSettingsFileName()
{
    return SettingsFolder() + QStringLiteral("settings_sight.ini");
}

namespace
{

// The text is read as a decimal number into 64 bits, so that a value too large for a colour can be
// recognised: 255 is red, while 16777216, a negative number, "0xFF" or an empty value gives def.
std::uint32_t readColor(const IniFile &ini, const char *section, const char *key, std::uint32_t def)
{
    bool ok = false;
    const qint64 v =
        ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key)).trimmed().toLongLong(&ok);
    return ok && v >= 0 && v <= 0xFFFFFF ? std::uint32_t(v) : def;
}

} // namespace

TSightSettings ReadSightSettings(const IniFile &ini)
{
    // A default-constructed object supplies the value for each missing key, so the defaults are
    // kept in one place, the struct itself.
    const TSightSettings d;
    TSightSettings s;
    s.ShowSight = ini.ReadBool("Main", "ShowSight", d.ShowSight);
    s.Opacity = ini.ReadInteger("Main", "Opacity", d.Opacity);
    s.ThickOut = ini.ReadInteger("Cross", "ThickOut", d.ThickOut);
    s.ThickIn = ini.ReadInteger("Cross", "ThickIn", d.ThickIn);
    s.ColorOut = readColor(ini, "Cross", "ColorOut", d.ColorOut);
    s.ColorIn = readColor(ini, "Cross", "ColorIn", d.ColorIn);
    s.Thickness = ini.ReadInteger("Circles", "Thickness", d.Thickness);
    s.Distance = ini.ReadInteger("Circles", "Distance", d.Distance);
    s.FirstRad = ini.ReadInteger("Circles", "FirstRad", d.FirstRad);
    s.Count = ini.ReadInteger("Circles", "Count", d.Count);
    s.Color = readColor(ini, "Circles", "Color", d.Color);
    return s;
}

// Sections and keys must match those in ReadSightSettings, or a saved value comes back as its
// default. The colours are written as plain decimal integers, the form readColor expects.
void WriteSightSettings(IniFile &ini, const TSightSettings &s)
{
    ini.WriteBool("Main", "ShowSight", s.ShowSight);
    ini.WriteInteger("Main", "Opacity", s.Opacity);
    ini.WriteInteger("Cross", "ThickOut", s.ThickOut);
    ini.WriteInteger("Cross", "ThickIn", s.ThickIn);
    ini.WriteInteger("Cross", "ColorOut", int(s.ColorOut));
    ini.WriteInteger("Cross", "ColorIn", int(s.ColorIn));
    ini.WriteInteger("Circles", "Thickness", s.Thickness);
    ini.WriteInteger("Circles", "Distance", s.Distance);
    ini.WriteInteger("Circles", "FirstRad", s.FirstRad);
    ini.WriteInteger("Circles", "Count", s.Count);
    ini.WriteInteger("Circles", "Color", int(s.Color));
}

// Maps 0..255 to 0..100: 255 gives 100, and 128 gives 50.2, shown as 50.
int OpacityPercent(int opacity)
{
    return int(Round(opacity * 100.0 / 255.0));
}

// ---- Sight picture ----

QString ResolveSightPath(const QString &stored, const QString &programFolder)
{
    if (stored.isEmpty())
        return QString();
    // An absolute path keeps its characters: here "\" may belong to a file name.
    if (QDir::isAbsolutePath(stored))
        return stored;
    QString folder = programFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    // A relative path starts from the program folder, and cleanPath folds "." and ".." parts. The
    // file need not exist; ReadSightPicture tests that.
    return QDir::cleanPath(folder + NormalizeStoredPath(stored));
}

QImage PrepareSightPicture(const QImage &picture, const QSize &frame)
{
    if (picture.isNull() || frame.isEmpty())
        return QImage();
    // The conversion gives four bytes per pixel, so the lines can be walked as QRgb, and the
    // caller's picture stays unchanged.
    QImage keyed = picture.convertToFormat(QImage::Format_ARGB32);
    // The top left pixel sets the key colour. The mask leaves alpha out of the comparison, and
    // matching pixels anywhere in the picture become transparent, not just those joined to that
    // corner.
    const QRgb key = keyed.pixel(0, 0) & RGB_MASK;
    for (int y = 0; y < keyed.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    // Keying comes before scaling, because smooth scaling mixes neighbouring colours and the mixed
    // edge pixels would no longer equal the key.
    if (keyed.size() == frame)
        return keyed;
    // Smooth scaling works on premultiplied pixels: no key colour bleeds in.
    return keyed.scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage ReadSightPicture(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return QImage();
    QImageReader reader(fileName);
    // An orientation stored in the file is ignored; the pixels are taken in the order they are
    // saved.
    reader.setAutoTransform(false);
    return reader.read(); // null when undecodable or over the reader's allocation limit
}

// ---- Drawn layer ----

QVector<TSightCircle> SightCircles(const TSightSettings &s, int W, int H)
{
    QVector<TSightCircle> circles;
    const int cx = W / 2, cy = H / 2;
    for (int i = 0; i < s.Count; ++i) {
        // The size is the side of the square around the circle, so FirstRad acts as a diameter:
        // FirstRad 10, Distance 20 and Count 3 give circles 10, 30 and 50 pixels across.
        const int size = s.FirstRad + i * s.Distance;
        if (size <= 0)
            continue;
        // Circles of one or two pixels are marked Filled, and DrawSightLayer paints them as solid
        // squares without using the thickness.
        circles.push_back({QRect(cx - size / 2, cy - size / 2, size, size), size <= 2});
    }
    return circles;
}

QRect DetectionBoxRect(const THoleDetection &d, int H)
{
    const int left = int(Round(double(d.CenterX) - double(d.Width) / 2));
    const int right = int(Round(double(d.CenterX) + double(d.Width) / 2));
    // Detections count y upwards from the bottom edge, images downwards from the top. With H =
    // 480, CenterY = 100 and Height = 40 the box runs from 360 to 400.
    const int top = H - int(Round(double(d.CenterY) + double(d.Height) / 2));
    const int bottom = H - int(Round(double(d.CenterY) - double(d.Height) / 2));
    // right and bottom are exclusive, as the outline is drawn inside them.
    return QRect(left, top, right - left, bottom - top);
}

QPoint DetectionLabelPos(const QRect &box, int textHeight)
{
    // The label sits two pixels above the box, or two below it when it would leave the frame: a
    // box at 10 with text 15 high gives -7, so a box 40 high has its label at 52.
    const int above = box.top() - textHeight - 2;
    return QPoint(box.left(), above < 0 ? box.top() + box.height() + 2 : above);
}

QString DetectionLabel(float confidence)
{
    return Format(QStringLiteral("%.0f%%"), {double(confidence) * 100.0});
}

QFont DetectionFont()
{
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text the same whatever resolution the layer image carries.
    font.setPixelSize(12); // 9 points at 96 dpi
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The marks stand near the top right and bottom left corners. A 640 x 480 frame gives P1 (595,
// 34), P2 (45, 446) and a text height of 29.
TTrainLayout TrainLayout(int W, int H)
{
    TTrainLayout l;
    l.P1 = QPoint(int(Round(W * 0.93)), int(Round(H * 0.07)));
    l.P2 = QPoint(int(Round(W * 0.07)), int(Round(H * 0.93)));
    l.TextHeight = int(Round(H * 0.06));
    return l;
}

QFont TrainFont(int height)
{
    QFont font(QStringLiteral("Tahoma"));
    // Qt refuses a pixel size of zero, which a very low frame would round to.
    font.setPixelSize(std::max(1, height));
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

namespace
{

// A painter on the drawn layer: every pixel it touches takes the colour as it is.
void beginLayer(QPainter &p, QImage &layer)
{
    layer.fill(Qt::transparent);
    p.begin(&layer);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // Source replaces pixels instead of blending them, so overlaps keep the chosen opacity: two
    // strokes of alpha 128 stay at 128 where they cross, while normal blending would build up to
    // about 192.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setBrush(Qt::NoBrush);
}

QPen pen(const QColor &color, int width)
{
    QPen p(color, width);
    // Flat caps end a line at its end points instead of running half a pen width past them.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

void drawTextAt(QPainter &p, const QPoint &topLeft, const QString &text)
{
    // drawText expects the baseline, so the ascent is added to reach it from the top edge.
    p.drawText(QPoint(topLeft.x(), topLeft.y() + p.fontMetrics().ascent()), text);
}

} // namespace

void DrawSightLayer(QImage &layer, const TSightScene &scene)
{
    if (layer.isNull())
        return;
    // The caller's image is itself replaced by the converted one. Its size is kept, and that size
    // sets the whole geometry below.
    if (layer.format() != QImage::Format_ARGB32)
        layer = layer.convertToFormat(QImage::Format_ARGB32);
    QPainter p;
    beginLayer(p, layer);
    const TSightSettings &s = scene.Settings;
    // Clamped here as well, since the scene may carry settings that did not go through
    // ClampSightSettings, and an alpha must lie within 0..255.
    const int A = kSightOpacityRange.Clamp(s.Opacity);
    const int W = layer.width(), H = layer.height();
    // Detection boxes with their confidence above them.
    if (scene.Detections && scene.DetectionCount > 0) {
        const QColor lime = withAlpha(QColor(0, 255, 0), A);
        const QColor red = withAlpha(QColor(255, 0, 0), A);
        p.setFont(DetectionFont());
        const QFontMetrics fm = p.fontMetrics();
        const int textHeight = fm.height();
        for (int i = 0; i < scene.DetectionCount; ++i) {
            const QRect box = DetectionBoxRect(scene.Detections[i], H);
            p.setPen(pen(lime, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(box.topLeft(), QSize(box.width() - 1, box.height() - 1)));
            const QString label = DetectionLabel(scene.Detections[i].Confidence);
            const QPoint at = DetectionLabelPos(box, textHeight);
            // The lime strip goes first and the red text over it; in Source mode the reverse order
            // would wipe out the text.
            p.fillRect(QRect(at, QSize(fm.horizontalAdvance(label), textHeight)), lime);
            p.setPen(red);
            drawTextAt(p, at, label);
        }
    }
    // Painted after the detections, so the sight replaces them where they meet.
    if (scene.ShowSight) {
        const int cx = W / 2, cy = H / 2;
        const QColor color = withAlpha(ColorFromBGR(s.Color), A);
        for (const TSightCircle &c : SightCircles(s, W, H)) {
            if (c.Filled) {
                p.fillRect(c.Square, color);
                continue;
            }
            p.setPen(pen(color, s.Thickness));
            p.setBrush(Qt::NoBrush);
            // The outline passes through the square's first and last pixel.
            p.drawEllipse(
                QRectF(c.Square.left(), c.Square.top(), c.Square.width() - 1, c.Square.height() - 1));
        }
        // The wide outer cross is drawn first and the inner one over its middle, which leaves the
        // outer colour as a border on both sides.
        const struct {
            int width;
            std::uint32_t color;
        } crosses[] = {{s.ThickOut, s.ColorOut}, {s.ThickIn, s.ColorIn}};
        for (const auto &cross : crosses) {
            // A QPen of width 0 still draws a line one pixel wide, so a thickness of 0 has to be
            // skipped to hide the cross.
            if (cross.width <= 0)
                continue;
            p.setPen(pen(withAlpha(ColorFromBGR(cross.color), A), cross.width));
            p.drawLine(0, cy, W, cy);
            p.drawLine(cx, 0, cx, H);
        }
    }
    p.end();
}

void DrawTrainCrosses(QImage &layer, const QString &text1, const QString &text2)
{
    if (layer.isNull())
        return;
    if (layer.format() != QImage::Format_ARGB32)
        layer = layer.convertToFormat(QImage::Format_ARGB32);
    QPainter p;
    // Wipes the layer, so a sight drawn on the same image before this call is gone.
    beginLayer(p, layer);
    const TTrainLayout l = TrainLayout(layer.width(), layer.height());
    // The crosses: lime at the alpha of grey 150.
    p.setPen(pen(QColor(0, 255, 0, 150), 3));
    // The arms reach 30 pixels each way whatever the frame's size; only the positions and the text
    // height scale.
    for (const QPoint &c : {l.P1, l.P2}) {
        p.drawLine(c.x() - 30, c.y(), c.x() + 30, c.y());
        p.drawLine(c.x(), c.y() - 30, c.x(), c.y() + 30);
    }
    // The texts: red, opaque, so drawing them over is the same as replacing (large
    // glyphs are drawn as paths, which Source composition would not keep bounded).
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setFont(TrainFont(l.TextHeight));
    p.setPen(QColor(255, 0, 0, 255));
    // Must follow setFont, as the width is measured in the painter's current font.
    const int width1 = p.fontMetrics().horizontalAdvance(text1);
    // The first text ends 10 pixels left of P1's centre and starts below the cross, so it grows
    // towards the middle of the frame.
    drawTextAt(p, QPoint(l.P1.x() - width1 - 10, l.P1.y() + 35), text1);
    // The second text starts right of P2 and ends level with the top of the cross: at 640 x 480
    // its top is 446 - 30 - 29 = 387 and its bottom 416.
    drawTextAt(p, QPoint(l.P2.x() + 10, l.P2.y() - 30 - l.TextHeight), text2);
    p.end();
}

} // namespace zrm
