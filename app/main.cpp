// Program entry: splash, single instance, work mode, the forms, the message loop.
#include "NativeSplash.h"
#include "SingleInstance.h"
#include "SystemCritical.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

#include <QApplication>
#include <QIcon>

#include <clocale>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZRM"));
    QApplication::setDesktopFileName(QStringLiteral("zrm"));
    std::setlocale(LC_NUMERIC, "C");

    // Area-wide objects that exist for the whole run (the keep-awake guard).
    zrm::SystemCriticalInstance();

    zrm::CreateSplash();
    if (zrm::CheckSingleInstance()) {
        zrm::ShowSplashError(zrm::StartupText(QStringLiteral("Application_already_running")));
        return 0;
    }
    if (!zrm::SelectWorkMode()) {
        zrm::CloseSplash();
        return 0;
    }
    zrm::SetSplashStatus(QStringLiteral("Initializing kernel..."));

    // The forms, in their creation order; the main window's creation is the long one.
    auto form1 = std::make_unique<TForm1>();
    auto form4 = std::make_unique<TForm4>();
    auto debug = std::make_unique<TDebug>();
    auto form6 = std::make_unique<TForm6>();
    auto form7 = std::make_unique<TForm7>();
    form7->Bind({&form1->PCB_Invert, &form1->PCB_UniformDrills, &form1->PCB_Border, &form1->PCB_DrillDiam});
    auto form2 = std::make_unique<TForm2>();
    auto form3 = std::make_unique<TForm3>(form1.get());

    form1->show(); // the first show closes the splash
    const int rc = app.exec();

    // Freed in reverse order of creation, the main window last.
    form3.reset();
    form2.reset();
    form7.reset();
    form6.reset();
    form4.reset();
    debug.reset();
    form1.reset();
    zrm::CloseSplash();
    return rc;
}
