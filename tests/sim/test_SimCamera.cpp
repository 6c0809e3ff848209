// The simulated camera: where the board appears in a frame for a carriage
// position, the orientation options against the program's way of undoing them,
// the exported Gerber and drill files against the board's picture (through the
// project's rasteriser), and the camera server's protocol over a real socket.
#include "ControllerModel.h"
#include "SimBoard.h"
#include "SimCamera.h"
#include "SimCameraServer.h"
#include "SimOptions.h"
#include "plotvek.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zrmsim;

namespace
{

constexpr std::uint32_t kCopper = 0xD2A04A;

// Centroid (pixel centres at .5) of the pixels near a colour; count 0 when there are none.
struct Blob {
    double x = 0, y = 0;
    int count = 0;
};
Blob FindColour(const QImage &img, std::uint32_t rgb, int tolerance = 40)
{
    Blob b;
    double sx = 0, sy = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - int(rgb >> 16 & 255)) + std::abs(qGreen(p) - int(rgb >> 8 & 255)) +
                    std::abs(qBlue(p) - int(rgb & 255)) <=
                tolerance) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++b.count;
            }
        }
    if (b.count) {
        b.x = sx / b.count;
        b.y = sy / b.count;
    }
    return b;
}

// A 20 x 16 mm board with one round pad of 1 mm at (10, 8) mm, drawn at 50 px/mm,
// lying with its corner at machine (500, 300), 100 steps to the mm: the pad's
// centre is at machine (1500, 1100).
struct OnePadBoard {
    BoardGeometry geometry;
    std::shared_ptr<CameraScene> scene;
    static constexpr double kPadX = 1500, kPadY = 1100;
    OnePadBoard()
    {
        geometry.width = 20;
        geometry.height = 16;
        geometry.pads.push_back({10, 8, 1.0, 0});
        scene =
            std::make_shared<CameraScene>(RenderBoard(geometry, 1270), 1270, BoardPlacement{100, 500, 300});
    }
};

// A camera whose centre is the laser's spot (no camera-laser offset): it looks at
// the carriage position itself.
CameraOptions CentredCamera()
{
    CameraOptions o;
    o.offsetX = o.offsetY = 0;
    return o;
}

// The program's undoing of the orientation: flips first, then a clockwise turn.
QImage ProgramUndo(const QImage &raw, bool flipH, bool flipV, int degrees)
{
    QImage img = raw.mirrored(flipH, flipV);
    if (degrees)
        img = img.transformed(QTransform().rotate(degrees));
    return img;
}

} // namespace

TEST(SimCameraFrame, PadLiesWhereTheGeometryPutsIt)
{
    OnePadBoard board;
    struct Case {
        const char *name;
        double x, y, scale, offX, offY;
    } cases[] = {
        {"camera over the pad", 1500, 1100, 0.5, 0, 0},
        {"carriage moved right and down", 1560, 1060, 0.5, 0, 0},
        {"carriage moved left and up", 1430, 1175, 0.5, 0, 0},
        {"larger scale", 1520, 1090, 1.0, 0, 0},
        {"smaller scale", 1400, 1200, 0.25, 0, 0},
        {"camera-laser offset", 1700, 1000, 0.5, 200, -100},
    };
    const int w = 320, h = 240;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraOptions o = CentredCamera();
        o.scale = c.scale;
        o.offsetX = c.offX;
        o.offsetY = c.offY;
        const QImage frame = board.scene->render(w, h, c.x, c.y, o, c.x, c.y);
        // The camera's centre looks at the carriage position minus the offset; +X right, +Y up.
        const double ex = w / 2.0 + (OnePadBoard::kPadX - (c.x - c.offX)) * c.scale;
        const double ey = h / 2.0 - (OnePadBoard::kPadY - (c.y - c.offY)) * c.scale;
        const Blob pad = FindColour(frame, kCopper);
        ASSERT_GT(pad.count, 0);
        EXPECT_NEAR(pad.x, ex, 1.0);
        EXPECT_NEAR(pad.y, ey, 1.0);
        // The pad's area follows the scale: a 1 mm disc is 100 steps across.
        const double r = 50 * c.scale;
        EXPECT_NEAR(pad.count, M_PI * r * r, M_PI * r * r * 0.1 + 4);
    }
}

