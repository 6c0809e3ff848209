#pragma once
// What the window benchmarks share: a shell that shows nothing, a log window
// that keeps its lines, the program folder's settings choosing the TCP link to
// the simulator on 127.0.0.1, an event loop run the way the program blocks in
// it, and main().
#include "MainWindowHooks.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace zrm_bench
{

struct QuietShell : zrm::TShellHooks {
    QStringList Arguments() override { return {QStringLiteral("ZRM")}; }
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
    void ProcessMessages() override {}
};

// The log window's lines, kept.
struct LogLines : zrm::TDialogHooks {
    void PrintText(TForm1 &, const QString &text) override { lines << text; }
    QStringList lines;
};

// settings/setting.ini in the program folder dir: the TCP client link to
// 127.0.0.1 with "Connect" on (the port is the binding's).
inline void WriteSimLinkSettings(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/settings"));
    QFile ini(dir + QStringLiteral("/settings/setting.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
              "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
}

// Runs the event loop (blocking in it, as the program does), calling tick every
// 20 ms, until tick returns true or timeoutMs has passed; true when tick ended it.
inline bool RunEventLoop(int timeoutMs, const std::function<bool()> &tick)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        done = tick();
        if (done || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(20);
    loop.exec();
    return done;
}

// main() of a window benchmark: offscreen unless a platform is chosen.
inline int RunWindowBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zrm_bench
