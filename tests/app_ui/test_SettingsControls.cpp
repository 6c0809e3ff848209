/*
 * Checks how one setting moves between a TSettingsValues and a Qt widget. Each test parses a short
 * INI text, pushes a value into a widget with SetControlFromSetting and looks at the widget's
 * state, in several cases also at the signals the push raised. All but the combo box test then
 * read the widget back with ControlToSetting into a second TSettingsValues. Both calls take the
 * table row of the key, so the same widget can be tried against different keys. No main window is
 * needed.
 */
#include "Unit1Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zrm;

namespace {

// Parses from memory, so the tests here leave no settings file on disk.
TSettingsValues fromText(const QByteArray &text)
{
    IniFile ini;
    ini.LoadFromBytes(text);
    return TSettingsValues::FromIni(ini);
}

// The key must be one the settings table has, because the lookup result is dereferenced as it
// comes.
const SettingRow &row(const char *key) { return *FindSettingRow(key); }

} // namespace

TEST(SettingsControls, CheckBoxRunsItsClickAlsoWithoutAChangeUnlessDetached)
{
    QCheckBox box;
    // Checked beforehand, so loading an "on" value changes nothing and the click counted below
    // comes from the load itself.
    box.setChecked(true);
    QSignalSpy clicked(&box, &QCheckBox::clicked);
    // The stored 2 is neither 0 nor 1: a nonzero number counts as checked.
    const TSettingsValues on = fromText("[Camera]\nCam_FlipV=2\n");
    ASSERT_TRUE(SetControlFromSetting(&box, row("Cam_FlipV"), on));
    EXPECT_TRUE(box.isChecked());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());

    const TSettingsValues off = fromText("[Camera]\nCam_UsePythonBridge=0\n");
    // The detached load turns the box from on to off, a real change, yet neither spy may see it:
    // clicked stays at the 1 from above and toggled at 0.
    QSignalSpy toggled(&box, &QCheckBox::toggled);
    ASSERT_TRUE(SetControlFromSetting(&box, row("Cam_UsePythonBridge"), off, /*detached=*/true));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(toggled.count(), 0);

    TSettingsValues back;
    // The result comes from the box's present state, unchecked since the detached load, and not
    // from the 2 that was loaded for this key earlier.
    ASSERT_TRUE(ControlToSetting(&box, row("Cam_FlipV"), back));
    EXPECT_EQ(back.Text("Cam_FlipV"), "0");
    // A check box cannot hold a number.
    EXPECT_FALSE(SetControlFromSetting(&box, row("Mot_MaxStepX"), on));
}

TEST(SettingsControls, RadioPairTakesBothStoredStates)
{
    QWidget parent;
    auto *rise = new QRadioButton(&parent);
    auto *fall = new QRadioButton(&parent);
    // Two radio buttons under one parent exclude each other, and Qt ignores setChecked(false) on
    // the checked one. Loading the 0 for this button therefore has to get around that rule.
    rise->setChecked(true);
    QSignalSpy riseClicked(rise, &QRadioButton::clicked);
    QSignalSpy fallClicked(fall, &QRadioButton::clicked);

    const TSettingsValues v = fromText("[DriverY_Config_Stepper]\nY_StepEdgeRise=0\nY_StepEdgeFall=1\n");
    ASSERT_TRUE(SetControlFromSetting(rise, row("Y_StepEdgeRise"), v));
    EXPECT_FALSE(rise->isChecked());
    ASSERT_TRUE(SetControlFromSetting(fall, row("Y_StepEdgeFall"), v));
    EXPECT_TRUE(fall->isChecked());
    // Turning a button off runs no click; only the button that became checked gets one.
    EXPECT_EQ(riseClicked.count(), 0);
    EXPECT_EQ(fallClicked.count(), 1);
    // Already checked: no click.
    ASSERT_TRUE(SetControlFromSetting(fall, row("Y_StepEdgeFall"), v));
    EXPECT_EQ(fallClicked.count(), 1);
    // The exclusion must be back in force after the load, or the operator could check both
    // buttons.
    EXPECT_TRUE(rise->autoExclusive());

    // The same in a button group, which refuses to uncheck its checked button.
    QWidget groupParent;
    auto *high = new QRadioButton(&groupParent);
    auto *low = new QRadioButton(&groupParent);
    QButtonGroup group;
    group.addButton(high);
    group.addButton(low);
    high->setChecked(true);
    // Both keys are 0, a state no click in an exclusive group can produce. It must still load as
    // stored, with neither button checked.
    const TSettingsValues ena = fromText("[DriverY_Config_Stepper]\nY_EnaActiveHigh=0\nY_EnaActiveLow=0\n");
    ASSERT_TRUE(SetControlFromSetting(high, row("Y_EnaActiveHigh"), ena));
    ASSERT_TRUE(SetControlFromSetting(low, row("Y_EnaActiveLow"), ena));
    EXPECT_FALSE(high->isChecked());
    EXPECT_FALSE(low->isChecked());
    EXPECT_TRUE(group.exclusive());
    TSettingsValues back;
    ASSERT_TRUE(ControlToSetting(high, row("Y_EnaActiveHigh"), back));
    EXPECT_EQ(back.Text("Y_EnaActiveHigh"), "0");
}

