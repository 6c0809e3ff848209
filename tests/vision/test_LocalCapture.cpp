// The local camera's frame path (orientation, latest frame wins, drops on stop)
// and the camera view's message-panel arithmetic.
#include "CameraOverlay.h"
#include "CameraTestKit.h"
#include "FakeCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace zrm;
using namespace zrm::test;

namespace
{

// A 3 x 2 image whose six pixels are told apart by their red value 1..6:
//   1 2 3
//   4 5 6
QImage sixPixels()
{
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(1 + y * 3 + x, 0, 0));
    return image;
}

QString rows(const QImage &image)
{
    QString s;
    for (int y = 0; y < image.height(); ++y) {
        if (y)
            s += QLatin1Char('/');
        for (int x = 0; x < image.width(); ++x)
            s += QString::number(qRed(image.pixel(x, y)));
    }
    return s;
}

bool waitFor(const std::function<bool()> &pred, int ms = 2000) { return zrm_test::WaitUntil(pred, ms); }

} // namespace

TEST(LocalFrameOrientation, MirrorFlipsAndTurnsOnASixPixelImage)
{
    struct Case {
        bool flipH, flipV;
        int rotate;
        const char *expected;
    };
    // The camera mirrors left to right; the H box undoes it. Turns are clockwise.
    const Case cases[] = {
        {false, false, 0, "321/654"}, {true, false, 0, "123/456"},   {false, true, 0, "654/321"},
        {true, true, 0, "456/123"},   {false, false, 1, "63/52/41"}, {true, false, 1, "41/52/63"},
        {false, false, 2, "456/123"}, {true, true, 2, "321/654"},    {false, false, 3, "14/25/36"},
        {true, false, 3, "36/25/14"}, {false, true, 3, "41/52/63"},
    };
    for (const Case &c : cases) {
        const QImage out = OrientLocalFrame(sixPixels(), c.flipH, c.flipV, c.rotate);
        EXPECT_EQ(out.format(), QImage::Format_RGB888);
        EXPECT_EQ(rows(out), c.expected) << c.flipH << c.flipV << c.rotate;
    }
    EXPECT_TRUE(OrientLocalFrame(QImage(), true, true, 1).isNull());
}

TEST(LocalFrameOrientation, ModeText)
{
    EXPECT_EQ(CaptureModeText(Mode(1920, 1080, 30, "MJPG")), "Resolution 1920 x 1080 30.0 fps MJPG");
    EXPECT_EQ(CaptureModeText(Mode(640, 480, 7.5, "YUY2")), "Resolution 640 x 480 7.5 fps YUY2");
}

TEST(LocalCaptureWorker, OrientsOffTheCallerAndHandsOverTheLatestFrameOnce)
{
    TFakeCapture capture;
    capture.inputs = {{"Cam", {Mode(3, 2)}}};
    capture.RefreshInputs();
    ASSERT_TRUE(capture.Start(0, 0));
    capture.SetOrientation(true, false, 1);

    std::atomic<int> notes{0};
    QObject::connect(&capture, &TLocalCapture::FrameReady, [&] { ++notes; });
    const Qt::HANDLE caller = QThread::currentThreadId();
    std::atomic<bool> offThread{false};
    // Many frames, none taken: one notice, the slot keeps the newest.
    for (int i = 1; i <= 20; ++i) {
        QImage raw = sixPixels();
        raw.setPixel(0, 0, qRgb(100 + i, 0, 0));
        capture.SubmitFrameForTest([raw, caller, &offThread] {
            offThread = QThread::currentThreadId() != caller;
            return raw;
        });
        QThread::msleep(1);
    }
    ASSERT_TRUE(waitFor([&] { return notes > 0; }));
    QThread::msleep(50);
    EXPECT_EQ(notes.load(), 1);
    EXPECT_TRUE(offThread.load());
    const QImage frame = capture.TakeFrame();
    EXPECT_EQ(frame.size(), QSize(2, 3));
    EXPECT_EQ(qRed(frame.pixel(1, 0)), 120); // the top-left of the last raw frame, turned right
    EXPECT_TRUE(capture.TakeFrame().isNull());

    // After the slot was emptied the next frame is announced again.
    capture.Push(sixPixels());
    ASSERT_TRUE(waitFor([&] { return notes == 2; }));
}

