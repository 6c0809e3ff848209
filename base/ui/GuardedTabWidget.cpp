/*
 * Puts a question to the owner before operator input changes a tab page. Each input handler works
 * out in advance which tab the Qt base class would go to and asks allowChange() about it. A
 * refusal accepts the event and ends there; otherwise the base class gets the event and does the
 * switch itself. The prediction therefore has to follow the same rules as Qt, or the handler is
 * asked about the wrong page. The page class at the end reports its own showing and hiding through
 * callbacks.
 */
#include "GuardedTabWidget.h"

#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyle>
#include <QWheelEvent>

namespace zrm {

GuardedTabBar::GuardedTabBar(QWidget *parent) : QTabBar(parent) {}

bool GuardedTabBar::allowChange(int newIndex)
{
    // A negative index means there is no target tab. Neither that nor the current tab reaches the
    // handler.
    if (newIndex < 0 || newIndex == currentIndex())
        return true;
    return !m_changing || m_changing(newIndex);
}

// Searches without wrapping: with tabs 0 to 3, tab 2 disabled and tab 1 current, a step of 1 gives
// 3, and from 3 it gives -1.
int GuardedTabBar::nextSelectableIndex(int offset) const
{
    // A zero step would test the current tab again and again, without end if that tab is disabled
    // or hidden.
    if (offset == 0)
        return -1;
    for (int i = currentIndex() + offset; i >= 0 && i < count(); i += offset) {
        if (isTabEnabled(i) && isTabVisible(i))
            return i;
    }
    return -1;
}

void GuardedTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int target = tabAt(event->position().toPoint());
        if (target >= 0 && target != currentIndex() && !allowChange(target)) {
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

void GuardedTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click reaches the press handler; it must meet the same guard.
    if (event->button() == Qt::LeftButton) {
        const int target = tabAt(event->position().toPoint());
        if (target >= 0 && target != currentIndex() && !allowChange(target)) {
            event->accept();
            return;
        }
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void GuardedTabBar::keyPressEvent(QKeyEvent *event)
{
    // The tab bar itself moves with the left and right arrow keys.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // In a right-to-left layout the tabs run the other way, so the right arrow goes to the
        // lower index.
        const bool back = event->key() == (isRightToLeft() ? Qt::Key_Right : Qt::Key_Left);
        const int target = nextSelectableIndex(back ? -1 : 1);
        if (target >= 0 && !allowChange(target)) {
            event->accept();
            return;
        }
    }
    QTabBar::keyPressEvent(event);
}

#if QT_CONFIG(wheelevent)
void GuardedTabBar::wheelEvent(QWheelEvent *event)
{
    // The wheel switches tabs unless the device scrolls by pixels (then it scrolls the bar).
    const QInputDevice *device = event->device();
    const bool pixelScroll = device && device->capabilities().testFlag(QInputDevice::Capability::PixelScroll);
    if (!pixelScroll && style()->styleHint(QStyle::SH_TabBar_AllowWheelScrolling, nullptr, this)) {
        const QPoint delta = event->angleDelta();
        // The axis with the larger movement decides, the vertical one on a tie: (120, -30) gives
        // 120, a step back.
        const int d = qAbs(delta.y()) >= qAbs(delta.x()) ? delta.y() : delta.x();
        if (d != 0) {
            const int target = nextSelectableIndex(d > 0 ? -1 : 1);
            if (target >= 0 && !allowChange(target)) {
                event->accept();
                return;
            }
        }
    }
    QTabBar::wheelEvent(event);
}
#endif

GuardedTabWidget::GuardedTabWidget(QWidget *parent) : QTabWidget(parent), m_bar(new GuardedTabBar(this))
{
    // Qt requires the bar to be set before the first page is added, hence the call in the
    // constructor.
    setTabBar(m_bar);
}

void GuardedTabWidget::setChangingHandler(GuardedTabBar::ChangingHandler handler)
{
    m_bar->setChangingHandler(std::move(handler));
}

void GuardedTabWidget::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageUp and Ctrl+PageDown switch pages here, wrapping around.
    const int key = event->key();
    if ((event->modifiers() & Qt::ControlModifier) && count() > 1 &&
        (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        int dx = (key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier)) ? -1 : 1;
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            dx = key == (isRightToLeft() ? Qt::Key_PageDown : Qt::Key_PageUp) ? -1 : 1;
        int target = -1;
        for (int pass = 1; pass < count(); ++pass) {
            // The second remainder keeps the index in range when stepping back: with 4 pages,
            // current 0 and dx -1, the first pass gives (-1 + 4) % 4 = 3. The passes stop short of
            // the current page.
            const int i = ((currentIndex() + dx * pass) % count() + count()) % count();
            if (m_bar->isTabEnabled(i) && m_bar->isTabVisible(i)) {
                target = i;
                break;
            }
        }
        if (target >= 0 && !m_bar->allowChange(target)) {
            event->accept();
            return;
        }
    }
    QTabWidget::keyPressEvent(event);
}

void TTabSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system. The callback is tested because calling an
    // empty std::function throws.
    if (!event->spontaneous() && OnShow)
        OnShow();
}

void TTabSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && OnHide)
        OnHide();
}

} // namespace zrm