TEST(SettingsControls, SliderClampsToItsRange)
{
    QSlider jump;
    jump.setRange(0, 689);
    QSignalSpy changed(&jump, &QSlider::valueChanged);
    // 5000 lies above the maximum of 689, so the slider ends at 689. It started at 0, which makes
    // this one change of value.
    const TSettingsValues v = fromText("[DriverEnable]\nMot_JumpStepX=5000\n");
    ASSERT_TRUE(SetControlFromSetting(&jump, row("Mot_JumpStepX"), v));
    EXPECT_EQ(jump.value(), 689);
    EXPECT_EQ(changed.count(), 1);
    TSettingsValues back;
    // Reading back gives the slider's clamped 689, so the 5000 of the file is lost once such a
    // control is saved.
    ASSERT_TRUE(ControlToSetting(&jump, row("Mot_JumpStepX"), back));
    EXPECT_EQ(back.Integer("Mot_JumpStepX"), 689);
}

TEST(SettingsControls, ComboBoxSelectsTheItemAsTheOperatorWould)
{
    QComboBox lang;
    lang.addItems({"RUS", "ENG"});
    // Qt raises activated for a choice by the user but not for setCurrentIndex, so a count of 1
    // shows that the load runs the operator's handler on purpose.
    QSignalSpy activated(&lang, &QComboBox::activated);
    ASSERT_TRUE(SetControlFromSetting(&lang, row("Ui_LangIndex"), fromText("[Interface]\nUi_LangIndex=1\n")));
    EXPECT_EQ(lang.currentIndex(), 1);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    // An index beyond the list selects nothing and runs nothing.
    ASSERT_TRUE(SetControlFromSetting(&lang, row("Ui_LangIndex"), fromText("[Interface]\nUi_LangIndex=7\n")));
    EXPECT_EQ(lang.currentIndex(), -1);
    EXPECT_EQ(activated.count(), 1);
}

TEST(SettingsControls, EditsSpinBoxesAndPagesRoundTrip)
{
    QLineEdit nick, dpi, octet, bias;
    QDoubleSpinBox biasSpin;
    // A double spin box starts with the range 0 to 99.99 and would turn -3.25 into 0, so the range
    // has to be widened before the load.
    biasSpin.setRange(-100000, 100000);
    biasSpin.setDecimals(3);
    QSpinBox divisor;
    divisor.setRange(1, 100000);
    QTabWidget tabs;
    tabs.addTab(new QWidget, "USB");
    tabs.addTab(new QWidget, "TCP");

    const TSettingsValues v = fromText("[AiDataset]\nDs_UserNick=Оператор\n[Print]\nPrn_GerberDPI=1200\n"
                                       "[Camera1]\nCam_IP1=10\n[LaserCameraOffset]\nLsr_BiasX=-1020.5\n"
                                       "Lsr_BiasY=-3.25\n[Motion]\nMot_KeyStepDiv3=30\n[Connection]\n"
                                       "Con_ProtocolTab=1\n");
    ASSERT_TRUE(SetControlFromSetting(&nick, row("Ds_UserNick"), v));
    ASSERT_TRUE(SetControlFromSetting(&dpi, row("Prn_GerberDPI"), v));
    ASSERT_TRUE(SetControlFromSetting(&octet, row("Cam_IP1"), v));
    ASSERT_TRUE(SetControlFromSetting(&bias, row("Lsr_BiasX"), v));
    ASSERT_TRUE(SetControlFromSetting(&biasSpin, row("Lsr_BiasY"), v));
    ASSERT_TRUE(SetControlFromSetting(&divisor, row("Mot_KeyStepDiv3"), v));
    ASSERT_TRUE(SetControlFromSetting(&tabs, row("Con_ProtocolTab"), v, true));
    EXPECT_EQ(nick.text(), QString::fromUtf8("Оператор"));
    EXPECT_EQ(octet.text(), "10");
    EXPECT_EQ(bias.text(), "-1020.5");
    EXPECT_EQ(tabs.currentIndex(), 1);

    TSettingsValues back;
    // Pairs each widget with the key it was loaded from. The text written back must equal the text
    // parsed, so three decimals in the spin box may not turn -3.25 into -3.250.
    for (auto [w, key] : std::initializer_list<std::pair<QWidget *, const char *>>{
             {&nick, "Ds_UserNick"}, {&dpi, "Prn_GerberDPI"}, {&octet, "Cam_IP1"}, {&bias, "Lsr_BiasX"},
             {&biasSpin, "Lsr_BiasY"}, {&divisor, "Mot_KeyStepDiv3"}, {&tabs, "Con_ProtocolTab"}}) {
        ASSERT_TRUE(ControlToSetting(w, row(key), back)) << key;
        EXPECT_EQ(back.Text(key), v.Text(key)) << key;
    }

    // An integer edit the operator left without a number keeps the value it had.
    octet.setText("abc");
    // The target still holds the 10 stored by the loop above; a failed read returns false and
    // leaves that entry alone.
    EXPECT_FALSE(ControlToSetting(&octet, row("Cam_IP1"), back));
    EXPECT_EQ(back.Text("Cam_IP1"), "10");
}
