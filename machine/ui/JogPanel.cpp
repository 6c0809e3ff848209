/*
 * Turns the window's jog buttons, step bars, offset edits and command buttons into key events for
 * the jog model and reports for the link. Bind looks the controls up by name and connects them;
 * the handlers look them up again on use, so a missing control is skipped or replaced by a
 * default. A held button travels from ButtonMouseDown through its repeat timer to JogKeyDown, and
 * ReleaseAll ends such holds. Position commands first fill a buffer in the link's ReportBuffers
 * and then send that same buffer. The offset typed in the edits is kept in m_offset and passed on
 * by EditBiasChange.
 */
#include "JogPanel.h"

#include "Format.h"
#include "JogCommands.h"
#include "McuCommands.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace zrm {

namespace {

struct JogButton {
    const char *button;
    const char *timer;
    int vk;
};
// One row ties a button, its repeat timer and its key together. Bind, timerOf and ReleaseAll walk
// this table, so a new jog button needs a row here, and its caption a row in captions().
constexpr JogButton kButtons[] = {
    {"ButtonMuveUP", "TimerMuveUP", VK::UP},
    {"ButtonMuveDOWN", "TimerMuveDOWN", VK::DOWN},
    {"ButtonMuveLEFT", "TimerMuveLEFT", VK::LEFT},
    {"ButtonMuveRIGHT", "TimerMuveRIGHT", VK::RIGHT},
};

// The ranges of the step bars as the window is designed.
struct BarRange {
    const char *name;
    int min, max;
};
constexpr BarRange kBars[] = {
    {"TBarJampX", 1, 100},
    {"TBarJampY", 1, 1000},
    {"TBarMaxStepX", 1, 1000},
    {"TBarMaxStepY", 1, 3000},
};

constexpr int kJogRepeatMs = 10;

} // namespace

// Built once, on the first call, from the same table Bind takes the ranges from, so the two can't
// drift apart.
const QStringList &TJogPanel::StepBarNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const BarRange &r : kBars)
            n << QString::fromLatin1(r.name);
        return n;
    }();
    return names;
}

TJogPanel::TJogPanel(QWidget *root, TMachineLink &link, TJogModel &jog, QObject *parent)
    : QObject(parent), m_root(root), m_link(link), m_jog(jog), m_lookup([](const QString &k) { return k; })
{
    // The lambda shares ownership of the timer, so copies of m_clock count from the same start.
    // The cast keeps the low 32 bits: the value wraps to 0 after 2^32 ms, about 49.7 days.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return std::uint32_t(started->elapsed()); };
}

TJogPanel::~TJogPanel() = default;

// Null when the window is already gone (m_root is a QPointer) or has no child of that name and
// type, so callers test the result.
template <class T> T *TJogPanel::get(const QString &name) const
{
    return m_root ? m_root->findChild<T *>(name) : nullptr;
}

QString TJogPanel::text(const char *key) const
{
    return m_lookup(QString::fromLatin1(key));
}

std::uint32_t TJogPanel::now() const
{
    return m_clock();
}

// Null for a key without a jog button, and for a timer that does not exist yet because Bind has
// not run.
QTimer *TJogPanel::timerOf(int vk) const
{
    for (const JogButton &b : kButtons)
        if (b.vk == vk)
            return get<QTimer>(QString::fromLatin1(b.timer));
    return nullptr;
}

