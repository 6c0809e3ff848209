// The status line under the camera view reads whole: the training instruction,
// the untrained scale, the hole-search results and the camera and detection
// states, in both languages, in the default window on a 1600 x 1000 screen and on
// a 1366 x 768 one, each in the room the layout gives its panel, without a
// tooltip. The camera view keeps most of its height meanwhile.
#include "AppPaths.h"
#include "Format.h"
#include "LayeredView.h"
#include "Translator.h"
#include "Unit1.h"
#include "WorkMode.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class CameraStatusLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 2;
    }
    void TearDown() override
    {
        zrm::TTranslator::SetActiveLanguage(1);
        form.reset();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    // The window at its default place and size, moved onto the screen at x.
    TForm1 &start(int screenX)
    {
        QDir(dir.path()).mkpath("settings");
        QFile ini(dir.filePath("settings/setting.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Window]\r\nWin_Top=70\r\nWin_Left=" + QByteArray::number(screenX + 108) +
                  "\r\nWin_Height=719\r\nWin_Width=1454\r\n");
        ini.close();
        form = std::make_unique<TForm1>();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }
    void language(int index)
    {
        form->ComboBoxLang->setCurrentIndex(index);
        emit form->ComboBoxLang->activated(index);
    }
    QString tr(const char *key) { return form->GetTextOrDefault(QString::fromLatin1(key)); }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

// The panel shows text whole: every line of it, wrapped at its width, lies within it.
::testing::AssertionResult showsWhole(QLabel *panel, const QString &text)
{
    panel->setText(text);
    QRect room, needed;
    const auto fits = [&] {
        room = panel->contentsRect().adjusted(panel->margin(), panel->margin(), -panel->margin(),
                                              -panel->margin());
        needed = panel->fontMetrics().boundingRect(room, int(panel->alignment()) | Qt::TextWordWrap, text);
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    // The layout takes the new text with the next events.
    if (!panel->isVisible() || !QTest::qWaitFor(fits, 1000))
        return ::testing::AssertionFailure()
               << panel->objectName().toStdString() << " needs " << needed.width() << "x" << needed.height()
               << ", has " << room.width() << "x" << room.height() << ": " << text.toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(CameraStatusLine, EveryTextReadsWholeInBothLanguagesOnBothScreens)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test desktop's two screens";
    for (QScreen *screen : screens) {
        const QRect area = screen->availableGeometry();
        SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
        TForm1 &f = start(area.x());
        ASSERT_TRUE(area.contains(f.geometry())) << "the default window fitted into the screen";
        const int viewHeight = f.IEVCamera->height();
        for (int lang : {0, 1}) {
            SCOPED_TRACE(lang == 0 ? "RU" : "EN");
            language(lang);
            const QString untrained = tr("Camera_scale_not_trained");
            for (const QString &text :
                 {tr("Training_how"), untrained, tr("Hole_not_found") + ". " + untrained,
                  QStringLiteral("Hough Hole Found: X=1919 Y=1079. ") + untrained,
                  QStringLiteral("AI Hole Found: X=1919.5 Y=1079.5 (Conf: 100%, Thr: 100%). ") + untrained,
                  tr("AI_no_model_loaded"), tr("AI_search_unavailable")}) {
                EXPECT_TRUE(showsWhole(f.StatusPanelVideoInfo, text));
                // The view keeps the most of its height.
                EXPECT_GE(f.IEVCamera->height(), viewHeight * 3 / 4) << text.toStdString();
            }
            for (const char *key : {"Video_Stopped", "Cam_Init_status"})
                EXPECT_TRUE(showsWhole(f.spSkinStatusPanel1, tr(key)));
            EXPECT_TRUE(showsWhole(f.spSkinStatusPanel1, zrm::Format(tr("Cam_Bridge_size"), {1920, 1080})));
            for (const char *key : {"Neural_network_unavailable_LITE_mode", "LoadingAI", "FileNotFound",
                                    "Neural_engine_not_loaded"})
                EXPECT_TRUE(showsWhole(f.spSkinStatusPanel3, tr(key)));
        }
        // Said and gone: the view has its height back.
        f.StatusPanelVideoInfo->clear();
        QTest::qWait(30);
        EXPECT_EQ(f.IEVCamera->height(), viewHeight);
        language(0);
        form.reset();
    }
}

} // namespace
