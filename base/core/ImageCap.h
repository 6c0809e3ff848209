#pragma once
// The one size rule for every image the program allocates or decodes: fewer than
// 2^31 pixels (the image-matrix code indexes with int) and, in bytes, at most a
// share of the memory the system reports available. Header-only and free of Qt,
// so the image-matrix library and the program apply the same rule.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

namespace zrm {

// Fewer than 2^31 pixels.
inline constexpr std::int64_t kImageCapMaxPixels = (std::int64_t(1) << 31) - 1;
// The share of the available memory one image may take.
inline constexpr double kImageCapMemoryShare = 0.5;

// The memory the system reports available (MemAvailable), in bytes; 0 when unknown.
inline std::uint64_t ImageCapAvailableBytes()
{
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> name >> value) {
        std::getline(in, unit);
        if (name == "MemAvailable:")
            return value * 1024;
    }
    return 0;
}

// A byte budget that replaces the system's figure (tests); 0 uses the system's.
inline std::atomic<std::uint64_t> &ImageCapBudgetOverride()
{
    static std::atomic<std::uint64_t> budget{0};
    return budget;
}

// The bytes one image may take: the override, else share x available memory;
// 0 when neither is known (then only the pixel rule applies).
inline std::uint64_t ImageCapBudget(double share = kImageCapMemoryShare)
{
    if (const std::uint64_t o = ImageCapBudgetOverride().load())
        return o;
    const std::uint64_t avail = ImageCapAvailableBytes();
    if (!(share > 0.0))
        return 0;
    return static_cast<std::uint64_t>(static_cast<long double>(avail) * share);
}

// Whether a width x height image of bytesPerPixel bytes, held `copies` times at once
// while it is worked on, fits the cap. Sizes <= 0 never fit.
inline bool ImageFitsCap(std::int64_t width, std::int64_t height, int bytesPerPixel, double copies = 1.0,
                         double share = kImageCapMemoryShare)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || !(copies > 0.0))
        return false;
    if (width > kImageCapMaxPixels || height > kImageCapMaxPixels / width)
        return false;
    const long double bytes =
        static_cast<long double>(width) * static_cast<long double>(height) * bytesPerPixel * copies;
    const std::uint64_t budget = ImageCapBudget(share);
    return budget == 0 || bytes <= static_cast<long double>(budget);
}

} // namespace zrm