void TJogPanel::Bind()
{
    // A second call would connect each signal twice and send commands double. Without a root the
    // flag stays false, so a later call is not blocked by it.
    if (m_bound || !m_root)
        return;
    m_bound = true;

    // The ranges come before the connections below: a value that setRange moves into range does
    // not yet run this panel's change handlers.
    for (const BarRange &r : kBars)
        if (QAbstractSlider *bar = get<QAbstractSlider>(QString::fromLatin1(r.name)))
            bar->setRange(r.min, r.max);

    for (const JogButton &b : kButtons) {
        const int vk = b.vk;
        QTimer *timer = get<QTimer>(QString::fromLatin1(b.timer));
        // A timer made here gets the window as parent and the name from the table, because timerOf
        // finds it again by that name.
        if (!timer) {
            timer = new QTimer(m_root);
            timer->setObjectName(QString::fromLatin1(b.timer));
        }
        timer->setInterval(kJogRepeatMs);
        timer->stop();
        // With the panel as context object the connection ends with the panel, although the timer
        // belongs to the window and may live longer.
        connect(timer, &QTimer::timeout, this, [this, vk] { ButtonTimer(vk); });
        if (QAbstractButton *button = get<QAbstractButton>(QString::fromLatin1(b.button))) {
            connect(button, &QAbstractButton::pressed, this, [this, vk] { ButtonMouseDown(vk); });
            connect(button, &QAbstractButton::released, this, [this, vk] { ButtonMouseUp(vk); });
            // The filter lets eventFilter see the button being disabled; a button disabled while
            // held can't be relied on to report its release.
            button->installEventFilter(this);
        }
    }

    // Takes the handler as a member pointer, so one lambda serves the four bars; a bar the window
    // lacks is left out.
    auto onSlider = [this](const char *name, void (TJogPanel::*handler)()) {
        if (QAbstractSlider *bar = get<QAbstractSlider>(QString::fromLatin1(name)))
            connect(bar, &QAbstractSlider::valueChanged, this, [this, handler] { (this->*handler)(); });
    };
    onSlider("TBarJampX", &TJogPanel::TBarJampXChange);
    onSlider("TBarJampY", &TJogPanel::TBarJampYChange);
    onSlider("TBarMaxStepX", &TJogPanel::TBarMaxStepXChange);
    onSlider("TBarMaxStepY", &TJogPanel::TBarMaxStepYChange);

    auto onClick = [this](const char *name, void (TJogPanel::*handler)()) {
        if (QAbstractButton *button = get<QAbstractButton>(QString::fromLatin1(name)))
            connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    onClick("ButtonGotoXY0", &TJogPanel::ButtonGotoXY0Click);
    onClick("ButtonResetXY", &TJogPanel::ButtonResetXYClick);
    onClick("ButtonResetBias", &TJogPanel::ButtonResetXYClick);
    onClick("ButtonResetMK", &TJogPanel::ButtonResetMKClick);
    onClick("ButtonSetBias", &TJogPanel::ButtonSetBiasClick);
    onClick("ButtonGoBias", &TJogPanel::ButtonGoBiasClick);

    for (const char *name : {"EditBiasX", "EditBiasY"})
        if (QLineEdit *edit = get<QLineEdit>(QString::fromLatin1(name)))
            connect(edit, &QLineEdit::textChanged, this, [this] { EditBiasChange(); });
    if (QWidget *sheet = get<QWidget>("TabSheet11"))
        sheet->installEventFilter(this);
}

bool TJogPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Qt also sends EnabledChange to the children when a parent is disabled, so disabling a whole
    // panel of buttons arrives here too. isWidgetType makes the cast valid. The event is passed on
    // in either case, so the control still handles it.
    if (event->type() == QEvent::EnabledChange && watched->isWidgetType() &&
        !static_cast<QWidget *>(watched)->isEnabled())
        ReleaseAll(); // a jog button was disabled: the controller went off line
    else if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("TabSheet11"))
        TabSheet11Show();
    return QObject::eventFilter(watched, event);
}

// ---- Keys ---------------------------------------------------------------------

void TJogPanel::JogKeyDown(int vk)
{
    m_jog.KeyDown(vk, now());
}

void TJogPanel::JogKeyUp(int vk)
{
    m_jog.KeyUp(vk);
}

// Both halves are needed: with a timer left running, its next timeout would call JogKeyDown and
// press the key again within 10 ms.
void TJogPanel::ReleaseAll()
{
    m_jog.ReleaseAll();
    for (const JogButton &b : kButtons)
        if (QTimer *t = timerOf(b.vk))
            t->stop();
}

// A missing bar counts as position 1, the lowest value in the designed ranges.
void TJogPanel::syncSteps()
{
    const QAbstractSlider *x = get<QAbstractSlider>("TBarJampX");
    const QAbstractSlider *y = get<QAbstractSlider>("TBarJampY");
    m_jog.SetJampPositions(x ? x->value() : 1, y ? y->value() : 1);
}

