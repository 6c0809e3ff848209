// Screenshots of the port pages of the "Ports" sheet in both languages, for a
// look by eye; runs only when ZRM_SCREENSHOT_DIR names a folder, on a real X
// display (see test_Unit1Screens.cpp for the command line).
#include "AppPaths.h"
#include "Translator.h"
#include "Unit1.h"
#include "WorkMode.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Starts the main window on a temporary program folder with a prepared port profile, brings the
// port tabs to the front and steps through them once per language, while the external import
// program captures the X root window. The folder override, the work mode and the ini file are in
// place before the window is constructed, and the window is destroyed before the override is
// cleared. The pictures are not compared with anything: a failure means that the setup or a
// capture did not work.
TEST(PortScreens, PortPagesInBothLanguages)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    zrm::SetProgramFolderOverride(programFolder.path());
    zrm::WorkMode = 1;
    QDir().mkpath(out);
    QDir().mkpath(programFolder.filePath("settings"));
    QFile ports(programFolder.filePath("settings/settings_port.ini"));
    ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
    // Profile names are numbered from 0, so ActiveIndex=1 points at Board, the name whose section
    // follows.
    ports.write("[Profiles]\r\nCount=2\r\n0=STM32G431CBTx\r\n1=Board\r\nActiveIndex=1\r\n"
                "[Board]\r\nXStepPort=2\r\nXStepPin=3\r\nXStepOutput=1\r\nXEncAPort=1\r\nXEncAPin=8\r\n"
                "YStepPort=3\r\nYStepPin=13\r\nLed1Port=2\r\nLed1Pin=4\r\nLed2Port=1\r\nLedStatusPort=3\r\n"
                "LedStatusPin=15\r\nLedStatusInvert=1\r\n");
    ports.close();

    auto form = std::make_unique<TForm1>();
    form->move(0, 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TForm1 &f = *form;
    auto *pages = f.findChild<QTabWidget *>("PageControlPorts");
    ASSERT_TRUE(pages);
    f.SPTabsMainMenu->setCurrentWidget(f.spSkinTabSheet2);
    f.spSkinPageControl2->setCurrentWidget(f.spSkinTabSheet11);
    for (int language : {1, 2}) {
        zrm::TTranslator::SetActiveLanguage(language);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            // Keeps the event loop running for 300 ms so that the new page can be painted before
            // the capture.
            QTest::qWait(300);
            const QString file =
                QDir(out).absoluteFilePath(QStringLiteral("ports-%1-%2.png").arg(language).arg(i));
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
        }
    }
    zrm::TTranslator::SetActiveLanguage(1);
    form.reset();
    zrm::SetProgramFolderOverride(QString());
}
