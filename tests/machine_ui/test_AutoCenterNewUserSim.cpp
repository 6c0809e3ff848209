// Auto Center for a new user: the program in a fresh folder set up by
// scripts/sim-settings, against the simulator with its camera as scripts/run
// starts them (the default board, flipped top to bottom, 0.5 frame pixels a
// step). The script's vision and train profiles make a press over a hole bring
// it under the centre of the frame; over a solid pad or bare board nothing moves
// and the status line says so.
#include "CameraTestKit.h"
#include "SimCameraFixture.h"

#include "LayeredView.h"
#include "Unit1CameraMoves.h"
#include "Unit1HoleSearch.h"
#include "Unit1Link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace zrm;

namespace
{

class AutoCenterNewUserSim : public zrmtest::SimCameraWindowTest
{
protected:
    void SetUp() override
    {
        SimCameraWindowTest::SetUp();
        zrm::WorkMode = 2; // the neural page is there, with no model
        CamTransform = {};
        // The folder as scripts/run leaves it for a new user with the simulator's camera.
        QProcess script;
        script.start(QStringLiteral("bash"), {QStringLiteral(ZRM_SOURCE_DIR "/scripts/sim-settings"),
                                              QStringLiteral("--camera"), dir.path()});
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        for (const char *name : {"setting.ini", "settings_vision.ini", "settings_train.ini"})
            ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("settings/") + name))) << name;
    }
    // The simulator with its camera (scripts/run's options), the carriage at (x, y),
    // and the window with its video running.
    void startAt(int x, int y)
    {
        startSimulatorWithCamera(x, y);
        TForm1 &f = startWindow(std::make_shared<TLinkJogBinding>());
        f.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->ControllerOnline(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.TimUdateDataHID->isActive(); }, 10000));
        // The poll has told the window where the carriage is.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const TIntPair at = CarriagePosition(f);
                return at.X == x && at.Y == y;
            },
            10000));
        startVideo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return autoCenter()->isEnabled(); }, 15000));
        ASSERT_TRUE(freshFrames());
    }
    QPushButton *autoCenter() { return form->Control<QPushButton>("btnSnapToCameraCenter"); }
    zrmsim::ControllerModel::Position carriage() const { return model->position(); }
    // Where a hole lies in the program's (upright) frame with the carriage where it is now.
    QPointF holeInFrame(const zrmsim::BoardHole &h) const
    {
        const QSize size = form->IEVCamera->Layer(0).Image.size();
        const zrmsim::BoardPlacement &at = scene->placement();
        const auto p = carriage();
        return zrmsim::CameraScene::framePoint(at.originX + h.x * at.unitsPerMm,
                                               at.originY + h.y * at.unitsPerMm, p.x, p.y, size.width(),
                                               size.height(), zrmsim::CameraOptions());
    }
    QPointF frameCentre() const
    {
        const QSize size = form->IEVCamera->Layer(0).Image.size();
        return QPointF(size.width() / 2, size.height() / 2);
    }
    // Presses Auto Center and waits until the carriage has stopped and the view
    // shows frames taken there.
    void press()
    {
        const auto before = carriage();
        autoCenter()->click();
        (void)QTest::qWaitFor(
            [&] {
                const auto s = model->state();
                return (s.x.position != before.x || s.y.position != before.y) && !s.x.moving && !s.y.moving;
            },
            3000);
        ASSERT_TRUE(freshFrames());
    }
};

TEST_F(AutoCenterNewUserSim, AHoleOffTheCentreIsBroughtUnderItWithinAFewPresses)
{
    // A 0.8 mm hole (20 frame pixels across its radius) and a 0.5 mm via; the
    // carriage so that the hole lies 5 to 15 frame pixels off the centre.
    const zrmsim::BoardHole *big = nullptr, *via = nullptr;
    for (const zrmsim::BoardHole &h : board.holes) {
        if (!big && h.diameter > 0.7)
            big = &h;
        if (!via && h.diameter < 0.6)
            via = &h;
    }
    ASSERT_TRUE(big && via);
    struct Case {
        const zrmsim::BoardHole *hole;
        int dx, dy; // steps off the hole; 2 steps a frame pixel
    };
    const Case cases[] = {{big, 20, -16}, {big, -10, 26}, {via, -24, -12}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "hole at " << c.hole->x << ", " << c.hole->y << " mm, off " << c.dx << ", " << c.dy);
        const int x = int(std::lround(c.hole->x * 100)) + c.dx, y = int(std::lround(c.hole->y * 100)) + c.dy;
        if (first) {
            startAt(x, y);
            if (HasFatalFailure())
                return;
            first = false;
            // The script's profiles are the selected ones: the Hough page and the camera's scales.
            EXPECT_EQ(form->pcCVMethod->currentIndex(), 0);
            EXPECT_EQ(CamTransform.ScaleX, -2);
            EXPECT_EQ(CamTransform.ScaleY, 2);
        } else {
            ASSERT_TRUE(SendCarriageMove(*form, {x, y}));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto s = model->state();
                    return s.x.position == x && s.y.position == y && !s.x.moving && !s.y.moving;
                },
                10000));
            ASSERT_TRUE(freshFrames());
        }
        const double off = std::hypot(holeInFrame(*c.hole).x() - frameCentre().x(),
                                      holeInFrame(*c.hole).y() - frameCentre().y());
        ASSERT_GE(off, 5);
        ASSERT_LE(off, 15);
        double left = off;
        for (int i = 0; i < 4 && left > 1.5; ++i) {
            press();
            const QPointF d = holeInFrame(*c.hole) - frameCentre();
            left = std::hypot(d.x(), d.y());
        }
        EXPECT_LE(left, 1.5) << form->StatusPanelVideoInfo->text().toStdString();
        EXPECT_TRUE(form->StatusPanelVideoInfo->text().startsWith("Hough Hole Found: "))
            << form->StatusPanelVideoInfo->text().toStdString();
    }
}

TEST_F(AutoCenterNewUserSim, OverASolidPadOrBareBoardNothingMovesAndTheStatusSaysSo)
{
    // The right-bottom marker pad (a solid copper disc) in the middle of the frame:
    // scripts/run's carriage starts over the left-bottom one.
    const zrmsim::BoardPad &marker = board.pads[board.markers[1]];
    const QPoint positions[] = {
        {int(std::lround(marker.x * 100)), int(std::lround(marker.y * 100))},
        {6000, 5300}, // bare board above the last row of footprints, up to its edge
    };
    startAt(positions[0].x(), positions[0].y());
    for (const QPoint &at : positions) {
        SCOPED_TRACE(testing::Message() << "carriage at " << at.x() << ", " << at.y());
        if (carriage().x != at.x() || carriage().y != at.y()) {
            ASSERT_TRUE(SendCarriageMove(*form, {at.x(), at.y()}));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto s = model->state();
                    return s.x.position == at.x() && s.y.position == at.y() && !s.x.moving && !s.y.moving;
                },
                10000));
            ASSERT_TRUE(freshFrames());
        }
        form->StatusPanelVideoInfo->clear();
        autoCenter()->click();
        zrm_test::Pump(300);
        EXPECT_EQ(carriage().x, at.x());
        EXPECT_EQ(carriage().y, at.y());
        EXPECT_EQ(form->StatusPanelVideoInfo->text(), form->GetTextOrDefault("Hole_not_found"));
    }
}

} // namespace
