// The input block of the main window: the keys stay with the top blocker when
// the blocked window is made the active one (as a click on it does under a
// window manager), and with the main window again once nothing blocks it.
#include "WindowBlock.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

bool becomesActive(QWidget *w)
{
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
}

// What the window manager does on a click on the main window: make it active.
void activate(QWidget *w)
{
    w->activateWindow();
    QCoreApplication::processEvents();
}

// The main window, shown, and its two blockers: the log window below the offer.
struct Windows {
    Windows()
    {
        main.setGeometry(100, 100, 800, 600);
        main.show();
        zrm::BlockWhileShown(log, &main, 0);
        zrm::BlockWhileShown(offer, &main, 1);
    }
    QWidget main;
    QWidget *log = new QWidget(&main, Qt::Dialog | Qt::FramelessWindowHint);
    QWidget *offer = new QWidget(&main, Qt::Dialog | Qt::FramelessWindowHint);
};

} // namespace

TEST(WindowBlock, TheBlockedWindowHandsTheActivationBackToTheTopBlocker)
{
    Windows windows;
    QWidget &main = windows.main;
    ASSERT_TRUE(becomesActive(&main));
    QWidget *log = windows.log, *offer = windows.offer;

    log->show();
    ASSERT_TRUE(becomesActive(log));
    activate(&main);
    EXPECT_TRUE(becomesActive(log)) << "the log window alone";

    offer->show();
    EXPECT_TRUE(becomesActive(offer));
    activate(&main);
    EXPECT_TRUE(becomesActive(offer)) << "the offer above the log window";

    offer->hide();
    activate(&main);
    EXPECT_TRUE(becomesActive(log)) << "the log window left open";

    log->hide();
    activate(&main);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main) << "nothing blocks it any more";
}

// Shown while another program has the keys (a top-level window of no relation
// to main stands for it): a blocker comes up without taking them and the block
// asks for none; the operator, back in the main window, finds them with the top
// blocker, and a blocker shown then takes them at once.
TEST(WindowBlock, ABlockerShownWhileTheOperatorTypesElsewhereLeavesTheKeysThere)
{
    QList<QWidget *> asked; // the windows the block asked the keys for
    struct Recorder {
        explicit Recorder(QList<QWidget *> &asked)
        {
            zrm::SetBlockerActivation([&asked](QWidget *w) {
                asked << w;
                w->activateWindow();
            });
        }
        ~Recorder() { zrm::SetBlockerActivation({}); }
    } recorder(asked);
    Windows windows;
    QWidget &main = windows.main;
    ASSERT_TRUE(becomesActive(&main));
    QWidget *log = windows.log, *offer = windows.offer;
    log->show(); // made once, as the program makes its dialogs at the start
    log->hide();
    QWidget other;
    other.setGeometry(950, 100, 300, 200);
    other.show();
    ASSERT_TRUE(becomesActive(&other));
    EXPECT_FALSE(zrm::OperatorWorksIn(&main));

    // The offscreen platform activates every window it shows; a window manager
    // that prevents focus stealing leaves the keys where they are.
    for (QWidget *w : {offer, log}) {
        w->show();
        other.activateWindow();
        QTest::qWait(20);
    }
    for (QWidget *w : {offer, log}) {
        EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
        ASSERT_NE(w->windowHandle(), nullptr);
        EXPECT_TRUE(w->windowHandle()->property("_q_showWithoutActivating").toBool())
            << "the platform shows it so, also once its native window exists";
    }
    EXPECT_TRUE(asked.isEmpty()) << "no blocker asked for the keys";
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_TRUE(zrm::InputBlocked(&main));

    activate(&main);
    EXPECT_TRUE(becomesActive(offer)) << "back in the program: the top blocker, not the latest shown";
    EXPECT_EQ(asked, QList<QWidget *>{offer});
    EXPECT_TRUE(zrm::OperatorWorksIn(&main));

    offer->hide();
    log->hide();
    activate(&main);
    ASSERT_TRUE(becomesActive(&main));
    asked.clear();
    log->show();
    EXPECT_FALSE(log->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(log->windowHandle()->property("_q_showWithoutActivating").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == QList<QWidget *>{log}; }))
        << "shown while the operator works in the program";
}
