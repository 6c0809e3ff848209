// Training the camera scale as the README tells a new user, against the
// simulator with its camera as scripts/run starts it (the default board, flipped
// top to bottom, 0.5 frame pixels a step, the carriage over the left-bottom
// marker pad): "Training Start" checked, the right button pressed on the pad in
// the camera view, held while the arrow keys jog the carriage, the mouse kept on
// the pad, released on it. The scales come out as the simulated camera's: X -2
// and Y 2 steps a frame pixel. Then a right-button drag moves the carriage.
#include "CameraTestKit.h"
#include "SimCameraFixture.h"

#include "LayeredView.h"
#include "Unit1CameraMoves.h"
#include "Unit1Link.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace zrm;

namespace
{

class TrainingNewUserSim : public zrmtest::SimCameraWindowTest
{
protected:
    void SetUp() override
    {
        SimCameraWindowTest::SetUp();
        CamTransform = {};
        // A fresh program on line to the simulator, no train profile: the scales are 0.
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n"
                      "[Camera]\r\nCam_ResolutionIndex=1\r\n");
    }
    void start()
    {
        startSimulatorWithCamera(400, 400); // scripts/run's start, over the left-bottom marker pad
        dialogs = log;
        TForm1 &f = startWindow(std::make_shared<TLinkJogBinding>());
        f.resize(1500, 1000);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->ControllerOnline(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.TimUdateDataHID->isActive(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return at(400, 400); }, 10000));
        startVideo();
        ASSERT_EQ(f.Control<QComboBox>("CoBCameraResolution")->currentText(), "640x480 @ 30 fps MJPG");
        ASSERT_TRUE(freshFrames());
        EXPECT_EQ(edit("EditSightScaleX")->text(), "0");
        EXPECT_EQ(edit("EditSightScaleY")->text(), "0");
    }
    // The program's idea of the carriage (the poll's last replies) and the simulator's agree.
    bool at(int x, int y)
    {
        const TIntPair p = CarriagePosition(*form);
        const auto s = model->state();
        return p.X == x && p.Y == y && s.x.position == x && s.y.position == y && !s.x.moving && !s.y.moving;
    }
    QLineEdit *edit(const char *name) { return form->Control<QLineEdit>(name); }
    TLayeredView &view() { return *form->IEVCamera; }

    // Where the left-bottom marker pad lies in the upright frame, the carriage where it is now.
    QPointF padInFrame() const
    {
        const zrmsim::BoardPad &pad = board.pads[board.markers[0]];
        const zrmsim::BoardPlacement &p = scene->placement();
        const auto c = model->position();
        return zrmsim::CameraScene::framePoint(p.originX + pad.x * p.unitsPerMm,
                                               p.originY + pad.y * p.unitsPerMm, c.x, c.y, 640, 480,
                                               zrmsim::CameraOptions());
    }
    // The client point of the view over a frame point, as the operator's mouse finds it.
    QPoint clientOver(QPointF framePixel) { return view().BitmapToWidget(framePixel).toPoint(); }

    // The operator's mouse in the camera view (the right button held from the press on).
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget *vp = view().viewport();
        QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    // A short press of an arrow key where the focus is (the view, after its click),
    // then the carriage's move to its end.
    void jog(Qt::Key key)
    {
        const auto before = model->position();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyPress(focus, key);
        QTest::qWait(120);
        QTest::keyRelease(focus, key);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto s = model->state();
                const auto p = CarriagePosition(*form);
                return (s.x.position != before.x || s.y.position != before.y) && !s.x.moving && !s.y.moving &&
                       p.X == s.x.position && p.Y == s.y.position;
            },
            10000));
        ASSERT_TRUE(freshFrames());
    }

    // Steps 2 to 4 of the training, "Training Start" checked already: the right
    // button pressed on the pad, held across one jog right and five up with the
    // mouse kept on the pad, released on it. The carriage position at the end.
    // "Training Start" checked, as a click does.
    QCheckBox *checkTrainingStart()
    {
        auto *training = form->Control<QCheckBox>("CheckBoxcbEnableTraining");
        training->setChecked(true);
        emit training->clicked(true);
        return training;
    }

    zrmsim::ControllerModel::Position trainOnThePad()
    {
        QPoint mouseAt = clientOver(padInFrame());
        EXPECT_TRUE(view().viewport()->rect().contains(mouseAt));
        QTest::mousePress(view().viewport(), Qt::RightButton, Qt::NoModifier, mouseAt);
        EXPECT_TRUE(VisionBindingOf(*form)->CameraMoves()->RightDragActive());
        // The press gives the view the focus, so the arrow keys jog from it.
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == form->IEVCamera || focus == view().viewport())
            << (focus ? focus->objectName().toStdString() : "no focus");
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}) {
            jog(key);
            if (HasFatalFailure())
                return {};
            mouseAt = clientOver(padInFrame());
            EXPECT_TRUE(view().viewport()->rect().contains(mouseAt));
            mouse(QEvent::MouseMove, mouseAt, Qt::NoButton, Qt::RightButton);
        }
        const auto end = model->position();
        QTest::mouseRelease(view().viewport(), Qt::RightButton, Qt::NoModifier, mouseAt);
        return end;
    }

    std::shared_ptr<zrmtest::LogRecorder> log = std::make_shared<zrmtest::LogRecorder>();
};

