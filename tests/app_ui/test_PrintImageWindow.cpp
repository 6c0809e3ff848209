// The print image in the main window: the interpolation box before the settings
// are read, the refusals of "Generate Print Image", a generation from the
// calibration view into the print view with its report, the newest generation
// winning, a project load cancelling, and a failure leaving everything as it was.
#include "ImageCap.h"
#include "InterpolationUtils.h"
#include "KorelinTransformPlan.h"
#include "PrintImageView.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"
#include "test_Unit1Fixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPushButton>

#include <cmath>

using namespace zrm;
using zrm_test::CallLog;

namespace
{

// Runs print image generation through the main window, with hooks that write camera and cursor
// calls into one shared log. A test makes the window, paints a board with three bound markers,
// clicks the generate button and pumps events, because the finished result comes back through the
// event queue. It then checks the call log, the printed lines, the print view and the marker set
// held by the print binding. The window has to be made before the board is prepared, since make()
// also creates that binding.
struct Binding : TPrintBinding {
    explicit Binding(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void DrawCursors(TForm1 &form, TLayeredView *view) override
    {
        // Cursors drawn on another view are logged under a different name, so a search for the
        // print view's entry does not find them.
        log->add(view == form.IEVPrinting ? "DrawCursors(IEVPrinting)" : "DrawCursors(?)");
    }
    std::shared_ptr<CallLog> log;
};

struct Camera : zrm_test::RecVision {
    using RecVision::RecVision;
    bool PauseCamera(TForm1 &f, const QString &overlay) override
    {
        // Comparing the overlay with the window's own text tells a pause made for a generation
        // apart from a pause with another message.
        log->add(overlay == f.GetTextOrDefault("Camera_stopped_for_generation") ? "PauseCamera(Generation)"
                                                                                : "PauseCamera(?)");
        return true;
    }
    bool ResumeCamera(TForm1 &) override
    {
        log->add("ResumeCamera");
        return true;
    }
};

// The recording table, with real patterns for some keys.
struct Texts : zrm_test::RecTranslation {
    using RecTranslation::RecTranslation;
    QString GetTextOrDefault(const QString &key) override
    {
        // A key without a pattern goes to the base class. A pattern with %d places lets a test
        // check the numbers that are formatted into the line.
        return patterns.contains(key) ? patterns.value(key) : RecTranslation::GetTextOrDefault(key);
    }
    QMap<QString, QString> patterns;
};

// Marker pixels in the order LB, RB, LT, with Y counted up from the bottom row: on the 260-row
// board, Y 30 is drawn at row 260 - 1 - 30 = 229.
const TPositionMarker kBits[3] = {{40, 30}, {280, 30}, {40, 220}};

class PrintImageWindow : public zrm_test::MainWindowTest
{
public:
    // Each call creates a new binding and window, but the log, the dialogs and the texts belong to
    // the fixture. A test that makes several windows therefore has to clear the recorded calls and
    // lines between them.
    TForm1 &make()
    {
        TMainWindowHooks hooks = rec.hooks();
        binding = std::make_shared<Binding>(rec.log);
        hooks.print = binding;
        hooks.vision = std::make_shared<Camera>(rec.log);
        hooks.translation = texts;
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    // A merged board: white, black dots at the marker pixels; the markers bound to
    // a machine turned by 1 degree with 1.25 machine Y units to an X unit.
    void prepareBoard(TForm1 &f)
    {
        QImage img(320, 260, QImage::Format_Grayscale8);
        img.fill(255);
        QPainter p(&img);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        for (const TPositionMarker &m : kBits)
            p.drawEllipse(QPointF(m.X, img.height() - 1 - m.Y), 12, 12);
        p.end();
        f.IEVCalibration->Layers().SetImage(0, img);
        TMarkerSet &m = binding->Markers();
        TExtendedPoint *points[3] = {&m.LB, &m.RB, &m.LT};
        const double a = M_PI / 180;
        for (int i = 0; i < 3; ++i) {
            const double x = kBits[i].X, y = kBits[i].Y;
            points[i]->Bit = kBits[i];
            // For LB at (40, 30) this gives X = 39.99 - 0.52 + 300, rounded to 339, and Y = 1.25 *
            // (0.70 + 30.00) + 700, rounded to 738. The rounding leaves the three points slightly
            // off an exact rotation, which the tolerances of the conversion checks have to absorb.
            points[i]->Cam = {int32_t(std::lround(std::cos(a) * x - std::sin(a) * y + 300)),
                              int32_t(std::lround(1.25 * (std::sin(a) * x + std::cos(a) * y) + 700))};
            points[i]->Enabled = true;
        }
    }
    QComboBox *interpolation() { return form->Control<QComboBox>("CBoxInterpol"); }
    void clickGenerate() { form->Control<QPushButton>("ButtonGeneratePrintImage")->click(); }
    // Lets the queued completion run.
    bool waitIdle()
    {
        QElapsedTimer t;
        t.start();
        // The 10 second limit turns a generation that never completes into a false result instead
        // of a hanging test. The pass after the loop runs events that the completion itself has
        // posted.
        while (form->ImageGenerating && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return !form->ImageGenerating;
    }
    int count(const std::string &call) const
    {
        return int(std::count(rec.log->calls.begin(), rec.log->calls.end(), call));
    }
    QStringList &printed() { return rec.dialogs->printed; }

    std::shared_ptr<Binding> binding;
    // Created with the fixture and not in make(), so a test can set patterns before the window
    // exists.
    std::shared_ptr<Texts> texts = std::make_shared<Texts>(rec.log);
};

TEST_F(PrintImageWindow, TheInterpolationBoxIsFilledBeforeTheSettingsAreRead)
{
    // The -1 values remain if the load callback never runs, so a missing call fails the checks
    // just as a wrong count would.
    int itemsAtLoad = -1, indexAtLoad = -1;
    rec.settings->onLoad = [&](TForm1 &f) {
        itemsAtLoad = f.Control<QComboBox>("CBoxInterpol")->count();
        indexAtLoad = f.Control<QComboBox>("CBoxInterpol")->currentIndex();
    };
    TForm1 &f = make();
    EXPECT_EQ(itemsAtLoad, 15);
    // Index 3 is the choice with scale 1: the failure test further down generates without choosing
    // and finds ScaleImage at 1.0.
    EXPECT_EQ(indexAtLoad, 3);
    // The choice and the button sit on the editing sheet.
    EXPECT_TRUE(f.TSPrintEditing->isAncestorOf(interpolation()));
    EXPECT_TRUE(f.TSPrintEditing->isAncestorOf(f.Control<QPushButton>("ButtonGeneratePrintImage")));
}

TEST_F(PrintImageWindow, RefusalsLogWhyAndStartNothing)
{
    struct Case {
        const char *what;
        std::function<void(PrintImageWindow &, TForm1 &)> arrange;
        QStringList lines;
    } cases[] = {
        {"drawing",
         [](PrintImageWindow &t, TForm1 &f) {
             t.prepareBoard(f);
             f.DrawingActive = true;
         },
         {"<Generate_New_Image_Denied>"}},
        {"no image",
         [](PrintImageWindow &t, TForm1 &f) {
             t.prepareBoard(f);
             // This image is not null but 1 pixel wide, and it gets the same refusal as a missing
             // source.
             f.IEVCalibration->Layers().SetImage(0, QImage(1, 200, QImage::Format_Grayscale8));
         },
         {"<No_source_image_for_conversion>", "<Import_and_merge_layers_first>", "-----"}},
        {"a marker unbound",
         [](PrintImageWindow &t, TForm1 &f) {
             t.prepareBoard(f);
             t.binding->Markers().RB.Enabled = false;
         },
         {"<Cannot_perform_conversion_possible_reasons>", "<Marker_points_on_same_line>",
          "<Not_all_points_specified>", "-----"}},
        // Consecutive Fibonacci numbers: one off a line in whole numbers, on it in doubles.
        {"machine points on one line as the transform computes them",
         [](PrintImageWindow &t, TForm1 &f) {
             t.prepareBoard(f);
             TMarkerSet &m = t.binding->Markers();
             // The cross product 267914296 * 102334155 - 165580141 * 165580141 is -1, so the
             // points are not exactly on a line. Both products are near 2.7e16, where neighbouring
             // doubles are 4 apart, so a difference of 1 is lost.
             m.LB.Cam = {0, 0};
             m.RB.Cam = {267914296, 165580141};
             m.LT.Cam = {165580141, 102334155};
         },
         {"<Print_image_markers_on_one_line>", "-----"}},
        // 7,000,000 machine units a pixel: more columns than 32 bits hold, named as they are.
        {"a print image past 32 bits a side",
         [](PrintImageWindow &t, TForm1 &f) {
             t.prepareBoard(f);
             TMarkerSet &m = t.binding->Markers();
             for (TExtendedPoint *p : {&m.LB, &m.RB, &m.LT})
                 p->Cam = {p->Bit.X * 7000000, p->Bit.Y * 7000000};
             t.texts->patterns["Print_image_too_large_d_d_d"] = QString::fromUtf8("%d×%d px (%d MB) too large");
         },
         {QString::fromUtf8("2233000001×1813000001 px (3860882762953 MB) too large"), "-----"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log and the printed lines outlive each window, so entries of the previous case would
        // spoil the exact comparisons below.
        rec.log->clear();
        printed().clear();
        TForm1 &f = make();
        c.arrange(*this, f);
        clickGenerate();
        EXPECT_EQ(printed(), c.lines);
        EXPECT_FALSE(f.ImageGenerating);
        EXPECT_EQ(count("PauseCamera(Generation)"), 0);
        // Counted from the clearing above, so it covers both the making of the window and the
        // refused click.
        EXPECT_EQ(count("SetLogCloseEnabled(true)"), 1);
        EXPECT_TRUE(f.IEVPrinting->Layer(0).Image.isNull());
        form.reset();
    }
}

TEST_F(PrintImageWindow, AnImageOverTheCapIsRefusedAtOnceNamingItsSize)
{
    texts->patterns["Print_image_too_large_d_d_d"] = QString::fromUtf8("%d×%d px (%d MB) too large");
    TForm1 &f = make();
    prepareBoard(f);
    interpolation()->setCurrentIndex(0); // X4
    TAix points{};
    binding->Markers().MarkerToAix(points);
    TKorelinTransformPlan plan;
    // Plans with the same board size, markers and factor 4 as the click will use, so the expected
    // size comes from the planner and not from fixed numbers.
    ASSERT_TRUE(KorelinPlanTransform(320, 260, &points, 4, &plan));
    // One byte less than the image needs at one byte a pixel, the smallest budget shortfall that
    // must be refused.
    ImageCapBudgetOverride() = uint64_t(plan.Cols * plan.Rows) - 1;
    clickGenerate();
    // Set back before the ASSERT below, which would leave the test early and carry the tiny budget
    // into later tests.
    ImageCapBudgetOverride() = 0;
    ASSERT_EQ(printed().size(), 2);
    EXPECT_EQ(printed().front(), QString::fromUtf8("%1×%2 px (%3 MB) too large")
                                     .arg(plan.Cols)
                                     .arg(plan.Rows)
                                     .arg((plan.Cols * plan.Rows + (1 << 20) - 1) >> 20));
    EXPECT_FALSE(f.ImageGenerating);
    EXPECT_FALSE(binding->Markers().IsTransformed);
    EXPECT_TRUE(f.IEVPrinting->Layer(0).Image.isNull());
    EXPECT_EQ(count("PauseCamera(Generation)"), 0);
}

TEST_F(PrintImageWindow, GenerateFillsThePrintViewAndReportsInTheOrderOfTheSteps)
{
    TForm1 &f = make();
    prepareBoard(f);
    // Disabled by hand so that finding it enabled at the end proves that the generation did it.
    f.Control<QPushButton>("ButtonPrintSart")->setEnabled(false);
    interpolation()->setCurrentIndex(2); // X2
    // Remembers the log's length, so the cursor drawing searched for later cannot be one from the
    // window's construction.
    const size_t mark = rec.log->calls.size();
    clickGenerate();
    EXPECT_TRUE(f.ImageGenerating);
    EXPECT_EQ(count("PauseCamera(Generation)"), 1);
    interpolation()->setCurrentIndex(0); // changed while it runs: the X2 result stays X2
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(count("ResumeCamera"), 1);
    const TMarkerSet &m = binding->Markers();
    EXPECT_TRUE(m.IsTransformed);
    EXPECT_EQ(m.ScaleImage, 2.0);
    const QImage &img = f.IEVPrinting->Layer(0).Image;
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(*f.FPrintOriginalImage, img);
    EXPECT_EQ(img.width() % 2, 0);
    EXPECT_EQ(f.IEVPrinting->Layer(0).Name, "X2");
    EXPECT_EQ(f.IEVPrinting->LayersCount(), 4);
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintEditing);
    EXPECT_TRUE(f.Control<QPushButton>("ButtonPrintSart")->isEnabled());
    EXPECT_EQ(f.StatusPanelImageInfoWH->text(),
              QString::fromUtf8("%1×%2 px  (Interp: X2)").arg(img.width()).arg(img.height()));
    const auto calls = rec.log->since(mark);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawCursors(IEVPrinting)"), calls.end());

    // The report is read from the marker set after the run, so the printed text must match the
    // final results. The other lines show their keys in angle brackets because no patterns are set
    // here.
    const QStringList expected{
        "<Generating_print_image>",       "-----", m.GetTransformReport(),           "<IMAGE_SCALE>",
        "<Scaling_s_interpolation_by_f>", "-----", "<Done_image_ready_for_printing>"};
    EXPECT_EQ(printed(), expected);

    // A marker's dot in the print image converts back to its machine position.
    for (const TExtendedPoint *p : {&m.LB, &m.RB, &m.LT}) {
        const int bx = m.GetBitmapX(p->Cam.X), by = m.GetBitmapY(p->Cam.Y);
        // Finds the dot's centre as a mean weighted by darkness: white pixels weigh 0 and grey
        // edge pixels count in part. Rows are turned into upward Y first, because GetBitmapY
        // counts from the bottom.
        double sw = 0, sx = 0, sy = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = std::max(0, bx - 40); x < std::min(img.width(), bx + 40); ++x) {
                const int up = img.height() - 1 - y;
                if (std::abs(up - by) > 40)
                    continue;
                const double w = 255 - img.constScanLine(y)[x];
                sw += w, sx += w * x, sy += w * up;
            }
        ASSERT_GT(sw, 0);
        // The 1.5 machine units leave room for rounding the centre to a whole pixel and for the
        // rounded machine positions in prepareBoard.
        EXPECT_NEAR(m.GetCameraX(int32_t(std::lround(sx / sw))), p->Cam.X, 1.5);
        EXPECT_NEAR(m.GetCameraY(int32_t(std::lround(sy / sw))), p->Cam.Y, 1.5);
    }
}

// The effects on the print view start from the original print image and fit the view.
TEST_F(PrintImageWindow, EffectsReplaceThePrintViewFromTheOriginal)
{
    TForm1 &f = make();
    prepareBoard(f);
    clickGenerate();
    ASSERT_TRUE(waitIdle());
    const QImage original = *f.FPrintOriginalImage;
    // Zooms by hand first, so that the AutoFit check below is about the effect and not about the
    // state the generation left.
    f.IEVPrinting->SetZoom(3.0);
    ASSERT_TRUE(ApplyImageOptimization(*f.FPrintOriginalImage, f.IEVPrinting, {-2, -2, 0, 1}));
    const QImage once = f.IEVPrinting->Layer(0).Image;
    EXPECT_NE(once, original);
    EXPECT_TRUE(f.IEVPrinting->AutoFit());
    // The same settings a second time must give the same picture; it would change again if the
    // effect were applied to the view's current image.
    ASSERT_TRUE(ApplyImageOptimization(*f.FPrintOriginalImage, f.IEVPrinting, {-2, -2, 0, 1}));
    EXPECT_EQ(f.IEVPrinting->Layer(0).Image, once);
    EXPECT_EQ(*f.FPrintOriginalImage, original);
    EXPECT_FALSE(ApplyImageOptimization(original, static_cast<TLayeredView *>(nullptr), {0, 0, 0, 1}));
}

TEST_F(PrintImageWindow, TheNewestGenerationWinsAndTheCameraFollowsIt)
{
    TForm1 &f = make();
    prepareBoard(f);
    interpolation()->setCurrentIndex(0); // X4
    clickGenerate();
    interpolation()->setCurrentIndex(4); // D2
    // Clicked while the X4 run is still marked as active. The new run takes its place without a
    // second pause, and the replaced one neither prints the done line nor resumes the camera.
    clickGenerate();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(f.IEVPrinting->Layer(0).Name, "D2");
    EXPECT_EQ(binding->Markers().ScaleImage, 0.5);
    EXPECT_EQ(printed().count("<Done_image_ready_for_printing>"), 1);
    EXPECT_EQ(count("PauseCamera(Generation)"), 1);
    EXPECT_EQ(count("ResumeCamera"), 1);
    // Nothing late arrives.
    binding->PrintImage()->Stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(printed().count("<Done_image_ready_for_printing>"), 1);
}

TEST_F(PrintImageWindow, AProjectLoadCancelsTheRunningGeneration)
{
    TForm1 &f = make();
    prepareBoard(f);
    clickGenerate();
    ASSERT_TRUE(f.ImageGenerating);
    QString error;
    // The test never creates none.zrm, so the generation is cancelled even though there is no
    // project to read.
    f.Hooks().print->LoadProjectFromZip(f, path("none.zrm"), &error);
    EXPECT_FALSE(f.ImageGenerating);
    EXPECT_EQ(count("ResumeCamera"), 1);
    binding->PrintImage()->Stop(); // joins: a result it made must not come in
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.IEVPrinting->Layer(0).Image.isNull());
    EXPECT_FALSE(binding->Markers().IsTransformed);
    EXPECT_FALSE(printed().contains("<Done_image_ready_for_printing>"));
}

TEST_F(PrintImageWindow, AFailureChangesNothingButTheLog)
{
    TForm1 &f = make();
    prepareBoard(f);
    clickGenerate();
    ASSERT_TRUE(waitIdle());
    const QImage image = f.IEVPrinting->Layer(0).Image;
    // A copy, not a reference, so the comparison after the failure sees the values from before it.
    const TTransformationResult results = binding->Markers().Results;
    printed().clear();

    TPrintImageOutcome failed;
    failed.Success = false;
    failed.ErrorMessage = "broken";
    failed.Code = 4;
    // Hands the failed outcome straight to the completion step, without a worker, so the printed
    // line can be checked at once with no waiting.
    binding->PrintImage()->TransformCompleted(failed);
    EXPECT_EQ(printed(), QStringList{"<Processing_error_s>"});
    EXPECT_EQ(f.IEVPrinting->Layer(0).Image, image);
    EXPECT_EQ(*f.FPrintOriginalImage, image);
    EXPECT_EQ(binding->Markers().Results.scaleX, results.scaleX);
    EXPECT_EQ(binding->Markers().ScaleImage, 1.0);
}

TEST_F(PrintImageWindow, DestroyingTheWindowDuringAGenerationStopsTheWorkerFirst)
{
    TForm1 &f = make();
    prepareBoard(f);
    // X4 makes 16 times the pixels of X1, which makes it likely that the worker is still busy when
    // the window goes.
    interpolation()->setCurrentIndex(0);
    clickGenerate();
    form.reset(); // StopWorkers cancels and joins before the views go
    // Runs events still queued after the window is gone; the test passes if none of them reaches
    // the destroyed window and crashes.
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
