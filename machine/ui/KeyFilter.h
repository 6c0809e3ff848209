#pragma once
// TJogKeyFilter: the application-wide key hook of the jog keys.
//
// Installed on the application, it sees every key and wheel event before the
// widget it is meant for:
//   - the arrow keys jog only while one of the jog controls (the jog buttons,
//     the step bars, the axis bars, the camera view, ...) has the focus; such a
//     key-down is taken, so a focused bar does not move as well;
//   - an arrow key-up is always passed on, whatever has the focus, so a
//     continuous jog stops when its key is let go;
//   - key releases of the keyboard's auto-repeat are ignored (X11 delivers each
//     repeat as a release followed by a press), and so is a repeat of a key the
//     jog never saw go down;
//   - every jog stops when the focus leaves the jog controls, when the
//     application or the main window is deactivated, and when a modal dialog
//     blocks the main window;
//   - no key press acts while a window blocks the main window (WindowBlock.h),
//     whichever window it is typed into;
//   - the digit keys set and clear the step divisor, whichever control of the
//     main window has the focus, and reach that control as well;
//   - Ctrl+D (not a repeat) toggles the data-set work mode;
//   - a mouse wheel over the main window while the X or Y key is down goes no
//     further.
// Keys are handed on as virtual-key codes (arrows 37..40, digits 48..57).
// Everything runs on the main thread.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QWidget;

namespace zrm {

// The controls whose focus lets the arrow keys jog.
const QStringList &JogFocusControls();

// The virtual-key code of a Qt key: 37..40 for the arrows, 48..57 for the
// digits (also on the keypad), 'X'/'Y'/'D' for those letters, else 0.
int VirtualKeyOf(int qtKey);

class TJogKeyFilter : public QObject {
    Q_OBJECT
public:
    struct TActions {
        std::function<void(int vk)> jogKeyDown; // a press or a repeat of a jog key
        std::function<void(int vk)> jogKeyUp;
        std::function<void()> releaseAll;       // every jog key is to count as up
        std::function<void(int vk)> digitKeyDown;
        std::function<void(int vk)> digitKeyUp;
        std::function<void()> toggleDataSetMode;
        // Whether a jog key counts as down now (a repeat of a key that is not down is ignored).
        std::function<bool(int vk)> jogKeyIsDown;
    };

    // mainWindow: the window whose controls the keys serve. focusControls: the
    // objectNames of the controls (or of their parents) that let arrows jog.
    TJogKeyFilter(QWidget *mainWindow, const QStringList &focusControls, TActions actions,
                  QObject *parent = nullptr);
    ~TJogKeyFilter() override;

    // Installs the filter on the application and follows the focus.
    void Install();
    void Uninstall();

    // Whether the widget is, or lies inside, one of the jog controls of the main window.
    bool IsJogFocus(const QWidget *w) const;
    // The X or the Y letter key is down.
    bool XOrYDown() const { return m_xDown || m_yDown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isFirstReceiver(QObject *watched) const;
    bool inMainWindow(const QObject *watched) const;
    bool keyPress(QObject *watched, QKeyEvent *e);
    void keyRelease(QKeyEvent *e);
    void releaseAll();
    void focusChanged(QWidget *old, QWidget *now);

    QPointer<QWidget> m_main;
    QSet<QString> m_focusNames;
    TActions m_actions;
    bool m_installed = false;
    bool m_xDown = false;
    bool m_yDown = false;
    QMetaObject::Connection m_focusConnection;
};

} // namespace zrm
