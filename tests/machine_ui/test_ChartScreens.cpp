// Screenshots of the three charts for a look by eye, with the tracker running
// against the simulator: each chart's page in both languages and both themes.
// Runs only when ZRM_SCREENSHOT_DIR names a folder, on a real X display, e.g.
//   ZRM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24"
//   build/default/bin/machine_ui_tests --gtest_filter='ChartScreens.*'
#include "SimWindowFixture.h"

#include "AxisScales.h"
#include "ChartView.h"
#include "ChartViews.h"
#include "Unit1Link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

using namespace zrm;

namespace
{

// Brings a control's page forward in every tab widget around it.
void showPageOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(p))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w)) {
                    tabs->setTabVisible(i, true); // the stepper page shows in stepper mode only
                    tabs->setCurrentIndex(i);
                }
}

class ChartScreens : public zrmtest::SimWindowTest
{
};

} // namespace

TEST_F(ChartScreens, EveryChartInBothThemesAndLanguages)
{
    const QString out = qEnvironmentVariable("ZRM_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZRM_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    zrmsim::ModelConfig config;
    config.xMin = 0;
    config.xMax = 12000;
    config.trackSpeedX = 6000;
    startSimulator(nullptr, config);
    writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                  "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    // The program's own hooks (translations, skins), the link pointed at the simulator.
    zrm::TMainWindowHooks hooks = zrm::DefaultMainWindowHooks();
    hooks.shell = std::make_shared<zrmtest::QuietShell>();
    auto binding = std::dynamic_pointer_cast<TLinkJogBinding>(hooks.machine);
    ASSERT_TRUE(binding);
    binding->SetTcpPort(server->port());
    form = std::make_unique<TForm1>(hooks);
    TForm1 &f = *form;
    f.move(0, 0);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->McuIdentified(); }, 15000));
    const double savedSteps = StepsPerMmX;
    StepsPerMmX = 80;
    QCheckBox *box = f.Control<QCheckBox>("CheckBoxStartTrack");
    box->setChecked(true);
    emit box->clicked(true);
    TChartViews &charts = *binding->Charts();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return charts.TrackerSeriesSpeedFwd->Count() > 20 && charts.TrackerSeriesSpeedBwd->Count() > 20;
        },
        15000))
        << charts.TrackerSeriesSpeedFwd->Count() << " " << charts.TrackerSeriesSpeedBwd->Count() << " "
        << model->state().received[0x1F] << " mode " << XMotorMode.ModeID << " engine "
        << charts.EngineExists();

    auto shoot = [&](const QString &name) {
        QTest::qWait(400);
        const QString file = QDir(out).absoluteFilePath(name + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
    };
    for (int lang : {0, 1}) {
        f.ComboBoxLang->setCurrentIndex(lang);
        emit f.ComboBoxLang->activated(lang);
        for (bool night : {true, false}) {
            f.Hooks().machine->ApplyChartTheme(f, night);
            for (const char *name : {"TrackerMonitor", "ImageTuningY", "ImageTuningX"}) {
                TChartView *v = f.Control<TChartView>(name);
                ASSERT_TRUE(v) << name;
                // The X tuning page shows in stepper mode only.
                if (QTabWidget *modes = f.Control<QTabWidget>("PageControlModesX"))
                    modes->setCurrentIndex(QByteArray(name) == "ImageTuningX" ? 2 : 0);
                showPageOf(v);
                shoot(QStringLiteral("%1-%2-%3").arg(name, lang ? "en" : "ru", night ? "night" : "day"));
            }
        }
    }
    StepsPerMmX = savedSteps;
}
