// The main window against the controller simulator over loopback TCP: the poll
// on the wire, jogging the simulated carriage with the buttons and the arrow
// keys, the camera-laser offset move, and the link changes of the transport page
// (address edits, page switch, auto-connect box) reconnecting exactly once.
#include "SimWindowFixture.h"

#include "AppPaths.h"
#include "ControllerModel.h"
#include "McuCommands.h"
#include "ReportLog.h"
#include "SimServer.h"
#include "Unit1.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "WorkMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

using namespace zrm;

namespace {

// The commands the simulator received, in order.
class WireLog {
public:
    void attach(zrmsim::ReportLog &log)
    {
        log.setSink([this](const std::string &line) {
            if (line.find("\"dir\":\"rx\"") == std::string::npos)
                return;
            const auto at = line.find("\"cmd\":\"");
            if (at == std::string::npos)
                return;
            const auto end = line.find('"', at + 7);
            std::lock_guard lock(m_mutex);
            m_cmds.push_back(line.substr(at + 7, end - at - 7));
        });
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_cmds);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_cmds;
};

class LinkWindow : public zrmtest::SimWindowTest {
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        wire.attach(log);
        startSimulator(&log);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    }
    TForm1 &start()
    {
        binding = std::make_shared<TLinkJogBinding>();
        startWindow(binding).show();
        return *form;
    }
    // Started and identified: the poll cycles.
    TForm1 &startIdentified()
    {
        TForm1 &f = start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return text("SSPanel1").startsWith("STM32F103C8Tx - App ver:"); },
                                    15000))
            << text("SSPanel1").toStdString();
        // The tuning tables go first; then the poll runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.TimUdateDataHID->isActive(); }, 5000));
        return f;
    }
    // At least n connections of the simulator have ended; the window's events run meanwhile.
    bool closed(int n)
    {
        return QTest::qWaitFor([&] { return server->waitForClosedConnections(n, 0); }, 10000);
    }
    zrmsim::ModelState sim() { return model->state(); }
    // Shows a page of the settings, as the operator would find it.
    void showSettingsPage(QWidget *page)
    {
        form->SPTabsMainMenu->setCurrentWidget(form->spSkinTabSheet2);
        form->spSkinPageControl2->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }

    zrmsim::ReportLog log;
    WireLog wire;
    std::shared_ptr<TLinkJogBinding> binding;
};

} // namespace

TEST_F(LinkWindow, PollsSetXSetYSetParamInTurnWithThePinTableCycling)
{
    startIdentified();
    EXPECT_TRUE(form->TimUdateDataHID->isActive());
    EXPECT_EQ(form->TimUdateDataHID->interval(), 10);
    const int infoRequests = sim().received[zrmsim::cmd::GetInfo];
    EXPECT_GE(infoRequests, 1);
    wire.take();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().pinsSeen == (1u << 22) - 1; }, 20000));

    // On the wire: the three reports in turn, nothing else.
    const std::vector<std::string> cmds = wire.take();
    ASSERT_GE(cmds.size(), 9u);
    std::size_t first = 0;
    while (first < cmds.size() && cmds[first] != "SET_X")
        ++first;
    const char *cycle[] = {"SET_X", "SET_Y", "SET_PARAM"};
    for (std::size_t i = first; i < cmds.size(); ++i)
        ASSERT_EQ(cmds[i], cycle[(i - first) % 3]) << i;
    EXPECT_EQ(sim().received[zrmsim::cmd::GetInfo], infoRequests) << "no version request once identified";

    // The pin index cycles 0..21 and starts again.
    TMachineLink *link = form->MachineLink();
    ASSERT_TRUE(link);
    const int before = sim().paramReports;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().paramReports >= before + 3; }));
    const int index = link->ReportBuffers[Cmd::SET_PARAM].GetU8(SetParam::PinIndex);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 22);
    EXPECT_EQ(link->PinSendIndex, (index + 1) % 22);
}

