/*
 * Turns the operator's clicks and slider moves into SET_LASER sends and keeps the labels in step.
 * Bind has to run first: it fills the controls, connects them and hooks the laser control's two
 * callbacks. A continuous laser-on is one send, while a timed one runs through timedLaserOn, which
 * holds the poll, sends, and starts the timer once the link has answered; TimerFlashLazerTimer
 * then switches off and frees the poll. m_pulse ties these steps together, since raising it makes
 * a timer start still pending for an older pulse void. Controls are looked up by name at each use,
 * and a missing one falls back to a default.
 */
#include "LaserPanel.h"

#include "Format.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>

namespace zrm
{

namespace
{

constexpr const char *kBars[] = {"TrackBarLazerPower", "TBarLight1", "TBarLight2"};

// The items as the window is designed; the translation table replaces the texts
// of the on-time box for the language in use.
void fillCombo(QComboBox *combo, const QStringList &items)
{
    // A box that already has the right number of items is left alone, with its texts and its
    // selection. Otherwise the signals stay blocked, so refilling does not look like a choice made
    // by the user.
    if (!combo || combo->count() == items.size())
        return;
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(0);
}

} // namespace

const QStringList &TLaserPanel::BarNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const char *b : kBars)
            n << QString::fromLatin1(b);
        return n;
    }();
    return names;
}

TLaserPanel::TLaserPanel(QWidget *root, TMachineLink &link, TLaserControl &laser, QObject *parent)
    : QObject(parent), m_root(root), m_link(link), m_laser(laser)
{
}

TLaserPanel::~TLaserPanel()
{
    // Both callbacks capture this panel, while the laser control is only referenced and may live
    // on. Clearing them keeps it from calling into a destroyed panel.
    m_laser.OnControllerOffline = nullptr;
    m_laser.OnEndForPrint = nullptr;
}

