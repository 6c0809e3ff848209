// The tab work flow: the guards on page changes, what each work-flow step
// shows, and the boxes that leaving a page clears. Pages are changed by
// simulated clicks on the tab bars, as the operator changes them.
#include "test_Unit1Fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

using zrm::TLayeredView;
using zrm_test::MainWindowTest;

namespace {

// Clicks the middle of the page's tab, so the change passes through the guards; setCurrentWidget()
// would go round them. A page that is not in `tabs` fails the ASSERT, which leaves only this
// helper.
void clickTab(QTabWidget *tabs, QWidget *page)
{
    QTabBar *bar = tabs->tabBar();
    const int index = tabs->indexOf(page);
    ASSERT_GE(index, 0);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

} // namespace

class TabsTest : public MainWindowTest {
protected:
    // The window must be on screen before a test starts, because clickTab() aims at tab rectangles
    // that come from the laid-out tab bar. The base set-up comes first, since it prepares what
    // createShown() uses.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        createShown();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};

TEST_F(TabsTest, NoPageChangesWhilePrinting)
{
    TForm1 &f = *form;
    // The flag is set directly, without a print job. It has to hold both the main tabs and the
    // work-flow steps.
    f.IsPrinting = true;
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
    EXPECT_EQ(f.SPTabsMainMenu->currentWidget(), f.spSkinTabSheet1);
    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintImport);
    // Nor by the keyboard.
    f.PCTabsPrint->tabBar()->setFocus();
    // The arrow key goes to the tab bar and Ctrl+Tab to the tab widget, two separate routes that
    // both need the guard.
    QTest::keyClick(f.PCTabsPrint->tabBar(), Qt::Key_Right);
    QTest::keyClick(f.PCTabsPrint, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintImport);
    EXPECT_TRUE(rec.dialogs->printed.isEmpty()); // refused without a message

    // The same clicks now succeed, which shows that the refusals above came from the flag and not
    // from clicks that missed.
    f.IsPrinting = false;
    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintPrinting);
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
    EXPECT_EQ(f.SPTabsMainMenu->currentWidget(), f.spSkinTabSheet2);
}

TEST_F(TabsTest, NoStepChangeWhileDrawingAndTheLogWindowSaysWhy)
{
    TForm1 &f = *form;
    // The step is changed before DrawingActive is set, so that there is a page other than the
    // first one to be held on.
    clickTab(f.PCTabsPrint, f.TSPrintEditing);
    ASSERT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintEditing);
    f.DrawingActive = true;
    const size_t mark = rec.log->calls.size();
    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintEditing);
    // The order matters: the log window is shown before the text is printed, and its close button
    // is enabled last so that the operator can dismiss it.
    EXPECT_EQ(rec.log->since(mark),
              (std::vector<std::string>{"ShowLogWindow", "PrintText", "SetLogCloseEnabled(true)"}));
    EXPECT_EQ(rec.dialogs->printed, QStringList{QStringLiteral("<Tab_Switch_During_Draw_Denied>")});

    // Clicking the step that is already shown is no change.
    clickTab(f.PCTabsPrint, f.TSPrintEditing);
    // Still the one message from the refused click, so a click on the current step does not reach
    // the refusal.
    EXPECT_EQ(rec.dialogs->printed.size(), 1);
    // The main tabs are not held by drawing.
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet13);
    EXPECT_EQ(f.SPTabsMainMenu->currentWidget(), f.spSkinTabSheet13);
}

