// The layer import in the main window: Gerber, Excellon and picture files become
// layers through a stub converter, a fake gerbv or the real plotvek, with the
// program's log lines in English.
#include "AppPaths.h"
#include "FileDialogs.h"
#include "Format.h"
#include "ImageCap.h"
#include "LayerConversion.h"
#include "LayerModel.h"
#include "LayerNameUtils.h"
#include "QuietWindowHooks.h"
#include "Translation.h"
#include "Translator.h"
#include "Unit1.h"
#include "Unit1Import.h"
#include "Unit1Layers.h"
#include "Unit1Print.h"
#include "Unit4.h"
#include "Unit7.h"
#include "WorkMode.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace zrm;

namespace
{

using QuietShell = zrm_test::QuietShell;

using TableTexts = zrm_test::TableTexts;

// Stands in for the program's log window. The test and the hooks share it, so a test can read the
// lines the window printed while it still runs.
struct LogLines : TDialogHooks {
    void ShowLogWindow(TForm1 &) override
    {
        ++shown;
        // Each show starts with the close button locked, so a true seen after an import comes from
        // a call made since that show.
        closeEnabled = false;
    }
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool enabled) override { closeEnabled = enabled; }
    QStringList lines;
    int shown = 0;
    bool closeEnabled = false;
};

// Answers every message box with true at once, so no test waits for a user.
struct Answers : IMessageDialog {
    bool ShowMessageDialog(const QString &, bool) override { return true; }
};

// The shared file dialog: answers the queued names (none: cancel) and records the requests.
struct Picks : IFileDialogRunner {
    std::optional<QString> Run(QWidget *, const TFileDialogRequest &request) override
    {
        // Recorded before the check for an answer, so a cancelled dialog counts as a request too.
        requests.push_back(request);
        if (answers.isEmpty())
            return std::nullopt;
        // Names are used up in the order they were queued, one for each dialog.
        return answers.takeFirst();
    }
    std::vector<TFileDialogRequest> requests;
    QStringList answers;
};

// A converter writing a white 6 x 4 image with one black pixel at (1, 1), or
// returning `code`; it records what it was given and can be held until released.
struct StubConverter {
    int code = 0;
    // These offsets end up in the layer name: 3 and -7 give "X3Y-7".
    std::int32_t offsetX = 3, offsetY = -7;
    // Atomic because the test thread reads or sets these while a conversion runs on another
    // thread. The plain fields around them may only be touched while no conversion runs.
    std::atomic<double> dpi{0};
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};
    TExcellonOptions excellon;

    // Blocks the converting thread while hold is set. The limit of 5 s lets a test that never
    // releases it still end, and it is shorter than the 8 s of waitIdle().
    void wait()
    {
        QElapsedTimer t;
        t.start();
        while (hold && t.elapsed() < 5000)
            QThread::msleep(5);
    }
    int write(const QString &out, std::int32_t *ox, std::int32_t *oy)
    {
        // Counted before the wait, so a held conversion is already included.
        ++calls;
        wait();
        // A failure leaves without writing a file or setting the offsets.
        if (code != 0)
            return code;
        // In this format index 1 is white and index 0 is black, hence fill(1) for the ground and 0
        // for the one pixel.
        QImage img(6, 4, QImage::Format_Mono);
        img.fill(1);
        img.setPixel(1, 1, 0);
        // The format is named so that it does not depend on the extension of the output path.
        img.save(out, "BMP");
        *ox = offsetX;
        *oy = offsetY;
        return 0;
    }
    // The callbacks keep a pointer to this stub, so it has to outlive every window that holds
    // them.
    TLayerConverter converter()
    {
        TLayerConverter c;
        c.Gerber = [this](double d, const QString &out, const QString &, std::int32_t *ox, std::int32_t *oy) {
            dpi = d;
            return write(out, ox, oy);
        };
        c.Excellon = [this](double d, const TExcellonOptions &o, const QString &out, const QString &,
                            std::int32_t *n, std::int32_t *ox, std::int32_t *oy) {
            dpi = d;
            // Kept so that a test can compare it with the window's fields. The hole count handed
            // back beside it is a fixed 17, whatever the file holds.
            excellon = o;
            *n = 17;
            return write(out, ox, oy);
        };
        return c;
    }
};

