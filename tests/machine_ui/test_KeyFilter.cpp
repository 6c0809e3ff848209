// The jog key hook under Qt Test: the focus condition, key-ups whatever has the
// focus, auto-repeat, every jog released when the focus leaves or another window
// takes over, the digit keys, Ctrl+D and the wheel rule.
#include "KeyFilter.h"
#include "WindowBlock.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

using namespace zrm;

namespace {

class KeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->setObjectName("Form1");
        auto *layout = new QVBoxLayout(window.get());
        button = new QPushButton("Up", window.get());
        button->setObjectName("ButtonMuveUP");
        bar = new QSlider(Qt::Horizontal, window.get());
        bar->setObjectName("TBarJampX");
        bar->setRange(1, 100);
        bar->setValue(50);
        edit = new QLineEdit("abc", window.get());
        edit->setObjectName("EditOther");
        for (QWidget *w : {static_cast<QWidget *>(button), static_cast<QWidget *>(bar),
                           static_cast<QWidget *>(edit)})
            layout->addWidget(w);

        TJogKeyFilter::TActions a;
        a.jogKeyDown = [this](int vk) {
            log << QStringLiteral("down %1").arg(vk);
            down.insert(vk);
        };
        a.jogKeyUp = [this](int vk) {
            log << QStringLiteral("up %1").arg(vk);
            down.remove(vk);
        };
        a.jogKeyIsDown = [this](int vk) { return down.contains(vk); };
        a.releaseAll = [this] {
            log << "release";
            down.clear();
        };
        a.digitKeyDown = [this](int vk) { log << QStringLiteral("digit %1").arg(vk); };
        a.digitKeyUp = [this](int vk) { log << QStringLiteral("digit up %1").arg(vk); };
        a.toggleDataSetMode = [this] { log << "dataset"; };
        filter = std::make_unique<TJogKeyFilter>(window.get(), JogFocusControls(), a);
        filter->Install();

        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        filter.reset();
        window.reset();
    }

    void focus(QWidget *w)
    {
        w->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w; }));
        log.clear();
    }
    // A key event as the window system delivers it: to the focused widget.
    static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    }
    static void release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods, QString(), repeat);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    }

    std::unique_ptr<QWidget> window;
    QPushButton *button = nullptr;
    QSlider *bar = nullptr;
    QLineEdit *edit = nullptr;
    std::unique_ptr<TJogKeyFilter> filter;
    QStringList log;
    QSet<int> down;
};

} // namespace

TEST_F(KeyFilterTest, ArrowsJogOnlyFromTheJogControlsAndAreTakenThere)
{
    focus(bar);
    press(Qt::Key_Right);
    EXPECT_EQ(log, QStringList{"down 39"});
    EXPECT_EQ(bar->value(), 50) << "the focused bar must not move as well";
    release(Qt::Key_Right);
    EXPECT_EQ(log, (QStringList{"down 39", "up 39"}));

    focus(edit);
    edit->setCursorPosition(3);
    press(Qt::Key_Left);
    EXPECT_TRUE(log.isEmpty()) << "no jog from an edit";
    EXPECT_EQ(edit->cursorPosition(), 2) << "the edit gets its key";
}

TEST_F(KeyFilterTest, KeyUpStopsTheJogWhateverHasTheFocus)
{
    focus(button);
    press(Qt::Key_Up);
    focus(edit); // the key is let go with the focus in an edit
    release(Qt::Key_Up);
    EXPECT_EQ(log, QStringList{"up 38"});
}

TEST_F(KeyFilterTest, FocusLeavingTheJogControlsReleasesEveryJog)
{
    focus(button);
    press(Qt::Key_Down);
    bar->setFocus(); // still a jog control: the jog goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == bar; }));
    EXPECT_FALSE(log.contains("release"));
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }));
    EXPECT_TRUE(log.contains("release"));
    EXPECT_TRUE(down.isEmpty());
}

