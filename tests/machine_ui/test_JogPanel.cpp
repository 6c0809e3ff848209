// The jog panel's widgets: jog buttons held and released with a clock driven by
// hand, the digit-key divisor and the captions, the step bar maxima, the
// position commands and the camera-laser offset page.
#include "../machine/ConnectionFixtures.h"
#include "JogCommands.h"
#include "JogPanel.h"
#include "McuCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace zrm;
using namespace conntest;

namespace {

// The named controls of the jog panel and the offset page, on one plain widget.
class JogPanelTest : public ::testing::Test {
protected:
    // The order matters: the widgets come first because the panel finds them by name, the link
    // must be on line before a test posts, and the jog timers are looked up only after Bind(), as
    // nothing here creates them.
    void SetUp() override
    {
        root = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(root.get());
        // The layout makes each widget a child of root, so root owns it and findChild reaches it
        // by its object name.
        auto add = [&](QWidget *w, const char *name) {
            w->setObjectName(name);
            layout->addWidget(w);
            return w;
        };
        for (const char *name : {"ButtonMuveUP", "ButtonMuveDOWN", "ButtonMuveLEFT", "ButtonMuveRIGHT",
                                 "ButtonGotoXY0", "ButtonResetXY", "ButtonResetBias", "ButtonResetMK",
                                 "ButtonSetBias", "ButtonGoBias"})
            add(new QPushButton(name), name);
        for (const char *name : {"TBarJampX", "TBarJampY", "TBarMaxStepX", "TBarMaxStepY"})
            add(new QSlider(Qt::Horizontal), name);
        for (const char *name : {"LabelMaxStepX", "LabelMaxStepY", "LabelShiftLazerX", "LabelShiftLazerY"})
            add(new QLabel, name);
        // The divisor edits start with 2000 for digit 0 and ten times the digit for the rest, so
        // key 3 begins at 30.
        for (int d = 0; d < 10; ++d)
            add(new QLineEdit(QString::number(d == 0 ? 2000 : 10 * d)),
                qPrintable(QStringLiteral("EditStepDivKey%1").arg(d)));
        add(new QLineEdit("-1020"), "EditBiasX");
        add(new QLineEdit("-1857"), "EditBiasY");
        // Kept hidden so that a later show() is a real change from hidden to visible.
        sheet = add(new QWidget, "TabSheet11");
        sheet->hide();

        // targets() also creates the jog model, so this must run before the panel is built from
        // *jog.
        link = std::make_unique<TMachineLink>(nullptr, targets(), script.Api());
        TRouteChoice c;
        c.Open = true;
        c.Config = "0462:573C";
        link->ApplyRouteConnection(c);
        script.Status(-1, 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return link->ControllerOnline(); }));
        script.TakeSent(); // the GET_INFO of coming on line

        panel = std::make_unique<TJogPanel>(root.get(), *link, *jog);
        // The panel reads its time from the fixture's counter, so a long hold needs no real
        // waiting; the timers themselves still run in real time.
        panel->SetClock([this] { return clock; });
        panel->SetTextLookup([](const QString &key) {
            if (key == "Move_left_d")
                return QStringLiteral("Left %d");
            if (key == "Move_right_d")
                return QStringLiteral("Right %d");
            if (key == "Move_up_d")
                return QStringLiteral("Up %d");
            if (key == "Move_down_d")
                return QStringLiteral("Down %d");
            return key;
        });
        panel->Bind();
        for (const char *name : {"TimerMuveUP", "TimerMuveDOWN", "TimerMuveLEFT", "TimerMuveRIGHT"})
            QObject::connect(root->findChild<QTimer *>(name), &QTimer::timeout, [this] { ++timerTicks; });
        root->show();
    }
    // Fills the jog member as a side effect; the fixture and the link's targets then share one
    // model, which lets a test check the state that the panel changes.
    TMachineTargets targets()
    {
        jog = std::make_shared<TJogModel>();
        TMachineTargets t;
        t.jog = jog;
        return t;
    }
    // Both the object name and the widget type must match, otherwise the result is null and the
    // callers dereference it.
    template <class T> T *get(const char *name) { return root->findChild<T *>(name); }
    QString caption(const char *name) { return get<QPushButton>(name)->text(); }
    // Posts default settings and returns the last report sent, so what a test reads in it comes
    // from the jog state. It also empties the script's list of sent reports.
    TMcuReport postX()
    {
        link->PostSET_X(TSetXSettings{});
        return script.TakeSent().back();
    }
    // The clock moves on by ms; the jog button's 10 ms timer then repeats the key.
    void holdFor(std::uint32_t ms)
    {
        clock += ms;
        const int ticks = timerTicks;
        // Waits for two further ticks, not one: by the second, every slot of the first has run
        // with the new clock, whichever order the slots are called in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return timerTicks > ticks + 1; }));
    }
    static TMcuReport reply(std::uint8_t code)
    {
        TMcuReport r;
        r.SetCommand(code);
        return r;
    }

    // Members are destroyed in reverse order: the panel goes before the widgets, link and model it
    // was built on, and the link before the script whose Api it uses.
    ScriptLink script;
    std::shared_ptr<TJogModel> jog;
    std::unique_ptr<TMachineLink> link;
    std::unique_ptr<QWidget> root;
    QWidget *sheet = nullptr;
    std::unique_ptr<TJogPanel> panel;
    std::uint32_t clock = 1000;
    // Counts the ticks of all four jog timers together.
    int timerTicks = 0;
};

} // namespace

