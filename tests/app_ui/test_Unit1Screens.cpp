// Screenshots of the main window's pages for a look by eye; runs only when
// ZRM_SCREENSHOT_DIR names a folder, on a real X display, e.g. (one line)
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24"
//   build/bin/app_ui_tests --gtest_filter='Unit1Screens.*'
// (ZRM_SCREENSHOT_MODE=1 shows the LITE work mode.)
// Each page is shown in turn and the screen is taken with ImageMagick's import.
#include "AppPaths.h"
#include "Unit1.h"
#include "WorkMode.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QTabWidget>

#include <functional>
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
    // Every page of every tab set, the nested ones too, in both languages.
    std::function<void(QTabWidget *, const QString &)> walk = [&](QTabWidget *tabs, const QString &prefix) {
        for (int i = 0; i < tabs->count(); ++i) {
            // Pages another mode shows (the X drive's) are shown for their picture.
            const bool hidden = !tabs->isTabVisible(i);
            tabs->setTabVisible(i, true);
            tabs->setCurrentIndex(i);
            QWidget *page = tabs->widget(i);
            const QString name = prefix + '-' + page->objectName();
            shoot(name);
            for (QTabWidget *inner : page->findChildren<QTabWidget *>())
                if (inner->parentWidget() == page)
                    walk(inner, name);
            tabs->setTabVisible(i, !hidden);
        }
    };
    for (int language : {0, 1}) {
        f.ComboBoxLang->setCurrentIndex(language);
        emit f.ComboBoxLang->activated(language);
        walk(f.SPTabsMainMenu, language == 0 ? QStringLiteral("ru") : QStringLiteral("en"));
        f.SPTabsMainMenu->setCurrentIndex(0);
        // Ctrl+D shows the data-set panel and hides it again.
        QTest::keyClick(&f, Qt::Key_D, Qt::ControlModifier);
        shoot(language == 0 ? QStringLiteral("ru-datasets") : QStringLiteral("en-datasets"));
        QTest::keyClick(&f, Qt::Key_D, Qt::ControlModifier);
        shoot(language == 0 ? QStringLiteral("ru-datasets-closed") : QStringLiteral("en-datasets-closed"));
    }
    f.ComboBoxLang->setCurrentIndex(0);
    emit f.ComboBoxLang->activated(0);
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
