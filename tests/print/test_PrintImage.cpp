// The print image: interpolation codes, the generation worker (copies in,
// outcome back by a queued call, newest wins), the marker conversions on its
// result, the effects runner and the print view's layers.
#include "InterpolationUtils.h"
#include "MarkerTypes.h"
#include "PrintImageEffects.h"
#include "PrintImageGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zrm;

namespace
{

// Items 0 to 3 enlarge and have code 4 - index; items 4 to 14 reduce and have code 2 - index, so
// item 5 gives -3 and the factor 1/3. An index outside the list gives code 0, which acts as factor
// 1 and has no name.
TEST(Interpolation, CodesFactorsAndNamesByItem)
{
    const struct {
        int index;
        int32_t code;
        double factor;
        const char *name;
    } table[] = {
        {0, 4, 4, "X4"},
        {1, 3, 3, "X3"},
        {2, 2, 2, "X2"},
        {3, 1, 1, "X1"},
        {4, -2, 0.5, "D2"},
        {5, -3, 1.0 / 3, "D3"},
        {13, -11, 1.0 / 11, "D11"},
        {14, -12, 1.0 / 12, "D12"},
        {15, 0, 1, ""},
        {-1, 0, 1, ""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.index);
        const int32_t code = InterpolationCodeFromIndex(row.index);
        EXPECT_EQ(code, row.code);
        EXPECT_DOUBLE_EQ(InterpolationFactor(code), row.factor);
        EXPECT_EQ(InterpolationName(code), QString::fromLatin1(row.name));
    }
    // 5 and -13 lie one step beyond the largest and the smallest code of the list.
    EXPECT_EQ(InterpolationName(5), QString());
    EXPECT_EQ(InterpolationName(-13), QString());
}

// A white calibration image with black dots at the three marker pixels (Y from the bottom).
struct Board {
    // In `markers`, Bit holds the dot centres and Cam the machine positions computed for them, so
    // the true answer of a conversion is known in advance.
    QImage image;
    TMarkerSet markers;
};

// Builds machine positions from image pixels by a known mapping: rotate by `degrees`, double,
// stretch Y by `ratio`, then shift by (1000, 500). With 0 degrees and ratio 1 the pixel (40, 30)
// becomes (1080, 560).
Board board(double degrees, double ratio)
{
    Board b;
    b.image = QImage(320, 260, QImage::Format_Grayscale8);
    b.image.fill(255);
    const TPositionMarker bits[3] = {{40, 30}, {280, 30}, {40, 220}};
    QPainter p(&b.image);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    // Image rows count from the top while markers count from the bottom, hence height - 1 - Y:
    // marker Y 30 is drawn around row 229 of 260.
    for (const TPositionMarker &m : bits)
        p.drawEllipse(QPointF(m.X, b.image.height() - 1 - m.Y), 12, 12);
    // Local objects are destroyed after the return value has been made, so the painter has to let
    // go of the image here, before the board is returned.
    p.end();
    TExtendedPoint *points[3] = {&b.markers.LB, &b.markers.RB, &b.markers.LT};
    const double a = degrees * M_PI / 180;
    for (int i = 0; i < 3; ++i) {
        points[i]->Bit = bits[i];
        const double x = bits[i].X, y = bits[i].Y;
        points[i]->Cam = {int32_t(std::lround(2 * (std::cos(a) * x - std::sin(a) * y) + 1000)),
                          int32_t(std::lround(2 * ratio * (std::sin(a) * x + std::cos(a) * y) + 500))};
        points[i]->Enabled = true;
    }
    b.markers.Results.scaleX = b.markers.Results.scaleY = b.markers.Results.scaleYtoXRatio = 1;
    return b;
}

// Carries the input of one generation. FailText comes back as the outcome's ErrorMessage when the
// generation fails.
TPrintImageRequest requestFor(const Board &b, int32_t code)
{
    TPrintImageRequest r;
    r.Calibration = b.image;
    b.markers.MarkerToAix(r.Points);
    r.Results = b.markers.Results;
    r.Code = code;
    r.FailText = QStringLiteral("conversion failed");
    return r;
}

// Runs the event loop until the generator has answered (or 10 s have passed).
std::vector<TPrintImageOutcome> waitForOutcomes(TPrintImageGenerator &g)
{
    // Collects into a vector, so that a second, unwanted answer is seen as a wrong count. The
    // callback refers to this local vector and is good for this call alone; using the generator
    // again means calling this helper again before events are processed.
    std::vector<TPrintImageOutcome> got;
    // Setting the callback after Start is early enough, because the answer is a queued call that
    // runs on this thread inside processEvents below.
    g.OnComplete = [&got](const TPrintImageOutcome &o) { got.push_back(o); };
    QElapsedTimer t;
    t.start();
    // The time limit turns a worker that never answers into an empty result, which the size checks
    // of the callers report.
    while (g.Busy() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    g.Stop(); // joins; anything still queued must not arrive
    // Gives an answer still queued after Stop its chance to arrive, so that it would be counted.
    QCoreApplication::processEvents();
    return got;
}

// The centre of the dark pixels within `reach` of a print pixel (Y from the bottom).
QPointF darkCentre(const QImage &img, QPointF nearBottomUp, int reach)
{
    // Averages pixel positions weighted by darkness (255 minus grey), which gives a centre finer
    // than one pixel even with soft edges. When nothing dark is in reach it returns a point far
    // outside, so the distance checks fail instead of passing by accident.
    double sw = 0, sx = 0, sy = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int up = img.height() - 1 - y;
            if (std::abs(x - nearBottomUp.x()) > reach || std::abs(up - nearBottomUp.y()) > reach)
                continue;
            const double w = 255 - img.constScanLine(y)[x];
            sw += w;
            sx += w * x;
            sy += w * up;
        }
    return sw > 0 ? QPointF(sx / sw, sy / sw) : QPointF(-1e9, -1e9);
}

// A marker's dot in the generated image converts back to its machine position.
TEST(PrintImageGenerator, AMarkersPointConvertsBackToItsMachinePosition)
{
    // The codes stand for the factors 1, 2 and 0.5: unchanged, enlarged and reduced.
    for (int32_t code : {1, 2, -2}) {
        SCOPED_TRACE(code);
        Board b = board(1.5, 1.25);
        TPrintImageGenerator g;
        const uint64_t serial = g.Start(requestFor(b, code));
        const auto got = waitForOutcomes(g);
        ASSERT_EQ(got.size(), 1u);
        const TPrintImageOutcome &o = got.front();
        ASSERT_TRUE(o.Success);
        EXPECT_EQ(o.Serial, serial);
        EXPECT_EQ(o.Code, code);
        EXPECT_EQ(o.PrintImage.format(), QImage::Format_Grayscale8);
        // At scale 2 the print job refuses an odd width as RowMismatch, so the generator has to
        // deliver an even one.
        if (code == 2) {
            EXPECT_EQ(o.PrintImage.width() % 2, 0);
        }

        // These three belong together. With IsTransformed false or ScaleImage 0 the conversions
        // below return 0, and Results without the matching scale would place the dots wrongly.
        b.markers.Results = o.Results;
        b.markers.IsTransformed = true;
        b.markers.ScaleImage = InterpolationFactor(o.Code);
        for (const TExtendedPoint *m : {&b.markers.LB, &b.markers.RB, &b.markers.LT}) {
            const QPointF expect(b.markers.GetBitmapX(m->Cam.X), b.markers.GetBitmapY(m->Cam.Y));
            // The dot's radius of 12 pixels is 24 machine units along X, so about 24 print pixels
            // at factor 1, 48 at 2 and 12 at 0.5. The reach of 44, 84 and 24 covers it with room
            // to spare and stays clear of the other two dots.
            const QPointF c = darkCentre(o.PrintImage, expect, int(40 * b.markers.ScaleImage) + 4);
            // One print pixel is 1 / F machine units along X, ratio / F along Y.
            EXPECT_NEAR(b.markers.GetCameraX(int32_t(std::lround(c.x()))), m->Cam.X,
                        1.0 / b.markers.ScaleImage + 1);
            // The tolerance is one print pixel plus 1 for rounding to integers: 1.25 / 0.5 + 1 =
            // 3.5 units at the reduced size.
            EXPECT_NEAR(b.markers.GetCameraY(int32_t(std::lround(c.y()))), m->Cam.Y,
                        1.25 / b.markers.ScaleImage + 1);
        }
    }
}

// Both starts happen before events are processed, so even a first generation that finishes early
// has its answer still in the queue and must be dropped there. Serial and code tell which of the
// two answered.
TEST(PrintImageGenerator, ASecondGenerationDiscardsTheFirst)
{
    Board b = board(0.5, 1.2);
    TPrintImageGenerator g;
    g.Start(requestFor(b, 4));
    const uint64_t second = g.Start(requestFor(b, -3));
    const auto got = waitForOutcomes(g);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().Serial, second);
    EXPECT_EQ(got.front().Code, -3);
    EXPECT_TRUE(got.front().Success);
}

