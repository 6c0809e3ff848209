// Qt Multimedia's own capture path with a camera: a test-only GStreamer device
// provider offers "ZRM Test Camera" over videotestsrc. Its own executable, so
// that GStreamer starts with the test's plugin folder and registry.
#include "QtLocalCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace zrm;

TEST(GstCamera, TheTestCameraIsListedAndDeliversMirroredFrames)
{
    QTemporaryDir registry;
    ASSERT_TRUE(registry.isValid());
    qputenv("GST_PLUGIN_PATH", ZRM_GST_PLUGIN_DIR);
    qputenv("GST_REGISTRY", registry.filePath("registry.bin").toLocal8Bit());
    // The plugins are read in this process (also under the sanitizers), not in a helper.
    qputenv("GST_REGISTRY_FORK", "no");

    TQtLocalCapture capture;
    const QStringList inputs = capture.RefreshInputs();
    const int index = inputs.indexOf("ZRM Test Camera");
    ASSERT_GE(index, 0) << inputs.join(", ").toStdString();
    const QVector<TCaptureMode> modes = capture.Modes(index);
    ASSERT_FALSE(modes.isEmpty());
    int vga = -1;
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].Width == 640 && modes[i].Height == 480)
            vga = i;
    ASSERT_GE(vga, 0);
    EXPECT_EQ(modes[vga].PixelFormat, "YUY2");
    EXPECT_DOUBLE_EQ(modes[vga].FrameRate, 30.0);

    QString error;
    QObject::connect(&capture, &TLocalCapture::ErrorOccurred, [&](const QString &m) { error = m; });
    int frames = 0;
    QImage last;
    QObject::connect(&capture, &TLocalCapture::FrameReady, [&] {
        const QImage f = capture.TakeFrame();
        if (!f.isNull()) {
            last = f;
            ++frames;
        }
    });
    ASSERT_TRUE(capture.Start(index, vga));
    QElapsedTimer t;
    t.start();
    while (frames < 3 && error.isEmpty() && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    capture.Stop();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GE(frames, 3);
    EXPECT_EQ(last.size(), QSize(640, 480));
    // The bars run from grey-white at the left to blue at the right; mirrored, the
    // other way round.
    const QColor left = last.pixelColor(10, 50), right = last.pixelColor(630, 50);
    EXPECT_GT(left.blue(), 150) << left.name().toStdString();
    EXPECT_LT(left.red(), 100) << left.name().toStdString();
    EXPECT_GT(right.lightness(), 150) << right.name().toStdString();
    EXPECT_GT(right.red(), 150) << right.name().toStdString();
}
