// The main window against the controller simulator with a G431 board: with Auto
// Profile on, the profile named after the model is selected when the controller
// identifies itself, and the poll hands the controller exactly its pin table.
#include "SimWindowFixture.h"

#include "ControllerModel.h"
#include "PinArea.h"
#include "Unit1.h"
#include "Unit1Link.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace zrm;

namespace
{

// Puts the simulator and the connection settings in place before a window exists. A test then
// writes its port file and only afterwards opens the window, so the window starts from both.
class PinWindow : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        zrmsim::ModelConfig config;
        const auto chip = zrmsim::FindChipPreset("G431");
        ASSERT_TRUE(chip);
        // Application and boot signature come from the same preset, so the simulated controller
        // identifies itself consistently as one chip.
        config.appSignature = chip->app;
        config.bootSignature = chip->boot;
        startSimulator(nullptr, config);
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    }
    void writePorts(const QByteArray &text)
    {
        // QFile does not create folders, so the settings folder has to exist before the file is
        // opened.
        QDir().mkpath(dir.filePath("settings"));
        QFile f(dir.filePath("settings/settings_port.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

} // namespace

TEST_F(PinWindow, AutoProfileOfTheModelIsSentToTheController)
{
    // The two profiles differ in XStep on purpose: entry 0 would start with 0, 1 if Other stayed
    // selected, and starts with 1, 3 for the model's profile.
    writePorts(
        "[setting]\r\nAutoProfile=1\r\n"
        "[Profiles]\r\nCount=2\r\n0=Other\r\n1=stm32g431cbtx\r\nCurrentProfile=Other\r\nActiveIndex=0\r\n"
        "[Other]\r\nXStepPort=1\r\nXStepPin=1\r\n"
        "[stm32g431cbtx]\r\nXStepPort=2\r\nXStepPin=3\r\nXStepOutput=1\r\nXEncAPort=1\r\nXEncAPin=8\r\n"
        "XEncAPull=1\r\nYStepPort=3\r\nYStepPin=13\r\nLaserPwmPort=1\r\nLaserPwmPin=6\r\nLed1Port=2\r\n"
        "Led1Pin=4\r\nLedStatusPort=3\r\nLedStatusPin=15\r\nLedStatusPull=2\r\nLedStatusInvert=1\r\n");
    auto binding = std::make_shared<TLinkJogBinding>();
    startWindow(binding).show();
    TPinArea *pins = binding->Pins();
    ASSERT_TRUE(pins);
    auto *box = form->findChild<QComboBox *>("CBoxProfilePin");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), "Other") << "the stored choice until the controller answers";

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return text("SSPanel1").startsWith("STM32G431CBTx - App ver:"); }, 15000))
        << text("SSPanel1").toStdString();
    EXPECT_EQ(box->currentText(), "stm32g431cbtx");
    const auto table = pins->PinTable();
    // In the three entries checked, the first byte is the stored port minus one and the second is
    // the pin: XStepPort=2, XStepPin=3 gives 1, 3.
    EXPECT_EQ(table[0], (TPinEntryBytes{1, 3, 1, 1, 0, 1}));
    EXPECT_EQ(table[17], (TPinEntryBytes{0, 8, 2, 0, 1, 1}));
    EXPECT_EQ(table[21], (TPinEntryBytes{2, 15, 1, 0, 2, 1}));

    // The mask has bits 0 to 21 set (4194303), one for each table entry. Comparing before they are
    // all seen would read entries that have not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().pinsSeen == (1u << 22) - 1; }, 20000));
    const auto sent = model->state().pins;
    for (int i = 0; i < kPinCount; ++i)
        for (int b = 0; b < kPinEntrySize; ++b)
            EXPECT_EQ(sent[i][b], table[i][b]) << "entry " << i << " byte " << b;
}
