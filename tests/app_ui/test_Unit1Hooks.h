/*
 * Replaces the window's hook areas with doubles that do no real work: a call usually leaves its
 * name in the log and returns at once, with a canned answer where one is needed. A test builds a
 * RecordingHooks, sets fields such as failWith or onLoad, and passes the result of hooks() to the
 * window. The window then calls the same recorder objects that the test still holds, so settings
 * and recorded values are visible on both sides. Arguments, GetTextOrDefault and
 * SetMarkerCursorFlags leave no log entry, so expected sequences do not list them.
 */
#pragma once
// Recording hooks for the main window tests: every call into an area is
// written to one shared log, in order, so that tests can check the sequence
// of creation, show, close and destruction.
#include "MainWindowHooks.h"
#include "Unit1.h"

#include <QLabel>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrm_test {

// Tests take calls.size() as a mark, act, and compare since(mark) with a list. With 20 calls
// logged before the mark and 2 after it, since(20) returns just those 2.
struct CallLog {
    std::vector<std::string> calls;
    void add(const std::string &s) { calls.push_back(s); }
    // The calls since a mark.
    std::vector<std::string> since(size_t mark) const { return {calls.begin() + mark, calls.end()}; }
    // Makes earlier marks useless: since() adds the mark to begin() without a range check, so a
    // mark must not exceed the current size.
    void clear() { calls.clear(); }
};

