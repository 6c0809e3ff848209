/*
 * Converts between a layer's encoded name and a struct of its state, and applies a change of
 * transparency or visibility to a layer of the model. Parsing is lenient: a malformed part falls
 * back to a default instead of failing. Both apply functions parse the current name, change the
 * model, then write the whole name back with one field replaced, so the offsets, mirror flags and
 * path they read carry over.
 */
#include "LayerNameUtils.h"

#include "LayerModel.h"

#include <QImage>

#include <limits>

namespace zrm
{

namespace
{

// A decimal integer with an optional sign and nothing else; 0 otherwise.
std::int32_t decimalOrZero(QStringView digits)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == QLatin1Char('-') || digits[i] == QLatin1Char('+'))) {
        negative = digits[i] == QLatin1Char('-');
        ++i;
    }
    if (i == digits.size())
        return 0;
    std::int64_t value = 0;
    for (; i < digits.size(); ++i) {
        const char16_t c = digits[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit value. The
        // limit is 2147483648, one above the largest int32, because the sign is applied later and
        // -2147483648 must pass; the unsigned form of that number is turned to 0 by the range
        // check below.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(value);
}

} // namespace

void InitLayerNameInfo(TLayerNameInfo &info)
{
    info = TLayerNameInfo();
}

QString LayerFileNamePart(const QString &path)
{
    qsizetype cut = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) {
            cut = i;
            break;
        }
    }
    // Without a separator cut is still -1, so this takes the text from index 0, the whole of it.
    return path.mid(cut + 1);
}

TLayerNameInfo ParseLayerName(const QString &text)
{
    TLayerNameInfo info;
    if (text.isEmpty())
        return info;
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        info.FullName = text;
        info.Name = LayerFileNamePart(text);
        return info;
    }
    const QStringView prefix = QStringView(text).left(hash);
    info.FullName = text.mid(hash + 1);
    info.Name = LayerFileNamePart(info.FullName);
    // Too short to hold both the visibility and the transparency letter: the defaults stay, but
    // the path after the '#' is kept.
    if (prefix.size() < 2)
        return info;

    info.IsVisible = prefix[0] == QLatin1Char('V');
    info.TransparencyType = prefix[1];

    const qsizetype pX = prefix.indexOf(QLatin1Char('X'));
    const qsizetype pY = prefix.indexOf(QLatin1Char('Y'));
    const qsizetype pB = prefix.indexOf(QLatin1Char('['));
    if (pX >= 0 && pY > pX) {
        info.OffsetX = decimalOrZero(prefix.mid(pX + 1, pY - pX - 1));
        // The Y number ends at the bracket, or at the end of the prefix when there is none. In
        // VBX-12Y40[MX] the X, Y and '[' are at 2, 6 and 9, giving "-12" and "40".
        const qsizetype yEnd = pB > pY ? pB : prefix.size();
        info.OffsetY = decimalOrZero(prefix.mid(pY + 1, yEnd - pY - 1));
    }
    if (pB >= 0) {
        const qsizetype pE = prefix.indexOf(QLatin1Char(']'));
        if (pE > pB) {
            const QStringView flags = prefix.mid(pB + 1, pE - pB - 1);
            info.MirrorX = flags.contains(QLatin1String("MX"));
            info.MirrorY = flags.contains(QLatin1String("MY"));
        }
    }
    return info;
}

QString FormatLayerName(const TLayerNameInfo &info)
{
    if (info.FullName.isEmpty())
        return QString();
    QString mirror;
    if (info.MirrorX || info.MirrorY) {
        mirror = QStringLiteral("[");
        if (info.MirrorX)
            mirror += QLatin1String("MX");
        if (info.MirrorY)
            mirror += QLatin1String("MY");
        mirror += QLatin1Char(']');
    }
    return (info.IsVisible ? QStringLiteral("V") : QStringLiteral("H")) + info.TransparencyType +
           QLatin1Char('X') + QString::number(info.OffsetX) + QLatin1Char('Y') +
           QString::number(info.OffsetY) + mirror + QLatin1Char('#') + info.FullName;
}

void ApplyLayerTransparency(TLayerModel &model, int layer, QChar letter)
{
    if (!model.IsValid(layer))
        return;
    const TLayer &l = model.Layer(layer);
    TLayerNameInfo info = ParseLayerName(l.Name);
    // A name without a prefix parses as 'N', so asking for 'N' there also ends here.
    if (letter == info.TransparencyType || l.IsOverlay() || l.Image.isNull())
        return;
    if (letter == QLatin1Char('B') || letter == QLatin1Char('W')) {
        QImage alpha = l.Image.format() == QImage::Format_Grayscale8
                           ? l.Image.copy()
                           : l.Image.convertToFormat(QImage::Format_Grayscale8);
        // Alpha 0 is transparent, so black grey values serve as they are; for white they are
        // inverted, 255 becoming 0 and 200 becoming 55.
        if (letter == QLatin1Char('W'))
            alpha.invertPixels();
        model.SetAlpha(layer, alpha);
    } else if (letter == QLatin1Char('N')) {
        model.SetAlpha(layer, QImage());
    }
    info.TransparencyType = letter;
    model.SetName(layer, FormatLayerName(info));
}

void ApplyLayerVisibility(TLayerModel &model, int layer, bool visible)
{
    if (!model.IsValid(layer))
        return;
    TLayerNameInfo info = ParseLayerName(model.Layer(layer).Name);
    model.SetVisible(layer, visible);
    info.IsVisible = visible;
    // A plain name gains a prefix here: hiding "a.gbr" stores "HNX0Y0#a.gbr".
    model.SetName(layer, FormatLayerName(info));
}

} // namespace zrm