TEST_F(JogPanelTest, StepBarsHaveTheirRangesAndMaximaWidenThem)
{
    EXPECT_EQ(get<QSlider>("TBarJampX")->maximum(), 100);
    EXPECT_EQ(get<QSlider>("TBarJampY")->maximum(), 1000);
    EXPECT_EQ(get<QSlider>("TBarMaxStepY")->maximum(), 3000);
    // The new maximum must reach TBarJampX before its value is set: with the old limit of 100, the
    // slider would clamp 247 to 100.
    get<QSlider>("TBarMaxStepX")->setValue(689);
    EXPECT_EQ(get<QSlider>("TBarJampX")->maximum(), 689);
    EXPECT_EQ(get<QLabel>("LabelMaxStepX")->text(), "689");
    get<QSlider>("TBarJampX")->setValue(247);
    EXPECT_EQ(get<QSlider>("TBarJampX")->value(), 247);
    EXPECT_EQ(caption("ButtonMuveLEFT"), "Left 247");
    EXPECT_EQ(caption("ButtonMuveRIGHT"), "Right 247");
}

TEST_F(JogPanelTest, DigitKeyDividesTheStepWhileHeld)
{
    get<QSlider>("TBarJampX")->setValue(100);
    get<QSlider>("TBarJampY")->setValue(5);
    // Replaces the initial 30, so the step of 100 becomes 100 / 10 = 10; the untouched divisor
    // would not give that caption.
    get<QLineEdit>("EditStepDivKey3")->setText("10");
    panel->FormKeyDown(VK::DIGIT0 + 3);
    EXPECT_EQ(caption("ButtonMuveLEFT"), "Left 10");
    EXPECT_EQ(caption("ButtonMuveRIGHT"), "Right 10");
    EXPECT_EQ(caption("ButtonMuveUP"), "Up 1") << "5 / 10 is at least 1";
    EXPECT_EQ(jog->StepX(), JogStep(100, 10));

    // A step taken while the digit is held uses the divided step.
    TMcuReport r = reply(Cmd::SET_X);
    // Gives the step a known start: position 500 plus the divided step of 10 is the target 510
    // expected below.
    r.PutI32(SetX::Position, 500);
    link->ProcessRouteData(r.data(), 64);
    jog->SetJampPositions(100, 5);
    panel->JogKeyDown(VK::RIGHT);
    EXPECT_EQ(postX().GetI32(SetX::Target), 510);
    panel->JogKeyUp(VK::RIGHT);

    panel->FormKeyUp(VK::DIGIT0 + 3);
    EXPECT_EQ(caption("ButtonMuveLEFT"), "Left 100");
    EXPECT_EQ(caption("ButtonMuveDOWN"), "Down 5");
    EXPECT_EQ(jog->JogStepDivisor(), 1);
}

TEST_F(JogPanelTest, JogButtonHeldTurnsContinuousAndStopsOnRelease)
{
    auto *right = get<QPushButton>("ButtonMuveRIGHT");
    // The flag lives outside the fixture and may still be set by an earlier test, so it is cleared
    // to show that the press sets it.
    CarriageMovedByUser = false;
    QTest::mousePress(right, Qt::LeftButton);
    EXPECT_TRUE(CarriageMovedByUser);
    EXPECT_TRUE(root->findChild<QTimer *>("TimerMuveRIGHT")->isActive());
    TMcuReport x = postX();
    EXPECT_EQ(x.GetU8(SetX::Move), 1) << "one step at the press";
    EXPECT_EQ(x.GetU8(SetX::Jog), 0);

    // The clock jumps from 1000 to 1520, and the following ticks turn the single step into a
    // continuous jog.
    holdFor(520);
    EXPECT_TRUE(jog->Key(VK::RIGHT).Held);
    EXPECT_EQ(postX().GetU8(SetX::Jog), 1);

    QTest::mouseRelease(right, Qt::LeftButton);
    EXPECT_FALSE(root->findChild<QTimer *>("TimerMuveRIGHT")->isActive());
    EXPECT_EQ(postX().GetU8(SetX::Jog), 0);
}