void TJogPanel::FormKeyDown(int vk)
{
    if (!IsDigitKey(vk))
        return;
    // The model gets the present bar positions before the divisor, so StepX and StepY below
    // reflect both. For the key DIGIT0 + 3, digit is 3 and the divisor comes from EditStepDivKey3.
    syncSteps();
    const int digit = vk - VK::DIGIT0;
    const QLineEdit *edit = get<QLineEdit>(QStringLiteral("EditStepDivKey%1").arg(digit));
    m_jog.SetJogStepDivisor(ParseStepDivisor(edit ? edit->text() : QString()));
    captions(m_jog.StepX(), m_jog.StepY());
}

void TJogPanel::FormKeyUp(int vk)
{
    if (!IsDigitKey(vk))
        return;
    // Back to divisor 1; the captions are worked out again from the bars with that divisor.
    m_jog.SetJogStepDivisor(1);
    const QAbstractSlider *x = get<QAbstractSlider>("TBarJampX");
    const QAbstractSlider *y = get<QAbstractSlider>("TBarJampY");
    captions(JogStep(x ? x->value() : 1, 1), JogStep(y ? y->value() : 1, 1));
}

// ---- Captions and step bars ------------------------------------------------------

void TJogPanel::captions(int stepX, int stepY)
{
    const struct {
        const char *button;
        const char *key;
        int step;
    } rows[] = {
        {"ButtonMuveLEFT", "Move_left_d", stepX},
        {"ButtonMuveRIGHT", "Move_right_d", stepX},
        {"ButtonMuveUP", "Move_up_d", stepY},
        {"ButtonMuveDOWN", "Move_down_d", stepY},
    };
    for (const auto &r : rows)
        if (QAbstractButton *b = get<QAbstractButton>(QString::fromLatin1(r.button)))
            b->setText(Format(text(r.key), {r.step}));
}

void TJogPanel::UpdateJogCaptions()
{
    TBarJampXChange();
    TBarJampYChange();
}

// Runs on each move of the bar and from UpdateJogCaptions, which repeats it after a text change.
// The model is updated first, then both X buttons show the bar's plain value, without the digit
// keys' divisor.
void TJogPanel::TBarJampXChange()
{
    syncSteps();
    const QAbstractSlider *bar = get<QAbstractSlider>("TBarJampX");
    const int v = bar ? bar->value() : 0;
    if (QAbstractButton *b = get<QAbstractButton>("ButtonMuveLEFT"))
        b->setText(Format(text("Move_left_d"), {v}));
    if (QAbstractButton *b = get<QAbstractButton>("ButtonMuveRIGHT"))
        b->setText(Format(text("Move_right_d"), {v}));
}

void TJogPanel::TBarJampYChange()
{
    syncSteps();
    const QAbstractSlider *bar = get<QAbstractSlider>("TBarJampY");
    const int v = bar ? bar->value() : 0;
    if (QAbstractButton *b = get<QAbstractButton>("ButtonMuveUP"))
        b->setText(Format(text("Move_up_d"), {v}));
    if (QAbstractButton *b = get<QAbstractButton>("ButtonMuveDOWN"))
        b->setText(Format(text("Move_down_d"), {v}));
}

// Lowering the maximum below the jog bar's value makes Qt clamp that value, which emits
// valueChanged and so runs TBarJampXChange. With the jog bar at 80 and the maximum moved to 50,
// the bar drops to 50, and the model and captions follow.
void TJogPanel::TBarMaxStepXChange()
{
    const QAbstractSlider *max = get<QAbstractSlider>("TBarMaxStepX");
    if (!max)
        return;
    if (QAbstractSlider *bar = get<QAbstractSlider>("TBarJampX"))
        bar->setMaximum(max->value());
    if (QLabel *label = get<QLabel>("LabelMaxStepX"))
        label->setText(QString::number(max->value()));
}

void TJogPanel::TBarMaxStepYChange()
{
    const QAbstractSlider *max = get<QAbstractSlider>("TBarMaxStepY");
    if (!max)
        return;
    if (QAbstractSlider *bar = get<QAbstractSlider>("TBarJampY"))
        bar->setMaximum(max->value());
    if (QLabel *label = get<QLabel>("LabelMaxStepY"))
        label->setText(QString::number(max->value()));
}

