/*
 * Defines the settings in one table, with section, key, type and default text, and builds
 * everything else on the row positions of that table. TSettingsValues holds one text and one "was
 * read" mark per row; it is filled from an ini file, starts from the defaults, and turns text into
 * numbers only when a getter asks. A second list gives the order in which the user interface
 * should apply the keys, with actions between them. The table, its key index and the load order
 * are built once, on first use, and stay constant afterwards.
 */
#include "Settings.h"

#include "AppPaths.h"

#include <QHash>

#include <cstdio>
#include <cstdlib>

namespace zrm {

namespace {

// One-letter tags for the type column of the table below.
constexpr auto I = SettingType::Integer;
constexpr auto B = SettingType::Boolean;
constexpr auto F = SettingType::Float;
constexpr auto S = SettingType::String;

// Defaults are kept as text in the form the file uses. Each must parse as the type of its row,
// since the typed getters fall back to it and do not check that second parse. Keys must be unique
// across all sections, even when case is ignored, because the index looks them up without their
// section. Nothing here may call SettingsSchema, which is still being initialised while this
// function runs.
std::vector<SettingRow> buildSchema()
{
    std::vector<SettingRow> t = {
        {"Version", "Ver_FileVersion", I, "1", ""},

        {"Window", "Win_State", I, "0", "window state before closing"},
        {"Window", "Win_Top", I, "70", "main window top"},
        {"Window", "Win_Left", I, "108", "main window left"},
        {"Window", "Win_Height", I, "719", "main window height"},
        {"Window", "Win_Width", I, "1454", "main window width"},
        {"Window", "Win_VerticalSplitWidth", I, "400", "Panel1"},
        {"Window", "Win_HorizontalSplitHeight", I, "300", "Panel9"},

        {"Interface", "Ui_LangIndex", I, "0", "ComboBoxLang"},
        {"Interface", "Ui_SkinFile", S, "skin\\Air2_Aero.sk", "current skin path"},

        {"AiDataset", "Ds_UserNick", S, "ZRM_User", "EditUserNickDS"},
        {"AiDataset", "Ds_ShowCaptureBtn", B, "1", "chkShowCaptureBtn"},
        {"AiDataset", "Ds_UploadHost", S, "127.0.0.1:7789", "data-set upload server, host[:port]"},
        {"AiDataset", "Ds_ManualUploadPage", S, "http://127.0.0.1:7789/", "manual data-set upload page"},

        {"Camera", "Cam_DeviceIndex", I, "0", "SavedCameraIndex"},
        {"Camera", "Cam_DeviceName", S, "", "FLastBridgeCamName"},
        {"Camera", "Cam_ResolutionIndex", I, "4", "SavedResolutionIndex"},
        {"Camera", "Cam_FlipH", B, "0", "CBRotateH"},
        {"Camera", "Cam_FlipV", B, "1", "CBRotateV"},
        {"Camera", "Cam_RotateDeg", I, "0", "CBCamRotate"},
        {"Camera", "Cam_SightImagePath", S, "", "ECameraSight1"},
        {"Camera", "Cam_UsePythonBridge", B, "1", "CBUsePythonBridge"},

        {"Camera1", "Cam_IP1", I, "127", "EditVideoIP1"},
        {"Camera1", "Cam_IP2", I, "0", "EditVideoIP2"},
        {"Camera1", "Cam_IP3", I, "0", "EditVideoIP3"},
        {"Camera1", "Cam_IP4", I, "1", "EditVideoIP4"},

        {"DriverEnable", "X_DriverActive", B, "1", "CheckBoxDriverX"},
        {"DriverEnable", "Y_DriverActive", B, "1", "CheckBoxDriverY"},
        {"DriverEnable", "Mot_JumpStepX", I, "247", "TBarJampX"},
        {"DriverEnable", "Mot_JumpStepY", I, "47", "TBarJampY"},

        {"Lighting", "Lgt_Ch1Enabled", B, "1", "CBoxEnableLight1"},
        {"Lighting", "Lgt_Ch2Enabled", B, "0", "CBoxEnableLight2"},
        {"Lighting", "Lgt_Ch1Brightness", I, "100", "TBarLight1"},
        {"Lighting", "Lgt_Ch2Brightness", I, "28", "TBarLight2"},

        {"LaserCameraOffset", "Lsr_FlashLazerMode", I, "0", "CBoxFlashLazer"},
        {"LaserCameraOffset", "Lsr_PowerFlash", I, "9", "TrackBarLazerPower"},
        {"LaserCameraOffset", "Lsr_FlashTestMode", I, "0", "CBoxFlash"},
        {"LaserCameraOffset", "Lsr_Enabled", B, "0", "CheckBoxEnableLazer"},
        {"LaserCameraOffset", "Lsr_PWMFreqIndex", I, "0", "CBoxLazerLightFreq"},
        {"LaserCameraOffset", "Lsr_BiasX", F, "-1020", "EditBiasX"},
        {"LaserCameraOffset", "Lsr_BiasY", F, "-1857", "EditBiasY"},

        {"Print", "Prn_GerberDPI", S, "2400", "EGerberDPI"},
        {"Print", "Prn_FilterX2", B, "0", "CheckBoxFilterX2"},
        {"Print", "Prn_UseGerbv", B, "0", "CheckBoxUseGerbv"},
        {"Print", "Prn_SnapToCenter", B, "1", "cbSnapToCenterCalibration"},
        {"Print", "Prn_Interpol", I, "0", "CBoxInterpol"},
        {"Print", "Prn_NoiseReductionKS", I, "0", "TrackBarNoiseReductionKS"},
        {"Print", "Prn_DilateKSX", I, "0", "TrackBarDilateKSX"},
        {"Print", "Prn_DilateKSY", I, "0", "TrackBarDilateKSY"},
        {"Print", "Prn_FillEnabled", B, "1", "cbPrintVisFill"},
        {"Print", "Prn_FillAlpha", I, "77", "tbPrintVisAlpha"},
        // A colour value holds red in its lowest byte: $FF0000 is pure blue.
        {"Print", "Prn_FillColor", I, "16711680", "clbPrintVisColor"},
        {"Print", "Lsr_ExpoMode", B, "1", "CheckBoxExpoLaser"},

        {"Calibration", "Cal_DPI_X", F, "283", "EditDPI_X"},
        {"Calibration", "Cal_UmPerStep_X", F, "10000", "EditDPI_MKM_X"},

        {"Motion", "Mot_MaxStepX", I, "689", "TBarMaxStepX"},
        {"Motion", "Mot_MaxStepY", I, "1469", "TBarMaxStepY"},
    };
    // Jog divisors of the keys 1 to 9, then 0.
    const char *divisors[] = {"1", "5", "10", "20", "50", "100", "200", "500", "1000"};
    // Key d takes divisors[d - 1], so key 1 gets 1, key 3 gets 10 and key 9 gets 1000. The row of
    // key 0 follows separately with 2000, which puts it last among the divisors, also in the load
    // order.
    for (int d = 1; d <= 9; ++d)
        t.push_back({"Motion", QStringLiteral("Mot_KeyStepDiv%1").arg(d), I, divisors[d - 1],
                     QStringLiteral("EditStepDivKey%1").arg(d)});
    t.push_back({"Motion", "Mot_KeyStepDiv0", I, "2000", "EditStepDivKey0"});

    // Appended after the divisors, so the rows of the Motion section stay together. The Boolean
    // rows of the driver sections come in pairs for the two sides of one choice, such as rising
    // and falling edge, and one of each pair defaults to 1; to change such a default, flip both
    // rows.
    const std::vector<SettingRow> rest = {
        {"DriverY_Config_Stepper", "Y_StepEdgeRise", B, "0", "RBYModeStepperStepFwd"},
        {"DriverY_Config_Stepper", "Y_StepEdgeFall", B, "1", "RBYModeStepperStepRev"},
        {"DriverY_Config_Stepper", "Y_DirFwdHigh", B, "1", "RBYModeStepperDirRise"},
        {"DriverY_Config_Stepper", "Y_DirFwdLow", B, "0", "RBYModeStepperDirFall"},
        {"DriverY_Config_Stepper", "Y_EnaActiveHigh", B, "0", "RBYModeStepperEnaHigh"},
        {"DriverY_Config_Stepper", "Y_EnaActiveLow", B, "1", "RBYModeStepperEnaLow"},

        {"DriverX_Config_Stepper", "X_StepEnaHigh", B, "1", "RBXModeStepperEnaHigh"},
        {"DriverX_Config_Stepper", "X_StepEnaLow", B, "0", "RBXModeStepperEnaLow"},
        {"DriverX_Config_Stepper", "X_StepDirFwdHigh", B, "1", "RBXModeStepperDirRise"},
        {"DriverX_Config_Stepper", "X_StepDirFwdLow", B, "0", "RBXModeStepperDirFall"},
        {"DriverX_Config_Stepper", "X_StepEdgeRise", B, "1", "RBXModeStepperStepFwd"},
        {"DriverX_Config_Stepper", "X_StepEdgeFall", B, "0", "RBXModeStepperStepRev"},

        {"DriverX_Config_Dual", "X_DualMaxPWM", I, "1000", "TBXModeDualMaxPower"},
        {"DriverX_Config_Dual", "X_DualEnaHigh", B, "1", "RBXModeDualEnaHigh"},
        {"DriverX_Config_Dual", "X_DualEnaLow", B, "0", "RBXModeDualEnaLow"},
        {"DriverX_Config_Dual", "X_DualPWMNorm", B, "0", "RBXModeDualPWMNorm"},
        {"DriverX_Config_Dual", "X_DualPWMInv", B, "1", "RBXModeDualPWMInv"},
        {"DriverX_Config_Dual", "X_DualEncNorm", B, "0", "RBXModeDualEncNorm"},
        {"DriverX_Config_Dual", "X_DualEncInv", B, "1", "RBXModeDualEncInv"},

        {"DriverX_Config_Single", "X_SingleMaxPWM", I, "1000", "TBXModeSingleMaxPower"},
        {"DriverX_Config_Single", "X_SingleEnaHigh", B, "1", "RBXModeSingleEnaHigh"},
        {"DriverX_Config_Single", "X_SingleEnaLow", B, "0", "RBXModeSingleEnaLow"},
        {"DriverX_Config_Single", "X_SinglePWMNorm", B, "1", "RBXModeSinglePWMNorm"},
        {"DriverX_Config_Single", "X_SinglePWMInv", B, "0", "RBXModeSinglePWMInv"},
        {"DriverX_Config_Single", "X_SingleEncNorm", B, "1", "RBXModeSingleEncNorm"},
        {"DriverX_Config_Single", "X_SingleEncInv", B, "0", "RBXModeSingleEncInv"},
        {"DriverX_Config_Single", "X_SingleDirFwdHigh", B, "1", "RBXModeSingleDirRise"},
        {"DriverX_Config_Single", "X_SingleDirFwdLow", B, "0", "RBXModeSingleDirFall"},

        {"AxisY_Dynamics_Stepper", "Y_TimerDelayMax", I, "2479", "TrackBarPowerMaxY"},
        {"AxisY_Dynamics_Stepper", "Y_TimerDelayMin", I, "3719", "TrackBarPowerMinY"},
        {"AxisY_Dynamics_Stepper", "Y_AccelStep", I, "230", "TrackBarAccelY"},
        {"AxisY_Dynamics_Stepper", "Y_KoefKY", I, "21", "TrackBarKoefKY"},

        {"AxisX_Dynamics_Stepper", "X_TimerDelayMax", I, "2706", "TrackBarPowerMaxX"},
        {"AxisX_Dynamics_Stepper", "X_TimerDelayMin", I, "3905", "TrackBarPowerMinX"},
        {"AxisX_Dynamics_Stepper", "X_AccelStep", I, "237", "TrackBarAccelX"},
        {"AxisX_Dynamics_Stepper", "X_KoefKX", I, "8", "TrackBarKoefKX"},
        {"AxisX_Dynamics_Stepper", "X_TrackLengthTestStepper", I, "6525", "TrackBarTrackX_Stepper"},

        {"AxisX_Dynamics_Motor", "X_MaxPowerPos", I, "1000", "TrackBarMaxPowerST"},
        {"AxisX_Dynamics_Motor", "X_MaxPowerTR", I, "1000", "TrackBarMaxPowerTR"},
        {"AxisX_Dynamics_Motor", "X_PowerRampPos", I, "14", "TrackBarStepPowST"},
        {"AxisX_Dynamics_Motor", "X_SpeedPos", I, "30", "TrackBarSetSpeedST"},
        {"AxisX_Dynamics_Motor", "X_SpeedTR", I, "618", "TrackBarSetSpeedTR"},
        {"AxisX_Dynamics_Motor", "X_PID_Kp", I, "14", "TrackBarSetKP"},
        {"AxisX_Dynamics_Motor", "X_PID_Ki", I, "56", "TrackBarSetKI"},
        {"AxisX_Dynamics_Motor", "X_PID_KpPos", I, "50", "TrackBarSetKP_POS"},
        {"AxisX_Dynamics_Motor", "X_AccelSteps", I, "315", "TrackBarIdentX"},
        {"AxisX_Dynamics_Motor", "X_TrackLengthTest", I, "788", "TrackBarTrackX"},

        {"AxisX_Hardware_Mode", "X_DriverModeTab", I, "0", "PageControlModesX"},

        {"Connection", "Con_ClientIP1", I, "127", "EditClientIP1"},
        {"Connection", "Con_ClientIP2", I, "0", "EditClientIP2"},
        {"Connection", "Con_ClientIP3", I, "0", "EditClientIP3"},
        {"Connection", "Con_ClientIP4", I, "1", "EditClientIP4"},
        // The box's name begins with a Cyrillic letter С (U+0421).
        {"Connection", "Con_ConnectToClient", B, "1", QString::fromUtf8("\xD0\xA1" "BConnectToClient")},
        {"Connection", "Con_ProtocolTab", I, "0", "PageControlProtocols"},

        {"Paths", "Pth_LastOpenFile", S, "", "OpenDialog1"},
        {"Paths", "Pth_LastSightFile", S, "", "OpenDialogCameraSight"},
        {"Paths", "Pth_LastSaveFile", S, "", "SaveDialog1"},

        {"PCB_Processing", "InvertPolarity", B, "0", "PCB_Invert"},
        {"PCB_Processing", "UniformDrills", B, "0", "PCB_UniformDrills"},
        {"PCB_Processing", "BorderOffset", F, "0", "PCB_Border"},
        {"PCB_Processing", "DrillDiameter", F, "0.5", "PCB_DrillDiam"},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

// Maps a lower-case key to its row number, which is also its place in the arrays of
// TSettingsValues. Lookups must lower their key in the same way; with that, "win_top" and
// "Win_Top" find the same row.
const QHash<QString, int> &schemaIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const auto &rows = SettingsSchema();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            h.insert(rows[i].key.toLower(), i);
        return h;
    }();
    return index;
}

// Lists what to apply and when, without applying anything itself. A step either names a key or
// stands for an action with an empty key. Keys are not checked against the table here, so a
// misspelt one compiles and shows up only when it is looked up. Win_State has no key step; the
// WindowNormalState action comes before the keys for place and size instead.
std::vector<SettingsLoadStep> buildLoadOrder()
{
    using A = SettingsLoadAction;
    std::vector<SettingsLoadStep> o;
    auto key = [&o](const QString &k) { o.push_back({A::Key, k}); };
    auto act = [&o](A a) { o.push_back({a, QString()}); };
    // Adds the keys of one section in table order. A name that matches no row adds nothing and
    // gives no error, so a section renamed in the table has to be renamed here too.
    auto section = [&](const QString &s) {
        for (const SettingRow &r : SettingsSchema())
            if (r.section == s)
                key(r.key);
    };

    act(A::InitCharts);
    key("Ver_FileVersion");
    act(A::WindowNormalState);
    for (const char *k : {"Win_Top", "Win_Left", "Win_Height", "Win_Width", "Win_VerticalSplitWidth",
                          "Win_HorizontalSplitHeight"})
        key(k);
    key("Ui_LangIndex");
    key("Ui_SkinFile");
    // Follows the key that names the skin file, so that the chosen path is known when the skin is
    // applied.
    act(A::ApplySkin);
    section("AiDataset");
    for (const char *k : {"Cam_SightImagePath", "Cam_FlipH", "Cam_FlipV", "Cam_RotateDeg", "Cam_DeviceIndex",
                          "Cam_ResolutionIndex", "Cam_DeviceName"})
        key(k);
    // Setting the box must not start the camera: showing the window does that.
    o.push_back({A::KeyDetached, "Cam_UsePythonBridge"});
    section("Camera1");
    // The maxima first: they widen the ranges of the jump-step sliders.
    key("Mot_MaxStepY");
    key("Mot_MaxStepX");
    // Found by prefix and not by section, since the Motion section also holds the two maxima that
    // were added just above and would otherwise be listed twice.
    for (const SettingRow &r : SettingsSchema())
        if (r.key.startsWith("Mot_KeyStepDiv"))
            key(r.key);
    // This section also holds the jump steps, in spite of their Mot_ prefix, so it has to stay
    // below the maxima.
    section("DriverEnable");
    // Placed after both the step divisors and the jump steps.
    act(A::JogCaptions);
    for (const char *s : {"Lighting", "LaserCameraOffset", "Print", "Calibration", "DriverY_Config_Stepper",
                          "DriverX_Config_Stepper", "DriverX_Config_Dual", "DriverX_Config_Single",
                          "AxisY_Dynamics_Stepper", "AxisX_Dynamics_Stepper", "AxisX_Dynamics_Motor",
                          "AxisX_Hardware_Mode"})
        section(s);
    // Comes only after the sections for the drivers and the axis dynamics, so their keys are all
    // applied before this action.
    act(A::EnableTuningGeneration);
    // The address and transport are set quietly; the link is opened once, just after.
    for (const SettingRow &r : SettingsSchema())
        if (r.section == "Connection")
            o.push_back({A::KeyDetached, r.key});
    // Has to follow the whole Connection section: run earlier, it would use an address or
    // transport that is not yet set.
    act(A::ApplyRouteConnection);
    section("Paths");
    act(A::FirstVisibleXPage);
    section("PCB_Processing");
    act(A::LoadPrintProfiles);
    return o;
}

} // namespace

// A local static, so the table is ready whenever it is first asked for, even during the start-up
// of another source file. References and pointers to its rows stay valid because the vector never
// changes again.
const std::vector<SettingRow> &SettingsSchema()
{
    static const std::vector<SettingRow> rows = buildSchema();
    return rows;
}

// Gives nullptr for an unknown key, unlike the getters of TSettingsValues, which end the program.
// Use it for a key that may not exist; the case of the key does not matter.
const SettingRow *FindSettingRow(const QString &key)
{
    auto it = schemaIndex().constFind(key.toLower());
    return it == schemaIndex().constEnd() ? nullptr : &SettingsSchema()[*it];
}

// Built on first use from the table, which is itself built then if need be.
const std::vector<SettingsLoadStep> &SettingsLoadOrder()
{
    static const std::vector<SettingsLoadStep> order = buildLoadOrder();
    return order;
}

bool ParseSettingInteger(const QString &text, int *value) { return ParseIniInteger(text, value); }

// Any integer other than 0 counts as true, so a text of 5 gives true as well as 1. When the text
// is no integer, the function returns false and leaves value untouched; the result tells whether
// parsing worked, not what the setting is.
bool ParseSettingBoolean(const QString &text, bool *value)
{
    int v = 0;
    if (!ParseIniInteger(text, &v))
        return false;
    *value = v != 0;
    return true;
}

bool ParseSettingFloat(const QString &text, double *value) { return ParseIniFloat(text, value); }

// Writes the same two digits that the defaults use and that ParseSettingBoolean reads back.
QString SettingBooleanText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString SettingFloatText(double value) { return FloatToIniText(value); }

// Starts with every row at its default and marked as not read. Both arrays have one entry per
// table row, in the same order, and the rest of the class relies on that.
TSettingsValues::TSettingsValues()
{
    const auto &rows = SettingsSchema();
    m_text.reserve(rows.size());
    for (const SettingRow &r : rows)
        m_text.push_back(r.defaultText);
    m_read.assign(rows.size(), false);
}

// Every access by key comes through here, so a misspelt key stops the program at its first use,
// after its name has gone to the error output, and cannot quietly return a wrong value.
int TSettingsValues::indexOf(const QString &key) const
{
    auto it = schemaIndex().constFind(key.toLower());
    if (it == schemaIndex().constEnd()) {
        // A key outside the table is a programming error, never a file's fault.
        std::fprintf(stderr, "settings: unknown key %s\n", qPrintable(key));
        std::abort();
    }
    return *it;
}

// Walks the table and not the file, so keys the table lacks are left out and rows missing from the
// file keep their defaults. Section and key must both match the table.
TSettingsValues TSettingsValues::FromIni(const IniFile &ini)
{
    TSettingsValues v;
    const auto &rows = SettingsSchema();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (ini.ValueExists(rows[i].section, rows[i].key)) {
            // The text is taken without a check of its type. A damaged number is therefore kept as
            // it stands, and only the typed getters replace it with the default.
            v.m_text[i] = ini.ReadString(rows[i].section, rows[i].key);
            v.m_read[i] = true;
        }
    }
    return v;
}

