// The layer-name encoding (a stored format: it travels inside project files) and
// the transparency and visibility written through it into a layer model.
#include "LayerModel.h"
#include "LayerNameUtils.h"

#include <gtest/gtest.h>

#include <QImage>

using zrm::TLayerNameInfo;

namespace
{

TLayerNameInfo info(bool visible, char letter, int x, int y, bool mx, bool my, const char *path)
{
    TLayerNameInfo i;
    i.IsVisible = visible;
    i.TransparencyType = QLatin1Char(letter);
    i.OffsetX = x;
    i.OffsetY = y;
    i.MirrorX = mx;
    i.MirrorY = my;
    i.FullName = QString::fromUtf8(path);
    i.Name = zrm::LayerFileNamePart(i.FullName);
    return i;
}

} // namespace

namespace zrm
{

void PrintTo(const TLayerNameInfo &i, std::ostream *os)
{
    *os << (i.IsVisible ? "V" : "H") << char(i.TransparencyType.unicode()) << " X" << i.OffsetX << " Y"
        << i.OffsetY << (i.MirrorX ? " MX" : "") << (i.MirrorY ? " MY" : "")
        << " name=" << i.Name.toStdString() << " full=" << i.FullName.toStdString();
}

} // namespace zrm

TEST(LayerNameUtils, ParsesNamesOfEveryShape)
{
    const struct {
        const char *text;
        TLayerNameInfo expected;
    } cases[] = {
        {"VNX0Y0#C:\\a\\b.png", info(true, 'N', 0, 0, false, false, "C:\\a\\b.png")},
        // Only the first '#' splits; the path keeps the others.
        {"HBX-5Y10[MY]#D:\\x#y\\z.gbr", info(false, 'B', -5, 10, false, true, "D:\\x#y\\z.gbr")},
        {"VBX-12Y40[MX]#C:\\pcb\\bottom.gbr", info(true, 'B', -12, 40, true, false, "C:\\pcb\\bottom.gbr")},
        {"HWX3Y7[MXMY]#/home/op/pcb#2/drill.drl",
         info(false, 'W', 3, 7, true, true, "/home/op/pcb#2/drill.drl")},
        // Digits missing or not a number read as 0.
        {"VWX7Y#p", info(true, 'W', 7, 0, false, false, "p")},
        {"VNXaY3#p", info(true, 'N', 0, 3, false, false, "p")},
        {"VNX99999999999Y1#p", info(true, 'N', 0, 1, false, false, "p")},
        {"VNX-2147483648Y2147483647#p", info(true, 'N', INT32_MIN, INT32_MAX, false, false, "p")},
        // Any first letter but 'V' is hidden; the second is taken as it is.
        {"QZX1Y2#p", info(false, 'Z', 1, 2, false, false, "p")},
        // A bracket group without its end reads no flags.
        {"VNX1Y2[MX#p", info(true, 'N', 1, 2, false, false, "p")},
        // A prefix shorter than two characters keeps the defaults.
        {"V#p", info(true, 'N', 0, 0, false, false, "p")},
        {"#/tmp/a.png", info(true, 'N', 0, 0, false, false, "/tmp/a.png")},
        // Names without the encoding: the whole text is the path.
        {"C:\\pcb\\photo.png", info(true, 'N', 0, 0, false, false, "C:\\pcb\\photo.png")},
        {"/home/op/pcb/top.png", info(true, 'N', 0, 0, false, false, "/home/op/pcb/top.png")},
        {"D:top.gbr", info(true, 'N', 0, 0, false, false, "D:top.gbr")},
        {"", info(true, 'N', 0, 0, false, false, "")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zrm::ParseLayerName(QString::fromUtf8(c.text)), c.expected);
    }
    // The file-name parts the list shows.
    EXPECT_EQ(zrm::ParseLayerName("VNX0Y0#/home/op/pcb/top.png").Name, "top.png");
    EXPECT_EQ(zrm::ParseLayerName("VNX0Y0#C:\\pcb\\bottom.gbr").Name, "bottom.gbr");
    EXPECT_EQ(zrm::ParseLayerName("D:top.gbr").Name, "top.gbr");
}

TEST(LayerNameUtils, FormatsAndEveryStateRoundTrips)
{
    EXPECT_EQ(zrm::FormatLayerName(info(true, 'N', 0, 0, false, false, "C:\\pcb\\photo.png")),
              "VNX0Y0#C:\\pcb\\photo.png");
    EXPECT_EQ(zrm::FormatLayerName(info(true, 'B', -12, 40, true, false, "C:\\pcb\\bottom.gbr")),
              "VBX-12Y40[MX]#C:\\pcb\\bottom.gbr");
    EXPECT_EQ(zrm::FormatLayerName(info(false, 'W', 3, 7, true, true, "C:\\pcb\\drill.drl")),
              "HWX3Y7[MXMY]#C:\\pcb\\drill.drl");
    EXPECT_EQ(zrm::FormatLayerName(info(false, 'B', 1, 2, false, true, "")), "");

    TLayerNameInfo defaults;
    defaults.OffsetX = 9;
    defaults.FullName = "x";
    zrm::InitLayerNameInfo(defaults);
    EXPECT_EQ(defaults, TLayerNameInfo());

    const int offsets[][2] = {{0, 0}, {-12, 40}, {INT32_MIN, INT32_MAX}, {7, -1}};
    for (bool visible : {true, false})
        for (char letter : {'N', 'B', 'W'})
            for (bool mx : {false, true})
                for (bool my : {false, true})
                    for (const auto &o : offsets) {
                        // The mirror group brings its own X and Y letters; the path its own '#'.
                        const TLayerNameInfo i =
                            info(visible, letter, o[0], o[1], mx, my, "/pcb/X1Y2[MX]#3.gbr");
                        const QString text = zrm::FormatLayerName(i);
                        SCOPED_TRACE(text.toStdString());
                        EXPECT_EQ(zrm::ParseLayerName(text), i);
                    }
}