// ---- Jog buttons ---------------------------------------------------------------

void TJogPanel::ButtonMouseDown(int vk)
{
    // The key goes down at once, not after the first timer interval; the timer then repeats the
    // call with a fresh time, from which the model can tell a hold.
    CarriageMovedByUser = true;
    JogKeyDown(vk);
    if (QTimer *t = timerOf(vk))
        t->start();
}

void TJogPanel::ButtonMouseUp(int vk)
{
    CarriageMovedByUser = true;
    JogKeyUp(vk);
    if (QTimer *t = timerOf(vk))
        t->stop();
}

void TJogPanel::ButtonTimer(int vk)
{
    JogKeyDown(vk);
}

// ---- Position commands and the offset ---------------------------------------------

void TJogPanel::ButtonGotoXY0Click()
{
    // Each axis has its own report, and the buffer must be filled before WriteHID sends it.
    WriteGotoZeroX(m_link.ReportBuffers[Cmd::SET_X]);
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_X]);
    WriteGotoZeroY(m_link.ReportBuffers[Cmd::SET_Y]);
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_Y]);
    CarriageMovedByUser = true;
}

void TJogPanel::ButtonResetXYClick()
{
    WriteZeroRequestY(m_link.ReportBuffers[Cmd::SET_Y]);
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_Y]);
    WriteZeroRequestX(m_link.ReportBuffers[Cmd::SET_X]);
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_X]);
    CarriageMovedByUser = true;
}

void TJogPanel::ButtonResetMKClick()
{
    WriteResetMk(m_link.ReportBuffers[Cmd::RESET_MK]);
    m_link.WriteHID(m_link.ReportBuffers[Cmd::RESET_MK]);
}

void TJogPanel::ButtonSetBiasClick()
{
    // The position is taken from the SET_X and SET_Y buffers the link holds; nothing is requested
    // from the controller here.
    const TLaserOffset p = CurrentPosition(m_link.ReportBuffers[Cmd::SET_X], m_link.ReportBuffers[Cmd::SET_Y]);
    // Once bound, a changed X text already runs EditBiasChange with the new X and the old Y. The
    // call at the end settles the pair.
    if (QLineEdit *x = get<QLineEdit>("EditBiasX"))
        x->setText(QString::number(p.X));
    if (QLineEdit *y = get<QLineEdit>("EditBiasY"))
        y->setText(QString::number(p.Y));
    EditBiasChange(); // also when the texts did not change
}

void TJogPanel::ButtonGoBiasClick()
{
    const QLineEdit *x = get<QLineEdit>("EditBiasX");
    const QLineEdit *y = get<QLineEdit>("EditBiasY");
    AddOffsetToSetX(m_link.ReportBuffers[Cmd::SET_X], ParseOffsetEdit(x ? x->text() : QString()));
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_X]);
    AddOffsetToSetY(m_link.ReportBuffers[Cmd::SET_Y], ParseOffsetEdit(y ? y->text() : QString()));
    m_link.WriteHID(m_link.ReportBuffers[Cmd::SET_Y]);
}

void TJogPanel::EditBiasChange()
{
    const QLineEdit *x = get<QLineEdit>("EditBiasX");
    const QLineEdit *y = get<QLineEdit>("EditBiasY");
    // m_offset is stored before the callback runs, so a listener that reads LaserOffset() gets the
    // new value.
    m_offset = LaserOffsetFromEdits(ParseOffsetEdit(x ? x->text() : QString()),
                                    ParseOffsetEdit(y ? y->text() : QString()));
    if (OnLaserOffsetChanged)
        OnLaserOffsetChanged(m_offset);
}

// Reached from eventFilter when the page is shown; it writes the labels from the stored m_offset,
// not from the edits.
void TJogPanel::TabSheet11Show()
{
    if (QLabel *x = get<QLabel>("LabelShiftLazerX"))
        x->setText(ShiftLabelX(m_offset.X));
    if (QLabel *y = get<QLabel>("LabelShiftLazerY"))
        y->setText(ShiftLabelY(m_offset.Y));
}

} // namespace zrm
