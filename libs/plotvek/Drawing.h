// A parsed layer: shapes placed in order with their polarity, ready to rasterise.
#pragma once

#include "Geometry.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plotvek {

// Result codes of the converter functions.
enum Code : int {
    Ok = 0,
    CannotOpenFile = 2,
    GerberError = 3,
    InvalidParameters = 4,
    NoImage = 5,
    MemoryError = 6,
    OutputError = 7,
    ExcellonError = 9,
    NotImplemented = 10,
    UnknownError = 9999,
};

// Thrown by the parsers and the renderer; carries the result code.
class Failure : public std::runtime_error {
public:
    Failure(int code, const std::string &what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

struct Limits {
    uint64_t maxImageBytes = 0; // 0: derived from the machine's memory
    size_t maxObjects = 20'000'000;
    uint64_t maxInputBytes = 1ull << 30;
    int threads = 0; // 0: one per hardware thread
};

// One drawn object: a shape moved by (dx, dy), dark (drawn) or clear (erasing).
struct Object {
    uint32_t shape;
    bool dark;
    double dx;
    double dy;
};

// What a reader assumed or skipped, for the caller: one line each, at most
// kMaxWarnings of them (then one line that counts the rest).
struct Warnings {
    static constexpr size_t kMaxWarnings = 20;
    std::vector<std::string> lines;
    size_t dropped = 0;

    bool full() const { return lines.size() >= kMaxWarnings; }
    void add(std::string line)
    {
        for (const std::string &l : lines)
            if (l == line)
                return;
        if (lines.size() < kMaxWarnings)
            lines.push_back(std::move(line));
        else
            ++dropped;
    }
    // The lines joined by LF, with the count of the dropped ones last.
    std::string text() const
    {
        std::string t;
        for (const std::string &l : lines)
            t += (t.empty() ? "" : "\n") + l;
        if (dropped > 0)
            t += "\n" + std::to_string(dropped) + " more warnings";
        return t;
    }
};

struct Drawing {
    std::vector<ShapePtr> shapes;
    std::vector<Object> objects;
    bool negative = false; // the finished image is inverted
    Warnings warnings;
    size_t maxObjects = 20'000'000;
    int overflowCode = MemoryError;

    uint32_t addShape(ShapePtr s)
    {
        if (shapes.size() >= maxObjects)
            throw Failure(overflowCode, "too many shapes");
        shapes.push_back(std::move(s));
        return static_cast<uint32_t>(shapes.size() - 1);
    }
    void add(uint32_t shape, double dx, double dy, bool dark)
    {
        if (objects.size() >= maxObjects)
            throw Failure(overflowCode, "too many objects");
        objects.push_back({shape, dark, dx, dy});
    }
    void add(ShapePtr s, bool dark) { add(addShape(std::move(s)), 0, 0, dark); }
    Box bounds() const;
};

} // namespace plotvek