TEST(LocalCaptureWorker, AStopDropsTheFramesOfTheRunBefore)
{
    TFakeCapture capture;
    capture.inputs = {{"Cam", {Mode(3, 2)}}};
    capture.RefreshInputs();
    ASSERT_TRUE(capture.Start(0, 0));
    std::atomic<bool> release{false};
    capture.SubmitFrameForTest([&] {
        while (!release)
            QThread::msleep(1);
        return sixPixels();
    });
    QThread::msleep(10);
    capture.Stop(); // while that frame is being decoded
    release = true;
    QThread::msleep(50);
    EXPECT_TRUE(capture.TakeFrame().isNull());
    EXPECT_FALSE(capture.Start(1, 0));
    EXPECT_FALSE(capture.Start(0, 1));
}

// ---- Message panel ----

namespace
{

// A font of fixed metrics: every character is `points` pixels wide, a line 2 x points high.
QSize fixedMeasure(int points, const QString &text)
{
    return QSize(points * int(text.size()), 2 * points);
}

} // namespace

TEST(CameraOverlayLayout, SizesFollowTheFrameWidth)
{
    struct Case {
        int W, H, points, padding, maxLine, maxBox;
    };
    for (const Case c : {Case{640, 480, 12, 13, 448, 544}, Case{320, 240, 8, 6, 224, 272},
                         Case{1920, 1080, 36, 38, 1344, 1632}}) {
        const TOverlayLayout l = LayoutCameraOverlay(c.W, c.H, "Ready. Press Start.", fixedMeasure);
        EXPECT_EQ(l.FontPoints, c.points) << c.W;
        EXPECT_EQ(l.Padding, c.padding) << c.W;
        EXPECT_EQ(l.MaxLineWidth, c.maxLine) << c.W;
        // A text far too wide: the box is capped at 85 %.
        const TOverlayLayout wide =
            LayoutCameraOverlay(c.W, c.H, QString(400, QLatin1Char('x')), fixedMeasure);
        EXPECT_EQ(wide.BoxWidth, c.maxBox) << c.W;
    }
}

TEST(CameraOverlayLayout, OneShortLineIsCentredWithTheSmallestRadius)
{
    // 640 x 480, 12 pt: "Video stopped" is 13 x 12 = 156 wide, LH 24.
    const TOverlayLayout l = LayoutCameraOverlay(640, 480, "Video stopped", fixedMeasure);
    ASSERT_EQ(l.Lines, QStringList{"Video stopped"});
    EXPECT_EQ(l.BoxWidth, 156 + 26);
    EXPECT_EQ(l.BoxHeight, 24 + 26); // 50: 15 % is 7.5 -> 8
    EXPECT_EQ(l.Radius, 8);
    EXPECT_EQ(l.Box, QRect(QPoint((640 - 182) / 2, (480 - 50) / 2),
                           QPoint((640 + 182) / 2 - 1, (480 + 50) / 2 - 1)));
    EXPECT_EQ(l.LineRects.value(0),
              QRect(QPoint(229 + 13, 215 + 13), QPoint(411 - 13 - 1, 215 + 13 + 24 - 1)));
    // A lower box: 320 wide, 8 pt, LH 16, p 6: 28 high, radius 4 -> 6.
    EXPECT_EQ(LayoutCameraOverlay(320, 240, "Hi", fixedMeasure).Radius, 6);
}

TEST(CameraOverlayLayout, WrappingAtBlanks)
{
    struct Case {
        const char *message;
        QStringList lines;
    };
    // 640 wide: lines up to 448 px = 37 characters of 12 px.
    const Case cases[] = {
        // Fits: drawn unchanged, double blanks and all.
        {"No  cameras found.", {"No  cameras found."}},
        // Wrapped: double blanks count as one.
        {"aaaaaaaaaa bbbbbbbbbb  cccccccccc dddddddddd eeeeeeeeee",
         {"aaaaaaaaaa bbbbbbbbbb cccccccccc", "dddddddddd eeeeeeeeee"}},
        // A word wider than the limit stands alone, unbroken.
        {"go xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx now",
         {"go", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "now"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LayoutCameraOverlay(640, 480, c.message, fixedMeasure).Lines, c.lines) << c.message;
}

TEST(CameraOverlayLayout, ACappedBoxLeavesTheFurtherLinesBelowIt)
{
    QString message;
    for (int i = 0; i < 20; ++i)
        message += QStringLiteral("word%1 word%1 word%1 word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    const TOverlayLayout l = LayoutCameraOverlay(640, 480, message, fixedMeasure);
    ASSERT_GT(l.Lines.size() * l.LineHeight + 2 * l.Padding, 240);
    EXPECT_EQ(l.BoxHeight, 240);
    EXPECT_EQ(l.Box.top(), 120);
    EXPECT_GT(l.LineRects.last().bottom(), l.Box.bottom());
    EXPECT_EQ(l.LineRects.size(), l.Lines.size());
}