TEST(SimCameraFrame, MoveShiftsThePictureByStepsTimesScale)
{
    OnePadBoard board;
    CameraOptions o = CentredCamera();
    o.scale = 0.4;
    const int w = 320, h = 240;
    const Blob start = FindColour(board.scene->render(w, h, 1500, 1100, o, 1500, 1100), kCopper);
    // +X moves the camera right, so the board moves left; +Y moves it up, so the board moves down.
    const Blob right = FindColour(board.scene->render(w, h, 1600, 1100, o, 1600, 1100), kCopper);
    const Blob up = FindColour(board.scene->render(w, h, 1500, 1250, o, 1500, 1250), kCopper);
    EXPECT_NEAR(right.x - start.x, -100 * 0.4, 1.0);
    EXPECT_NEAR(right.y - start.y, 0, 1.0);
    EXPECT_NEAR(up.x - start.x, 0, 1.0);
    EXPECT_NEAR(up.y - start.y, 150 * 0.4, 1.0);
    // Off the board the frame shows the table.
    const Blob table =
        FindColour(board.scene->render(w, h, -5000, -5000, o, -5000, -5000), CameraScene::kTableColour, 0);
    EXPECT_EQ(table.count, w * h);
}

TEST(SimCameraFrame, ProgramOrientationSettingsUndoEachOrientation)
{
    // The generated board, so that every flip and turn changes the picture.
    const BoardGeometry geometry = GenerateBoard({40, 30});
    CameraScene scene(RenderBoard(geometry, 1270), 1270, BoardPlacement{100, 0, 0});
    const int w = 96, h = 64; // not square: a swapped width and height shows
    const double x = 1040, y = 1020;
    CameraOptions upright = CentredCamera();
    const QImage reference = scene.render(w, h, x, y, upright, x, y);
    for (int deg : {0, 90, 180, 270})
        for (int flips = 0; flips < 4; ++flips) {
            CameraOptions o = CentredCamera();
            o.rotate = deg;
            o.mirrorH = flips & 1;
            o.mirrorV = flips & 2;
            SCOPED_TRACE(testing::Message() << deg << " degrees, flips " << flips);
            const QImage raw = scene.render(w, h, x, y, o, x, y);
            EXPECT_EQ(raw.size(), QSize(w, h));
            const QImage shown = ProgramUndo(raw, o.mirrorH, o.mirrorV, deg);
            ASSERT_EQ(shown.size(), deg % 180 ? QSize(h, w) : QSize(w, h));
            // At 90 and 270 degrees the upright picture is h x w; compare it with one of that size.
            const QImage expected = deg % 180 ? scene.render(h, w, x, y, upright, x, y) : reference;
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB888), expected);
            // framePoint names the raw pixel of a machine point: the same board spot as upright.
            const QPointF p = CameraScene::framePoint(x + 20, y + 10, x, y, w, h, o);
            const QPointF q =
                CameraScene::framePoint(x + 20, y + 10, x, y, expected.width(), expected.height(), upright);
            EXPECT_EQ(raw.pixel(int(p.x()), int(p.y())), expected.pixel(int(q.x()), int(q.y())));
        }
}

TEST(SimCameraFrame, RealismOptions)
{
    OnePadBoard board;
    CameraOptions plain = CentredCamera();
    const QImage base = board.scene->render(160, 120, 1500, 1100, plain, 1500, 1100);
    const Blob pad = FindColour(base, kCopper, 0);

    CameraOptions dark = plain;
    dark.brightness = 0.5;
    const QRgb c = board.scene->render(160, 120, 1500, 1100, dark, 1500, 1100).pixel(int(pad.x), int(pad.y));
    EXPECT_NEAR(qRed(c), (kCopper >> 16) / 2, 1);

    CameraOptions noisy = plain;
    noisy.noise = 10;
    const QImage n = board.scene->render(160, 120, 1500, 1100, noisy, 1500, 1100, 7);
    int changed = 0, maxDiff = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const int d = std::abs(qGreen(n.pixel(x, y)) - qGreen(base.pixel(x, y)));
            changed += d > 0;
            maxDiff = std::max(maxDiff, d);
        }
    EXPECT_GT(changed, 160 * 120 / 2);
    EXPECT_LE(maxDiff, 10);

    // Blur and motion blur spread the pad, its centre stays (motion blur: mid-path).
    CameraOptions blurred = plain;
    blurred.blur = 3;
    const Blob soft = FindColour(board.scene->render(160, 120, 1500, 1100, blurred, 1500, 1100), kCopper, 0);
    EXPECT_LT(soft.count, pad.count);
    CameraOptions moving = plain;
    moving.motionBlur = true;
    const QImage smeared = board.scene->render(160, 120, 1500, 1100, moving, 1460, 1100);
    EXPECT_LT(FindColour(smeared, kCopper, 0).count, pad.count);
    EXPECT_EQ(board.scene->render(160, 120, 1500, 1100, moving, 1500, 1100), base); // standing: no smear
}

