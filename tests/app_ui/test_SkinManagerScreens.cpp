// Screenshots of the About page and the General settings page in the shipped
// skins and both languages, for a look by eye; runs only when ZRM_SCREENSHOT_DIR
// names a folder, on a real X display, e.g. (one line)
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24"
//   build/bin/app_ui_tests --gtest_filter='SkinScreens.*'
// The skins are chosen through the Change Skin button, the language through its box.
#include "AppPaths.h"
#include "SkinManager.h"
#include "Unit1.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(SkinScreens, AboutPageInEverySkinAndLanguage)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    const QString data = QStringLiteral(ZRM_SOURCE_DIR "/app/data/");
    QDir().mkpath(programFolder.filePath("skin"));
    for (const char *f : {"skin/Air2_Aero.sk", "skin/Graphite_Night.sk", "default.sk"})
        ASSERT_TRUE(QFile::copy(data + f, programFolder.filePath(f)));
    zrm::SetProgramFolderOverride(programFolder.path());
    QDir().mkpath(out);

    zrm::TSkinManager &skins = zrm::TSkinManager::Instance();
    auto form = std::make_unique<TForm1>();
    form->move(0, 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TForm1 &f = *form;

    auto shoot = [&](const QString &name) {
        QTest::qWait(300);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    for (const char *skin : {"Air2_Aero", "Graphite_Night"}) {
        const QString file = programFolder.filePath(QStringLiteral("skin/%1.sk").arg(skin));
        skins.SetFilePicker([file](QWidget *, const QString &, const QString &) { return file; });
        f.spSkinButton12->click();
        ASSERT_EQ(skins.Current().fileName, file);
        for (int lang = 0; lang < 2; ++lang) {
            f.ComboBoxLang->setCurrentIndex(lang);
            f.ComboBoxLangChange();
            f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet13);
            shoot(QStringLiteral("about-%1-%2").arg(skin, lang == 0 ? "ru" : "en"));
        }
        f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet2);
        f.spSkinPageControl2->setCurrentWidget(f.spSkinTabSheet6);
        shoot(QStringLiteral("general-%1").arg(skin));
    }
    skins.SetFilePicker({});
    form.reset();
    skins.Apply(zrm::BuiltInSkin());
    zrm::SetProgramFolderOverride(QString());
}
