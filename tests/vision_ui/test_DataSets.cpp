// The data-set panel in the main window: the work modes with Ctrl+D and the
// prompts (an injected dialog), the marking circles made with the right button,
// saving, listing and reloading pairs, and a capture while marking.
#include "../machine/ConnectionFixtures.h"
#include "CameraTestKit.h"
#include "AppPaths.h"
#include "FakeCamServer.h"
#include "LayeredView.h"
#include "QuietWindowHooks.h"
#include "Unit1.h"
#include "Unit1CameraMoves.h"
#include "Unit1DataSets.h"
#include "Unit1Link.h"
#include "Unit1Settings.h"
#include "Unit1Vision.h"
#include "Unit4.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace zrm;
using conntest::ScriptLink;

namespace
{

using zrm_test::FastClock;

QPoint clientOf(const TLayeredView &view, QPoint pixel)
{
    const QPoint guess = view.BitmapToWidget(QPointF(pixel) + QPointF(0.5, 0.5)).toPoint();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (CameraFramePixel(view, guess + QPoint(dx, dy)) == pixel)
                return guess + QPoint(dx, dy);
    ADD_FAILURE() << "no client point over " << pixel.x() << ", " << pixel.y();
    return guess;
}

struct Dialog : IMessageDialog {
    bool ShowMessageDialog(const QString &text, bool) override
    {
        asked << text;
        return yes;
    }
    TDialogAnswer ShowYesNoCancel(const QString &text) override
    {
        asked << text;
        return three;
    }
    QStringList asked;
    bool yes = false;
    TDialogAnswer three = TDialogAnswer::Cancel;
};

class DataSetWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolderOverride(dir.path());
        ASSERT_TRUE(camServer.Start());
        SetMessageDialog(&dialog);
        auto vision = std::make_shared<TVisionBinding>(std::make_shared<FastClock>());
        vision->SetServerPort(camServer.Port());
        TMainWindowHooks hooks;
        hooks.shell = std::make_shared<zrm_test::QuietShell>();
        hooks.settings = std::make_shared<TSettingsBinding>();
        hooks.machine = std::make_shared<TLinkJogBinding>(script.Api());
        hooks.vision = vision;
        form = std::make_unique<TForm1>(hooks);
        form->resize(1500, 940);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QImage frame(640, 480, QImage::Format_RGB888);
        frame.fill(Qt::gray);
        view()->SetFrame(frame);
        view()->SetZoom(1.0);
        view()->ScrollTo({0, 0});
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        camServer.Stop();
        SetMessageDialog(nullptr);
        SetProgramFolderOverride(QString());
    }
    TDataSetPanel &panel() { return *VisionBindingOf(*form)->DataSets(); }
    TImageDataSetManager &manager() { return *panel().ImageManager(); }
    TLayeredView *view() { return form->IEVCamera; }
    QListWidget *list() { return form->Control<QListWidget>("ListBoxFileListDS"); }
    QPushButton *button(const char *name) { return form->Control<QPushButton>(name); }
    void ctrlD()
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier);
    }
    void mouse(QEvent::Type type, QPoint pixel, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *vp = view()->viewport();
        const QPoint at = clientOf(*view(), pixel);
        QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    // A right-button drag from a to b.
    void drag(QPoint a, QPoint b)
    {
        // Creating a frame may fit the view again.
        view()->SetZoom(1.0);
        view()->ScrollTo({0, 0});
        mouse(QEvent::MouseButtonPress, a, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, b, Qt::RightButton, Qt::NoButton);
    }
    QString memo() { return form->Control<QPlainTextEdit>("MemoLogDS")->toPlainText(); }

    QTemporaryDir dir;
    fake::TFakeCamServer camServer;
    ScriptLink script;
    Dialog dialog;
    std::unique_ptr<TForm1> form;
};

