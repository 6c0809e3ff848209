// The import sheet's layer list and layer view in the main window, and the merge
// into the calibration view, with the program's texts in both languages.
#include "QuietWindowHooks.h"
#include "AppPaths.h"
#include "FileDialogs.h"
#include "Format.h"
#include "ImageCap.h"
#include "LayerConversion.h"
#include "LayerNameUtils.h"
#include "MarkerTypes.h"
#include "PreviewPyramid.h"
#include "Translation.h"
#include "Unit1.h"
#include "Unit1Import.h"
#include "Unit1Layers.h"
#include "Unit1Print.h"
#include "Unit4.h"
#include "WorkMode.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTransform>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

using namespace zrm;

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

using QuietShell = zrm_test::QuietShell;

using TableTexts = zrm_test::TableTexts;

struct LogLines : TDialogHooks {
    void ShowLogWindow(TForm1 &) override
    {
        shown = true;
        closeEnabled = false;
    }
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool enabled) override { closeEnabled = enabled; }
    QStringList lines;
    bool shown = false;
    bool closeEnabled = false;
};

struct Answers : IMessageDialog {
    bool ShowMessageDialog(const QString &text, bool confirm) override
    {
        asked << text;
        // The dialog runs its own event loop: what the window does meanwhile.
        if (whileAsked)
            whileAsked();
        return confirm && yes;
    }
    QStringList asked;
    bool yes = true;
    std::function<void()> whileAsked;
};

// The shared open dialog: answers the queued names.
struct Picks : IFileDialogRunner {
    std::optional<QString> Run(QWidget *, const TFileDialogRequest &) override
    {
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    QStringList answers;
};

// The print binding with the cursor painter replaced by a recorder.
struct Binding : TPrintBinding {
    void DrawCursors(TForm1 &, TLayeredView *view) override
    {
        drawnOn.push_back(view);
        currentFlagAtDraw = Markers().CursorCurrentEnabled;
    }
    std::vector<TLayeredView *> drawnOn;
    bool currentFlagAtDraw = true;
};

QImage grey(int w, int h, int value)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(value);
    return img;
}

class LayersWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TTranslation::Instance().LoadBuiltIn()); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        SetMessageDialog(&answers);
        SetFileDialogRunner(&picks);
        TTranslation::Instance().SetActiveLanguage(2);
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<QuietShell>();
        hooks.translation = std::make_shared<TableTexts>();
        hooks.dialogs = logs;
        hooks.print = binding;
        form = std::make_unique<TForm1>(hooks);
    }
    void TearDown() override
    {
        form.reset();
        ImageCapBudgetOverride() = 0;
        TTranslation::Instance().SetActiveLanguage(1);
        SetMessageDialog(nullptr);
        SetFileDialogRunner(nullptr);
        SetProgramFolderOverride(QString());
        WorkMode = -1;
    }

    TLayersArea &area() { return *LayersAreaOf(*form); }
    TLayerModel &layers() { return form->IEVLayers->Layers(); }
    QListWidget &list() { return *form->ListBoxImageLayers; }
    QComboBox &alphaBox() { return *form->Control<QComboBox>("ComboBoxLayerAlpha"); }
    QComboBox &backBox() { return *form->Control<QComboBox>("ComboBoxBackColor"); }
    void click(const char *button) { form->Control<QPushButton>(button)->click(); }
    QStringList items()
    {
        QStringList texts;
        for (int i = 0; i < list().count(); ++i)
            texts << list().item(i)->text();
        return texts;
    }
    // Imports a layer the way the import does: placed, the canvas sized, listed.
    int import(const QImage &image, const QString &name, QPoint pos = QPoint(0, 0))
    {
        const int i = layers().AddLayer(image, name);
        layers().SetPos(i, pos.x(), pos.y());
        area().UpdateCanvasSize(nullptr, 50);
        area().FillLayerListBox();
        return i;
    }
    // Adds a layer at a place of the canvas frame; settle() then sizes and lists.
    int addRaw(const QImage &image, const QString &name, QPoint pos)
    {
        const int i = layers().AddLayer(image, name);
        layers().SetPos(i, pos.x(), pos.y());
        return i;
    }
    void settle()
    {
        area().UpdateCanvasSize(nullptr, 50);
        area().FillLayerListBox();
    }
    void selectItem(int row)
    {
        list().setCurrentRow(row);
        list().itemClicked(list().item(row));
    }
    // The canvas and pixels of layer operations come from workers.
    void waitForLayers()
    {
        QElapsedTimer t;
        t.start();
        while (area().LayerWorkPending() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        ASSERT_FALSE(area().LayerWorkPending());
    }
    void waitForMerge()
    {
        QElapsedTimer t;
        t.start();
        while (area().MergeRunning() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        ASSERT_FALSE(area().MergeRunning());
    }

    // A Gerber import whose conversion runs until released and then fails (or, with
    // conversionSucceeds, writes a 6 x 4 picture): its empty layer is added on top
    // at once and removed when it fails.
    void startSlowFailingGerberImport()
    {
        TImportArea &import = *ImportAreaOf(*form);
        TLayerConverter c;
        c.Gerber = [this](double, const QString &out, const QString &, std::int32_t *, std::int32_t *) {
            QElapsedTimer t;
            t.start();
            while (holdConversion && t.elapsed() < 10000)
                QThread::msleep(2);
            if (!conversionSucceeds)
                return 3;
            QImage img(6, 4, QImage::Format_Mono);
            img.fill(1);
            return img.save(out, "BMP") ? 0 : 3;
        };
        import.Converter = c;
        import.GerbvPath.clear();
        const QString file = dir.filePath("slow.gbr");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("G04 slow*\nM02*\n");
        f.close();
        holdConversion = true;
        picks.answers << file;
        click("BGerberImport");
        ASSERT_EQ(import.Running(), 1);
    }
    void failTheImport()
    {
        holdConversion = false;
        QElapsedTimer t;
        t.start();
        while (ImportAreaOf(*form)->Running() > 0 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        ASSERT_EQ(ImportAreaOf(*form)->Running(), 0);
    }
    // The one black pixel of a layer, in canvas pixels.
    QPoint markOnCanvas(int i)
    {
        const TLayer &l = layers().Layer(i);
        for (int y = 0; y < l.Image.height(); ++y)
            for (int x = 0; x < l.Image.width(); ++x)
                if (l.Image.pixelColor(x, y).value() == 0)
                    return QPoint(l.PosX + x, l.PosY + y);
        return QPoint(-1, -1);
    }
    // Every layer lies on the canvas with the margin of 50 pixels around the layers' box.
    void expectCanvasEnclosesTheLayers()
    {
        const TLayer &background = layers().Layer(0);
        QRect box;
        for (int i = 1; i < layers().Count(); ++i)
            box |= layers().Layer(i).DisplayRect();
        EXPECT_EQ(box.adjusted(-50, -50, 50, 50), QRect(0, 0, background.Width, background.Height));
    }

    QTemporaryDir dir;
    Answers answers;
    Picks picks;
    std::atomic<bool> holdConversion{false};
    std::atomic<bool> conversionSucceeds{false};
    std::shared_ptr<LogLines> logs = std::make_shared<LogLines>();
    std::shared_ptr<Binding> binding = std::make_shared<Binding>();
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(LayersWindow, ControlsAndStartState)
{
    EXPECT_EQ(backBox().count(), 2);
    EXPECT_EQ(alphaBox().count(), 3);
    EXPECT_TRUE(form->TSPrintCalibration->isAncestorOf(form->Control<QPushButton>("ButtonImportImage")));
    EXPECT_EQ(layers().Count(), 1);
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(1000, 1000));
    EXPECT_EQ(list().count(), 0);
}

TEST_F(LayersWindow, ListShowsTopLayerFirstAndTheCheckMarkIsVisibility)
{
    import(grey(10, 10, 0), "VNX0Y0#/pcb/top.gbr");
    import(grey(10, 10, 0), "HBX0Y0#C:\\pcb\\drill.drl");
    import(grey(10, 10, 0), "/pcb/photo.png");
    EXPECT_EQ(items(), (QStringList{"photo.png", "drill.drl", "top.gbr"}));
    EXPECT_EQ(list().item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list().item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(layers().Layer(2).Visible); // the name decides

    list().item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(layers().Layer(3).Visible);
    EXPECT_EQ(layers().Layer(3).Name, "HNX0Y0#/pcb/photo.png");
    list().item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(layers().Layer(2).Visible);
    EXPECT_EQ(layers().Layer(2).Name, "VBX0Y0#C:\\pcb\\drill.drl");
}

TEST_F(LayersWindow, SelectingAnItemMakesItsLayerCurrentAndTheBoxFollows)
{
    import(grey(4, 4, 0), "VWX0Y0#/pcb/top.gbr");
    import(grey(4, 4, 0), "VNX0Y0#/pcb/bottom.gbr");
    selectItem(1);
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 1);
    EXPECT_TRUE(layers().Layer(1).Selected);
    EXPECT_FALSE(layers().Layer(2).Selected);
    EXPECT_EQ(alphaBox().currentIndex(), 2);
    EXPECT_EQ(form->StatusPanelimagePath->text(), "/pcb/top.gbr");

    // The operator's choice in the box: black transparent.
    selectItem(0);
    EXPECT_EQ(alphaBox().currentIndex(), 0);
    alphaBox().setCurrentIndex(1);
    EXPECT_EQ(layers().Layer(2).Name, "VBX0Y0#/pcb/bottom.gbr");
    ASSERT_FALSE(layers().Layer(2).Alpha.isNull());
    EXPECT_EQ(layers().Layer(2).Alpha.constScanLine(0)[0], 0);
    alphaBox().setCurrentIndex(0);
    EXPECT_TRUE(layers().Layer(2).Alpha.isNull());
}

TEST_F(LayersWindow, UpDownAndDelete)
{
    for (const char *n : {"VNX0Y0#/a.png", "VNX0Y0#/b.png", "VNX0Y0#/c.png"})
        import(grey(10, 10, 0), n);
    selectItem(0);
    click("ButtonLayerUp"); // the top item stays
    EXPECT_EQ(items(), (QStringList{"c.png", "b.png", "a.png"}));
    selectItem(2);
    click("ButtonLayerDown"); // the bottom item stays
    EXPECT_EQ(items(), (QStringList{"c.png", "b.png", "a.png"}));
    click("ButtonLayerUp");
    EXPECT_EQ(items(), (QStringList{"c.png", "a.png", "b.png"}));
    EXPECT_EQ(list().currentRow(), 1);
    click("ButtonLayerDown");
    EXPECT_EQ(items(), (QStringList{"c.png", "b.png", "a.png"}));
    EXPECT_EQ(list().currentRow(), 2);

    answers.yes = false;
    click("ButtonLayerDelete");
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0],
              QString("Confirm layer deletion: Do you really want to delete layer \"") + "a.png\"?");
    EXPECT_EQ(layers().Count(), 4);

    answers.yes = true;
    click("ButtonLayerDelete"); // the last item: the new last one is selected
    EXPECT_EQ(items(), (QStringList{"c.png", "b.png"}));
    EXPECT_EQ(list().currentRow(), 1);
    selectItem(0);
    click("ButtonLayerDelete");
    EXPECT_EQ(items(), (QStringList{"b.png"}));
    EXPECT_EQ(list().currentRow(), 0);
    waitForLayers();
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(110, 110));
    click("ButtonLayerDelete");
    waitForLayers();
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(layers().Count(), 1);
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(1000, 1000));
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("1000×1000 px"));
}