TEST_F(TrainingNewUserSim, TheRightButtonHeldOnAPadAcrossTheJogsTrainsTheSimulatorsScales)
{
    start();
    if (HasFatalFailure())
        return;
    // 1. "Training Start".
    QCheckBox *training = checkTrainingStart();
    // 2.-4. The right button pressed on the pad in the middle of the view, held
    //       while the carriage moves, released on the pad.
    const auto end = trainOnThePad();
    if (HasFatalFailure())
        return;
    EXPECT_GE(end.x - 400, 200);
    EXPECT_GE(end.y - 400, 200);

    EXPECT_FALSE(training->isChecked());
    EXPECT_NEAR(CamTransform.ScaleX, -2.0, 0.1);
    EXPECT_NEAR(CamTransform.ScaleY, 2.0, 0.1);
    EXPECT_NEAR(edit("EditSightScaleX")->text().toDouble(), -2.0, 0.1);
    EXPECT_NEAR(edit("EditSightScaleY")->text().toDouble(), 2.0, 0.1);
    ASSERT_FALSE(log->lines.isEmpty());
    EXPECT_EQ(log->lines.first(), form->GetTextOrDefault("Training_completed"));

    // Trained: a right-button drag from the pad to the middle of the view brings
    // the pad there.
    const QPointF centre(320, 240);
    QPoint mouseAt = clientOver(padInFrame());
    QTest::mousePress(view().viewport(), Qt::RightButton, Qt::NoModifier, mouseAt);
    mouse(QEvent::MouseMove, clientOver(centre), Qt::NoButton, Qt::RightButton);
    QTest::mouseRelease(view().viewport(), Qt::RightButton, Qt::NoModifier, clientOver(centre));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto s = model->state();
            return (s.x.position != end.x || s.y.position != end.y) && !s.x.moving && !s.y.moving;
        },
        10000));
    const QPointF left = padInFrame() - centre;
    EXPECT_LT(std::hypot(left.x(), left.y()), 6.0) << left.x() << ", " << left.y();
}

// The natural order: "Training Start" first, then a jog to the feature, then the
// press on it. The jog before the press is no part of the training.
TEST_F(TrainingNewUserSim, AJogBetweenTrainingStartAndThePressDoesNotEnterTheScales)
{
    start();
    if (HasFatalFailure())
        return;
    QCheckBox *training = checkTrainingStart();
    // One jog right from the jog button, as the operator looks for the pad.
    auto *right = form->Control<QPushButton>("ButtonMuveRIGHT");
    ASSERT_NE(right, nullptr);
    right->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == right; }, 2000));
    const auto before = model->position();
    jog(Qt::Key_Right);
    if (HasFatalFailure())
        return;
    const auto pressedAt = model->position();
    ASSERT_GT(pressedAt.x, before.x);
    ASSERT_EQ(pressedAt.y, before.y);

    const auto end = trainOnThePad();
    if (HasFatalFailure())
        return;
    EXPECT_GE(end.x - pressedAt.x, 200);
    EXPECT_GE(end.y - pressedAt.y, 200);
    EXPECT_FALSE(training->isChecked());
    EXPECT_EQ(CamTransform.MachA, (TIntPair{int(pressedAt.x), int(pressedAt.y)}));
    EXPECT_NEAR(CamTransform.ScaleX, -2.0, 0.1);
    EXPECT_NEAR(CamTransform.ScaleY, 2.0, 0.1);
    EXPECT_NEAR(edit("EditSightScaleX")->text().toDouble(), -2.0, 0.1);
    EXPECT_NEAR(edit("EditSightScaleY")->text().toDouble(), 2.0, 0.1);
}

} // namespace
