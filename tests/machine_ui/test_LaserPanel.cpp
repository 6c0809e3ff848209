// The laser panel's widgets: SET_LASER per mode with the flash timer driven by
// hand, the on-time and frequency boxes, the power scale, the light labels, and
// the controller going off line with the laser on.
#include "../machine/ConnectionFixtures.h"
#include "LaserPanel.h"
#include "McuCommands.h"
#include "McuIdentify.h"
#include "McuIdentifyHandler.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace zrm;
using namespace conntest;

namespace
{

// Drives a TLaserPanel on a real TMachineLink whose transport is a ScriptLink, so a test clicks
// widgets and then reads the reports that went out. The fixture brings the link on line before it
// makes and binds the panel, and the two share one TLaserControl. Controller answers go in through
// ProcessRouteData and changes of the connection through script.Status. Both laserSent and
// script.TakeSent empty the same queue, so a test drains earlier traffic before the action it
// checks. Calling TimerFlashLazerTimer by hand stands for the flash time having passed.
struct PrintState : TPrintJobTarget {
    bool printing = false;
    bool IsPrinting() override { return printing; }
};

// The window's side of the poll timer: the gate switches it.
struct PollHost : TMachineLinkHost {
    // Not owned. It has to be set before the link first switches the poll, because
    // SetPollTimerActive uses it without a check.
    QTimer *poll = nullptr;
    void SetPollTimerActive(bool active) override
    {
        if (active)
            poll->start();
        else
            poll->stop();
    }
};

class LaserPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(root.get());
        // Adding to the layout makes root the parent, so get finds the widget by its object name
        // and root deletes it.
        auto add = [&](QWidget *w, const char *name) {
            w->setObjectName(name);
            layout->addWidget(w);
        };
        for (const char *name :
             {"CheckBoxEnableLazer", "CheckBoxExpoLaser", "CBoxEnableLight1", "CBoxEnableLight2"})
            add(new QCheckBox(name), name);
        for (const char *name : {"TrackBarLazerPower", "TBarLight1", "TBarLight2"})
            add(new QSlider(Qt::Horizontal), name);
        // The boxes start empty; the items counted in the first test are there only once the panel
        // has been made and bound.
        for (const char *name : {"CBoxFlash", "CBoxLazerLightFreq", "CBoxFlashLazer"})
            add(new QComboBox, name);
        for (const char *name : {"LLazerPower", "LLight1", "LLight2"})
            add(new QLabel, name);
        add(new QPushButton("Flash"), "ButtonFlashLazer");
        flashTimer = new QTimer(root.get());
        flashTimer->setObjectName("TimerFlashLazer");
        poll = new QTimer(root.get());
        poll->setObjectName("TimUdateDataHID");
        // Ten seconds is longer than the waits in these tests; they look at whether the timer is
        // active, not at what it does when it fires.
        poll->setInterval(10000);

        laser = std::make_shared<TLaserControl>();
        print = std::make_shared<PrintState>();
        TMachineTargets t;
        t.laser = laser;
        t.print = print;
        t.firmware = std::make_shared<TMcuIdentifyHandler>();
        // Set before the link is made, since the link is handed this host.
        host.poll = poll;
        link = std::make_unique<TMachineLink>(&host, t, script.Api());
        TRouteChoice c;
        c.Open = true;
        c.Config = "0462:573C";
        link->ApplyRouteConnection(c);
        // Going on line first, and draining what that sends, lets the first test show that binding
        // itself sends nothing.
        comeOnLine();

