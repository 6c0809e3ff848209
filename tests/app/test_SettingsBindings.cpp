/*
 * Drives a settings load and save through callbacks bound to single keys, with local variables
 * standing where a window's controls would be. Text passes through an in-memory INI into a value
 * set. A load hands the set to the bound readers and a fallback, then runs the registered actions;
 * a save lets bound writers and an optional hook change the set, and whatever neither touches
 * stays as it was read.
 */
#include "SettingsBindings.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace zrm;

namespace {
TSettingsValues fromText(const QByteArray &text)
{
    IniFile ini;
    ini.LoadFromBytes(text);
    return TSettingsValues::FromIni(ini);
}
} // namespace

TEST(SettingsBindings, LoadRunsBoundKeysFallbacksAndReactionsInTheLoadOrder)
{
    TSettingsBindings b;
    QStringList trace;
    // A jog slider whose range the maximum widens, as the window's slider would.
    int jumpMax = 100, jump = 0;
    // The maximum has to be applied before the jump step. With the starting jumpMax of 100, a
    // stored 5000 would be cut to 100 instead of 689.
    b.BindKey("Mot_MaxStepX", [&](const TSettingsValues &v, bool) { jumpMax = v.Integer("Mot_MaxStepX"); }, {});
    b.BindKey("Mot_JumpStepX",
              [&](const TSettingsValues &v, bool detached) {
                  jump = std::min(v.Integer("Mot_JumpStepX"), jumpMax);
                  trace << QString("jump detached=%1").arg(detached);
              },
              {});
    b.BindKey("Cam_UsePythonBridge",
              [&](const TSettingsValues &, bool detached) { trace << QString("bridge detached=%1").arg(detached); },
              {});
    b.OnAction(SettingsLoadAction::JogCaptions, [&] { trace << QString("captions %1").arg(jump); });
    b.OnAction(SettingsLoadAction::ApplyRouteConnection, [&] { trace << "link"; });
    QStringList fellBack;
    b.Load(fromText("[Motion]\nMot_MaxStepX=689\n[DriverEnable]\nMot_JumpStepX=5000\n"),
           [&](const SettingRow &row, const TSettingsValues &, bool detached) {
               // A star marks a row whose key the text lacks.
               if (row.section == "Connection")
                   fellBack << row.key + (detached ? "*" : "");
               return false;
           });
    EXPECT_EQ(jump, 689);
    // The bridge key was bound last yet reports first, so the order comes from the load, not from
    // the binding calls.
    EXPECT_EQ(trace, QStringList({"bridge detached=1", "jump detached=0", "captions 689", "link"}));
    EXPECT_EQ(fellBack, QStringList({"Con_ClientIP1*", "Con_ClientIP2*", "Con_ClientIP3*", "Con_ClientIP4*",
                                     "Con_ConnectToClient*", "Con_ProtocolTab*"}));
}

TEST(SettingsBindings, SaveTakesBoundValuesAndKeepsTheRestAsRead)
{
    TSettingsBindings b;
    int brightness = 55;
    b.BindKey("Lgt_Ch1Brightness", {}, [&](TSettingsValues &v) { v.SetInteger("Lgt_Ch1Brightness", brightness); });
    b.BindKey("Win_State", {}, [](TSettingsValues &v) { v.SetInteger("Win_State", 2); });
    TSettingsValues v = fromText("[Lighting]\nLgt_Ch1Brightness=10\nLgt_Ch2Brightness=not-yet\n"
                                 "[Print]\nPrn_DilateKSX=3\n");
    // The hook returns true for a row it has written itself and false to leave the row alone.
    b.Save(v, [](const SettingRow &row, TSettingsValues &values) {
        if (row.key != "Prn_DilateKSX")
            return false;
        values.SetInteger(row.key, 4);
        return true;
    });
    EXPECT_EQ(v.Text("Lgt_Ch1Brightness"), "55");
    EXPECT_EQ(v.Text("Win_State"), "2");
    EXPECT_EQ(v.Text("Prn_DilateKSX"), "4");
    // This text is no integer, yet it survives because no writer claimed the key.
    EXPECT_EQ(v.Text("Lgt_Ch2Brightness"), "not-yet");
    EXPECT_EQ(v.Text("Mot_MaxStepX"), "689");

    // Unbinding ignores case. The second save then leaves 55 in place although the variable is now
    // 1.
    b.UnbindKey("lgt_ch1brightness");
    EXPECT_FALSE(b.IsBound("Lgt_Ch1Brightness"));
    brightness = 1;
    b.Save(v);
    EXPECT_EQ(v.Text("Lgt_Ch1Brightness"), "55");
}
