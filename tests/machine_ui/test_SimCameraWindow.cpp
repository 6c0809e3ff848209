// The main window against the simulator with its camera side: the camera view's
// frames (at the vision binding's frame step, oriented by the window's settings)
// show the board under the simulated carriage, and a jog moves the picture.
#include "SimWindowFixture.h"
#include "CameraTestKit.h"

#include "SimBoard.h"
#include "SimCamera.h"
#include "SimCameraServer.h"
#include "Unit1Link.h"
#include "Unit1Vision.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace zrm;

namespace
{

using zrm_test::FastClock;

// The vision binding with its frame step recorded.
struct Vision : TVisionBinding {
    Vision() : TVisionBinding(std::make_shared<FastClock>()) {}
    void FrameArrived(TForm1 &, const QImage &frame) override
    {
        last = frame;
        ++frames;
    }
    QImage last;
    int frames = 0;
};

// Mean difference per channel between two pictures of one size (255 for different sizes).
double MeanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar *p = x.constScanLine(r), *q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

class SimCameraWindow : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        zrmsim::ModelConfig config;
        config.startX = 2000;
        config.startY = 1500;
        startSimulator(nullptr, config);
        scene = std::make_shared<zrmsim::CameraScene>(
            zrmsim::RenderBoard(zrmsim::GenerateBoard({40, 30}), 1000), 1000, zrmsim::BoardPlacement());
        // Flipped top to bottom: the window's default orientation (flip vertically) shows it upright.
        options.mirrorV = true;
        camera = std::make_unique<zrmsim::SimCameraServer>(*model, scene, options);
        std::string error;
        ASSERT_TRUE(camera->start(0, &error)) << error;
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n"
                      "[Camera]\r\nCam_ResolutionIndex=1\r\n");
    }
    void TearDown() override
    {
        form.reset(); // the bridge says goodbye while the camera still listens
        camera.reset();
        SimWindowTest::TearDown();
    }
    // The picture the camera shows upright with the carriage where the model has it now.
    QImage expected()
    {
        const zrmsim::ControllerModel::Position p = model->position();
        zrmsim::CameraOptions upright = options;
        upright.mirrorV = false;
        return scene->render(640, 480, p.x, p.y, upright, p.x, p.y);
    }
    // Waits for frames taken after now.
    bool freshFrames(int n = 3)
    {
        const int from = visionBinding->frames;
        return QTest::qWaitFor([&] { return visionBinding->frames >= from + n; }, 10000);
    }

    std::shared_ptr<zrmsim::CameraScene> scene;
    zrmsim::CameraOptions options;
    std::unique_ptr<zrmsim::SimCameraServer> camera;
    std::shared_ptr<Vision> visionBinding;
};

} // namespace

TEST_F(SimCameraWindow, CameraViewShowsTheBoardUnderTheCarriageAndAJogMovesIt)
{
    visionBinding = std::make_shared<Vision>();
    visionBinding->SetServerPort(camera->port());
    vision = visionBinding;
    auto machine = std::make_shared<TLinkJogBinding>();
    TForm1 &f = startWindow(machine);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("SSPanel1").startsWith("STM32"); }, 15000));
    // The tuning tables go first; a jog needs the poll running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TimUdateDataHID->isActive(); }, 5000));

    // The simulator's cameras and modes, then the video.
    auto *modes = f.Control<QComboBox>("CoBCameraResolution");
    auto *video = f.Control<QCheckBox>("CBVideoStartStop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modes->count() > 0 && video->isEnabled(); }, 10000));
    EXPECT_EQ(f.Control<QComboBox>("CoBCamera")->currentText(), "Simulated Camera");
    EXPECT_EQ(modes->currentText(), "640x480 @ 30 fps MJPG");
    video->setChecked(true);
    emit video->clicked(true);
    ASSERT_TRUE(freshFrames());
    const QImage before = visionBinding->last;
    ASSERT_EQ(before.size(), QSize(640, 480));
    EXPECT_LT(MeanDifference(before, expected()), 4.0);

    // One jog step right: the picture moves with the carriage.
    auto *right = f.Control<QPushButton>("ButtonMuveRIGHT");
    const int stepX = f.Control<QSlider>("TBarJampX")->value();
    ASSERT_GT(stepX * options.scale, 4);
    const int x0 = model->state().x.position;
    QTest::mousePress(right, Qt::LeftButton);
    QTest::qWait(60);
    QTest::mouseRelease(right, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto s = model->state();
            return s.x.position == x0 + stepX && !s.x.moving;
        },
        10000));
    ASSERT_TRUE(freshFrames());
    const QImage after = visionBinding->last;
    EXPECT_LT(MeanDifference(after, expected()), 4.0);
    EXPECT_GT(MeanDifference(after, before), 3 * MeanDifference(after, expected()));

    // The board moved left by the step times the scale: the old picture, shifted, matches.
    const int shift = int(std::lround(stepX * options.scale));
    ASSERT_LT(shift, 600);
    const QImage oldPart = before.copy(shift, 0, 640 - shift, 480);
    const QImage newPart = after.copy(0, 0, 640 - shift, 480);
    EXPECT_LT(MeanDifference(oldPart, newPart), 4.0);
}