// Starts from an empty IniFile and writes every row, also those still at their default. The result
// thus depends on this object alone: a key that FromIni did not pick up is not in it.
IniFile TSettingsValues::ToIni() const
{
    IniFile ini;
    const auto &rows = SettingsSchema();
    for (size_t i = 0; i < rows.size(); ++i)
        ini.WriteString(rows[i].section, rows[i].key, m_text[i]);
    return ini;
}

// The stored text as it is, without a fallback: for a number that does not parse this returns the
// damaged text, where Integer would return the default.
QString TSettingsValues::Text(const QString &key) const { return m_text[indexOf(key)]; }

// Tells whether the value came from the file, which a comparison with the default could not show.
// The setters do not touch the mark, so it stays false for a row that was changed only in the
// program.
bool TSettingsValues::WasRead(const QString &key) const { return m_read[indexOf(key)]; }

// Falls back to the table's default when the text does not parse: with "abc" stored for
// Mot_MaxStepX the result is 689. The stored text is not repaired, so a later save writes "abc"
// again. The type of the row is not compared with the getter, so Prn_GerberDPI, a string row with
// "2400", can be read as an integer too.
int TSettingsValues::Integer(const QString &key) const
{
    const int i = indexOf(key);
    int v = 0;
    if (ParseSettingInteger(m_text[i], &v))
        return v;
    ParseSettingInteger(SettingsSchema()[i].defaultText, &v);
    return v;
}