TEST_F(TabsTest, EachStepShowsItsViewAndStatus)
{
    TForm1 &f = *form;
    // The two images differ in size, so the status text tells which view it was taken from:
    // 300×200 for calibration, 640×480 for printing.
    f.IEVCalibration->Layers().SetImage(0, QImage(300, 200, QImage::Format_RGB32));
    f.IEVPrinting->Layers().SetImage(0, QImage(640, 480, QImage::Format_Grayscale8));
    f.IEVPrinting->Layers().SetName(0, QStringLiteral("X2"));
    f.IEVPrinting->Layers().AddLayer(QImage(4, 4, QImage::Format_RGB32)); // current layer 1 from here
    // Old text that the step changes have to clear; the last line of the test checks that it is
    // gone.
    f.StatusPanelImageInfo->setText(QStringLiteral("stale"));

    struct Step {
        zrm::TTabSheet *page;
        TLayeredView *view;
        bool cursorsEnabled;
        QString wh;
        std::vector<std::string> calls;
    };
    // The window starts on the import step, so that step comes last and each click in the loop is
    // a real page change. An empty `wh` means the size label must be blank.
    const Step steps[] = {
        {f.TSPrintCalibration, f.IEVCalibration, true, QString::fromUtf8("300×200 px"),
         {"DrawCursors(IEVCalibration)"}},
        {f.TSPrintEditing, f.IEVPrinting, false, QString::fromUtf8("640×480 px  (Interp: X2)"),
         {"DrawCursors(IEVPrinting)"}},
        {f.TSPrintPrinting, f.IEVPrinting, false, QString::fromUtf8("640×480 px  (Interp: X2)"),
         {"DrawCursors(IEVPrinting)"}},
        {f.TSPrintAdditional, f.IEVLayers, false, QString(), {}},
        {f.TSPrintImport, f.IEVLayers, false, QString::fromUtf8("1000×1000 px"), {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.page->objectName().toStdString());
        // Switched on before each click, so the false expected afterwards must come from the step
        // change itself.
        rec.print->cursorCurrentEnabled = true;
        const size_t mark = rec.log->calls.size();
        clickTab(f.PCTabsPrint, s.page);
        ASSERT_EQ(f.PCTabsPrint->currentWidget(), s.page);
        // Exactly one of the three views may be visible, whichever was shown before.
        for (TLayeredView *v : {f.IEVCalibration, f.IEVPrinting, f.IEVLayers})
            EXPECT_EQ(v->isVisible(), v == s.view) << v->objectName().toStdString();
        EXPECT_EQ(rec.print->cursorsEnabled, s.cursorsEnabled);
        EXPECT_FALSE(rec.print->cursorCurrentEnabled);
        EXPECT_EQ(f.StatusPanelImageInfoWH->text(), s.wh);
        EXPECT_EQ(rec.log->since(mark), s.calls);
        // The printing view was left on layer 1 by AddLayer above, so finding 0 here shows that
        // entering a step selects the bottom layer again. The layers view is not held to this.
        if (s.view != f.IEVLayers) {
            EXPECT_EQ(s.view->LayersCurrent(), 0);
        }
    }
    EXPECT_EQ(f.IEVPrinting->GetMouseInteraction(), zrm::TMouseInteraction::Scroll);
    EXPECT_TRUE(f.StatusPanelImageInfo->text().isEmpty());
}

TEST_F(TabsTest, ThePrintProgressOverlayShowsOnlyOnThePrintingStep)
{
    TForm1 &f = *form;
    // Layer 0 is already there, so three additions give layers 1 to 3. Layer 3 is the overlay
    // whose visibility this test follows.
    for (int i = 0; i < 3; ++i)
        f.IEVPrinting->Layers().AddLayer(QImage(8, 8, QImage::Format_ARGB32));
    // Hidden beforehand, so the next check shows that entering the printing step does not switch
    // it on while FPrintHasOverlay is false.
    f.IEVPrinting->Layers().SetVisible(3, false);

    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    EXPECT_FALSE(f.IEVPrinting->Layer(3).Visible); // no overlay of a finished job

    clickTab(f.PCTabsPrint, f.TSPrintEditing);
    // Set while the editing step is shown, since the flag is looked at when the printing step is
    // entered. It stays true for the rest of the test, so from here the page alone decides.
    f.FPrintHasOverlay = true;
    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    EXPECT_TRUE(f.IEVPrinting->Layer(3).Visible);
    clickTab(f.PCTabsPrint, f.TSPrintEditing);
    EXPECT_FALSE(f.IEVPrinting->Layer(3).Visible);

    // Leaving the Print tab from the printing step hides it too; coming back shows it.
    clickTab(f.PCTabsPrint, f.TSPrintPrinting);
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
    EXPECT_FALSE(f.IEVPrinting->Layer(3).Visible);
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet1);
    EXPECT_TRUE(f.IEVPrinting->Layer(3).Visible);
}