TEST_F(JogPanelTest, DisablingTheJogButtonsStopsEveryJog)
{
    auto *up = get<QPushButton>("ButtonMuveUP");
    QTest::mousePress(up, Qt::LeftButton);
    holdFor(520);
    // Without a jog that is really held, the checks after disabling would prove nothing.
    ASSERT_TRUE(jog->Key(VK::UP).Held);
    // Going off line disables the jog panel.
    root->setEnabled(false);
    // The mouse button is never released here, so only the disabling can have ended the jog.
    EXPECT_FALSE(jog->AnyDown());
    EXPECT_FALSE(root->findChild<QTimer *>("TimerMuveUP")->isActive());
}

TEST_F(JogPanelTest, PositionCommandsGoOutAtOnce)
{
    // click() runs the handler before it returns, so the reports are read straight away without
    // waiting for a timer.
    get<QPushButton>("ButtonGotoXY0")->click();
    std::vector<TMcuReport> sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Command(), Cmd::SET_X);
    EXPECT_EQ(sent[0].GetU8(SetX::Move), 1);
    EXPECT_EQ(sent[1].Command(), Cmd::SET_Y);
    EXPECT_EQ(sent[1].GetU8(SetY::Move), 1);

    get<QPushButton>("ButtonResetBias")->click();
    sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Command(), Cmd::SET_Y) << "Y first";
    EXPECT_EQ(sent[0].GetU8(SetY::ZeroRequest), 1);
    EXPECT_EQ(sent[1].GetU8(SetX::ZeroRequest), 1);

    get<QPushButton>("ButtonResetMK")->click();
    sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Command(), Cmd::RESET_MK);

    link->MK_OFFline();
    get<QPushButton>("ButtonGotoXY0")->click();
    EXPECT_TRUE(script.TakeSent().empty()) << "nothing goes out off line";
}

TEST_F(JogPanelTest, OffsetIsSetFromThePositionAndAddedToTheTargets)
{
    // One press of ButtonSetBias may report more than one change, as X and Y are separate edits;
    // only the last entry has to hold both values.
    std::vector<TLaserOffset> stored;
    panel->OnLaserOffsetChanged = [&](const TLaserOffset &o) { stored.push_back(o); };
    TMcuReport x = reply(Cmd::SET_X), y = reply(Cmd::SET_Y);
    // Position and target differ on purpose: the offset must come from the positions 1500 and
    // -300, the later move from the targets 1400 and -250.
    x.PutI32(SetX::Position, 1500);
    x.PutI32(SetX::Target, 1400);
    y.PutI32(SetY::Position, -300);
    y.PutI32(SetY::Target, -250);
    link->ProcessRouteData(x.data(), 64);
    link->ProcessRouteData(y.data(), 64);

    get<QPushButton>("ButtonSetBias")->click();
    EXPECT_EQ(get<QLineEdit>("EditBiasX")->text(), "1500");
    EXPECT_EQ(get<QLineEdit>("EditBiasY")->text(), "-300");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), (TLaserOffset{1500, -300}));
    EXPECT_EQ(panel->LaserOffset(), (TLaserOffset{1500, -300}));

    // 10.5 lies midway between 10 and 11 and goes to the even 10; rounding halves up would give
    // 11.
    get<QLineEdit>("EditBiasX")->setText("10.5");
    EXPECT_EQ(panel->LaserOffset().X, 10) << "rounded, halves to even";

    // Drops whatever the earlier steps sent, so that the count of two covers this click alone.
    script.TakeSent();
    get<QPushButton>("ButtonGoBias")->click();
    const std::vector<TMcuReport> sent = script.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].GetI32(SetX::Target), 1410) << "the target the buffer held, plus the offset";
    EXPECT_EQ(sent[0].GetU8(SetX::Move), 1);
    // The Y offset is still -300, so the target is -250 - 300 = -550.
    EXPECT_EQ(sent[1].GetI32(SetY::Target), -550);
    EXPECT_EQ(sent[1].GetU8(SetY::Move), 1);

    // The captions are checked once the page is shown, and they carry the edited X of 10, not the
    // 1500 first stored.
    sheet->show();
    EXPECT_EQ(get<QLabel>("LabelShiftLazerX")->text(), "X: 10");
    EXPECT_EQ(get<QLabel>("LabelShiftLazerY")->text(), "Y: -300");
}