TEST_F(LayersWindow, AfterADeleteTheHighlightedLayerIsTheCurrentOne)
{
    import(grey(10, 10, 10), "VBX0Y0#/pcb/a.png");
    import(grey(10, 10, 20), "VWX0Y0#/pcb/b.png");
    import(grey(10, 10, 30), "VNX0Y0#/pcb/c.png");
    selectItem(1); // b; the status panel names it as a click on it in the view does
    area().IEVLayersLayerNotify(2, TLayerEvent::Selected);
    ASSERT_EQ(alphaBox().currentIndex(), 2);
    ASSERT_EQ(form->StatusPanelImage->text(), "b.png");

    click("ButtonLayerDelete");
    ASSERT_EQ(items(), (QStringList{"c.png", "a.png"}));
    ASSERT_EQ(list().currentRow(), 1);
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 1);
    EXPECT_TRUE(layers().Layer(1).Selected);
    EXPECT_FALSE(layers().Layer(2).Selected);
    EXPECT_EQ(alphaBox().currentIndex(), 1);
    EXPECT_EQ(form->StatusPanelimagePath->text(), "/pcb/a.png");
    EXPECT_EQ(form->StatusPanelImage->text(), "a.png");

    click("spSkinButton5"); // Negative: the highlighted layer inverts
    waitForLayers();
    EXPECT_EQ(layers().Layer(1).Image, grey(10, 10, 255 - 10));
    EXPECT_EQ(layers().Layer(2).Image, grey(10, 10, 30));
    // The box's choice reaches the highlighted layer.
    alphaBox().setCurrentIndex(2);
    EXPECT_EQ(layers().Layer(1).Name, "VWX0Y0#/pcb/a.png");
    EXPECT_EQ(layers().Layer(2).Name, "VNX0Y0#/pcb/c.png");

    click("ButtonLayerDelete"); // the last item: the one above it takes over
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 1);
    EXPECT_EQ(alphaBox().currentIndex(), 0);
    EXPECT_EQ(form->StatusPanelImage->text(), "c.png");

    click("ButtonLayerDelete"); // none left: nothing is current, the operations refuse
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 0);
    EXPECT_EQ(alphaBox().currentIndex(), 0);
    EXPECT_EQ(form->StatusPanelimagePath->text(), "");
    EXPECT_EQ(form->StatusPanelImage->text(), "");
    logs->lines.clear();
    click("spSkinButton5");
    EXPECT_EQ(logs->lines, QStringList{"Operation cannot be applied to background layer"});
    waitForLayers();
}

TEST_F(LayersWindow, OperationsRefuseTheBackground)
{
    import(grey(3, 2, 50), "VNX0Y0#/a.png");
    form->IEVLayers->SetLayersCurrent(0);
    const QImage before = layers().Layer(0).Image;
    for (const char *b : {"spSkinButton5", "spSkinButton6", "spSkinButton7", "spSkinButton20"}) {
        SCOPED_TRACE(b);
        logs->lines.clear();
        logs->shown = false;
        click(b);
        EXPECT_TRUE(logs->shown);
        EXPECT_EQ(logs->lines, QStringList{"Operation cannot be applied to background layer"});
        EXPECT_TRUE(logs->closeEnabled);
    }
    EXPECT_EQ(layers().Layer(0).Image, before);
    EXPECT_EQ(layers().Layer(1).Image, grey(3, 2, 50));
}

TEST_F(LayersWindow, NegativeMirrorAndRotate)
{
    QImage img(3, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.scanLine(y)[x] = uchar(10 * (y * 3 + x));
    const int i = import(img, "VNX0Y0#/pcb/top.gbr", QPoint(0, 0));
    ApplyLayerTransparency(layers(), i, 'B');
    ASSERT_FALSE(layers().Layer(i).Alpha.isNull());
    const QString name = layers().Layer(i).Name;
    form->IEVLayers->SetLayersCurrent(i);

    click("spSkinButton5");
    waitForLayers();
    EXPECT_EQ(layers().Layer(i).Image.constScanLine(1)[2], 255 - 50);
    EXPECT_EQ(layers().Layer(i).Name, name);
    click("spSkinButton5");
    waitForLayers();
    EXPECT_EQ(layers().Layer(i).Image, img);

    click("spSkinButton6");
    waitForLayers();
    EXPECT_EQ(layers().Layer(i).Image.constScanLine(0)[0], 20);
    EXPECT_EQ(layers().Layer(i).Alpha.constScanLine(0)[0], 20); // the plane flips with the pixels
    EXPECT_EQ(layers().Layer(i).Name, "VBX0Y0[MX]#/pcb/top.gbr");
    click("spSkinButton7");
    waitForLayers();
    EXPECT_EQ(layers().Layer(i).Name, "VBX0Y0[MXMY]#/pcb/top.gbr");
    click("spSkinButton7");
    waitForLayers();
    click("spSkinButton6");
    waitForLayers();
    EXPECT_EQ(layers().Layer(i).Image, img);
    EXPECT_EQ(layers().Layer(i).Alpha, img);
    EXPECT_EQ(layers().Layer(i).Name, name);

    // Rotate +90: turned clockwise, sizes swapped, the canvas follows; the name stays.
    layers().SetDisplaySize(i, 30, 20);
    click("spSkinButton20");
    waitForLayers();
    const TLayer &l = layers().Layer(i);
    EXPECT_EQ(l.Image.size(), QSize(2, 3));
    EXPECT_EQ(QSize(l.Width, l.Height), QSize(20, 30));
    EXPECT_EQ(l.Image.constScanLine(0)[0], 30); // the bottom-left pixel comes to the top left
    EXPECT_EQ(l.Alpha.size(), QSize(2, 3));
    EXPECT_EQ(l.Name, name);
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(120, 130));
}

TEST_F(LayersWindow, SizePanelShowsTheCanvasAfterAnOperationAndOnEnteringTheSheet)
{
    form->resize(1500, 940);
    form->show();
    QLabel *panel = form->StatusPanelImageInfoWH;
    auto enterImportSheet = [&] {
        form->PCTabsPrint->setCurrentWidget(form->TSPrintCalibration);
        form->PCTabsPrint->setCurrentWidget(form->TSPrintImport);
        QCoreApplication::processEvents();
    };
    enterImportSheet();
    EXPECT_EQ(panel->text(), QString::fromUtf8("1000×1000 px"));

    const int i = import(grey(200, 100, 0), "VNX0Y0#/pcb/top.gbr");
    form->IEVLayers->SetLayersCurrent(i);
    click("spSkinButton20"); // turned: a 100 x 200 layer on its canvas
    waitForLayers();
    EXPECT_EQ(panel->text(), QString::fromUtf8("200×300 px"));
    enterImportSheet();
    EXPECT_EQ(panel->text(), QString::fromUtf8("200×300 px"));
}

