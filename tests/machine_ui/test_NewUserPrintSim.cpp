// The whole job of a new user against the controller simulator over loopback,
// with the settings a fresh program folder gets: the simulator's exported board
// files imported, merged, the three markers snapped to their pads and bound where
// the simulator's camera centre lies over each pad, the print image generated and
// printed. The simulator's exposed picture then lies on the board's copper.
#include "SimWindowFixture.h"

#include "CoordTransform.h"
#include "FileDialogs.h"
#include "LayerNameUtils.h"
#include "PrintJob.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "Unit1CameraMoves.h"
#include "Unit1Import.h"
#include "Unit1Layers.h"
#include "Unit1Link.h"
#include "Unit1Print.h"
#include "Unit1PrintJob.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace zrm;

namespace
{

// What scripts/sim-settings writes into a fresh program folder.
const char kSimSettings[] = "[Connection]\r\nCon_ClientIP1=127\r\nCon_ClientIP2=0\r\nCon_ClientIP3=0\r\n"
                            "Con_ClientIP4=1\r\nCon_ConnectToClient=1\r\nCon_ProtocolTab=1\r\n";

// A small board of the simulator's kind: the three markers and one footprint.
const zrmsim::BoardSpec kBoard{36, 30};

bool Dark(const QImage &grey, int x, int y)
{
    return grey.constScanLine(y)[x] <= 128;
}

// The bounding box of the dark pixels of a grey image.
QRect DarkBounds(const QImage &grey)
{
    int x0 = grey.width(), y0 = grey.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (Dark(grey, x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// The box of the board's copper in millimetres (left, bottom, right, top).
QRectF CopperBounds(const zrmsim::BoardGeometry &b)
{
    double l = 1e9, bo = 1e9, r = -1e9, t = -1e9;
    auto take = [&](double x0, double y0, double x1, double y1) {
        l = std::min(l, x0), bo = std::min(bo, y0), r = std::max(r, x1), t = std::max(t, y1);
    };
    for (const zrmsim::BoardPad &p : b.pads) {
        const double hw = p.w / 2, hh = p.round() ? p.w / 2 : p.h / 2;
        take(p.x - hw, p.y - hh, p.x + hw, p.y + hh);
    }
    for (const zrmsim::BoardTrace &t : b.traces) {
        const double h = t.width / 2;
        take(std::min(t.x1, t.x2) - h, std::min(t.y1, t.y2) - h, std::max(t.x1, t.x2) + h,
             std::max(t.y1, t.y2) + h);
    }
    return QRectF(QPointF(l, bo), QPointF(r, t));
}

// The copper of the board, one pixel a step: pixel (X - originX, top-down row of
// Y - originY) is the machine position (X, Y).
struct CopperMask {
    int w = 0, h = 0;
    std::vector<std::uint8_t> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[std::size_t(y) * w + x]; }
};

CopperMask Rasterise(const zrmsim::BoardGeometry &b, const zrmsim::BoardPlacement &place)
{
    zrmsim::BoardColours colours;
    const QImage pic = zrmsim::RenderBoard(b, place.unitsPerMm * 25.4, colours);
    CopperMask m;
    m.w = pic.width(), m.h = pic.height();
    m.on.resize(std::size_t(m.w) * m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.on[std::size_t(y) * m.w + x] = (pic.pixel(x, y) & 0xFFFFFF) != colours.substrate;
    return m;
}

// The open dialog: answers the queued names, then cancels.
struct Picks : IFileDialogRunner {
    std::optional<QString> Run(QWidget *, const TFileDialogRequest &) override
    {
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    }
    QStringList answers;
};

class NewUserPrintSim : public zrmtest::SimWindowTest
{
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        SetFileDialogRunner(&picks);
    }
    void TearDown() override
    {
        SimWindowTest::TearDown();
        SetFileDialogRunner(nullptr);
    }
    TPrintBinding &print() { return *PrintBindingOf(*form); }
    TMarkerSet &markers() { return print().Markers(); }
    TLayeredView &calibration() { return *form->IEVCalibration; }
    void click(const char *name) { form->Control<QAbstractButton>(QString::fromLatin1(name))->click(); }
    // Waits while the condition holds, in an event loop of its own: the job trades
    // a report a reply, so a wait that sleeps between its looks would slow it down.
    static bool waitWhile(const std::function<bool()> &busy, int ms)
    {
        QEventLoop loop;
        QTimer look, deadline;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (!busy())
                loop.quit();
        });
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        look.start(20);
        deadline.setSingleShot(true);
        deadline.start(ms);
        if (busy())
            loop.exec();
        return !busy();
    }

    std::shared_ptr<zrmtest::LogRecorder> logs = std::make_shared<zrmtest::LogRecorder>();
    Picks picks;
};

} // namespace

