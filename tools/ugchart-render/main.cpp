// ugchart-render SPEC.json OUT.png [--box-font WxH]
//
// Draws a chart described in JSON with the chart library and saves it as PNG.
// Chart colours are "#AARRGGBB" (or "#RRGGBB", opaque); font colours "#RRGGBB".
// Every key is optional; what is left out keeps the library's default.
//
// {
//   "width": 800, "height": 400,
//   "bgColor": "#FF0B1625", "plotBgColor": "#FF13233A", "gridColor": "#40888888",
//   "gridWidth": 1, "gridMasterId": 0, "spacing": {"minGapX": 2, "minGapY": 2},
//   "header": {"text": "...", "topGap": 3, "bottomGap": 3, "visible": true, "font": FONT},
//   "axisX": {AXIS fields, "labelFont": FONT, "titleFont": FONT},
//   "axesY": [{"id": 0, "side": "left", AXIS fields, "paddingTop": 5, "paddingBottom": 5,
//              "labelFont": FONT, "titleFont": FONT}],
//   "series": [{"color": "#FF60A0FF", "width": 2, "axis": 0, "visible": true,
//               "decimation": "minmax" | "stride", "points": [[x, y], ...] | "y": [y, ...]}]
// }
// AXIS fields: "title", "showTitle", "showLabels", "showLine", "visible", "format"
// ("%.0f"), "scaling" ("auto" | "manual"), "min", "max", "niceStep", "tickDir"
// ("in" | "out" | "both"), "tickLen", "tickWidth", "tickToLabelGap",
// "labelToTitleGap", "titleToEdgeGap", "lineWidth", "lineColor", "tickColor";
// the X axis also "paddingLeft", "paddingRight".
// FONT: {"name": "Segoe UI", "size": 8, "color": "#AAAAAA", "bold": false, "italic": false}
#include "UGChart.h"
#include "UGChartRender.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <clocale>
#include <cstdio>