TEST_F(LayersWindow, MirrorRealignsAgainstTheReferenceAndLogsASkip)
{
    import(grey(400, 300, 0), "VNX10Y20#/pcb/top.gbr");
    const int i = import(grey(100, 50, 0), "VNX30Y50#/pcb/bottom.gbr");
    const TLayer &ref = layers().Layer(1);
    form->IEVLayers->SetLayersCurrent(i);
    click("spSkinButton6");
    EXPECT_EQ(layers().Layer(i).PosX, ref.PosX + 400 - 100 + 20);
    EXPECT_EQ(layers().Layer(i).PosY, ref.PosY - 30);

    layers().SetName(i, "VNX1000Y20#/pcb/bottom.gbr");
    logs->lines.clear();
    area().CenterAndAlignLayer(i);
    EXPECT_EQ(
        logs->lines,
        QStringList{"X alignment skipped: a shift of 990 pixels exceeds the base layer's width (400)."});
}

TEST_F(LayersWindow, MirroredImageFlipsWhereItLiesAndMirroredBoardLayersStayAligned)
{
    // A copper layer with a pad and a drill layer with its hole, each image with the
    // converter's origin where the board's origin is: drawn by their offsets, the
    // hole is on the pad. The drill reaches 15 pixels left of the copper.
    auto marked = [](int w, int h, QPoint mark) {
        QImage img = grey(w, h, 255);
        img.scanLine(mark.y())[mark.x()] = 0;
        return img;
    };
    const int copper = addRaw(marked(40, 30, {10, 17}), "VNX5Y25#/pcb/top.gbr", QPoint(0, 0));
    const int drill = addRaw(marked(30, 12, {25, 4}), "VNX20Y12#/pcb/top.drl", QPoint(0, 0));
    area().CenterAndAlignLayer(drill);
    settle();
    const int photo = addRaw(marked(16, 10, {3, 2}), "VNX0Y0#/pcb/photo.png", QPoint(0, 0));
    area().CenterLayerRelativeToBase(photo);
    settle();
    ASSERT_EQ(markOnCanvas(drill), markOnCanvas(copper));

    // The picture, mirrored twice each way, flips where it lies and comes back.
    auto placeOf = [&](int i) {
        return QPoint(layers().Layer(i).PosX - layers().Layer(copper).PosX,
                      layers().Layer(i).PosY - layers().Layer(copper).PosY);
    };
    const QPoint photoPlace = placeOf(photo);
    const QImage photoPixels = layers().Layer(photo).Image;
    form->IEVLayers->SetLayersCurrent(photo);
    for (const char *mirror : {"spSkinButton6", "spSkinButton6", "spSkinButton7", "spSkinButton7"}) {
        SCOPED_TRACE(mirror);
        logs->lines.clear();
        click(mirror);
        waitForLayers();
        EXPECT_EQ(placeOf(photo), photoPlace);
        EXPECT_TRUE(logs->lines.isEmpty()) << logs->lines.join(" | ").toStdString();
    }
    EXPECT_EQ(layers().Layer(photo).Image, photoPixels);
    EXPECT_EQ(layers().Layer(photo).Name, "VNX0Y0#/pcb/photo.png");

    // Both board layers mirrored: the hole stays on the pad, and the canvas grows
    // around the drill where the mirror takes it past the copper.
    for (const char *mirror : {"spSkinButton6", "spSkinButton7"}) {
        SCOPED_TRACE(mirror);
        for (int i : {copper, drill}) {
            form->IEVLayers->SetLayersCurrent(i);
            click(mirror);
        }
        waitForLayers();
        EXPECT_EQ(markOnCanvas(drill), markOnCanvas(copper));
        expectCanvasEnclosesTheLayers();
        EXPECT_EQ(form->StatusPanelImageInfoWH->text(),
                  QString::fromUtf8("%1×%2 px").arg(layers().Layer(0).Width).arg(layers().Layer(0).Height));
    }
    EXPECT_EQ(layers().Layer(drill).Name, "VNX20Y12[MXMY]#/pcb/top.drl");
    EXPECT_EQ(placeOf(photo), photoPlace);
}

TEST_F(LayersWindow, DeleteRemovesTheLayerItAskedAboutWhileAnImportFails)
{
    // A Gerber import still converting at layer 1, two pictures above it; the
    // conversion fails while the question is open, and its layer goes.
    const struct {
        int item; // 0 top.png, 1 middle.png, 2 the import's layer
        int questions;
        QStringList left;
    } cases[] = {
        {1, 1, {"top.png"}},
        // The import's own layer: not asked about while it converts; it goes when it fails.
        {2, 0, {"top.png", "middle.png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        while (layers().Count() > 1)
            layers().RemoveLayer(1);
        startSlowFailingGerberImport();
        addRaw(grey(10, 10, 0), "VNX0Y0#/pcb/middle.png", QPoint(0, 0));
        addRaw(grey(10, 10, 0), "VNX0Y0#/pcb/top.png", QPoint(20, 0));
        settle();
        ASSERT_EQ(list().count(), 3);
        selectItem(c.item);
        answers.asked.clear();
        answers.whileAsked = [this] { failTheImport(); };
        click("ButtonLayerDelete");
        answers.whileAsked = nullptr;
        EXPECT_EQ(answers.asked.size(), c.questions);
        if (ImportAreaOf(*form)->Running() > 0)
            failTheImport();
        waitForLayers();
        EXPECT_EQ(items(), c.left);
        ASSERT_EQ(layers().Count(), c.left.size() + 1);
        EXPECT_EQ(layers().Layer(1).Name, "VNX0Y0#/pcb/" + c.left.back());
        EXPECT_EQ(list().currentRow(), c.left.size() - 1);
        EXPECT_EQ(form->IEVLayers->LayersCurrent(), layers().Count() - 1 - list().currentRow());
    }
}

TEST_F(LayersWindow, MovedLayerResizesTheCanvasOrGoesBackWhenRefused)
{
    const int a = addRaw(grey(100, 100, 0), "VNX0Y0#/a.png", QPoint(0, 0));
    const int b = addRaw(grey(20, 20, 0), "VNX0Y0#/b.png", QPoint(30, 30));
    settle();
    area().IEVLayersMouseDown(Qt::LeftButton, QPoint(90, 90));
    layers().SetPos(b, -200, -300); // dragged out at the top left
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    waitForLayers();
    EXPECT_EQ(QPoint(layers().Layer(b).PosX, layers().Layer(b).PosY), QPoint(50, 50));
    EXPECT_EQ(QPoint(layers().Layer(a).PosX, layers().Layer(a).PosY), QPoint(300, 400));
    EXPECT_EQ(form->StatusPanelImage->text(), "b.png");
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("450×550 px"));

    // Dragged so far that the canvas would be over the cap: the layer goes back.
    const QRect pressed = layers().Layer(b).DisplayRect();
    area().IEVLayersMouseDown(Qt::LeftButton, QPoint(60, 60));
    ImageCapBudgetOverride() = 450 * 550;
    layers().SetPos(b, -100000, 50);
    logs->lines.clear();
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    EXPECT_EQ(layers().Layer(b).DisplayRect(), pressed);
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(450, 550));
    EXPECT_EQ(logs->lines,
              QStringList{QString::fromUtf8(
                  "The layer canvas would be too large (100500 × 550 pixels): the change was not applied.")});
    EXPECT_TRUE(logs->closeEnabled);

    area().IEVLayersLayerNotify(0, TLayerEvent::Selected);
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("350(+100) × 450(+100) px"));
}

