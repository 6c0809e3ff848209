/*
 * Converts an old setting.dat into setting.ini by walking a table that maps each old key to a
 * section, a new key, a value kind and a default. A conversion reads the old file whole, loads the
 * existing new file so that its other keys survive, writes every mapped key, saves, and deletes
 * the old file last. In that order the old settings are still on disk whenever an earlier step
 * fails. Decimal numbers get their own parsing because the old text may hold a comma or a point.
 */
#include "SettingsMigration.h"

#include "IniFile.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace zrm {

namespace {

// The kind picks the branch of MigrateSettingsDat that reads the old value, so a wrong kind
// changes how the text is parsed, not just how it is stored.
constexpr auto I = DatValueKind::Integer;
constexpr auto B = DatValueKind::Boolean;
constexpr auto S = DatValueKind::String;
constexpr auto F = DatValueKind::FloatText;

// Assembles the rows in parts, since the numbered keys come from loops; the order of the pushes
// and inserts is the order in which the keys are written to the new file.
std::vector<DatMigrationRow> buildTable()
{
    // Defaults must be readable for their kind: a Boolean default counts as true unless it is
    // exactly 0, and Integer and FloatText defaults go through the ini parsers. The default of
    // Ds_UserNick comes from the settings table, so that row has to exist there.
    std::vector<DatMigrationRow> t = {
        {"Form1.State", I, "0", "Window", "Win_State"},
        {"Form1.Top", I, "70", "Window", "Win_Top"},
        {"Form1.Left", I, "108", "Window", "Win_Left"},
        {"Form1.Height", I, "719", "Window", "Win_Height"},
        {"Form1.Width", I, "1454", "Window", "Win_Width"},
        {"Form1.ComboBoxLang.ItemIndex", I, "0", "Interface", "Ui_LangIndex"},
        {"CurrentSkinFileName", S, "skin\\Air2_Aero.sk", "Interface", "Ui_SkinFile"},
        {"Form1.EditUserNickDS.Text", S, FindSettingRow("Ds_UserNick")->defaultText, "AiDataset", "Ds_UserNick"},
        {"Form1.chkShowCaptureBtn.Checked", B, "1", "AiDataset", "Ds_ShowCaptureBtn"},
        {"Form1.CoBCamera.ItemIndex", I, "0", "Camera", "Cam_DeviceIndex"},
        {"Form1.CoBCameraResolution.ItemIndex", I, "4", "Camera", "Cam_ResolutionIndex"},
        {"Form1.CBRotateH.Checked", B, "1", "Camera", "Cam_FlipH"},
        {"Form1.CBRotateV.Checked", B, "1", "Camera", "Cam_FlipV"},
        {"Form1.CBCamRotate.ItemIndex", I, "0", "Camera", "Cam_RotateDeg"},
        {"Form1.ECameraSight1.Text", S, "", "Camera", "Cam_SightImagePath"},
        {"Form1.CBUsePythonBridge.Checked", B, "0", "Camera", "Cam_UsePythonBridge"},
        {"Form1.CheckBoxDriverX.Checked", B, "1", "DriverEnable", "X_DriverActive"},
        {"Form1.CheckBoxDriverY.Checked", B, "1", "DriverEnable", "Y_DriverActive"},
        {"Form1.TBarJampX.Value", I, "247", "DriverEnable", "Mot_JumpStepX"},
        {"Form1.TBarJampY.Value", I, "47", "DriverEnable", "Mot_JumpStepY"},
        {"Form1.CBoxEnableLight1.Checked", B, "1", "Lighting", "Lgt_Ch1Enabled"},
        {"Form1.CBoxEnableLight2.Checked", B, "0", "Lighting", "Lgt_Ch2Enabled"},
        {"Form1.TBarLight1.Value", I, "100", "Lighting", "Lgt_Ch1Brightness"},
        {"Form1.TBarLight2.Value", I, "28", "Lighting", "Lgt_Ch2Brightness"},
        {"Form1.TrackBarLazerPower.Value", I, "9", "LaserCameraOffset", "Lsr_PowerFlash"},
        {"Form1.CBoxFlash.ItemIndex", I, "0", "LaserCameraOffset", "Lsr_FlashTestMode"},
        {"Form1.CBoxLazerLightFreq.ItemIndex", I, "0", "LaserCameraOffset", "Lsr_PWMFreqIndex"},
        {"Form1.EditBiasX.Value", F, "-1020", "LaserCameraOffset", "Lsr_BiasX"},
        {"Form1.EditBiasY.Value", F, "-1857", "LaserCameraOffset", "Lsr_BiasY"},
        {"Form1.EGerberDPI.Text", S, "2400", "Print", "Prn_GerberDPI"},
        {"Form1.EditDPI_X.Value", F, "283", "Calibration", "Cal_DPI_X"},
        {"Form1.EditDPI_MKM_X.Value", F, "10000", "Calibration", "Cal_UmPerStep_X"},
        {"Form1.TBarMaxStepX.Value", I, "689", "Motion", "Mot_MaxStepX"},
        {"Form1.TBarMaxStepY.Value", I, "1469", "Motion", "Mot_MaxStepY"},
    };
    // For d = 3 this maps Form1.EditStepDivKey3.Value to Mot_KeyStepDiv3 with default 30.
    for (int d = 1; d <= 9; ++d)
        t.push_back({QStringLiteral("Form1.EditStepDivKey%1.Value").arg(d), I, QString::number(10 * d), "Motion",
                     QStringLiteral("Mot_KeyStepDiv%1").arg(d)});
    // Key 0 breaks the ten-per-digit pattern with its default of 2000, so it stands outside the
    // loop.
    t.push_back({"Form1.EditStepDivKey0.Value", I, "2000", "Motion", "Mot_KeyStepDiv0"});

    // Two-way choices are stored as a pair of Boolean rows with opposite defaults, such as
    // Y_StepEdgeRise 0 and Y_StepEdgeFall 1; changing one default means changing its partner too.
    // The USB ids are String rows because an integer would lose the leading zero of 0462, and 573C
    // is not a decimal number.
    const std::vector<DatMigrationRow> drivers = {
        {"Form1.RBYModeStepperStepFwd.Checked", B, "0", "DriverY_Config_Stepper", "Y_StepEdgeRise"},
        {"Form1.RBYModeStepperStepRev.Checked", B, "1", "DriverY_Config_Stepper", "Y_StepEdgeFall"},
        {"Form1.RBYModeStepperDirRise.Checked", B, "1", "DriverY_Config_Stepper", "Y_DirFwdHigh"},
        {"Form1.RBYModeStepperDirFall.Checked", B, "0", "DriverY_Config_Stepper", "Y_DirFwdLow"},
        {"Form1.RBYModeStepperEnaHigh.Checked", B, "0", "DriverY_Config_Stepper", "Y_EnaActiveHigh"},
        {"Form1.RBYModeStepperEnaLow.Checked", B, "1", "DriverY_Config_Stepper", "Y_EnaActiveLow"},
        {"Form1.RBXModeStepperEnaHigh.Checked", B, "1", "DriverX_Config_Stepper", "X_StepEnaHigh"},
        {"Form1.RBXModeStepperEnaLow.Checked", B, "0", "DriverX_Config_Stepper", "X_StepEnaLow"},
        {"Form1.RBXModeStepperDirRise.Checked", B, "1", "DriverX_Config_Stepper", "X_StepDirFwdHigh"},
        {"Form1.RBXModeStepperDirFall.Checked", B, "0", "DriverX_Config_Stepper", "X_StepDirFwdLow"},
        {"Form1.RBXModeStepperStepFwd.Checked", B, "1", "DriverX_Config_Stepper", "X_StepEdgeRise"},
        {"Form1.RBXModeStepperStepRev.Checked", B, "0", "DriverX_Config_Stepper", "X_StepEdgeFall"},
        {"Form1.TBXModeDualMaxPower.Value", I, "1000", "DriverX_Config_Dual", "X_DualMaxPWM"},
        {"Form1.RBXModeDualEnaHigh.Checked", B, "1", "DriverX_Config_Dual", "X_DualEnaHigh"},
        {"Form1.RBXModeDualEnaLow.Checked", B, "0", "DriverX_Config_Dual", "X_DualEnaLow"},
        {"Form1.RBXModeDualPWMNorm.Checked", B, "0", "DriverX_Config_Dual", "X_DualPWMNorm"},
        {"Form1.RBXModeDualPWMInv.Checked", B, "1", "DriverX_Config_Dual", "X_DualPWMInv"},
        {"Form1.RBXModeDualEncNorm.Checked", B, "0", "DriverX_Config_Dual", "X_DualEncNorm"},
        {"Form1.RBXModeDualEncInv.Checked", B, "1", "DriverX_Config_Dual", "X_DualEncInv"},
        {"Form1.TBXModeSingleMaxPower.Value", I, "1000", "DriverX_Config_Single", "X_SingleMaxPWM"},
        {"Form1.RBXModeSingleEnaHigh.Checked", B, "1", "DriverX_Config_Single", "X_SingleEnaHigh"},
        {"Form1.RBXModeSingleEnaLow.Checked", B, "0", "DriverX_Config_Single", "X_SingleEnaLow"},
        {"Form1.RBXModeSinglePWMNorm.Checked", B, "1", "DriverX_Config_Single", "X_SinglePWMNorm"},
        {"Form1.RBXModeSinglePWMInv.Checked", B, "0", "DriverX_Config_Single", "X_SinglePWMInv"},
        {"Form1.RBXModeSingleEncNorm.Checked", B, "1", "DriverX_Config_Single", "X_SingleEncNorm"},
        {"Form1.RBXModeSingleEncInv.Checked", B, "0", "DriverX_Config_Single", "X_SingleEncInv"},
        {"Form1.RBXModeSingleDirRise.Checked", B, "1", "DriverX_Config_Single", "X_SingleDirFwdHigh"},
        {"Form1.RBXModeSingleDirFall.Checked", B, "0", "DriverX_Config_Single", "X_SingleDirFwdLow"},
        {"Form1.TrackBarPowerMaxY.Value", I, "2479", "AxisY_Dynamics_Stepper", "Y_TimerDelayMax"},
        {"Form1.TrackBarPowerMinY.Value", I, "3719", "AxisY_Dynamics_Stepper", "Y_TimerDelayMin"},
        {"Form1.TrackBarAccelY.Value", I, "230", "AxisY_Dynamics_Stepper", "Y_AccelStep"},
        {"Form1.TrackBarKoefKY.Value", I, "21", "AxisY_Dynamics_Stepper", "Y_KoefKY"},
        {"Form1.TrackBarPowerMaxX.Value", I, "2706", "AxisX_Dynamics_Stepper", "X_TimerDelayMax"},
        {"Form1.TrackBarPowerMinX.Value", I, "3905", "AxisX_Dynamics_Stepper", "X_TimerDelayMin"},
        {"Form1.TrackBarAccelX.Value", I, "237", "AxisX_Dynamics_Stepper", "X_AccelStep"},
        {"Form1.TrackBarKoefKX.Value", I, "8", "AxisX_Dynamics_Stepper", "X_KoefKX"},
        {"Form1.TrackBarTrackX_Stepper.Value", I, "6525", "AxisX_Dynamics_Stepper", "X_TrackLengthTestStepper"},
        {"Form1.TrackBarMaxPowerST.Value", I, "1000", "AxisX_Dynamics_Motor", "X_MaxPowerPos"},
        {"Form1.TrackBarMaxPowerTR.Value", I, "1000", "AxisX_Dynamics_Motor", "X_MaxPowerTR"},
        {"Form1.TrackBarStepPowST.Value", I, "14", "AxisX_Dynamics_Motor", "X_PowerRampPos"},
        {"Form1.TrackBarSetSpeedST.Value", I, "30", "AxisX_Dynamics_Motor", "X_SpeedPos"},
        {"Form1.TrackBarSetSpeedTR.Value", I, "618", "AxisX_Dynamics_Motor", "X_SpeedTR"},
        {"Form1.TrackBarSetKP.Value", I, "14", "AxisX_Dynamics_Motor", "X_PID_Kp"},
        {"Form1.TrackBarSetKI.Value", I, "56", "AxisX_Dynamics_Motor", "X_PID_Ki"},
        {"Form1.TrackBarSetKP_POS.Value", I, "50", "AxisX_Dynamics_Motor", "X_PID_KpPos"},
        {"Form1.TrackBarIdentX.Value", I, "315", "AxisX_Dynamics_Motor", "X_AccelSteps"},
        {"Form1.TrackBarTrackX.Value", I, "788", "AxisX_Dynamics_Motor", "X_TrackLengthTest"},
        {"Form1.PageControlModesX.TabIndex", I, "0", "AxisX_Hardware_Mode", "X_DriverModeTab"},
        {"Form1.EditUSB_VID.Text", S, "0462", "Connection", "Con_USB_VID"},
        {"Form1.EditUSB_PID.Text", S, "573C", "Connection", "Con_USB_PID"},
    };
    t.insert(t.end(), drivers.begin(), drivers.end());
    for (int d = 1; d <= 4; ++d)
        t.push_back({QStringLiteral("Form1.EditClientIP%1.Value").arg(d), I, "192", "Connection",
                     QStringLiteral("Con_ClientIP%1").arg(d)});
    for (int d = 1; d <= 4; ++d)
        t.push_back({QStringLiteral("Form1.EditServerIP%1.Value").arg(d), I, "192", "Connection",
                     QStringLiteral("Con_ServerIP%1").arg(d)});

    // Con_BaudRate is the one row of kind BaudText: its old value is read as text and written as
    // an integer.
    const std::vector<DatMigrationRow> tail = {
        {"Form1.EditClientPort.Value", I, "5000", "Connection", "Con_ClientPort"},
        {"Form1.EditServerPort.Value", I, "5000", "Connection", "Con_ServerPort"},
        {"Form1.CBoxComPort.Text", S, "COM3", "Connection", "Con_ComPortName"},
        {"Form1.EditComBaudRate.Value", DatValueKind::BaudText, "115200", "Connection", "Con_BaudRate"},
        {"Form1.PageControlProtocols.TabIndex", I, "0", "Connection", "Con_ProtocolTab"},
        {"Form1.OpenDialog1.FileName", S, "", "Paths", "Pth_LastOpenFile"},
        {"Form1.OpenDialogCameraSight.FileName", S, "", "Paths", "Pth_LastSightFile"},
        {"Form1.SaveDialog1.FileName", S, "", "Paths", "Pth_LastSaveFile"},
        {"Form1.CBoxProfilePin.ItemIndex", I, "0", "Fixture", "Fix_PinProfileIndex"},
        {"Form1.cbSnapToCenterCalibration.Checked", B, "1", "Print", "Prn_SnapToCenter"},
        {"Form7.CBInvertPolarity.Checked", B, "0", "PCB_Processing", "InvertPolarity"},
        {"Form7.CBUniformDrills.Checked", B, "0", "PCB_Processing", "UniformDrills"},
        {"Form7.EditBorder.Value", F, "0.0", "PCB_Processing", "BorderOffset"},
        {"Form7.EditUniformDrillDiameter.Value", F, "0.5", "PCB_Processing", "DrillDiameter"},
    };
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}

// One decimal separator: the text holds no other separator, which the parser
// would otherwise take for a thousands separator or stop at.
bool parseWithSeparator(const QString &text, QChar separator, double *value)
{
    const QChar other = separator == ',' ? QChar('.') : QChar(',');
    // With a comma as separator, 12,5 goes on to become 12.5, while 1.234,5 is refused because of
    // its point.
    if (text.contains(other))
        return false;
    QString t = text;
    t.replace(separator, '.');
    return ParseIniFloat(t, value);
}

// All old keys are read from this one section of setting.dat; the form name is part of the key,
// not a section.
const QString kDatSection = QStringLiteral("DAT");

} // namespace

