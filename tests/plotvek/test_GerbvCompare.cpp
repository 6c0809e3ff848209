// Every public fixture rendered by us and by gerbv at the same resolution and
// window: after thresholding, the XOR of the two images eroded by one pixel
// must be empty (the renderers may differ on 1-px edges only). Files where gerbv
// is known to be wrong are listed with the reason; for those only our own
// conversion has to succeed (the behaviour itself is covered by the feature
// tests).
#include "plotvek.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <iostream>
#include <map>

namespace {

// CI compares at a low resolution; PLOTVEK_COMPARE_DPI asks for another one.
// Below about 200 dpi the comparison stops being meaningful: gerbv's raster sits
// a fraction of a pixel off the drawing's grid (a 0.1 x 0.05 in pad at 100 dpi
// loses its top row there), so pads about one pixel wide at a two-pixel pitch
// alias to the other columns.
const double kDpi = [] {
    bool ok = false;
    double v = qEnvironmentVariable("PLOTVEK_COMPARE_DPI").toDouble(&ok);
    return ok && v > 0 ? v : 300.0;
}();

const QString &fixtureRoot()
{
    static const QString root = QDir::cleanPath(QStringLiteral(ZRM_FIXTURES_DIR "/gerber"));
    return root;
}

// Our own one-construct fixtures, compared as "own/<file>".
const QString &ownRoot()
{
    static const QString root = QStringLiteral(ZRM_SOURCE_DIR "/tests/plotvek/fixtures");
    return root;
}

// Own fixtures that are refused by design (include paths), or only parts of another file.
bool comparable(const QString &ownName)
{
    return !ownName.startsWith("include-outside") && !ownName.startsWith("include-itself");
}

QString sourceOf(const std::string &rel)
{
    const QString r = QString::fromStdString(rel);
    return r.startsWith("own/") ? QDir(ownRoot()).filePath(r.mid(4)) : QDir(fixtureRoot()).filePath(r);
}

bool isDrill(const QString &path)
{
    const QString s = QFileInfo(path).suffix().toLower();
    return s == "drl" || s == "xln" || s == "txt" || s == "ncd";
}

std::vector<std::string> fixtures()
{
    std::vector<std::string> out;
    QDirIterator it(fixtureRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString p = it.next();
        QString name = QFileInfo(p).fileName();
        if (name.startsWith("LICENSE") || name.startsWith("README"))
            continue;
        out.push_back(QDir(fixtureRoot()).relativeFilePath(p).toStdString());
    }
    for (const QString &name : QDir(ownRoot()).entryList(QDir::Files, QDir::Name))
        if (comparable(name))
            out.push_back("own/" + name.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

// Where gerbv's picture is not the right one.
const std::map<std::string, std::string> &gerbvExceptions()
{
    static const std::map<std::string, std::string> m = {
        {"tracespace/arc-strokes/single-quadrant-I-to-II.gbr",
         "gerbv picks other centres for single-quadrant (G74) arcs than the <= 90 degree arc the offsets describe"},
        {"tracespace/arc-strokes/single-quadrant-II-to-III.gbr", "as single-quadrant-I-to-II"},
        {"tracespace/arc-strokes/single-quadrant-III-to-IV.gbr", "as single-quadrant-I-to-II"},
        {"tracespace/arc-strokes/single-quadrant-IV-to-I.gbr", "as single-quadrant-I-to-II"},
        {"tracespace/arc-strokes/zero-length.gbr",
         "a zero-length G74 arc leaves the aperture's dot; gerbv draws nothing"},
        {"tracespace/macros/clear-with-moire.gbr", "gerbv leaves the moire crosshair dark under clear polarity"},
        {"tracespace/macros/clear-with-multiple-exposures.gbr",
         "gerbv clears the whole image for a clear flash of a macro with exposure-off parts"},
        {"tracespace/step-repeats/multi-polarity-over-self.gbr",
         "gerbv repeats each object in turn; a step-and-repeat block is copied whole, copy after copy"},
        {"tracespace/drill/linear-route.drl", "gerbv does not draw routed (G00/G01) paths"},
        {"tracespace/drill/arc-route.drl", "gerbv does not draw routed (G02/G03) paths"},
        {"boards/siemens-2/NCDrill/ContourPlated.ncd", "gerbv does not draw routed (M15/G01/M16) slots"},
        {"boards/eagle-newer/profile.gbr", "outline drawn with a zero-size aperture: no image (gerbv: hairline)"},
        {"boards/fritzing/combined.GKO", "outline drawn with a zero-size aperture: no image (gerbv: hairline)"},
        {"boards/siemens-2/Gerber/BoardOutlline.gdo",
         "outline drawn with a zero-size aperture: no image (gerbv: hairline)"},
        {"own/allegro-holesize-comments.drl", "gerbv does not recognise a drill file without an M48 header"},
        {"own/leading-zeros-undeclared.drl",
         "gerbv reads undeclared zeros as left out even where the numbers keep their leading zeros"},
        {"own/t0-with-a-size.drl", "gerbv treats T0 as unloading the tool, even when T0 has a size"},
        {"own/axis-select-as.gbr", "gerbv turns the image by 180 degrees on top of the AYBX axis swap"},
        {"own/image-justify-lower-left.gbr",
         "gerbv justifies against the export window it is given (around the origin it draws as we do)"},
        {"own/image-justify-offset.gbr", "as image-justify-lower-left"},
        {"own/image-justify-centre.gbr", "gerbv centres on its export window, not on the image's own extent"},
        {"own/include-file.gbr", "gerbv does not read %IF include files"},
        {"own/aperture-modifier-after-star.gbr",
         "gerbv drops the modifier after a misplaced '*' (%ADD11C,.1*X.04*%) and flashes the circle without its "
         "hole"},
        {"own/arc-radii-differ.gbr",
         "gerbv draws an arc whose end is off the start's circle differently; we move the centre onto the chord's "
         "bisector"},
    };
    return m;
}

// Files that draw nothing at all.
bool drawsNothing(const std::string &rel)
{
    return rel.find("solderpaste_") != std::string::npos || rel == "boards/eagle-newer/profile.gbr" ||
           rel == "boards/fritzing/combined.GKO" || rel == "boards/siemens-2/Gerber/BoardOutlline.gdo";
}

QImage loadGrey(const QString &path)
{
    QImageReader r(path);
    QImage img = r.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_Grayscale8);
}

class GerbvCompare : public ::testing::TestWithParam<std::string> {};

TEST_P(GerbvCompare, DiffersOnlyOnEdges)
{
    QImageReader::setAllocationLimit(0);
    const std::string rel = GetParam();
    const QString src = sourceOf(rel);
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.bmp");
    const std::string srcUtf8 = src.toStdString(), oursUtf8 = ours.toStdString();

    int32_t ox = 0, oy = 0, holes = 0;
    int rc = isDrill(src) ? processExcellon(kDpi, false, 0, false, 0, 1, 1, false, true, 0, oursUtf8.c_str(),
                                            srcUtf8.c_str(), &holes, &ox, &oy)
                          : processGerber(kDpi, 0, 0, 0, false, 0, 1, 1, oursUtf8.c_str(), srcUtf8.c_str(), &ox, &oy);
    if (drawsNothing(rel)) {
        EXPECT_EQ(rc, PLOTVEK_NO_IMAGE);
        return;
    }
    ASSERT_EQ(rc, PLOTVEK_OK);
    if (isDrill(src)) {
        EXPECT_GT(holes, 0);
    }
    QImage a = loadGrey(ours);
    ASSERT_FALSE(a.isNull());

    auto ex = gerbvExceptions().find(rel);
    if (ex != gerbvExceptions().end()) {
        std::cout << "[ gerbv differs by design ] " << rel << ": " << ex->second << "\n";
        return;
    }
    const QString gerbv = QStandardPaths::findExecutable("gerbv");
    if (gerbv.isEmpty()) {
        GTEST_SKIP() << "gerbv is not installed";
    }

    // Give gerbv exactly our window: the lower-left corner and the size in inch
    // (half a pixel more, as gerbv truncates the pixel size).
    const QString png = dir.filePath("gerbv.png");
    auto inch = [](double v) { return QString::number(v, 'f', 6); };
    QStringList args = {"-x",
                        "png",
                        "-D",
                        QString::number(kDpi),
                        "-B",
                        "0",
                        "-b",
                        "#FFFFFF",
                        "-f",
                        "#000000FF",
                        "-O",
                        inch(-ox / kDpi) + "x" + inch((oy - a.height()) / kDpi),
                        "-W",
                        inch((a.width() + 0.5) / kDpi) + "x" + inch((a.height() + 0.5) / kDpi),
                        "-o",
                        png,
                        "--",
                        src};
    QProcess p;
    p.start(gerbv, args);
    ASSERT_TRUE(p.waitForFinished(120000));
    QImage b = loadGrey(png);
    ASSERT_FALSE(b.isNull()) << "gerbv wrote no image";
    ASSERT_LE(std::abs(a.width() - b.width()), 1);
    ASSERT_LE(std::abs(a.height() - b.height()), 1);

    const int w = std::max(a.width(), b.width()), h = std::max(a.height(), b.height());
    auto black = [](const QImage &im, int x, int y) {
        return x < im.width() && y < im.height() && im.constScanLine(y)[x] < 128;
    };
    std::vector<uint8_t> diff(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            diff[static_cast<size_t>(y) * w + x] = black(a, x, y) != black(b, x, y);
    // Erode by one pixel (3 x 3): what survives is a difference wider than an edge.
    long left = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = diff[static_cast<size_t>(y + dy) * w + (x + dx)] != 0;
            left += all;
        }
    if (left > 0 && qEnvironmentVariableIsSet("PLOTVEK_DIFF_DIR")) {
        QImage d(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool pa = black(a, x, y), pb = black(b, x, y);
                d.setPixel(x, y, pa && pb ? qRgb(0, 0, 0) : pa ? qRgb(255, 0, 0) : pb ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
            }
        QString name = QString::fromStdString(rel).replace('/', '_');
        d.save(QDir(qEnvironmentVariable("PLOTVEK_DIFF_DIR")).filePath(name + ".png"));
    }
    EXPECT_EQ(left, 0) << "pixels beyond a 1-px edge differ from gerbv (red: ours only, blue: gerbv only; set "
                          "PLOTVEK_DIFF_DIR to keep a picture)";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GerbvCompare, ::testing::ValuesIn(fixtures()), [](const auto &info) {
    std::string n;
    for (char c : info.param)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

} // namespace