TEST_F(LinkWindow, JogButtonsAndArrowKeysMoveTheSimulatedCarriage)
{
    TForm1 &f = startIdentified();
    showSettingsPage(f.TabSheet11); // its labels follow the carriage
    auto *right = f.Control<QPushButton>("ButtonMuveRIGHT");
    ASSERT_TRUE(right->isEnabled());
    const int stepX = f.Control<QSlider>("TBarJampX")->value();
    ASSERT_GT(stepX, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().received[zrmsim::cmd::SetX] > 2; }));
    const int x0 = sim().x.position;

    // A click: one step. The poll samples the button when it builds SET_X, so
    // the click lasts a few poll ticks, as a hand's does.
    QTest::mousePress(right, Qt::LeftButton);
    QTest::qWait(60);
    QTest::mouseRelease(right, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().x.position == x0 + stepX && !sim().x.moving; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("LabelShiftLazerX") == QStringLiteral("X: %1").arg(x0 + stepX); }));
    // The readout beside the jog panel follows too, the laser's with the offset taken off.
    const int offsetX = f.CameraLaserOffset().X;
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("LCameraX") == QStringLiteral("X: %1").arg(x0 + stepX); }));
    EXPECT_EQ(text("LLazerX"), QStringLiteral("X: %1").arg(x0 + stepX - offsetX));

    // Held: continuous until released.
    QTest::mousePress(right, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().x.jog == 1; }, 5000));
    QTest::mouseRelease(right, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().x.jog == 0; }));
    const int x1 = sim().x.position;
    EXPECT_GT(x1, x0 + stepX);
    QTest::qWait(100);
    EXPECT_EQ(sim().x.position, x1) << "stopped";

    // The up arrow from a focused jog control: one Y step.
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.Control<QWidget>("ButtonMuveUP")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.Control<QWidget>("ButtonMuveUP"); }));
    const int stepY = f.Control<QSlider>("TBarJampY")->value();
    const int y0 = sim().y.position;
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Up);
    // Released before a report saw it: a tap shorter than a poll cycle can pass
    // unseen, so the key is held until the step has gone out.
    if (!QTest::qWaitFor([&] { return sim().y.position == y0 + stepY; }, 300)) {
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Up);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim().y.target == y0 + stepY; }));
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Up);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().y.position == y0 + stepY; }));
    EXPECT_TRUE(CarriageMovedByUser);
}

TEST_F(LinkWindow, MoveCameraToPointAddsTheOffsetToTheTargets)
{
    TForm1 &f = startIdentified();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().received[zrmsim::cmd::SetY] > 2; }));
    const zrmsim::ModelState s0 = sim();
    f.Control<QLineEdit>("EditBiasX")->setText("300");
    f.Control<QLineEdit>("EditBiasY")->setText("120");
    f.Control<QPushButton>("ButtonGoBias")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().x.position == s0.x.target + 300; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().y.position == s0.y.target + 120; }));
}

TEST_F(LinkWindow, TypingAnAddressReconnectsExactlyOnce)
{
    TForm1 &f = startIdentified();
    ASSERT_EQ(server->connections(), 1);
    QLineEdit *ip4 = f.Control<QLineEdit>("EditClientIP4");
    // Digit by digit: "1" -> "" -> "1".
    ip4->setFocus();
    QTest::keyClick(ip4, Qt::Key_Backspace);
    EXPECT_EQ(ip4->text(), "");
    QTest::keyClick(ip4, Qt::Key_1);
    EXPECT_EQ(ip4->text(), "1");
    EXPECT_TRUE(f.FReconnectTimer->isActive());

    ASSERT_TRUE(closed(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("SSPanel1").startsWith("STM32F103C8Tx"); }, 15000));
    EXPECT_EQ(text("spSkinStatusPanel4"), "TCP_Connected");
    QTest::qWait(700);
    EXPECT_EQ(server->connections(), 2);

    // An address that is refused: one reconnect, the window off line.
    ip4->setText("2");
    ASSERT_TRUE(closed(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("SSPanel1") == "Off Line"; }));
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(LinkWindow, SwitchingFromTcpToUsbClosesTheTcpLinkOnce)
{
    TForm1 &f = startIdentified();
    showSettingsPage(f.spSkinTabSheet10);
    QTabBar *tabs = f.PageControlProtocols->tabBar();
    ASSERT_EQ(f.PageControlProtocols->currentIndex(), 1);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(f.PageControlProtocols->currentIndex(), 0);
    EXPECT_EQ(text("SSPanel1"), "Off Line");
    EXPECT_FALSE(f.Control<QWidget>("ButtonMuveUP")->isEnabled());
    ASSERT_TRUE(closed(1));
    QTest::qWait(2500); // longer than the library's retry pause
    EXPECT_EQ(server->connections(), 1) << "the TCP link stays closed";
    ASSERT_TRUE(binding->LinkIfCreated());
    EXPECT_TRUE(binding->LinkIfCreated()->LinkHandle()) << "the USB link is open";
}

TEST_F(LinkWindow, AutoConnectBoxOffAndOn)
{
    TForm1 &f = startIdentified();
    showSettingsPage(f.spSkinTabSheet10);
    QCheckBox *box = f.Control<QCheckBox>(AutoConnectBoxName());
    ASSERT_TRUE(box && box->isChecked());
    box->click();
    ASSERT_TRUE(closed(1));
    EXPECT_EQ(text("spSkinStatusPanel4"), "TCP_AutoConnectDisabled");
    EXPECT_EQ(text("SSPanel1"), "Off Line");
    QTest::qWait(2500);
    EXPECT_EQ(server->connections(), 1);

    box->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("SSPanel1").startsWith("STM32F103C8Tx"); }, 15000));
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(LinkWindow, ClosingTheWindowRightAfterAnEditLeavesNoLinkBehind)
{
    TForm1 &f = startIdentified();
    f.Control<QLineEdit>("EditClientIP4")->setText("1 ");
    f.Control<QLineEdit>("EditClientIP4")->setText("1");
    QTest::qWait(650); // the reconnect may be running right now
    form.reset();
    ASSERT_TRUE(closed(server->connections()));
    EXPECT_FALSE(server->clientConnected());
}
