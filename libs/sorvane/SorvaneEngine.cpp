/*
 * Runs an ONNX detection network on camera frames and turns its raw output into holes in frame
 * pixels. Search computes a Letterbox, builds the input with it, runs the network and hands the
 * output to Decode, which uses the same Letterbox to map boxes back. Init loads and test-runs a
 * candidate network privately, then installs it together with its layout; a failure clears both.
 * Network and layout are the shared state, guarded by one mutex, and searches return nothing until
 * an Init has succeeded.
 */
#include "SorvaneEngine.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>

namespace sorvane
{

// The smaller of the two ratios fits the whole frame into the square. A 1920 x 1080 frame gets
// scale 1/3, so 640 x 360 pixels with padX 0 and padY 140.
Letterbox LetterboxOf(int frameWidth, int frameHeight)
{
    Letterbox box;
    const double scale = std::min(double(kInputSize) / frameWidth, double(kInputSize) / frameHeight);
    // The clamp keeps at least one pixel for extreme shapes: a 10000 x 2 frame would otherwise
    // round to height 0.
    box.width = std::clamp(int(std::lround(frameWidth * scale)), 1, kInputSize);
    box.height = std::clamp(int(std::lround(frameHeight * scale)), 1, kInputSize);
    box.padX = (kInputSize - box.width) / 2;
    box.padY = (kInputSize - box.height) / 2;
    // Taken from the rounded sizes, not from scale, so that Decode undoes what the resize really
    // did. For 1000 x 333 the height is 213 and sy is 213/333, not 0.64.
    box.sx = double(box.width) / frameWidth;
    box.sy = double(box.height) / frameHeight;
    return box;
}

cv::Mat MakeInput(const uint8_t *pixels, int width, int height, int stride, const Letterbox &box)
{
    // The frame is bottom-up: scale it as it lies, then flip it into place.
    const cv::Mat frame(height, width, CV_8UC3, const_cast<uint8_t *>(pixels), size_t(stride));
    cv::Mat canvas(kInputSize, kInputSize, CV_8UC3, cv::Scalar::all(kPadGrey));
    // A view that shares the canvas's pixels. The flips below write into the canvas because their
    // result already has the view's size and type, so OpenCV does not reallocate it.
    cv::Mat target = canvas(cv::Rect(box.padX, box.padY, box.width, box.height));
    if (box.width == width && box.height == height) {
        cv::flip(frame, target, 0);
    } else {
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(box.width, box.height), 0, 0, cv::INTER_LINEAR);
        cv::flip(scaled, target, 0);
    }
    // Scales bytes to 0..1 and swaps blue and red. The preprocessing here must stay the same as
    // that of the test run in InitOrThrow.
    return cv::dnn::blobFromImage(canvas, 1.0 / 255.0, cv::Size(), cv::Scalar(), true, false, CV_32F);
}

Layout LayoutOf(const cv::Mat &output)
{
    // Decode reads the data through a float pointer and handles a single batch, so other depths
    // and batch sizes are refused here.
    if (output.dims != 3 || output.size[0] != 1 || output.depth() != CV_32F)
        return Layout::Unknown;
    const int a = output.size[1], b = output.size[2];
    // [1, 5, 8400] is attributes first: four box values and at least one class. [1, 25200, 6] is
    // candidates first, where objectness raises the minimum to six.
    if (a < b)
        return a >= 5 ? Layout::AttributesFirst : Layout::Unknown;
    return b >= 6 ? Layout::Candidates : Layout::Unknown;
}

std::string ShapeText(const cv::Mat &output)
{
    std::string text = "[";
    for (int i = 0; i < output.dims; ++i) {
        if (i)
            text += ", ";
        text += std::to_string(output.size[i]);
    }
    return text + "]";
}

