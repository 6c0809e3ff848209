/*
 * Connects the window's print controls to a TPrintJob and serves as the port through which the job
 * reaches the link, the sliders, the clock and the log. Clicks go down as Start and RequestStop,
 * and the job answers through JobStarting, JobEnding and JobEnded, which lock and unlock the
 * controls. In between, a timer tick fetches the job's figures, moves the progress bar and redraws
 * the fill from that bar. FPrintOverlayVisible marks the fill of a running job and
 * FPrintHasOverlay a fill that may still be redrawn after it. Controls are looked up by name, and
 * a missing one is skipped or replaced by a default value.
 */
#include "Unit1PrintJob.h"

#include "AxisScales.h"
#include "Format.h"
#include "JogModel.h"
#include "LaserControl.h"
#include "MachineControls.h"
#include "MachineLink.h"
#include "McuCommands.h"
#include "Round.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit1Link.h"
#include "Unit1PrintImage.h"
#include "Unit1Settings.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace zrm
{

namespace
{

// The fill colours offered by clbPrintVisColor.
const QColor kFillColors[] = {Qt::blue,  Qt::red,  Qt::green,    Qt::yellow,    Qt::cyan,    Qt::magenta,
                              Qt::black, Qt::gray, Qt::darkBlue, Qt::darkGreen, Qt::darkRed, Qt::white};

// The controls a job leaves alone: the motion and laser controls.
constexpr const char *kJogButtons[] = {"ButtonMuveUP", "ButtonMuveLEFT", "ButtonMuveRIGHT", "ButtonMuveDOWN"};

// The colour itself is stored as the item's data, which selectColor and FillColor read back; the
// hex text is only for display. Returns the index of the new item.
int addColorItem(QComboBox *box, const QColor &color)
{
    QPixmap swatch(16, 12);
    swatch.fill(color);
    {
        // The inner scope ends the painter before the pixmap is turned into an icon.
        QPainter p(&swatch);
        p.setPen(Qt::darkGray);
        // A one-pixel outline covers one pixel more than the rectangle's size, so 15 by 11 frames
        // the whole 16 by 12 swatch.
        p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    box->addItem(QIcon(swatch), color.name(QColor::HexRgb).toUpper(), color);
    return box->count() - 1;
}

void selectColor(QComboBox *box, const QColor &color)
{
    // Compared by rgb(), which leaves out the alpha. A colour that is not in the list is appended
    // once, and loading the same value again finds that item.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).value<QColor>().rgb() == color.rgb()) {
            box->setCurrentIndex(i);
            return;
        }
    box->setCurrentIndex(addColorItem(box, color));
}

} // namespace

QColor ColorFromTColor(int value)
{
    // Unsigned, so that a negative setting shifts without sign bits. For example 33023 is
    // 0x0080FF: red 255, green 128, blue 0. The top byte is ignored.
    const auto v = std::uint32_t(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int TColorFromColor(const QColor &color)
{
    // The inverse of ColorFromTColor. Alpha is dropped here, since the opacity has its own key,
    // Prn_FillAlpha.
    return int(std::uint32_t(color.red()) | std::uint32_t(color.green()) << 8 |
               std::uint32_t(color.blue()) << 16);
}

TPrintJobArea::TPrintJobArea(TForm1 &form, TMarkerSet &markers, std::shared_ptr<TPrintJob> job)
    : m_form(form), m_markers(markers), m_job(std::move(job))
{
    // Runs before the port is handed over, because Now() reads this clock.
    m_clock.start();
    if (!m_job)
        m_job = std::make_shared<TPrintJob>();
    // From here on the job holds a plain pointer to this object, which the destructor takes back.
    m_job->SetPort(this);
    TForm1 *f = &form;
    m_job->OnPositionsInfo = [f] { f->Hooks().print->UpdatePositionsInfo(*f); };
    // Has to come before bindSettings, which relies on the alpha range and the filled colour list.
    bindControls();
    bindSettings();
    UpdatePrintVisual();
    // The job's times before the first job: nothing elapsed, nothing to estimate.
    if (auto *elapsed = form.Control<QLabel>(QStringLiteral("spSkinLabel36")))
        elapsed->setText(QStringLiteral("00:00:00"));
    if (auto *remaining = form.Control<QLabel>(QStringLiteral("spSkinLabel75")))
        remaining->setText(QStringLiteral("--:--:--"));
}

TPrintJobArea::~TPrintJobArea()
{
    // The job is shared and may outlive this area, so both ways back into the window are cut here.
    m_job->OnPositionsInfo = nullptr;
    m_job->SetPort(nullptr);
}

void TPrintJobArea::bindControls()
{
    if (auto *start = m_form.Control<QPushButton>(QStringLiteral("ButtonPrintSart")))
        connect(start, &QPushButton::clicked, this, [this] { ButtonPrintSartClick(); });
    if (auto *stop = m_form.Control<QPushButton>(QStringLiteral("ButtonPrintStop")))
        connect(stop, &QPushButton::clicked, this, [this] { ButtonPrintStopClick(); });
    if (m_form.TimerPrintInfoUpdate)
        connect(m_form.TimerPrintInfoUpdate, &QTimer::timeout, this, [this] { TimerPrintInfoUpdateTimer(); });
    if (auto *fill = m_form.Control<QAbstractButton>(QStringLiteral("cbPrintVisFill")))
        connect(fill, &QAbstractButton::clicked, this, [this] { UpdatePrintVisual(); });
    if (auto *alpha = m_form.Control<QAbstractSlider>(QStringLiteral("tbPrintVisAlpha"))) {
        alpha->setRange(0, 255);
        connect(alpha, &QAbstractSlider::valueChanged, this, [this] { UpdatePrintVisual(); });
    }
    if (auto *color = m_form.Control<QComboBox>(QStringLiteral("clbPrintVisColor"))) {
        // Keeps the box silent while it is emptied and refilled; the blocker lasts until the end
        // of this block.
        const QSignalBlocker block(color);
        color->clear();
        for (const QColor &c : kFillColors)
            addColorItem(color, c);
        color->setCurrentIndex(0); // blue, as in the form
        connect(color, &QComboBox::currentIndexChanged, this, [this] { UpdatePrintVisual(); });
    }
}

void TPrintJobArea::bindSettings()
{
    TSettingsBinding *settings = SettingsBindingOf(m_form);
    if (!settings)
        return;
    // The alpha bar has its range now, so its stored value survives the load.
    settings->BindControl(QStringLiteral("Prn_FillAlpha"));
    settings->BindControl(QStringLiteral("Prn_FillEnabled"));
    // A colour value, not the item index of the box.
    TForm1 *f = &m_form;
    settings->Bindings().BindKey(
        QStringLiteral("Prn_FillColor"),
        [f](const TSettingsValues &v, bool detached) {
            auto *box = f->Control<QComboBox>(QStringLiteral("clbPrintVisColor"));
            if (!box)
                return;
            // Held by pointer because it is needed only for a detached load, yet has to last past
            // selectColor. With signals blocked, such a load changes the selection without running
            // UpdatePrintVisual.
            std::unique_ptr<QSignalBlocker> block;
            if (detached)
                block = std::make_unique<QSignalBlocker>(box);
            selectColor(box, ColorFromTColor(v.Integer(QStringLiteral("Prn_FillColor"))));
        },
        [this](TSettingsValues &v) {
            // Without the box this stores blue, the fallback of FillColor.
            v.SetInteger(QStringLiteral("Prn_FillColor"), TColorFromColor(FillColor()));
        });
}

QColor TPrintJobArea::FillColor() const
{
    const auto *box = m_form.Control<QComboBox>(QStringLiteral("clbPrintVisColor"));
    if (!box || box->currentIndex() < 0)
        return QColor(Qt::blue);
    return box->currentData().value<QColor>();
}

int TPrintJobArea::position(const char *name) const
{
    const auto *bar = m_form.Control<QAbstractSlider>(QString::fromLatin1(name));
    // A missing slider reads as 0, so callers cannot tell it from one that stands at 0.
    return bar ? bar->value() : 0;
}

void TPrintJobArea::setEnabled(const char *name, bool enabled)
{
    if (auto *w = m_form.Control<QWidget>(QString::fromLatin1(name)))
        w->setEnabled(enabled);
}

// --- buttons -----------------------------------------------------------------------

void TPrintJobArea::ButtonPrintSartClick()
{
    TLayerModel &layers = m_form.IEVPrinting->Layers();
    layers.SetCurrent(0);
    // The values are read once, at the click. Laser power and speed can also be read afresh during
    // the job through LaserPwm and SpeedWord of the port.
    TPrintStartSettings s;
    s.laserPwm = LaserPwm();
    // The run-up comes from a different slider depending on the X motor: the acceleration bar for
    // a stepper, TrackBarIdentX otherwise.
    s.runUp = XMotorMode.ModeID == kXModeStepper ? position("TrackBarAccelX") : position("TrackBarIdentX");
    s.powerLimit = position("TrackBarMaxPowerTR");
    s.speedWord = SpeedWord();
    s.kp = position("TrackBarSetKP");
    s.ki = position("TrackBarSetKI");
    m_job->Start(layers.Layer(0).Image, m_markers, s);
}

void TPrintJobArea::ButtonPrintStopClick()
{
    // Greyed only when the job accepts the request. StopAvailable or JobEnded enables the button
    // again.
    if (m_job->RequestStop())
        setEnabled("ButtonPrintStop", false);
}

void TPrintJobArea::FormClosing()
{
    m_job->FormClosing();
}

void TPrintJobArea::CreateImagePrinter()
{
    m_job->CreateImagePrinter(m_form.IEVPrinting->Layers().Layer(0).Image);
}

void TPrintJobArea::FreeImagePrinter()
{
    m_job->FreeImagePrinter();
}

// --- job display ---------------------------------------------------------------------

void TPrintJobArea::TimerPrintInfoUpdateTimer()
{
    QProgressBar *progress = m_form.Control<QProgressBar>(QStringLiteral("ProgressBarPrintProgress"));
    // The bar's maximum is the row count that JobStarting gave it, so the job receives its total
    // from there, or 0 without a bar.
    const TPrintJobInfo info = m_job->Tick(progress ? progress->maximum() : 0);
    if (m_form.SSPanel3)
        m_form.SSPanel3->setText(Format(Text(QStringLiteral("AvgSpeed_f_mm_s")), {info.averageSpeed}));
    // Set before the overlay is drawn, because DrawPrintProgressOverlay takes its row count from
    // this bar. The clamp matters: QProgressBar ignores a value outside its range and would keep
    // the old one.
    if (progress)
        progress->setValue(std::clamp(info.currentRow, progress->minimum(), progress->maximum()));
    if (m_form.FPrintOverlayVisible)
        DrawPrintProgressOverlay();
    m_form.IEVPrinting->Update();
    if (m_form.ProgressBarFIFOBuffer)
        m_form.ProgressBarFIFOBuffer->setValue(std::clamp(info.fifo, 0, kPrintFifoMax));
    if (m_form.ProgressBarFIFOPosY)
        m_form.ProgressBarFIFOPosY->setValue(std::clamp(info.rowQueue, 0, kPrintRowQueueMax));
    m_form.Hooks().print->UpdatePositionsInfo(m_form);
    // Outside a job the two time labels keep their last text.
    if (!info.printing)
        return;
    if (auto *elapsed = m_form.Control<QLabel>(QStringLiteral("spSkinLabel36")))
        elapsed->setText(info.elapsed);
    if (auto *remaining = m_form.Control<QLabel>(QStringLiteral("spSkinLabel75")))
        remaining->setText(info.remaining);
}

// --- progress fill --------------------------------------------------------------------

void TPrintJobArea::DrawPrintProgressOverlay()
{
    // The first flag covers a running job, the second a band left by a finished one, which still
    // follows changes of colour and opacity.
    if (!m_form.FPrintOverlayVisible && !m_form.FPrintHasOverlay)
        return;
    TLayerModel &layers = m_form.IEVPrinting->Layers();
    const auto *fill = m_form.Control<QAbstractButton>(QStringLiteral("cbPrintVisFill"));
    if (!fill || !fill->isChecked()) {
        // The layer is only hidden, not emptied. FPrintHasOverlay stays as it is, so ticking the
        // box again can show the band.
        if (layers.Count() > 3)
            layers.SetVisible(3, false);
        m_form.IEVPrinting->Update();
        return;
    }
    if (layers.Count() <= 3)
        EnsurePrintLayersExist(m_form);
    // Asked again after the layers were added, so that index 3 below is known to exist.
    if (layers.Count() < 4)
        return;
    const auto *progress = m_form.Control<QProgressBar>(QStringLiteral("ProgressBarPrintProgress"));
    const int rows = progress ? progress->value() : 0;
    // With no row printed there is no band to make.
    if (rows <= 0)
        return;
    // Remembered and restored below, so that drawing the band does not change which layer is
    // selected.
    const int current = layers.Current();
    const TLayer &base = layers.Layer(0);
    QColor color = FillColor();
    color.setAlpha(std::clamp(position("tbPrintVisAlpha"), 0, 255));
    // The band is worked out anew from the image size and the row count on each call, not
    // extended, so a repeated call or a new colour does not stack one fill on another.
    layers.SetItems(3, {TOverlayItem::MakeBand(PrintProgressBand(base.Width, base.Height, rows), color)});
    layers.SetVisible(3, true);
    m_form.FPrintHasOverlay = true;
    layers.SetCurrent(current);
    m_form.IEVPrinting->Update();
}

void TPrintJobArea::UpdatePrintVisual()
{
    // The label shows the alpha as a share of 255: a slider at 128 gives 50.2, shown as 50%.
    if (auto *percent = m_form.Control<QLabel>(QStringLiteral("lblPrintVisPercent")))
        percent->setText(QString::number(Round(position("tbPrintVisAlpha") * 100.0 / 255.0)) +
                         QLatin1Char('%'));
    // The constructor and the slider signals can come here before a print image exists; then only
    // the label is updated.
    if (!m_form.IEVPrinting->Layers().Layer(0).Image.isNull())
        DrawPrintProgressOverlay();
}

// --- carriage cursor ------------------------------------------------------------------

void TPrintJobArea::OnCarriageMove(int physicalX, int physicalY)
{
    // The cursor follows only moves made by the user, and only while the editing page is shown.
    if (!CarriageMovedByUser || !m_form.PCTabsPrint ||
        m_form.PCTabsPrint->currentWidget() != m_form.TSPrintEditing)
        return;
    TLayeredView *view = m_form.IEVPrinting;
    // The carriage position is turned into image coordinates through the marker set, where
    // DrawCursors can then find it.
    m_markers.Current.X = m_markers.GetBitmapX(physicalX);
    m_markers.Current.Y = m_markers.GetBitmapY(physicalY);
    m_markers.CursorCurrentEnabled = true;
    m_form.Hooks().print->DrawCursors(m_form, view);
    view->Update();
    // While the view has the focus, the cursor is redrawn but the view is not scrolled under the
    // operator.
    if (view->hasFocus())
        return;
    const double zoom = view->Zoom();
    if (zoom > 1.0) {
        const QSize client = view->viewport()->size();
        const double height = view->Layers().Layer(0).Image.height();
        // Half the window, in image pixels, is taken off so that the carriage ends up in the
        // middle. At zoom 2 in a window 800 wide, X 1000 gives 1000 - 400 / 2 = 800, and 800 to
        // 1200 is visible. Y counts from the bottom edge, so it is first turned over: height 3000,
        // Y 500 and a window 600 high give 3000 - 500 - 150 = 2350.
        view->ScrollTo(QPointF(m_markers.Current.X - client.width() / 2 / zoom,
                               height - m_markers.Current.Y - client.height() / 2 / zoom));
    }
}

// --- the port -------------------------------------------------------------------------

TReportBuffers *TPrintJobArea::Buffers()
{
    TMachineLink *link = m_form.MachineLink();
    // Null while the form has no link, so the caller has to check it.
    return link ? &link->ReportBuffers : nullptr;
}

bool TPrintJobArea::Send(const TMcuReport &report)
{
    return m_form.WriteHID(report);
}

bool TPrintJobArea::Online()
{
    TMachineLink *link = m_form.MachineLink();
    return link && link->ControllerOnline();
}

void TPrintJobArea::SendLaserOff()
{
    TMachineLink *link = m_form.MachineLink();
    if (!link)
        return;
    // Through the guard: a laser-off that cannot go out now goes once the
    // controller is back and identified.
    if (TLinkJogBinding *binding = LinkJogBindingOf(m_form))
        if (TLaserControl *laser = binding->Laser()) {
            laser->SendSetLaser(*link, 0);
            return;
        }
    // Reached only when there is no jog binding or it has no laser control: the report with power
    // 0 is filled and sent directly over the link.
    TMcuReport &r = link->ReportBuffers[Cmd::SET_LASER];
    r.PutI16(SetLaser::Pwm, 0);
    r.SetCommand(Cmd::SET_LASER);
    link->WriteHID(r);
}

void TPrintJobArea::LaserOnForPrint()
{
    if (TLinkJogBinding *binding = LinkJogBindingOf(m_form))
        if (TLaserControl *laser = binding->Laser()) {
            laser->EndForPrint();
            laser->NoteLaserOn();
        }
}

int TPrintJobArea::SpeedWord()
{
    // Worked out from the slider at each call, so a slider moved during the job counts from the
    // next call on.
    return TrackBarSpeedValue(
        TrackBarStateOf(m_form.Control<QAbstractSlider>(QStringLiteral("TrackBarPrintSpeed"))), StepsPerMmX);
}

int TPrintJobArea::LaserPwm()
{
    const auto *expo = m_form.Control<QAbstractButton>(QStringLiteral("CheckBoxExpoLaser"));
    // A missing check box counts as not checked.
    return CalcLaserPWM(position("TrackBarPrintLaserPower"), expo && expo->isChecked());
}

double TPrintJobArea::Now()
{
    // Never 0: the rate estimate takes 0 as "no sample yet".
    return 1.0 + double(m_clock.nsecsElapsed()) / 1e9;
}

void TPrintJobArea::After(int ms, std::function<void()> fn)
{
    // With this object as the context, a call still pending when the area is destroyed is dropped.
    QTimer::singleShot(ms, this, std::move(fn));
}

QString TPrintJobArea::Text(const QString &key)
{
    return m_form.GetTextOrDefault(key);
}

void TPrintJobArea::ShowLog()
{
    m_form.Hooks().dialogs->ShowLogWindow(m_form);
}

void TPrintJobArea::Log(const QString &line)
{
    m_form.Hooks().dialogs->PrintText(m_form, line);
}

void TPrintJobArea::SetLogCloseEnabled(bool enabled)
{
    m_form.Hooks().dialogs->SetLogCloseEnabled(m_form, enabled);
}

void TPrintJobArea::JobStarting(int rows)
{
    // The panel says so also when no camera ran.
    TVisionHooks &vision = *m_form.Hooks().vision;
    const QString printing = Text(QStringLiteral("Camera_Printing"));
    if (!vision.PauseCamera(m_form, printing))
        vision.SetVideoCameraOverlay(m_form, false, printing);
    setEnabled("CBVideoStartStop", false);
    for (const char *name : {"ButtonResetXY", "ButtonGotoXY0", "ButtonGeneratePrintImage", "SPCoordinates",
                             "SPAxesControl", "SPLaserControl"})
        setEnabled(name, false);
    for (const char *name : kJogButtons)
        setEnabled(name, false);
    setEnabled("ButtonPrintStop", true);
    // Has to stay ahead of the line that sets FPrintOverlayVisible below, because it clears that
    // flag.
    ClearPrintProgressOverlay(m_form);
    auto *progress = m_form.Control<QProgressBar>(QStringLiteral("ProgressBarPrintProgress"));
    if (progress) {
        // Zeroed before the maximum changes, since QProgressBar resets a value that falls outside
        // the new range. The maximum is at least 1 because a range of 0 to 0 would show the busy
        // animation.
        progress->setValue(0);
        progress->setMaximum(std::max(1, rows));
        progress->setValue(0);
    }
    m_form.IsPrinting = true;
    m_form.FPrintOverlayVisible = true;
    // Held, not only stopped: a tuning upload that ends during the job must not
    // start the poll again.
    if (TMachineLink *link = m_form.MachineLink())
        link->PollGate().Hold(TPollHold::Printing);
    if (m_form.TimerPrintInfoUpdate)
        m_form.TimerPrintInfoUpdate->start();
    if (auto *elapsed = m_form.Control<QLabel>(QStringLiteral("spSkinLabel36")))
        elapsed->setText(QStringLiteral("00:00:00"));
}

// Has to run before JobEnded, which clears FPrintOverlayVisible: the final tick draws the band
// only while that flag is set.
void TPrintJobArea::JobEnding()
{
    // The last state of the job: its progress and band as it ended.
    TimerPrintInfoUpdateTimer();
    // A camera that was off waits for the operator again.
    TVisionHooks &vision = *m_form.Hooks().vision;
    if (!vision.ResumeCamera(m_form))
        vision.SetVideoCameraOverlay(m_form, false, Text(QStringLiteral("Cam_Ready_press_start")));
    setEnabled("CBVideoStartStop", true);
}

void TPrintJobArea::JobEnded(bool online, const QString &elapsed)
{
    for (const char *name : {"ButtonResetXY", "ButtonGotoXY0", "ButtonGeneratePrintImage", "ButtonPrintStop"})
        setEnabled(name, true);
    // With the controller offline, the motion and laser controls stay disabled; this method
    // enables them only for a controller that is there.
    if (online) {
        for (const char *name : kJogButtons)
            setEnabled(name, true);
        for (const char *name : {"SPCoordinates", "SPAxesControl", "SPLaserControl"})
            setEnabled(name, true);
    }
    if (m_form.TimerPrintInfoUpdate)
        m_form.TimerPrintInfoUpdate->stop();
    // Gives back the hold taken in JobStarting. A path that skipped this would leave the poll held
    // after the job.
    if (TMachineLink *link = m_form.MachineLink())
        link->PollGate().Release(TPollHold::Printing);
    if (m_form.ProgressBarFIFOBuffer)
        m_form.ProgressBarFIFOBuffer->setValue(0);
    if (m_form.ProgressBarFIFOPosY)
        m_form.ProgressBarFIFOPosY->setValue(0);
    m_form.IsPrinting = false;
    m_form.FPrintOverlayVisible = false;
    const auto *progress = m_form.Control<QProgressBar>(QStringLiteral("ProgressBarPrintProgress"));
    // A job that printed at least one row leaves its band in place, and UpdatePrintVisual can
    // still recolour it. One that ended at row 0 leaves nothing to redraw.
    m_form.FPrintHasOverlay = progress && progress->value() > 0;
    if (auto *label = m_form.Control<QLabel>(QStringLiteral("spSkinLabel36")))
        label->setText(elapsed);
}

void TPrintJobArea::StopAvailable()
{
    // Undoes the greying in ButtonPrintStopClick, so that Stop can be pressed again.
    setEnabled("ButtonPrintStop", true);
}

} // namespace zrm