TEST_F(TabsTest, LeavingSettingsGeneralOrCommunicationStopsTheSpeedTest)
{
    TForm1 &f = *form;
    int clicks = 0;
    // Qt emits clicked() for click() and for real clicks but not for setChecked(). The counter
    // therefore ignores the test's own changes to the box and proves that the page change clears
    // it by a click, which also runs the box's click handler.
    QObject::connect(f.CBSpeedTest, &QCheckBox::clicked, [&](bool checked) {
        EXPECT_FALSE(checked);
        ++clicks;
    });
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);

    struct Case {
        zrm::TTabSheet *from;
        QTabWidget *tabs; // where the click goes
        QWidget *to;
        bool stops;
    };
    // Between settings pages, only leaving General or Communication stops the test: going from the
    // X axis to the Y axis leaves it running. Leaving Settings as a whole stops it from whichever
    // page was open, as the last row shows with a page that is neither of the two.
    const Case cases[] = {
        {f.spSkinTabSheet6, f.spSkinPageControl2, f.spSkinTabSheet3, true},   // leave General
        {f.spSkinTabSheet10, f.spSkinPageControl2, f.spSkinTabSheet5, true},  // leave Communication
        {f.spSkinTabSheet3, f.spSkinPageControl2, f.spSkinTabSheet4, false},  // X axis to Y axis
        {f.spSkinTabSheet6, f.SPTabsMainMenu, f.spSkinTabSheet1, true},       // leave Settings
        {f.spSkinTabSheet7, f.SPTabsMainMenu, f.spSkinTabSheet13, true},      // leave Settings
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from->objectName().toStdString() + " -> " + c.to->objectName().toStdString());
        // The previous round may have ended on another main tab or settings page, so both levels
        // are set again.
        clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
        clickTab(f.spSkinPageControl2, c.from);
        f.CBSpeedTest->setChecked(true);
        // Zeroed after the set-up clicks, so that only the click under test is counted.
        clicks = 0;
        clickTab(c.tabs, c.to);
        ASSERT_EQ(c.tabs->currentWidget(), c.to);
        EXPECT_EQ(f.CBSpeedTest->isChecked(), !c.stops);
        EXPECT_EQ(clicks, c.stops ? 1 : 0);
    }

    // A box that is already clear is left alone.
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
    clickTab(f.spSkinPageControl2, f.spSkinTabSheet6);
    f.CBSpeedTest->setChecked(false);
    // With the box already clear, leaving General must not click it, since a click would toggle it
    // on again.
    clicks = 0;
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet1);
    EXPECT_EQ(clicks, 0);
}

TEST_F(TabsTest, TheSecondSightGoesOffOutsideTheNavigationSettings)
{
    TForm1 &f = *form;
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet2);
    clickTab(f.spSkinPageControl2, f.spSkinTabSheet8);
    f.CBUseCustomSight2->setChecked(true);

    clickTab(f.spSkinPageControl2, f.spSkinTabSheet8); // staying is no change
    EXPECT_TRUE(f.CBUseCustomSight2->isChecked());
    clickTab(f.spSkinPageControl2, f.TabSheet11);
    EXPECT_FALSE(f.CBUseCustomSight2->isChecked());

    clickTab(f.spSkinPageControl2, f.spSkinTabSheet8);
    f.CBUseCustomSight2->setChecked(true);
    // The second way out: the settings page stays selected while the main tab changes, so this
    // needs its own check besides the one between settings pages.
    clickTab(f.SPTabsMainMenu, f.spSkinTabSheet1);
    EXPECT_FALSE(f.CBUseCustomSight2->isChecked());
}

TEST_F(TabsTest, TheRightPanelStaysAtLeast400PixelsWide)
{
    TForm1 &f = *form;
    // Both requests below add up to this total, so the splitter has no reason to scale them. The
    // 100 pixels asked for first must be raised to at least 400, while 600 is above the limit and
    // must be kept exactly.
    const int total = f.SplitterMain->sizes().value(0) + f.SplitterMain->sizes().value(1);
    f.SplitterMain->setSizes({total - 100, 100});
    settle();
    EXPECT_GE(f.Panel1->width(), 400);
    f.SplitterMain->setSizes({total - 600, 600});
    settle();
    EXPECT_EQ(f.Panel1->width(), 600);
}

TEST_F(TabsTest, PagesChosenFromCodeAreNotAsked)
{
    TForm1 &f = *form;
    f.IsPrinting = true;
    // setCurrentWidget() does not ask the changing handler, so the page changes although
    // IsPrinting is still true. Moving the guard into a currentChanged handler would break this.
    f.PCTabsPrint->setCurrentWidget(f.TSPrintPrinting); // the print job itself may switch
    EXPECT_EQ(f.PCTabsPrint->currentWidget(), f.TSPrintPrinting);
}