TEST_F(LayersWindow, TheListStandsForTheLayersWhileAnImportConvertsAndAfterItFails)
{
    import(grey(10, 10, 0), "VNX0Y0#/pcb/middle.png");
    import(grey(10, 10, 0), "VNX0Y0#/pcb/top.png");
    selectItem(1);
    startSlowFailingGerberImport();
    // The import's layer is listed on top at once; the highlight stays on its layer.
    EXPECT_EQ(items(), (QStringList{QString::fromUtf8("slow.gbr — converting…"), "top.png", "middle.png"}));
    EXPECT_EQ(list().currentRow(), 2);
    selectItem(1);
    click("ButtonLayerDelete");
    EXPECT_EQ(answers.asked.value(0),
              "Confirm layer deletion: Do you really want to delete layer \"top.png\"?");
    EXPECT_EQ(items(), (QStringList{QString::fromUtf8("slow.gbr — converting…"), "middle.png"}));
    EXPECT_EQ(layers().Layer(1).Name, "VNX0Y0#/pcb/middle.png");
    EXPECT_EQ(ImportAreaOf(*form)->Running(), 1);

    // Failed: its item goes with it; the highlight goes where a delete would put it.
    selectItem(0);
    failTheImport();
    EXPECT_EQ(items(), QStringList{"middle.png"});
    EXPECT_EQ(list().currentRow(), 0);
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 1);
}

