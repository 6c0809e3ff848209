#pragma once
// The main window in a fresh program folder, optionally against the controller
// simulator on a loopback port: the shared set-up of the window tests that talk
// to the simulator.
#include "QuietWindowHooks.h"
#include "AppPaths.h"
#include "ControllerModel.h"
#include "SimServer.h"
#include "Unit1.h"
#include "Unit1Machine.h"
#include "Unit1Settings.h"
#include "WorkMode.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zrmtest {

// A shell that asks nothing of the desktop: no splash, no message boxes.
using QuietShell = zrm_test::QuietShell;

// Records what the window writes into its log window; message dialogs answer yes.
struct LogRecorder : zrm::TDialogHooks {
    QStringList lines;
    void ShowLogWindow(TForm1 &) override {}
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    void SetLogCloseEnabled(TForm1 &, bool) override {}
    bool ShowMessageDialog(TForm1 &, const QString &, bool) override { return true; }
};

class SimWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 1;
    }
    void TearDown() override
    {
        form.reset(); // closes the link before the simulator goes
        server.reset();
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }

    void writeSettings(const QByteArray &text)
    {
        QDir().mkpath(dir.filePath("settings"));
        QFile f(dir.filePath("settings/setting.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void startSimulator(zrmsim::ReportLog *log = nullptr, zrmsim::ModelConfig config = {})
    {
        model = std::make_unique<zrmsim::ControllerModel>(config);
        server = std::make_unique<zrmsim::SimServer>(*model, log);
        std::string error;
        ASSERT_TRUE(server->start(0, &error)) << error;
    }
    // The window with the given machine binding, pointed at the simulator when it
    // runs (through the binding's own SetTcpPort, which a derived binding widens).
    template <class Binding> TForm1 &startWindow(const std::shared_ptr<Binding> &machine)
    {
        if (server)
            machine->SetTcpPort(server->port());
        zrm::TMainWindowHooks hooks;
        hooks.shell = std::make_shared<QuietShell>();
        hooks.settings = std::make_shared<zrm::TSettingsBinding>();
        hooks.machine = machine;
        if (vision)
            hooks.vision = vision;
        if (dialogs)
            hooks.dialogs = dialogs;
        if (print)
            hooks.print = print;
        form = std::make_unique<TForm1>(hooks);
        return *form;
    }
    QString text(const char *name) const { return form->Control<QLabel>(name)->text(); }

    QTemporaryDir dir;
    std::unique_ptr<zrmsim::ControllerModel> model;
    std::unique_ptr<zrmsim::SimServer> server;
    std::unique_ptr<TForm1> form;
    std::shared_ptr<zrm::TVisionHooks> vision; // the window's vision hooks when set
    std::shared_ptr<zrm::TDialogHooks> dialogs; // its log window and message dialogs when set
    std::shared_ptr<zrm::TPrintHooks> print;    // its print side when set
};

} // namespace zrmtest