namespace
{

// Checked against the file size before anything is read. The product is computed as int: 268435456
// fits, but 2048 * 1024 * 1024 would overflow before widening to qint64.
constexpr qint64 kMaxSpecBytes = 256 * 1024 * 1024;

// On failure both outputs stay untouched, so a caller must test the result before using them. A
// JSON value that is not a string becomes empty text and is refused by the pattern.
bool parseColor(const QJsonValue &v, quint32 &out, bool *hadAlpha = nullptr)
{
    QString s = v.toString().trimmed();
    if (s.startsWith('#') || s.startsWith('$'))
        s = s.mid(1);
    else if (s.startsWith("0x", Qt::CaseInsensitive))
        s = s.mid(2);
    // Exactly 6 or 8 digits, so the value fits 32 bits and toUInt cannot fail. Short forms such as
    // "#FFF" are refused.
    static const QRegularExpression hex("^([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
    if (!hex.match(s).hasMatch())
        return false;
    out = s.toUInt(nullptr, 16);
    // Six digits leave the top byte 0, the same as an explicit alpha of 00; only the length tells
    // the two apart.
    if (hadAlpha)
        *hadAlpha = s.size() == 8;
    return true;
}

void readColor32(const QJsonObject &o, const char *key, TColor32 &out)
{
    if (!o.contains(key))
        return;
    quint32 c;
    bool alpha = false;
    // Without an alpha the colour is made opaque: "#60A0FF" becomes 0xFF60A0FF, while "#40888888"
    // keeps its 0x40.
    if (parseColor(o[key], c, &alpha))
        out = alpha ? c : (0xFF000000u | c);
    else
        std::fprintf(stderr, "ugchart-render: bad colour for \"%s\", ignored\n", key);
}

// A value of another JSON type, such as "12" in quotes, is skipped and out keeps what it held. For
// an integer field the fraction is cut off: 2.9 is stored as 2.
template <typename T> void readNum(const QJsonObject &o, const char *key, T &out)
{
    if (o.contains(key) && o[key].isDouble())
        out = static_cast<T>(o[key].toDouble());
}

void readBool(const QJsonObject &o, const char *key, bool &out)
{
    if (o.contains(key) && o[key].isBool())
        out = o[key].toBool();
}

// Changes the font in place, and just the keys present. A null font is accepted because the Y axis
// fonts arrive as pointers.
void readFont(const QJsonObject &o, const char *key, TUGCFont *f)
{
    if (!f || !o.contains(key) || !o[key].isObject())
        return;
    const QJsonObject j = o[key].toObject();
    if (j.contains("name"))
        f->Name = j["name"].toString();
    readNum(j, "size", f->Size);
    // Runs whether or not "size" was given, so the font leaves here with a size of 1 to 200.
    f->Size = std::clamp(f->Size, 1, 200);
    readBool(j, "bold", f->Bold);
    readBool(j, "italic", f->Italic);
    quint32 rgb;
    // Red and blue change places: "#102030" is stored as 0x302010. The masks drop an alpha byte if
    // one was given. Unlike readColor32, a bad colour is skipped without a message.
    if (j.contains("color") && parseColor(j["color"], rgb))
        f->Color = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); // to BGR
}

// The comparison is case-sensitive; an unknown or empty word gives def.
TUGCTickDir tickDir(const QString &s, TUGCTickDir def)
{
    if (s == "in")
        return ugcTickIn;
    if (s == "out")
        return ugcTickOut;
    if (s == "both")
        return ugcTickBoth;
    return def;
}

// The fields X and Y axes share.
template <typename A> void readAxis(const QJsonObject &o, A &a)
{
    if (o.contains("title"))
        a.TitleText = o["title"].toString();
    readBool(o, "showTitle", a.ShowTitle);
    readBool(o, "showLabels", a.ShowLabels);
    readBool(o, "showLine", a.ShowLine);
    readBool(o, "visible", a.Visible);
    readBool(o, "niceStep", a.NiceStep);
    if (o.contains("format"))
        a.LabelFormat = TSmartFormat(o["format"].toString());
    // With the key present, every value but "manual" selects smAuto; without it the axis keeps its
    // mode.
    if (o.contains("scaling"))
        a.ScalingMode = o["scaling"].toString() == "manual" ? smManual : smAuto;
    readNum(o, "min", a.MinManual);
    readNum(o, "max", a.MaxManual);
    // A missing key reads as an empty string, which makes tickDir hand back the current value.
    a.TickDir = tickDir(o["tickDir"].toString(), a.TickDir);
    readNum(o, "tickLen", a.TickLenPx);
    readNum(o, "tickWidth", a.TickWidthPx);
    readNum(o, "tickToLabelGap", a.TickToLabelGapPx);
    readNum(o, "labelToTitleGap", a.LabelToTitleGapPx);
    readNum(o, "titleToEdgeGap", a.TitleToEdgeGapPx);
    readNum(o, "lineWidth", a.AxisLineWidthPx);
    readColor32(o, "lineColor", a.LineColor);
    readColor32(o, "tickColor", a.TickColor);
}

// Wrong arguments end with 2, failures with the files or the image with 1.
int usage()
{
    std::fprintf(stderr, "usage: ugchart-render SPEC.json OUT.png [--box-font WxH]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, whose constructor picks the platform plugin. It lets
    // the tool run without a display; a platform already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Comes after the application object, because on Unix its constructor takes over the user's
    // locale, which could turn the decimal point of C formatting into a comma.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 5)
        return usage();
    // Owns the text engine that the chart gets as a plain pointer. It is declared before the chart
    // so that it is destroyed after it.
    std::unique_ptr<TUGCBoxText> box;
    if (args.size() == 5) {
        // One to three digits a side, so at most 999; the test for less than 1 below refuses
        // "0x12".
        static const QRegularExpression wh("^(\\d{1,3})x(\\d{1,3})$");
        const auto m = wh.match(args[4]);
        if (args[3] != "--box-font" || !m.hasMatch() || m.captured(1).toInt() < 1 ||
            m.captured(2).toInt() < 1)
            return usage();
        box = std::make_unique<TUGCBoxText>(m.captured(1).toInt(), m.captured(2).toInt());
    }

    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ugchart-render: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    if (in.size() > kMaxSpecBytes) {
        std::fprintf(stderr, "ugchart-render: %s is too large\n", qPrintable(args[1]));
        return 1;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &err);
    // Catches both text that does not parse and valid JSON whose top level is an array.
    if (!doc.isObject()) {
        std::fprintf(stderr, "ugchart-render: %s: %s at offset %d\n", qPrintable(args[1]),
                     qPrintable(err.errorString()), err.offset);
        return 1;
    }
    const QJsonObject spec = doc.object();

    TUGCChart chart;
    if (box)
        chart.SetTextEngine(box.get());
    int W = 800, H = 400;
    readNum(spec, "width", W);
    readNum(spec, "height", H);
    // The upper limit still allows 268 million pixels, so the bitmap is checked again once its
    // size is set.
    if (W < 1 || H < 1 || W > 16384 || H > 16384) {
        std::fprintf(stderr, "ugchart-render: width and height must be 1..16384\n");
        return 1;
    }
    readColor32(spec, "bgColor", chart.BgColor);
    readColor32(spec, "plotBgColor", chart.PlotBgColor);
    readColor32(spec, "gridColor", chart.GridColor);
    readNum(spec, "gridWidth", chart.GridWidth);
    readNum(spec, "gridMasterId", chart.GridMasterID);
    // A missing section becomes an empty object, in which the readers find no key and so change
    // nothing.
    const QJsonObject sp = spec["spacing"].toObject();
    readNum(sp, "minGapX", chart.Spacing.MinGapXPx);
    readNum(sp, "minGapY", chart.Spacing.MinGapYPx);

    const QJsonObject hd = spec["header"].toObject();
    chart.Header.Text = hd["text"].toString();
    // A header shows if it has text; the explicit "visible" read below has the last word, so this
    // line must stay ahead of it.
    chart.Header.Visible = !chart.Header.Text.isEmpty();
    readNum(hd, "topGap", chart.Header.TopGapPx);
    readNum(hd, "bottomGap", chart.Header.BottomGapPx);
    readBool(hd, "visible", chart.Header.Visible);
    readFont(hd, "font", &chart.HeaderFont());

    const QJsonObject jx = spec["axisX"].toObject();
    // A copy: the edits reach the chart only through SetAxisX.
    TUGCAxisX ax = chart.AxisX();
    readAxis(jx, ax);
    readNum(jx, "paddingLeft", ax.PaddingLeftPx);
    readNum(jx, "paddingRight", ax.PaddingRightPx);
    chart.SetAxisX(ax);
    readFont(jx, "labelFont", &chart.AxisXLabelFont());
    readFont(jx, "titleFont", &chart.AxisXTitleFont());

    const QJsonArray jy = spec["axesY"].toArray();
    TUGCAxisYArray axes;
    for (int i = 0; i < jy.size(); ++i) {
        const QJsonObject o = jy[i].toObject();
        // An id that is missing or not a whole number falls back to the position, so the second
        // axis gets 1. Any side but "right" means left.
        TUGCAxisY a = UGCDefaultAxisY(o["id"].toInt(i),
                                      o["side"].toString() == "right" ? ugcSideRight : ugcSideLeft, i);
        readAxis(o, a);
        readNum(o, "paddingTop", a.PaddingTopPx);
        readNum(o, "paddingBottom", a.PaddingBotPx);
        axes.push_back(a);
    }
    chart.SetAxesY(axes, static_cast<int>(axes.size()));
    // Fonts are looked up by position in the list, not by id, and only after the chart has
    // received its axes.
    for (int i = 0; i < jy.size(); ++i) {
        readFont(jy[i].toObject(), "labelFont", chart.AxisYLabelFont(i));
        readFont(jy[i].toObject(), "titleFont", chart.AxisYTitleFont(i));
    }

    for (const QJsonValue &sv : spec["series"].toArray()) {
        const QJsonObject o = sv.toObject();
        // A throw-away series supplies the library's default style, which the keys then override.
        TUGCSeriesStyle st = TUGCSeries().Style();
        readColor32(o, "color", st.Color);
        readNum(o, "width", st.LineMinWidthPx);
        readNum(o, "axis", st.YAxisID);
        readBool(o, "visible", st.Visible);
        st.Caption = o["caption"].toString();
        // Anything but "minmax", a missing key included, selects dmStride.
        st.DecimationMode = o["decimation"].toString() == "minmax" ? dmMinMax : dmStride;
        TUGCSeries *s = chart.Series().Add(st);
        for (const QJsonValue &p : o["points"].toArray()) {
            const QJsonArray xy = p.toArray();
            // Shorter entries are skipped and further elements ignored; a coordinate that is not a
            // number counts as 0.
            if (xy.size() >= 2)
                s->AddPoint(xy[0].toDouble(), xy[1].toDouble());
        }
        // If a series has both keys, these values are added after its points.
        const QJsonArray ys = o["y"].toArray();
        for (const QJsonValue &y : ys) {
            const double v = y.toDouble();
            s->AddYArray(&v, 1, 1);
        }
    }

    TUGCRenderer renderer;
    TUGCRenderFrame frame;
    renderer.SetSize(W, H);
    // Tested before drawing, since a null bitmap means the image could not be allocated.
    if (renderer.Bitmap().isNull()) {
        std::fprintf(stderr, "ugchart-render: a %d x %d image does not fit in memory\n", W, H);
        return 1;
    }
    chart.PrepareFrame(W, H, frame);
    renderer.Draw(frame);
    // The format is named, so the file is a PNG whatever its extension.
    if (!renderer.Bitmap().save(args[2], "PNG")) {
        std::fprintf(stderr, "ugchart-render: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