TEST(PrintImageGenerator, ACancelledGenerationNeverAnswers)
{
    Board b = board(0.5, 1.2);
    TPrintImageGenerator g;
    g.Start(requestFor(b, 1));
    // Busy turns false at once, without waiting for the worker. The wait loop is then skipped, and
    // it is the join and the last processEvents in the helper that would reveal a stray answer.
    g.Cancel();
    EXPECT_FALSE(g.Busy());
    EXPECT_TRUE(waitForOutcomes(g).empty());
    // The generator works again after a stop.
    g.Start(requestFor(b, 1));
    const auto again = waitForOutcomes(g);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again.front().Success);
}

// A failure is an answer like any other: it arrives exactly once through the same callback, with
// the request's text and a null image.
TEST(PrintImageGenerator, AFailureAnswersWithTheTextAndNoImage)
{
    Board b = board(0, 1);
    // All three image points now have Y 30, so no mapping can be derived from them.
    b.markers.LT.Bit = {160, 30}; // on the line of LB and RB
    const struct {
        const char *what;
        TPrintImageRequest request;
    } cases[] = {
        {"markers on a line", requestFor(b, 1)},
        {"no image",
         [&] {
             TPrintImageRequest r = requestFor(board(0, 1), 1);
             r.Calibration = QImage();
             return r;
         }()},
        {"unknown code", requestFor(board(0, 1), 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TPrintImageGenerator g;
        g.Start(c.request);
        const auto got = waitForOutcomes(g);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got.front().Success);
        EXPECT_EQ(got.front().ErrorMessage, "conversion failed");
        EXPECT_TRUE(got.front().PrintImage.isNull());
    }
}

// A vertical line two pixels wide, on white, 8-bit grey.
QImage lineImage()
{
    // The line fills columns 20 and 21 in rows 5 to 24, counted from the top. White on all sides
    // leaves room to grow without reaching the border.
    QImage img(40, 30, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 5; y < 25; ++y)
        img.scanLine(y)[20] = img.scanLine(y)[21] = 0;
    return img;
}

// Counts pixels darker than mid grey, so slightly soft edges don't change the result.
int darkInRow(const QImage &img, int y)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        n += img.constScanLine(y)[x] < 128;
    return n;
}

