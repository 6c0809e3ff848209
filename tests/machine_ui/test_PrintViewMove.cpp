// A right click in the print view on the editing sheet sends the simulated
// carriage to the machine position of that image point (over loopback TCP).
#include "SimWindowFixture.h"

#include "MarkerTypes.h"
#include "PrintImageEffects.h"
#include "Unit1Drawing.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit1PrintImage.h"

#include <QTest>

using namespace zrm;

namespace
{

class PrintViewMove : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        startSimulator();
        writeSettings("[Connection]\r\nCon_ProtocolTab=1\r\nCon_ConnectToClient=1\r\n"
                      "Con_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\nCon_ClientIP4=1\r\n");
    }
};

TEST_F(PrintViewMove, TheCarriageGoesToTheClickedPoint)
{
    auto machine = std::make_shared<TLinkJogBinding>();
    // The settings carry an address but no port, so the simulator's port is handed to the binding
    // before the window exists and can start connecting.
    machine->SetTcpPort(server->port());
    TMainWindowHooks hooks;
    hooks.shell = std::make_shared<zrmtest::QuietShell>();
    hooks.settings = std::make_shared<TSettingsBinding>();
    hooks.machine = machine;
    hooks.print = std::make_shared<TPrintBinding>();
    form = std::make_unique<TForm1>(hooks);
    TForm1 &f = *form;
    f.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.MachineLink() && f.MachineLink()->ControllerOnline(); }, 15000));

    QImage image(400, 300, QImage::Format_Grayscale8);
    image.fill(255);
    *f.FPrintOriginalImage = image;
    f.IEVPrinting->Layers().SetImage(0, image);
    EnsurePrintLayersExist(f);
    f.PCTabsPrint->setCurrentWidget(f.TSPrintEditing);
    TMarkerSet &m = PrintBindingOf(f)->Markers();
    // The marker results are filled in by hand, so the test needs no marker search and the
    // expected position follows from these five values alone.
    m.IsTransformed = true;
    m.ScaleImage = 1;
    m.Results.shiftX = -100;
    m.Results.shiftY = -50;
    // A factor other than 1 keeps the axes apart: without it the click would give 250 on both, and
    // swapped axes would go unnoticed.
    m.Results.scaleYtoXRatio = 2;

    // Bitmap (150, 99) is row 200 from the bottom: X 150 + 100, Y (200 + 50) * 2.
    PrintBindingOf(f)->Drawing()->IEVPrintingMouseDown(Qt::RightButton, {150, 99});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // One copy of the state serves both comparisons, so X and Y are judged at the same
            // moment.
            const zrmsim::ModelState s = model->state();
            return s.x.position == 250 && s.y.position == 500;
        },
        15000))
        << model->state().x.position << ", " << model->state().y.position;
}

} // namespace
