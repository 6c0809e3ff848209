// Screenshots of the main window's pages for a look by eye; runs only when
// ZRM_SCREENSHOT_DIR names a folder, on a real X display, e.g. (one line)
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24"
//   build/bin/app_ui_tests --gtest_filter='Unit1Screens.*'
// (ZRM_SCREENSHOT_MODE=1 shows the LITE work mode.)
// Each page is shown in turn and the screen is taken with ImageMagick's import.
#include "AppPaths.h"
#include "Unit1.h"
#include "WorkMode.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(Unit1Screens, EveryPageOnScreen)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    zrm::SetProgramFolderOverride(programFolder.path());
    zrm::WorkMode = qEnvironmentVariableIntValue("ZRM_SCREENSHOT_MODE") == 1 ? 1 : 2;
    QDir().mkpath(out);

    auto form = std::make_unique<TForm1>();
    form->move(0, 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    auto shoot = [&](const QString &name) {
        QTest::qWait(300);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    TForm1 &f = *form;
    for (int i = 0; i < f.PCTabsPrint->count(); ++i) {
        f.PCTabsPrint->setCurrentIndex(i);
        shoot(QStringLiteral("print-%1-%2").arg(i).arg(f.PCTabsPrint->widget(i)->objectName()));
    }
    f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet2);
    for (int i = 0; i < f.spSkinPageControl2->count(); ++i) {
        f.spSkinPageControl2->setCurrentIndex(i);
        shoot(QStringLiteral("settings-%1-%2").arg(i).arg(f.spSkinPageControl2->widget(i)->objectName()));
    }
    f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet13);
    shoot(QStringLiteral("about"));
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