// The exported files, rasterised by the project's rasteriser at the picture's dpi,
// cover the same pixels as the picture's copper and holes (to a pixel at the edges).
TEST(SimBoardExport, GerberAndDrillLineUpWithThePicture)
{
    const double dpi = 1000;
    const BoardGeometry board = GenerateBoard({50, 40});
    ASSERT_EQ(board.markers.size(), 3u);
    ASSERT_FALSE(board.holes.empty());
    const QImage picture = RenderBoard(board, dpi);
    QTemporaryDir dir;
    std::string error;
    ASSERT_TRUE(ExportBoard(board, dir.filePath("out/sub").toStdString(), &error)) << error;
    const std::string gbr = dir.filePath("out/sub/board.gbr").toStdString();
    const std::string drl = dir.filePath("out/sub/board.drl").toStdString();
    const std::string gbmp = dir.filePath("g.bmp").toStdString(), dbmp = dir.filePath("d.bmp").toStdString();
    std::int32_t gx = 0, gy = 0, dx = 0, dy = 0, drills = 0;
    ASSERT_EQ(processGerber(dpi, 0, 0, 0.0, false, 0.0, 1.0, 1.0, gbmp.c_str(), gbr.c_str(), &gx, &gy), 0);
    ASSERT_EQ(processExcellon(dpi, true, 0.0, false, 0.0, 1.0, 1.0, false, false, 0.0, dbmp.c_str(),
                              drl.c_str(), &drills, &dx, &dy),
              0);
    EXPECT_EQ(drills, int(board.holes.size()));
    const QImage copper(QString::fromStdString(gbmp)), holes(QString::fromStdString(dbmp));
    ASSERT_FALSE(copper.isNull());
    ASSERT_FALSE(holes.isNull());

    // Picture pixel (i, j) is raster pixel (i + ox, j - H + oy): both grids start at the board origin.
    auto black = [](const QImage &img, int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 128;
    };
    const QRgb holeColour = 0xFF141414, copperColour = 0xFF000000 | kCopper;
    auto inPicture = [&](int x, int y, bool wantHoles) {
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return false;
        const QRgb p = picture.pixel(x, y);
        return wantHoles ? p == holeColour : (p == holeColour || p == copperColour);
    };
    for (const bool drillLayer : {false, true}) {
        SCOPED_TRACE(drillLayer ? "drill file" : "copper layer");
        const QImage &raster = drillLayer ? holes : copper;
        const int ox = drillLayer ? dx : gx, oy = drillLayer ? dy : gy;
        const int H = picture.height();
        int matched = 0, edge = 0, wrong = 0;
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < picture.width(); ++i) {
                const bool a = inPicture(i, j, drillLayer);
                const bool b = black(raster, i + ox, j - H + oy);
                if (a == b) {
                    matched += a;
                    continue;
                }
                // A difference only where the picture has an edge within one pixel.
                bool nearEdge = false;
                for (int v = -1; v <= 1 && !nearEdge; ++v)
                    for (int u = -1; u <= 1 && !nearEdge; ++u)
                        nearEdge = inPicture(i + u, j + v, drillLayer) != a;
                (nearEdge ? edge : wrong) += 1;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(matched, 1000);
        EXPECT_LT(edge, matched / 20);
    }
}

TEST(SimBoardGenerate, MarkersNearThreeCornersAndHolesInsideCopper)
{
    const BoardGeometry b = GenerateBoard({80, 60});
    ASSERT_EQ(b.markers.size(), 3u);
    const BoardPad &lb = b.pads[b.markers[0]], &rb = b.pads[b.markers[1]], &lt = b.pads[b.markers[2]];
    EXPECT_LT(lb.x, 10);
    EXPECT_LT(lb.y, 10);
    EXPECT_GT(rb.x, 70);
    EXPECT_LT(rb.y, 10);
    EXPECT_LT(lt.x, 10);
    EXPECT_GT(lt.y, 50);
    for (const BoardHole &h : b.holes) {
        const bool inPad = std::any_of(b.pads.begin(), b.pads.end(), [&](const BoardPad &p) {
            return p.round() && std::hypot(p.x - h.x, p.y - h.y) < 1e-9 && p.w > h.diameter;
        });
        EXPECT_TRUE(inPad) << h.x << "," << h.y;
    }
    EXPECT_GE(b.holes.size(), 20u);
    EXPECT_TRUE(RenderBoard(b, 25400, BoardColours(), 1'000'000).isNull()); // too large: refused
}

