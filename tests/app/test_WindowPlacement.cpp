// The restored window's place on the screen.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{

// Puts a rectangle into the failure message as "x,y wxh".
QString show(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST(WindowPlacement, TheWindowAndItsFrameEndUpInsideTheArea)
{
    // Left, top, right, bottom. On the 1366x768 area this leaves the window itself 1366-1-1 = 1364
    // by 768-22-4 = 742, starting at (1, 22).
    const QMargins frame(1, 22, 1, 4);
    const QRect laptop(0, 0, 1366, 768);
    const QSize minimum(1000, 600);
    struct Case {
        const char *what;
        QRect saved, area;
        QSize minimum;
        QRect want;
    };
    // The saved rectangle and the wanted one are without the frame. The laptop default is 1454
    // wide, so it shrinks to 1364 and starts at x = 1; its height of 719 fits and it moves up to y
    // = 768-4-719 = 45. Past the right and bottom edges, 1366-1-900 = 465 and 768-4-500 = 264.
    // With a panel the area starts at 30, so the top is 30+22 = 52.
    const Case cases[] = {
        {"fits: stays as saved", {100, 100, 1200, 600}, laptop, minimum, {100, 100, 1200, 600}},
        {"fits exactly", {1, 22, 1364, 742}, laptop, minimum, {1, 22, 1364, 742}},
        {"the default on a laptop: moved up and left, shrunk to the width",
         {108, 70, 1454, 719},
         laptop,
         minimum,
         {1, 45, 1364, 719}},
        {"past the right and bottom edges: moved only",
         {600, 400, 900, 500},
         laptop,
         minimum,
         {465, 264, 900, 500}},
        {"past the left and top edges: moved only",
         {-300, -50, 900, 500},
         laptop,
         minimum,
         {1, 22, 900, 500}},
        {"shrunk no further than its minimum, top left kept",
         {0, 0, 1500, 900},
         laptop,
         {1400, 800},
         {1, 22, 1400, 800}},
        {"smaller than its minimum: left so", {100, 100, 800, 500}, laptop, minimum, {100, 100, 800, 500}},
        {"a second screen to the right",
         {1708, 70, 1454, 719},
         {1600, 0, 1366, 768},
         minimum,
         {1601, 45, 1364, 719}},
        {"a panel's row kept free at the top",
         {108, 0, 1200, 700},
         {0, 30, 1366, 738},
         minimum,
         {108, 52, 1200, 700}},
        {"on a screen that is gone: into the one given",
         {3000, 1200, 1200, 700},
         laptop,
         minimum,
         {165, 64, 1200, 700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect got = zrm::FitWindowIntoArea(c.saved, frame, c.minimum, c.area);
        EXPECT_EQ(got, c.want) << show(got).toStdString();
    }
}

TEST(WindowPlacement, NoAreaOrNoWindowLeavesTheGeometry)
{
    const QRect saved(108, 70, 1454, 719);
    // An empty area or an empty saved rectangle gives nothing to fit, so the input comes back
    // unchanged.
    EXPECT_EQ(zrm::FitWindowIntoArea(saved, {}, {}, QRect()), saved);
    EXPECT_EQ(zrm::FitWindowIntoArea(QRect(), {}, {}, QRect(0, 0, 1366, 768)), QRect());
}