TEST_F(TabsTest, TheNamedPagesAndControlsExist)
{
    TForm1 &f = *form;
    // Looked up by object name, so renaming a widget breaks this list even where the code still
    // compiles. The last row but one splits a literal after \xA1 because the B that follows is a
    // hex digit and would be read as part of the escape.
    const char *const names[] = {
        "SPTabsMainMenu", "spSkinTabSheet1", "spSkinTabSheet2", "spSkinTabSheet13", "PCTabsPrint",
        "TSPrintImport", "TSPrintCalibration", "TSPrintEditing", "TSPrintPrinting", "TSPrintAdditional",
        "IEVCalibration", "IEVPrinting", "IEVLayers", "StatusPanelImage", "StatusPanelImageInfo",
        "StatusPanelImageInfoWH", "spSkinPageControl2", "PageControl3", "spSkinPageControl4", "TabSheet11",
        "spSkinTabSheet8", "pcCVMethod", "spSkinTabSheet18", "spSkinTabSheet19", "spSkinTabSheet10",
        "spSkinTabSheet6", "spSkinButton12", "ComboBoxLang", "DzHTMLText1", "Panel1", "Panel9", "IEVCamera",
        "PanelDS", "SSPanel1", "SSPanel2", "SSPanel3", "StatusPanelZrmPath", "PageControlModesX", "TabSheet9",
        "TabSheet10", "TabSheet12", "PageControlProtocols", "TabProtocolUSBHID", "spSkinTabSheet12",
        "spSkinStatusPanel4", "SPCoordinates", "SPAxesControl", "SPLaserControl", "spSkinPanel12",
        "ButtonPrintSart", "TrackBarLazerPower", "RBXModeStepperEnaHigh", "spSkinStdLabel134",
        "\xD0\xA1" "BConnectToClient", "TimUdateDataHID", "TimerHoleAI",
    };
    for (const char *name : names)
        EXPECT_TRUE(f.findChild<QObject *>(QString::fromUtf8(name))) << name;
    // Every name is given once (Qt's own parts, such as the tab bars' scroll buttons, aside).
    QStringList all;
    for (QObject *o : f.findChildren<QObject *>())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith("qt_") && !qobject_cast<QTabBar *>(o->parent()))
            all << o->objectName();
    // Sorting puts equal names side by side, so comparing neighbours finds each duplicate in one
    // pass.
    all.sort();
    for (int i = 1; i < all.size(); ++i)
        EXPECT_NE(all[i].toStdString(), all[i - 1].toStdString());
    // The main tabs and the work-flow steps carry their design captions.
    EXPECT_EQ(f.SPTabsMainMenu->tabText(0), QString::fromUtf8("Печать"));
    EXPECT_EQ(f.PCTabsPrint->tabText(0), QString::fromUtf8("1. Импорт слоев"));
    EXPECT_EQ(f.PCTabsPrint->tabText(4), QString::fromUtf8("Проект"));
}

// The guarded page control on its own: every way of input asks the handler first.
TEST(GuardedTabWidget, ClicksKeysAndWheelAskTheHandler)
{
    zrm::GuardedTabWidget tabs;
    for (const char *t : {"a", "b", "c", "d"})
        tabs.addTab(new QWidget, QString::fromUtf8(t));
    // Leaves a gap between tabs 0 and 2, so stepping by one index would land on a hidden page.
    tabs.setTabVisible(1, false);
    tabs.resize(400, 200);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));

    bool allow = false;
    std::vector<int> asked;
    // The handler receives the index the input would lead to and answers whether the change may
    // happen. It records first, so refused attempts are counted too.
    tabs.setChangingHandler([&](int to) {
        asked.push_back(to);
        return allow;
    });
    QTabBar *bar = tabs.tabBar();
    // Sends one wheel notch straight to the bar. A negative delta moves to the next tab, a
    // positive one to the previous.
    auto wheel = [&](int delta) {
        QWheelEvent e(bar->rect().center(), bar->mapToGlobal(bar->rect().center()), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &e);
    };

    // All five attempts are refused, so each starts again from tab 0: the click asks for 2, Right
    // and Ctrl+Tab skip to 2, Ctrl+Shift+Tab wraps to 3, and the wheel asks for 2.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    wheel(-120);
    EXPECT_EQ(tabs.currentIndex(), 0);
    // The hidden tab 1 is skipped; Ctrl+Shift+Tab wraps to the last tab.
    EXPECT_EQ(asked, (std::vector<int>{2, 2, 2, 3, 2}));

    // Clicking the current tab or pressing Left on the first one is no change: not asked.
    asked.clear();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_TRUE(asked.empty());

    // With consent the moves add up: the click goes to 2, Right to 3, the wheel back to 2, and
    // Ctrl+Tab to 3 again.
    allow = true;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(tabs.currentIndex(), 2);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(tabs.currentIndex(), 3);
    wheel(120);
    EXPECT_EQ(tabs.currentIndex(), 2);
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs.currentIndex(), 3);
}
