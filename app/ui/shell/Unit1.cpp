// The main window's life cycle: creation, first show, close, destruction and
// the deferred start-up step with the file named on the command line.
#include "Unit1.h"

#include "AppPaths.h"
#include "MachineLink.h"
#include "Translation.h"
#include "WorkMode.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSplitter>
#include <QTimer>

#include <clocale>
#include <exception>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : TForm1(zrm::DefaultMainWindowHooks(), parent) {}

TForm1::TForm1(zrm::TMainWindowHooks hooks, QWidget *parent) : QMainWindow(parent), FHooks(std::move(hooks))
{
    FHooks.FillDefaults();
    Form1 = this;
    BuildLayout();
    BindTabHandlers();
    // The operator's choice and the settings load (which selects the saved item) both run it.
    connect(ComboBoxLang, &QComboBox::activated, this, [this] { ComboBoxLangChange(); });
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    // The controls go after this body; what they do as they go must not reach the window.
    for (zrm::TTabSheet *sheet : findChildren<zrm::TTabSheet *>()) {
        sheet->OnShow = nullptr;
        sheet->OnHide = nullptr;
    }
    for (QTabWidget *tabs : findChildren<QTabWidget *>())
        disconnect(tabs, nullptr, this, nullptr);
    Panel1->removeEventFilter(this);
    if (Form1 == this)
        Form1 = nullptr;
}

QString TForm1::GetTextOrDefault(const QString &key) const
{
    return FHooks.translation->GetTextOrDefault(key);
}

void TForm1::SetCheckedRunClick(QAbstractButton *button, bool checked)
{
    if (!button)
        return;
    button->setChecked(checked);
    emit button->clicked(button->isChecked());
}

void TForm1::PostAfterCreate(int wParam)
{
    // Queued: runs only once the current event has been handled and the loop runs
    // again; dropped when the window is gone by then.
    QMetaObject::invokeMethod(this, [this, wParam] { WMAfterCreate(wParam); }, Qt::QueuedConnection);
}

