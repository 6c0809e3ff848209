#include "WindowBlock.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zrm
{

namespace
{

const char *const kBlockerName = "zrmWindowBlock";
const char *const kBlockedProperty = "zrmBlockedWindow";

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
                QTimer::singleShot(0, this, [this] { activateTop(); });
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
    void activateTop()
    {
        const QVector<Entry> shown = shownInOrder();
        if (!shown.isEmpty() && !shown.last().window->isActiveWindow())
            shown.last().window->activateWindow();
    }

    QPointer<QWidget> m_main;
    QPointer<QWindow> m_window;
    QVector<Entry> m_blockers;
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

bool InputBlocked(const QWidget *main)
{
    const TWindowBlock *b = TWindowBlock::Of(main);
    return b && b->Blocked();
}

} // namespace zrm
