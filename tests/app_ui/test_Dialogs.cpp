// The shared dialogs: message dialog results and buttons, profile-name dialog,
// log window (cleared only on a fresh show, blocks the main window, worker-thread
// calls), diagnostics window, the flash dialog's title.
#include "Translation.h"
#include "Translator.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Puts a function in place of the modal loop for one test.
struct RunnerScope {
    // A runner is a lambda that captures locals of the test by reference, so the scope is declared
    // after those locals: it is then destroyed first and the lambda is gone before they are.
    explicit RunnerScope(zrm::ModalRunner r) { zrm::SetModalRunner(std::move(r)); }
    // An empty function takes the test's runner out again. RealModalLoopAndFocus sets no runner
    // and needs none left over from an earlier test.
    ~RunnerScope() { zrm::SetModalRunner({}); }
};

// Loads the built-in texts and makes one language active; the tests below use 1 for Russian and 2
// for English. The destructor sets 1 whatever was active before, so an inner scope would not give
// an outer one its language back.
struct LanguageScope {
    explicit LanguageScope(int language)
    {
        zrm::TTranslation::Instance().LoadBuiltIn();
        zrm::TTranslator::SetActiveLanguage(language);
    }
    ~LanguageScope() { zrm::TTranslator::SetActiveLanguage(1); }
};

// The ways a user can leave a dialog. Escape and closing the window press no button, so they show
// what is returned when nothing was chosen.
enum class Action { ClickOK, ClickCancel, Escape, CloseWindow };

// Plays the part of the modal loop: shows the dialog, does one action and returns the result code
// it left. Nothing here blocks, so an action that does not end the dialog gives a wrong result,
// not a hang. The two buttons are used by the click actions only.
int act(QDialog &d, Action a, QPushButton *ok, QPushButton *cancel)
{
    d.show();
    switch (a) {
    case Action::ClickOK:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case Action::ClickCancel:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case Action::Escape:
        QTest::keyClick(&d, Qt::Key_Escape);
        break;
    case Action::CloseWindow:
        d.close();
        break;
    }
    // The form is used again for the next case, so it is hidden even if the action did not close
    // it.
    d.hide();
    return d.result();
}

} // namespace

// One form serves all seven cases, so a true result from one case would leak into the next if the
// call did not reset it. Cancel without confirmation has no case because that button is hidden
// then.
TEST(MessageDialog, ButtonsAndResults)
{
    LanguageScope english(2);
    TForm4 form;
    struct Case {
        bool confirmation;
        Action action;
        bool expected;
    } cases[] = {
        {false, Action::ClickOK, true},      {false, Action::Escape, false},
        {false, Action::CloseWindow, false}, {true, Action::ClickOK, true},
        {true, Action::ClickCancel, false},  {true, Action::Escape, false},
        {true, Action::CloseWindow, false},
    };
    for (const Case &c : cases) {
        QString okText, cancelText;
        // These start values are ones no case expects together, so a runner that was not called,
        // or did not fill them in, fails the checks below.
        bool cancelShown = true;
        int okLeft = -1, cancelLeft = -1;
        RunnerScope runner([&](QDialog &d) {
            EXPECT_FALSE(form.DialogResult()); // reset at the start of each call
            okText = form.ButtonOK->text();
            cancelText = form.ButtonCancel->text();
            // The dialog is not shown until act(), so isVisible() would be false for both buttons
            // here; isHidden() tells whether the button itself was hidden.
            cancelShown = !form.ButtonCancel->isHidden();
            okLeft = form.ButtonOK->x();
            cancelLeft = form.ButtonCancel->x();
            EXPECT_EQ(form.spSkinTextLabel1->text(), "line 1\nline 2");
            return act(d, c.action, form.ButtonOK, form.ButtonCancel);
        });
        EXPECT_EQ(form.ShowMessageDialog("line 1\nline 2", c.confirmation), c.expected);
        EXPECT_EQ(form.DialogResult(), c.expected);
        if (c.confirmation) {
            // The same two words in every language; the pair centred with a 5-pixel gap.
            EXPECT_EQ(okText, QString::fromUtf8("Да"));
            EXPECT_EQ(cancelText, QString::fromUtf8("Нет"));
            EXPECT_TRUE(cancelShown);
            // The width left over is 490 - 465 = 25, and integer division puts OK at 12 and Cancel
            // at 12 + 235 = 247.
            EXPECT_EQ(okLeft, (490 - 230 - 230 - 5) / 2);
            EXPECT_EQ(cancelLeft, okLeft + 230 + 5);
        } else {
            EXPECT_EQ(okText, "OK");
            EXPECT_FALSE(cancelShown);
            // A lone OK button is centred on its own: (490 - 230) / 2 = 130.
            EXPECT_EQ(okLeft, (490 - 230) / 2);
        }
    }
    EXPECT_EQ(form.windowTitle(), "Message");
    EXPECT_EQ(form.size(), QSize(490, 97));
    EXPECT_EQ(form.spSkinTextLabel1->geometry(), QRect(8, 8, 473, 56));
}