TEST(SimCameraOptions, CameraAndBoardOptions)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(
        ParseSimOptions({"--camera-port", "7788", "--camera-scale", "0.25", "--camera-offset", "120,-40",
                         "--camera-rotate", "270", "--camera-mirror-v", "--camera-motion-blur",
                         "--board-size", "100x70", "--board-origin", "1000,2000", "--board-export", "out"},
                        o, &error))
        << error;
    EXPECT_EQ(o.cameraPort, 7788);
    EXPECT_DOUBLE_EQ(o.camera.scale, 0.25);
    EXPECT_DOUBLE_EQ(o.camera.offsetX, 120);
    EXPECT_DOUBLE_EQ(o.camera.offsetY, -40);
    EXPECT_EQ(o.camera.rotate, 270);
    EXPECT_TRUE(o.camera.mirrorV);
    EXPECT_FALSE(o.camera.mirrorH);
    EXPECT_DOUBLE_EQ(o.board.width, 100);
    EXPECT_DOUBLE_EQ(o.placement.originY, 2000);
    EXPECT_EQ(SimOptions().cameraPort, -1); // off unless asked
    // Without options the camera at the carriage's home looks at the board's lower-left corner.
    const SimOptions d;
    const QPointF home = CameraScene::framePoint(d.placement.originX, d.placement.originY, 0, 0, 640, 480, d.camera);
    EXPECT_DOUBLE_EQ(home.x(), 320);
    EXPECT_DOUBLE_EQ(home.y(), 240);

    const std::vector<std::vector<std::string>> bad = {
        {"--camera-rotate", "45"}, {"--camera-scale", "0"},   {"--camera-offset", "12"},
        {"--board-size", "10x10"}, {"--camera-noise", "200"}, {"--board", "b.png", "--board-export", "out"},
    };
    for (const auto &args : bad) {
        SimOptions out;
        EXPECT_FALSE(ParseSimOptions(args, out, &error)) << args[0];
    }
}

// --- the camera server over a real socket ----------------------------------------------------------

namespace
{

struct HttpReply {
    int status = 0;
    std::string type, body;
};

HttpReply Get(std::uint16_t port, const std::string &target)
{
    HttpReply r;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return r;
    }
    const std::string rq = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        all.append(buf, std::size_t(n));
    ::close(fd);
    const std::size_t end = all.find("\r\n\r\n");
    if (all.size() < 12 || end == std::string::npos)
        return r;
    r.status = std::stoi(all.substr(9, 3));
    const std::size_t t = all.find("Content-Type: ");
    r.type = all.substr(t + 14, all.find("\r\n", t) - t - 14);
    r.body = all.substr(end + 4);
    return r;
}

} // namespace

class SimCameraServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModelConfig cfg;
        cfg.startX = 1500;
        cfg.startY = 1100;
        cfg.speedX = cfg.speedY = 1000;
        model = std::make_unique<ControllerModel>(cfg, [this] { return now.load(); });
        server = std::make_unique<SimCameraServer>(*model, board.scene, CentredCamera());
        std::string error;
        ASSERT_TRUE(server->start(0, &error)) << error;
    }
    QImage frame(const std::string &target = "/frame?master=1")
    {
        const HttpReply r = Get(server->port(), target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.type, "image/jpeg");
        return QImage::fromData(reinterpret_cast<const uchar *>(r.body.data()), int(r.body.size()), "JPEG");
    }

    OnePadBoard board;
    std::atomic<double> now{0};
    std::unique_ptr<ControllerModel> model;
    std::unique_ptr<SimCameraServer> server;
};

