// The flash dialog on its own: centred over the main window, progress reset on
// show, the main window blocked while it is open, OK and Cancel (and Esc), a
// dialog of the main window only, Enter for OK at every offer.
#include "Unit2.h"
#include "WindowBlock.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

TEST(FlashDialog, ShowsCentredOverTheMainWindowAndPassesTheAnswersOn)
{
    QWidget main;
    main.setGeometry(100, 80, 801, 600);
    main.show();
    TForm2 dialog;
    dialog.SetMainWindow(&main);
    EXPECT_EQ(Form2, &dialog);
    dialog.resize(420, 131);
    dialog.PBar1->setRange(0, 10);
    dialog.PBar1->setValue(7);
    int accepted = 0, cancelled = 0;
    dialog.OnAccept = [&] { ++accepted; };
    dialog.OnCancel = [&] {
        ++cancelled;
        dialog.hide();
    };

    dialog.show();
    EXPECT_EQ(dialog.PBar1->value(), 0);
    const QRect m = main.frameGeometry();
    const QSize own = dialog.frameGeometry().size();
    EXPECT_EQ(dialog.pos(),
              QPoint(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2));
    EXPECT_TRUE(zrm::InputBlocked(&main)) << "the main window takes no input meanwhile";
    EXPECT_TRUE(dialog.isWindow());

    QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(zrm::InputBlocked(&main));
    dialog.show();
    QTest::mouseClick(dialog.spSkinButton2, Qt::LeftButton);
    EXPECT_EQ(cancelled, 2);
}

// A dialog of the main window (transient for it: the window manager keeps it
// above that window), not on top of every program's windows.
TEST(FlashDialog, IsADialogOfTheMainWindowOnly)
{
    QWidget main;
    main.show();
    TForm2 dialog;
    dialog.SetMainWindow(&main);
    dialog.show();
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), main.windowHandle());
}

// Enter is OK and Esc Cancel at every offer, also after an update has run: OK,
// disabled meanwhile, left the focus on Cancel.
TEST(FlashDialog, EnterIsOkAtEveryOffer)
{
    QWidget main;
    main.show();
    TForm2 dialog;
    dialog.SetMainWindow(&main);
    int accepted = 0, cancelled = 0;
    dialog.OnAccept = [&] { ++accepted; };
    dialog.OnCancel = [&] {
        ++cancelled;
        dialog.hide();
    };
    // A key as the window system delivers it: through the window, to its focus.
    const auto key = [&](Qt::Key k) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(dialog.windowHandle(), k);
    };
    for (int offer = 1; offer <= 2; ++offer) {
        SCOPED_TRACE(offer);
        dialog.ButtonOK->setEnabled(true);
        dialog.show();
        key(Qt::Key_Return);
        EXPECT_EQ(accepted, offer);
        EXPECT_EQ(cancelled, 0);
        // The update runs with OK disabled; Enter does not cancel it.
        dialog.ButtonOK->setEnabled(false);
        key(Qt::Key_Return);
        EXPECT_EQ(cancelled, 0);
        EXPECT_TRUE(dialog.isVisible());
        dialog.hide();
    }
    dialog.ButtonOK->setEnabled(true);
    dialog.show();
    key(Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(accepted, 2);
}

// An offer that comes while the operator types in another program (a window of
// no relation to the main window stands for it) leaves the keys there: the
// Enter typed there is not the offer's OK. Back in the main window, the offer
// has them, and Enter is OK.
TEST(FlashDialog, AnOfferWhileTheOperatorTypesElsewhereLeavesTheKeysThere)
{
    QWidget main;
    main.setGeometry(100, 80, 801, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    TForm2 dialog;
    dialog.SetMainWindow(&main);
    int accepted = 0;
    dialog.OnAccept = [&] { ++accepted; };
    QWidget other;
    other.setGeometry(950, 80, 300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    int asked = 0; // the block's requests for the keys
    zrm::SetBlockerActivation([&](QWidget *w) {
        ++asked;
        w->activateWindow();
    });
    struct Restore {
        ~Restore() { zrm::SetBlockerActivation({}); }
    } restore;
    dialog.show();
    other.activateWindow(); // as a window manager that prevents focus stealing does
    QTest::qWait(50);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    QTest::keyClick(QApplication::activeWindow()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(accepted, 0);

    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_EQ(asked, 1);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
}
