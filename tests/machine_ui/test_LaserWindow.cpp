// The laser and lights of the main window against the controller simulator:
// the stored settings, a test flash with its PWM and frequency, the light
// levels in SET_PARAM, and a link loss with the laser on.
#include "SimWindowFixture.h"

#include "ControllerModel.h"
#include "ReportLog.h"
#include "Unit1Link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

using namespace zrm;

namespace
{

// Runs the whole main window against the controller simulator over TCP and judges it by what the
// simulator received. SetUp hooks the report log before the simulator starts, so no command is
// missed. A test then writes the settings, starts the window and waits for identification before
// it clicks anything. Results are read from the model's state, or from the list of received
// commands that the log's sink fills under a mutex. Reports arrive some time after a click, so the
// checks on them wait.
class LaserWindow : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        log.setSink([this](const std::string &line) {
            const auto at = line.find("\"cmd\":\"");
            if (line.find("\"dir\":\"rx\"") == std::string::npos || at == std::string::npos)
                return;
            // The lock guards the list against takeReceived, which empties it from the test's
            // side.
            std::lock_guard lock(mutex);
            // The 7 is the length of the key with its colon and the opening quote. For SET_X with
            // the key at 0, the closing quote is at 12, so 12 - 0 - 7 = 5 characters are taken.
            received.push_back(line.substr(at + 7, line.find('"', at + 7) - at - 7));
        });
        startSimulator(&log);
    }
    TForm1 &startIdentified(const QByteArray &settings)
    {
        // Written before the window starts, as it loads them then. The caller's text follows the
        // connection section, so it has to open with a section of its own.
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n" +
                      settings);
        binding = std::make_shared<TLinkJogBinding>();
        startWindow(binding).show();
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the test goes on.
        EXPECT_TRUE(identified());
        return *form;
    }
    bool identified()
    {
        return QTest::qWaitFor([&] { return form->MachineLink()->McuIdentified(); }, 15000);
    }
    std::vector<std::string> takeReceived()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        out.swap(received);
        return out;
    }
    zrmsim::ModelState sim() { return model->state(); }
    QCheckBox *box() { return form->Control<QCheckBox>("CheckBoxEnableLazer"); }

    zrmsim::ReportLog log;
    std::mutex mutex;
    std::vector<std::string> received;
    std::shared_ptr<TLinkJogBinding> binding;
};

} // namespace

TEST_F(LaserWindow, StoredLevelsLoadTheBoxStaysOffAndTheFlashArrivesWithItsPwmAndFrequency)
{
    startIdentified(
        "[Lighting]\r\nLgt_Ch1Enabled=1\r\nLgt_Ch2Enabled=1\r\nLgt_Ch1Brightness=100\r\n"
        "Lgt_Ch2Brightness=28\r\n[LaserCameraOffset]\r\nLsr_FlashLazerMode=1\r\nLsr_PowerFlash=30\r\n"
        "Lsr_Enabled=1\r\nLsr_PWMFreqIndex=3\r\n[Print]\r\nLsr_ExpoMode=0\r\n");
    EXPECT_FALSE(box()->isChecked()) << "nothing switched the laser on at start";
    // A QSlider's maximum is 99 by default, so a value of 100 set before the range would have been
    // cut to 99.
    EXPECT_EQ(form->Control<QSlider>("TBarLight1")->value(), 100) << "the range came before the value";
    EXPECT_EQ(form->Control<QSlider>("TrackBarLazerPower")->value(), 30);
    EXPECT_EQ(text("LLight2"), "28%");
    EXPECT_EQ(text("LLazerPower"), "30.0 %");

    // The poll carries the light levels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().light1 == 100 && sim().light2 == 28; }, 5000));
    EXPECT_EQ(sim().paramFrequency, 20000);

    // Counted from here, the flash makes one report more and its end two more, which gives before
    // + 3 below.
    const int before = sim().laserReports;
    form->Control<QAbstractButton>("ButtonFlashLazer")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().laserReports == before + 1; }, 5000));
    // The stored power of 30 with the scale box off gives 30 * 10 = 300.
    EXPECT_EQ(sim().laserPwm, 300);
    EXPECT_EQ(sim().laserFrequency, 20000);
    // 200 ms later: two reports that switch it off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().laserReports == before + 3; }, 5000));
    EXPECT_EQ(sim().laserPwm, 0);

    // Closing writes the box as it stands.
    form->FormClose();
    // The file held 1 at the start, so the 0 shows that closing stored the box's present state.
    EXPECT_EQ(static_cast<TSettingsBinding &>(*form->Hooks().settings).Values().Text("Lsr_Enabled"), "0");
}

TEST_F(LaserWindow, ALinkLossNeverLeavesTheLaserOnOnceTheLinkReturns)
{
    startIdentified("[LaserCameraOffset]\r\nLsr_PowerFlash=50\r\n[Print]\r\nLsr_ExpoMode=0\r\n");
    box()->click(); // constant mode
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().laserPwm == 500; }, 5000));

    // Read before the stop, because the simulator has to come back on the port the window
    // reconnects to.
    const std::uint16_t port = server->port();
    server->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->MachineLink()->ControllerOnline(); }, 10000));
    EXPECT_FALSE(box()->isChecked());
    // Drops everything received up to the loss, so the later list begins with the new connection.
    takeReceived();

    // The simulator comes back still lasing, as a controller that kept its state.
    std::string error;
    ASSERT_TRUE(server->start(port, &error)) << error;
    ASSERT_TRUE(identified());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim().laserPwm == 0; }, 5000));
    std::vector<std::string> cmds = takeReceived();
    // GET_INFO may arrive more than once before it is answered, so all the leading ones are
    // skipped to find the first real command.
    std::size_t first = 0;
    while (first < cmds.size() && cmds[first] == "GET_INFO")
        ++first;
    ASSERT_LT(first, cmds.size());
    EXPECT_EQ(cmds[first], "SET_LASER") << "the laser goes off before the poll resumes";
}
