#pragma once
// TMcuReport: the fixed 64-byte report exchanged with the controller in both
// directions. Byte 0 is the report-ID slot (0 in everything the program builds),
// byte 1 the command code, bytes 2..63 the command's fields at fixed offsets,
// little-endian. Fields are read and written byte by byte through the helpers
// below, so the layout never depends on the compiler's structure packing.
//
// A field that would reach past the end of the report is a programming error:
// reading it yields 0 and writing it changes nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrm {

constexpr std::size_t kMcuReportSize = 64;

class TMcuReport {
public:
    constexpr TMcuReport() = default;

    // The first min(len, 64) bytes of data; the rest stays zero.
    static TMcuReport FromBytes(const std::uint8_t *data, std::size_t len)
    {
        TMcuReport r;
        if (data && len > 0)
            std::memcpy(r.m_bytes.data(), data, len < kMcuReportSize ? len : kMcuReportSize);
        return r;
    }

    static constexpr std::size_t size() { return kMcuReportSize; }
    const std::uint8_t *data() const { return m_bytes.data(); }
    std::uint8_t *data() { return m_bytes.data(); }
    std::uint8_t operator[](std::size_t at) const { return at < kMcuReportSize ? m_bytes[at] : 0; }

    std::uint8_t Command() const { return m_bytes[1]; }
    void SetCommand(std::uint8_t code) { m_bytes[1] = code; }

    // All 64 bytes zero.
    void Clear() { m_bytes.fill(0); }
    // count bytes from at set to zero (clipped to the report).
    void ClearRange(std::size_t at, std::size_t count)
    {
        for (std::size_t i = at; i < at + count && i < kMcuReportSize; ++i)
            m_bytes[i] = 0;
    }

    std::uint8_t GetU8(std::size_t at) const { return fits(at, 1) ? m_bytes[at] : 0; }
    std::uint16_t GetU16(std::size_t at) const
    {
        if (!fits(at, 2))
            return 0;
        return std::uint16_t(m_bytes[at] | (m_bytes[at + 1] << 8));
    }
    std::int16_t GetI16(std::size_t at) const { return std::int16_t(GetU16(at)); }
    std::uint32_t GetU32(std::size_t at) const
    {
        if (!fits(at, 4))
            return 0;
        return std::uint32_t(m_bytes[at]) | std::uint32_t(m_bytes[at + 1]) << 8 |
               std::uint32_t(m_bytes[at + 2]) << 16 | std::uint32_t(m_bytes[at + 3]) << 24;
    }
    std::int32_t GetI32(std::size_t at) const { return std::int32_t(GetU32(at)); }

    void PutU8(std::size_t at, std::uint8_t v)
    {
        if (fits(at, 1))
            m_bytes[at] = v;
    }
    void PutU16(std::size_t at, std::uint16_t v)
    {
        if (!fits(at, 2))
            return;
        m_bytes[at] = std::uint8_t(v);
        m_bytes[at + 1] = std::uint8_t(v >> 8);
    }
    void PutI16(std::size_t at, std::int16_t v) { PutU16(at, std::uint16_t(v)); }
    void PutU32(std::size_t at, std::uint32_t v)
    {
        if (!fits(at, 4))
            return;
        m_bytes[at] = std::uint8_t(v);
        m_bytes[at + 1] = std::uint8_t(v >> 8);
        m_bytes[at + 2] = std::uint8_t(v >> 16);
        m_bytes[at + 3] = std::uint8_t(v >> 24);
    }
    void PutI32(std::size_t at, std::int32_t v) { PutU32(at, std::uint32_t(v)); }

    bool operator==(const TMcuReport &other) const = default;

private:
    static constexpr bool fits(std::size_t at, std::size_t width)
    {
        return at <= kMcuReportSize && width <= kMcuReportSize - at;
    }

    std::array<std::uint8_t, kMcuReportSize> m_bytes{};
};

// Integer values into the unsigned field widths: below 0 gives 0, above the
// width's maximum gives the maximum.
constexpr std::uint8_t ClampU8(long long v) { return v < 0 ? 0 : v > 0xFF ? 0xFF : std::uint8_t(v); }
constexpr std::uint16_t ClampU16(long long v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : std::uint16_t(v); }
constexpr std::int32_t ClampI32(long long v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : std::int32_t(v);
}

} // namespace zrm