std::vector<THoleDetection> Decode(const cv::Mat &output, Layout layout, const Letterbox &box, int frameWidth,
                                   int frameHeight, double threshold)
{
    std::vector<THoleDetection> found;
    // The layout was determined at Init, so it is checked again against this output. Continuity
    // matters because the values are indexed as one flat array.
    if (layout == Layout::Unknown || LayoutOf(output) != layout || !output.isContinuous())
        return found;
    const bool candidatesFirst = layout == Layout::Candidates;
    const int n = candidatesFirst ? output.size[1] : output.size[2];
    const int attributes = candidatesFirst ? output.size[2] : output.size[1];
    const float *data = output.ptr<float>();
    // Attribute k of candidate i.
    auto at = [&](int i, int k) {
        // With 6 attributes, attribute 4 of candidate 10 is at 10 * 6 + 4 = 64. Attributes first
        // with n = 8400, it is at 4 * 8400 + 10 = 33610.
        return candidatesFirst ? data[size_t(i) * attributes + k] : data[size_t(k) * n + i];
    };
    const int firstClass = candidatesFirst ? 5 : 4;

    std::vector<cv::Rect2d> boxes;
    std::vector<float> scores;
    std::vector<THoleDetection> candidates;
    for (int i = 0; i < n; ++i) {
        // A NaN score never replaces best, because std::max keeps its first argument then. If all
        // scores are NaN, the infinity remains and the finite test below drops the candidate.
        float best = -std::numeric_limits<float>::infinity();
        for (int k = firstClass; k < attributes; ++k)
            best = std::max(best, at(i, k));
        // Objectness 0.9 with a best class score of 0.8 gives 0.72; without objectness the class
        // score counts alone.
        const float confidence = candidatesFirst ? at(i, 4) * best : best;
        if (!std::isfinite(confidence) || confidence <= 0 || double(confidence) < threshold)
            continue;
        const double cx = at(i, 0), cy = at(i, 1), w = at(i, 2), h = at(i, 3);
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w) || !std::isfinite(h) || w <= 0 ||
            h <= 0)
            continue;
        // Inverts u = padX + x * sx. For the 1920 x 1080 frame, cy = 320 gives yTop = (320 - 140)
        // * 3 = 540, while cy = 100 gives -120, which lies in the upper bar and is dropped.
        const double x = (cx - box.padX) / box.sx, yTop = (cy - box.padY) / box.sy;
        if (x < 0 || x > frameWidth || yTop < 0 || yTop > frameHeight)
            continue;
        const double fw = w / box.sx, fh = h / box.sy;
        // This box keeps Y downwards and serves only the overlap test. The detection below turns Y
        // over: yTop 200 in a frame 1080 high becomes CenterY 880.
        boxes.emplace_back(x - fw / 2, yTop - fh / 2, fw, fh);
        // The three vectors grow in step, so an index in kept fits each of them.
        scores.push_back(confidence);
        candidates.push_back(
            THoleDetection{float(x), float(frameHeight - yTop), float(fw), float(fh), confidence});
    }
    if (candidates.empty())
        return found;
    std::vector<int> kept;
    cv::dnn::NMSBoxes(boxes, scores, 0.f, kNmsIou, kept); // keeps scores above 0, as all are
    // Sorting the indices, not the detections, keeps them valid for scores; equal scores stay in
    // the order NMSBoxes gave.
    std::stable_sort(kept.begin(), kept.end(), [&](int l, int r) { return scores[l] > scores[r]; });
    found.reserve(kept.size());
    for (int i : kept)
        found.push_back(candidates[i]);
    return found;
}

bool FrameArgumentsValid(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                         double threshold)
{
    // A NaN threshold must be refused: every comparison with it is false, so Decode would filter
    // nothing by it.
    if (!pixels || width <= 0 || height <= 0 || std::isnan(threshold))
        return false;
    // Computed in 64 bits because width * 3 can overflow 32. Width 5 needs 15 bytes, rounded up to
    // 16.
    const int64_t rowBytes = (int64_t(width) * 3 + 3) / 4 * 4;
    return int64_t(stride) >= rowBytes;
}