        panel = std::make_unique<TLaserPanel>(root.get(), *link, *laser);
        panel->Bind();
        root->show();
    }
    void TearDown() override
    {
        // An open list is a window of its own. Closing it here also covers a test that an ASSERT
        // left before its own hidePopup.
        if (QComboBox *freq = get<QComboBox>("CBoxLazerLightFreq"))
            freq->hidePopup();
    }
    // On line; answered, the GET_INFO of coming on line is owed no more.
    void comeOnLine(bool answer = true)
    {
        script.Status(-1, 100);
        // The wait keeps the event loop running until the link sees the new status. A failed
        // ASSERT leaves only this helper, so the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return link->ControllerOnline(); }));
        script.TakeSent(); // the GET_INFO of coming on line
        if (answer) {
            reply(Cmd::GET_INFO);
            script.TakeSent();
        }
    }
    void reply(std::uint8_t code)
    {
        // An answer here is a report with only its command code set, handed to the link as if it
        // had been received.
        TMcuReport r;
        r.SetCommand(code);
        link->ProcessRouteData(r.data(), std::uint16_t(r.size()));
    }
    template <class T> T *get(const char *name) { return root->findChild<T *>(name); }
    QCheckBox *box() { return get<QCheckBox>("CheckBoxEnableLazer"); }
    void click(const char *name) { get<QAbstractButton>(name)->click(); }
    // Chooses an item as the operator does.
    void choose(const char *combo, int item)
    {
        QComboBox *c = get<QComboBox>(combo);
        c->setCurrentIndex(item);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand. It also fires when the item stays the same, as a second choice of the
        // same item does.
        emit c->activated(item);
    }
    // The PWM and frequency of every report sent since the last call; all SET_LASER.
    std::vector<std::pair<int, int>> laserSent()
    {
        std::vector<std::pair<int, int>> out;
        for (const TMcuReport &r : script.TakeSent()) {
            // A report of another command fails the test but is still decoded and listed, so the
            // caller's comparison shows it too.
            EXPECT_EQ(r.Command(), Cmd::SET_LASER);
            out.emplace_back(r.GetI16(SetLaser::Pwm), r.GetI32(SetLaser::Frequency));
        }
        return out;
    }
    using Sent = std::vector<std::pair<int, int>>;

    // Members are destroyed in reverse order: the panel goes first, then the widgets, then the
    // link, and last the host and the script the link was built on. Keep this order, as the panel
    // is given references to the link and the laser.
    ScriptLink script;
    PollHost host;
    std::shared_ptr<TLaserControl> laser;
    std::shared_ptr<PrintState> print;
    std::unique_ptr<TMachineLink> link;
    std::unique_ptr<QWidget> root;
    // Both timers are children of root, which deletes them; these pointers only give the tests
    // access.
    QTimer *flashTimer = nullptr;
    QTimer *poll = nullptr;
    std::unique_ptr<TLaserPanel> panel;
};

} // namespace

