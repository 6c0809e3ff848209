// Auto Center on the classic page against frames of the simulator's camera: the
// generated board (copper pads and traces, drilled holes in copper rings,
// surface pads) seen at carriage positions near its holes, with noise. Whatever
// the detector settings, a press finds a hole - within a pixel and a half of
// one of the board's holes - or says that it found none; it never takes a pad
// or a trace for one. Set to the hole's size, it finds the hole nearest the
// centre.
#include "SimWindowFixture.h"

#include "CoordTransform.h"
#include "LayeredView.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "Unit1HoleSearch.h"
#include "Unit1Link.h"
#include "Unit1Vision.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <optional>

using namespace zrm;

namespace
{

class AutoCenterSim : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        startSimulator();
        // TCP to the simulator; the local camera (nothing to capture: the frames are set here).
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n"
                      "[Camera]\r\nCam_UsePythonBridge=0\r\n");
        vision = std::make_shared<TVisionBinding>();
        TForm1 &f = startWindow(std::make_shared<TLinkJogBinding>());
        f.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->ControllerOnline(); }, 15000));
        f.pcCVMethod->setCurrentIndex(0);
        // Trained scales: with untrained ones a hole found only says that they need training.
        f.Control<QLineEdit>("EditSightScaleX")->setText("-2");
        f.Control<QLineEdit>("EditSightScaleY")->setText("2");
        board = zrmsim::GenerateBoard({80, 60}); // dual-row and surface-pad cells
        scene = std::make_unique<zrmsim::CameraScene>(zrmsim::RenderBoard(board, 1000), 1000,
                                                      zrmsim::BoardPlacement());
    }

    void TearDown() override
    {
        SimWindowTest::TearDown();
        CamTransform = {}; // the scales set above are the process's
    }

    void setDetector(int blur, int threshold, int minR, int maxR)
    {
        // The radius order is kept by the sliders: the maximum first when it grows.
        form->Control<QSlider>("tbCamSensMaxR")->setValue(300);
        form->Control<QSlider>("tbCamSensMinR")->setValue(minR);
        form->Control<QSlider>("tbCamSensMaxR")->setValue(maxR);
        form->Control<QSlider>("tbCamSensBlur")->setValue(blur);
        form->Control<QSlider>("tbCamSensThreshold")->setValue(threshold);
    }

    // Auto Center on the camera's frame of the carriage at (x, y) steps: the frame
    // pixel found, or nothing when the status line says no hole was found.
    std::optional<QPointF> autoCenterAt(double x, double y, int noise, std::uint32_t seed)
    {
        zrmsim::CameraOptions upright;
        upright.noise = noise;
        form->IEVCamera->SetFrame(scene->render(640, 480, x, y, upright, x, y, seed));
        form->StatusPanelVideoInfo->clear();
        VisionBindingOf(*form)->HoleSearch()->btnSnapToCameraCenterClick();
        const QString status = form->StatusPanelVideoInfo->text();
        if (status == form->GetTextOrDefault("Hole_not_found"))
            return std::nullopt;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Hough Hole Found: X=(\\d+) Y=(\\d+)$")).match(status);
        EXPECT_TRUE(m.hasMatch()) << status.toStdString();
        // The centre of the pixel found.
        return QPointF(m.captured(1).toDouble() + 0.5, m.captured(2).toDouble() + 0.5);
    }

    // Where a hole lies in the frame of the carriage at (x, y).
    QPointF holeInFrame(const zrmsim::BoardHole &h, double x, double y) const
    {
        const zrmsim::BoardPlacement &at = scene->placement();
        return zrmsim::CameraScene::framePoint(at.originX + h.x * at.unitsPerMm,
                                               at.originY + h.y * at.unitsPerMm, x, y, 640, 480,
                                               zrmsim::CameraOptions());
    }

    zrmsim::BoardGeometry board;
    std::unique_ptr<zrmsim::CameraScene> scene;
};

TEST_F(AutoCenterSim, APressFindsAHoleOrSaysThereIsNone)
{
    struct Settings {
        const char *what;
        int blur, threshold, minR, maxR;
        bool mustFind; // the radius range holds the 0.8 mm holes (20 frame pixels)
    };
    const Settings settings[] = {
        {"the form's start values", 1, 5, 1, 5, false},
        {"the profile's defaults", 1, 15, 4, 20, false},
        {"set to the hole", 1, 15, 15, 25, true},
    };
    // The first holes of 0.8 mm, each seen with the carriage beside it.
    std::vector<const zrmsim::BoardHole *> holes;
    for (const zrmsim::BoardHole &h : board.holes)
        if (h.diameter > 0.7 && holes.size() < 4)
            holes.push_back(&h);
    ASSERT_EQ(holes.size(), 4u);
    const QPointF offsets[] = {{0, 0}, {40, -30}, {-60, 50}}; // steps, at most 0.8 mm
    int found = 0, refused = 0;
    for (const Settings &s : settings) {
        setDetector(s.blur, s.threshold, s.minR, s.maxR);
        for (const zrmsim::BoardHole *target : holes)
            for (const QPointF &o : offsets)
                for (int noise : {0, 12}) {
                    const double x = target->x * 100 + o.x(), y = target->y * 100 + o.y();
                    SCOPED_TRACE(testing::Message()
                                 << s.what << " at " << x << ", " << y << " noise " << noise);
                    const std::optional<QPointF> at =
                        autoCenterAt(x, y, noise, std::uint32_t(found + refused + 1));
                    if (!at) {
                        EXPECT_FALSE(s.mustFind) << "no hole found";
                        ++refused;
                        continue;
                    }
                    ++found;
                    double nearest = 1e9;
                    for (const zrmsim::BoardHole &h : board.holes) {
                        const QPointF d = holeInFrame(h, x, y) - *at;
                        nearest = std::min(nearest, std::hypot(d.x(), d.y()));
                    }
                    EXPECT_LE(nearest, 1.5) << "found at " << at->x() << ", " << at->y() << ": no hole";
                    if (s.mustFind) {
                        const QPointF d = holeInFrame(*target, x, y) - *at;
                        EXPECT_LE(std::hypot(d.x(), d.y()), 1.5) << "not the hole nearest the centre";
                    }
                }
    }
    EXPECT_GT(found, 0);
}

TEST_F(AutoCenterSim, OverASurfacePadNothingIsTakenForAHole)
{
    // The surface pads (1.2 x 0.8 mm, no hole) with their traces; vias lie 3.5 mm off.
    setDetector(1, 5, 1, 5);
    int pads = 0;
    for (const zrmsim::BoardPad &p : board.pads)
        if (!p.round() && pads < 3) {
            ++pads;
            for (int noise : {0, 12}) {
                const double x = p.x * 100, y = p.y * 100;
                SCOPED_TRACE(testing::Message() << "pad at " << x << ", " << y << " noise " << noise);
                const std::optional<QPointF> at = autoCenterAt(x, y, noise, 7);
                if (!at)
                    continue;
                double nearest = 1e9;
                for (const zrmsim::BoardHole &h : board.holes) {
                    const QPointF d = holeInFrame(h, x, y) - *at;
                    nearest = std::min(nearest, std::hypot(d.x(), d.y()));
                }
                EXPECT_LE(nearest, 1.5) << "found at " << at->x() << ", " << at->y() << ": no hole";
            }
        }
    EXPECT_EQ(pads, 3);
}

} // namespace