// Same fallback as Integer: with an unreadable text Cam_FlipV gives true, as its default is "1".
bool TSettingsValues::Boolean(const QString &key) const
{
    const int i = indexOf(key);
    bool v = false;
    if (ParseSettingBoolean(m_text[i], &v))
        return v;
    ParseSettingBoolean(SettingsSchema()[i].defaultText, &v);
    return v;
}

// Same fallback as Integer; an unreadable Lsr_BiasX gives -1020.
double TSettingsValues::Float(const QString &key) const
{
    const int i = indexOf(key);
    double v = 0;
    if (ParseSettingFloat(m_text[i], &v))
        return v;
    ParseSettingFloat(SettingsSchema()[i].defaultText, &v);
    return v;
}

// There is no parse and so no fallback: an empty text from the file comes back empty, even when
// the row has a default.
QString TSettingsValues::String(const QString &key) const { return m_text[indexOf(key)]; }

// Stores the text unchecked. Line breaks are not removed here, so free text from the user should
// go through SetString.
void TSettingsValues::SetText(const QString &key, const QString &text) { m_text[indexOf(key)] = text; }

void TSettingsValues::SetInteger(const QString &key, int value) { SetText(key, QString::number(value)); }

void TSettingsValues::SetBoolean(const QString &key, bool value) { SetText(key, SettingBooleanText(value)); }