TEST_F(LaserPanelTest, BoundWithItemsRangesAndAPreciseTimer)
{
    EXPECT_EQ(get<QComboBox>("CBoxLazerLightFreq")->count(), 8);
    EXPECT_EQ(get<QComboBox>("CBoxLazerLightFreq")->itemText(3), "20 kHz");
    EXPECT_EQ(get<QComboBox>("CBoxFlash")->count(), 5);
    EXPECT_EQ(get<QComboBox>("CBoxFlashLazer")->itemText(4), "25 ms");
    for (const char *name : {"TrackBarLazerPower", "TBarLight1", "TBarLight2"}) {
        EXPECT_EQ(get<QSlider>(name)->minimum(), 0) << name;
        EXPECT_EQ(get<QSlider>(name)->maximum(), 100) << name;
    }
    EXPECT_EQ(flashTimer->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(flashTimer->isActive());
    EXPECT_TRUE(script.TakeSent().empty()) << "binding sends nothing";
}

TEST_F(LaserPanelTest, ConstantModeFollowsTheBarWhileOn)
{
    get<QCheckBox>("CheckBoxExpoLaser")->setChecked(false);
    get<QSlider>("TrackBarLazerPower")->setValue(40);
    choose("CBoxLazerLightFreq", 2);
    // Drops whatever the preparation sent, so the next list holds the click's report alone.
    script.TakeSent();
    click("CheckBoxEnableLazer");
    // With the scale box off the PWM is ten times the bar: 40 gives 400. Item 2 of the frequency
    // box gives 50000 Hz.
    EXPECT_EQ(laserSent(), (Sent{{400, 50000}}));
    EXPECT_FALSE(flashTimer->isActive()) << "constant: on until switched off";

    // Two moves give two reports, 410 and 500; the values in between are not merged into the last
    // one.
    get<QSlider>("TrackBarLazerPower")->setValue(41);
    get<QSlider>("TrackBarLazerPower")->setValue(50);
    EXPECT_EQ(laserSent(), (Sent{{410, 50000}, {500, 50000}}));
    EXPECT_EQ(get<QLabel>("LLazerPower")->text(), "50.0 %");

    // The scale box relabels and resends while on.
    click("CheckBoxExpoLaser");
    // With the scale box ticked the same bar counts half: 50 gives a PWM of 250 and the label 25.0
    // %.
    EXPECT_EQ(laserSent(), (Sent{{250, 50000}}));
    EXPECT_EQ(get<QLabel>("LLazerPower")->text(), "25.0 %");

    click("CheckBoxEnableLazer");
    // Switching off is a report like the others, with PWM 0 and the frequency kept.
    EXPECT_EQ(laserSent(), (Sent{{0, 50000}}));
    get<QSlider>("TrackBarLazerPower")->setValue(60);
    EXPECT_TRUE(script.TakeSent().empty()) << "off: the bar only relabels";
}

TEST_F(LaserPanelTest, TimedModesEndWithTwoOffsTheBoxClearedAndThePollOn)
{
    get<QCheckBox>("CheckBoxExpoLaser")->setChecked(false);
    get<QSlider>("TrackBarLazerPower")->setValue(20);
    // Item 0 is left out because it is the constant mode, which starts no timer.
    const struct {
        int item;
        int ms;
    } modes[] = {{1, 1000}, {2, 500}, {3, 100}, {4, 10}};
    for (const auto &m : modes) {
        choose("CBoxFlash", m.item);
        script.TakeSent();
        // Stopped by hand, so that an active poll at the end of the pass proves the end of the
        // pulse started it.
        poll->stop();
        click("CheckBoxEnableLazer");
        EXPECT_EQ(laserSent(), (Sent{{200, 119000}})) << m.item;
        ASSERT_TRUE(flashTimer->isActive()) << m.item;
        EXPECT_EQ(flashTimer->interval(), m.ms) << m.item;

        // Called directly, so the 1000 ms pass costs no second. The test runs no event loop
        // between the click and this call, so not even the 10 ms timer can fire first.
        panel->TimerFlashLazerTimer(); // the interval has passed
        EXPECT_EQ(laserSent(), (Sent{{0, 119000}, {0, 119000}})) << m.item;
        EXPECT_FALSE(box()->isChecked()) << m.item;
        EXPECT_FALSE(flashTimer->isActive()) << m.item;
        EXPECT_TRUE(poll->isActive()) << m.item;
    }
}

TEST_F(LaserPanelTest, TimerEndsATimedOnByItself)
{
    choose("CBoxFlash", 4); // 10 ms
    click("CheckBoxEnableLazer");
    // Here the real timer has to fire, so the event loop runs; two seconds is ample for a 10 ms
    // pulse.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box()->isChecked(); }, 2000));
    EXPECT_FALSE(flashTimer->isActive());
}

TEST_F(LaserPanelTest, TestFlashIsIndependentOfTheBoxAndClearsIt)
{
    get<QCheckBox>("CheckBoxExpoLaser")->setChecked(false);
    get<QSlider>("TrackBarLazerPower")->setValue(30);
    choose("CBoxFlashLazer", 1); // 200 ms
    // The box has already switched the laser on before the button is pressed, so the last check
    // shows that the end of a flash also clears a box the flash did not tick.
    click("CheckBoxEnableLazer");
    script.TakeSent();
    click("ButtonFlashLazer");
    EXPECT_EQ(laserSent(), (Sent{{300, 119000}}));
    EXPECT_EQ(flashTimer->interval(), 200);
    panel->TimerFlashLazerTimer();
    EXPECT_EQ(laserSent(), (Sent{{0, 119000}, {0, 119000}}));
    EXPECT_FALSE(box()->isChecked());

    choose("CBoxFlashLazer", 4);
    click("ButtonFlashLazer");
    EXPECT_EQ(flashTimer->interval(), 25);
}

TEST_F(LaserPanelTest, ATimedLaserOnHoldsThePollAndItsTimeRunsOnceTheControllerHasTakenIt)
{
    for (const char *how : {"test flash", "timed on"}) {
        SCOPED_TRACE(how);
        const bool flash = std::string(how) == "test flash";
        // The test flash keeps the item its own box has after binding. Both ways must come to the
        // same 500 ms checked below.
        if (!flash)
            choose("CBoxFlash", 2); // 500 ms
        // The poll has to be running first, or its stop behind the laser-on could not be seen.
        link->PollGate().On();
        ASSERT_TRUE(poll->isActive());
        // A report the controller has not answered yet is ahead of the laser-on.
        TMcuReport x;
        x.SetCommand(Cmd::SET_X);
        ASSERT_TRUE(link->WriteHID(x));
        script.TakeSent();
        click(flash ? "ButtonFlashLazer" : "CheckBoxEnableLazer");
        EXPECT_EQ(laserSent().size(), 1u);
        EXPECT_FALSE(poll->isActive()) << "nothing goes out behind the laser-on";
        EXPECT_FALSE(flashTimer->isActive()) << "the controller has not come to the laser-on yet";
        reply(Cmd::SET_X);
        // The answer to SET_X alone starts the time, with the laser-on itself still unanswered:
        // once the report ahead is done, the controller has come to the laser-on.
        ASSERT_TRUE(flashTimer->isActive());
        EXPECT_EQ(flashTimer->interval(), 500);
        EXPECT_FALSE(poll->isActive());

        panel->TimerFlashLazerTimer();
        EXPECT_EQ(laserSent().size(), 2u);
        EXPECT_TRUE(poll->isActive()) << "the poll runs again with the laser off";
        // A hold left behind would keep the poll stopped after the pulse, and would spoil the next
        // pass of the loop.
        EXPECT_FALSE(link->PollGate().AnyHold());
    }

    // A controller that answers nothing: the time runs after the reply time-out.
    TMcuReport x;
    x.SetCommand(Cmd::SET_X);
    ASSERT_TRUE(link->WriteHID(x));
    click("ButtonFlashLazer");
    EXPECT_FALSE(flashTimer->isActive());
    // The five seconds have to cover the link's reply time-out. The wait looks at the timer many
    // times during the 500 ms it is active, so it does not miss it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flashTimer->isActive(); }, 5000));
}

TEST_F(LaserPanelTest, ChoosingAnOnTimeOrFrequencyOrOpeningTheListSwitchesOff)
{
    for (const char *action : {"flash", "freq", "open"}) {
        click("CheckBoxEnableLazer");
        script.TakeSent();
        const std::string a = action;
        if (a == "flash")
            choose("CBoxFlash", 0); // the same item again
        else if (a == "freq")
            choose("CBoxLazerLightFreq", 5);
        else
            get<QComboBox>("CBoxLazerLightFreq")->showPopup();
        EXPECT_FALSE(box()->isChecked()) << action;
        const Sent sent = laserSent();
        // One off report is expected here, against the two that follow when the timer ends a
        // pulse. Only the PWM is compared, because the frequency pass changes the other value.
        ASSERT_EQ(sent.size(), 1u) << action;
        EXPECT_EQ(sent[0].first, 0) << action;
        get<QComboBox>("CBoxLazerLightFreq")->hidePopup();
    }
}

TEST_F(LaserPanelTest, OffLineEndsALaserOnWithoutSendingAndTheGuardSwitchesOffOnReturn)
{
    get<QSlider>("TrackBarLazerPower")->setValue(50);
    choose("CBoxFlash", 1);
    click("CheckBoxEnableLazer");
    script.TakeSent();
    ASSERT_TRUE(flashTimer->isActive());
    poll->stop();

    link->MK_OFFline();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(flashTimer->isActive());
    // Unlike the end of a pulse on line, this one must not start the poll again.
    EXPECT_FALSE(poll->isActive());
    EXPECT_TRUE(script.TakeSent().empty());

    // GET_INFO stays unanswered here, so that the answer is given below and the reports it sets
    // off can be read.
    comeOnLine(false);
    TMcuReport info;
    info.SetCommand(Cmd::GET_INFO);
    info.PutU8(GetInfo::Mode, 0);
    link->ProcessRouteData(info.data(), std::uint16_t(info.size()));
    const Sent sent = laserSent();
    // The box was cleared when the link was lost, yet one off report still goes out, as the
    // controller may have kept its laser on.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 0);
}

TEST_F(LaserPanelTest, AReconnectDuringATimedPulseDropsItsHoldAndThePollRunsOnLineAgain)
{
    get<QSlider>("TrackBarLazerPower")->setValue(50);
    for (const char *how : {"test flash", "timed on"}) {
        SCOPED_TRACE(how);
        const bool flash = std::string(how) == "test flash";
        choose("CBoxFlash", flash ? 0 : 1);
        script.TakeSent();
        click(flash ? "ButtonFlashLazer" : "CheckBoxEnableLazer");
        ASSERT_EQ(laserSent().size(), 1u);
        // The pulse holds the poll under its own name, and the loss of the link has to release
        // that hold although the timer never ran out.
        ASSERT_TRUE(link->PollGate().Held(TPollHold::LaserPulse));
        ASSERT_TRUE(flashTimer->isActive());

        // A transport that reports the reconnect alone, with no loss event before it.
        script.Status(-1, 500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !link->ControllerOnline(); }));
        EXPECT_FALSE(link->PollGate().AnyHold());
        EXPECT_FALSE(flashTimer->isActive());
        EXPECT_FALSE(box()->isChecked());
        EXPECT_FALSE(poll->isActive());
        EXPECT_TRUE(script.TakeSent().empty()) << "nothing goes out to a lost controller";

        script.Status(-1, 501);
        ASSERT_TRUE(QTest::qWaitFor([&] { return link->ControllerOnline(); }));
        EXPECT_TRUE(poll->isActive()) << "the poll's SET_X / SET_Y / SET_PARAM run again";
        // Identified: the laser goes off before anything else.
        script.TakeSent();
        TMcuReport info;
        info.SetCommand(Cmd::GET_INFO);
        info.PutU8(GetInfo::Mode, 0);
        link->ProcessRouteData(info.data(), std::uint16_t(info.size()));
        const Sent sent = laserSent();
        // Other laser reports may follow here; what counts is that the first one has PWM 0.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].first, 0);
        EXPECT_FALSE(flashTimer->isActive()) << "the laser stays off";
    }
}