TEST_F(KeyFilterTest, AutoRepeat)
{
    focus(button);
    press(Qt::Key_Right);
    // X11 delivers every repeat as a release and a press, both marked.
    for (int i = 0; i < 3; ++i) {
        release(Qt::Key_Right, Qt::NoModifier, true);
        press(Qt::Key_Right, Qt::NoModifier, true);
    }
    EXPECT_EQ(log, (QStringList{"down 39", "down 39", "down 39", "down 39"}));
    EXPECT_TRUE(down.contains(39)) << "the repeat releases do not let the key go";
    release(Qt::Key_Right);
    EXPECT_FALSE(down.contains(39));

    // A repeat of a key that was pressed elsewhere (and released for the jog) is no press.
    log.clear();
    press(Qt::Key_Left, Qt::NoModifier, true);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(bar->value(), 50);
}

TEST_F(KeyFilterTest, AModalDialogOrAnotherApplicationReleasesEveryJog)
{
    focus(button);
    press(Qt::Key_Up);
    bool released = false;
    QTimer::singleShot(0, [&] {
        released = log.contains("release");
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    QDialog dialog(window.get());
    dialog.exec();
    EXPECT_TRUE(released) << "released as soon as the dialog blocked the window";

    QApplication::setActiveWindow(window.get());
    focus(button);
    press(Qt::Key_Up);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_TRUE(log.contains("release"));
}

TEST_F(KeyFilterTest, DigitKeysReachTheJogAndTheFocusedEdit)
{
    focus(edit);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_3); // press and release through the focused edit
    EXPECT_EQ(log, (QStringList{"digit 51", "digit up 51"}));
    EXPECT_EQ(edit->text(), "3");
}

TEST_F(KeyFilterTest, CtrlDTogglesTheDataSetModeOncePerPress)
{
    focus(edit);
    press(Qt::Key_D, Qt::ControlModifier);
    press(Qt::Key_D, Qt::ControlModifier, true);
    release(Qt::Key_D, Qt::ControlModifier);
    press(Qt::Key_D);
    EXPECT_EQ(log.count("dataset"), 1);
}

// While the log window or the firmware offer blocks the main window, no key of
// it acts: neither those typed into the blocker (which has the focus) nor those
// the window system hands to the main window itself when a click made it the
// active one.
TEST_F(KeyFilterTest, NoKeyActsWhileAWindowBlocksTheMainWindow)
{
    auto *blocker = new QWidget(window.get(), Qt::Dialog);
    auto *blockerEdit = new QLineEdit(blocker);
    BlockWhileShown(blocker, window.get());
    blocker->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(blocker));
    focus(blockerEdit);

    press(Qt::Key_D, Qt::ControlModifier);
    release(Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(blockerEdit, Qt::Key_5);
    EXPECT_EQ(blockerEdit->text(), "5") << "the blocker gets its keys";
    for (const int key : {int(Qt::Key_5), int(Qt::Key_Up), int(Qt::Key_D)})
        QTest::keyClick(window->windowHandle(), Qt::Key(key),
                        key == Qt::Key_D ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_FALSE(log.contains("dataset")) << log.join(", ").toStdString();
    EXPECT_FALSE(log.contains("digit 53")) << log.join(", ").toStdString();
    EXPECT_FALSE(log.contains("down 38")) << log.join(", ").toStdString();

    blocker->hide();
    QApplication::setActiveWindow(window.get());
    focus(edit);
    press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(log, QStringList{"dataset"}) << "free again";
}

TEST_F(KeyFilterTest, WheelIsSwallowedWhileXOrYIsDown)
{
    focus(edit);
    auto wheel = [&] {
        const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
        QWheelEvent e(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &e);
    };
    wheel();
    const int moved = bar->value();
    EXPECT_NE(moved, 50) << "without X or Y the bar takes the wheel";

    press(Qt::Key_X);
    wheel();
    EXPECT_EQ(bar->value(), moved);
    release(Qt::Key_X, Qt::NoModifier, true); // a repeat's release keeps it down
    wheel();
    EXPECT_EQ(bar->value(), moved);
    release(Qt::Key_X);
    wheel();
    EXPECT_NE(bar->value(), moved);
}