TEST_F(LayersWindow, TheConvertingRowNamesItsFileAndIsNeitherCheckedNorDeleted)
{
    import(grey(10, 10, 0), "VNX0Y0#/pcb/middle.png");
    conversionSucceeds = true;
    startSlowFailingGerberImport();
    const QString converting = QString::fromUtf8("slow.gbr — converting…");
    EXPECT_EQ(items(), (QStringList{converting, "middle.png"}));
    EXPECT_EQ(ParseLayerName(layers().Layer(2).Name).FullName, dir.filePath("slow.gbr"));
    EXPECT_FALSE(list().item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(list().item(0)->data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(list().item(1)->flags() & Qt::ItemIsUserCheckable);

    // The row follows a language switch; the other rows keep their state.
    TTranslation::Instance().SetActiveLanguage(1);
    EXPECT_EQ(items(), (QStringList{QString::fromUtf8("slow.gbr — конвертируется…"), "middle.png"}));
    TTranslation::Instance().SetActiveLanguage(2);
    EXPECT_EQ(items(), (QStringList{converting, "middle.png"}));
    EXPECT_EQ(list().item(1)->checkState(), Qt::Checked);

    // Delete asks nothing and removes nothing while it converts.
    selectItem(0);
    click("ButtonLayerDelete");
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_EQ(layers().Count(), 3);
    EXPECT_EQ(items(), (QStringList{converting, "middle.png"}));

    // Converted: an ordinary row, shown, that can be deleted.
    failTheImport();
    waitForLayers();
    EXPECT_EQ(items(), (QStringList{"slow.gbr", "middle.png"}));
    EXPECT_TRUE(list().item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list().item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(layers().Layer(2).Image.isNull());
    selectItem(0);
    click("ButtonLayerDelete");
    EXPECT_EQ(answers.asked,
              QStringList{"Confirm layer deletion: Do you really want to delete layer \"slow.gbr\"?"});
    EXPECT_EQ(items(), QStringList{"middle.png"});
}

TEST_F(LayersWindow, DeleteAnsweredAfterTheLayerChangedRemovesNothingAndAsksAgain)
{
    import(grey(10, 10, 10), "VNX0Y0#/pcb/a.png");
    import(grey(10, 10, 20), "VNX0Y0#/pcb/b.png", QPoint(20, 0));
    selectItem(1);
    click("spSkinButton5"); // Negative of a.png, its pixels made on a worker
    int layersAtSecond = -1;
    answers.whileAsked = [&] {
        if (answers.asked.size() == 1)
            waitForLayers(); // the new pixels land while the operator decides
        else
            layersAtSecond = layers().Count();
    };
    click("ButtonLayerDelete");
    answers.whileAsked = nullptr;
    waitForLayers();
    const QString askA = "Confirm layer deletion: Do you really want to delete layer \"a.png\"?";
    EXPECT_EQ(answers.asked, (QStringList{askA, askA}));
    EXPECT_EQ(layersAtSecond, 3); // the first yes removed nothing
    EXPECT_EQ(items(), QStringList{"b.png"});

    // Declined the second time: nothing goes.
    import(grey(10, 10, 10), "VNX0Y0#/pcb/a.png");
    selectItem(0);
    click("spSkinButton5");
    answers.asked.clear();
    int round = 0;
    answers.whileAsked = [&] {
        answers.yes = round++ == 0;
        if (answers.yes)
            waitForLayers();
    };
    click("ButtonLayerDelete");
    answers.whileAsked = nullptr;
    EXPECT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(items(), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(layers().Layer(2).Image, grey(10, 10, 255 - 10));
}

TEST_F(LayersWindow, AfterADeleteTheStatusBarNamesTheCurrentLayerWithItsSize)
{
    import(grey(120, 80, 0), "VNX0Y0#/pcb/board.gbr");
    import(grey(300, 200, 0), "VNX0Y0#/pcb/photo.png", QPoint(200, 0));
    selectItem(0);
    area().IEVLayersLayerNotify(2, TLayerEvent::Selected);
    ASSERT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("300×200 px"));
    click("ButtonLayerDelete");
    waitForLayers(); // the canvas shrinks on a worker
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(220, 180));
    EXPECT_EQ(form->StatusPanelImage->text(), "board.gbr");
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("120×80 px"));
    EXPECT_EQ(form->StatusPanelimagePath->text(), "/pcb/board.gbr");
}

TEST_F(LayersWindow, RefusedMoveTakesTheLayerBackToItsOwnPlaceWhenALayerBelowWentDuringTheDrag)
{
    startSlowFailingGerberImport();
    addRaw(grey(100, 100, 0), "VNX0Y0#/a.png", QPoint(0, 0));
    const int b = addRaw(grey(20, 20, 0), "VNX0Y0#/b.png", QPoint(30, 30));
    settle();
    const QRect pressed = layers().Layer(b).DisplayRect();
    area().IEVLayersMouseDown(Qt::LeftButton, QPoint(90, 90));
    failTheImport(); // during the drag: its layer goes, b comes one lower
    ASSERT_EQ(layers().Layer(b - 1).Name, "VNX0Y0#/b.png");
    ImageCapBudgetOverride() = 200 * 200;
    layers().SetPos(b - 1, -100000, 50);
    area().IEVLayersLayerNotify(b - 1, TLayerEvent::Moved);
    EXPECT_EQ(layers().Layer(b - 1).DisplayRect(), pressed);
    EXPECT_EQ(layers().Layer(1).DisplayRect(), QRect(50, 50, 100, 100));
}

TEST_F(LayersWindow, MousePositionsSelectionHintsAndKeys)
{
    import(grey(200, 100, 0), "VNX0Y0#/pcb/top.gbr");
    form->resize(1500, 940);
    form->show();
    form->PCTabsPrint->setCurrentWidget(form->TSPrintImport);
    QCoreApplication::processEvents();
    TLayeredView *v = form->IEVLayers;

    // Right button: the position against the background, Y from its bottom.
    const QPoint w = v->BitmapToWidget(QPointF(70.5, 60.5)).toPoint();
    QTest::mouseClick(v->viewport(), Qt::RightButton, Qt::NoModifier, w);
    EXPECT_EQ(form->Control<QLabel>("LCursorX")->text(), "X: 70");
    EXPECT_EQ(form->Control<QLabel>("LCursorY")->text(), "Y: " + QString::number(200 - 60 - 1));

    // A left click on the layer selects it, and the list follows on release.
    list().setCurrentRow(-1);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, w);
    EXPECT_EQ(v->LayersCurrent(), 1);
    EXPECT_EQ(list().currentRow(), 0);
    EXPECT_EQ(form->StatusPanelimagePath->text(), "/pcb/top.gbr");

    area().IEVLayersInteractionHint(TLayeredView::HintMove, 0, 0);
    EXPECT_EQ(v->InteractionHintText(), QString::fromUtf8("Bottom left corner: X=50, Y=50\nSize: 200×100"));
    area().IEVLayersInteractionHint(7, 3, 4);
    EXPECT_EQ(v->InteractionHintText(), "Operation = 7; X = 3; Y = 4");
    v->SetLayersCurrent(0);
    area().IEVLayersInteractionHint(TLayeredView::HintResize, 5, 10);
    EXPECT_EQ(v->InteractionHintText(), "Background layer: X=5, Y=189");
    TTranslation::Instance().SetActiveLanguage(1);
    area().IEVLayersInteractionHint(TLayeredView::HintResize, 5, 10);
    EXPECT_EQ(v->InteractionHintText(), QString::fromUtf8("Фоновый слой: X=5, Y=189"));

    // The clipboard, undo and delete keys never reach a shortcut of the window.
    int fired = 0;
    for (const QKeySequence &keys : {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+V"), QKeySequence("Ctrl+X"),
                                     QKeySequence("Ctrl+Z"), QKeySequence("Del"), QKeySequence("Ctrl+A")}) {
        auto *s = new QShortcut(keys, form.get());
        s->setContext(Qt::ApplicationShortcut);
        QObject::connect(s, &QShortcut::activated, [&fired] { ++fired; });
    }
    for (Qt::Key key : {Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Z})
        QTest::keyClick(v, key, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_Delete);
    EXPECT_EQ(fired, 0);
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
}

TEST_F(LayersWindow, BackgroundColour)
{
    import(grey(10, 10, 128), "VNX0Y0#/a.png");
    form->IEVLayers->SetLayersCurrent(1);
    backBox().setCurrentIndex(1);
    EXPECT_EQ(form->IEVLayers->LayersCurrent(), 0);
    EXPECT_EQ(layers().Layer(0).Image.constScanLine(0)[0], 0);
    area().UpdateCanvasSize(nullptr, 50); // a new canvas keeps the colour
    EXPECT_EQ(layers().Layer(0).Image.constScanLine(0)[0], 0);
    layers().SetPos(1, 500, 500);
    area().IEVLayersLayerNotify(1, TLayerEvent::Moved); // so does one made aside
    waitForLayers();
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(110, 110));
    EXPECT_EQ(layers().Layer(0).Image.constScanLine(0)[0], 0);
    backBox().setCurrentIndex(0);
    EXPECT_EQ(layers().Layer(0).Image.constScanLine(0)[0], 255);
}