// Without a runner the call blocks in its own event loop. A zero timer set beforehand fires once
// that loop runs, so the click comes from inside it; without the click the call would not return.
TEST(MessageDialog, RealModalLoopAndFocus)
{
    TForm4 form;
    bool focusOnOk = false;
    QTimer::singleShot(0, &form, [&] {
        // Focus in the application needs an active window, which some platforms do not give a test
        // window. The form's own focusWidget() holds without that, so any one of the three is
        // enough.
        focusOnOk = form.ButtonOK->hasFocus() || QApplication::focusWidget() == form.ButtonOK ||
                    form.focusWidget() == form.ButtonOK;
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(form.ShowMessageDialog("Confirm_profile_deletion", true));
    EXPECT_TRUE(focusOnOk);
    QTimer::singleShot(0, &form, [&] { QTest::keyClick(form.ButtonOK, Qt::Key_Space); });
    EXPECT_TRUE(form.ShowMessageDialog("x", false));
}

// Code that asks through zrm::MessageDialog() gets whatever was set last by SetMessageDialog, so a
// test can answer questions without a window.
TEST(MessageDialog, FeaturesReachTheInjectedFake)
{
    struct Fake : zrm::IMessageDialog {
        bool ShowMessageDialog(const QString &m, bool c) override
        {
            last = m;
            confirmation = c;
            return true;
        }
        QString last;
        bool confirmation = false;
    } fake;
    zrm::SetMessageDialog(&fake);
    EXPECT_TRUE(zrm::MessageDialog()->ShowMessageDialog("Profile_already_exists", false));
    EXPECT_EQ(fake.last, "Profile_already_exists");
    // The fake is a local, so it is taken out before it dies. With none set, constructing a TForm4
    // is enough to make that form the current message dialog.
    zrm::SetMessageDialog(nullptr);
    TForm4 form;
    EXPECT_EQ(zrm::MessageDialog(), static_cast<zrm::IMessageDialog *>(&form));
}

// The name stays in the edit after ShowModal returns, and the caller reads it there. It comes back
// as typed: "  Board A " keeps its spaces, and an empty name is accepted too, so trimming and
// refusing are left to the caller.
TEST(ProfileNameDialog, EnterReturnsOkWithTheName)
{
    LanguageScope english(2);
    TForm6 form;
    EXPECT_EQ(form.windowTitle(), "Profile");
    EXPECT_EQ(form.LblProfileName->text(), "Profile name:");
    struct Case {
        const char *typed;
        bool enter; // else Cancel is clicked
        int result;
    } cases[] = {{"  Board A ", true, QDialog::Accepted}, {"", true, QDialog::Accepted}, {"x", false, QDialog::Rejected}};
    for (const Case &c : cases) {
        // The title and the old text are set before the call: the title has to survive it, the
        // text has to be gone once the dialog shows.
        form.setWindowTitle("Adding pin profile");
        form.EdtProfileName->setText("left over");
        RunnerScope runner([&](QDialog &d) {
            d.show();
            EXPECT_TRUE(form.EdtProfileName->text().isEmpty()); // emptied when shown
            EXPECT_TRUE(form.EdtProfileName->hasFocus() || form.focusWidget() == form.EdtProfileName);
            QTest::keyClicks(form.EdtProfileName, c.typed);
            if (c.enter)
                QTest::keyClick(form.EdtProfileName, Qt::Key_Return);
            else
                QTest::mouseClick(form.BtnCancel, Qt::LeftButton);
            d.hide();
            return d.result();
        });
        EXPECT_EQ(form.ShowModal(), c.result) << c.typed;
        if (c.enter) {
            EXPECT_EQ(form.EdtProfileName->text(), c.typed); // no character for the Enter key
        }
        EXPECT_EQ(form.windowTitle(), "Adding pin profile");
    }
}

namespace {

// A main window with a button to click and a log window over it. main is the parent handed to
// both, and nothing here deletes target or log directly. main is shown before the log is made, so
// its windowHandle() exists for the tests that send it events.
struct LogFixture {
    LogFixture()
    {
        main = std::make_unique<QWidget>();
        main->setObjectName("Main");
        main->resize(900, 700);
        // Away from the screen's corner, so a log placed relative to the screen instead of the
        // main window would miss the expected position.
        main->move(100, 50);
        target = new QPushButton("target", main.get());
        target->setGeometry(10, 10, 100, 30);
        main->show();
        log = new TForm3(main.get());
    }
    std::unique_ptr<QWidget> main;
    QPushButton *target;
    TForm3 *log;
};

} // namespace

// The text is emptied, and Close disabled, at the change from hidden to shown. Calling show() on
// an open log must not lose lines, and lines printed while it is hidden are kept until the next
// show.
TEST(LogWindow, ClearedOnlyOnAFreshShow)
{
    LogFixture f;
    f.log->show();
    EXPECT_FALSE(f.log->ButtonClose->isEnabled());
    f.log->PrintText("Importing_Gerber_file");
    f.log->PrintText("Resolution: %d DPI", {1024});
    // The percent sign is in the argument, not in the pattern, so it must come out untouched.
    f.log->PrintText("%s", {"100% done"});
    f.log->PrintText("Power, %"); // a pattern without arguments that is not one shows as it stands
    f.log->CloseEnabled(true);
    EXPECT_EQ(f.log->Memo1->toPlainText(), "Importing_Gerber_file\nResolution: 1024 DPI\n100% done\nPower, %");

    f.log->show(); // already open: nothing changes
    // One block per printed line: the first line fills the empty block a new document starts with.
    EXPECT_EQ(f.log->Memo1->document()->blockCount(), 4);
    EXPECT_TRUE(f.log->ButtonClose->isEnabled());

    QTest::mouseClick(f.log->ButtonClose, Qt::LeftButton);
    EXPECT_FALSE(f.log->isVisible());
    f.log->PrintText("printed while hidden");
    EXPECT_EQ(f.log->Memo1->document()->blockCount(), 5);

    f.log->show(); // a fresh show
    EXPECT_TRUE(f.log->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(f.log->ButtonClose->isEnabled());
    f.log->close(); // the system close, while the button is disabled
    EXPECT_FALSE(f.log->isVisible());
}

TEST(LogWindow, CentredOverTheMainWindow)
{
    LogFixture f;
    f.log->show();
    const QRect m = f.main->frameGeometry();
    const QRect own = f.log->frameGeometry();
    // With no window frame drawn around main, left is 100 + (900 - 531) / 2 = 284 and top is 50 +
    // (700 - 252) / 2 = 274.
    EXPECT_EQ(own.left(), m.left() + (m.width() - own.width()) / 2);
    EXPECT_EQ(own.top(), m.top() + (m.height() - own.height()) / 2);
    EXPECT_EQ(f.log->Memo1->geometry(), QRect(8, 8, 513, 205));
    EXPECT_EQ(f.log->ButtonClose->geometry(), QRect(173, 220, 185, 22));
}

TEST(LogWindow, BlocksTheMainWindowWhileOpen)
{
    LogFixture f;
    QSignalSpy clicks(f.target, &QPushButton::clicked);
    // Events sent to the QWindow take the route of real input, where Qt applies modality. Sent to
    // the widget they would be delivered directly and the block would not be tested.
    QWindow *mainWindow = f.main->windowHandle();
    ASSERT_NE(mainWindow, nullptr);
    const QPoint at = f.target->mapTo(f.main.get(), f.target->rect().center());

    // Proves that the position hits the button; otherwise the unchanged count below would mean
    // nothing.
    QTest::mouseClick(mainWindow, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks.count(), 1);

    f.log->show();
    QTest::mouseClick(mainWindow, Qt::LeftButton, {}, at);
    // The first click gave the button the focus, so Space would click it if keys got through.
    QTest::keyClick(mainWindow, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);

    f.log->close();
    QTest::mouseClick(mainWindow, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks.count(), 2);
}

// A dialog of the main window (transient for it: the window manager keeps it
// above that window only) without a title bar, so nothing minimises it away
// from the blocked main window; a click that makes the main window active
// leaves the keys with it.
TEST(LogWindow, ADialogOfTheMainWindowThatKeepsTheKeys)
{
    LogFixture f;
    f.log->show();
    EXPECT_EQ(f.log->windowType(), Qt::Dialog);
    const Qt::WindowFlags flags = f.log->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ASSERT_NE(f.log->windowHandle(), nullptr);
    EXPECT_EQ(f.log->windowHandle()->transientParent(), f.main->windowHandle());

    ASSERT_TRUE(QTest::qWaitForWindowActive(f.log));
    // Activation is asynchronous, so the main window is made active first and the test then waits
    // for the log to take it back.
    f.main->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == f.log; }));
}

