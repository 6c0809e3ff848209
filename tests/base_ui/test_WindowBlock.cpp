// The input block of the main window: the keys stay with the top blocker when
// the blocked window is made the active one (as a click on it does under a
// window manager), and with the main window again once nothing blocks it.
#include "WindowBlock.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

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

} // namespace

TEST(WindowBlock, TheBlockedWindowHandsTheActivationBackToTheTopBlocker)
{
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    ASSERT_TRUE(becomesActive(&main));
    auto *log = new QWidget(&main, Qt::Dialog | Qt::FramelessWindowHint);
    auto *offer = new QWidget(&main, Qt::Dialog | Qt::FramelessWindowHint);
    zrm::BlockWhileShown(log, &main, 0);
    zrm::BlockWhileShown(offer, &main, 1);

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