TEST_F(LayersWindow, MergeWithoutLayersChangesNothing)
{
    form->IEVCalibration->Layers().SetImage(0, grey(5, 5, 9));
    click("ButtonImportImage");
    EXPECT_EQ(logs->lines, (QStringList{"No layers to merge. Add layers in Image Import.", "-----"}));
    EXPECT_TRUE(logs->closeEnabled);
    EXPECT_FALSE(area().MergeRunning());
    EXPECT_EQ(form->IEVCalibration->Layer(0).Image, grey(5, 5, 9));
}

TEST_F(LayersWindow, MergeIntoTheCalibrationView)
{
    // A black layer with a white layer half over it, and a hidden layer further right.
    addRaw(grey(40, 20, 0), "VNX0Y0#/pcb/top.gbr", QPoint(0, 0));
    addRaw(grey(20, 20, 255), "VNX0Y0#/pcb/pads.gbr", QPoint(30, 0));
    addRaw(grey(10, 10, 0), "HNX0Y0#/pcb/hidden.gbr", QPoint(60, 30));
    settle();
    form->IEVCalibration->Layers().AddLayer(grey(3, 3, 0), "old cursors");
    binding->Markers().CursorCurrentEnabled = true;
    backBox().setCurrentIndex(1);
    backBox().setCurrentIndex(0); // white behind the layers

    click("ButtonImportImage");
    waitForMerge();
    EXPECT_EQ(logs->lines, (QStringList{"Merging layers...", "-----", "Canvas size updated.",
                                        "Merging all layers...", "Layers merged successfully!",
                                        "Merged image dimensions: 70 x 40 pixels", "-----", "Done."}));
    EXPECT_TRUE(logs->closeEnabled);

    TLayeredView *cal = form->IEVCalibration;
    ASSERT_EQ(cal->LayersCount(), 1);
    const QImage &merged = cal->Layer(0).Image;
    EXPECT_EQ(merged.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(merged.size(), QSize(70, 40));      // the hidden layer widens it
    EXPECT_EQ(merged.constScanLine(5)[5], 0);     // the black layer
    EXPECT_EQ(merged.constScanLine(5)[35], 255);  // the white one above it
    EXPECT_EQ(merged.constScanLine(35)[65], 255); // hidden: the background shows
    EXPECT_EQ(merged.constScanLine(30)[5], 255);  // no layer: the background
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("70×40 px"));
    ASSERT_EQ(binding->drawnOn.size(), 1u);
    EXPECT_EQ(binding->drawnOn[0], cal);
    EXPECT_FALSE(binding->currentFlagAtDraw);
    // The layer view is left as it was.
    EXPECT_EQ(layers().Count(), 4);
    EXPECT_EQ(layers().Layer(1).PosX, 50);
}

TEST_F(LayersWindow, FailedMergeKeepsThePreviousImage)
{
    import(grey(100, 100, 0), "VNX0Y0#/pcb/top.gbr");
    form->IEVCalibration->Layers().SetImage(0, grey(5, 5, 9));
    ImageCapBudgetOverride() = 50 * 50;
    click("ButtonImportImage");
    waitForMerge();
    ASSERT_EQ(logs->lines.size(), 3);
    EXPECT_EQ(logs->lines[2], "Error merging layers: " +
                                  Format(GetTextOrDefault("TForm1", "Layer_canvas_too_large"), {100, 100}));
    EXPECT_TRUE(logs->closeEnabled);
    EXPECT_EQ(form->IEVCalibration->Layer(0).Image, grey(5, 5, 9));
    EXPECT_TRUE(binding->drawnOn.empty());
}

TEST_F(LayersWindow, TextsInBothLanguages)
{
    const TTranslationTable table = TTranslation::Instance().Table();
    const struct {
        const char *key;
        std::initializer_list<FmtArg> args;
    } keys[] = {
        {"Layer_canvas_too_large", {qint64(5000000000), 7}},
        {"Layer_align_skip_x", {qint64(401), 400}},
        {"Layer_align_skip_y", {qint64(301), 300}},
        {"Confirm_layer_deletion", {}},
        {"Operation_cannot_be_applied_to_background_layer", {}},
        {"Bottom_left_corner", {1, 2}},
        {"Size_d_x_d", {1, 2}},
        {"Background_layer", {1, 2}},
        {"Position", {1, 2}},
        {"Operation_d_X_d_Y_d", {1, 2, 3}},
        {"No_layers_to_merge", {}},
        {"Merging_layers", {}},
        {"Canvas_size_updated", {}},
        {"Merging_all_layers", {}},
        {"Layers_merged_successfully", {}},
        {"Merged_image_dimensions", {1, 2}},
        {"Error_merging_layers_s", {"x"}},
        {"Done", {}},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        const auto texts = table.RawTexts("Strings", QStringLiteral("TForm1.") + k.key);
        ASSERT_TRUE(texts.has_value());
        ASSERT_GE(texts->size(), 2);
        EXPECT_NE((*texts)[0], (*texts)[1]);
        for (int lang : {0, 1}) {
            bool ok = false;
            Format((*texts)[lang], k.args, &ok);
            EXPECT_TRUE(ok) << (*texts)[lang].toStdString();
        }
    }
}

TEST_F(LayersWindow, LayerMovedTwiceQuicklyEndsWhereTheSecondMovePutIt)
{
    const int a = addRaw(grey(300, 200, 0), "VNX0Y0#/a.png", QPoint(0, 0));
    const int b = addRaw(grey(40, 30, 255), "VNX0Y0#/b.png", QPoint(10, 10));
    settle();
    // The box moves at once; the canvas follows from a worker.
    area().IEVLayersMouseDown(Qt::LeftButton, QPoint(70, 70));
    layers().SetPos(b, -400, -100);
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    EXPECT_EQ(QPoint(layers().Layer(b).PosX, layers().Layer(b).PosY), QPoint(-400, -100));
    area().IEVLayersMouseDown(Qt::LeftButton, QPoint(70, 70));
    layers().SetPos(b, 500, 260);
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    EXPECT_EQ(QPoint(layers().Layer(b).PosX, layers().Layer(b).PosY), QPoint(500, 260));
    waitForLayers();
    // Where the second move put it, against the other layer; the canvas encloses both.
    const TLayer &la = layers().Layer(a), &lb = layers().Layer(b);
    EXPECT_EQ(QPoint(lb.PosX - la.PosX, lb.PosY - la.PosY), QPoint(500 - 50, 260 - 50));
    EXPECT_EQ(QPoint(la.PosX, la.PosY), QPoint(50, 50));
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(450 + 40 + 100, 210 + 30 + 100));
    EXPECT_EQ(form->StatusPanelImageInfoWH->text(), QString::fromUtf8("590×340 px"));
    // Back inside the other layer: a smaller canvas; a move inside it needs none.
    layers().SetPos(b, la.PosX + 10, la.PosY + 10);
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    waitForLayers();
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(400, 300));
    const qint64 key = layers().Layer(0).Image.cacheKey();
    layers().SetPos(b, 70, 70);
    area().IEVLayersLayerNotify(b, TLayerEvent::Moved);
    EXPECT_FALSE(area().LayerWorkPending());
    EXPECT_EQ(layers().Layer(0).Image.cacheKey(), key);
}