TEST(PrintImageEffects, TwiceFromTheSameOriginalEqualsOnce)
{
    const QImage original = lineImage();
    // A deep copy: plain assignment would share the pixel data, and a write through a raw pointer
    // would then change both and go unnoticed.
    const QImage copy = original.copy();
    TLayerModel view;
    view.AddLayer(QImage(5, 5, QImage::Format_Grayscale8)); // layer 1 current
    const TEffectParams thicker{-3, 0, 0, 1};
    ASSERT_TRUE(ApplyImageOptimization(original, &view, thicker));
    const QImage once = view.Layer(0).Image;
    // The effect starts from the original and not from what layer 0 shows. If it built on the
    // shown image, the second run would widen the line from 8 to 14 pixels.
    ASSERT_TRUE(ApplyImageOptimization(original, &view, thicker));
    EXPECT_EQ(view.Layer(0).Image, once);
    EXPECT_EQ(original, copy); // the source is not changed
    // AddLayer had made layer 1 current; a successful run selects the print image again.
    EXPECT_EQ(view.Current(), 0);
    EXPECT_EQ(view.Layer(0).Image.size(), original.size());
    EXPECT_EQ(darkInRow(once, 10), 2 + 6); // widened by 3 per side
    EXPECT_EQ(darkInRow(once, 2), 0);      // not lengthened
    // Rows keep their order through the library (bottom row first there).
    const TEffectParams taller{0, -2, 0, 1};
    ASSERT_TRUE(ApplyImageOptimization(original, &view, taller));
    EXPECT_EQ(darkInRow(view.Layer(0).Image, 3), 2);
    EXPECT_EQ(darkInRow(view.Layer(0).Image, 2), 0);
    EXPECT_EQ(darkInRow(view.Layer(0).Image, 26), 2);
}