TEST_F(SimCameraServerTest, ListsAndModes)
{
    const HttpReply ping = Get(server->port(), "/ping?master=1");
    EXPECT_NE(ping.body.find("\"status\":\"ok\""), std::string::npos);
    const HttpReply cams = Get(server->port(), "/cameras?master=1");
    EXPECT_NE(cams.body.find("\"index\":1"), std::string::npos) << cams.body;
    const HttpReply res = Get(server->port(), "/resolutions?cam=0&master=1");
    EXPECT_NE(res.body.find("{\"width\":1920,\"height\":1080,\"fps\":30,\"format\":\"MJPG\""),
              std::string::npos)
        << res.body;
    EXPECT_EQ(Get(server->port(), "/resolutions?cam=5&master=1").status, 404);
    EXPECT_EQ(Get(server->port(), "/nothing").status, 404);
    // A mode the camera does not offer is refused; an offered one starts.
    EXPECT_NE(
        Get(server->port(), "/start?cam=0&width=333&height=222&fps=30&master=1").body.find("\"ok\":false"),
        std::string::npos);
    EXPECT_EQ(Get(server->port(), "/start?cam=1&width=1280&height=720&fps=15&format=MJPG&master=1").body,
              "{\"ok\":true}");
    const HttpReply status = Get(server->port(), "/status?master=1");
    EXPECT_NE(status.body.find("\"capturing\":true,\"camera\":1,\"width\":1280"), std::string::npos)
        << status.body;
    EXPECT_EQ(frame().size(), QSize(1280, 720));
    EXPECT_EQ(Get(server->port(), "/stop?master=1").body, "{\"ok\":true}");
    EXPECT_NE(Get(server->port(), "/status").body.find("\"capturing\":false"), std::string::npos);
}

TEST_F(SimCameraServerTest, FramesFollowTheCarriage)
{
    ASSERT_EQ(Get(server->port(), "/start?cam=0&width=640&height=480&fps=30&master=1").body, "{\"ok\":true}");
    const CameraOptions o = server->cameraOptions(0);
    const Blob at = FindColour(frame(), kCopper, 60);
    ASSERT_GT(at.count, 0);
    EXPECT_NEAR(at.x, 320, 1.5);
    EXPECT_NEAR(at.y, 240, 1.5);

    // SET_X to 1600, then time for the move: the next frames show the pad 100 steps further left.
    Report setX{};
    setX[1] = 0x24;
    setX[2] = 1;
    const std::int32_t left = -1000, right = 10000, target = 1600;
    std::memcpy(&setX[4], &left, 4);
    std::memcpy(&setX[8], &right, 4);
    std::memcpy(&setX[12], &target, 4);
    setX[23] = 1;
    setX[41] = 2;
    model->handle(setX);
    now = 10000;
    const Blob moved = FindColour(frame(), kCopper, 60);
    EXPECT_NEAR(moved.x, 320 - 100 * o.scale, 1.5);
    EXPECT_NEAR(moved.y, 240, 1.5);

    // Zeroing the position counter moves nothing: the picture stays.
    Report zero = setX;
    zero[23] = 0;
    zero[37] = 1;
    model->handle(zero);
    ASSERT_EQ(model->state().x.position, 0);
    const Blob zeroed = FindColour(frame(), kCopper, 60);
    EXPECT_NEAR(zeroed.x, moved.x, 0.5);

    // The overview camera shows the same spot at half the scale.
    ASSERT_EQ(Get(server->port(), "/start?cam=1&width=640&height=480&fps=30&master=1").body, "{\"ok\":true}");
    const Blob overview = FindColour(frame(), kCopper, 60);
    EXPECT_NEAR(overview.x, 320 - 100 * o.scale / 2, 1.5);
    EXPECT_NEAR(overview.count, at.count / 4.0, at.count * 0.1);
}

TEST_F(SimCameraServerTest, FrameWithoutAStreamAndAStopWhileWaiting)
{
    // Before any start a frame request is answered with a frame of the last mode.
    EXPECT_EQ(frame().size(), QSize(640, 480));
    // Several clients at once are all served.
    ASSERT_EQ(Get(server->port(), "/start?cam=0&width=320&height=240&fps=60&master=1").body, "{\"ok\":true}");
    std::vector<std::thread> clients;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                ok += Get(server->port(), "/frame?master=1").status == 200;
        });
    for (auto &c : clients)
        c.join();
    EXPECT_EQ(ok.load(), 20);
    server->stop(); // with the stream running
    EXPECT_EQ(Get(server->port(), "/ping").status, 0);
}
