#include "WindowBlock.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace zrm
{

namespace
{

const char *const kBlockerName = "zrmWindowBlock";
const char *const kBlockedProperty = "zrmBlockedWindow";
// What the platform reads from a native window at each show: whether to show it
// without taking the activation (on X11 a user time of 0). QWidget copies
// Qt::WA_ShowWithoutActivating into it only when it makes the native window.
const char *const kShowWithoutActivating = "_q_showWithoutActivating";

// The operator types in main's windows: the program is the active application
// and its active window is main or a window of main's (its dialogs).
bool OperatorIn(const QWidget *main)
{
    if (!main || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    for (const QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == main)
            return true;
    return false;
}

// How a blocker is given the keys (tests record it).
std::function<void(QWidget *)> &activation()
{
    static std::function<void(QWidget *)> activate;
    return activate;
}
void activateBlocker(QWidget *blocker)
{
    if (activation())
        activation()(blocker);
    else
        blocker->activateWindow();
}

// Shows the window from now on with or without taking the activation.
void SetShowWithoutActivating(QWidget *window, bool on)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating, on);
    if (QWindow *native = window->windowHandle())
        native->setProperty(kShowWithoutActivating, on);
}

// The input a disabled window refuses; releases pass, so that a key or button
// held when the block began is let go where it was pressed.
bool IsRefusedInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::Close: // a close request from the window manager
        return true;
    default:
        return false;
    }
}

// Kept as a child of the blocked window: its blockers and the filter on its
// native window, where input arrives before any widget sees it.
class TWindowBlock : public QObject
{
public:
    explicit TWindowBlock(QWidget *main) : QObject(main), m_main(main) { setObjectName(kBlockerName); }

    static TWindowBlock *Of(const QWidget *main)
    {
        // The name is this class's own.
        return main ? static_cast<TWindowBlock *>(
                          main->findChild<QObject *>(kBlockerName, Qt::FindDirectChildrenOnly))
                    : nullptr;
    }

    void Add(QWidget *blocker, int rank)
    {
        Remove(blocker);
        m_blockers.push_back({blocker, rank});
        blocker->installEventFilter(this);
        watchMain();
    }
    void Remove(QWidget *blocker)
    {
        blocker->removeEventFilter(this);
        m_blockers.erase(std::remove_if(m_blockers.begin(), m_blockers.end(),
                                        [&](const Entry &e) { return !e.window || e.window == blocker; }),
                         m_blockers.end());
    }
    bool Blocked() const
    {
        return std::any_of(m_blockers.begin(), m_blockers.end(),
                           [](const Entry &e) { return e.window && e.window->isVisible(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::FocusIn && Blocked()) {
                // The window manager (or a click, with none) made the blocked
                // window the active one: the keys go back to the blocker.
                QTimer::singleShot(0, this, [this] { operatorBack(); });
                return false;
            }
            if (IsRefusedInput(event->type()) && Blocked()) {
                event->ignore();
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::Show) {
            watchMain();
            // The latest shown goes last among those of its rank.
            const auto it = std::find_if(m_blockers.begin(), m_blockers.end(),
                                         [&](const Entry &e) { return e.window == watched; });
            if (it != m_blockers.end()) {
                const Entry shown = *it;
                m_blockers.erase(it);
                m_blockers.push_back(shown);
            }
            // Shown while the operator types elsewhere (in another program):
            // it comes up without taking the keys, and the order and the keys
            // are settled when the operator comes back. The show event comes
            // before the window is put up, so the platform sees this show so.
            const bool here = OperatorIn(m_main);
            SetShowWithoutActivating(static_cast<QWidget *>(watched), !here);
            if (!here) {
                m_handOver = true;
                return false;
            }
            // After the show has put the window up: the higher ranks go above
            // it, and the top one takes the keys (with no window manager
            // nothing else would give them to it).
            QTimer::singleShot(0, this, [this] {
                raiseInOrder();
                activateTop();
            });
        }
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> window;
        int rank = 0;
    };

    void watchMain()
    {
        QWindow *w = m_main ? m_main->windowHandle() : nullptr;
        if (w == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = w;
        if (m_window)
            m_window->installEventFilter(this);
    }
    // The shown blockers from the bottom up: by rank, the latest shown last.
    QVector<Entry> shownInOrder() const
    {
        QVector<Entry> shown;
        for (const Entry &e : m_blockers)
            if (e.window && e.window->isVisible())
                shown.push_back(e);
        std::stable_sort(shown.begin(), shown.end(),
                         [](const Entry &a, const Entry &b) { return a.rank < b.rank; });
        return shown;
    }
    void raiseInOrder()
    {
        const QVector<Entry> shown = shownInOrder();
        if (shown.size() < 2)
            return;
        for (const Entry &e : shown)
            e.window->raise();
    }
    // The blocked window was made active: the top blocker takes the keys, after
    // those shown while the operator was away were put in their order.
    void operatorBack()
    {
        if (m_handOver) {
            m_handOver = false;
            raiseInOrder();
        }
        activateTop();
    }
    void activateTop()
    {
        const QVector<Entry> shown = shownInOrder();
        if (!shown.isEmpty() && !shown.last().window->isActiveWindow())
            activateBlocker(shown.last().window);
    }

    QPointer<QWidget> m_main;
    QPointer<QWindow> m_window;
    QVector<Entry> m_blockers;
    bool m_handOver = false; // shown while the operator was away: order and keys still to settle
};

} // namespace

void BlockWhileShown(QWidget *blocker, QWidget *main, int rank)
{
    if (!blocker)
        return;
    auto *before = blocker->property(kBlockedProperty).value<QObject *>();
    if (auto *old = qobject_cast<QWidget *>(before); old && old != main)
        if (TWindowBlock *b = TWindowBlock::Of(old))
            b->Remove(blocker);
    blocker->setProperty(kBlockedProperty, QVariant::fromValue<QObject *>(main));
    if (!main)
        return;
    TWindowBlock *b = TWindowBlock::Of(main);
    if (!b)
        b = new TWindowBlock(main);
    b->Add(blocker, rank);
}

void SetBlockerActivation(std::function<void(QWidget *)> activate)
{
    activation() = std::move(activate);
}

bool OperatorWorksIn(const QWidget *main)
{
    return OperatorIn(main);
}

bool InputBlocked(const QWidget *main)
{
    const TWindowBlock *b = TWindowBlock::Of(main);
    return b && b->Blocked();
}

} // namespace zrm
