#pragma once
// TForm1: the program's main window.
//
// The window owns the objects of every area for the program's lifetime and keeps
// the methods other areas call; the areas' behaviour lives in their own classes,
// reached through the hooks of MainWindowHooks.h. This file holds the window's
// frame: its layout and named controls, its life cycle (FormCreate, FormShow,
// FormClose, FormDestroy), the deferred start-up step WMAfterCreate with the file
// named on the command line, and the tab work flow.
//
// Files: Unit1.cpp (life cycle), Unit1Layout.cpp (controls and layout),
// Unit1Tabs.cpp (tab work flow), Unit1Hooks.cpp (default hooks).
//
// Every control has its name as objectName; Control<T>(name) finds any of them.
// Controls whose area builds them later exist already with their names, on
// their page or, where their place is not settled yet, parked unshown in
// UnplacedControls; the area moves them into its own layout.
//
// Pages of the window (objectName, design caption):
//   SPTabsMainMenu: spSkinTabSheet1 "Печать", spSkinTabSheet2 "Настройки", spSkinTabSheet13 "О Программе"
//   PCTabsPrint (on spSkinTabSheet1): TSPrintImport "1. Импорт слоев", TSPrintCalibration "2. Калибровка",
//     TSPrintEditing "3. Редактирование", TSPrintPrinting "4. Печать", TSPrintAdditional "Проект"
//   spSkinPageControl2 (on spSkinTabSheet2): spSkinTabSheet3 "Ось X", spSkinTabSheet4 "Ось Y",
//     spSkinTabSheet5 "Печать", spSkinTabSheet7 "Камера", spSkinTabSheet9 "Разрешения",
//     TabSheet11 "Смещения Камера Лазер", spSkinTabSheet8 "Навигация", spSkinTabSheet10 "Транспорт",
//     spSkinTabSheet11 "Порты", spSkinTabSheet6 "Общие"
//   PageControl3 (X axis): spSkinTabSheet14 "Режим", TabSheet9 "Трекер", TabSheet10 "Позиционирование",
//     TabSheet12 "Трекер" (stepper mode)
//   PageControlModesX (on spSkinTabSheet14): spSkinTabSheet15 (dual bridge), spSkinTabSheet16 (single
//     bridge), spSkinTabSheet17 (stepper)
//   spSkinPageControl4 (Y axis): spSkinTabSheet20 "Шаговый двигатель"
//   pcCVMethod (on spSkinTabSheet8): spSkinTabSheet18 "Алгоритм Хафа", spSkinTabSheet19 "Нейронная сеть"
//   PageControlProtocols (on spSkinTabSheet10): TabProtocolUSBHID "USB HID", spSkinTabSheet12 "TCP / IP Client"
#include "GuardedTabWidget.h"
#include "MainWindowHooks.h"
#include "LayeredView.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QSplitter;
class QTimer;