TEST_F(LayersWindow, PixelOperationsAskedQuicklyApplyInTurnToTheLayer)
{
    QImage img(3, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.scanLine(y)[x] = uchar(10 * (y * 3 + x));
    const int i = import(img, "VNX0Y0#/pcb/top.gbr");
    form->IEVLayers->SetLayersCurrent(i);
    // Negative, Mirror X, Mirror Y, Rotate, without waiting: the name and the box at once.
    for (const char *b : {"spSkinButton5", "spSkinButton6", "spSkinButton7", "spSkinButton20"})
        click(b);
    EXPECT_EQ(layers().Layer(i).Name, "VNX0Y0[MXMY]#/pcb/top.gbr");
    EXPECT_EQ(QSize(layers().Layer(i).Width, layers().Layer(i).Height), QSize(2, 3));
    waitForLayers();
    QTransform turn;
    turn.rotate(90);
    QImage want = img;
    want.invertPixels();
    want = want.mirrored(true, true).transformed(turn, Qt::FastTransformation);
    EXPECT_EQ(layers().Layer(i).Image, want.convertToFormat(QImage::Format_Grayscale8));

    // A layer deleted before its pixels are made: the result is dropped.
    click("spSkinButton6");
    answers.yes = true;
    selectItem(0);
    click("ButtonLayerDelete");
    waitForLayers();
    EXPECT_EQ(layers().Count(), 1);
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(1000, 1000));
}

TEST_F(LayersWindow, ClosingTheWindowDuringALayerOperationJoinsItsWorker)
{
    // Big enough that the workers are still busy when the window goes.
    const int i = addRaw(grey(3000, 2000, 0), "VNX0Y0#/a.png", QPoint(0, 0));
    settle();
    form->IEVLayers->SetLayersCurrent(i);
    click("spSkinButton20");
    layers().SetPos(i, -3000, -3000);
    area().IEVLayersLayerNotify(i, TLayerEvent::Moved);
    EXPECT_TRUE(area().LayerWorkPending());
    form.reset(); // joins, drops the results, and nothing reaches the freed window
    QCoreApplication::processEvents();
    EXPECT_FALSE(form);
}

TEST_F(LayersWindow, PlaceOfAnImportStillConvertingTakesNoRoom)
{
    addRaw(grey(100, 80, 0), "VNX0Y0#/a.png", QPoint(0, 0));
    settle();
    // The empty layer an import adds at once, at 0, 0 of the canvas.
    layers().AddLayer(QImage());
    EXPECT_TRUE(area().UpdateCanvasSize(nullptr, 50));
    EXPECT_EQ(layers().Layer(0).Image.size(), QSize(200, 180));
    EXPECT_EQ(QPoint(layers().Layer(1).PosX, layers().Layer(1).PosY), QPoint(50, 50));

    // The merge leaves it out too.
    click("ButtonImportImage");
    waitForMerge();
    EXPECT_TRUE(logs->lines.contains("Merged image dimensions: 100 x 80 pixels")) << logs->lines.join(" | ").toStdString();
    EXPECT_EQ(form->IEVCalibration->Layer(0).Image.size(), QSize(100, 80));

    // With only such a layer there is nothing to merge.
    layers().RemoveLayer(1);
    logs->lines.clear();
    form->IEVCalibration->Layers().SetImage(0, grey(5, 5, 9));
    click("ButtonImportImage");
    EXPECT_EQ(logs->lines, (QStringList{"No layers to merge. Add layers in Image Import.", "-----"}));
    EXPECT_EQ(form->IEVCalibration->Layer(0).Image, grey(5, 5, 9));
}

TEST_F(LayersWindow, OperationResultsComeWithPreviewLevelsOfTheirOwnPixels)
{
    // A layer this large gets preview levels: the workers build them with the new
    // pixels, so the view shows the result through them at once.
    form->IEVLayers->SetPreviewCacheThreshold(1000);
    QImage img = grey(64, 40, 0);
    for (int y = 0; y < 40; ++y)
        std::fill_n(img.scanLine(y) + 32, 32, uchar(200));
    const int i = import(img, "VNX0Y0#/a.png");
    form->IEVLayers->SetLayersCurrent(i);

    click("spSkinButton6"); // Mirror X: the bright half comes to the left
    waitForLayers();
    const TLayer &l = layers().Layer(i);
    ASSERT_TRUE(l.Preview);
    ASSERT_GE(l.Preview->LevelCount(), 1);
    const QImage &level = l.Preview->Level(0);
    ASSERT_EQ(level.size(), QSize(32, 20));
    EXPECT_EQ(level.constScanLine(0)[0], 200);
    EXPECT_EQ(level.constScanLine(19)[31], 0);

    click("spSkinButton20"); // Rotate: a new canvas, with its levels
    waitForLayers();
    const TLayer &background = layers().Layer(0);
    ASSERT_EQ(background.Image.size(), QSize(140, 164));
    ASSERT_TRUE(background.Preview);
    EXPECT_EQ(background.Preview->Level(0).size(), QSize(70, 82));
    EXPECT_EQ(background.Preview->Level(0).constScanLine(81)[69], 255);
    ASSERT_TRUE(layers().Layer(i).Preview);
    EXPECT_EQ(layers().Layer(i).Preview->Level(0).size(), QSize(20, 32));
}
