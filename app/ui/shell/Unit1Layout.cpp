// The main window's controls and layout.
#include "Unit1.h"
#include "CaptionLayout.h"
#include "ChartView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

using zrm::GuardedTabWidget;
using zrm::TLayeredView;
using zrm::TTabSheet;

namespace {

// Creates a widget that its parent owns and deletes. The object name matters as much as the
// pointer: the area table, the coordinate labels and the caption grid find widgets by it.
// findChild returns one match, so a name used twice would make the lookup ambiguous.
template <class W> W *make(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

// For widgets that have setText. The area controls pass their own object name as the text, so a
// control that nobody has captioned yet shows its name.
template <class W> W *makeText(QWidget *parent, const char *name, const QString &text)
{
    auto *w = make<W>(parent, name);
    w->setText(text);
    return w;
}

QFrame *makePanel(QWidget *parent, const char *name)
{
    auto *f = make<QFrame>(parent, name);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// Installs the layout on the widget. A widget holds one layout, so this is called once for each.
// The code that later casts layout() to a box layout relies on the container having come through
// here.
QVBoxLayout *vbox(QWidget *w, int margin = 4)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(4);
    return l;
}

// The page leaves here with a vertical box layout, which is why the builders can call
// layout()->addWidget at once and PlaceAreaControls can cast the layout without a test. Tabs
// appear in the order of these calls, and the first page added becomes the current one.
TTabSheet *addPage(GuardedTabWidget *tabs, const char *name, const QString &caption)
{
    auto *page = make<TTabSheet>(tabs, name);
    vbox(page);
    tabs->addTab(page, caption);
    return page;
}

// Puts the tab widget under its parent but into no layout; the caller must do that, or it will not
// be sized with the page. Scroll buttons let a row of tabs that is wider than the window still be
// reached.
GuardedTabWidget *addTabs(QWidget *parent, const char *name)
{
    auto *tabs = make<GuardedTabWidget>(parent, name);
    tabs->setDocumentMode(false);
    tabs->setUsesScrollButtons(true);
    return tabs;
}

// A status panel: a text longer than its room ends in "…", and the whole text
// shows as the panel's tooltip. A panel that wraps its text shows it whole on as
// many lines as it takes.
class TStatusPanel : public QLabel {
public:
    using QLabel::QLabel;
    // The width comes from the set minimum, 60 in statusPanel, and not from the text. With
    // QLabel's own hint a long path would push the whole window wider and the text would never
    // need cutting. The height still follows the font and frame.
    QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

protected:
    // Three ways to paint: wrapped text goes to QLabel, text that fits or is rich goes to QLabel
    // after the tooltip is set, and cut text is drawn here. The decision is made at each paint, so
    // a resize or a new text needs no extra call.
    void paintEvent(QPaintEvent *event) override
    {
        if (wordWrap()) {
            QLabel::paintEvent(event);
            return;
        }
        const QString full = text();
        // The room is the area inside the frame less the margin on both sides. With 100 pixels
        // inside the frame and a margin of 2, the text gets 96. The drawing rectangle further down
        // is shrunk by the same margins and has to stay in step with this.
        const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, contentsRect().width() - 2 * margin());
        // An empty tip when the text fits, so that a tooltip left from a longer text or a narrower
        // panel goes away.
        const QString tip = shown == full ? QString() : full;
        // Set only on a change, because setToolTip sends the widget an event each time and this
        // code runs at every paint.
        if (toolTip() != tip)
            setToolTip(tip);
        // Rich text is left to QLabel: the cut string would be cut in the middle of its markup and
        // drawn with the tags visible.
        if (shown == full || textFormat() == Qt::RichText) {
            QLabel::paintEvent(event);
            return;
        }
        // Draws the frame alone. Calling QLabel here would paint the full text under the shortened
        // one. It must come before the painter below is opened, since a widget takes one active
        // painter at a time.
        QFrame::paintEvent(event);
        QPainter painter(this);
        // Uses the label's own alignment, so cut and uncut texts sit in the same place. The
        // single-line flag is what makes vertical centring take effect in drawText.
        painter.drawText(contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                         int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// Returns the panel as a plain QLabel; callers set text and word wrap through that type, and the
// cutting of long texts follows from the virtual paintEvent.
QLabel *statusPanel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *l = new TStatusPanel(parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setText(text);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    // This number is also what minimumSizeHint reports, so it is the width below which a layout
    // will not press the panel.
    l->setMinimumWidth(60);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

// Controls of the areas, by kind, on the container that holds them.
enum Kind : char {
    // The letter is stored in AreaControl::kind as a plain char, so the compiler will not report a
    // kind that the switch in makeAreaControl lacks. Such a row would come out as a label; add the
    // case there together with the letter.
    kButton = 'B',
    kCheck = 'C',
    kRadio = 'R',
    kTrack = 'T',
    kEdit = 'E',
    kCombo = 'X',
    kLabel = 'L',
    kProgress = 'P',
    kList = 'S',
    kMemo = 'M',
    kImage = 'I',  // small image (indicator)
    kSpin = 'N',   // integer spin box
    kSurface = 'V' // chart surface
};

// One row of the table that PlaceAreaControls walks. The order of rows is the layout: controls of
// the same container fill its grid from left to right, four to a line, so moving a row moves the
// control and shifts those after it.
struct AreaControl {
    // Becomes the object name, read as UTF-8. For buttons, boxes and labels it is the first text
    // as well.
    const char *name;
    char kind;
    const char *container; // objectName of the container; nullptr: parked unshown
    // 0 means no group. The number counts within its container: group 1 on spSkinTabSheet15 and
    // group 1 on spSkinTabSheet16 are two separate sets.
    int group;             // radio buttons: the exclusive group inside the container
};

// clang-format off
const AreaControl kAreaControls[] = {
    // Work-flow step 1: layer import and the layer list
    {"BGerberImport", kButton, "TSPrintImport", 0}, {"BExcellonImport", kButton, "TSPrintImport", 0},
    {"BImageImport", kButton, "TSPrintImport", 0}, {"ButtonImportImage", kButton, "TSPrintCalibration", 0},
    {"ComboBoxBackColor", kCombo, "TSPrintImport", 0}, {"ComboBoxLayerAlpha", kCombo, "TSPrintImport", 0},
    {"ButtonLayerUp", kButton, "TSPrintImport", 0}, {"ButtonLayerDown", kButton, "TSPrintImport", 0},
    {"ButtonLayerDelete", kButton, "TSPrintImport", 0}, {"spSkinButton5", kButton, "TSPrintImport", 0},
    {"spSkinButton6", kButton, "TSPrintImport", 0}, {"spSkinButton7", kButton, "TSPrintImport", 0},
    {"spSkinButton20", kButton, "TSPrintImport", 0},
    {"EGerberDPI", kEdit, "TSPrintImport", 0},
    // Step 2: markers and the print image
    {"cbSnapToCenterCalibration", kCheck, "TSPrintCalibration", 0},
    {"ButtonSetLB", kButton, "TSPrintCalibration", 0}, {"ButtonResetLB", kButton, "TSPrintCalibration", 0},
    {"ButtonSetRB", kButton, "TSPrintCalibration", 0}, {"ButtonResetRB", kButton, "TSPrintCalibration", 0},
    {"ButtonSetLT", kButton, "TSPrintCalibration", 0}, {"ButtonResetLT", kButton, "TSPrintCalibration", 0},
    {"spSkinButton14", kButton, "TSPrintCalibration", 0}, {"spSkinButton18", kButton, "TSPrintCalibration", 0},
    {"CBoxInterpol", kCombo, "TSPrintCalibration", 0},
    {"ButtonGeneratePrintImage", kButton, "TSPrintCalibration", 0},
    // Step 3: drawing and effects
    {"SpinEdditPenSize", kSpin, "TSPrintEditing", 0},
    {"ButtonDrawingEnable", kButton, "TSPrintEditing", 0}, {"ButtonDrawingSave", kButton, "TSPrintEditing", 0},
    {"ButtonDrawingCansel", kButton, "TSPrintEditing", 0}, {"LabelDrawingType", kLabel, "TSPrintEditing", 0},
    {"ButtonDrawingType", kButton, "TSPrintEditing", 0}, {"LabelDrawingColor", kLabel, "TSPrintEditing", 0},
    {"ButtonDrawingColor", kButton, "TSPrintEditing", 0}, {"LabelPenSize", kLabel, "TSPrintEditing", 0},
    {"LabelDilateKSX", kLabel, "TSPrintEditing", 0}, {"TrackBarDilateKSX", kTrack, "TSPrintEditing", 0},
    {"LabelDilateKSY", kLabel, "TSPrintEditing", 0}, {"TrackBarDilateKSY", kTrack, "TSPrintEditing", 0},
    {"LabelNoiseReductionKS", kLabel, "TSPrintEditing", 0},
    {"TrackBarNoiseReductionKS", kTrack, "TSPrintEditing", 0},
    {"ButtonApplyImageEffects", kButton, "TSPrintEditing", 0},
    // Step 4: the print job
    {"ButtonPrintSart", kButton, "TSPrintPrinting", 0}, {"ButtonPrintStop", kButton, "TSPrintPrinting", 0},
    {"LabelPower", kLabel, "TSPrintPrinting", 0}, {"LabelPrintLaserPower", kLabel, "TSPrintPrinting", 0},
    {"TrackBarPrintLaserPower", kTrack, "TSPrintPrinting", 0},
    {"LabelPrintSpeed", kLabel, "TSPrintPrinting", 0}, {"TrackBarPrintSpeed", kTrack, "TSPrintPrinting", 0},
    {"ProgressBarPrintProgress", kProgress, "TSPrintPrinting", 0},
    {"spSkinLabel36", kLabel, "TSPrintPrinting", 0}, {"spSkinLabel75", kLabel, "TSPrintPrinting", 0},
    {"BtnAddProfilePrint", kButton, "TSPrintPrinting", 0},
    {"BtnDeleteProfilePrint", kButton, "TSPrintPrinting", 0},
    {"CmbProfileListPrint", kCombo, "TSPrintPrinting", 0},
    {"cbPrintVisFill", kCheck, "TSPrintPrinting", 0}, {"lblPrintVisColor", kLabel, "TSPrintPrinting", 0},
    {"clbPrintVisColor", kCombo, "TSPrintPrinting", 0}, {"lblPrintVisAlpha", kLabel, "TSPrintPrinting", 0},
    {"tbPrintVisAlpha", kTrack, "TSPrintPrinting", 0}, {"lblPrintVisPercent", kLabel, "TSPrintPrinting", 0},
    // Project
    {"BtnSaveProject", kButton, "TSPrintAdditional", 0}, {"BtnLoadProject", kButton, "TSPrintAdditional", 0},

    // X axis: drive mode
    {"CheckBoxDriverX", kCheck, "spSkinTabSheet14", 0},
    {"RBXModeDualEnaHigh", kRadio, "spSkinTabSheet15", 1}, {"RBXModeDualEnaLow", kRadio, "spSkinTabSheet15", 1},
    {"RBXModeDualPWMNorm", kRadio, "spSkinTabSheet15", 2}, {"RBXModeDualPWMInv", kRadio, "spSkinTabSheet15", 2},
    {"RBXModeDualEncNorm", kRadio, "spSkinTabSheet15", 3}, {"RBXModeDualEncInv", kRadio, "spSkinTabSheet15", 3},
    {"LBXModeDualMaxPower", kLabel, "spSkinTabSheet15", 0},
    {"TBXModeDualMaxPower", kTrack, "spSkinTabSheet15", 0},
    {"RBXModeSingleEnaHigh", kRadio, "spSkinTabSheet16", 1},
    {"RBXModeSingleEnaLow", kRadio, "spSkinTabSheet16", 1},
    {"RBXModeSinglePWMNorm", kRadio, "spSkinTabSheet16", 2},
    {"RBXModeSinglePWMInv", kRadio, "spSkinTabSheet16", 2},
    {"RBXModeSingleEncNorm", kRadio, "spSkinTabSheet16", 3},
    {"RBXModeSingleEncInv", kRadio, "spSkinTabSheet16", 3},
    {"RBXModeSingleDirRise", kRadio, "spSkinTabSheet16", 4},
    {"RBXModeSingleDirFall", kRadio, "spSkinTabSheet16", 4},
    {"LBXModeSingleMaxPower", kLabel, "spSkinTabSheet16", 0},
    {"TBXModeSingleMaxPower", kTrack, "spSkinTabSheet16", 0},
    {"RBXModeStepperStepFwd", kRadio, "spSkinTabSheet17", 1},
    {"RBXModeStepperStepRev", kRadio, "spSkinTabSheet17", 1},
    {"RBXModeStepperDirRise", kRadio, "spSkinTabSheet17", 2},
    {"RBXModeStepperDirFall", kRadio, "spSkinTabSheet17", 2},
    {"RBXModeStepperEnaHigh", kRadio, "spSkinTabSheet17", 3},
    {"RBXModeStepperEnaLow", kRadio, "spSkinTabSheet17", 3},
    // X axis: tracker (dual and single bridge)
    {"LabelMaxPowerTR", kLabel, "TabSheet9", 0}, {"TrackBarMaxPowerTR", kTrack, "TabSheet9", 0},
    {"LabelSetKP", kLabel, "TabSheet9", 0}, {"TrackBarSetKP", kTrack, "TabSheet9", 0},
    {"LabelSetKI", kLabel, "TabSheet9", 0}, {"TrackBarSetKI", kTrack, "TabSheet9", 0},
    {"LabelGetSpeedTR", kLabel, "TabSheet9", 0}, {"TrackBarSetSpeedTR", kTrack, "TabSheet9", 0},
    {"LabelIdentX", kLabel, "TabSheet9", 0}, {"TrackBarIdentX", kTrack, "TabSheet9", 0},
    {"LabelTrackX", kLabel, "TabSheet9", 0}, {"TrackBarTrackX", kTrack, "TabSheet9", 0},
    {"LabelTerkXL", kLabel, "TabSheet9", 0}, {"LabelTerkXR", kLabel, "TabSheet9", 0},
    {"LabelTerkXLR", kLabel, "TabSheet9", 0}, {"LabelKp_X_Print", kLabel, "TabSheet9", 0},
    {"LabelKi_X_Print", kLabel, "TabSheet9", 0}, {"CheckBoxStartTrack2", kCheck, "TabSheet9", 0},
    {"TrackerMonitor", kSurface, "TabSheet9", 0},
    // X axis: positioning
    {"LabelMaxPowerST", kLabel, "TabSheet10", 0}, {"TrackBarMaxPowerST", kTrack, "TabSheet10", 0},
    {"LabeMaxPowerST", kLabel, "TabSheet10", 0}, {"TrackBarStepPowST", kTrack, "TabSheet10", 0},
    {"LabelGetSpeedST", kLabel, "TabSheet10", 0}, {"TrackBarSetSpeedST", kTrack, "TabSheet10", 0},
    {"LabelSetKP_POS", kLabel, "TabSheet10", 0}, {"TrackBarSetKP_POS", kTrack, "TabSheet10", 0},
    // X axis: stepper tuning
    {"LabePowerMaxX", kLabel, "TabSheet12", 0}, {"TrackBarPowerMaxX", kTrack, "TabSheet12", 0},
    {"LabePowerMinX", kLabel, "TabSheet12", 0}, {"TrackBarPowerMinX", kTrack, "TabSheet12", 0},
    {"LabelAccelX", kLabel, "TabSheet12", 0}, {"TrackBarAccelX", kTrack, "TabSheet12", 0},
    {"LabelKoefKX", kLabel, "TabSheet12", 0}, {"TrackBarKoefKX", kTrack, "TabSheet12", 0},
    {"LabelTrackX_S", kLabel, "TabSheet12", 0}, {"TrackBarTrackX_Stepper", kTrack, "TabSheet12", 0},
    {"LabelTerkXL_S", kLabel, "TabSheet12", 0}, {"LabelTerkXR_S", kLabel, "TabSheet12", 0},
    {"LabelTerkXLR_S", kLabel, "TabSheet12", 0}, {"Label_X_SEND_IFO", kLabel, "TabSheet12", 0},
    {"ImageTuningX", kSurface, "TabSheet12", 0},
    // Y axis
    {"CheckBoxDriverY", kCheck, "spSkinTabSheet20", 0},
    {"RBYModeStepperStepFwd", kRadio, "spSkinTabSheet20", 1},
    {"RBYModeStepperStepRev", kRadio, "spSkinTabSheet20", 1},
    {"RBYModeStepperDirRise", kRadio, "spSkinTabSheet20", 2},
    {"RBYModeStepperDirFall", kRadio, "spSkinTabSheet20", 2},
    {"RBYModeStepperEnaHigh", kRadio, "spSkinTabSheet20", 3},
    {"RBYModeStepperEnaLow", kRadio, "spSkinTabSheet20", 3},
    {"LabePowerMaxY", kLabel, "spSkinTabSheet20", 0}, {"TrackBarPowerMaxY", kTrack, "spSkinTabSheet20", 0},
    {"LabePowerMinY", kLabel, "spSkinTabSheet20", 0}, {"TrackBarPowerMinY", kTrack, "spSkinTabSheet20", 0},
    {"LabelAccelY", kLabel, "spSkinTabSheet20", 0}, {"TrackBarAccelY", kTrack, "spSkinTabSheet20", 0},
    {"LabelKoefKY", kLabel, "spSkinTabSheet20", 0}, {"TrackBarKoefKY", kTrack, "spSkinTabSheet20", 0},
    {"Label_Y_SEND_IFO", kLabel, "spSkinTabSheet20", 0}, {"ImageTuningY", kSurface, "spSkinTabSheet20", 0},
    // Print settings
    {"CheckBoxFilterX2", kCheck, "spSkinTabSheet5", 0}, {"CheckBoxUseGerbv", kCheck, "spSkinTabSheet5", 0},
    // Camera settings
    {"EditVideoIP1", kEdit, "spSkinTabSheet7", 0}, {"EditVideoIP2", kEdit, "spSkinTabSheet7", 0},
    {"EditVideoIP3", kEdit, "spSkinTabSheet7", 0}, {"EditVideoIP4", kEdit, "spSkinTabSheet7", 0},
    {"CBCamRotate", kCombo, "spSkinTabSheet7", 0}, {"chkShowCaptureBtn", kCheck, "spSkinTabSheet7", 0},
    // Resolutions and jog steps
    {"LabelDPI_X", kLabel, "spSkinTabSheet9", 0}, {"EditDPI_X", kEdit, "spSkinTabSheet9", 0},
    {"LabelDPmkm_X", kLabel, "spSkinTabSheet9", 0}, {"EditDPI_MKM_X", kEdit, "spSkinTabSheet9", 0},
    {"LabelmmD_X", kLabel, "spSkinTabSheet9", 0}, {"LabelDPI_Y", kLabel, "spSkinTabSheet9", 0},
    {"LabelDPmkm_Y", kLabel, "spSkinTabSheet9", 0}, {"LabelmmD_Y", kLabel, "spSkinTabSheet9", 0},
    {"LabelMaxStepX", kLabel, "spSkinTabSheet9", 0}, {"TBarMaxStepX", kTrack, "spSkinTabSheet9", 0},
    {"LabelMaxStepY", kLabel, "spSkinTabSheet9", 0}, {"TBarMaxStepY", kTrack, "spSkinTabSheet9", 0},
    {"EditStepDivKey0", kEdit, "spSkinTabSheet9", 0}, {"EditStepDivKey1", kEdit, "spSkinTabSheet9", 0},
    {"EditStepDivKey2", kEdit, "spSkinTabSheet9", 0}, {"EditStepDivKey3", kEdit, "spSkinTabSheet9", 0},
    {"EditStepDivKey4", kEdit, "spSkinTabSheet9", 0}, {"EditStepDivKey5", kEdit, "spSkinTabSheet9", 0},
    {"EditStepDivKey6", kEdit, "spSkinTabSheet9", 0}, {"EditStepDivKey7", kEdit, "spSkinTabSheet9", 0},
    {"EditStepDivKey8", kEdit, "spSkinTabSheet9", 0}, {"EditStepDivKey9", kEdit, "spSkinTabSheet9", 0},
    // Offsets camera - laser
    {"EditBiasX", kEdit, "TabSheet11", 0}, {"EditBiasY", kEdit, "TabSheet11", 0},
    {"ButtonSetBias", kButton, "TabSheet11", 0}, {"ButtonGoBias", kButton, "TabSheet11", 0},
    {"ButtonResetBias", kButton, "TabSheet11", 0}, {"LabelShiftLazerX", kLabel, "TabSheet11", 0},
    {"LabelShiftLazerY", kLabel, "TabSheet11", 0},
    // Navigation: hole search profiles, sight, camera-scale training
    {"CBoxProfileCV", kCombo, "spSkinTabSheet8", 0}, {"BtnAddProfileCV", kButton, "spSkinTabSheet8", 0},
    {"BtnDeleteProfileCV", kButton, "spSkinTabSheet8", 0},
    {"TBVideoSghtThickness", kTrack, "spSkinTabSheet8", 0},
    {"TBVideoSghtDistance", kTrack, "spSkinTabSheet8", 0},
    {"TBVideoSghtFirstRad", kTrack, "spSkinTabSheet8", 0}, {"TBVideoSghtCount", kTrack, "spSkinTabSheet8", 0},
    {"CBVideoSghtColor", kCombo, "spSkinTabSheet8", 0},
    {"TBVideoCrssThickOut", kTrack, "spSkinTabSheet8", 0},
    {"CBVideoCrssColorOut", kCombo, "spSkinTabSheet8", 0},
    {"TBVideoCrssThickIn", kTrack, "spSkinTabSheet8", 0}, {"CBVideoCrssColorIn", kCombo, "spSkinTabSheet8", 0},
    {"TBVideoSghtOpacity", kTrack, "spSkinTabSheet8", 0},
    // The sight picture and the sight's value and caption labels (the sight arranges them).
    {"ECameraSight1", kEdit, "spSkinTabSheet8", 0}, {"BCameraSight1", kButton, "spSkinTabSheet8", 0},
    {"LbVideoSghtThickness", kLabel, "spSkinTabSheet8", 0}, {"LbVideoSghtDistance", kLabel, "spSkinTabSheet8", 0},
    {"LbVideoSghtFirstRad", kLabel, "spSkinTabSheet8", 0}, {"LbVideoSghtCount", kLabel, "spSkinTabSheet8", 0},
    {"LbVideoCrssThickOut", kLabel, "spSkinTabSheet8", 0}, {"LbVideoCrssThickIn", kLabel, "spSkinTabSheet8", 0},
    {"LbVideoSghtOpacity", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapPicture", kLabel, "spSkinTabSheet8", 0}, {"LbSightCapThickness", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapDistance", kLabel, "spSkinTabSheet8", 0}, {"LbSightCapFirstRad", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapCount", kLabel, "spSkinTabSheet8", 0}, {"LbSightCapColor", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapThickOut", kLabel, "spSkinTabSheet8", 0}, {"LbSightCapColorOut", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapThickIn", kLabel, "spSkinTabSheet8", 0}, {"LbSightCapColorIn", kLabel, "spSkinTabSheet8", 0},
    {"LbSightCapOpacity", kLabel, "spSkinTabSheet8", 0},
    {"CheckBoxcbEnableTraining", kCheck, "spSkinTabSheet8", 0},
    {"CheckBoxLiveTracking", kCheck, "spSkinTabSheet8", 0},
    {"EditSightScaleX", kEdit, "spSkinTabSheet8", 0}, {"EditSightScaleY", kEdit, "spSkinTabSheet8", 0},
    {"CBoxProfileTrain", kCombo, "spSkinTabSheet8", 0},
    {"BtnAddProfileTrain", kButton, "spSkinTabSheet8", 0},
    {"BtnDeleteProfileTrain", kButton, "spSkinTabSheet8", 0},
    {"LabelSightScaleX", kLabel, "spSkinTabSheet8", 0}, {"LabelSightScaleY", kLabel, "spSkinTabSheet8", 0},
    {"lbCamSensBlur", kLabel, "spSkinTabSheet18", 0}, {"tbCamSensBlur", kTrack, "spSkinTabSheet18", 0},
    {"lbCamSensThreshold", kLabel, "spSkinTabSheet18", 0},
    {"tbCamSensThreshold", kTrack, "spSkinTabSheet18", 0},
    {"lbCamSensMinR", kLabel, "spSkinTabSheet18", 0}, {"tbCamSensMinR", kTrack, "spSkinTabSheet18", 0},
    {"lbCamSensMaxR", kLabel, "spSkinTabSheet18", 0}, {"tbCamSensMaxR", kTrack, "spSkinTabSheet18", 0},
    // Communication
    {"EditClientIP1", kEdit, "spSkinTabSheet12", 0}, {"EditClientIP2", kEdit, "spSkinTabSheet12", 0},
    {"EditClientIP3", kEdit, "spSkinTabSheet12", 0}, {"EditClientIP4", kEdit, "spSkinTabSheet12", 0},
    {"\xD0\xA1" "BConnectToClient", kCheck, "spSkinTabSheet12", 0}, // first letter Cyrillic Es
    {"LabelSpeedTestInfo", kLabel, "spSkinTabSheet10", 0},
    // Ports
    {"CBoxProfilePin", kCombo, "spSkinTabSheet11", 0}, {"BtnAddProfilePin", kButton, "spSkinTabSheet11", 0},
    {"BtnDeleteProfilePin", kButton, "spSkinTabSheet11", 0}, {"CB_AutoProfile", kCheck, "spSkinTabSheet11", 0},
    {"CBLedStatusInvert", kCheck, "spSkinTabSheet11", 0},
    // General
    {"ButtonCheckUdate", kButton, "spSkinTabSheet6", 0},
    {"ButtonForceFirmwareUpdate", kButton, "spSkinTabSheet6", 0},

    // Right-hand panel: camera, lights, coordinates, jog, laser, data sets
    {"CBVideoStartStop", kCheck, "Panel9", 0}, {"CBRotateH", kCheck, "Panel9", 0},
    {"CBRotateV", kCheck, "Panel9", 0}, {"CBShowSight", kCheck, "Panel9", 0},
    {"btnSnapToCameraCenter", kButton, "Panel9", 0},
    {"CoBCamera", kCombo, "Panel9", 0}, {"CoBCameraResolution", kCombo, "Panel9", 0},
    {"CBoxEnableLight", kLabel, "spSkinPanel12", 0}, {"CBoxEnableLight1", kCheck, "spSkinPanel12", 0},
    {"LLight1", kLabel, "spSkinPanel12", 0}, {"TBarLight1", kTrack, "spSkinPanel12", 0},
    {"CBoxEnableLight2", kCheck, "spSkinPanel12", 0}, {"LLight2", kLabel, "spSkinPanel12", 0},
    {"TBarLight2", kTrack, "spSkinPanel12", 0},
    {"LLazerX", kLabel, "SPCoordinates", 0}, {"LLazerY", kLabel, "SPCoordinates", 0},
    {"LCameraX", kLabel, "SPCoordinates", 0}, {"LCameraY", kLabel, "SPCoordinates", 0},
    {"ButtonMuveUP", kButton, "SPAxesControl", 0}, {"ButtonMuveLEFT", kButton, "SPAxesControl", 0},
    {"ButtonMuveRIGHT", kButton, "SPAxesControl", 0}, {"ButtonMuveDOWN", kButton, "SPAxesControl", 0},
    {"TBarJampX", kTrack, "SPAxesControl", 0}, {"TBarJampY", kTrack, "SPAxesControl", 0},
    {"ButtonResetXY", kButton, "SPAxesControl", 0}, {"ButtonGotoXY0", kButton, "SPAxesControl", 0},
    {"ButtonResetMK", kButton, "SPAxesControl", 0},
    {"CheckBoxEnableLazer", kCheck, "SPLaserControl", 0}, {"LLazerPower", kLabel, "SPLaserControl", 0},
    {"TrackBarLazerPower", kTrack, "SPLaserControl", 0}, {"CBoxLazerLightFreq", kCombo, "SPLaserControl", 0},
    {"CBoxFlash", kCombo, "SPLaserControl", 0}, {"CBoxFlashLazer", kCombo, "SPLaserControl", 0},
    {"ButtonFlashLazer", kButton, "SPLaserControl", 0}, {"CheckBoxExpoLaser", kCheck, "SPLaserControl", 0},
    {"LabelCountDS", kLabel, "PanelDS", 0}, {"ListBoxFileListDS", kList, "PanelDS", 0},
    {"BtnCreateDS", kButton, "PanelDS", 0}, {"BtnSaveDS", kButton, "PanelDS", 0},
    {"BtnCancelDS", kButton, "PanelDS", 0}, {"BtnDeleteDS", kButton, "PanelDS", 0},
    {"BtnPackAndSendDS", kButton, "PanelDS", 0}, {"MemoLogDS", kMemo, "PanelDS", 0},
    {"ProgressBarSendDS", kProgress, "PanelDS", 0},
};

// Caption labels of the translation table; each area places those of its
// controls beside them (they wait hidden until then, so that the table can
// translate them by name from the start).
const char *const kUnplacedLabels[] = {
    "SLabel1",       "spSkinLabel1",  "spSkinLabel2",  "spSkinLabel3",  "spSkinLabel4",  "spSkinLabel5",
    "spSkinLabel6",  "spSkinLabel7",  "spSkinLabel8",  "spSkinLabel9",  "spSkinLabel10", "spSkinLabel11",
    "spSkinLabel13", "spSkinLabel14", "spSkinLabel15", "spSkinLabel16", "spSkinLabel17", "spSkinLabel18",
    "spSkinLabel19", "spSkinLabel20", "spSkinLabel21", "spSkinLabel22", "spSkinLabel23", "spSkinLabel24",
    "spSkinLabel25", "spSkinLabel26", "spSkinLabel27", "spSkinLabel28", "spSkinLabel29", "spSkinLabel30",
    "spSkinLabel31", "spSkinLabel32", "spSkinLabel33", "spSkinLabel35", "spSkinLabel37", "spSkinLabel38",
    "spSkinLabel39", "spSkinLabel40", "spSkinLabel41", "spSkinLabel42", "spSkinLabel43", "spSkinLabel44",
    "spSkinLabel45", "spSkinLabel46", "spSkinLabel47", "spSkinLabel48", "spSkinLabel49", "spSkinLabel50",
    "spSkinLabel51", "spSkinLabel52", "spSkinLabel53", "spSkinLabel54", "spSkinStdLabel134", "spSkinLabel56",
    "spSkinLabel57", "spSkinLabel58", "spSkinLabel59", "spSkinLabel60", "spSkinLabel61", "spSkinLabel62",
    "spSkinLabel63", "spSkinLabel64", "spSkinLabel65", "spSkinLabel66", "spSkinLabel67", "spSkinLabel71",
    "spSkinLabel77", "spSkinLabel78", "spSkinLabel79", "spSkinLabel80",
    // the pin table's column headings
    "spSkinStdLabel3",  "spSkinStdLabel4",  "spSkinStdLabel5",  "spSkinStdLabel6",  "spSkinStdLabel11",
    "spSkinStdLabel12", "spSkinStdLabel13", "spSkinStdLabel14", "spSkinStdLabel15", "spSkinStdLabel16",
    "spSkinStdLabel17", "spSkinStdLabel18", "spSkinStdLabel19", "spSkinStdLabel20", "spSkinStdLabel21",
    "spSkinStdLabel22",
};
// clang-format on

QWidget *makeAreaControl(QWidget *parent, const AreaControl &c)
{
    // Must be decoded as UTF-8, not Latin-1: one name in the table starts with a Cyrillic letter
    // written as two bytes, and make decodes the object name in the same way.
    const QString text = QString::fromUtf8(c.name);
    switch (c.kind) {
    case kButton:
        return makeText<QPushButton>(parent, c.name, text);
    case kCheck:
        return makeText<QCheckBox>(parent, c.name, text);
    case kRadio:
        return makeText<QRadioButton>(parent, c.name, text);
    case kTrack: {
        auto *s = make<QSlider>(parent, c.name);
        // QSlider is vertical unless told otherwise. The range is not set here, so the slider
        // keeps Qt's default of 0 to 99 until its area sets another.
        s->setOrientation(Qt::Horizontal);
        s->setMinimumWidth(80);
        return s;
    }
    case kEdit:
        return make<QLineEdit>(parent, c.name);
    case kCombo:
        return make<QComboBox>(parent, c.name);
    case kProgress: {
        auto *p = make<QProgressBar>(parent, c.name);
        // A new progress bar stands below its minimum and shows no percentage; the explicit 0
        // makes it start as an empty gauge at 0%.
        p->setValue(0);
        return p;
    }
    case kList:
        return make<QListWidget>(parent, c.name);
    case kMemo:
        return make<QPlainTextEdit>(parent, c.name);
    case kImage: {
        auto *l = make<QLabel>(parent, c.name);
        l->setFixedSize(24, 24);
        l->setFrameShape(QFrame::Box);
        return l;
    }
    case kSurface: {
        auto *l = make<zrm::TChartView>(parent, c.name);
        l->setMinimumSize(240, 140);
        // The vertical part also counts in PlaceAreaControls: a page with such a surface is seen
        // as growing and gets no filler at its end, so the chart receives the spare height.
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return l;
    }
    case kSpin:
        return make<QSpinBox>(parent, c.name);
    // Shares its branch with default, so a kind that is not handled above still yields a widget
    // and the caller never gets a null pointer.
    case kLabel:
    default:
        return makeText<QLabel>(parent, c.name, text);
    }
}

} // namespace

// Builds the window from the outside in and is meant to run once. The builders create the
// containers, then PlaceAreaControls fills them from the table by name; a container added to the
// table must therefore be created by one of the builders called before it.
void TForm1::BuildLayout()
{
    setObjectName("Form1");
    resize(1500, 940);

    auto *central = make<QWidget>(this, "CentralArea");
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    SplitterMain = make<QSplitter>(central, "SplitterMain");
    SplitterMain->setOrientation(Qt::Horizontal);
    // Keeps both panes on screen: dragging the handle stops at a pane's minimum size and cannot
    // fold it away.
    SplitterMain->setChildrenCollapsible(false);
    centralLayout->addWidget(SplitterMain);

    SPTabsMainMenu = addTabs(SplitterMain, "SPTabsMainMenu");
    spSkinTabSheet1 = addPage(SPTabsMainMenu, "spSkinTabSheet1", QString::fromUtf8("Печать"));
    spSkinTabSheet2 = addPage(SPTabsMainMenu, "spSkinTabSheet2", QString::fromUtf8("Настройки"));
    spSkinTabSheet13 = addPage(SPTabsMainMenu, "spSkinTabSheet13", QString::fromUtf8("О Программе"));
    SplitterMain->addWidget(SPTabsMainMenu);

    // A hidden parent for the caption labels that have no place yet. Being hidden, it hides its
    // children too, yet they can be found by name. It gets its layout at the end of
    // PlaceAreaControls.
    UnplacedControls = make<QWidget>(this, "UnplacedControls");
    UnplacedControls->hide();

    BuildPrintPage();
    BuildSettingsPages();

    DzHTMLText1 = make<QLabel>(spSkinTabSheet13, "DzHTMLText1");
    DzHTMLText1->setTextFormat(Qt::RichText);
    DzHTMLText1->setWordWrap(true);
    DzHTMLText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DzHTMLText1->setAutoFillBackground(true);
    // Without this a click on a link would merely emit a signal; with it Qt hands the address to
    // the system's browser.
    DzHTMLText1->setOpenExternalLinks(true);
    DzHTMLText1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spSkinTabSheet13->layout()->addWidget(DzHTMLText1);

    // Has to follow BuildPrintPage, because it connects the double click of the three print views
    // created there as well as that of the camera view.
    BuildRightPanel();
    BuildStatusBar();
    // Comes after the builders: it looks up their pages and panels by name and adds its grids
    // below what they have already placed.
    PlaceAreaControls();
    CreateTimers();

    // Index 0 is the tab area and index 1 the right-hand panel, in the order they were added to
    // the splitter. When the window is resized, the extra width goes to the tabs and the panel
    // keeps its own.
    SplitterMain->setStretchFactor(0, 1);
    SplitterMain->setStretchFactor(1, 0);
    // At the width of 1500 set above this asks for 1080 and 420. The 420 must stay at or above
    // Panel1's minimum width of 400, or the splitter would correct it.
    SplitterMain->setSizes({width() - 420, 420});
}

void TForm1::BuildPrintPage()
{
    auto *page = spSkinTabSheet1;
    // The cast holds because addPage gave the page a vertical box. The typed pointer is needed for
    // addWidget with a stretch factor, which QLayout itself does not have.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());

    PCTabsPrint = addTabs(page, "PCTabsPrint");
    // Maximum makes the size hint the upper limit of the height. The step pages take what their
    // controls need and the image views below, added with stretch 1, get the rest.
    PCTabsPrint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    TSPrintImport = addPage(PCTabsPrint, "TSPrintImport", QString::fromUtf8("1. Импорт слоев"));
    TSPrintCalibration = addPage(PCTabsPrint, "TSPrintCalibration", QString::fromUtf8("2. Калибровка"));
    TSPrintEditing = addPage(PCTabsPrint, "TSPrintEditing", QString::fromUtf8("3. Редактирование"));
    TSPrintPrinting = addPage(PCTabsPrint, "TSPrintPrinting", QString::fromUtf8("4. Печать"));
    TSPrintAdditional = addPage(PCTabsPrint, "TSPrintAdditional", QString::fromUtf8("Проект"));
    layout->addWidget(PCTabsPrint);

    // The three image views share one slot; the work-flow step shows one of them.
    auto *views = make<QWidget>(page, "PanelViews");
    auto *viewsLayout = new QVBoxLayout(views);
    viewsLayout->setContentsMargins(0, 0, 0, 0);
    IEVCalibration = make<TLayeredView>(views, "IEVCalibration");
    IEVPrinting = make<TLayeredView>(views, "IEVPrinting");
    IEVLayers = make<TLayeredView>(views, "IEVLayers");
    // The three views lie in one vertical layout. A hidden widget takes no room in it, so the one
    // that is shown fills the slot; code that shows another view must hide the current one, or
    // they will share the height.
    for (TLayeredView *v : {IEVCalibration, IEVPrinting, IEVLayers}) {
        v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        viewsLayout->addWidget(v);
    }
    // Leaves the layer view as the one seen at start, matching the first work-flow page.
    IEVCalibration->hide();
    IEVPrinting->hide();
    // The layer view: silver behind the canvas, layers moved and resized with the mouse.
    IEVLayers->SetBackground(QColor(192, 192, 192));
    IEVLayers->SetMouseInteraction(zrm::TMouseInteraction::Layers);
    layout->addWidget(views, 1);

    auto *bar = make<QFrame>(page, "StatusBarImage");
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(2);
    StatusPanelImage = statusPanel(bar, "StatusPanelImage");
    StatusPanelImageInfo = statusPanel(bar, "StatusPanelImageInfo");
    StatusPanelImageInfoWH = statusPanel(bar, "StatusPanelImageInfoWH");
    StatusPanelimagePath = statusPanel(bar, "StatusPanelimagePath");
    StatusPanelAIXPath = statusPanel(bar, "StatusPanelAIXPath");
    barLayout->addWidget(StatusPanelImage);
    barLayout->addWidget(StatusPanelImageInfo);
    barLayout->addWidget(StatusPanelImageInfoWH);
    // The two path panels take the spare width in equal parts, while the three before them stay at
    // their own size. A path that is still too long is cut and moves into the tooltip.
    barLayout->addWidget(StatusPanelimagePath, 1);
    barLayout->addWidget(StatusPanelAIXPath, 1);
    layout->addWidget(bar);

    // Step 1: the layer list.
    ListBoxImageLayers = make<QListWidget>(TSPrintImport, "ListBoxImageLayers");
    ListBoxImageLayers->setMaximumHeight(110);
    // Added before PlaceAreaControls runs, so the list stands above the grid of import buttons.
    // The same holds for the markers and the print gauges further down.
    TSPrintImport->layout()->addWidget(ListBoxImageLayers);

    // Step 2: the marker indicators and coordinate labels, one row per marker.
    auto *markers = make<QWidget>(TSPrintCalibration, "PanelMarkers");
    auto *grid = new QGridLayout(markers);
    grid->setContentsMargins(0, 0, 0, 0);
    ImageIndicatorLB = make<QLabel>(markers, "ImageIndicatorLB");
    ImageIndicatorRB = make<QLabel>(markers, "ImageIndicatorRB");
    ImageIndicatorLT = make<QLabel>(markers, "ImageIndicatorLT");
    // The order is the order on screen, four names to a marker row, and not that of the numbers:
    // Label27 comes before Label26. MarkerLabels keeps this order, so code that uses its indices
    // depends on it. The last two entries belong to the cursor.
    static const char *const labelNames[14] = {"Label24", "Label25", "Label27", "Label26", "Label29",
                                               "Label30", "Label32", "Label31", "Label35", "Label36",
                                               "Label38", "Label37", "LCursorX", "LCursorY"};
    for (int i = 0; i < 14; ++i)
        MarkerLabels[i] = makeText<QLabel>(markers, labelNames[i], QStringLiteral("0"));
    // The row order is LB, RB, LT, so labels 0 to 3 stand beside LB, 4 to 7 beside RB and 8 to 11
    // beside LT.
    QLabel *indicators[3] = {ImageIndicatorLB, ImageIndicatorRB, ImageIndicatorLT};
    for (int row = 0; row < 3; ++row) {
        indicators[row]->setFixedSize(24, 24);
        indicators[row]->setFrameShape(QFrame::Box);
        // Column 0 holds the indicator and the labels follow in columns 1 to 4. In row 2 the last
        // label has index 2 * 4 + 3 = 11, which is Label37, and stands in column 4.
        grid->addWidget(indicators[row], row, 0);
        for (int k = 0; k < 4; ++k)
            grid->addWidget(MarkerLabels[row * 4 + k], row, 1 + k);
    }
    // The cursor position goes on a fourth row, under the first two label columns; it has no
    // indicator, so column 0 stays empty there.
    grid->addWidget(MarkerLabels[12], 3, 1);
    grid->addWidget(MarkerLabels[13], 3, 2);
    TSPrintCalibration->layout()->addWidget(markers);

    // Step 4: the print buffer gauges.
    ProgressBarFIFOBuffer = make<QProgressBar>(TSPrintPrinting, "ProgressBarFIFOBuffer");
    ProgressBarFIFOPosY = make<QProgressBar>(TSPrintPrinting, "ProgressBarFIFOPosY");
    // The explicit 0 shows both gauges as empty at once, where an untouched progress bar shows no
    // value.
    ProgressBarFIFOBuffer->setValue(0);
    ProgressBarFIFOPosY->setValue(0);
    TSPrintPrinting->layout()->addWidget(ProgressBarFIFOBuffer);
    TSPrintPrinting->layout()->addWidget(ProgressBarFIFOPosY);
}

// Builds the tree of settings pages, with tab widgets nested inside pages. Most controls on them
// come later from the area table; those made here are the ones reached through a member of the
// form, and they stand above the table's grid on the same page.
void TForm1::BuildSettingsPages()
{
    spSkinPageControl2 = addTabs(spSkinTabSheet2, "spSkinPageControl2");
    spSkinTabSheet2->layout()->addWidget(spSkinPageControl2);
    spSkinTabSheet3 = addPage(spSkinPageControl2, "spSkinTabSheet3", QString::fromUtf8("Ось X"));
    spSkinTabSheet4 = addPage(spSkinPageControl2, "spSkinTabSheet4", QString::fromUtf8("Ось Y"));
    spSkinTabSheet5 = addPage(spSkinPageControl2, "spSkinTabSheet5", QString::fromUtf8("Печать"));
    spSkinTabSheet7 = addPage(spSkinPageControl2, "spSkinTabSheet7", QString::fromUtf8("Камера"));
    spSkinTabSheet9 = addPage(spSkinPageControl2, "spSkinTabSheet9", QString::fromUtf8("Разрешения"));
    TabSheet11 = addPage(spSkinPageControl2, "TabSheet11", QString::fromUtf8("Смещения Камера Лазер"));
    spSkinTabSheet8 = addPage(spSkinPageControl2, "spSkinTabSheet8", QString::fromUtf8("Навигация"));
    spSkinTabSheet10 = addPage(spSkinPageControl2, "spSkinTabSheet10", QString::fromUtf8("Транспорт"));
    spSkinTabSheet11 = addPage(spSkinPageControl2, "spSkinTabSheet11", QString::fromUtf8("Порты"));
    spSkinTabSheet6 = addPage(spSkinPageControl2, "spSkinTabSheet6", QString::fromUtf8("Общие"));

    // X axis: drive mode, tracker, positioning, stepper tracker.
    PageControl3 = addTabs(spSkinTabSheet3, "PageControl3");
    spSkinTabSheet3->layout()->addWidget(PageControl3);
    // These four pages share one tab row, and TabSheet9 and TabSheet12 bear the same caption. Tell
    // them apart by pointer or object name, not by the text on the tab.
    spSkinTabSheet14 = addPage(PageControl3, "spSkinTabSheet14", QString::fromUtf8("Режим"));
    TabSheet9 = addPage(PageControl3, "TabSheet9", QString::fromUtf8("Трекер"));
    TabSheet10 = addPage(PageControl3, "TabSheet10", QString::fromUtf8("Позиционирование"));
    TabSheet12 = addPage(PageControl3, "TabSheet12", QString::fromUtf8("Трекер"));
    // The tab is hidden but the page stays in the tab widget, so its controls are still created
    // and found by name, and the other indices do not move. The index is asked for and not written
    // as a number, which keeps the line right if pages are added.
    PageControl3->setTabVisible(PageControl3->indexOf(TabSheet12), false); // shown in stepper mode
    PageControlModesX = addTabs(spSkinTabSheet14, "PageControlModesX");
    spSkinTabSheet14->layout()->addWidget(PageControlModesX);
    // The three pages stand for the three drive modes. Each has its own set of radio buttons in
    // the table, told apart by the letters Dual, Single or Stepper in the name.
    spSkinTabSheet15 = addPage(PageControlModesX, "spSkinTabSheet15", QStringLiteral("Dual Bridge - (2 PWM)"));
    spSkinTabSheet16 =
        addPage(PageControlModesX, "spSkinTabSheet16", QStringLiteral("Single Bridge - (1 PWM + DIR)"));
    spSkinTabSheet17 = addPage(PageControlModesX, "spSkinTabSheet17", QStringLiteral("Stepper - (STEP + DIR)"));

    // Y axis.
    spSkinPageControl4 = addTabs(spSkinTabSheet4, "spSkinPageControl4");
    spSkinTabSheet4->layout()->addWidget(spSkinPageControl4);
    spSkinTabSheet20 = addPage(spSkinPageControl4, "spSkinTabSheet20", QString::fromUtf8("Шаговый двигатель"));

    // X axis tracker: the tracker start box.
    CheckBoxStartTrack = makeText<QCheckBox>(TabSheet9, "CheckBoxStartTrack", "CheckBoxStartTrack");
    TabSheet9->layout()->addWidget(CheckBoxStartTrack);

    // Camera: the camera-server switch.
    CBUsePythonBridge = makeText<QCheckBox>(spSkinTabSheet7, "CBUsePythonBridge", "CBUsePythonBridge");
    spSkinTabSheet7->layout()->addWidget(CBUsePythonBridge);

    // Navigation: the second sight and the hole-search methods.
    CBUseCustomSight2 = makeText<QCheckBox>(spSkinTabSheet8, "CBUseCustomSight2", "CBUseCustomSight2");
    spSkinTabSheet8->layout()->addWidget(CBUseCustomSight2);
    pcCVMethod = addTabs(spSkinTabSheet8, "pcCVMethod");
    // The methods stand under the sight box and above the grid of sight controls, since the grid
    // is added to this page later.
    spSkinTabSheet8->layout()->addWidget(pcCVMethod);
    spSkinTabSheet18 = addPage(pcCVMethod, "spSkinTabSheet18", QString::fromUtf8("Алгоритм Хафа"));
    spSkinTabSheet19 = addPage(pcCVMethod, "spSkinTabSheet19", QString::fromUtf8("Нейронная сеть"));
    chkCVUseNeural = makeText<QCheckBox>(spSkinTabSheet19, "chkCVUseNeural", "chkCVUseNeural");
    edtCVNeuralPath = make<QLineEdit>(spSkinTabSheet19, "edtCVNeuralPath");
    btnBrowseModel = makeText<QPushButton>(spSkinTabSheet19, "btnBrowseModel", "...");
    lbCVNeuralThreshold = makeText<QLabel>(spSkinTabSheet19, "lbCVNeuralThreshold", "lbCVNeuralThreshold");
    tbCVNeuralThreshold = make<QSlider>(spSkinTabSheet19, "tbCVNeuralThreshold");
    tbCVNeuralThreshold->setOrientation(Qt::Horizontal);
    // The list type is spelled out because the five pointers have different types and could not be
    // deduced to a common one. The order is that on the page, from top to bottom.
    for (QWidget *w : std::initializer_list<QWidget *>{chkCVUseNeural, edtCVNeuralPath, btnBrowseModel,
                                                       lbCVNeuralThreshold, tbCVNeuralThreshold})
        spSkinTabSheet19->layout()->addWidget(w);

    // Communication: transport pages and the link speed test.
    PageControlProtocols = addTabs(spSkinTabSheet10, "PageControlProtocols");
    spSkinTabSheet10->layout()->addWidget(PageControlProtocols);
    TabProtocolUSBHID = addPage(PageControlProtocols, "TabProtocolUSBHID", QStringLiteral("USB HID"));
    spSkinTabSheet12 = addPage(PageControlProtocols, "spSkinTabSheet12", QStringLiteral("TCP / IP Client"));
    // These two labels get no object name, so a lookup by name, such as one for translation,
    // passes them by. The page owns them.
    TabProtocolUSBHID->layout()->addWidget(new QLabel(QStringLiteral("VID:0462"), TabProtocolUSBHID));
    TabProtocolUSBHID->layout()->addWidget(new QLabel(QStringLiteral("PID:573C"), TabProtocolUSBHID));
    CBSpeedTest = makeText<QCheckBox>(spSkinTabSheet10, "CBSpeedTest", QString::fromUtf8("Старт"));
    spSkinTabSheet10->layout()->addWidget(CBSpeedTest);

    // General: skin and language.
    spSkinButton12 = makeText<QPushButton>(spSkinTabSheet6, "spSkinButton12", QString::fromUtf8("Сменить Скин"));
    // The lambda drops the signal's checked argument. With the form given as context, Qt removes
    // the connection when the form is destroyed, so the captured pointer is not used after that.
    connect(spSkinButton12, &QPushButton::clicked, this, [this] { spSkinButton12Click(); });
    ComboBoxLang = make<QComboBox>(spSkinTabSheet6, "ComboBoxLang");
    // The position carries the meaning: index 0 is Russian and index 1 English. Changing the order
    // would change what a stored or compared index selects.
    ComboBoxLang->addItems({QString::fromUtf8("RUS - Русский"), QString::fromUtf8("ENG - Английский")});
    ComboBoxLang->setCurrentIndex(0);
    spSkinTabSheet6->layout()->addWidget(spSkinButton12);
    spSkinTabSheet6->layout()->addWidget(ComboBoxLang);
}

// Needs SplitterMain and the views of the print page to exist. The panel is split vertically into
// the camera part and a lower part with coordinates, jog, laser and data sets; like the pages, its
// frames get a layout here and their controls from the table.
void TForm1::BuildRightPanel()
{
    Panel1 = makePanel(SplitterMain, "Panel1");
    // The splitter respects this minimum while the handle is dragged, so the panel cannot become
    // narrower than 400.
    Panel1->setMinimumWidth(400);
    // The form sees the events of this panel before the panel does, in its eventFilter.
    Panel1->installEventFilter(this);
    SplitterMain->addWidget(Panel1);
    auto *panelLayout = vbox(Panel1, 2);

    SplitterRight = make<QSplitter>(Panel1, "SplitterRight");
    SplitterRight->setOrientation(Qt::Vertical);
    SplitterRight->setChildrenCollapsible(false);
    panelLayout->addWidget(SplitterRight);

    // Camera panel: view, status, lights and video controls.
    Panel9 = makePanel(SplitterRight, "Panel9");
    auto *camLayout = vbox(Panel9, 2);
    IEVCamera = make<TLayeredView>(Panel9, "IEVCamera");
    IEVCamera->setMinimumHeight(120);
    IEVCamera->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The view alone has a stretch factor in this panel, so spare height goes to the picture, and
    // the status, button and lights keep the height they need.
    camLayout->addWidget(IEVCamera, 1);
    // The camera view: the left button scrolls the frame.
    IEVCamera->SetMouseInteraction(zrm::TMouseInteraction::Scroll);
    // A double click fits the image into any of the four views.
    for (TLayeredView *v : {IEVCalibration, IEVPrinting, IEVLayers, IEVCamera})
        QObject::connect(v, &TLayeredView::DoubleClicked, v, [v] { v->Fit(); });
    auto *camStatus = make<QFrame>(Panel9, "StatusBarCamera");
    auto *camStatusLayout = new QGridLayout(camStatus);
    camStatusLayout->setContentsMargins(0, 0, 0, 0);
    camStatusLayout->setSpacing(2);
    spSkinStatusPanel1 = statusPanel(camStatus, "spSkinStatusPanel1");
    StatusPanelVideoInfo = statusPanel(camStatus, "StatusPanelVideoInfo");
    spSkinStatusPanel3 = statusPanel(camStatus, "spSkinStatusPanel3");
    // The video state and the detection state side by side, the hole-search
    // result and the instructions (the training, the untrained scale) on the whole
    // width below them. Each wraps its text onto as many lines as it takes, so
    // that it reads whole in the narrow right-hand panel, in either language.
    camStatusLayout->addWidget(spSkinStatusPanel1, 0, 0);
    camStatusLayout->addWidget(spSkinStatusPanel3, 0, 1);
    // Row 1, column 0, one row high and two columns wide, which puts it under both panels of row
    // 0.
    camStatusLayout->addWidget(StatusPanelVideoInfo, 1, 0, 1, 2);
    // Equal factors split the width in halves, so a long text in one panel does not squeeze the
    // other as it changes.
    camStatusLayout->setColumnStretch(0, 1);
    camStatusLayout->setColumnStretch(1, 1);
    for (QLabel *panel : {spSkinStatusPanel1, spSkinStatusPanel3, StatusPanelVideoInfo}) {
        // Word wrap switches TStatusPanel to QLabel's own painting, so these three are neither cut
        // nor given a tooltip; they grow in height instead.
        panel->setWordWrap(true);
        // One line high when it says nothing, as when it says a word.
        panel->setMinimumHeight(panel->fontMetrics().height() + 2 * panel->frameWidth());
    }
    camLayout->addWidget(camStatus);
    btnAddToDataset = makeText<QPushButton>(Panel9, "btnAddToDataset", QStringLiteral("+ 0"));
    camLayout->addWidget(btnAddToDataset);
    spSkinPanel12 = makePanel(Panel9, "spSkinPanel12");
    // The returned layout is not needed here, but the call is: PlaceAreaControls requires the
    // container to have a box layout when it adds the grid of light controls.
    vbox(spSkinPanel12, 2);
    camLayout->addWidget(spSkinPanel12);
    SplitterRight->addWidget(Panel9);

    // Lower part: coordinates, jog and laser, data sets.
    auto *lower = make<QWidget>(SplitterRight, "PanelLower");
    auto *lowerLayout = vbox(lower, 0);
    PanelJog = makePanel(lower, "PanelJog");
    auto *jogLayout = vbox(PanelJog, 2);
    SPCoordinates = makePanel(PanelJog, "SPCoordinates");
    SPAxesControl = makePanel(PanelJog, "SPAxesControl");
    SPLaserControl = makePanel(PanelJog, "SPLaserControl");
    // Stacks the three frames in the order of the list and gives each its own box layout, into
    // which the table's controls go later.
    for (QFrame *f : {SPCoordinates, SPAxesControl, SPLaserControl}) {
        vbox(f, 2);
        jogLayout->addWidget(f);
    }
    // The jog and laser panels keep their own height, together at the top: room
    // the pane has beyond it goes to the data-set panel when it shows, else
    // below them.
    PanelJog->setSizePolicy(PanelJog->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    lowerLayout->addWidget(PanelJog);
    PanelDS = makePanel(lower, "PanelDS");
    vbox(PanelDS, 2);
    EditUserNickDS = make<QLineEdit>(PanelDS, "EditUserNickDS");
    PanelDS->layout()->addWidget(EditUserNickDS);
    // While the data-set panel is visible its factor of 1 claims the spare height and the stretch
    // of 0 after it gets none. When the panel is hidden, the stretch is the one item left that can
    // take the room, which keeps the jog part at the top.
    lowerLayout->addWidget(PanelDS, 1);
    lowerLayout->addStretch(0);
    SplitterRight->addWidget(lower);
    // Equal factors: when the window grows, the camera part and the lower part share the gain.
    SplitterRight->setStretchFactor(0, 1);
    SplitterRight->setStretchFactor(1, 1);
}

void TForm1::BuildStatusBar()
{
    // QMainWindow creates the bar on this first call and owns it.
    auto *bar = statusBar();
    bar->setObjectName("StatusBarMain");
    SSPanel1 = statusPanel(bar, "SSPanel1", QStringLiteral("Off Line"));
    spSkinStatusPanel4 = statusPanel(bar, "spSkinStatusPanel4");
    SSPanel2 = statusPanel(bar, "SSPanel2");
    SSPanel3 = statusPanel(bar, "SSPanel3");
    StatusPanelZrmPath = statusPanel(bar, "StatusPanelZrmPath");
    // Added from left to right. The panels without a factor keep their own width; the others share
    // the rest in the ratio 1 to 1 to 2, so the path at the end has the most room before it is
    // cut.
    bar->addWidget(SSPanel1);
    bar->addWidget(spSkinStatusPanel4, 1);
    bar->addWidget(SSPanel2);
    bar->addWidget(SSPanel3, 1);
    bar->addWidget(StatusPanelZrmPath, 2);
}

// Walks the table once and gives each container a grid of four columns, filled in table order.
// Afterwards it adds filler where a page or panel would spread its controls, and parks the caption
// labels. The builders must have run, and a second call would create the controls twice.
void TForm1::PlaceAreaControls()
{
    struct Place {
        QGridLayout *grid = nullptr;
        // The next free cell, counted through the grid line by line; the row is next / 4 and the
        // column next % 4.
        int next = 0;
        // The exclusive sets of this container, by the group number of the table.
        std::map<int, QButtonGroup *> groups;
    };
    // One entry per container, kept for the whole walk, so rows for the same container need not
    // stand together in the table: TSPrintCalibration is first used among the import rows and
    // continues later in the same grid.
    std::map<QWidget *, Place> places;
    const int columns = 4;

    for (const AreaControl &c : kAreaControls) {
        // The search goes through all levels below the form, so a page nested in several tab
        // widgets is found by its name alone. The container must already exist and have a layout.
        QWidget *container = findChild<QWidget *>(QString::fromUtf8(c.container));
        Q_ASSERT(container && container->layout());
        if (!container || !container->layout())
            container = UnplacedControls;
        Place &place = places[container];
        // The grid is created with the first control of a container and added at the end of its
        // box layout, below the widgets the builders put there. The cast relies on that layout
        // being a box, as vbox makes it.
        if (!place.grid) {
            place.grid = new QGridLayout();
            place.grid->setContentsMargins(0, 0, 0, 0);
            static_cast<QBoxLayout *>(container->layout())->addLayout(place.grid);
        }
        QWidget *w = makeAreaControl(container, c);
        // A chart takes a whole line of the grid; other kinds take one cell.
        const int span = c.kind == kSurface ? columns : 1;
        // Moves a chart to the start of the next line if the current one is partly filled. On
        // TabSheet9, 18 controls come before TrackerMonitor: 18 % 4 is 2, so next goes up by 2 to
        // 20 and the chart covers row 5. If the line is still empty, nothing is skipped.
        if (span > 1 && place.next % columns != 0)
            place.next += columns - place.next % columns;
        // With next at 6 a control lands in row 1, column 2.
        place.grid->addWidget(w, place.next / columns, place.next % columns, 1, span);
        place.next += span;
        // Radio buttons with the same parent exclude one another by default, so without groups a
        // page would allow one choice in total: picking a step direction would clear the enable
        // level. The groups make each pair independent.
        if (c.kind == kRadio && c.group > 0) {
            // A reference into the map: a number seen for the first time gives a null entry, the
            // group is created and stored through the reference, and the next button with that
            // number joins it. The container owns the group.
            QButtonGroup *&group = place.groups[c.group];
            if (!group)
                group = new QButtonGroup(container);
            // The cast is right because kRadio makes a QRadioButton in makeAreaControl; the two
            // must be changed together.
            group->addButton(static_cast<QRadioButton *>(w));
        }
    }
    // The import sheet's buttons share its width evenly (its DPI edit would take the spare room).
    if (QWidget *import = findChild<QWidget *>(QStringLiteral("TSPrintImport")); import && places.count(import))
        for (int c = 0; c < columns; ++c)
            places[import].grid->setColumnStretch(c, 1);
    // Pages whose content does not grow keep it at the top.
    for (TTabSheet *sheet : findChildren<TTabSheet *>()) {
        // Sheets come from addPage, so the layout is there to use. This loop has to follow the
        // placement above, since the grids decide whether a page grows.
        QLayout *l = sheet->layout();
        bool grows = false;
        // One item that can use more height is enough, such as a nested tab widget or a grid
        // holding a chart. Such a page is left alone, so that the item and not a filler gets the
        // room.
        for (int i = 0; i < l->count(); ++i)
            grows = grows || (l->itemAt(i)->expandingDirections() & Qt::Vertical);
        if (!grows)
            static_cast<QBoxLayout *>(l)->addStretch(1);
    }
    // These are frames and not tab sheets, so the loop above does not reach them. The filler keeps
    // their controls together at the top when the frame is higher than needed.
    for (QFrame *f : {spSkinPanel12, SPCoordinates, SPAxesControl, SPLaserControl})
        static_cast<QBoxLayout *>(f->layout())->addStretch(1);

    // UnplacedControls gets its layout here. The labels remain unseen because their parent is
    // hidden; an area that wants one has to move it to a visible parent.
    auto *parked = new QVBoxLayout(UnplacedControls);
    for (const char *name : kUnplacedLabels)
        parked->addWidget(makeText<QLabel>(UnplacedControls, name, QString::fromUtf8(name)));

    // The language list after its caption, on the General page.
    zrm::PlaceGrid(spSkinTabSheet6, {{"spSkinLabel80", 0, 0}, {"ComboBoxLang", 0, 1}}, 1)->setColumnStretch(2, 1);
}

// Creates the timers from one table and stores each in its member of the form. Nothing is
// connected to their timeouts here, so one that is already running has no effect until some code
// connects to it.
void TForm1::CreateTimers()
{
    struct TimerSpec {
        // The address of the form's member, so that the loop can store the new timer in it. Until
        // CreateTimers has run, code must not use these members.
        QTimer **field;
        const char *name;
        // In milliseconds: 10 means up to a hundred timeouts a second, 1000 means one.
        int interval;
        // True starts the timer as soon as it is created; false leaves it idle with its interval
        // set, ready for a plain start().
        bool running;
    };
    // Intervals below 10 ms run at 10 ms: the period the system's timers keep reliably.
    const TimerSpec timers[] = {
        {&TimUdateDataHID, "TimUdateDataHID", 10, false}, // started when the controller comes on line
        {&TimerSeppedTest, "TimerSeppedTest", 1000, true},
        {&TimerCamUpdate, "TimerCamUpdate", 1000, false},
        {&TimerFlashLazer, "TimerFlashLazer", 500, false},
        {&TimerPrintInfoUpdate, "TimerPrintInfoUpdate", 100, false},
        {&TimerMuveUP, "TimerMuveUP", 10, false},
        {&TimerMuveDOWN, "TimerMuveDOWN", 10, false},
        {&TimerMuveLEFT, "TimerMuveLEFT", 10, false},
        {&TimerMuveRIGHT, "TimerMuveRIGHT", 10, false},
        {&TimerTraining, "TimerTraining", 100, true},
        {&TimerLedIndicator, "TimerLedIndicator", 150, true},
        {&TimerHoleAI, "TimerHoleAI", 1000, false},
        {&BridgeRetryTimer, "BridgeRetryTimer", 1000, false},
    };
    for (const TimerSpec &t : timers) {
        // The form is the parent, so the timers are deleted with it and need no cleanup of their
        // own.
        auto *timer = new QTimer(this);
        timer->setObjectName(QString::fromUtf8(t.name));
        timer->setInterval(t.interval);
        // Starting before the member is assigned does no harm: a timeout is delivered from the
        // event loop and so cannot arrive while this loop is running.
        if (t.running)
            timer->start();
        *t.field = timer;
    }
}