namespace zrm {
class TMachineLink;
class TMcuReport;
struct TLaserOffset;
} // namespace zrm

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate. The first show runs FormShow; the
    // start-up step WMAfterCreate is queued and runs once the event loop does.
    explicit TForm1(QWidget *parent = nullptr);
    explicit TForm1(zrm::TMainWindowHooks hooks, QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    zrm::TMainWindowHooks &Hooks() { return FHooks; }

    // Any control of the window by its name.
    template <class T> T *Control(const QString &name) const { return findChild<T *>(name); }

    // The translated text of a message key; the key itself when the table has none.
    QString GetTextOrDefault(const QString &key) const;

    // Sets a check box or radio button from code and runs its click reaction, as
    // the operator's click would (reactions connect to QAbstractButton::clicked).
    static void SetCheckedRunClick(QAbstractButton *button, bool checked);

    // Queues the start-up step: wParam 0 once at creation, 1 to reopen the device
    // link after the transport page has changed.
    void PostAfterCreate(int wParam);

    // ---- Life cycle ----
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void WMAfterCreate(int wParam);
    // The end of the project opened at start-up: the marker cursors on both views,
    // the layer list with its first item selected; or the error box.
    void StartupProjectLoaded(bool ok, const QString &error);
    void Panel1Resize();
    // The language box (item 0 Russian, 1 English): switches every window, then
    // the charts, the labels made from translated patterns and the About text.
    void ComboBoxLangChange();

    // ---- Tab work flow ----
    bool SPTabsMainMenuChanging(int newIndex);
    void SPTabsMainMenuChange();
    void spSkinPageControl2Change();
    bool PCTabsPrintChanging(int newIndex);
    void TSPrintImportShow();
    void TSPrintCalibrationShow();
    void TSPrintEditingShow();
    void TSPrintPrintingShow();
    void TSPrintPrintingHide();
    void TSPrintAdditionalShow();
    void spSkinTabSheet2Hide();
    void spSkinTabSheet6Hide();
    void spSkinTabSheet10Hide();

    // ---- Handlers of the areas (defined in the areas' own files) ----
    void spSkinButton12Click(); // skin choice

    // ---- Controller link (Unit1Machine.cpp) ----
    // The one send path to the controller: true when the link took the 64-byte
    // report; nothing is sent while the controller is off line.
    bool WriteHID(const zrm::TMcuReport &buf);
    // The controller link with its report buffers and state, or nullptr when the
    // window's machine hooks are not the machine area's own.
    zrm::TMachineLink *MachineLink();
    // The camera-laser offset of the offsets page (0, 0 before the link area exists).
    zrm::TLaserOffset CameraLaserOffset();

    // The program folder (the executable's folder, trailing '/'), set by FormCreate.
    QString ProgramFolder;

    // ---- Main pages ----
    zrm::GuardedTabWidget *SPTabsMainMenu = nullptr;
    zrm::TTabSheet *spSkinTabSheet1 = nullptr;  // Print
    zrm::TTabSheet *spSkinTabSheet2 = nullptr;  // Settings
    zrm::TTabSheet *spSkinTabSheet13 = nullptr; // About

    // ---- Print page: work-flow steps, views, image status bar ----
    zrm::GuardedTabWidget *PCTabsPrint = nullptr;
    zrm::TTabSheet *TSPrintImport = nullptr;
    zrm::TTabSheet *TSPrintCalibration = nullptr;
    zrm::TTabSheet *TSPrintEditing = nullptr;
    zrm::TTabSheet *TSPrintPrinting = nullptr;
    zrm::TTabSheet *TSPrintAdditional = nullptr;
    zrm::TLayeredView *IEVCalibration = nullptr;
    zrm::TLayeredView *IEVPrinting = nullptr;
    zrm::TLayeredView *IEVLayers = nullptr;
    QLabel *StatusPanelImage = nullptr;
    QLabel *StatusPanelImageInfo = nullptr;
    QLabel *StatusPanelImageInfoWH = nullptr;
    QLabel *StatusPanelimagePath = nullptr;
    QLabel *StatusPanelAIXPath = nullptr;

    // ---- Settings pages ----
    zrm::GuardedTabWidget *spSkinPageControl2 = nullptr;
    zrm::TTabSheet *spSkinTabSheet3 = nullptr; // X Axis
    zrm::TTabSheet *spSkinTabSheet4 = nullptr; // Y Axis
    zrm::TTabSheet *spSkinTabSheet5 = nullptr; // Print
    zrm::TTabSheet *spSkinTabSheet7 = nullptr; // Camera
    zrm::TTabSheet *spSkinTabSheet9 = nullptr; // Resolutions
    zrm::TTabSheet *TabSheet11 = nullptr;      // Offsets Camera Laser
    zrm::TTabSheet *spSkinTabSheet8 = nullptr; // Navigation
    zrm::TTabSheet *spSkinTabSheet10 = nullptr; // Communication
    zrm::TTabSheet *spSkinTabSheet11 = nullptr; // Ports
    zrm::TTabSheet *spSkinTabSheet6 = nullptr;  // General
    zrm::GuardedTabWidget *PageControl3 = nullptr;
    zrm::TTabSheet *spSkinTabSheet14 = nullptr;
    zrm::TTabSheet *TabSheet9 = nullptr;
    zrm::TTabSheet *TabSheet10 = nullptr;
    zrm::TTabSheet *TabSheet12 = nullptr;
    zrm::GuardedTabWidget *PageControlModesX = nullptr;
    zrm::TTabSheet *spSkinTabSheet15 = nullptr;
    zrm::TTabSheet *spSkinTabSheet16 = nullptr;
    zrm::TTabSheet *spSkinTabSheet17 = nullptr;
    zrm::GuardedTabWidget *spSkinPageControl4 = nullptr;
    zrm::TTabSheet *spSkinTabSheet20 = nullptr;
    zrm::GuardedTabWidget *pcCVMethod = nullptr;
    zrm::TTabSheet *spSkinTabSheet18 = nullptr; // Hough
    zrm::TTabSheet *spSkinTabSheet19 = nullptr; // Neural network
    zrm::GuardedTabWidget *PageControlProtocols = nullptr;
    zrm::TTabSheet *TabProtocolUSBHID = nullptr;
    zrm::TTabSheet *spSkinTabSheet12 = nullptr; // TCP / IP Client
    QPushButton *spSkinButton12 = nullptr;     // Change Skin
    QComboBox *ComboBoxLang = nullptr;
    QLabel *DzHTMLText1 = nullptr; // About text (rich text)

    // ---- Right-hand panel and status bar ----
    QSplitter *SplitterMain = nullptr;  // between the main pages and Panel1
    QSplitter *SplitterRight = nullptr; // between Panel9 and the lower part of Panel1
    QFrame *Panel1 = nullptr;
    QFrame *Panel9 = nullptr;
    QFrame *PanelJog = nullptr;
    QFrame *SPCoordinates = nullptr;
    QFrame *SPAxesControl = nullptr;
    QFrame *SPLaserControl = nullptr;
    QFrame *spSkinPanel12 = nullptr; // lights
    QFrame *PanelDS = nullptr;
    zrm::TLayeredView *IEVCamera = nullptr;
    QLabel *spSkinStatusPanel1 = nullptr; // camera state
    QLabel *StatusPanelVideoInfo = nullptr;
    QLabel *spSkinStatusPanel3 = nullptr; // neural engine state
    QLabel *SSPanel1 = nullptr;           // link and controller state
    QLabel *spSkinStatusPanel4 = nullptr; // link status
    QLabel *SSPanel2 = nullptr;
    QLabel *SSPanel3 = nullptr; // average speed
    QLabel *StatusPanelZrmPath = nullptr;
    QWidget *UnplacedControls = nullptr;

    // ---- Controls the life cycle touches ----
    QPushButton *btnAddToDataset = nullptr;
    QLabel *ImageIndicatorLB = nullptr;
    QLabel *ImageIndicatorRB = nullptr;
    QLabel *ImageIndicatorLT = nullptr;
    // The marker coordinate labels in the order the cursor manager binds them.
    std::array<QLabel *, 14> MarkerLabels{};
    QProgressBar *ProgressBarFIFOBuffer = nullptr;
    QProgressBar *ProgressBarFIFOPosY = nullptr;
    QCheckBox *CheckBoxStartTrack = nullptr;
    QListWidget *ListBoxImageLayers = nullptr;
    QLineEdit *edtCVNeuralPath = nullptr;
    QPushButton *btnBrowseModel = nullptr;
    QCheckBox *chkCVUseNeural = nullptr;
    QSlider *tbCVNeuralThreshold = nullptr;
    QLabel *lbCVNeuralThreshold = nullptr;
    QLineEdit *EditUserNickDS = nullptr;
    QCheckBox *CBUsePythonBridge = nullptr;
    QCheckBox *CBUseCustomSight2 = nullptr;
    QCheckBox *CBSpeedTest = nullptr;

    // ---- Timers ----
    QTimer *TimUdateDataHID = nullptr;
    QTimer *TimerSeppedTest = nullptr;
    QTimer *TimerCamUpdate = nullptr;
    QTimer *TimerFlashLazer = nullptr;
    QTimer *TimerPrintInfoUpdate = nullptr;
    QTimer *TimerMuveUP = nullptr;
    QTimer *TimerMuveDOWN = nullptr;
    QTimer *TimerMuveLEFT = nullptr;
    QTimer *TimerMuveRIGHT = nullptr;
    QTimer *TimerTraining = nullptr;
    QTimer *TimerLedIndicator = nullptr;
    QTimer *TimerHoleAI = nullptr;
    QTimer *BridgeRetryTimer = nullptr;
    QTimer *FReconnectTimer = nullptr; // made by FormCreate, freed by FormDestroy

    // ---- State shared with the areas ----
    bool IsPrinting = false;
    bool FPrintOverlayVisible = false;
    bool FPrintHasOverlay = false;
    bool DrawingActive = false; // drawing mode of the print view
    bool ImageGenerating = false; // the print image is being generated: camera frames are dropped
    // The link state (LinkUp, ControllerOnline, McuIdentified, InfoRequestTicks,
    // the frame counter) lives in MachineLink(); the jog keys in the jog model.
    int F_FPS = 0;
    QPoint FMouseDownPos;
    std::vector<double> FTuningY, FTuningX;
    double FTuningYBottomMax = 0, FTuningXBottomMax = 0;
    bool FSavedCameraState = false;
    int FLastVideoWidth = 0, FLastVideoHeight = 0;
    QString FLastSightPath;
    bool FSightNeedsReload = false;
    int FLastRotateIndex = -1;
    QDateTime FLastFrameTime;
    QString FLastBridgeCamName;
    bool PCB_Invert = false, PCB_UniformDrills = false;
    double PCB_Border = 0, PCB_DrillDiam = 0;
    QString FStartupFileName; // the file named on the command line, until it has been opened

    // ---- Owned objects ----
    std::unique_ptr<QList<QColor>> FileListDSTextColors;
    std::unique_ptr<QImage> FPrintOriginalImage;
    std::unique_ptr<QImage> FVideoBuffer;
    std::unique_ptr<QByteArray> BootImage; // firmware images (boot loader, application)
    std::unique_ptr<QByteArray> AppImage;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    void BuildPrintPage();
    void BuildSettingsPages();
    void BuildRightPanel();
    void BuildStatusBar();
    void PlaceAreaControls();
    void CreateTimers();
    void BindTabHandlers();
    void LoadTranslationTable();
    void OpenStartupFile(const QString &path);
    void ShowOnly(zrm::TLayeredView *view);
    QString ImageSizeText(const QSize &size) const;

    zrm::TMainWindowHooks FHooks;
    bool FCreated = false;    // FormCreate has run to its end
    bool FShownOnce = false;  // FormShow has run
    bool FDestroying = false; // FormDestroy has begun: page handlers stay quiet
};

// The one main window, set while it exists.
extern TForm1 *Form1;
