#pragma once
// Frames and model files for the hole-search tests.
#include "TestModels.h"
#include "sorvane.h"

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvanetest
{

// A black 24-bit bottom-up frame (B, G, R) whose row padding holds light bytes,
// so that a reader ignoring Stride sees them.
struct Frame {
    int width, height, stride;
    std::vector<uint8_t> px;

    Frame(int w, int h) : width(w), height(h), stride((3 * w + 3) / 4 * 4), px(size_t(stride) * h, 0)
    {
        for (int r = 0; r < h; ++r)
            for (int k = 3 * w; k < stride; ++k)
                px[size_t(r) * stride + k] = 255;
    }
    // Row y counted from the top.
    uint8_t *top(int y) { return px.data() + size_t(height - 1 - y) * stride; }
    // A side x side square centred on (cx, cy) from the top-left (side even).
    Frame &square(int cx, int cy, int side, uint8_t b = 255, uint8_t g = 255, uint8_t r = 255)
    {
        for (int y = cy - side / 2; y < cy + side / 2; ++y)
            for (int x = cx - side / 2; x < cx + side / 2; ++x) {
                uint8_t *p = top(y) + 3 * x;
                p[0] = b, p[1] = g, p[2] = r;
            }
        return *this;
    }
    const uint8_t *data() const { return px.data(); }
};

// The test models, written once per test program into a temporary folder.
class Models
{
public:
    static Models &Get()
    {
        static Models models;
        return models;
    }
    std::string candidates, attributesFirst, wrongShape, truncated, garbage, empty, missing;

private:
    Models()
    {
        const std::string d = m_dir.path().toStdString() + "/";
        candidates = d + "grid_candidates.onnx";
        attributesFirst = d + "grid_attributes.onnx";
        wrongShape = d + "wrong_shape.onnx";
        truncated = d + "truncated.onnx";
        garbage = d + "garbage.onnx";
        empty = d + "empty.onnx";
        missing = d + "missing.onnx";
        const std::string grid = onnxw::GridDetector(onnxw::OutputLayout::Candidates);
        onnxw::WriteFile(candidates, grid);
        onnxw::WriteFile(attributesFirst, onnxw::GridDetector(onnxw::OutputLayout::AttributesFirst));
        onnxw::WriteFile(wrongShape, onnxw::WrongShapeModel());
        onnxw::WriteFile(truncated, grid.substr(0, grid.size() / 2));
        onnxw::WriteFile(garbage,
                         std::string("This is not a model, only some text.\n") + std::string(300, '\x17'));
        onnxw::WriteFile(empty, "");
    }
    QTemporaryDir m_dir;
};

// InitDeepEngine with a 512-byte message buffer.
inline int32_t Init(const std::string &path, std::string *message = nullptr)
{
    char buf[512];
    const int32_t r = InitDeepEngine(path.c_str(), buf, sizeof buf);
    if (message)
        *message = buf;
    return r;
}

inline std::vector<THoleDetection> SearchAll(const Frame &f, double threshold = 0.5, int maxCount = 64)
{
    std::vector<THoleDetection> d(size_t(std::max(maxCount, 1)));
    int32_t count = -1;
    DeepSearchAll(f.data(), f.width, f.height, f.stride, threshold, maxCount, d.data(), &count);
    d.resize(size_t(std::max(count, 0)));
    return d;
}

} // namespace sorvanetest