// Refused inputs are a null source, no view, a third parameter of 9 and a 1-bit image. Each
// returns false before layer 0 is replaced.
TEST(PrintImageEffects, FailuresLeaveTheViewAsItWas)
{
    TLayerModel view;
    const QImage before = lineImage();
    view.SetImage(0, before);
    EXPECT_FALSE(ApplyImageOptimization(QImage(), &view, {-1, 0, 0, 1}));
    EXPECT_FALSE(ApplyImageOptimization(lineImage(), nullptr, {-1, 0, 0, 1}));
    EXPECT_FALSE(ApplyImageOptimization(lineImage(), &view, {0, 0, 9, 1}));
    QImage mono(8, 8, QImage::Format_Mono);
    EXPECT_FALSE(ApplyImageOptimization(mono, &view, {-1, 0, 0, 1}));
    EXPECT_EQ(view.Layer(0).Image, before);
}

TEST(PrintLayers, OverlaysOneToThreeAreAddedOnceAndHidden)
{
    TLayerModel view;
    // Layer 0 exists from the start but has no image yet, and the overlays take their size from
    // the print image, 40 x 30 here.
    EXPECT_FALSE(EnsurePrintLayersExist(view)); // no print image yet
    EXPECT_EQ(view.Count(), 1);
    view.SetImage(0, lineImage());
    // Takes index 1, so only layers 2 and 3 are missing when the function runs.
    const int cursors = view.AddOverlay(QStringLiteral("cursors"), QSize(40, 30));
    view.AddItem(cursors, TOverlayItem::MakeRect(QRectF(1, 1, 3, 3), Qt::red));
    ASSERT_TRUE(EnsurePrintLayersExist(view));
    ASSERT_EQ(view.Count(), 4);
    EXPECT_EQ(view.Current(), 0);
    EXPECT_EQ(view.Layer(1).Name, "cursors"); // what was there stays
    EXPECT_EQ(view.Layer(1).Items.size(), 1);
    for (int i = 2; i <= 3; ++i) {
        EXPECT_TRUE(view.Layer(i).IsOverlay());
        EXPECT_FALSE(view.Layer(i).Visible);
        EXPECT_EQ(view.Layer(i).DisplayRect().size(), QSize(40, 30));
    }
    // A repeated call finds the layers present and adds none, so it can be made before every use.
    ASSERT_TRUE(EnsurePrintLayersExist(view));
    EXPECT_EQ(view.Count(), 4);

    view.SetVisible(3, true);
    view.AddItem(3, TOverlayItem::MakeBand(QRectF(0, 20, 40, 10), QColor(0, 0, 255, 80)));
    // Empties and hides layer 3 without removing it, so the indexes stay valid and the cursor
    // layer keeps its item.
    ClearPrintProgressLayer(view);
    EXPECT_FALSE(view.Layer(3).Visible);
    EXPECT_TRUE(view.Layer(3).Items.isEmpty());
    EXPECT_EQ(view.Layer(1).Items.size(), 1);
}

} // namespace
