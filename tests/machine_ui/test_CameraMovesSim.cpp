// Camera moves against the controller simulator: a right-button drag in the
// camera view moves the simulated carriage by the drag times the scales, and a
// training in which the jog keys move the carriage while the button is held
// yields the scales of that move; on the editing sheet the print view's
// carriage cursor follows every move.
#include "SimWindowFixture.h"

#include "CoordTransform.h"
#include "JogModel.h"
#include "LayeredView.h"
#include "MachineLink.h"
#include "MarkerTypes.h"
#include "McuCommands.h"
#include "Unit1CameraMoves.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit1Vision.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

using namespace zrm;

namespace
{

// A client point of the view over that frame pixel.
QPoint clientOf(const TLayeredView &view, QPoint pixel)
{
    const QPoint guess = view.BitmapToWidget(QPointF(pixel) + QPointF(0.5, 0.5)).toPoint();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (CameraFramePixel(view, guess + QPoint(dx, dy)) == pixel)
                return guess + QPoint(dx, dy);
    ADD_FAILURE() << "no client point over " << pixel.x() << ", " << pixel.y();
    return guess;
}

class CameraMovesSim : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        CamTransform = {};
        zrmsim::ModelConfig config;
        config.startX = 1000;
        config.startY = 2000;
        startSimulator(nullptr, config);
        // TCP to the simulator; the local camera (nothing to capture here).
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n"
                      "[Camera]\r\nCam_UsePythonBridge=0\r\n"
                      "[DriverEnable]\r\nMot_JumpStepX=60\r\nMot_JumpStepY=30\r\n");
        binding = std::make_shared<TLinkJogBinding>();
        binding->SetTcpPort(server->port());
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<zrmtest::QuietShell>();
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.machine = binding;
        hooks.vision = std::make_shared<TVisionBinding>();
        hooks.print = std::make_shared<TPrintBinding>();
        form = std::make_unique<TForm1>(hooks);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000));
        ASSERT_TRUE(waitPosition(1000, 2000));
        QImage frame(640, 480, QImage::Format_RGB888);
        frame.fill(Qt::darkGray);
        view()->SetFrame(frame);
        view()->SetZoom(1.0);
        view()->ScrollTo({0, 0});
    }

    TLayeredView *view() { return form->IEVCamera; }
    zrmsim::ModelState sim() { return model->state(); }
    // The carriage stands there, and the window's SET_X / SET_Y buffers report it.
    bool waitPosition(std::int32_t x, std::int32_t y)
    {
        return QTest::qWaitFor(
            [&] {
                const TIntPair p = CarriagePosition(*form);
                const zrmsim::ModelState s = sim();
                return s.x.position == x && s.y.position == y && !s.x.moving && !s.y.moving && p.X == x &&
                       p.Y == y;
            },
            10000);
    }
    void mouse(QEvent::Type type, QPoint pixel, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *vp = view()->viewport();
        const QPoint at = clientOf(*view(), pixel);
        QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }

    std::shared_ptr<TLinkJogBinding> binding;
};

TEST_F(CameraMovesSim, ADragMovesTheCarriageByTheDragTimesTheScales)
{
    form->Control<QCheckBox>("CheckBoxLiveTracking")->setChecked(false);
    form->Control<QLineEdit>("EditSightScaleX")->setText("5");
    form->Control<QLineEdit>("EditSightScaleY")->setText("4");
    mouse(QEvent::MouseButtonPress, {300, 200}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseMove, {310, 190}, Qt::NoButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {310, 190}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(waitPosition(1050, 1960)) << sim().x.position << ", " << sim().y.position;
}

TEST_F(CameraMovesSim, LiveTrackingFollowsTheDrag)
{
    form->Control<QCheckBox>("CheckBoxLiveTracking")->setChecked(true);
    form->Control<QLineEdit>("EditSightScaleX")->setText("10");
    form->Control<QLineEdit>("EditSightScaleY")->setText("-10");
    mouse(QEvent::MouseButtonPress, {300, 200}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseMove, {320, 210}, Qt::NoButton, Qt::RightButton);
    // Still held: the timer's ticks bring the carriage there.
    EXPECT_TRUE(waitPosition(1200, 1900)) << sim().x.position << ", " << sim().y.position;
    mouse(QEvent::MouseButtonRelease, {320, 210}, Qt::RightButton, Qt::NoButton);
}

TEST_F(CameraMovesSim, ATrainingWithTheJogKeysYieldsTheScalesOfThatMove)
{
    TForm1::SetCheckedRunClick(form->Control<QCheckBox>("CheckBoxcbEnableTraining"), true);
    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::RightButton, Qt::RightButton);
    TJogPanel &jog = *binding->Area(*form).Panel();
    // A press shorter than the hold time: one step.
    jog.JogKeyDown(VK::RIGHT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim().x.target == 1060; }, 300));
    jog.JogKeyUp(VK::RIGHT);
    ASSERT_TRUE(waitPosition(1060, 2000)) << sim().x.position << ", " << sim().y.position;
    jog.JogKeyDown(VK::UP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim().y.target == 2030; }, 300));
    jog.JogKeyUp(VK::UP);
    ASSERT_TRUE(waitPosition(1060, 2030)) << sim().x.position << ", " << sim().y.position;
    // The feature moved 12 pixels right and 6 up in the frame.
    mouse(QEvent::MouseMove, {212, 194}, Qt::NoButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {212, 194}, Qt::RightButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(CamTransform.ScaleX, 5.0);
    EXPECT_DOUBLE_EQ(CamTransform.ScaleY, -5.0);
    EXPECT_EQ(form->Control<QLineEdit>("EditSightScaleX")->text(), "5");
    EXPECT_EQ(form->Control<QLineEdit>("EditSightScaleY")->text(), "-5");
    EXPECT_FALSE(form->Control<QCheckBox>("CheckBoxcbEnableTraining")->isChecked());
    EXPECT_TRUE(waitPosition(1060, 2030)); // the training moved nothing
}

TEST_F(CameraMovesSim, TheEditingSheetsCarriageCursorFollowsAJog)
{
    QImage image(400, 300, QImage::Format_Grayscale8);
    image.fill(255);
    form->IEVPrinting->Layers().SetImage(0, image);
    form->PCTabsPrint->setCurrentWidget(form->TSPrintEditing);
    TMarkerSet &m = PrintBindingOf(*form)->Markers();
    m.IsTransformed = true;
    m.ScaleImage = 1;
    m.Results.shiftX = -900;
    m.Results.shiftY = -1900;
    m.Results.scaleYtoXRatio = 1;
    CarriageMovedByUser = false;
    // One jog step right: the running camera-moves timer puts the cursor at the
    // carriage, without any click in the print view.
    TJogPanel &jog = *binding->Area(*form).Panel();
    jog.JogKeyDown(VK::RIGHT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim().x.target == 1060; }, 300));
    jog.JogKeyUp(VK::RIGHT);
    ASSERT_TRUE(waitPosition(1060, 2000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m.Current.X == m.GetBitmapX(1060) && m.Current.Y == m.GetBitmapY(2000); }, 5000))
        << m.Current.X << ", " << m.Current.Y;
    EXPECT_TRUE(m.CursorCurrentEnabled);
}

} // namespace