// PrintText and CloseEnabled may be called from another thread; the calls reach the window through
// its event queue, in the order they were made.
TEST(LogWindow, WorkerThreadCallsAreQueuedInOrder)
{
    LogFixture f;
    f.log->show();
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < 50; ++i)
            f.log->PrintText("line %d", {i});
        f.log->CloseEnabled(true);
    });
    worker->start();
    // This blocks the window's thread, so no events run meanwhile. A PrintText that waited for the
    // window would get stuck here until the time limit.
    ASSERT_TRUE(worker->wait(30000));
    delete worker;
    // CloseEnabled was called last, so once the button is enabled all 50 lines have arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.log->ButtonClose->isEnabled(); }, 30000));
    const QStringList lines = f.log->Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[i], QString("line %1").arg(i));
}

TEST(LogWindow, FollowsTheLanguage)
{
    LanguageScope russian(1);
    LogFixture f;
    EXPECT_EQ(f.log->ButtonClose->text(), QString::fromUtf8("Закрыть"));
    EXPECT_EQ(f.log->windowTitle(), QString::fromUtf8("Журнал операций"));
    // The log exists but has not been shown; an existing window takes the new language without
    // being opened again.
    zrm::TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(f.log->ButtonClose->text(), "Close");
    EXPECT_EQ(f.log->windowTitle(), "Operation log");
}

