#pragma once
// Matrices for the korelin tests, built and read through the C interface only.
#include "korelin.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korelintest
{

struct MatDeleter {
    void operator()(void *m) const { ReleaseMat(m); }
};
using Mat = std::unique_ptr<void, MatDeleter>;

// A grey crop drawn on a light (255) background; shapes paint dark pixels.
class Crop
{
public:
    Crop(int cols, int rows) : m_cols(cols), m_rows(rows), m_px(size_t(cols) * rows, 255) {}

    Crop &disc(int cx, int cy, int r, uint8_t v = 0)
    {
        return paint([=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, v);
    }
    // Columns x0..x1 and rows y0..y1, both inclusive.
    Crop &rect(int x0, int y0, int x1, int y1, uint8_t v = 0)
    {
        return paint([=](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }, v);
    }
    Crop &paint(const std::function<bool(int, int)> &inside, uint8_t v)
    {
        for (int y = 0; y < m_rows; ++y)
            for (int x = 0; x < m_cols; ++x)
                if (inside(x, y))
                    m_px[size_t(y) * m_cols + x] = v;
        return *this;
    }

    // The crop as a new 1-channel matrix, rows written through Step.
    Mat matrix() const
    {
        Mat m(CreateMat(m_rows, m_cols, KORELIN_MAT_GREY));
        TMatInfo info{};
        if (!m || !GetMatInfo(m.get(), &info))
            return nullptr;
        for (int y = 0; y < m_rows; ++y)
            for (int x = 0; x < m_cols; ++x)
                GetMatData(m.get())[int64_t(info.Step) * y + x] = m_px[size_t(y) * m_cols + x];
        return m;
    }

private:
    int m_cols, m_rows;
    std::vector<uint8_t> m_px;
};

} // namespace korelintest