void WriteMessage(char *message, int32_t size, const std::string &text)
{
    if (!message || size <= 0)
        return;
    // One byte is reserved for the terminator. If text[n], the first byte cut off, is a
    // continuation byte, the cut splits a character. For a two-byte character at bytes 4 and 5 and
    // size 6, n goes from 5 back to 4.
    size_t n = std::min(text.size(), size_t(size) - 1);
    // Never cut a UTF-8 sequence: back off to the start of the character.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// net and layout change together under the mutex, so no output is decoded with another model's
// layout.
struct Engine::Impl {
    mutable std::mutex mutex;
    cv::dnn::Net net; // empty when no model is installed
    Layout layout = Layout::Unknown;
};

Engine::Engine() : d(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

// The answer can be out of date once the lock is released, which is why Search tests again under
// its own lock.
bool Engine::Ready() const
{
    std::lock_guard lock(d->mutex);
    return !d->net.empty();
}

namespace
{

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of an OpenCV error, without the source position.
std::string reasonOf(const cv::Exception &e)
{
    std::string text = e.err.empty() ? std::string(e.what()) : e.err;
    const size_t eol = text.find('\n');
    if (eol != std::string::npos)
        text.resize(eol);
    return text;
}

} // namespace

// An exception from InitOrThrow releases its lock while unwinding, so Fail can take the mutex in
// these handlers.
int32_t Engine::Init(const char *modelPath, std::string &message)
{
    try {
        return InitOrThrow(modelPath, message);
    } catch (const std::exception &e) {
        return Fail(SORVANE_FAILURE, std::string("Model initialisation failed: ") + e.what(), message);
    } catch (...) {
        return Fail(SORVANE_FAILURE, "Model initialisation failed.", message);
    }
}

// Takes the mutex, which is not recursive: never call it with the lock held.
int32_t Engine::Fail(int32_t code, std::string text, std::string &message)
{
    std::lock_guard lock(d->mutex);
    d->net = cv::dnn::Net();
    d->layout = Layout::Unknown;
    message = std::move(text);
    return code;
}

int32_t Engine::InitOrThrow(const char *modelPath, std::string &message)
{
    auto fail = [&](int32_t code, std::string text) { return Fail(code, std::move(text), message); };
    if (!modelPath || !*modelPath)
        return fail(SORVANE_BAD_ARGUMENT, "No model file given.");
    const std::string path(modelPath);
    std::error_code ec;
    // The error_code overload reports trouble as false instead of throwing; a directory is refused
    // too.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
        return fail(SORVANE_NO_FILE, "Model file not found: " + path);

    // Read and test-run the new model on a private network: searches keep the
    // installed one meanwhile.
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception &e) {
        return fail(SORVANE_BAD_MODEL, "Cannot read the model " + fileNameOf(path) + ": " + reasonOf(e));
    }
    if (net.empty())
        return fail(SORVANE_BAD_MODEL, "The file " + fileNameOf(path) + " holds no network.");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);

    cv::Mat output;
    try {
        const cv::Mat blank(kInputSize, kInputSize, CV_8UC3, cv::Scalar::all(kPadGrey));
        net.setInput(
            cv::dnn::blobFromImage(blank, 1.0 / 255.0, cv::Size(), cv::Scalar(), true, false, CV_32F));
        output = net.forward();
    } catch (const cv::Exception &e) {
        return fail(SORVANE_BAD_OUTPUT, "The model " + fileNameOf(path) +
                                            " does not run on a 1 x 3 x 640 x 640 input: " + reasonOf(e));
    }
    const Layout layout = LayoutOf(output);
    if (layout == Layout::Unknown)
        return fail(SORVANE_BAD_OUTPUT, "The model " + fileNameOf(path) + " gives an output of shape " +
                                            ShapeText(output) + "; expected [1, N, 5 + C] or [1, 4 + C, N].");
    const int n = layout == Layout::Candidates ? output.size[1] : output.size[2];
    const int classes = layout == Layout::Candidates ? output.size[2] - 5 : output.size[1] - 4;

    // Locked only now, so loading and the test run do not hold up searches. The swap waits for a
    // frame that is being run.
    std::lock_guard lock(d->mutex);
    d->net = std::move(net);
    d->layout = layout;
    message = "Model ready: " + fileNameOf(path) + " (" + std::to_string(n) + " boxes, " +
              std::to_string(classes) + (classes == 1 ? " class)." : " classes).");
    return SORVANE_OK;
}

std::vector<THoleDetection> Engine::Search(const uint8_t *pixels, int width, int height, int stride,
                                           double threshold)
{
    // An early exit that saves building the input when there is no network.
    if (!Ready())
        return {};
    const Letterbox box = LetterboxOf(width, height);
    const cv::Mat input = MakeInput(pixels, width, height, stride, box);
    cv::Mat output;
    Layout layout;
    {
        std::lock_guard lock(d->mutex);
        // An Init on another thread may have failed and removed the network while the input was
        // being built.
        if (d->net.empty())
            return {};
        d->net.setInput(input);
        output = d->net.forward().clone(); // the network's own buffer is reused by the next run
        // Copied under the same lock as the run. Decoding then needs no lock, and other threads
        // can use the network meanwhile.
        layout = d->layout;
    }
    return Decode(output, layout, box, width, height, threshold);
}

Engine &TheEngine()
{
    // Built on the first call; C++ guarantees this happens once even with several threads calling.
    static Engine engine;
    return engine;
}

} // namespace sorvane