// Message boxes return at once, so a test is never blocked by a modal window. The log gets only
// the name of the call; the text goes to messages.
struct RecShell : zrm::TShellHooks {
    explicit RecShell(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    QStringList Arguments() override { return args; }
    void CloseSplash() override { log->add("CloseSplash"); }
    void ShowMessageBox(TForm1 &, const QString &text) override
    {
        log->add("ShowMessageBox");
        messages << text;
    }
    void ProcessMessages() override { log->add("ProcessMessages"); }
    std::shared_ptr<CallLog> log;
    // Just one entry by default, in the place of the program name, so the window finds no file to
    // open at start-up.
    QStringList args{QStringLiteral("ZRM")};
    QStringList messages;
};

// An empty failWith means success. Any other text makes both loaders return false and becomes
// their error text, so it must be set before the window is created to affect creation.
struct RecTranslation : zrm::TTranslationHooks {
    explicit RecTranslation(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    bool LoadTableFromFile(TForm1 &, const QString &path, QString *error) override
    {
        log->add("LoadTableFromFile");
        // Noted before the outcome is decided, so the path can be checked for a failed load too.
        // LoadBuiltInTable leaves it alone.
        loadedFile = path;
        if (!failWith.isEmpty())
            *error = failWith;
        return failWith.isEmpty();
    }
    bool LoadBuiltInTable(TForm1 &, QString *error) override
    {
        log->add("LoadBuiltInTable");
        if (!failWith.isEmpty())
            *error = failWith;
        return failWith.isEmpty();
    }
    // Keys come back marked, so tests see that a text went through the lookup.
    QString GetTextOrDefault(const QString &key) override { return QStringLiteral("<") + key + ">"; }
    std::shared_ptr<CallLog> log;
    QString loadedFile;
    QString failWith;
};

struct RecDialogs : zrm::TDialogHooks {
    explicit RecDialogs(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void ShowLogWindow(TForm1 &) override { log->add("ShowLogWindow"); }
    void PrintText(TForm1 &, const QString &text) override
    {
        log->add("PrintText");
        printed << text;
    }
    void SetLogCloseEnabled(TForm1 &, bool enabled) override
    {
        log->add(enabled ? "SetLogCloseEnabled(true)" : "SetLogCloseEnabled(false)");
    }
    bool ShowMessageDialog(TForm1 &, const QString &, bool) override
    {
        log->add("ShowMessageDialog");
        // Answers true straight away; the text and the flag of the dialog are not kept.
        return true;
    }
    std::shared_ptr<CallLog> log;
    QStringList printed;
};

struct RecKeepAwake : zrm::TKeepAwakeHooks {
    explicit RecKeepAwake(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void SetCritical(bool c) override { log->add(c ? "SetCritical(true)" : "SetCritical(false)"); }
    std::shared_ptr<CallLog> log;
};

struct RecSettings : zrm::TSettingsHooks {
    explicit RecSettings(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void LoadSeting(TForm1 &form) override
    {
        log->add("LoadSeting");
        // Runs inside the load, after its log entry, so a test can set controls as stored settings
        // would. It has to be assigned before create(), because the window loads its settings
        // while it is being built.
        if (onLoad)
            onLoad(form);
    }
    void SaveSeting(TForm1 &) override { log->add("SaveSeting"); }
    std::shared_ptr<CallLog> log;
    std::function<void(TForm1 &)> onLoad;
};

struct RecSkin : zrm::TSkinHooks {
    explicit RecSkin(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void RegisterFileTypes(TForm1 &) override { log->add("RegisterFileTypes"); }
    void NotifyAssocChanged(TForm1 &) override { log->add("NotifyAssocChanged"); }
    void ApplySkinToHTML(TForm1 &) override { log->add("ApplySkinToHTML"); }
    QColor ButtonFaceColor(TForm1 &) override
    {
        log->add("ButtonFaceColor");
        // An arbitrary but fixed colour, which the creation test looks for as the background of
        // IEVCamera.
        return QColor(10, 20, 30);
    }
    bool IsNightTheme(TForm1 &) override
    {
        log->add("IsNightTheme");
        // Fixed answer; it is why the first show is expected to log "ApplyChartTheme(night)" and
        // not the day variant.
        return true;
    }
    std::shared_ptr<CallLog> log;
};

struct RecMachine : zrm::TMachineHooks {
    explicit RecMachine(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void MK_OFFline(TForm1 &) override { log->add("MK_OFFline"); }
    void ApplyRouteConnection(TForm1 &) override { log->add("ApplyRouteConnection"); }
    void UpdateJogCaptions(TForm1 &) override { log->add("UpdateJogCaptions"); }
    void OnReconnectTimer(TForm1 &) override { log->add("OnReconnectTimer"); }
    void CreateConnectionManager(TForm1 &) override { log->add("CreateConnectionManager"); }
    void FreeConnectionManager(TForm1 &) override { log->add("FreeConnectionManager"); }
    void LoadProfileList(TForm1 &) override { log->add("LoadProfileList"); }
    void InstallMessageHook(TForm1 &) override { log->add("InstallMessageHook"); }
    void ShowHideFlashDialog(TForm1 &) override { log->add("ShowHideFlashDialog"); }
    void UpdateTrackAndPowerLabels(TForm1 &) override { log->add("UpdateTrackAndPowerLabels"); }
    void ApplyChartTheme(TForm1 &, bool night) override
    {
        log->add(night ? "ApplyChartTheme(night)" : "ApplyChartTheme(day)");
    }
    void FreeChartEngine(TForm1 &) override { log->add("FreeChartEngine"); }
    void FreeCharts(TForm1 &) override { log->add("FreeCharts"); }
    void WaitForReconnectWorker(TForm1 &form) override
    {
        log->add("WaitForReconnectWorker");
        // Lets a test look at the window in the middle of its destruction, at the moment when the
        // reconnect worker would be waited for.
        if (onWait)
            onWait(form);
    }
    void CloseLink(TForm1 &) override { log->add("CloseLink"); }
    std::shared_ptr<CallLog> log;
    std::function<void(TForm1 &)> onWait;
};

// Both load calls share loadedPath and failWith, so a later load overwrites the path of an earlier
// one. throwText acts on LoadProjectFromZip alone.
struct RecPrint : zrm::TPrintHooks {
    explicit RecPrint(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void CreateCursorManager(TForm1 &) override { log->add("CreateCursorManager"); }
    void FreeCursorManager(TForm1 &) override { log->add("FreeCursorManager"); }
    void SetMarkerCursorFlags(TForm1 &, bool enabled, bool current) override
    {
        // The flags are stored rather than logged, so only their last values can be checked.
        cursorsEnabled = enabled;
        cursorCurrentEnabled = current;
    }
    void DrawCursors(TForm1 &form, zrm::TLayeredView *view) override
    {
        // Tells the views apart by pointer; a view that is neither of the two is logged with a
        // question mark, so it shows up in a comparison.
        log->add(view == form.IEVCalibration ? "DrawCursors(IEVCalibration)"
                 : view == form.IEVPrinting  ? "DrawCursors(IEVPrinting)"
                                             : "DrawCursors(?)");
    }
    void ComboBoxBackColorChange(TForm1 &) override { log->add("ComboBoxBackColorChange"); }
    void CreateImagePrinter(TForm1 &) override { log->add("CreateImagePrinter"); }
    void FreeImagePrinter(TForm1 &) override { log->add("FreeImagePrinter"); }
    void UpdatePositionsInfo(TForm1 &) override { log->add("UpdatePositionsInfo"); }
    bool LoadProjectFromZip(TForm1 &form, const QString &path, QString *error) override
    {
        log->add("LoadProjectFromZip");
        loadedPath = path;
        // The exception goes first: with both throwText and failWith set, the call throws and the
        // error string stays untouched. The log entry and loadedPath are already in place by then.
        if (!throwText.empty())
            throw std::runtime_error(throwText);
        if (!failWith.isEmpty())
            *error = failWith;
        else
            form.StartupProjectLoaded(true, QString()); // a load that ends at once
        return failWith.isEmpty();
    }
    bool LoadCalibrationAIX(TForm1 &, const QString &path, QString *error) override
    {
        log->add("LoadCalibrationAIX");
        loadedPath = path;
        if (!failWith.isEmpty())
            *error = failWith;
        return failWith.isEmpty();
    }
    void FillLayerListBox(TForm1 &form) override
    {
        log->add("FillLayerListBox");
        if (onFill)
            onFill(form);
    }
    void ListBoxImageLayersListBoxClick(TForm1 &) override { log->add("ListBoxImageLayersListBoxClick"); }
    std::shared_ptr<CallLog> log;
    bool cursorsEnabled = false;
    // Starts as true while cursorsEnabled starts as false, so a call that passes (true, false)
    // changes both.
    bool cursorCurrentEnabled = true;
    QString loadedPath;
    QString failWith;
    std::string throwText;
    std::function<void(TForm1 &)> onFill;
};

struct RecVision : zrm::TVisionHooks {
    explicit RecVision(std::shared_ptr<CallLog> l) : log(std::move(l)) {}
    void FormCreate_BridgeInit(TForm1 &) override { log->add("FormCreate_BridgeInit"); }
    void FormDestroy_BridgeCleanup(TForm1 &) override { log->add("FormDestroy_BridgeCleanup"); }
    void LoadSightSettings(TForm1 &) override { log->add("LoadSightSettings"); }
    void LoadTrainProfileList(TForm1 &) override { log->add("LoadTrainProfileList"); }
    void LoadNeuralEngine(TForm1 &) override { log->add("LoadNeuralEngine"); }
    void UnloadNeuralEngine(TForm1 &) override { log->add("UnloadNeuralEngine"); }
    void LoadCVProfileList(TForm1 &) override { log->add("LoadCVProfileList"); }
    void CreateImageManager(TForm1 &) override { log->add("CreateImageManager"); }
    void EnsureLayersExist(TForm1 &) override { log->add("EnsureLayersExist"); }
    void SetVideoCameraOverlay(TForm1 &, bool show, const QString &text) override
    {
        // The arguments are part of the entry, so a comparison must match them exactly, including
        // the comma and space: "SetVideoCameraOverlay(false, Select camera and press Start)".
        log->add(std::string("SetVideoCameraOverlay(") + (show ? "true" : "false") + ", " +
                 text.toStdString() + ")");
    }
    void CBUsePythonBridgeClick(TForm1 &) override { log->add("CBUsePythonBridgeClick"); }
    void USBCameraUpdate(TForm1 &) override { log->add("USBCameraUpdate"); }
    std::shared_ptr<CallLog> log;
};

// One set of recording hooks sharing one log.
struct RecordingHooks {
    // Must stay the first member. Members are initialised in the order of declaration, and each
    // recorder below copies this pointer; declared later, it would be read before it was set.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<RecShell> shell = std::make_shared<RecShell>(log);
    std::shared_ptr<RecTranslation> translation = std::make_shared<RecTranslation>(log);
    std::shared_ptr<RecDialogs> dialogs = std::make_shared<RecDialogs>(log);
    std::shared_ptr<RecKeepAwake> keepAwake = std::make_shared<RecKeepAwake>(log);
    std::shared_ptr<RecSettings> settings = std::make_shared<RecSettings>(log);
    std::shared_ptr<RecSkin> skin = std::make_shared<RecSkin>(log);
    std::shared_ptr<RecMachine> machine = std::make_shared<RecMachine>(log);
    std::shared_ptr<RecPrint> print = std::make_shared<RecPrint>(log);
    std::shared_ptr<RecVision> vision = std::make_shared<RecVision>(log);

    // Copies the shared pointers, not the recorders. Changes to a recorder's fields still reach a
    // window that was already created, and the recorders outlive the window, so calls made by its
    // destructor can be read afterwards.
    zrm::TMainWindowHooks hooks() const
    {
        zrm::TMainWindowHooks h;
        h.shell = shell;
        h.translation = translation;
        h.dialogs = dialogs;
        h.keepAwake = keepAwake;
        h.settings = settings;
        h.skin = skin;
        h.machine = machine;
        h.print = print;
        h.vision = vision;
        return h;
    }
};

} // namespace zrm_test