namespace
{

// One 3 x 1 grey layer above the background: black, mid grey, white.
struct OneLayer {
    OneLayer(const char *name)
    {
        QImage img(3, 1, QImage::Format_Grayscale8);
        img.scanLine(0)[0] = 0;
        img.scanLine(0)[1] = 128;
        img.scanLine(0)[2] = 255;
        model.AddLayer(img, QString::fromUtf8(name));
    }
    std::vector<int> alpha() const
    {
        const QImage &a = model.Layer(1).Alpha;
        if (a.isNull())
            return {};
        return {a.constScanLine(0)[0], a.constScanLine(0)[1], a.constScanLine(0)[2]};
    }
    zrm::TLayerModel model;
};

} // namespace

TEST(LayerNameUtils, TransparencySetsTheAlphaPlaneAndTheLetter)
{
    OneLayer l("VNX4Y5[MY]#/pcb/top.gbr");
    zrm::ApplyLayerTransparency(l.model, 1, 'B');
    EXPECT_EQ(l.alpha(), (std::vector<int>{0, 128, 255})); // black transparent
    EXPECT_EQ(l.model.Layer(1).Name, "VBX4Y5[MY]#/pcb/top.gbr");

    zrm::ApplyLayerTransparency(l.model, 1, 'W');
    EXPECT_EQ(l.alpha(), (std::vector<int>{255, 127, 0})); // white transparent
    EXPECT_EQ(l.model.Layer(1).Name, "VWX4Y5[MY]#/pcb/top.gbr");

    // The letter the layer has already: nothing changes, not even a plane set by hand.
    QImage manual(3, 1, QImage::Format_Grayscale8);
    manual.fill(7);
    l.model.SetAlpha(1, manual);
    zrm::ApplyLayerTransparency(l.model, 1, 'W');
    EXPECT_EQ(l.alpha(), (std::vector<int>{7, 7, 7}));

    zrm::ApplyLayerTransparency(l.model, 1, 'N');
    EXPECT_TRUE(l.alpha().empty());
    EXPECT_EQ(l.model.Layer(1).Name, "VNX4Y5[MY]#/pcb/top.gbr");

    // The pixels stay as they were throughout.
    EXPECT_EQ(l.model.Layer(1).Image.constScanLine(0)[1], 128);
}

TEST(LayerNameUtils, TransparencyEdgeCases)
{
    // 'B' then 'N' leaves no alpha plane.
    OneLayer bn("VNX0Y0#a.png");
    zrm::ApplyLayerTransparency(bn.model, 1, 'B');
    zrm::ApplyLayerTransparency(bn.model, 1, 'N');
    EXPECT_TRUE(bn.alpha().empty());

    // An unknown letter changes no pixels but is written.
    OneLayer other("VNX0Y0#a.png");
    zrm::ApplyLayerTransparency(other.model, 1, 'Q');
    EXPECT_TRUE(other.alpha().empty());
    EXPECT_EQ(other.model.Layer(1).Name, "VQX0Y0#a.png");

    // A bare path is rewritten in the encoding; an empty path gives an empty name.
    OneLayer bare("/pcb/photo.png");
    zrm::ApplyLayerTransparency(bare.model, 1, 'B');
    EXPECT_EQ(bare.model.Layer(1).Name, "VBX0Y0#/pcb/photo.png");
    OneLayer empty("VNX0Y0#");
    zrm::ApplyLayerTransparency(empty.model, 1, 'B');
    EXPECT_EQ(empty.model.Layer(1).Name, "");

    // A colour layer's plane comes from its grey values.
    zrm::TLayerModel colour;
    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(qRgb(255, 255, 255));
    colour.AddLayer(rgb, "VNX0Y0#c.png");
    zrm::ApplyLayerTransparency(colour, 1, 'W');
    ASSERT_FALSE(colour.Layer(1).Alpha.isNull());
    EXPECT_EQ(colour.Layer(1).Alpha.constScanLine(0)[0], 0);

    // A layer without pixels, an overlay or an index out of range: nothing happens.
    zrm::TLayerModel none;
    none.AddLayer(QImage(), "VNX0Y0#n.png");
    none.AddOverlay("VNX0Y0#o.png");
    zrm::ApplyLayerTransparency(none, 1, 'B');
    zrm::ApplyLayerTransparency(none, 2, 'B');
    zrm::ApplyLayerTransparency(none, 7, 'B');
    EXPECT_EQ(none.Layer(1).Name, "VNX0Y0#n.png");
    EXPECT_EQ(none.Layer(2).Name, "VNX0Y0#o.png");
}

TEST(LayerNameUtils, VisibilityFollowsTheName)
{
    OneLayer l("/pcb/photo.png");
    zrm::ApplyLayerVisibility(l.model, 1, false);
    EXPECT_FALSE(l.model.Layer(1).Visible);
    EXPECT_EQ(l.model.Layer(1).Name, "HNX0Y0#/pcb/photo.png");
    zrm::ApplyLayerVisibility(l.model, 1, true);
    EXPECT_TRUE(l.model.Layer(1).Visible);
    EXPECT_EQ(l.model.Layer(1).Name, "VNX0Y0#/pcb/photo.png");
}