// Goes through the conversion that matches ParseSettingFloat, so the getter can read the text
// back.
void TSettingsValues::SetFloat(const QString &key, double value) { SetText(key, SettingFloatText(value)); }

void TSettingsValues::SetString(const QString &key, const QString &value)
{
    // One line, as the file holds it.
    QString v = value;
    // Each break character becomes a space of its own, so "a\r\nb" turns into "a", two spaces and
    // "b". The trim afterwards also drops spaces the caller put at either end.
    v.replace('\r', ' ').replace('\n', ' ');
    SetText(key, v.trimmed());
}

QString SettingsFileName() { return SettingsFolder() + QStringLiteral("setting.ini"); }

// There is no error result: after a failed load all values are defaults and WasRead is false for
// every key, which is how a caller can notice it.
TSettingsValues LoadSettingsFile(const QString &fileName)
{
    IniFile ini;
    ini.Load(fileName); // a missing or unreadable file reads as an empty one
    return TSettingsValues::FromIni(ini);
}

// Writes the full set of rows. A default saved this way counts as a value from the file at the
// next load, so a later change of the default in the table does not reach that file.
bool SaveSettingsFile(const QString &fileName, const TSettingsValues &values, QString *error)
{
    return values.ToIni().SaveAs(fileName, error);
}

} // namespace zrm