void TForm1::FormCreate()
{
    zrm::TShellHooks &shell = *FHooks.shell;
    zrm::TMachineHooks &machine = *FHooks.machine;
    zrm::TPrintHooks &print = *FHooks.print;
    zrm::TVisionHooks &vision = *FHooks.vision;

    // 1. Numbers are written and read with a point, never by the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    // 2.
    ProgramFolder = zrm::ProgramFolder();
    // 3.
    setWindowTitle(zrm::GetAppTitle());
    // 4.
    btnAddToDataset->setEnabled(false);
    btnAddToDataset->setText(QStringLiteral("+ 0"));
    // 5. The cursor manager binds ImageIndicatorLB, -RB, -LT and MarkerLabels in their order.
    print.CreateCursorManager(*this);
    // 6.
    vision.FormCreate_BridgeInit(*this);
    // 7.
    FileListDSTextColors = std::make_unique<QList<QColor>>();
    // 8.
    FHooks.keepAwake->SetCritical(true);
    // 9.
    machine.MK_OFFline(*this);
    // 10.
    FLastVideoWidth = 0;
    FLastVideoHeight = 0;
    FLastSightPath.clear();
    FSightNeedsReload = false;
    FLastRotateIndex = -1;
    FLastFrameTime = QDateTime();
    // 11.
    ProgressBarFIFOBuffer->setMaximum(30);
    ProgressBarFIFOPosY->setMaximum(10);
    // 12.
    for (QTabWidget *tabs : {static_cast<QTabWidget *>(SPTabsMainMenu), static_cast<QTabWidget *>(spSkinPageControl2),
                             static_cast<QTabWidget *>(PCTabsPrint), static_cast<QTabWidget *>(spSkinPageControl4),
                             static_cast<QTabWidget *>(PageControl3)})
        tabs->setCurrentIndex(0);
    // 13.
    IsPrinting = false;
    FPrintOverlayVisible = false;
    FPrintHasOverlay = false;
    // 14. The jog keys start released: the jog model is made with the link area.
    // 15.
    vision.LoadSightSettings(*this);
    // 16.
    QDir().mkpath(zrm::TempFolder());
    // 17.
    LoadTranslationTable();
    // 18.
    FHooks.settings->LoadSeting(*this);
    // 19.
    FHooks.skin->RegisterFileTypes(*this);
    // 20.
    IEVCalibration->Clear();
    IEVPrinting->Clear();
    IEVLayers->Clear();
    // 21.
    CheckBoxStartTrack->setEnabled(false);
    SetCheckedRunClick(CheckBoxStartTrack, false);
    // 22.
    IEVLayers->SetLayersCurrent(0);
    QImage background(1000, 1000, QImage::Format_Grayscale8);
    background.fill(255);
    IEVLayers->Layers().SetImage(0, background);
    print.ComboBoxBackColorChange(*this);
    IEVLayers->Update();
    IEVLayers->Fit();
    ListBoxImageLayers->clear();
    // 23.
    FPrintOriginalImage = std::make_unique<QImage>();
    // 24. Only an existing file counts; its path is made absolute now, so that a
    // later change of the working directory cannot make it point elsewhere.
    const QStringList args = shell.Arguments();
    if (args.size() >= 2) {
        const QFileInfo info(args.at(1));
        if (!args.at(1).isEmpty() && info.isFile())
            FStartupFileName = info.absoluteFilePath();
    }
    // 25.
    print.CreateImagePrinter(*this);
    // 26.
    machine.UpdateJogCaptions(*this);
    // 27.
    FReconnectTimer = new QTimer(this);
    FReconnectTimer->setObjectName("FReconnectTimer");
    FReconnectTimer->setInterval(600);
    connect(FReconnectTimer, &QTimer::timeout, this, [this] { FHooks.machine->OnReconnectTimer(*this); });
    // 28.
    machine.CreateConnectionManager(*this);
    // 29.
    FHooks.skin->ApplySkinToHTML(*this);
    // 30.
    machine.LoadProfileList(*this);
    vision.LoadTrainProfileList(*this);
    // 31.
    const int neuralIndex = pcCVMethod->indexOf(spSkinTabSheet19);
    if (zrm::WorkMode == 2) {
        vision.LoadNeuralEngine(*this);
        pcCVMethod->setTabVisible(neuralIndex, true);
        for (QWidget *w : std::initializer_list<QWidget *>{edtCVNeuralPath, btnBrowseModel, chkCVUseNeural,
                                                           tbCVNeuralThreshold})
            w->setEnabled(true);
    } else {
        pcCVMethod->setCurrentIndex(0);
        pcCVMethod->setTabVisible(neuralIndex, false);
        chkCVUseNeural->setEnabled(false);
        SetCheckedRunClick(chkCVUseNeural, false);
        for (QWidget *w : std::initializer_list<QWidget *>{edtCVNeuralPath, btnBrowseModel, tbCVNeuralThreshold,
                                                           lbCVNeuralThreshold})
            w->setEnabled(false);
        spSkinStatusPanel3->setText(GetTextOrDefault("Neural_network_unavailable_LITE_mode"));
    }
    // 32.
    vision.LoadCVProfileList(*this);
    // 33.
    spSkinStatusPanel1->setText(GetTextOrDefault("Video_Stopped"));
    StatusPanelVideoInfo->clear();
    // 34.
    print.UpdatePositionsInfo(*this);
    // 35.
    SSPanel3->setText(GetTextOrDefault("Speed_0_0_mm_s"));
    // 36.
    IEVCamera->SetBackground(FHooks.skin->ButtonFaceColor(*this));
    // 37.
    machine.InstallMessageHook(*this);
    // 38.
    BootImage = std::make_unique<QByteArray>();
    AppImage = std::make_unique<QByteArray>();
    // 39. Off line, not identified, no GET_INFO retry pending: the link starts so.
    // 40.
    PostAfterCreate(0);
    FCreated = true;
}

void TForm1::LoadTranslationTable()
{
    // sysdata.bin in the working directory replaces the table built into the program.
    QString error;
    bool ok = false;
    try {
        const QString file = zrm::TTranslation::OverrideFile();
        if (QFileInfo(file).isFile())
            ok = FHooks.translation->LoadTableFromFile(*this, file, &error);
        else
            ok = FHooks.translation->LoadBuiltInTable(*this, &error);
    } catch (const std::exception &e) {
        ok = false;
        error = QString::fromLocal8Bit(e.what());
    }
    if (!ok)
        FHooks.shell->ShowMessageBox(*this, QString::fromUtf8("Ошибка при работе с папкой \\temp: ") + error);
}

void TForm1::FormShow()
{
    zrm::TVisionHooks &vision = *FHooks.vision;
    vision.CreateImageManager(*this);
    FHooks.machine->ShowHideFlashDialog(*this);
    FHooks.skin->NotifyAssocChanged(*this);
    FHooks.shell->CloseSplash();
    vision.EnsureLayersExist(*this);
    vision.SetVideoCameraOverlay(*this, false, QStringLiteral("Select camera and press Start"));
    if (CBUsePythonBridge->isChecked())
        vision.CBUsePythonBridgeClick(*this);
    else
        vision.USBCameraUpdate(*this);
    FHooks.machine->UpdateTrackAndPowerLabels(*this);
    FHooks.machine->ApplyChartTheme(*this, FHooks.skin->IsNightTheme(*this));
}

void TForm1::FormClose()
{
    FHooks.print->FormClosing(*this);
    FHooks.machine->MK_OFFline(*this);
    FHooks.settings->SaveSeting(*this);
}

