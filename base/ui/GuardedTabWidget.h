#pragma once
// Page controls whose page change the owner may refuse, and pages that tell
// when they come into view and go out of it.
//
// QTabWidget changes its page at once on a click, a key or the mouse wheel and
// has no "changing" event. GuardedTabWidget asks its changing handler first and
// swallows the input when the handler refuses. Pages chosen from code
// (setCurrentIndex, setCurrentWidget) are not asked: only the operator's input is.
//
// TTabSheet runs OnShow when it becomes visible on screen and OnHide when it
// stops being visible - as its page control switches pages, and also when a
// page control further up switches away from the page that holds it. Events
// of minimising and restoring the window do not count.
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <functional>

namespace zrm {

class GuardedTabBar : public QTabBar {
    Q_OBJECT
public:
    // Returns true to let the page change to newIndex.
    using ChangingHandler = std::function<bool(int newIndex)>;

    explicit GuardedTabBar(QWidget *parent = nullptr);
    void setChangingHandler(ChangingHandler handler) { m_changing = std::move(handler); }
    // Asks the handler; true without one. A target equal to the current page is no change.
    bool allowChange(int newIndex);
    // The visible, enabled tab that a step of offset (+1 / -1) from the current tab reaches, or -1.
    int nextSelectableIndex(int offset) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent *event) override;
#endif

private:
    ChangingHandler m_changing;
};

class GuardedTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit GuardedTabWidget(QWidget *parent = nullptr);
    GuardedTabBar *guardedTabBar() const { return m_bar; }
    void setChangingHandler(GuardedTabBar::ChangingHandler handler);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    GuardedTabBar *m_bar;
};

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget *parent = nullptr) : QWidget(parent) {}
    std::function<void()> OnShow;
    std::function<void()> OnHide;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

} // namespace zrm
