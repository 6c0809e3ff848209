#pragma once
// The engine behind the C functions: the model input, the decoding of its
// output, and the one installed network.
#include "sorvane.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvane
{

// The model's input side.
inline constexpr int kInputSize = 640;
// Boxes overlapping a better one by more than this IoU are merged into it.
inline constexpr float kNmsIou = 0.45f;
// The grey of the letterbox bars.
inline constexpr int kPadGrey = 114;

// Where the frame sits in the square input: scaled by (sx, sy), its top-left
// corner at (padX, padY). Positions map as u = padX + x * sx.
struct Letterbox {
    int width = 0, height = 0; // the scaled frame inside the input
    int padX = 0, padY = 0;
    double sx = 1, sy = 1;
};
Letterbox LetterboxOf(int frameWidth, int frameHeight);

// The frame as the model's input: top row first, letterboxed, RGB 0..1,
// 1 x 3 x 640 x 640 float.
cv::Mat MakeInput(const uint8_t *pixels, int width, int height, int stride, const Letterbox &box);

// The two output layouts, told apart by shape: the longer axis counts the
// candidates (a tie counts as candidates first).
enum class Layout {
    Unknown,
    Candidates,      // [1, N, 5 + C]: cx, cy, w, h, objectness, C class scores
    AttributesFirst, // [1, 4 + C, N]: cx, cy, w, h, C class scores
};
Layout LayoutOf(const cv::Mat &output);
std::string ShapeText(const cv::Mat &output);

// The holes in an output: confidence >= threshold (and > 0), boxes in frame pixels with Y
// from the bottom, overlapping boxes merged, best first. Candidates with a
// value that is not a number, a box without area, or a centre outside the
// frame (in the letterbox bars) are dropped.
std::vector<THoleDetection> Decode(const cv::Mat &output, Layout layout, const Letterbox &box, int frameWidth,
                                   int frameHeight, double threshold);

// True when a frame of these arguments may be read.
bool FrameArgumentsValid(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                         double threshold);

// Writes text into message, cut to size bytes with the terminator at a
// character boundary; nothing for a NULL message or size <= 0.
void WriteMessage(char *message, int32_t size, const std::string &text);

// The installed network. Init and Search may run on several threads at once;
// one mutex guards the network, which runs one frame at a time.
class Engine
{
public:
    Engine();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // A SORVANE_* result and the operator's message; any failure, also an
    // exception inside, leaves no network installed.
    int32_t Init(const char *modelPath, std::string &message);
    // Empty when no network is installed.
    std::vector<THoleDetection> Search(const uint8_t *pixels, int width, int height, int stride,
                                       double threshold);
    bool Ready() const;

private:
    // Installs no network: the result code, with text as the message.
    int32_t Fail(int32_t code, std::string text, std::string &message);
    int32_t InitOrThrow(const char *modelPath, std::string &message);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The library's one engine.
Engine &TheEngine();

} // namespace sorvane