TEST_F(LaserPanelTest, DuringAPrintTheTimerLeavesThePollAloneAndAPrintStartEndsALaserOn)
{
    choose("CBoxFlash", 2);
    click("CheckBoxEnableLazer");
    script.TakeSent();
    poll->stop();
    print->printing = true;
    // This hold comes on top of the one the pulse has. The end of the pulse releases only its own,
    // so the poll stays stopped until printing lets go as well.
    link->PollGate().Hold(TPollHold::Printing); // as the print job does
    panel->TimerFlashLazerTimer();
    EXPECT_FALSE(poll->isActive());
    script.TakeSent();

    // A print start ends a running test flash, then a constant laser-on.
    click("ButtonFlashLazer");
    script.TakeSent();
    laser->EndForPrint();
    EXPECT_FALSE(flashTimer->isActive());
    // EndForPrint switches off with a single report, where the timer's end sends two.
    EXPECT_EQ(laserSent().size(), 1u);
    choose("CBoxFlash", 0);
    click("CheckBoxEnableLazer");
    script.TakeSent();
    laser->EndForPrint();
    EXPECT_FALSE(box()->isChecked());
    const Sent sent = laserSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 0);
    // Calling it again with the laser already off must be harmless and silent.
    laser->EndForPrint();
    EXPECT_TRUE(script.TakeSent().empty()) << "nothing was on";
}

TEST_F(LaserPanelTest, LightLabelsFollowBarsAndBoxesAndSendNothing)
{
    get<QSlider>("TBarLight1")->setValue(80);
    get<QSlider>("TBarLight2")->setValue(7);
    click("CBoxEnableLight1");
    EXPECT_EQ(get<QLabel>("LLight1")->text(), "80%");
    // The second box was not clicked, so its label shows the bar's value whether or not the light
    // is enabled.
    EXPECT_EQ(get<QLabel>("LLight2")->text(), "7%");
    EXPECT_TRUE(script.TakeSent().empty());
}