TEST_F(DataSetWindow, ModesCtrlDAndLeavePrompt)
{
    ASSERT_NE(panel().ImageManager(), nullptr);
    EXPECT_TRUE(QDir(dir.filePath("ImageDataSet")).exists() || QDir(DataFolder() + "ImageDataSet").exists());
    EXPECT_EQ(manager().CurrentWorkMode(), TWorkModeDS::wmCNC);
    EXPECT_FALSE(form->PanelDS->isVisible());

    ctrlD();
    EXPECT_EQ(manager().CurrentWorkMode(), TWorkModeDS::wmIdle);
    EXPECT_TRUE(form->PanelDS->isVisible());
    EXPECT_TRUE(button("BtnCreateDS")->isEnabled());
    EXPECT_FALSE(button("BtnSaveDS")->isEnabled());

    button("BtnCreateDS")->click();
    EXPECT_TRUE(manager().IsMarkingActive());
    EXPECT_TRUE(button("BtnSaveDS")->isEnabled());
    EXPECT_FALSE(button("BtnCreateDS")->isEnabled());

    // Leaving unsaved markup asks the fixed question; No saves nothing.
    dialog.yes = false;
    ctrlD();
    EXPECT_EQ(dialog.asked,
              QStringList{QString::fromUtf8("Сохранить изменения в текущей разметке перед выходом?")});
    EXPECT_EQ(manager().CurrentWorkMode(), TWorkModeDS::wmIdle);
    EXPECT_EQ(list()->count(), 0);

    // Yes saves the frame as a pair.
    button("BtnCreateDS")->click();
    dialog.yes = true;
    ctrlD();
    EXPECT_EQ(list()->count(), 1);
    ctrlD();
    EXPECT_FALSE(form->PanelDS->isVisible());
}

TEST_F(DataSetWindow, ThePanelTakesNoRoomFromTheCameraViewNorMakesTheWindowTaller)
{
    // The window as a 768-pixel screen leaves it.
    form->resize(1454, 719);
    zrm_test::Pump(200);
    const int windowHeight = form->height();
    const QSize camera = view()->size();
    ASSERT_GT(camera.height(), 200);

    for (int round = 0; round < 2; ++round) {
        ctrlD();
        zrm_test::Pump(200);
        ASSERT_TRUE(form->PanelDS->isVisible());
        EXPECT_EQ(form->height(), windowHeight);
        EXPECT_GE(view()->height(), camera.height());
        EXPECT_EQ(view()->width(), camera.width());
        // The panel is scrolled into sight, its list and buttons with it.
        auto *scroll = form->Control<QScrollArea>("ScrollLower");
        ASSERT_NE(scroll, nullptr);
        const QRect shown = scroll->viewport()->rect();
        const QPoint top = list()->mapTo(scroll->viewport(), QPoint(0, 0));
        EXPECT_TRUE(shown.contains(top)) << top.y() << " of " << shown.height();
        EXPECT_TRUE(shown.contains(button("BtnCreateDS")->mapTo(scroll->viewport(), QPoint(0, 0))));
        // Marking happens in the view: it keeps its room while a frame is marked.
        button("BtnCreateDS")->click();
        zrm_test::Pump(100);
        EXPECT_GE(view()->height(), camera.height());
        button("BtnCancelDS")->click();

        ctrlD();
        zrm_test::Pump(200);
        EXPECT_FALSE(form->PanelDS->isVisible());
        EXPECT_EQ(form->height(), windowHeight);
        EXPECT_EQ(view()->size(), camera);
        // Without the panel the jog and laser panels need no scrolling.
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    }
}

