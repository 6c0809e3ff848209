// The camera sight in the window, over a scripted local camera: the sight
// controls and settings_sight.ini, the sight picture with its path, the drawn
// circle sight, the training crosses of "Sight 2", the detection boxes, and that
// frames do not redraw the sight. Also the drawn layer's pixels on small images.
#include "../vision/FakeCapture.h"
#include "CameraTestKit.h"
#include "AppPaths.h"
#include "CameraSight.h"
#include "FakeCamServer.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "LayeredView.h"
#include "TranslatorHooks.h"
#include "Unit1.h"
#include <cstdlib>
#include "Unit1Settings.h"
#include "Unit1Sight.h"
#include "Unit1Vision.h"
#include "WorkMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using zrm_test::FastClock;
using zrm_test::WaitUntil;
using zrm_test::SolidImage;

using zrm::test::Mode;
using zrm::test::TFakeCapture;

// Ignores message boxes, since a modal one would hold up the test.
struct Shell : zrm::TShellHooks {
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
};

// Pixels of the drawn layer with some alpha.
int inked(const QImage &layer, const QRect &area)
{
    int n = 0;
    // The area is cut to the layer, so a test may name a rectangle that reaches over the edge; one
    // wholly outside counts 0. QRect::bottom() and right() are the last row and column inside,
    // hence the <=.
    for (int y = std::max(0, area.top()); y <= std::min(layer.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(layer.width() - 1, area.right()); ++x)
            n += qAlpha(layer.pixel(x, y)) > 0;
    return n;
}

// Answers a file dialog at once with the path set by the test; until one is set the answer is an
// empty optional.
struct FakeDialog : zrm::IFileDialogRunner {
    std::optional<QString> Run(QWidget *, const zrm::TFileDialogRequest &) override { return answer; }
    std::optional<QString> answer;
};

// Builds the window around a scripted local camera, with its settings in a temporary program
// folder. A test calls start(), then runVideo() if it needs layers of the frame's size, works the
// controls and reads the pixels of the view: layer 0 is the frame, 1 the sight picture, 2 the
// drawn sight.
class CameraSight : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 2;
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        // The window goes before the server and the folder override it was started with.
        form.reset();
        server.Stop();
        zrm::SetFileDialogRunner(nullptr);
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    QString sightFile() const { return dir.filePath("settings/settings_sight.ini"); }
    // Call this before start(): the window reads the sight file while it comes up, and writes it
    // back completed.
    void writeSightFile(const QByteArray &bytes)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(sightFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The window in local mode with one camera (640 x 480 first), shown.
    TForm1 &start(const QString &sightPath = QString())
    {
        // A window left from an earlier call goes before the settings are rewritten.
        form.reset();
        QDir().mkpath(dir.filePath("settings"));
        zrm::IniFile ini(dir.filePath("settings/setting.ini"));
        // Selects the local capture instead of the camera server. The vertical flip is off, so the
        // pixel positions in the tests count from the top as they are pushed.
        ini.WriteBool("Camera", "Cam_UsePythonBridge", false);
        ini.WriteBool("Camera", "Cam_FlipV", false);
        ini.WriteInteger("Camera", "Cam_DeviceIndex", 0);
        ini.WriteInteger("Camera", "Cam_ResolutionIndex", 0);
        ini.WriteString("Camera", "Cam_SightImagePath", sightPath);
        EXPECT_TRUE(ini.Save());
        capture = nullptr;
        vision = std::make_shared<zrm::TVisionBinding>(std::make_shared<FastClock>(), [this] {
            auto c = std::make_unique<TFakeCapture>();
            // The binding owns the capture. This raw pointer lets the test script it and is good
            // for as long as the binding keeps the object.
            capture = c.get();
            return c;
        });
        vision->SetServerPort(server.Port());
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<Shell>();
        hooks.vision = vision;
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        hooks.translation = std::make_shared<zrm::TTranslationBinding>();
        form = std::make_unique<TForm1>(hooks);
        // The factory has to have run inside the window's constructor, otherwise capture would
        // still be null here. The inputs are filled in before show(), so the shown window finds
        // the camera.
        capture->inputs = {{"USB Camera", {Mode(640, 480), Mode(320, 240)}}};
        form->show();
        return *form;
    }
    void runVideo(int w = 640, int h = 480)
    {
        auto *box = form->Control<QCheckBox>("CBVideoStartStop");
        // setChecked does not emit clicked, so the signal that starts the video is sent by hand.
        box->setChecked(true);
        emit box->clicked(true);
        ASSERT_TRUE(capture->running);
        capture->Push(SolidImage(w, h, Qt::darkGreen));
        // Frames arrive through the event loop, so the helper waits until the frame is in layer 0,
        // the overlay is gone and layer 2 has the same size. The tests read layer 2 by frame
        // coordinates and need all three. A failed assertion leaves just this helper, not the
        // test.
        ASSERT_TRUE(WaitUntil([&] {
            return view().Layer(0).Image.size() == QSize(w, h) && !vision->State().OverlayShown &&
                   view().Layer(2).Image.size() == QSize(w, h);
        }));
    }
    void click(QCheckBox *box, bool on) { TForm1::SetCheckedRunClick(box, on); }
    QSlider *slider(const char *name) { return form->Control<QSlider>(QString::fromLatin1(name)); }
    QString label(const char *name) { return form->Control<QLabel>(QString::fromLatin1(name))->text(); }
    zrm::TLayeredView &view() { return *form->IEVCamera; }
    // Returns a reference to the view's own image, not a copy, so a test can keep it and see later
    // draws through it.
    const QImage &layer2() { return view().Layer(2).Image; }
    zrm::TSightBinding &sight() { return vision->Sight(); }

    QTemporaryDir dir;
    zrm::fake::TFakeCamServer server;
    std::shared_ptr<zrm::TVisionBinding> vision;
    TFakeCapture *capture = nullptr;
    std::unique_ptr<TForm1> form;
};

TEST_F(CameraSight, FreshStartWritesTheCompleteFileAndShowsTheDefaults)
{
    // There is no sight file yet, so both the file and the controls must come from the defaults.
    start();
    zrm::IniFile ini(sightFile());
    // The colours are stored as decimal numbers: 12632256 is 192 in every channel, the silver of
    // the outer cross and the circles, and 8421504 is 128 in every channel, the grey of the inner
    // one.
    EXPECT_EQ(ini.ToBytes(),
              QByteArray("[Main]\r\nShowSight=0\r\nOpacity=150\r\n[Cross]\r\nThickOut=3\r\nThickIn=1\r\n"
                         "ColorOut=12632256\r\nColorIn=8421504\r\n[Circles]\r\nThickness=2\r\n"
                         "Distance=50\r\nFirstRad=21\r\nCount=7\r\nColor=12632256\r\n"));
    // The limits are checked with the values because a stored number is clamped to them. The
    // opacity label is a share of 255: 150 / 255 = 58.8, shown as 59%.
    const struct {
        const char *slider;
        int min, max, value;
        const char *label, *text;
    } cases[] = {
        {"TBVideoSghtThickness", 0, 10, 2, "LbVideoSghtThickness", "2 px"},
        {"TBVideoSghtDistance", 5, 200, 50, "LbVideoSghtDistance", "50 px"},
        {"TBVideoSghtFirstRad", 1, 500, 21, "LbVideoSghtFirstRad", "21 px"},
        {"TBVideoSghtCount", 0, 20, 7, "LbVideoSghtCount", "7"},
        {"TBVideoCrssThickOut", 0, 10, 3, "LbVideoCrssThickOut", "3 px"},
        {"TBVideoCrssThickIn", 0, 10, 1, "LbVideoCrssThickIn", "1 px"},
        {"TBVideoSghtOpacity", 0, 255, 150, "LbVideoSghtOpacity", "59%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slider);
        EXPECT_EQ(slider(c.slider)->minimum(), c.min);
        EXPECT_EQ(slider(c.slider)->maximum(), c.max);
        EXPECT_EQ(slider(c.slider)->value(), c.value);
        EXPECT_EQ(label(c.label), c.text);
    }
    // Opacity labels follow the slider.
    for (const auto &[value, text] : {std::pair{255, "100%"}, std::pair{1, "0%"}}) {
        // The two ends of the label: 255 gives 100%, and 1 / 255 = 0.4% is shown as 0% although
        // the sight is not fully transparent.
        slider("TBVideoSghtOpacity")->setValue(value);
        EXPECT_EQ(label("LbVideoSghtOpacity"), text);
    }
    // Every change is saved.
    EXPECT_EQ(zrm::IniFile(sightFile()).ReadInteger("Main", "Opacity"), 1);
}

TEST_F(CameraSight, StoredValuesAreClampedWrittenBackAndCustomColoursKept)
{
    // A partial file: one count above the limit of 20, one colour outside the list, one colour
    // from it, and the other keys missing.
    writeSightFile("[Circles]\r\nCount=50\r\nColor=1193046\r\n[Cross]\r\nColorOut=255\r\n");
    start();
    EXPECT_EQ(slider("TBVideoSghtCount")->value(), 20);
    const zrm::IniFile ini(sightFile());
    EXPECT_EQ(ini.ReadInteger("Circles", "Count"), 20);
    EXPECT_EQ(ini.ReadInteger("Main", "Opacity"), 150);      // the missing keys are added
    EXPECT_EQ(ini.ReadInteger("Circles", "Color"), 1193046); // 0x123456: a custom entry
    EXPECT_EQ(ini.ReadInteger("Cross", "ColorOut"), 255);
    auto *color = form->Control<QComboBox>("CBVideoSghtColor");
    // A colour that is not in the list gets one additional entry at the end, which is selected.
    // Without it the stored value would be replaced by a listed one at the next save.
    EXPECT_EQ(color->currentIndex(), color->count() - 1);
    EXPECT_EQ(color->count(), int(zrm::SightColorList().size()) + 1);
    EXPECT_EQ(form->Control<QComboBox>("CBVideoCrssColorOut")->currentText(),
              form->GetTextOrDefault("Color_Red"));
    // The custom colour also has to come back from the controls, since these settings are what
    // gets drawn.
    EXPECT_EQ(sight().ControlSettings(*form).Color, 0x123456u);
}

// A colour drawn through a premultiplied path comes back within one step per
// channel (the rounding of the unpremultiply depends on the CPU's code path);
// the alpha is exact.
::testing::AssertionResult NearColor(QRgb got, const QColor &want)
{
    // QColor's constructor from a QRgb ignores the alpha, so fromRgba is used to keep it for the
    // comparison.
    const QColor g = QColor::fromRgba(got);
    if (g.alpha() == want.alpha() && std::abs(g.red() - want.red()) <= 1 &&
        std::abs(g.green() - want.green()) <= 1 && std::abs(g.blue() - want.blue()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << g.name(QColor::HexArgb).toStdString() << " is not "
                                         << want.name(QColor::HexArgb).toStdString();
}

TEST_F(CameraSight, CirclesAndCrosshairsFollowTheControlsAndNotTheFrames)
{
    start();
    runVideo();
    EXPECT_FALSE(view().Layer(2).Visible); // no sight, no detections
    click(form->Control<QCheckBox>("CBShowSight"), true);
    ASSERT_TRUE(view().Layer(2).Visible);
    // Held as a reference, so each slider change below shows up in l without fetching the layer
    // again.
    const QImage &l = layer2();
    ASSERT_EQ(l.format(), QImage::Format_ARGB32);
    // Crosshair 2 (grey, 1 px) lies over crosshair 1 (silver, 3 px) on the centre row.
    EXPECT_TRUE(NearColor(l.pixel(5, 240), QColor(128, 128, 128, 150)));
    // The outer cross is 3 px wide and covers rows 239 to 241; the inner one covers row 240. The
    // alpha is 150 in both places, so lines that overlap replace each other and do not add up.
    // Column 5 lies far outside the circles.
    EXPECT_EQ(QColor::fromRgba(l.pixel(5, 239)), QColor(192, 192, 192, 150));
    EXPECT_EQ(qAlpha(l.pixel(5, 243)), 0);
    // The largest circle (321) reaches from x = 160 to 480 on the centre column's row.
    slider("TBVideoCrssThickOut")->setValue(0);
    // With both crosshairs at 0 the centre row holds nothing but circle lines, so the ends of the
    // largest circle can be found by exact pixels.
    slider("TBVideoCrssThickIn")->setValue(0);
    slider("TBVideoSghtThickness")->setValue(1);
    EXPECT_EQ(inked(l, QRect(0, 240, 160, 1)), 0);
    // The size is 21 + 6 * 50 = 321 for the seventh circle, and it counts as a diameter: from 160
    // to 480 are 321 pixels around the centre 320.
    EXPECT_EQ(QColor::fromRgba(l.pixel(160, 240)), QColor(192, 192, 192, 150));
    EXPECT_EQ(QColor::fromRgba(l.pixel(480, 240)), QColor(192, 192, 192, 150));
    EXPECT_EQ(inked(l, QRect(481, 240, 159, 1)), 0);
    slider("TBVideoSghtCount")->setValue(0);
    // No circles and no crosshairs leave an empty layer; a count of 0 is a valid setting and is
    // saved as such.
    EXPECT_EQ(inked(l, l.rect()), 0);
    EXPECT_EQ(zrm::IniFile(sightFile()).ReadInteger("Circles", "Count"), 0);

    // Frames replace layer 0 only.
    const int draws = sight().LayerDraws();
    for (QColor c : {Qt::red, Qt::blue, Qt::yellow}) {
        capture->Push(SolidImage(640, 480, c));
        // Waiting for each colour in layer 0 makes sure that the frame was really shown before the
        // counter is compared.
        ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.pixelColor(3, 3) == c; }));
    }
    EXPECT_EQ(sight().LayerDraws(), draws);
    // Unchecking hides the layer.
    click(form->Control<QCheckBox>("CBShowSight"), false);
    EXPECT_FALSE(view().Layer(2).Visible);
}

TEST_F(CameraSight, SightTwoSwitchesTheDetectionTimerAndShowsTheTrainingCrosses)
{
    start();
    runVideo();
    // setChecked runs no click handler, so the timer is started by hand to give Sight 2 something
    // to stop.
    form->chkCVUseNeural->setChecked(true);
    form->TimerHoleAI->start();
    click(form->CBUseCustomSight2, true);
    EXPECT_FALSE(form->TimerHoleAI->isActive());
    // While the video runs, the next frame reloads the sight.
    EXPECT_TRUE(form->FSightNeedsReload);
    const int draws = sight().LayerDraws();
    capture->Push(SolidImage(640, 480, Qt::gray));
    // The click only marks the sight for reloading, so the crosses appear with the frame pushed
    // after it. The draw counter tells when that has happened.
    ASSERT_TRUE(WaitUntil([&] { return sight().LayerDraws() > draws; }));
    // Crosses at (595, 34) and (45, 446) on 640 x 480, lime at the alpha 150.
    const zrm::TTrainLayout t = zrm::TrainLayout(640, 480);
    EXPECT_EQ(t.P1, QPoint(595, 34));
    // Looks 20 px out from each centre, along the horizontal arm of the first cross and up the
    // vertical arm of the second, where no text lies.
    EXPECT_EQ(QColor::fromRgba(layer2().pixel(595 + 20, 34)), QColor(0, 255, 0, 150));
    EXPECT_EQ(QColor::fromRgba(layer2().pixel(45, 446 - 20)), QColor(0, 255, 0, 150));
    // Text 1 ends 10 px left of the cross, below it; text 2 right of the other cross, above it.
    EXPECT_GT(inked(layer2(), QRect(595 - 200, 34 + 35, 190, t.TextHeight)), 0);
    // From 586 to 634 nothing may be drawn at the height of the text, which shows that the text
    // ends left of the cross and does not run under it.
    EXPECT_EQ(inked(layer2(), QRect(595 - 9, 34 + 35, 9 + 40, t.TextHeight)), 0);
    EXPECT_GT(inked(layer2(), QRect(45 + 10, 446 - 30 - t.TextHeight, 200, t.TextHeight)), 0);

    // A sight control changed under Sight 2 draws the circle sight.
    click(form->Control<QCheckBox>("CBShowSight"), true);
    // The training crosses must be gone: the layer shows one kind of sight at a time, and the last
    // control used decides which.
    EXPECT_EQ(qAlpha(layer2().pixel(595 + 20, 34)), 0);
    EXPECT_GT(inked(layer2(), QRect(0, 239, 640, 3)), 600); // the crosshair row
    // Unchecked: the timer runs again because the neural search is on; off when it is not.
    click(form->CBUseCustomSight2, false);
    EXPECT_TRUE(form->TimerHoleAI->isActive());
    // The second round has the search off. Leaving Sight 2 must then not start a timer that nobody
    // asked for.
    form->chkCVUseNeural->setChecked(false);
    click(form->CBUseCustomSight2, true);
    click(form->CBUseCustomSight2, false);
    EXPECT_FALSE(form->TimerHoleAI->isActive());
}

TEST_F(CameraSight, TheTrainingCrossesCaptionsFollowALanguageSwitch)
{
    start();
    runVideo();
    click(form->CBUseCustomSight2, true);
    const int draws = sight().LayerDraws();
    capture->Push(SolidImage(640, 480, Qt::gray));
    ASSERT_TRUE(WaitUntil([&] { return sight().LayerDraws() > draws; }));
    // Draws the expected layer with the same function and the given captions, so the whole image
    // can be compared without depending on the fonts of the machine.
    auto crosses = [](const char *one, const char *two) {
        QImage expected(640, 480, QImage::Format_ARGB32);
        expected.fill(Qt::transparent);
        zrm::DrawTrainCrosses(expected, QString::fromUtf8(one), QString::fromUtf8(two));
        return expected;
    };
    // The second language comes first, so the way back to the first one is checked too.
    for (int language : {2, 1}) {
        form->ComboBoxLang->setCurrentIndex(language - 1);
        emit form->ComboBoxLang->activated(language - 1);
        const QImage expected =
            language == 2 ? crosses("Position 1", "Position 2") : crosses("Позиция 1", "Позиция 2");
        // No frame is pushed after the switch, so the language change itself has to redraw the
        // captions.
        EXPECT_EQ(layer2(), expected) << "language " << language;
        EXPECT_TRUE(view().Layer(2).Visible) << "language " << language;
    }
}

TEST_F(CameraSight, DetectionBoxesShowOnlyWithTheNeuralSearch)
{
    start();
    runVideo();
    zrm::TVisionState &state = vision->State();
    // A record holds the centre, the size and the confidence, with the height counted from the
    // bottom edge. This box spans 80 to 120 across, and its top is at 480 - (380 + 20) = 80.
    state.FDetections[0] = {100, 380, 40, 40, 0.87f}; // top at 480 - 400 = 80
    state.FDetections[1] = {300, 470, 20, 20, 0.5f};  // touches the top edge
    state.FDetections[2] = {500, 100, 20, 20, 0.5f};  // beyond the count
    // The count decides how many records are valid; the third one is filled in to show that
    // entries behind the count are ignored.
    state.FFoundCount = 2;
    form->chkCVUseNeural->setChecked(false);
    // The records were set by hand and not by a search, so the redraw has to be called as well.
    sight().DrawSightCircles(*form);
    EXPECT_FALSE(view().Layer(2).Visible); // neither sight nor search

    form->chkCVUseNeural->setChecked(true);
    sight().DrawSightCircles(*form);
    ASSERT_TRUE(view().Layer(2).Visible);
    const QImage &l = layer2();
    EXPECT_EQ(QColor::fromRgba(l.pixel(80, 100)), QColor(0, 255, 0, 150)); // left edge
    EXPECT_EQ(qAlpha(l.pixel(100, 100)), 0);                               // inside
    // Label 1 above box 1 (lime background with red text), label 2 below box 2.
    EXPECT_GT(inked(l, QRect(80, 60, 20, 18)), 0);
    // One pixel of the exact text colour is enough. The search covers the whole label because the
    // position of the strokes depends on the font.
    bool red = false;
    for (int y = 60; y < 80; ++y)
        for (int x = 80; x < 110; ++x)
            red = red || QColor::fromRgba(l.pixel(x, y)) == QColor(255, 0, 0, 150);
    EXPECT_TRUE(red);
    // The second box ends at row 20 and has no room above it, so its label starts below, around
    // row 22.
    EXPECT_GT(inked(l, QRect(290, 22, 20, 10)), 0);
    // The third record would lie at 490 to 510 across and 370 to 390 down, inside this area.
    EXPECT_EQ(inked(l, QRect(480, 360, 40, 40)), 0); // the third record is not drawn
    // The circle sight is drawn with them when shown.
    click(form->Control<QCheckBox>("CBShowSight"), true);
    EXPECT_GT(inked(l, QRect(0, 239, 640, 3)), 600);
    EXPECT_EQ(QColor::fromRgba(l.pixel(80, 100)), QColor(0, 255, 0, 150));
}

TEST_F(CameraSight, SightPictureFromARelativePathInAnotherWorkingFolder)
{
    QDir().mkpath(dir.filePath("sights"));
    // A tenth of the frame size in both directions: the red band in rows 20 to 28 becomes rows 200
    // to 289 when scaled, so it covers the centre (320, 240), while (10, 10) falls on white, which
    // must turn transparent.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 20; y < 29; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("sights/line.png")));
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    // The working folder is moved away from the program folder, so the relative path is found only
    // if it is resolved against the program folder. The backslash in the path has to work on this
    // platform too.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    start(QStringLiteral("sights\\line.png"));
    runVideo();
    // The working folder belongs to the whole process and has to be put back before the temporary
    // one is deleted.
    QDir::setCurrent(before);
    const zrm::TLayer &l1 = view().Layer(1);
    ASSERT_EQ(l1.Image.size(), QSize(640, 480));
    EXPECT_EQ(qAlpha(l1.Image.pixel(10, 10)), 0);
    EXPECT_EQ(l1.Image.pixelColor(320, 240), QColor(Qt::red));
    EXPECT_EQ(form->FLastSightPath, "sights\\line.png");

    // Stopped video: a new path is loaded at once; a file that does not decode empties layer 1.
    auto *box = form->Control<QCheckBox>("CBVideoStartStop");
    TForm1::SetCheckedRunClick(box, false);
    QFile bad(dir.filePath("sights/bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // With the video stopped no frame will come to trigger a reload, so the change of the text has
    // to load the picture by itself.
    form->Control<QLineEdit>("ECameraSight1")->setText("sights/bad.png");
    EXPECT_TRUE(view().Layer(1).Image.isNull());
    // The remembered path is emptied after a failure, so it does not claim that a picture is
    // loaded.
    EXPECT_TRUE(form->FLastSightPath.isEmpty());

    // The browse makes a chosen file relative to the program folder.
    FakeDialog dialog;
    zrm::SetFileDialogRunner(&dialog);
    dialog.answer = dir.filePath("sights/line.png");
    sight().BCameraSight1Click(*form);
    EXPECT_EQ(form->Control<QLineEdit>("ECameraSight1")->text(), "sights/line.png");
    EXPECT_EQ(view().Layer(1).Image.size(), QSize(640, 480));
    // Outside the program folder the path stays absolute. The file does not exist, which does not
    // matter for the text that is entered.
    dialog.answer = elsewhere.filePath("outside.png");
    sight().BCameraSight1Click(*form);
    EXPECT_EQ(form->Control<QLineEdit>("ECameraSight1")->text(), elsewhere.filePath("outside.png"));
}

// Screenshots of the sight, Sight 2 and detection boxes over a board-like frame,
// and the sight controls, in both languages; runs only when ZRM_SCREENSHOT_DIR
// names a folder, on a real X display, e.g. (one line)
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24"
//   build/bin/vision_ui_tests --gtest_filter='CameraSight.Screens'
TEST_F(CameraSight, Screens)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    // The 16:9 shape of the 1280 x 720 board, so the frame picture is scaled by 20 in both
    // directions without distortion.
    QImage cross(64, 36, QImage::Format_RGB32);
    cross.fill(Qt::white);
    {
        // The block ends the painter before the picture is saved; an image should not be used
        // while a painter is still active on it.
        QPainter p(&cross);
        p.setPen(QPen(Qt::yellow, 1));
        p.drawRect(2, 2, 59, 31);
    }
    ASSERT_TRUE(cross.save(dir.filePath("frame.png")));
    start(QStringLiteral("frame.png"));
    form->move(0, 0);
    form->resize(1900, 1040);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->SplitterMain->setSizes({1000, 900});
    form->SplitterRight->setSizes({700, 300});
    QImage board(1280, 720, QImage::Format_RGB888);
    board.fill(QColor(30, 90, 40));
    {
        QPainter p(&board);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 24; ++i) {
            // Three rows of eight rings: number 10, for example, lies at 80 + 2 * 160 = 400 and
            // 120 + 1 * 240 = 360. The detections below are placed on these positions.
            const QPoint c(80 + (i % 8) * 160, 120 + (i / 8) * 240);
            p.setBrush(QColor(200, 160, 80));
            p.drawEllipse(c, 40, 40);
            p.setBrush(Qt::black);
            p.drawEllipse(c, 14, 14);
        }
    }
    auto *box = form->Control<QCheckBox>("CBVideoStartStop");
    TForm1::SetCheckedRunClick(box, true);
    capture->Push(board.mirrored(true, false));
    ASSERT_TRUE(WaitUntil([&] { return view().Layer(0).Image.size() == QSize(1280, 720); }));
    auto shoot = [&](const QString &name) {
        // Gives the window time to repaint, since the capture tool takes what is on the screen and
        // not what the widgets hold.
        QTest::qWait(300);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    for (int lang : {0, 1}) {
        const QString suffix = lang == 0 ? QStringLiteral("ru") : QStringLiteral("en");
        form->ComboBoxLang->setCurrentIndex(lang);
        form->ComboBoxLangChange();
        form->SPTabsMainMenu->setCurrentWidget(form->spSkinTabSheet2);
        form->spSkinPageControl2->setCurrentWidget(form->spSkinTabSheet8);
        click(form->Control<QCheckBox>("CBShowSight"), true);
        shoot("sight-" + suffix);
        click(form->CBUseCustomSight2, true);
        // While the video runs, Sight 2 is drawn with the next frame, so one has to be pushed
        // before the picture is taken.
        capture->Push(board.mirrored(true, false));
        QTest::qWait(200);
        shoot("sight2-" + suffix);
        click(form->CBUseCustomSight2, false);
        form->chkCVUseNeural->setChecked(true);
        zrm::TVisionState &state = vision->State();
        // Heights count from the bottom, so 720 - 120 puts the box on the ring at (80, 120), and
        // the second one lies on the ring at (400, 360).
        state.FDetections[0] = {80, 720 - 120, 90, 90, 0.93f};
        state.FDetections[1] = {400, 720 - 360, 86, 86, 0.71f};
        state.FDetections[2] = {720, 700, 90, 90, 0.55f}; // at the top edge: label below
        state.FFoundCount = 3;
        sight().DrawSightCircles(*form);
        shoot("detections-" + suffix);
        // Put back for the second language, whose first picture has to show the sight without
        // boxes.
        state.FFoundCount = 0;
        form->chkCVUseNeural->setChecked(false);
        click(form->Control<QCheckBox>("CBShowSight"), false);
    }
}

// ---- The drawn layer's pixels ----

TEST(SightLayer, TrainingCrossesOnFullHd)
{
    // The image is left unfilled, so its pixels are undefined until the call clears them; the
    // count over all pixels below would show any remains.
    QImage layer(1920, 1080, QImage::Format_ARGB32);
    zrm::DrawTrainCrosses(layer, "Position 1", "Position 2");
    // The crosses keep their relative place: 1786 of 1920 is about the same share of the width as
    // 595 of 640 in the window test.
    EXPECT_EQ(QColor::fromRgba(layer.pixel(1786, 76)), QColor(0, 255, 0, 150));
    EXPECT_EQ(QColor::fromRgba(layer.pixel(1786 - 30, 76)), QColor(0, 255, 0, 150));
    EXPECT_EQ(qAlpha(layer.pixel(1786 - 32, 76)), 0);
    // Lines end before their end point, as the system's lines do.
    EXPECT_EQ(QColor::fromRgba(layer.pixel(134, 1004 + 29)), QColor(0, 255, 0, 150));
    EXPECT_EQ(qAlpha(layer.pixel(134, 1004 + 31)), 0);
    EXPECT_EQ(zrm::TrainFont(65).pixelSize(), 65);
    EXPECT_TRUE(zrm::TrainFont(65).bold());
    // The texts are opaque red, no antialiased edge pixels.
    int red = 0, other = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const QRgb p = layer.pixel(x, y);
            // Sorts the pixels by alpha: 255 must be text in exact red, 150 belongs to the lines,
            // and 0 is empty. Everything else counts as other, so a single smoothed edge pixel
            // fails the test.
            if (qAlpha(p) == 255)
                (QColor::fromRgba(p) == QColor(255, 0, 0) ? red : other)++;
            else if (qAlpha(p) != 0 && qAlpha(p) != 150)
                ++other;
        }
    EXPECT_GT(red, 500);
    EXPECT_EQ(other, 0);
}

TEST(SightLayer, SmallSizesAreFilledSquaresAndEverythingHasTheOpacity)
{
    QImage layer(21, 21, QImage::Format_ARGB32);
    // A scene without crosshairs and with one circle of size 2. At that size the circle is a
    // filled 2 x 2 square at 9 and 10, around the centre of a 21 px image.
    zrm::TSightScene scene;
    scene.ShowSight = true;
    scene.Settings.FirstRad = 2;
    scene.Settings.Count = 1;
    scene.Settings.ThickOut = 0;
    scene.Settings.ThickIn = 0;
    scene.Settings.Opacity = 77;
    // The low byte of the number is red, so 0x0000FF is drawn as (255, 0, 0).
    scene.Settings.Color = 0x0000FF;
    zrm::DrawSightLayer(layer, scene);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const bool in = x >= 9 && x <= 10 && y >= 9 && y <= 10;
            EXPECT_EQ(QColor::fromRgba(layer.pixel(x, y)), in ? QColor(255, 0, 0, 77) : QColor(0, 0, 0, 0))
                << x << "," << y;
        }
    // Opacity 0 leaves nothing visible.
    scene.Settings.Opacity = 0;
    // The crosshair is switched on again so that there is something to draw. The layer still holds
    // the square from before, so the draw must also clear it.
    scene.Settings.ThickOut = 3;
    zrm::DrawSightLayer(layer, scene);
    EXPECT_EQ(inked(layer, layer.rect()), 0);
}

} // namespace
