#pragma once
// The main window's calls into the program's areas.
//
// TForm1 runs the life cycle - creation, first show, close, destruction, the
// start-up file and the tab work flow - and calls each area through one small
// interface here. Every method has a harmless default, so the window builds and
// runs before an area exists; an area plugs in by deriving from its interface
// and returning its object from DefaultMainWindowHooks() (Unit1Hooks.cpp).
// Tests pass recording hooks to the TForm1 constructor instead.
//
// All methods run on the main thread. Those that load something return false
// and fill *error with the reason (the text shown to the operator); an exception
// that escapes a hook is caught by the window's handler that called it.
#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

class TForm1;

namespace zrm {

class TLayeredView;
struct TLaserOffset;

// Fills LCameraX/Y with the carriage position of the last SET_X/SET_Y replies and
// LLazerX/Y with that position minus the camera-laser offset (where the laser fires).
void ShowPositionLabels(TForm1 &form, const TLaserOffset &offset);

// The platform around the window.
class TShellHooks {
public:
    virtual ~TShellHooks() = default;
    // The command line, the program itself first.
    virtual QStringList Arguments();
    virtual void CloseSplash();
    // The plain message box (a text and OK), not the program's own message dialog.
    virtual void ShowMessageBox(TForm1 &form, const QString &text);
    // Lets pending events run (after a start-up file was opened).
    virtual void ProcessMessages();
};

// The translation table.
class TTranslationHooks {
public:
    virtual ~TTranslationHooks() = default;
    // Loads a table file and applies the active language to every window.
    virtual bool LoadTableFromFile(TForm1 &form, const QString &path, QString *error);
    // Loads the table built into the program.
    virtual bool LoadBuiltInTable(TForm1 &form, QString *error);
    // The text of a message key of the main window in the active language, else the key.
    virtual QString GetTextOrDefault(const QString &key);
    // Makes a language active (1 Russian, 2 English) in every window at once.
    virtual void SetActiveLanguage(TForm1 &, int) {}
};

// The shared log window (TForm3) and message dialog (TForm4).
class TDialogHooks {
public:
    virtual ~TDialogHooks() = default;
    virtual void ShowLogWindow(TForm1 &form);
    virtual void PrintText(TForm1 &form, const QString &text);
    virtual void SetLogCloseEnabled(TForm1 &form, bool enabled);
    // One line for the operator: the log window shown with it, Close enabled.
    void LogLine(TForm1 &form, const QString &text);
    // OK dialog, or a yes/no question when confirm is true; true for OK / yes.
    virtual bool ShowMessageDialog(TForm1 &form, const QString &text, bool confirm);
};

// The keep-awake guard.
class TKeepAwakeHooks {
public:
    virtual ~TKeepAwakeHooks() = default;
    virtual void SetCritical(bool critical);
};

// setting.ini.
class TSettingsHooks {
public:
    virtual ~TSettingsHooks() = default;
    // Migrates an old file, creates the charts, reads the file into the controls,
    // opens the device link and loads the print profiles.
    virtual void LoadSeting(TForm1 &form);
    virtual void SaveSeting(TForm1 &form);
};

// Skins, file types, About page.
class TSkinHooks {
public:
    virtual ~TSkinHooks() = default;
    // Registers the .zrm and .aix types for the user and tells the desktop.
    virtual void RegisterFileTypes(TForm1 &form);
    virtual void NotifyAssocChanged(TForm1 &form);
    virtual void ApplySkinToHTML(TForm1 &form);
    virtual QColor ButtonFaceColor(TForm1 &form);
    virtual bool IsNightTheme(TForm1 &form);
};

// The controller link, jog, firmware, tuning and charts.
class TMachineHooks {
public:
    virtual ~TMachineHooks() = default;
    // Off-line state: poll timer stopped, device controls disabled.
    virtual void MK_OFFline(TForm1 &form);
    // Closes the current link and opens the one of the selected transport page.
    virtual void ApplyRouteConnection(TForm1 &form);
    // The jog button captions from the jump steps (TBarJampXChange, TBarJampYChange).
    virtual void UpdateJogCaptions(TForm1 &form);
    virtual void OnReconnectTimer(TForm1 &form);
    virtual void CreateConnectionManager(TForm1 &form);
    virtual void FreeConnectionManager(TForm1 &form);
    // The pin profile list.
    virtual void LoadProfileList(TForm1 &form);
    // The application-wide key hook of the jog keys.
    virtual void InstallMessageHook(TForm1 &form);
    // Shows and at once hides the flash progress dialog.
    virtual void ShowHideFlashDialog(TForm1 &form);
    virtual void UpdateTrackAndPowerLabels(TForm1 &form);
    // After a language switch: the chart titles and charts (when they exist) and
    // every text the area builds from translated patterns.
    virtual void LanguageChanged(TForm1 &form)
    {
        UpdateTrackAndPowerLabels(form);
        UpdateJogCaptions(form);
    }
    virtual void ApplyChartTheme(TForm1 &form, bool night);
    // The tracker chart engine, when it exists.
    virtual void FreeChartEngine(TForm1 &form);
    // The tracker chart and renderer, then the Y, then the X tuning chart and renderer.
    virtual void FreeCharts(TForm1 &form);
    // Blocks until a reconnect worker that is still running has finished; a link
    // it opened must then be closed by CloseLink.
    virtual void WaitForReconnectWorker(TForm1 &form);
    // Closes the device link when one is open (its worker thread is joined),
    // clears the handle and the link-up flag.
    virtual void CloseLink(TForm1 &form);
};

// Markers, image printer, layers and projects.
class TPrintHooks {
public:
    virtual ~TPrintHooks() = default;
    // The marker cursor manager, bound to the indicator images and the coordinate labels.
    virtual void CreateCursorManager(TForm1 &form);
    virtual void FreeCursorManager(TForm1 &form);
    // The cursor flags of the marker set.
    virtual void SetMarkerCursorFlags(TForm1 &form, bool cursorsEnabled, bool cursorCurrentEnabled);
    virtual void DrawCursors(TForm1 &form, TLayeredView *view);
    // Paints the layer view's background in the chosen colour.
    virtual void ComboBoxBackColorChange(TForm1 &form);
    // The image printer on the bitmap of layer 0 of IEVPrinting.
    virtual void CreateImagePrinter(TForm1 &form);
    virtual void FreeImagePrinter(TForm1 &form);
    virtual void UpdatePositionsInfo(TForm1 &form);
    // The print-view cursor at the carriage position (physical X, Y); the camera
    // moves' 100 ms timer calls it on every tick.
    virtual void OnCarriageMove(TForm1 &, int, int) {}
    // Loads a project into the three views, the original print image and the marker set.
    // The load may run on after the call returns true; it ends by calling
    // TForm1::StartupProjectLoaded. False with *error when it could not start.
    virtual bool LoadProjectFromZip(TForm1 &form, const QString &path, QString *error);
    // Loads an .aix calibration file into the marker set.
    virtual bool LoadCalibrationAIX(TForm1 &form, const QString &path, QString *error);
    // Refills ListBoxImageLayers from IEVLayers.
    virtual void FillLayerListBox(TForm1 &form);
    virtual void ListBoxImageLayersListBoxClick(TForm1 &form);
    // Cancels and joins every print worker; first in FormDestroy.
    virtual void StopWorkers(TForm1 &form);
    // The window is closing, the controller still on line: a running print job is
    // stopped and the laser switched off. First in FormClose.
    virtual void FormClosing(TForm1 &form);
};

// Camera, sight, data sets and hole search.
class TVisionHooks {
public:
    virtual ~TVisionHooks() = default;
    virtual void FormCreate_BridgeInit(TForm1 &form);
    virtual void FormDestroy_BridgeCleanup(TForm1 &form);
    virtual void LoadSightSettings(TForm1 &form);
    virtual void LoadTrainProfileList(TForm1 &form);
    virtual void LoadNeuralEngine(TForm1 &form);
    virtual void UnloadNeuralEngine(TForm1 &form);
    virtual void LoadCVProfileList(TForm1 &form);
    // Creates the data-set manager with the user nick of EditUserNickDS, binds its
    // mode change, sets the CNC mode and refreshes the file list.
    virtual void CreateImageManager(TForm1 &form);
    virtual void EnsureLayersExist(TForm1 &form);
    virtual void SetVideoCameraOverlay(TForm1 &form, bool show, const QString &text);
    virtual void CBUsePythonBridgeClick(TForm1 &form);
    virtual void USBCameraUpdate(TForm1 &form);
    // Pauses the camera for the print image or a print job, showing overlay over the
    // view, and resumes it; false when the camera was not paused by this way.
    virtual bool PauseCamera(TForm1 &form, const QString &overlay);
    virtual bool ResumeCamera(TForm1 &form);
    // The language changed: the camera's status texts are shown again in it.
    virtual void LanguageChanged(TForm1 &form);
};

struct TMainWindowHooks {
    std::shared_ptr<TShellHooks> shell;
    std::shared_ptr<TTranslationHooks> translation;
    std::shared_ptr<TDialogHooks> dialogs;
    std::shared_ptr<TKeepAwakeHooks> keepAwake;
    std::shared_ptr<TSettingsHooks> settings;
    std::shared_ptr<TSkinHooks> skin;
    std::shared_ptr<TMachineHooks> machine;
    std::shared_ptr<TPrintHooks> print;
    std::shared_ptr<TVisionHooks> vision;

    // Every empty member gets its area's default.
    void FillDefaults();
};

// The hooks of the program: each area's own object where it exists, else the default.
TMainWindowHooks DefaultMainWindowHooks();

} // namespace zrm