TEST_F(DataSetWindow, MarkingCircles)
{
    ctrlD();
    button("BtnCreateDS")->click();
    drag({100, 100}, {120, 100}); // centre 110, 100, radius 10
    ASSERT_EQ(manager().Points().size(), 1u);
    EXPECT_DOUBLE_EQ(manager().Points()[0].CenterX, 110);
    EXPECT_DOUBLE_EQ(manager().Points()[0].Radius, 10);
    EXPECT_EQ(manager().ActivePoint().Radius, 0);
    // Drawn on layer 2, as opaque as the sight.
    EXPECT_GT(qAlpha(view()->Layer(2).Image.pixel(100, 100)), 0);

    drag({130, 30}, {133, 30}); // radius 1.5: nothing added
    EXPECT_EQ(manager().Points().size(), 1u);

    // A press 4 px outside the rim deletes the circle.
    view()->SetZoom(1.0);
    view()->ScrollTo({0, 0});
    mouse(QEvent::MouseButtonPress, {124, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(manager().Points().empty());
    mouse(QEvent::MouseButtonRelease, {124, 100}, Qt::RightButton, Qt::NoButton);

    // A new circle replaces the two it overlaps and keeps the one apart.
    drag({20, 50}, {30, 50});
    drag({40, 50}, {50, 50});
    drag({120, 120}, {130, 120});
    drag({15, 50}, {55, 50});
    ASSERT_EQ(manager().Points().size(), 2u);
    EXPECT_DOUBLE_EQ(manager().Points()[0].CenterX, 125);
    EXPECT_DOUBLE_EQ(manager().Points()[1].CenterX, 35);
    EXPECT_DOUBLE_EQ(manager().Points()[1].Radius, 20);
}

TEST_F(DataSetWindow, SaveListReloadAndPrompt)
{
    ctrlD();
    button("BtnCreateDS")->click();
    drag({100, 100}, {120, 100});
    button("BtnSaveDS")->click();
    EXPECT_EQ(manager().CurrentWorkMode(), TWorkModeDS::wmIdle);
    ASSERT_EQ(list()->count(), 1);
    const QString name = list()->item(0)->text();
    EXPECT_TRUE(memo().contains(": " + name));
    EXPECT_FALSE(panel().FileListDSTextColors()[0].has_value());

    // A pair without markup is listed in red.
    button("BtnCreateDS")->click();
    QImage other(640, 480, QImage::Format_RGB888);
    other.fill(Qt::darkGray);
    view()->SetFrame(other);
    button("BtnSaveDS")->click();
    ASSERT_EQ(list()->count(), 2);
    const int red = panel().FileListDSTextColors()[0] ? 0 : 1;
    EXPECT_EQ(panel().FileListDSTextColors()[red], QColor(Qt::red));
    const int marked = 1 - red;

    // Reloading the marked pair brings back its circle.
    list()->setCurrentRow(marked);
    EXPECT_TRUE(manager().IsMarkingActive());
    ASSERT_EQ(manager().Points().size(), 1u);
    EXPECT_NEAR(manager().Points()[0].Radius, 10, 1e-3);
    EXPECT_EQ(panel().LastDataSetIndex(), marked);

    // Modified markup: Cancel keeps the selection and the markup.
    drag({60, 60}, {80, 60});
    dialog.three = TDialogAnswer::Cancel;
    list()->setCurrentRow(red);
    EXPECT_EQ(dialog.asked.last(), "SaveMarkupConfirmation");
    EXPECT_EQ(list()->currentRow(), marked);
    EXPECT_EQ(manager().Points().size(), 2u);
    // Yes saves it before the other pair is loaded.
    dialog.three = TDialogAnswer::Yes;
    list()->setCurrentRow(red);
    EXPECT_TRUE(manager().Points().empty());
    manager().LoadPoints(list()->item(marked)->text(), 640, 480);
    EXPECT_EQ(manager().Points().size(), 2u);
}

TEST_F(DataSetWindow, AClickOnThePairStillSelectedAfterSaveOpensIt)
{
    ctrlD();
    button("BtnCreateDS")->click();
    drag({100, 100}, {120, 100});
    button("BtnSaveDS")->click();
    ASSERT_EQ(list()->count(), 1);
    ASSERT_TRUE(list()->item(0)->isSelected()) << "Save selects the pair it wrote";
    ASSERT_EQ(manager().CurrentWorkMode(), TWorkModeDS::wmIdle);
    const QString name = list()->item(0)->text();
    // A real click on the selected item: no selection change, yet the pair opens.
    const QPoint at = list()->visualItemRect(list()->item(0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(manager().IsMarkingActive());
    EXPECT_EQ(manager().EditingFileName(), name);
    ASSERT_EQ(manager().Points().size(), 1u);
    EXPECT_TRUE(memo().contains(name));
    // Clicked again while open: it is not loaded a second time.
    const int loaded = int(memo().count(name));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(int(memo().count(name)), loaded);
}

TEST_F(DataSetWindow, CaptureWhileMarkingKeepsPoints)
{
    form->Control<QCheckBox>("CBVideoStartStop")->setChecked(true);
    ctrlD();
    button("BtnCreateDS")->click();
    drag({100, 100}, {120, 100});
    form->btnAddToDataset->setEnabled(true);
    form->btnAddToDataset->click();
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(manager().Points().size(), 1u);
    EXPECT_TRUE(manager().Modified());
    EXPECT_TRUE(manager().EditingFileName().isEmpty());
}

TEST_F(DataSetWindow, DeleteFailureShownNothingChanged)
{
    ctrlD();
    button("BtnCreateDS")->click();
    button("BtnSaveDS")->click();
    ASSERT_EQ(list()->count(), 1);
    const QString name = list()->item(0)->text();
    list()->clearSelection();
    list()->setCurrentRow(0); // loads it for marking
    ASSERT_EQ(manager().EditingFileName(), name);
    // A folder in the point file's place cannot be deleted.
    QFile::remove(manager().Path() + "/" + name + ".txt");
    QDir(manager().Path()).mkpath(name + ".txt/inner");
    dialog.yes = true;
    button("BtnDeleteDS")->click();
    ASSERT_FALSE(dialog.asked.isEmpty());
    EXPECT_TRUE(dialog.asked.last().startsWith("DeleteError: ")) << dialog.asked.last().toStdString();
    EXPECT_EQ(manager().EditingFileName(), name);
}

} // namespace

namespace
{

TEST_F(DataSetWindow, NickFilters)
{
    QLineEdit *edit = form->EditUserNickDS;
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, "a b-c");
    EXPECT_EQ(edit->text(), "abc");
    // The editing shortcuts pass the filter: select all, then typing replaces the nick.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), "abc");
    QTest::keyClicks(edit, "zed");
    EXPECT_EQ(edit->text(), "zed");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); // undo
    EXPECT_EQ(edit->text(), "abc");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "abcabc");
    // Set from outside (setting.ini, a paste): only the allowed characters stay.
    edit->setText("../x");
    EXPECT_EQ(edit->text(), "x");
    EXPECT_EQ(edit->cursorPosition(), 1);
    EXPECT_EQ(manager().UserNick(), "x");
}

} // namespace

namespace
{

// For looking at: a marked frame with the panel, saved when ZRM_SCREENSHOT_DIR is set.
TEST_F(DataSetWindow, Screens)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    // Live frames of the fake camera server, then one frozen and marked.
    QTest::qWait(500);
    form->Control<QCheckBox>("CBVideoStartStop")->click();
    (void)QTest::qWaitFor(
        [&] {
            return VisionBindingOf(*form)->State().VideoRunning &&
                   !VisionBindingOf(*form)->State().OverlayShown;
        },
        3000);
    QTest::qWait(500);
    ctrlD();
    button("BtnCreateDS")->click();
    drag({100, 100}, {140, 100});
    drag({200, 150}, {230, 150});
    QTest::qWait(300);
    ASSERT_TRUE(form->grab().save(QDir(out).filePath("datasets_marked.png")));
}

} // namespace