template <class T> T *TLaserPanel::get(const char *name) const
{
    return m_root ? m_root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

int TLaserPanel::itemOf(const char *combo) const
{
    const QComboBox *c = get<QComboBox>(combo);
    // A missing box reads as item 0, the same as its first entry. A box without a selection gives
    // -1.
    return c ? c->currentIndex() : 0;
}

void TLaserPanel::Bind()
{
    if (m_bound || !m_root)
        return;
    m_bound = true;

    QStringList freqs;
    for (const TLaserFrequency &f : LaserFrequencyTable())
        freqs << QString::fromLatin1(f.caption);
    fillCombo(get<QComboBox>("CBoxLazerLightFreq"), freqs);
    fillCombo(get<QComboBox>("CBoxFlash"),
              {QString::fromUtf8("Постоянно"), QStringLiteral("1 s"), QStringLiteral("500 ms"),
               QStringLiteral("100 ms"), QStringLiteral("10 ms")});
    fillCombo(get<QComboBox>("CBoxFlashLazer"),
              {QStringLiteral("500 ms"), QStringLiteral("200 ms"), QStringLiteral("100 ms"),
               QStringLiteral("50 ms"), QStringLiteral("25 ms")});
    // Ranges are set before the sliders are connected, so clamping a value calls no handler. They
    // must also precede the stored values: a Qt slider ends at 99 by default and would cut a
    // stored 100 down to 99.
    for (const char *name : kBars)
        if (QAbstractSlider *bar = get<QAbstractSlider>(name))
            bar->setRange(0, 100);

    m_timer = get<QTimer>("TimerFlashLazer");
    // A timer already present under the window is used if it has this name; otherwise one is made
    // that the window owns. It is not made single-shot here, so the handlers must stop it
    // themselves.
    if (!m_timer) {
        m_timer = new QTimer(m_root);
        m_timer->setObjectName(QStringLiteral("TimerFlashLazer"));
    }
    m_timer->stop();
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { TimerFlashLazerTimer(); });

    // Uses clicked, which setChecked does not emit. Code can therefore change a box without
    // running its handler, and clearEnableBox has to emit the signal on its own.
    auto onClick = [this](const char *name, void (TLaserPanel::*handler)()) {
        if (QAbstractButton *b = get<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    onClick("CheckBoxEnableLazer", &TLaserPanel::CheckBoxEnableLazerClick);
    onClick("ButtonFlashLazer", &TLaserPanel::ButtonFlashLazerClick);
    onClick("CheckBoxExpoLaser", &TLaserPanel::CheckBoxExpoLaserClick);
    onClick("CBoxEnableLight1", &TLaserPanel::TBarLightChange);
    onClick("CBoxEnableLight2", &TLaserPanel::TBarLightChange);

    // Uses valueChanged, which also fires when a value is set by code, so loading the settings
    // refreshes the labels.
    auto onSlider = [this](const char *name, void (TLaserPanel::*handler)()) {
        if (QAbstractSlider *bar = get<QAbstractSlider>(name))
            connect(bar, &QAbstractSlider::valueChanged, this, [this, handler] { (this->*handler)(); });
    };
    onSlider("TrackBarLazerPower", &TLaserPanel::TrackBarLazerPowerChange);
    onSlider("TBarLight1", &TLaserPanel::TBarLightChange);
    onSlider("TBarLight2", &TLaserPanel::TBarLightChange);

    // activated fires on a user's choice, even of the item already selected, but not on
    // setCurrentIndex. Restoring a stored item therefore does not run these handlers.
    if (QComboBox *flash = get<QComboBox>("CBoxFlash"))
        connect(flash, &QComboBox::activated, this, [this] { CBoxFlashChange(); });
    if (QComboBox *freq = get<QComboBox>("CBoxLazerLightFreq")) {
        connect(freq, &QComboBox::activated, this, [this] { CBoxLazerLightFreqChange(); });
        // The list's pop-up shows however it is opened (mouse, F4, Alt+Down).
        if (QWidget *popup = freq->view() ? freq->view()->window() : nullptr) {
            m_freqPopup = popup;
            popup->installEventFilter(this);
        }
    }

    m_laser.OnControllerOffline = [this] { controllerOffline(); };
    m_laser.OnEndForPrint = [this] { endForPrint(); };

    // The box never comes up checked: nothing has switched the laser on.
    if (QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer")) {
        const QSignalBlocker block(box);
        box->setChecked(false);
    }
    // Called once by hand, because the labels would otherwise show nothing current until a slider
    // first moves. The enable box was cleared just above, so this sends no laser-on.
    TrackBarLazerPowerChange();
    TBarLightChange();
}

bool TLaserPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event is passed on, so the list still opens.
    if (watched == m_freqPopup && event->type() == QEvent::Show)
        CBoxLazerLightFreqChange();
    return QObject::eventFilter(watched, event);
}

int TLaserPanel::PowerPwm() const
{
    const QAbstractSlider *bar = get<QAbstractSlider>("TrackBarLazerPower");
    const QAbstractButton *expo = get<QAbstractButton>("CheckBoxExpoLaser");
    return CalcLaserPWM(bar ? bar->value() : 0, expo && expo->isChecked());
}

std::int32_t TLaserPanel::FrequencyHz() const
{
    return LaserFrequencyOfItem(itemOf("CBoxLazerLightFreq"));
}

void TLaserPanel::CheckBoxEnableLazerClick()
{
    const QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer");
    if (box && box->isChecked()) {
        // Item 0 is the continuous mode and stays on until switched off. Items from 1 up are
        // looked up as a duration, so "500 ms" at index 2 becomes a timed pulse.
        const int item = itemOf("CBoxFlash");
        if (item > 0)
            timedLaserOn(DurationOfItem(FlashModeDurations(), item));
        else
            m_laser.SendSetLaser(m_link, PowerPwm(), FrequencyHz());
    } else {
        // A timed pulse still running is not cancelled here. Its timer fires later, sends one more
        // laser-off and releases the poll hold.
        m_laser.SendSetLaser(m_link, 0, FrequencyHz());
    }
}

void TLaserPanel::TimerFlashLazerTimer()
{
    ++m_pulse;
    if (m_timer)
        m_timer->stop();
    // Sent directly, because a test flash does not need the enable box and clearEnableBox sends
    // nothing if the box is missing. If it exists, its handler sends a second laser-off, still
    // before the hold is released.
    m_laser.SendSetLaser(m_link, 0);
    clearEnableBox();
    // The poll runs on, except while something else holds it (a print job).
    m_link.PollGate().Release(TPollHold::LaserPulse);
    m_link.PollGate().On();
}

void TLaserPanel::ButtonFlashLazerClick()
{
    timedLaserOn(DurationOfItem(FlashTestDurations(), itemOf("CBoxFlashLazer")));
}

void TLaserPanel::timedLaserOn(int ms)
{
    // Nothing goes out between the laser-on and its laser-off: the poll waits.
    m_link.PollGate().Hold(TPollHold::LaserPulse);
    // An earlier pulse's timer must not fire into this one and cut it short.
    if (m_timer)
        m_timer->stop();
    m_laser.SendSetLaser(m_link, PowerPwm(), FrequencyHz());
    // The time runs from when the controller takes the laser-on: once it has
    // answered what was sent before it.
    const std::uint64_t pulse = ++m_pulse;
    // The callback may run after the panel is gone, hence the weak pointer. If a second flash
    // follows before the answer, m_pulse goes from 1 to 2: the callback holding 1 does nothing and
    // the one holding 2 starts the timer.
    const QPointer<TLaserPanel> self(this);
    m_link.WhenAnswered([self, pulse, ms] {
        if (self && self->m_pulse == pulse && self->m_timer)
            self->m_timer->start(ms);
    });
}

void TLaserPanel::TrackBarLazerPowerChange()
{
    const int pwm = PowerPwm();
    const QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer");
    // Only a continuous laser-on follows the slider live. Moving it during a timed pulse changes
    // just the label, and the new power applies from the next laser-on.
    if (itemOf("CBoxFlash") == 0 && box && box->isChecked())
        m_laser.SendSetLaser(m_link, pwm, FrequencyHz());
    if (QLabel *label = get<QLabel>("LLazerPower"))
        label->setText(LaserPowerText(pwm));
}

void TLaserPanel::CBoxFlashChange()
{
    clearEnableBox();
}

void TLaserPanel::CBoxLazerLightFreqChange()
{
    clearEnableBox();
}

void TLaserPanel::CheckBoxExpoLaserClick()
{
    TrackBarLazerPowerChange();
}

void TLaserPanel::TBarLightChange()
{
    const struct {
        const char *bar;
        const char *label;
    } lights[] = {{"TBarLight1", "LLight1"}, {"TBarLight2", "LLight2"}};
    // Both labels are rewritten whichever light changed, and nothing is sent. With the 0..100
    // range the bar's value is the percentage itself, so 40 reads 40%.
    for (const auto &l : lights) {
        const QAbstractSlider *bar = get<QAbstractSlider>(l.bar);
        if (QLabel *label = get<QLabel>(l.label))
            label->setText(Format(QStringLiteral("%d%%"), {bar ? bar->value() : 0}));
    }
}

void TLaserPanel::clearEnableBox()
{
    QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer");
    if (!box)
        return;
    box->setChecked(false);
    // Emitted even if the box was already unchecked, so a laser-off goes out during a test flash
    // too, when the box may never have been checked.
    emit box->clicked(false);
}

void TLaserPanel::controllerOffline()
{
    // A timer start still waiting for an answer now finds another number and is dropped.
    ++m_pulse;
    if (m_timer)
        m_timer->stop();
    if (QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer")) {
        const QSignalBlocker block(box);
        box->setChecked(false);
    }
}

void TLaserPanel::endForPrint()
{
    QAbstractButton *box = get<QAbstractButton>("CheckBoxEnableLazer");
    // Has to be worked out first, since the lines below erase everything it looks at. The hold
    // covers the gap in which the laser-on is sent but its timer has not started. If none of the
    // three applies, no laser-off is sent.
    const bool on = (m_timer && m_timer->isActive()) || (box && box->isChecked()) ||
                    m_link.PollGate().Held(TPollHold::LaserPulse);
    ++m_pulse;
    if (m_timer)
        m_timer->stop();
    m_link.PollGate().Release(TPollHold::LaserPulse);
    if (box) {
        const QSignalBlocker block(box);
        box->setChecked(false);
    }
    if (on)
        m_laser.SendSetLaser(m_link, 0, FrequencyHz());
}

} // namespace zrm
