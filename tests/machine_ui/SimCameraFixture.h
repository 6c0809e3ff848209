#pragma once
// The main window against the simulator with its camera as scripts/run starts
// them: the simulator's default board, flipped top to bottom (--camera-mirror-v,
// which the window's default orientation undoes), 0.5 frame pixels a step. The
// frames the window receives are counted.
#include "SimWindowFixture.h"

#include "CoordTransform.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "SimCameraServer.h"
#include "Unit1Vision.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace zrmtest
{

// The vision binding with the frames counted; they go into the camera view.
struct CountingVision : zrm::TVisionBinding {
    void FrameArrived(TForm1 &form, const QImage &frame) override
    {
        ++frames;
        zrm::TVisionBinding::FrameArrived(form, frame);
    }
    int frames = 0;
};

class SimCameraWindowTest : public SimWindowTest
{
protected:
    void TearDown() override
    {
        form.reset(); // the bridge says goodbye while the camera still listens
        camera.reset();
        SimWindowTest::TearDown();
        zrm::CamTransform = {};
    }

    // The simulator with the carriage at (x, y) and its camera, the window's
    // vision bound to that camera.
    void startSimulatorWithCamera(int x, int y)
    {
        zrmsim::ModelConfig config;
        config.startX = x;
        config.startY = y;
        startSimulator(nullptr, config);
        options.mirrorV = true;
        scene = std::make_shared<zrmsim::CameraScene>(zrmsim::RenderBoard(board, 1000), 1000,
                                                      zrmsim::BoardPlacement());
        camera = std::make_unique<zrmsim::SimCameraServer>(*model, scene, options);
        std::string error;
        ASSERT_TRUE(camera->start(0, &error)) << error;

        visionBinding = std::make_shared<CountingVision>();
        visionBinding->SetServerPort(camera->port());
        vision = visionBinding;
    }
    // Checks "Video Start" once the camera's modes are listed.
    void startVideo()
    {
        auto *modes = form->Control<QComboBox>("CoBCameraResolution");
        auto *video = form->Control<QCheckBox>("CBVideoStartStop");
        ASSERT_TRUE(QTest::qWaitFor([&] { return modes->count() > 0 && video->isEnabled(); }, 15000));
        video->setChecked(true);
        emit video->clicked(true);
    }
    // Waits for n frames after this call.
    bool freshFrames(int n = 3)
    {
        const int from = visionBinding->frames;
        return QTest::qWaitFor([&] { return visionBinding->frames >= from + n; }, 15000);
    }

    const zrmsim::BoardGeometry board = zrmsim::GenerateBoard(zrmsim::BoardSpec()); // the simulator's default
    std::shared_ptr<zrmsim::CameraScene> scene;
    zrmsim::CameraOptions options;
    std::unique_ptr<zrmsim::SimCameraServer> camera;
    std::shared_ptr<CountingVision> visionBinding;
};

} // namespace zrmtest