void TForm1::FormDestroy()
{
    zrm::TMachineHooks &machine = *FHooks.machine;
    zrm::TPrintHooks &print = *FHooks.print;
    FDestroying = true;
    // The print workers reach the views, the marker set and the link: they stop first.
    print.StopWorkers(*this);

    if (FReconnectTimer) {
        FReconnectTimer->stop();
        delete FReconnectTimer;
        FReconnectTimer = nullptr;
    }
    // The link's callbacks reach the window's state, the tracker engine and the
    // reconnect completion: no worker may run on past this point. A reconnect
    // that is still running is waited for, then the link (the old one or the one
    // the worker opened) is closed, which joins its worker thread.
    machine.WaitForReconnectWorker(*this);
    machine.CloseLink(*this);

    FVideoBuffer.reset();
    machine.FreeChartEngine(*this);
    machine.FreeCharts(*this);
    FHooks.vision->FormDestroy_BridgeCleanup(*this);
    FileListDSTextColors.reset();
    FHooks.keepAwake->SetCritical(false);
    BootImage.reset();
    AppImage.reset();
    print.FreeCursorManager(*this);
    FPrintOriginalImage.reset();
    print.FreeImagePrinter(*this);
    machine.FreeConnectionManager(*this);
    FHooks.vision->UnloadNeuralEngine(*this);
}

void TForm1::WMAfterCreate(int wParam)
{
    if (wParam == 1)
        FHooks.machine->ApplyRouteConnection(*this);
    if (FStartupFileName.isEmpty())
        return;
    const QString path = FStartupFileName;
    if (!QFileInfo(path).isFile()) {
        FStartupFileName.clear();
        FHooks.shell->ShowMessageBox(*this, GetTextOrDefault("File_not_found") + path);
        return;
    }
    OpenStartupFile(path);
    FStartupFileName.clear();
}

void TForm1::OpenStartupFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString ext = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
    zrm::TPrintHooks &print = *FHooks.print;
    QString error;
    bool ok = true;
    try {
        if (ext == QLatin1String(".zrm")) {
            // The load runs on while the window paints; StartupProjectLoaded ends it.
            ok = print.LoadProjectFromZip(*this, path, &error);
        } else if (ext == QLatin1String(".aix")) {
            ok = print.LoadCalibrationAIX(*this, path, &error);
            if (ok) {
                print.DrawCursors(*this, IEVCalibration);
                FHooks.shell->ProcessMessages();
                repaint();
            }
        } else {
            FHooks.shell->ShowMessageBox(*this, GetTextOrDefault("Unsupported_file_format") + ext);
            return;
        }
    } catch (const std::exception &e) {
        ok = false;
        error = QString::fromLocal8Bit(e.what());
    }
    if (!ok)
        FHooks.shell->ShowMessageBox(*this, GetTextOrDefault("Calibration_file_loading_error") + error);
}

void TForm1::StartupProjectLoaded(bool ok, const QString &error)
{
    zrm::TPrintHooks &print = *FHooks.print;
    if (!ok) {
        FHooks.shell->ShowMessageBox(*this, GetTextOrDefault("Calibration_file_loading_error") + error);
        return;
    }
    print.DrawCursors(*this, IEVCalibration);
    print.DrawCursors(*this, IEVPrinting);
    print.FillLayerListBox(*this);
    if (ListBoxImageLayers->count() > 0) {
        ListBoxImageLayers->setCurrentRow(0);
        print.ListBoxImageLayersListBoxClick(*this);
    }
    FHooks.shell->ProcessMessages();
    repaint();
}

void TForm1::Panel1Resize()
{
    if (Panel1->width() >= 400)
        return;
    QList<int> sizes = SplitterMain->sizes();
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        sizes[1] = 400;
        sizes[0] = std::max(0, total - 400);
        SplitterMain->setSizes(sizes);
    }
}

void TForm1::ComboBoxLangChange()
{
    FHooks.translation->SetActiveLanguage(*this, ComboBoxLang->currentIndex() == 1 ? 2 : 1);
    FHooks.machine->LanguageChanged(*this);
    FHooks.vision->LanguageChanged(*this);
    // The speed panel's text of an idle carriage, which the poll rewrites only on line.
    if (const zrm::TMachineLink *link = MachineLink(); SSPanel3 && (!link || !link->ControllerOnline()))
        SSPanel3->setText(GetTextOrDefault("Speed_0_0_mm_s"));
    // The LITE mode's note in the neural panel, written at creation.
    if (zrm::WorkMode != 2 && spSkinStatusPanel3)
        spSkinStatusPanel3->setText(GetTextOrDefault("Neural_network_unavailable_LITE_mode"));
    FHooks.skin->ApplySkinToHTML(*this);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once: restoring the window from minimised shows it again, but it is not a first show.
    if (!FShownOnce && !FDestroying) {
        FShownOnce = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    // Closing the main window ends the program, also while another window of it is open.
    QCoreApplication::quit();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize && !FDestroying)
        Panel1Resize();
    return QMainWindow::eventFilter(watched, event);
}