// The flash dialog's title, which the window lists show, follows the language.
TEST(FlashDialog, TitleFollowsTheLanguage)
{
    LanguageScope russian(1);
    QWidget main;
    TForm2 dialog;
    dialog.SetMainWindow(&main);
    dialog.show(); // linked to the table by its first show
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Прошивка контроллера"));
    zrm::TTranslator::SetActiveLanguage(2);
    EXPECT_EQ(dialog.windowTitle(), "Flash progress");
    zrm::TTranslator::SetActiveLanguage(1);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Прошивка контроллера"));
}

// Without a translation table (it could not be loaded) the dialogs show their
// design texts and layout.
TEST(Dialogs, DesignTextsAndLayoutWithoutATable)
{
    // Sets an empty table and loads the built-in one again on leaving, also when a check ends the
    // test early, so later tests find their texts. Declared before the dialogs, it outlives them.
    struct NoTable {
        NoTable() { zrm::TTranslation::Instance().SetTable(zrm::TTranslationTable()); }
        ~NoTable() { zrm::TTranslation::Instance().LoadBuiltIn(); }
    } noTable;

    TForm4 message;
    EXPECT_EQ(message.windowTitle(), QString::fromUtf8("Сообщение"));
    EXPECT_EQ(message.ButtonOK->text(), "OK");

    TForm6 profile;
    EXPECT_EQ(profile.windowTitle(), QString::fromUtf8("Профиль"));
    EXPECT_EQ(profile.LblProfileName->text(), QString::fromUtf8("Имя профиля:"));
    EXPECT_EQ(profile.BtnSaveProfile->text(), "OK");
    EXPECT_EQ(profile.BtnCancel->text(), "Cancel");
    EXPECT_EQ(profile.size(), QSize(392, 66));
    EXPECT_EQ(profile.LblProfileName->pos(), QPoint(8, 9));
    EXPECT_EQ(profile.EdtProfileName->geometry(), QRect(112, 8, 272, 19));
    // The two buttons fill the width: 8 + 185 + 6 = 199 for the second, and 199 + 185 + 8 = 392.
    EXPECT_EQ(profile.BtnSaveProfile->geometry(), QRect(8, 35, 185, 22));
    EXPECT_EQ(profile.BtnCancel->geometry(), QRect(199, 35, 185, 22));

    QWidget main;
    auto *log = new TForm3(&main);
    EXPECT_EQ(log->windowTitle(), QString::fromUtf8("Журнал операций"));
    EXPECT_EQ(log->ButtonClose->text(), "Close");
    EXPECT_EQ(log->size(), QSize(531, 252));
}

TEST(DiagnosticsWindow, AppendsAndScrollsToTheEnd)
{
    TDebug debug;
    debug.show();
    // 200 lines need far more than the 365 pixels of the memo. With a few lines the scroll maximum
    // would be 0 and the check below would hold without any scrolling.
    for (int i = 0; i < 200; ++i)
        debug.AddBridgeLog(QString("bridge %1").arg(i));
    EXPECT_EQ(debug.Memo1->document()->blockCount(), 200);
    EXPECT_EQ(debug.Memo1->verticalScrollBar()->value(), debug.Memo1->verticalScrollBar()->maximum());
    EXPECT_EQ(debug.windowTitle(), "Debug");
    EXPECT_EQ(debug.Memo1->height(), 365);
}
