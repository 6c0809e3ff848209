/*
 * Puts the active language's texts, combo box items and font names on the controls of linked
 * windows. A window enters the list through LinkWindow, through the event filter when a form-named
 * window is shown, or through the sweep in RetranslateAll. A language switch reaches the listener,
 * which changes Qt's own catalogue and then re-translates the list on the GUI thread. Entries are
 * looked up by window class and control object name, so renaming an object cuts it off from its
 * text.
 */
#include "Translator.h"

#include "QtTranslations.h"
#include "Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QWidget>

#include <vector>

namespace zrm {

namespace {

struct Linked {
    QPointer<QWidget> window;
    QString cls;
};

std::vector<Linked> &linkedWindows()
{
    static std::vector<Linked> windows;
    return windows;
}

int g_listener = 0;

bool isLinked(const QWidget *w)
{
    for (const Linked &l : linkedWindows()) {
        if (l.window == w)
            return true;
    }
    return false;
}

// Windows named like a form class ("TForm2", "TForm7") that no code linked are
// linked when they are first shown, so every window of the program follows the
// language without each one asking.
bool isFormName(const QString &name)
{
    // Six characters are the prefix plus at least one digit: "TForm12" passes, "TForm" and
    // "TForm2a" do not.
    if (name.size() < 6 || !name.startsWith(QLatin1String("TForm")))
        return false;
    for (qsizetype i = 5; i < name.size(); ++i) {
        if (!name[i].isDigit())
            return false;
    }
    return true;
}

class AutoLinkFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == QEvent::Show && obj->isWidgetType()) {
            auto *w = static_cast<QWidget *>(obj);
            if (w->isWindow() && isFormName(w->objectName()) && !isLinked(w))
                TTranslator::LinkWindow(w, w->objectName());
        }
        // The event is only observed; returning true would keep the window from getting its show
        // event.
        return false;
    }
};

void setComboItems(QComboBox *combo, const QStringList &items)
{
    // Signals stay off so that handlers do not take a new text for a choice by the operator.
    const QSignalBlocker blocker(combo);
    // Taken before the list changes, as adding and removing items can move it. With item 2 of
    // three selected and two new texts, the last item is removed and min(2, 1) selects item 1.
    const int current = combo->currentIndex();
    const int common = std::min<int>(combo->count(), items.size());
    for (int i = 0; i < common; ++i) {
        if (combo->itemText(i) != items[i])
            combo->setItemText(i, items[i]);
    }
    for (int i = combo->count(); i < items.size(); ++i)
        combo->addItem(items[i]);
    while (combo->count() > items.size())
        combo->removeItem(combo->count() - 1);
    // A list filled for the first time starts at its first item, as adding to an
    // empty combo box does; otherwise the selected item stays selected.
    const int keep = current < 0 ? combo->currentIndex() : std::min(current, combo->count() - 1);
    if (combo->currentIndex() != keep)
        combo->setCurrentIndex(keep);
}

// The tab widget that shows w as one of its pages, if any.
QTabWidget *tabOf(QWidget *w)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent.
    auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    if (!tabs || tabs->indexOf(w) < 0)
        return nullptr;
    return tabs;
}

void applyCaption(QWidget *w, const QString &text)
{
    // Tested first, since a page's caption belongs on its tab even if the page is itself a label
    // or group box.
    if (auto *tabs = tabOf(w)) {
        tabs->setTabText(tabs->indexOf(w), text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->setText(text);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(text);
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        group->setTitle(text);
    }
}

void ensureListener()
{
    if (g_listener)
        return;
    if (qApp)
        qApp->installEventFilter(new AutoLinkFilter(qApp));
    // Qt's own texts follow the table's language, then the windows are re-translated.
    g_listener = TTranslation::Instance().AddListener([] {
        const auto follow = [] {
            ApplyQtTranslations(TTranslation::Instance().ActiveLanguage());
            TTranslator::RetranslateAll();
        };
        // Widgets may be touched on the GUI thread only, so a switch made on another thread is
        // queued to the application's thread.
        if (QThread::currentThread() == qApp->thread())
            follow();
        else
            QMetaObject::invokeMethod(qApp, follow, Qt::QueuedConnection);
    });
}

} // namespace

void TTranslator::Translate(QWidget *window, const QString &cls)
{
    if (!window)
        return;
    const TTranslation &tr = TTranslation::Instance();
    if (const auto title = tr.Caption(cls, cls))
        window->setWindowTitle(*title);

    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *w : children) {
        const QString name = w->objectName();
        // Unnamed controls have no key to look up, and qt_ names belong to parts that Qt creates
        // inside its own widgets.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        // Controls of another window (a dialog parented to this one) follow their own class.
        if (w->window() != window)
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (const auto items = tr.Items(cls, name))
                setComboItems(combo, *items);
        } else if (const auto text = tr.Caption(cls, name)) {
            applyCaption(w, *text);
        }
        if (const auto family = tr.FontName(cls, name)) {
            QFont f = w->font();
            if (f.family() != *family) {
                f.setFamily(*family);
                w->setFont(f);
            }
        }
    }
}

void TTranslator::LinkWindow(QWidget *window, const QString &cls)
{
    if (!window)
        return;
    ensureListener();
    auto &windows = linkedWindows();
    bool found = false;
    for (Linked &l : windows) {
        if (l.window == window) {
            l.cls = cls;
            found = true;
        }
    }
    if (!found)
        windows.push_back({window, cls});
    Translate(window, cls);
}

void TTranslator::UnlinkWindow(QWidget *window)
{
    auto &windows = linkedWindows();
    // Entries whose window is gone are dropped as well. A form-named window that still exists is
    // linked again at its next show or language switch.
    std::erase_if(windows, [window](const Linked &l) { return l.window.isNull() || l.window == window; });
}

void TTranslator::SetActiveLanguage(int language)
{
    // The dispatcher's listener re-translates the linked windows.
    ensureListener();
    TTranslation::Instance().SetActiveLanguage(language);
}

void TTranslator::RetranslateAll()
{
    auto &windows = linkedWindows();
    std::erase_if(windows, [](const Linked &l) { return l.window.isNull(); });
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (isFormName(w->objectName()) && !isLinked(w))
            windows.push_back({w, w->objectName()});
    }
    // Translating can run handlers that link or unlink windows and so change the vector. The loop
    // therefore walks a copy, and the null test skips a window destroyed on the way.
    const std::vector<Linked> copy = windows;
    for (const Linked &l : copy) {
        if (l.window)
            Translate(l.window, l.cls);
    }
}

} // namespace zrm