TEST_F(NewUserPrintSim, TheWholeJobPrintsOntoTheBoardsCopper)
{
    // The simulated machine and its board, as scripts/run starts them.
    startSimulator();
    const zrmsim::BoardGeometry board = zrmsim::GenerateBoard(kBoard);
    const zrmsim::BoardPlacement place;
    const zrmsim::CameraOptions camera;
    const QString exportDir = dir.filePath("sim-board");
    {
        std::string error;
        ASSERT_TRUE(zrmsim::ExportBoard(board, exportDir.toStdString(), &error)) << error;
    }
    writeSettings(kSimSettings);

    // The program as the user starts it, without the camera (the positions below
    // are where the simulator's camera centre lies over each pad).
    TMainWindowHooks hooks = DefaultMainWindowHooks();
    hooks.shell = std::make_shared<zrmtest::QuietShell>();
    hooks.dialogs = logs;
    hooks.vision = std::make_shared<TVisionHooks>();
    std::dynamic_pointer_cast<TLinkJogBinding>(hooks.machine)->SetTcpPort(server->port());
    form = std::make_unique<TForm1>(hooks);
    TForm1 &f = *form;
    f.show();

    TImportArea &import = *ImportAreaOf(f);
    import.ShowExcellonOptions = [] {}; // its "OK" keeps the defaults
    const double pxPerMm = 2400 / 25.4; // the import's default resolution
    QImage merged;
    QPointF padPixel[3]; // marker pads in the merged image, from its top-left corner
    QPoint carriage[3];  // where the camera centre lies over each

    const std::vector<std::pair<const char *, std::function<void()>>> checkpoints = {
        {"on line with the new user's settings",
         [&] {
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.MachineLink()->McuIdentified(); }, 20000));
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.TimUdateDataHID->isActive(); }, 10000));
             const TLaserOffset offset = f.CameraLaserOffset();
             EXPECT_EQ(offset.X, camera.offsetX) << "the simulator models the program's default offset";
             EXPECT_EQ(offset.Y, camera.offsetY);
             EXPECT_EQ(f.Control<QLineEdit>("EGerberDPI")->text(), "2400");
         }},
        {"both files imported",
         [&] {
             picks.answers << QDir(exportDir).filePath("board.gbr");
             click("BGerberImport");
             ASSERT_TRUE(waitWhile([&] { return import.Running() > 0; }, 60000));
             picks.answers << QDir(exportDir).filePath("board.drl");
             click("BExcellonImport");
             ASSERT_TRUE(waitWhile([&] { return import.Running() > 0; }, 60000));
             ASSERT_EQ(f.IEVLayers->Layers().Count(), 3) << logs->lines.join(" | ").toStdString();
         }},
        {"the drill layer transparent, merged",
         [&] {
             f.ListBoxImageLayers->setCurrentRow(0); // the top layer: the drill file
             ASSERT_TRUE(ParseLayerName(f.IEVLayers->Layers().Layer(2).Name).FullName.endsWith("board.drl"));
             f.Control<QComboBox>("ComboBoxLayerAlpha")->setCurrentIndex(2); // "Transp. White"
             ASSERT_EQ(ParseLayerName(f.IEVLayers->Layers().Layer(2).Name).TransparencyType, QLatin1Char('W'));
             click("ButtonImportImage");
             ASSERT_TRUE(waitWhile([&] { return LayersAreaOf(f)->MergeRunning(); }, 60000));
             QCoreApplication::processEvents();
             merged = calibration().Layer(0).Image;
             ASSERT_FALSE(merged.isNull());
             ASSERT_EQ(merged.format(), QImage::Format_Grayscale8);
             // The merged copper spans the board's copper at the import's resolution.
             const QRect dark = DarkBounds(merged);
             const QRectF copper = CopperBounds(board);
             EXPECT_NEAR(dark.width(), copper.width() * pxPerMm, 3);
             EXPECT_NEAR(dark.height(), copper.height() * pxPerMm, 3);
             for (int i = 0; i < 3; ++i) {
                 const zrmsim::BoardPad &pad = board.pads[board.markers[std::size_t(i)]];
                 padPixel[i] = QPointF(dark.left() + (pad.x - copper.left()) * pxPerMm,
                                       dark.top() + (copper.bottom() - pad.y) * pxPerMm);
             }
         }},
        {"markers snapped to the pads and bound where the camera shows them",
         [&] {
             f.PCTabsPrint->setCurrentWidget(f.TSPrintCalibration);
             ASSERT_TRUE(f.Control<QAbstractButton>("cbSnapToCenterCalibration")->isChecked());
             const char *bind[3] = {"ButtonSetLB", "ButtonSetRB", "ButtonSetLT"};
             TExtendedPoint *marker[3] = {&markers().LB, &markers().RB, &markers().LT};
             TLayeredView &view = calibration();
             view.SetZoom(1.0);
             for (int i = 0; i < 3; ++i) {
                 SCOPED_TRACE(bind[i]);
                 // A right click a few pixels off the pad's centre snaps to it.
                 const QPointF aim = padPixel[i] + QPointF(4, -3);
                 view.ScrollTo(aim - QPointF(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0));
                 const QPoint w = (view.BitmapToWidget(aim + QPointF(0.5, 0.5)) - QPointF(0.5, 0.5)).toPoint();
                 QTest::mouseClick(view.viewport(), Qt::RightButton, {}, w);
                 EXPECT_NEAR(markers().Current.X, padPixel[i].x(), 1.5);
                 EXPECT_NEAR(markers().Current.Y, merged.height() - padPixel[i].y(), 1.5);
                 EXPECT_TRUE(f.StatusPanelImage->text().endsWith("(A)")) << f.StatusPanelImage->text().toStdString();

                 // The carriage where the simulator's camera centre lies over the pad.
                 const zrmsim::BoardPad &pad = board.pads[board.markers[std::size_t(i)]];
                 const double mx = place.originX + pad.x * place.unitsPerMm;
                 const double my = place.originY + pad.y * place.unitsPerMm;
                 carriage[i] = QPoint(int(std::lround(mx + camera.offsetX)), int(std::lround(my + camera.offsetY)));
                 const QPointF centre =
                     zrmsim::CameraScene::framePoint(mx, my, carriage[i].x(), carriage[i].y(), 640, 480, camera);
                 ASSERT_NEAR(centre.x(), 320, 0.01);
                 ASSERT_NEAR(centre.y(), 240, 0.01);
                 ASSERT_TRUE(SendCarriageMove(f, {carriage[i].x(), carriage[i].y()}));
                 ASSERT_TRUE(QTest::qWaitFor(
                     [&] {
                         const TIntPair at = CarriagePosition(f);
                         return at.X == carriage[i].x() && at.Y == carriage[i].y();
                     },
                     30000));
                 click(bind[i]);
                 EXPECT_TRUE(marker[i]->Enabled);
                 EXPECT_EQ(marker[i]->Cam, (TPositionMarker{carriage[i].x(), carriage[i].y()}));
             }
         }},
        {"print image generated at half the step resolution",
         [&] {
             f.Control<QComboBox>("CBoxInterpol")->setCurrentIndex(4); // "/2 – Divide by 2"
             click("ButtonGeneratePrintImage");
             ASSERT_TRUE(waitWhile([&] { return f.ImageGenerating; }, 60000));
             QCoreApplication::processEvents();
             ASSERT_TRUE(markers().IsTransformed) << logs->lines.join(" | ").toStdString();
             EXPECT_EQ(markers().ScaleImage, 0.5);
             ASSERT_FALSE(f.IEVPrinting->Layer(0).Image.isNull());
         }},
        {"printed to the end",
         [&] {
             logs->lines.clear();
             f.PCTabsPrint->setCurrentWidget(f.TSPrintPrinting);
             click("ButtonPrintSart");
             TPrintJob &job = print().PrintJob()->Job();
             ASSERT_TRUE(job.IsPrinting()) << logs->lines.join(" | ").toStdString();
             ASSERT_TRUE(waitWhile([&] { return job.IsPrinting(); }, 180000));
             const zrmsim::PrintJobRecord rec = model->printJobs().back();
             EXPECT_EQ(rec.end, "completed");
             EXPECT_EQ(rec.anomalyCount, 0)
                 << (rec.anomalies.empty() ? "" : rec.anomalies[0].kind + ": " + rec.anomalies[0].detail);
             EXPECT_TRUE(logs->lines.contains(f.GetTextOrDefault("Print_completed_successfully")));
         }},
        {"the exposed picture lies on the copper",
         [&] {
             const zrmsim::PrintJobRecord rec = model->printJobs().back();
             const zrmsim::PrintPicture pic = model->printPicture();
             ASSERT_EQ(pic.exposed.size(), rec.rowY.size());
             const CopperMask copper = Rasterise(board, place);
             // The board's copper at the print's samples: bit i of row k fires at
             // X = start + column (odd rows run right to left), Y = the row's position.
             // Marker pads: the centres of the copper and of the exposed samples near each.
             struct Centre {
                 double n = 0, x = 0, y = 0;
                 void add(double px, double py) { n += 1, x += px, y += py; }
             };
             Centre pads[3][2];
             QPoint padAt[3];
             int reach = 0;
             for (std::size_t m = 0; m < 3; ++m) {
                 const zrmsim::BoardPad &pad = board.pads[board.markers[m]];
                 padAt[m] = QPoint(int(std::lround(pad.x * place.unitsPerMm)),
                                   copper.h - 1 - int(std::lround(pad.y * place.unitsPerMm)));
                 reach = int(pad.w * place.unitsPerMm);
             }
             std::int64_t both = 0, either = 0;
             for (std::size_t k = 0; k < pic.exposed.size(); ++k) {
                 const int y = copper.h - 1 - int(rec.rowY[k] - std::lround(place.originY));
                 for (std::int64_t i = 0; i < pic.rowBits; ++i) {
                     const std::int64_t col = k % 2 == 0 ? i : pic.rowBits - 1 - i;
                     const int x = int(rec.start.x + col - std::lround(place.originX));
                     const bool fired = pic.bit(k, i), on = copper.at(x, y);
                     both += fired && on;
                     either += fired || on;
                     for (int m = 0; m < 3; ++m)
                         if (std::abs(x - padAt[m].x()) <= reach && std::abs(y - padAt[m].y()) <= reach) {
                             if (on)
                                 pads[m][0].add(x, y);
                             if (fired)
                                 pads[m][1].add(x, y);
                         }
                 }
             }
             ASSERT_GT(either, 0);
             EXPECT_GE(double(both) / double(either), 0.95) << "intersection over union, no shift";

             // Within one pixel of the print image (1 / ScaleImage steps).
             const double pixel = 1.0 / markers().ScaleImage;
             for (int m = 0; m < 3; ++m) {
                 SCOPED_TRACE(m);
                 const Centre &board = pads[m][0], &exposed = pads[m][1];
                 ASSERT_GT(board.n, 0);
                 ASSERT_GT(exposed.n, 0) << "nothing exposed on the marker pad";
                 EXPECT_NEAR(exposed.x / exposed.n, board.x / board.n, pixel);
                 EXPECT_NEAR(exposed.y / exposed.n, board.y / board.n, pixel);
             }
         }},
    };
    for (const auto &[name, check] : checkpoints) {
        SCOPED_TRACE(name);
        check();
        if (HasFatalFailure())
            return;
    }
}
