/*
 * Watches the whole application's key, wheel and deactivation events and turns the relevant keys
 * into calls of the TActions callbacks. eventFilter sorts the events. A press goes to keyPress
 * only if the receiver is the first one and the main window is not blocked, while a release needs
 * no unblocked window. keyPress takes an arrow away from its widget only when the focus lies in a
 * jog control, and lets other keys travel on. The focus signal connected by Install is a second
 * input, and it ends jogs when the focus moves out of the jog controls. m_xDown and m_yDown carry
 * key state over to the wheel case.
 */
#include "KeyFilter.h"

#include "WindowBlock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zrm {

const QStringList &JogFocusControls()
{
    // These are compared literally with objectName(), so a control renamed in the window would
    // simply stop letting the arrows jog, without any error.
    static const QStringList names = {
        "ButtonMuveUP",       "ButtonMuveDOWN",    "ButtonMuveLEFT",     "ButtonMuveRIGHT",
        "TBarJampX",          "TBarJampY",         "TrackBarPowerMaxY",  "TrackBarPowerMinY",
        "TrackBarAccelY",     "TrackBarMaxPowerST", "TrackBarStepPowST", "TrackBarSetSpeedST",
        "TBarMaxStepX",       "CheckBoxDriverY",   "IEVCamera",          "ButtonGotoXY0",
        "ButtonResetXY",      "CheckBoxDriverX",
    };
    return names;
}

int VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_X:
        return 'X';
    case Qt::Key_Y:
        return 'Y';
    case Qt::Key_D:
        return 'D';
    default:
        break;
    }
    // Qt numbers its digit keys consecutively, so Key_7 gives 48 + 7 = 55. The 0 returned for
    // other keys lies outside the arrow and digit ranges, so such keys trigger no action.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 48 + (qtKey - Qt::Key_0);
    return 0;
}

namespace {

bool isArrow(int vk) { return vk >= 37 && vk <= 40; }
bool isDigit(int vk) { return vk >= 48 && vk <= 57; }

} // namespace

TJogKeyFilter::TJogKeyFilter(QWidget *mainWindow, const QStringList &focusControls, TActions actions,
                             QObject *parent)
    : QObject(parent), m_main(mainWindow), m_focusNames(focusControls.begin(), focusControls.end()),
      m_actions(std::move(actions))
{
}

TJogKeyFilter::~TJogKeyFilter()
{
    Uninstall();
}

void TJogKeyFilter::Install()
{
    // A second Install without this guard would add another focus connection and overwrite the
    // handle of the first, which Uninstall could then no longer disconnect.
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
    m_installed = true;
}

void TJogKeyFilter::Uninstall()
{
    if (!m_installed)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(m_focusConnection);
    m_installed = false;
}

bool TJogKeyFilter::IsJogFocus(const QWidget *w) const
{
    // A dialog is its own window() even when the main window is its parent, so its controls are
    // rejected here before any name is compared.
    if (!w || !m_main || w->window() != m_main)
        return false;
    // The climb through the parents lets an unnamed inner child count, such as a viewport inside
    // IEVCamera. It ends before the main window, whose own name is not looked at.
    for (const QWidget *p = w; p && p != m_main; p = p->parentWidget())
        if (m_focusNames.contains(p->objectName()))
            return true;
    return false;
}

bool TJogKeyFilter::inMainWindow(const QObject *watched) const
{
    // An application filter receives events for objects of many kinds, so the type test must come
    // before the static_cast below.
    if (!m_main || !watched || !watched->isWidgetType())
        return false;
    return static_cast<const QWidget *>(watched)->window() == m_main;
}

bool TJogKeyFilter::isFirstReceiver(QObject *watched) const
{
    // A key event that its widget does not take travels on to the parents, and
    // the application's filters see it again for each: only the first counts.
    if (!watched || !watched->isWidgetType())
        return false;
    // Without a focus widget the key goes to the window itself, so a top-level widget counts as
    // the first receiver then.
    QWidget *focus = QApplication::focusWidget();
    if (focus)
        return watched == focus;
    return static_cast<QWidget *>(watched)->isWindow();
}

void TJogKeyFilter::releaseAll()
{
    if (m_actions.releaseAll)
        m_actions.releaseAll();
}

void TJogKeyFilter::focusChanged(QWidget *old, QWidget *now)
{
    // Moving from TBarJampX to TBarJampY keeps a jog running, as both are jog controls. A null
    // now, when the focus leaves the application, counts as outside and releases.
    if (IsJogFocus(old) && !IsJogFocus(now))
        releaseAll();
}

bool TJogKeyFilter::keyPress(QObject *watched, QKeyEvent *e)
{
    const int vk = VirtualKeyOf(e->key());
    // Repeats are left out so that an X still held after ApplicationDeactivate cleared the flag
    // does not set it again. It takes a fresh press.
    if (vk == 'X' && !e->isAutoRepeat())
        m_xDown = true;
    if (vk == 'Y' && !e->isAutoRepeat())
        m_yDown = true;
    if (vk == 'D' && (e->modifiers() & Qt::ControlModifier) && !e->isAutoRepeat() && m_actions.toggleDataSetMode)
        m_actions.toggleDataSetMode(); // passed on all the same

    if (isArrow(vk)) {
        if (!IsJogFocus(QApplication::focusWidget()))
            return false; // the focused control gets the key
        // A fresh press always counts. A repeat counts only while jogKeyIsDown confirms the key,
        // so an arrow still held after releaseAll does not start the jog again. With no such
        // callback set, repeats count too. The key is taken in either case, so an ignored repeat
        // does not move the focused bar.
        const bool known = !e->isAutoRepeat() || !m_actions.jogKeyIsDown || m_actions.jogKeyIsDown(vk);
        if (known && m_actions.jogKeyDown)
            m_actions.jogKeyDown(vk);
        return true;
    }
    if (isDigit(vk) && inMainWindow(watched) && m_actions.digitKeyDown)
        m_actions.digitKeyDown(vk);
    return false;
}

void TJogKeyFilter::keyRelease(QKeyEvent *e)
{
    const int vk = VirtualKeyOf(e->key());
    if (vk == 'X')
        m_xDown = false;
    if (vk == 'Y')
        m_yDown = false;
    // Neither focus nor window is checked for key-ups. A digit pressed in the main window and let
    // go in another one still gets its digitKeyUp.
    if (isArrow(vk) && m_actions.jogKeyUp)
        m_actions.jogKeyUp(vk);
    if (isDigit(vk) && m_actions.digitKeyUp)
        m_actions.digitKeyUp(vk);
}

bool TJogKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // While the log window or the firmware offer blocks the main window,
        // its keys are theirs alone (releases still pass, to stop what runs).
        if (isFirstReceiver(watched) && !InputBlocked(m_main))
            return keyPress(watched, static_cast<QKeyEvent *>(event));
        break;
    case QEvent::KeyRelease: {
        auto *e = static_cast<QKeyEvent *>(event);
        if (!e->isAutoRepeat() && isFirstReceiver(watched))
            keyRelease(e);
        break;
    }
    case QEvent::Wheel:
        if (XOrYDown() && inMainWindow(watched))
            return true;
        break;
    case QEvent::ApplicationDeactivate:
        // Key-ups that happen while another application is active do not arrive here. A flag left
        // set would keep swallowing the wheel over the main window after the return.
        m_xDown = m_yDown = false;
        releaseAll();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        // Another window (a modal dialog among them) takes the keys from here on:
        // their key-ups would never reach the jog.
        if (watched == m_main)
            releaseAll();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zrm