// Gives each test its own window over a temporary program folder, with the dialogs, the log and
// the converter replaced. A test clicks an import button, pumps events with waitIdle() and then
// looks at the layers and the log lines.
class ImportWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(TTranslation::Instance().LoadBuiltIn()); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before the window is built, so that the window never sees the real program folder.
        SetProgramFolderOverride(dir.path());
        WorkMode = 1;
        SetMessageDialog(&answers);
        SetFileDialogRunner(&picks);
        // The expected log lines and dialog titles are the texts of this language; TearDown() goes
        // back to 1.
        TTranslation::Instance().SetActiveLanguage(2);
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<QuietShell>();
        hooks.translation = std::make_shared<TableTexts>();
        hooks.dialogs = logs;
        hooks.print = std::make_shared<TPrintBinding>();
        form = std::make_unique<TForm1>(hooks);
        import().Converter = stub.converter();
        import().GerbvPath.clear();
        // Saved before the replacement below, which only counts its calls. The test for the
        // centred dialog runs the saved one.
        excellonOptions = import().ShowExcellonOptions; // the program's own
        import().ShowExcellonOptions = [this] { ++optionsShown;
};
gerber = path("top.gbr");
// These are 14 bytes, and 14 / 1024 = 0.0137, which the log shows as "0.01 KB".
writeFile(gerber, "G04 top*\nM02*\n");
dpiEdit().setText("2400");
} // namespace
void TearDown() override
{
    // The window goes first. It holds callbacks into stub, which is declared after form and would
    // otherwise be destroyed before it. The global dialogs and the folder also stay in place until
    // it is gone.
    form.reset();
    TTranslation::Instance().SetActiveLanguage(1);
    SetMessageDialog(nullptr);
    SetFileDialogRunner(nullptr);
    SetProgramFolderOverride(QString());
    WorkMode = -1;
}

TImportArea &import()
{
    return *ImportAreaOf(*form);
}
TLayerModel &layers()
{
    return form->IEVLayers->Layers();
}
QLineEdit &dpiEdit()
{
    return *form->Control<QLineEdit>("EGerberDPI");
}
QCheckBox &box(const char *name)
{
    return *form->Control<QCheckBox>(name);
}
QString path(const QString &name) const
{
    return QDir(dir.path()).filePath(name);
}
// Replaces whatever the file held. The file is closed on return, which a script needs before it
// can be started. A failed ASSERT leaves only this helper, and the test goes on.
static void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
void click(const char *button, const QString &file)
{
    // Queued before the click, because the file dialog is answered while click() is still running.
    picks.answers << file;
    form->Control<QPushButton>(button)->click();
}
// Pumps events on the test thread until no import is running, since a result can reach the window
// only through its event loop. A timeout fails the test but does not stop it: the ASSERT returns
// from this helper alone.
void waitIdle()
{
    QElapsedTimer t;
    t.start();
    while (import().Running() > 0 && t.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more round for events that were posted as the last import ended.
    QCoreApplication::processEvents();
    ASSERT_EQ(import().Running(), 0);
}
// True when an import has left no temporary file behind. A folder that does not exist counts as
// empty as well.
bool tempEmpty() const
{
    return QDir(TempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
}
// A fake gerbv that copies `png` to the path after -o (or sleeps).
QString fakeGerbv(const QString &png, bool sleep = false)
{
    const QString file = path(sleep ? "sleepy-gerbv" : "fake-gerbv");
    QByteArray script = "#!/bin/sh\n";
    // exec puts sleep in the place of the shell, so killing the started process ends the sleep
    // itself and leaves no child behind.
    if (sleep)
        script += "exec sleep 30\n";
    // The loop remembers the previous argument and takes the one that follows -o as the output.
    // With an empty png the copy is skipped and the script still exits with 0: a gerbv that
    // reports success and writes nothing.
    script += "out=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
              "[ -n '" +
              png.toUtf8() + "' ] && cp '" + png.toUtf8() + "' \"$out\"\nexit 0\n";
    writeFile(file, script);
    // The script needs the execute bit to be started. Write permission stays because a later call
    // with another png overwrites the same file.
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file;
}
// Saves a white picture with one black pixel in the top left corner; at 1 x 1 that pixel is the
// whole picture. It checks with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString pngOf(const char *name, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    const QString file = path(name);
    EXPECT_TRUE(img.save(file));
    return file;
}

// Declared first and so destroyed last, after everything that may use files in it.
QTemporaryDir dir;
Answers answers;
std::shared_ptr<LogLines> logs = std::make_shared<LogLines>();
std::unique_ptr<TForm1> form;
StubConverter stub;
Picks picks;
int optionsShown = 0;
std::function<void()> excellonOptions;
QString gerber;
}
;

} // namespace

