#pragma once
// The simulated camera: the part of the board picture under the camera at the
// carriage's position, as a camera on the carriage would see it.
//
// Machine positions are in controller steps (the SET_X / SET_Y positions). The
// board lies with its lower-left corner at machine position (originX, originY),
// unitsPerMm steps to the millimetre on both axes. The camera's centre looks at
// the carriage position minus the camera-laser offset, so that a move by the
// offset brings the point under the laser under the camera's centre.
//
// Upright, a frame shows machine +X to the right and +Y up, `scale` frame pixels
// to a step. The raw frame is turned so that the program's orientation settings
// undo it: the program flips the frame (left-right when mirrorH, top-bottom when
// mirrorV), then rotates it clockwise by `rotate` degrees, and sees it upright.
//
// By default the simulator is the machine the program's default settings describe:
// its camera-laser offset is the program's default offset, and the board lies so
// that the camera at the carriage's home (0, 0) looks at the board's lower-left
// corner.
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <string>

namespace zrmsim
{

// The program's default camera-laser offset, in steps.
constexpr double kDefaultCameraOffsetX = -1020, kDefaultCameraOffsetY = -1857;

struct BoardPlacement {
    double unitsPerMm = 100;
    double originX = -kDefaultCameraOffsetX, originY = -kDefaultCameraOffsetY;
};

struct CameraOptions {
    double scale = 0.5; // frame pixels per step
    // Laser position minus camera centre, steps.
    double offsetX = kDefaultCameraOffsetX, offsetY = kDefaultCameraOffsetY;
    int rotate = 0;                  // 0, 90, 180, 270
    bool mirrorH = false, mirrorV = false;
    // Realism.
    int noise = 0;           // grey levels of random noise added to each pixel (0..128)
    int blur = 0;            // box blur radius, pixels (0..20)
    double brightness = 1.0; // factor on every pixel (0..4)
    bool motionBlur = false; // smear along the carriage's path since the previous frame
    int jpegQuality = 85;
};

// The board picture and its place on the machine; immutable, shared by the threads.
class CameraScene
{
public:
    // picture: any format (converted to 24-bit RGB); dpi: picture pixels per inch.
    CameraScene(const QImage &picture, double dpi, BoardPlacement placement);

    const QImage &picture() const { return m_picture; }
    double dpi() const { return m_dpi; }
    const BoardPlacement &placement() const { return m_placement; }

    // The raw frame of width x height for the carriage at (x, y). With motion blur,
    // (fromX, fromY) is where the carriage stood at the previous frame. seed varies the noise.
    QImage render(int width, int height, double x, double y, const CameraOptions &o, double fromX,
                  double fromY, std::uint32_t seed = 1) const;

    // Where the board point at machine position (mx, my) appears in the raw frame of the
    // carriage at (x, y): pixel coordinates from the frame's top-left corner (centres at .5).
    static QPointF framePoint(double mx, double my, double x, double y, int width, int height,
                              const CameraOptions &o);

    static constexpr std::uint32_t kTableColour = 0x4A4A4A; // around the board

private:
    void sample(std::uint8_t *out, int width, int height, double x, double y, const CameraOptions &o) const;

    QImage m_picture;
    double m_dpi;
    BoardPlacement m_placement;
};

// A 24-bit RGB image as a baseline JPEG; empty on failure.
std::string EncodeJpeg(const QImage &rgb, int quality);

} // namespace zrmsim