const std::vector<DatMigrationRow> &DatMigrationTable()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. This also keeps the lookup of Ds_UserNick out of static initialisation.
    static const std::vector<DatMigrationRow> table = buildTable();
    return table;
}

// Looks for a comma directly between two digits anywhere in the text: 12,5 matches, while a comma
// followed by a space does not. One match decides for the whole file.
bool DatUsesDecimalComma(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\d,\\d"));
    return re.match(text).hasMatch();
}

// The flag only sets which separator is tried first. A text with one kind of separator is refused
// by the wrong try and read by the other, so 12,5 gives 12.5 either way; a text with both, such as
// 1.234,5, fails both tries and returns false.
bool ParseDatFloat(const QString &text, bool decimalComma, double *value)
{
    const QChar first = decimalComma ? QChar(',') : QChar('.');
    const QChar second = decimalComma ? QChar('.') : QChar(',');
    return parseWithSeparator(text, first, value) || parseWithSeparator(text, second, value);
}

// A successful run removes setting.dat, so the next call ends at NoOldFile, and changes made to
// the new file since then are kept. The error text is set only on Failed, and error may be null.
DatMigrationResult MigrateSettingsDat(const QString &settingsFolder, QString *error)
{
    const QDir dir(settingsFolder);
    const QString datName = dir.filePath(QStringLiteral("setting.dat"));
    const QString iniName = dir.filePath(QStringLiteral("setting.ini"));
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return DatMigrationResult::Failed;
    };

    QFile datFile(datName);
    if (!datFile.exists())
        return DatMigrationResult::NoOldFile;
    if (!datFile.open(QIODevice::ReadOnly))
        return fail(datName + ": " + datFile.errorString());
    const QByteArray bytes = datFile.readAll();
    // The result of readAll does not tell a failure from a short file. Without this check a partly
    // read file would have its lost keys replaced by defaults and then be deleted.
    if (datFile.error() != QFileDevice::NoError)
        return fail(datName + ": " + datFile.errorString());
    // Closed before the removal below, since Windows refuses to delete a file that is still open.
    datFile.close();

    const bool decimalComma = DatUsesDecimalComma(DecodeText(bytes));
    IniFile dat;
    dat.LoadFromBytes(bytes);

    // The new file keeps what it already holds; the converted keys replace their values.
    IniFile ini;
    // A missing setting.ini is fine. One that exists but cannot be loaded stops the conversion,
    // because saving over it would drop the keys it holds outside the table.
    if (!ini.Load(iniName) && QFile::exists(iniName))
        return fail(iniName + ": cannot be read");
    // Save is given no name, so the target is set here, also for when nothing was loaded.
    ini.SetFileName(iniName);

    ini.WriteInteger("Version", "Ver_FileVersion", 1);
    // Every row is written, even when setting.dat lacks the key; the default then replaces
    // whatever setting.ini held for it.
    for (const DatMigrationRow &r : DatMigrationTable()) {
        switch (r.kind) {
        case DatValueKind::Integer: {
            int def = 0;
            ParseIniInteger(r.oldDefault, &def);
            ini.WriteInteger(r.section, r.key, dat.ReadInteger(kDatSection, r.oldKey, def));
            break;
        }
        case DatValueKind::Boolean:
            ini.WriteBool(r.section, r.key, dat.ReadBool(kDatSection, r.oldKey, r.oldDefault != "0"));
            break;
        case DatValueKind::String:
            ini.WriteString(r.section, r.key, dat.ReadString(kDatSection, r.oldKey, r.oldDefault));
            break;
        case DatValueKind::FloatText: {
            double v = 0;
            // A text that neither separator can read falls back to the row's default: Lsr_BiasX
            // then gets -1020.
            if (!ParseDatFloat(dat.ReadString(kDatSection, r.oldKey, r.oldDefault), decimalComma, &v))
                ParseIniFloat(r.oldDefault, &v);
            ini.WriteFloat(r.section, r.key, v);
            break;
        }
        case DatValueKind::BaudText: {
            int v = 0;
            // The row's own default is not used here: a text that is no integer gives the literal
            // below, which has to be kept equal to the 115200 in the table.
            if (!ParseIniInteger(dat.ReadString(kDatSection, r.oldKey), &v))
                v = 115200;
            ini.WriteInteger(r.section, r.key, v);
            break;
        }
        }
    }

    QString why;
    // Saved before the old file is removed, so a failed save leaves setting.dat in place for
    // another attempt.
    if (!ini.Save(&why))
        return fail(iniName + ": " + why);
    // The new file is already saved at this point, so Failed here does not mean that nothing was
    // written; a later call runs the whole table over setting.ini again.
    if (!QFile::remove(datName)) {
        // The new file is complete; only the old one lingers and would be converted again.
        return fail(datName + ": cannot be deleted");
    }
    return DatMigrationResult::Migrated;
}

} // namespace zrm