TEST_F(ImportWindow, GerberSuccessAddsANamedLayerWithThePartsLogLines)
{
    click("BGerberImport", gerber);
    EXPECT_EQ(layers().Count(), 2); // the empty target exists at once
    waitIdle();
    // The whole list is compared, so an added, missing or reordered line fails here.
    EXPECT_EQ(logs->lines,
              (QStringList{"Importing Gerber file...", "-----", "File: top.gbr", "Resolution: 2400 DPI",
                           "Starting background conversion...", "Source file size: 0.01 KB",
                           "Processing image...", "Image dimensions:", "  Width: 6 pixels",
                           "  Height: 4 pixels", "Converting to monochrome...",
                           "Gerber layer import completed successfully!", "-----", "Done."}));
    ASSERT_EQ(layers().Count(), 2);
    const TLayer &l = layers().Layer(1);
    // The name carries the converter's offsets and, after the #, the full path of the source file.
    EXPECT_EQ(l.Name, "VNX3Y-7#" + gerber);
    // The stub writes one bit per pixel; the layer holds the image as 8-bit gray.
    EXPECT_EQ(l.Image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(l.Image.pixelColor(1, 1), QColor(0, 0, 0));
    // Two layers but one list entry: layer 0 is there before any import and is not listed, so row
    // 0 stands for layer 1.
    EXPECT_EQ(form->ListBoxImageLayers->count(), 1);
    EXPECT_EQ(form->ListBoxImageLayers->currentRow(), 0);
    EXPECT_TRUE(logs->closeEnabled);
    EXPECT_TRUE(tempEmpty());
}

// Runs all cases in one window, one after the other, so each failure must also leave the window
// ready for the next import.
TEST_F(ImportWindow, EveryFailureLogsItsLineAndLeavesNoLayerNorFile)
{
    const QString onePixel = pngOf("one.png", QSize(1, 1));
    struct Case {
        const char *name;
        int code;  // the stub converter's result
        int gerbv; // 0 plotvek, 1 gerbv mode without gerbv, 2 gerbv that writes nothing, 3 a 1 x 1 PNG
        const char *dpi;
        const char *line;
    };
    const Case cases[] = {
        {"processing error", 3, 0, "2400", "Conversion error! Gerber processing error"},
        {"unknown", 9999, 0, "2400", "Conversion error! Unknown error"},
        {"outside the table", 42, 0, "2400", "Conversion error! Unknown error #42"},
        {"no gerbv", 0, 1, "2400", "Error: gerbv not found"},
        {"no png", 0, 2, "2400", "Error: Failed to generate PNG with gerbv"},
        {"empty drawing", 0, 3, "2400", "No image detected (empty or invalid Gerber file)"},
        {"dpi out of bounds", 0, 3, "0", "Conversion error! Invalid parameters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a line of the previous case could satisfy the check of this one.
        logs->lines.clear();
        stub.code = c.code;
        dpiEdit().setText(c.dpi);
        box("CheckBoxUseGerbv").setChecked(c.gerbv != 0);
        import().GerbvPath = c.gerbv == 2   ? fakeGerbv(QString())
                             : c.gerbv == 3 ? fakeGerbv(onePixel)
                                            : QString();
        click("BGerberImport", gerber);
        waitIdle();
        EXPECT_TRUE(logs->lines.contains(c.line)) << logs->lines.join(" | ").toStdString();
        // Makes sure that the start index of mid() below is not negative.
        ASSERT_GE(logs->lines.size(), 2);
        EXPECT_EQ(logs->lines.mid(logs->lines.size() - 2), (QStringList{"-----", "Done."}));
        // The click has added an empty target layer, so a count of 1 means that the failed import
        // removed it again.
        EXPECT_EQ(layers().Count(), 1);
        EXPECT_TRUE(logs->closeEnabled);
        EXPECT_TRUE(tempEmpty());
    }
}

TEST_F(ImportWindow, LaterLayersAlignToLayerOneAndCopyItsMirrorFlags)
{
    click("BGerberImport", gerber);
    waitIdle();
    // Layer 1 mirrored left-right, as the mirror button leaves it.
    TLayerNameInfo base = ParseLayerName(layers().Layer(1).Name);
    EXPECT_FALSE(base.MirrorX); // the first layer copies nothing
    base.MirrorX = true;
    // The mirror flags live in the layer's name, so renaming layer 1 is enough for later imports
    // to see them.
    layers().SetName(1, FormatLayerName(base));

    // Both offsets now differ by 2 from those of layer 1: 5 - 3 and -5 - -7. A placement that
    // ignored them would show.
    stub.offsetX = 5;
    stub.offsetY = -5;
    const QString drill = path("holes.drl");
    writeFile(drill, "M48\nM30\n");
    // The window's fields are the source of the options that the stub records; they are compared
    // further down.
    form->PCB_Border = 2.5;
    form->PCB_DrillDiam = 0.8;
    form->PCB_UniformDrills = true;
    form->PCB_Invert = true;
    logs->lines.clear();
    click("BExcellonImport", drill);
    waitIdle();
    // Once for the drill file; the Gerber import before it did not ask for options.
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(stub.excellon.OptBoarder, 2.5);
    EXPECT_EQ(stub.excellon.UniformDrillDiameter, 0.8);
    EXPECT_TRUE(stub.excellon.UniformDrills && stub.excellon.OptInvertPolarity &&
                stub.excellon.UniformDrillsMillimeters);
    EXPECT_FALSE(stub.excellon.UseMetricFormat);
    EXPECT_TRUE(logs->lines.contains("Hole count: 17"));
    EXPECT_TRUE(logs->lines.contains("Excellon layer import completed successfully!"));
    ASSERT_EQ(layers().Count(), 3);
    const TLayer &l = layers().Layer(2);
    EXPECT_EQ(l.Name, "VNX5Y-5[MX]#" + drill);
    // Flipped left-right: the black pixel of column 1 is now in column 4.
    EXPECT_EQ(l.Image.pixelColor(4, 1), QColor(0, 0, 0));
    EXPECT_EQ(l.Image.pixelColor(1, 1), QColor(255, 255, 255));
    // Mirrored placement against layer 1 (as the layer area places it).
    const TLayer &ref = layers().Layer(1);
    // Mirroring lines up the right edges and turns the sign of the X shift. With equal widths the
    // layer lands 2 to the right of layer 1, where an unmirrored one would land 2 to the left. Y
    // is not mirrored and keeps its usual sign, 2 less than layer 1.
    EXPECT_EQ(l.PosX, ref.PosX + ref.Width - l.Width + (5 - 3));
    EXPECT_EQ(l.PosY, ref.PosY - (-5 - -7));

    // Layer 1's flags changed while a layer converts: the new layer follows them.
    stub.hold = true;
    // The stub holds this conversion, so the renaming below happens after the click and before the
    // result arrives. Flags read at the click would give the wrong image.
    click("BGerberImport", gerber);
    base.MirrorX = false;
    base.MirrorY = true;
    layers().SetName(1, FormatLayerName(base));
    stub.hold = false;
    waitIdle();
    ASSERT_EQ(layers().Count(), 4);
    const TLayer &flipped = layers().Layer(3);
    EXPECT_EQ(ParseLayerName(flipped.Name).MirrorY, true);
    EXPECT_EQ(ParseLayerName(flipped.Name).MirrorX, false);
    EXPECT_EQ(flipped.Image.pixelColor(1, 2), QColor(0, 0, 0)); // row 1 of 4 flipped to row 2
    // Column 4 is white again, so the earlier left-right flip was not applied to this layer.
    EXPECT_EQ(flipped.Image.pixelColor(4, 1), QColor(255, 255, 255));
}

// A resolution that cannot be read falls back to 1024 instead of stopping the import. A "0" is a
// readable number and is refused, as the table of failures shows.
TEST_F(ImportWindow, DpiThatIsNoIntegerGivesBothConverters1024)
{
    dpiEdit().setText("fine");
    click("BGerberImport", gerber);
    waitIdle();
    EXPECT_EQ(stub.dpi.load(), 1024.0);
    EXPECT_TRUE(logs->lines.contains("Resolution: 1024 DPI"));
    // Cleared so that the 1024 checked at the end can only come from the drill import.
    stub.dpi = 0;
    stub.hold = true;
    // The Gerber file serves as a drill file here, since the stub never reads its input.
    click("BExcellonImport", gerber);
    EXPECT_FALSE(logs->closeEnabled); // not while a drill file converts
    stub.hold = false;
    waitIdle();
    EXPECT_TRUE(logs->closeEnabled);
    EXPECT_EQ(stub.dpi.load(), 1024.0);
}

TEST_F(ImportWindow, TwoImportsAtOnceAndATargetDeletedMeanwhile)
{
    // Keeps both conversions open until the first one's target has been removed.
    stub.hold = true;
    const QString second = path("bottom.gbr");
    writeFile(second, "G04 bottom*\nM02*\n");
    click("BGerberImport", gerber);
    click("BGerberImport", second);
    EXPECT_EQ(import().Running(), 2);
    EXPECT_TRUE(logs->closeEnabled); // a Gerber import leaves the log closable
    ASSERT_EQ(layers().Count(), 3);
    // This moves the second import's target from index 2 to 1, so a result has to find its layer
    // by something other than the index it had at the click.
    layers().RemoveLayer(1); // the first import's target
    const int before = layers().Count();
    stub.hold = false;
    waitIdle();
    // Both conversions ran to their end; the first result was dropped afterwards.
    EXPECT_EQ(stub.calls.load(), 2);
    EXPECT_EQ(layers().Count(), before);
    ASSERT_EQ(layers().Count(), 2);
    EXPECT_EQ(ParseLayerName(layers().Layer(1).Name).FullName, second);
    EXPECT_TRUE(logs->lines.contains(
        QStringLiteral("The layer for %1 was deleted during the conversion; the result is dropped.")
            .arg(gerber)));
    EXPECT_TRUE(tempEmpty());
}

// Stops the workers while the fake gerbv sleeps for 30 s.
TEST_F(ImportWindow, ClosingTheWindowKillsGerbvAndAddsNothing)
{
    import().GerbvPath = fakeGerbv(QString(), true);
    box("CheckBoxUseGerbv").setChecked(true);
    click("BGerberImport", gerber);
    // Gives the script time to start, so that there is a process to kill.
    QThread::msleep(100);
    QElapsedTimer t;
    t.start();
    form->Hooks().print->StopWorkers(*form);
    // Far below the 30 s of the sleep, so the process was ended and not waited for.
    EXPECT_LT(t.elapsed(), 4000);
    // Checked before any event is pumped: StopWorkers() itself has to bring the count to 0.
    EXPECT_EQ(import().Running(), 0);
    // A result that was still queued would be delivered here and would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(layers().Count(), 1);
    EXPECT_FALSE(logs->lines.contains("Done."));
    EXPECT_TRUE(tempEmpty());
}

// No name is queued, so each dialog is cancelled. The file is asked for first: neither the log nor
// the drill options may appear without one.
TEST_F(ImportWindow, CancelInTheDialogDoesNothing)
{
    for (const char *button : {"BGerberImport", "BExcellonImport", "BImageImport"})
        form->Control<QPushButton>(button)->click();
    EXPECT_EQ(layers().Count(), 1);
    EXPECT_EQ(logs->shown, 0);
    EXPECT_EQ(optionsShown, 0);
}

TEST_F(ImportWindow, PicturesBecomeDitheredLayers)
{
    // A ramp from black to light gray: column x has the gray x * 4, from 0 to 252.
    QImage ramp(64, 16, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 16; ++y)
            ramp.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    const QString file = path("ramp.png");
    ASSERT_TRUE(ramp.save(file));
    click("BImageImport", file);
    waitIdle();
    EXPECT_EQ(logs->lines,
              (QStringList{"Importing image...", "-----", "File: ramp.png",
                           "Image dimensions:", "  Width: 64 pixels", "  Height: 16 pixels",
                           "Converting to monochrome...", "Centering layer relative to base layer...",
                           "Image import completed successfully!", "-----", "Done."}));
    ASSERT_EQ(layers().Count(), 2);
    const TLayer &l = layers().Layer(1);
    // A picture has no origin of its own, so both offsets are 0.
    EXPECT_EQ(l.Name, "VNX0Y0#" + file);
    int blackLeft = 0, blackRight = 0, other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const int v = l.Image.constScanLine(y)[x];
            other += v != 0 && v != 255;
            (x < 32 ? blackLeft : blackRight) += v == 0;
        }
    EXPECT_EQ(other, 0);
    // The mean gray is 62 on the left and 190 on the right. Dots in proportion to that cover about
    // 76% and 25%, a ratio near 3, so the factor 2 leaves room for the dither pattern.
    EXPECT_GT(blackLeft, 2 * blackRight); // dark on the left, light on the right, in dots

    logs->lines.clear();
    const QString broken = path("broken.png");
    // It starts with the PNG signature and has the right extension, but holds no picture that
    // could be read.
    writeFile(broken, "\x89PNG\r\n\x1a\ngarbage");
    click("BImageImport", broken);
    waitIdle();
    EXPECT_TRUE(logs->lines.contains("Error: unsupported file format!"));
    EXPECT_EQ(layers().Count(), 2);

    // Over the image cap: its own text, not "unsupported".
    logs->lines.clear();
    // The picture that was imported above has 64 * 16 = 1024 pixels, too many for 1000 even at one
    // unit each.
    ImageCapBudgetOverride() = 1000;
    click("BImageImport", file);
    waitIdle();
    // The override is global and would reach later tests. This line is always run, because a
    // failed waitIdle() returns only from itself.
    ImageCapBudgetOverride() = 0;
    EXPECT_TRUE(logs->lines.contains(
        QString::fromUtf8("Error: the image is too large (64 \u00D7 16 pixels) for the available memory!")))
        << logs->lines.join(" | ").toStdString();
    EXPECT_EQ(layers().Count(), 2);
}

TEST_F(ImportWindow, ARefusedCanvasIsNoSuccess)
{
    // The picture fits the image cap, its canvas with the margin does not.
    const QString file = pngOf("small.png", QSize(10, 10));
    // Enough for the picture's 100 pixels, not for the canvas: with the margin it measures 110 x
    // 110, which is 12100 pixels.
    ImageCapBudgetOverride() = 2000;
    click("BImageImport", file);
    waitIdle();
    ImageCapBudgetOverride() = 0;
    EXPECT_TRUE(logs->lines.contains(Format(form->GetTextOrDefault("Layer_canvas_too_large"), {110, 110})))
        << logs->lines.join(" | ").toStdString();
    // The refusal comes late in the import, so the success line must depend on it as well.
    EXPECT_FALSE(logs->lines.contains("Image import completed successfully!"));
    EXPECT_TRUE(logs->closeEnabled);
}

TEST_F(ImportWindow, ExcellonOptionsDialogMirrorsTheWindowFields)
{
    form->PCB_Border = 1.5;
    form->PCB_DrillDiam = 0.6;
    form->PCB_UniformDrills = true;
    TForm7 dialog;
    // The dialog gets pointers to the window's fields and writes through them, so the window has
    // to outlive it.
    dialog.Bind({&form->PCB_Invert, &form->PCB_UniformDrills, &form->PCB_Border, &form->PCB_DrillDiam});
    EXPECT_EQ(dialog.EditBorder->text(), "1.5");
    EXPECT_EQ(dialog.EditUniformDrillDiameter->text(), "0.6");
    EXPECT_TRUE(dialog.CBUniformDrills->isChecked());
    EXPECT_FALSE(dialog.CBInvertPolarity->isChecked());
    // Loading wrote nothing back (the half-loaded controls would have).
    EXPECT_EQ(form->PCB_DrillDiam, 0.6);

    // Each edit reaches the field at once; the dialog is never accepted here.
    dialog.EditUniformDrillDiameter->setText("1.25");
    dialog.CBInvertPolarity->click();
    EXPECT_EQ(form->PCB_DrillDiam, 1.25);
    EXPECT_TRUE(form->PCB_Invert);
    // Text that is no number leaves the field at its last good value, 1.5.
    dialog.EditBorder->setText("x");
    EXPECT_EQ(form->PCB_Border, 1.5);
}

// The options dialog takes its captions (and with them its size) at its first
// show: it is centred with that size.
TEST_F(ImportWindow, ExcellonOptionsDialogOpensCentredOverTheWindow)
{
    zrm::TTranslator::SetActiveLanguage(2); // as the program's windows follow it
    form->show();
    TForm7 dialog;
    dialog.Bind({&form->PCB_Invert, &form->PCB_UniformDrills, &form->PCB_Border, &form->PCB_DrillDiam});
    QRect shown;
    // Queued before the dialog opens, because excellonOptions() returns only once it is closed.
    // The timer then fires in the dialog's own event loop, measures it and accepts it.
    QTimer::singleShot(0, &dialog, [&] {
        QCoreApplication::processEvents(); // what the show left to do
        shown = dialog.frameGeometry();
        dialog.accept();
    });
    excellonOptions();
    EXPECT_EQ(dialog.CBUniformDrills->text(), "One diameter");
    const QRect m = form->frameGeometry();
    // Half of the spare width and height on each side, in whole pixels: a 300 wide dialog over an
    // 800 wide window starts 250 from its left edge. Both sizes include the window frame.
    EXPECT_EQ(shown.topLeft(),
              QPoint(m.left() + (m.width() - shown.width()) / 2, m.top() + (m.height() - shown.height()) / 2))
        << "dialog " << shown.width() << " x " << shown.height();
}

TEST_F(ImportWindow, FocusingOneGerbvOptionClearsTheOther)
{
    const auto focus = [this](const char *name) {
        // The event is sent straight to the box, so the test needs neither a visible window nor
        // the real keyboard focus.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&box(name), &in);
    };
    // The boxes exclude each other when one gets the focus, before it is ticked. Each direction is
    // tried once.
    box("CheckBoxFilterX2").setChecked(true);
    focus("CheckBoxUseGerbv");
    EXPECT_FALSE(box("CheckBoxFilterX2").isChecked());
    box("CheckBoxUseGerbv").setChecked(true);
    focus("CheckBoxFilterX2");
    EXPECT_FALSE(box("CheckBoxUseGerbv").isChecked());
    focus("CheckBoxFilterX2"); // focusing the one that is set keeps it
    box("CheckBoxFilterX2").setChecked(true);
    focus("CheckBoxFilterX2");
    EXPECT_TRUE(box("CheckBoxFilterX2").isChecked());
}

// Uses the real converter on a copper layer and the drill file of the same board. Both files share
// one origin, which the two layers must keep although their images differ in size.
TEST_F(ImportWindow, RealGerberAndDrillPairLandAlignedToThePixel)
{
    import().Converter = TLayerConverter::Plotvek();
    const QString board = QStringLiteral(ZRM_FIXTURES_DIR "/gerber/boards/eagle-newer/");
    dpiEdit().setText("300");
    click("BGerberImport", board + "copper_top.gbr");
    waitIdle();
    click("BExcellonImport", board + "drills.xln");
    waitIdle();
    ASSERT_EQ(layers().Count(), 3) << logs->lines.join(" | ").toStdString();
    const TLayerNameInfo top = ParseLayerName(layers().Layer(1).Name);
    const TLayerNameInfo holes = ParseLayerName(layers().Layer(2).Name);
    const TLayer &a = layers().Layer(1);
    const TLayer &b = layers().Layer(2);
    // The files' origin falls on one canvas pixel.
    EXPECT_EQ(a.PosX + top.OffsetX, b.PosX + holes.OffsetX);
    EXPECT_EQ(a.PosY + top.OffsetY, b.PosY + holes.OffsetY);
    // An image of almost no size could meet the checks above by chance.
    EXPECT_GT(a.Width, 100);
    EXPECT_TRUE(tempEmpty());
}

TEST_F(ImportWindow, FilesComeFromTheSharedOpenDialogThatStartsInTheLastFilesFolder)
{
    TFileDialog &open = PrintBindingOf(*form)->FileDialogs().OpenDialog1;
    QDir(dir.path()).mkpath("boards");
    // The shared dialog's FileName decides the starting folder, whatever kind of file it names.
    open.FileName = path("boards/last.zrm"); // the last file opened, a project say
    click("BGerberImport", gerber);
    waitIdle();
    ASSERT_EQ(picks.requests.size(), 1u);
    const TFileDialogRequest &gerberRequest = picks.requests[0];
    EXPECT_FALSE(gerberRequest.Save);
    EXPECT_EQ(gerberRequest.Title, "Open Gerber file");
    EXPECT_EQ(gerberRequest.Filter,
              "Gerber Files (*.gbr;*.gtl;*.gbl;*.gts;*.gbs)|*.gbr;*.gtl;*.gbl;*.gts;*.gbs|All files (*.*)|*.*");
    // The filter text pairs captions and patterns with "|". The Qt form puts the patterns in
    // brackets, parted by spaces, and turns *.* into *.
    EXPECT_EQ(NameFiltersFromText(gerberRequest.Filter),
              (QStringList{"Gerber Files (*.gbr *.gtl *.gbl *.gts *.gbs)", "All files (*)"}));
    EXPECT_EQ(gerberRequest.Folder, path("boards"));
    EXPECT_EQ(open.FileName, gerber); // kept as Pth_LastOpenFile

    // The next import starts where the last one came from. A drill file named
    // without an extension is that file, not one with ".drl" added.
    const QString drill = path("DRILL");
    writeFile(drill, "M48\nM30\n");
    click("BExcellonImport", drill);
    waitIdle();
    ASSERT_EQ(picks.requests.size(), 2u);
    EXPECT_EQ(picks.requests[1].Title, "Open Excellon file");
    EXPECT_EQ(picks.requests[1].DefaultExt, "drl");
    // The Gerber file lay directly in the temporary folder, so the start has moved there from
    // "boards".
    EXPECT_EQ(picks.requests[1].Folder, dir.path());
    EXPECT_EQ(open.FileName, drill);
    ASSERT_EQ(layers().Count(), 3);
    EXPECT_EQ(ParseLayerName(layers().Layer(2).Name).FullName, drill);

    // Cancelled: the last file stays.
    form->Control<QPushButton>("BImageImport")->click();
    // The cancelled dialog is recorded too, so the third request can be checked though no import
    // followed.
    ASSERT_EQ(picks.requests.size(), 3u);
    EXPECT_EQ(picks.requests[2].Title, "Open image");
    EXPECT_EQ(picks.requests[2].Folder, dir.path());
    EXPECT_EQ(open.FileName, drill);
    EXPECT_EQ(layers().Count(), 3);
}

TEST_F(ImportWindow, WhatTheConverterAssumedIsLoggedAfterTheHoleCount)
{
    import().Converter = TLayerConverter::Plotvek();
    dpiEdit().setText("300");
    const QString drill = path("holes.drl");
    // The header gives the unit and the zeros but not the digits. Read as 2.4, X2500 is 0.25 inch
    // and X5000 is 0.5 inch. The two coordinate lines are the two holes of the count.
    writeFile(drill, "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX2500Y5000\nX5000Y5000\nM30\n");
    click("BExcellonImport", drill);
    waitIdle();
    const QString line = "Converter warning: digit format not stated; read as 2.4 inch";
    const int at = int(logs->lines.indexOf(line));
    // Rules out both a missing line (-1) and index 0, for which the line before it would not
    // exist.
    ASSERT_GT(at, 0) << logs->lines.join(" | ").toStdString();
    EXPECT_EQ(logs->lines[at - 1], "Hole count: 2");
    EXPECT_EQ(logs->lines.count(line), 1);
    EXPECT_TRUE(logs->lines.contains("Excellon layer import completed successfully!"));

    // A file that states its digits: no warning line.
    logs->lines.clear();
    // Here 00.0000 states two digits before and four after the point, so nothing is left to
    // assume.
    writeFile(drill, "M48\nINCH,TZ,00.0000\nT1C0.05\n%\nT1\nX2500Y5000\nM30\n");
    click("BExcellonImport", drill);
    waitIdle();
    EXPECT_TRUE(logs->lines.filter("Converter warning").isEmpty()) << logs->lines.join(" | ").toStdString();
    EXPECT_TRUE(logs->lines.contains("Excellon layer import completed successfully!"));
}
