#include "uImagePrinter.h"

#include "Round.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zrm
{

namespace
{

constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t High1 = 0x8080808080808080ULL;

// Eight pixels as they lie in memory, the lowest address in the lowest byte.
inline uint64_t load8(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// 0x01 in every byte whose grey level is dark (0..128), 0x00 where it is light
// (129..255). A level is light when its high bit is set and any lower bit too.
inline uint64_t darkBytes(uint64_t v)
{
    const uint64_t lowNonZero = ((v & Low7) + Low7) & High1;
    const uint64_t light = v & lowNonZero & High1;
    return (~light & High1) >> 7;
}

// Gathers the low bit of each byte into one byte: byte i of m to bit i.
// Every partial product lands on its own bit, so nothing carries.
inline uint8_t gatherForward(uint64_t m)
{
    return uint8_t((m * 0x0102040810204080ULL) >> 56);
}

// The same with the order turned round: byte i of m to bit 7 - i.
inline uint8_t gatherReverse(uint64_t m)
{
    return uint8_t((m * 0x8040201008040201ULL) >> 56);
}

// Four pixel bits, each repeated r times: entry [r][n] holds bit i of n spread
// over bits i*r .. i*r + r - 1. At most 4 x 12 = 48 bits.
struct ExpandTable {
    uint64_t v[TImagePrinter::MaxPixelRepeat + 1][16];
};
constexpr ExpandTable makeExpandTable()
{
    ExpandTable t{};
    for (int r = 1; r <= TImagePrinter::MaxPixelRepeat; ++r)
        for (int n = 0; n < 16; ++n)
            for (int i = 0; i < 4; ++i)
                if (n & (1 << i))
                    t.v[r][n] |= ((uint64_t(1) << r) - 1) << (i * r);
    return t;
}
constexpr ExpandTable Expand = makeExpandTable();

} // namespace

TImagePrinter::TImagePrinter(const QImage &ABitmap)
{
    Reset(ABitmap);
}

void TImagePrinter::bind(const QImage &ABitmap)
{
    // Keep a shared reference, never a pointer into the caller's image: a later
    // write on the caller's side copies its own data first. Only const access is
    // used here, so this side never detaches.
    if (ABitmap.format() == QImage::Format_Grayscale8)
        FBitmap = ABitmap;
    else
        FBitmap = ABitmap.convertToFormat(QImage::Format_Grayscale8);
    if (FBitmap.isNull()) {
        FWidth = 0;
        FHeight = 0;
        FPixels = nullptr;
        FStride = 0;
        return;
    }
    FWidth = FBitmap.width();
    FHeight = FBitmap.height();
    FPixels = FBitmap.constBits();
    FStride = FBitmap.bytesPerLine();
}

void TImagePrinter::Reset(const QImage &ABitmap)
{
    bind(ABitmap);
    Reset();
}

void TImagePrinter::Reset()
{
    FX = 0;
    FY = FHeight - 1;
    FBitIndex = 0;
    FCurrentByte = 0;
    FLastByteRead = false;
    FPartialPending = false;
    FPartialIsBlack = false;
    FPartialRemaining = 0;
}

void TImagePrinter::SetScale(double AScale)
{
    FScale = AScale > 0.0 ? AScale : 1.0; // false for NaN as well
    if (FScale >= 1.0) {
        FPixelRepeat = 1;
        return;
    }
    const double inverse = 1.0 / FScale; // may be infinite for a denormal scale
    FPixelRepeat =
        inverse >= MaxPixelRepeat ? MaxPixelRepeat : std::clamp(Round32(inverse), 1, MaxPixelRepeat);
}

void TImagePrinter::SetBitIndex(int AValue)
{
    FBitIndex = std::clamp(AValue, 0, 7);
}

int64_t TImagePrinter::StreamBits() const
{
    if (FWidth <= 0 || FHeight <= 0)
        return 0;
    return int64_t(FWidth) * int64_t(FHeight) * int64_t(FPixelRepeat);
}

// The row above is next: even stream rows (counted from the bottom) run left
// to right, odd ones right to left. Past the top row the pixels are exhausted.
void TImagePrinter::nextRow()
{
    --FY;
    if (FY < 0) {
        FLastByteRead = true;
        return;
    }
    const bool leftToRight = ((FHeight - 1 - FY) & 1) == 0;
    FX = leftToRight ? 0 : FWidth - 1;
}

bool TImagePrinter::FillBuffer(int BufferSize)
{
    if (BufferSize <= 0)
        return false;
    const size_t size = size_t(BufferSize);
    FBuffer.assign(size, 0); // keeps the allocation when the size repeats

    if (FLastByteRead && !FPartialPending && FBitIndex == 0)
        return false;

    uint8_t *const out = FBuffer.data();
    size_t count = 0;
    // Bits placed but not yet stored, the earliest in bit 0. Between two steps
    // fewer than 8 are held; a step adds one run (at most MaxPixelRepeat bits)
    // or four repeated pixels (at most 48 bits) and stores the full bytes.
    uint64_t acc = FCurrentByte;
    int nbits = FBitIndex;
    bool pixelsOut = false;

    while (count < size) {
        bool black;
        int run;
        if (FPartialPending) {
            black = FPartialIsBlack;
            run = FPartialRemaining;
            FPartialPending = false;
            FPartialRemaining = 0;
        } else {
            const bool inside = FY >= 0 && FY < FHeight && FX >= 0 && FX < FWidth;
            if (!inside) {
                FLastByteRead = true;
                pixelsOut = true;
                break;
            }
            const uint8_t *const row = FPixels + qsizetype(FY) * FStride;
            const bool leftToRight = ((FHeight - 1 - FY) & 1) == 0;
            const int32_t ahead = leftToRight ? FWidth - FX : FX + 1;

            // Eight pixels at once. They make exactly FPixelRepeat stored bytes;
            // when bits of earlier pixels are pending, some of the eight stay
            // behind, so the chunk must then have room for one byte more.
            const int rep = FPixelRepeat;
            if (ahead >= 8 && count + size_t(rep) + (nbits > 0 ? 1 : 0) <= size) {
                uint8_t bits;
                if (leftToRight) {
                    bits = gatherForward(darkBytes(load8(row + FX)));
                    FX += 8;
                } else {
                    bits = gatherReverse(darkBytes(load8(row + FX - 7)));
                    FX -= 8;
                }
                if (ahead == 8)
                    nextRow();
                if (rep == 1) {
                    acc |= uint64_t(bits) << nbits;
                    out[count++] = uint8_t(acc);
                    acc >>= 8;
                    continue;
                }
                for (const int nibble : {bits & 15, bits >> 4}) {
                    acc |= Expand.v[rep][nibble] << nbits;
                    nbits += 4 * rep;
                    while (nbits >= 8) {
                        out[count++] = uint8_t(acc);
                        acc >>= 8;
                        nbits -= 8;
                    }
                }
                continue;
            }

            black = row[FX] <= 128;
            run = FPixelRepeat;
            FX += leftToRight ? 1 : -1;
            if (FX < 0 || FX >= FWidth)
                nextRow();
        }

        if (black)
            acc |= ((uint64_t(1) << run) - 1) << nbits;
        nbits += run;
        while (nbits >= 8 && count < size) {
            out[count++] = uint8_t(acc);
            acc >>= 8;
            nbits -= 8;
        }
        if (count == size && nbits > 0) {
            // The chunk filled up inside this run: every bit still held is one of
            // its repetitions, to be continued at bit 0 of the next chunk.
            FPartialPending = true;
            FPartialIsBlack = black;
            FPartialRemaining = nbits;
            acc = 0;
            nbits = 0;
        }
    }

    if (pixelsOut && nbits > 0) {
        out[count++] = uint8_t(acc); // the loop only runs with room left
        acc = 0;
        nbits = 0;
    }
    FBitIndex = nbits;
    FCurrentByte = uint8_t(acc);
    return count > 0;
}

} // namespace zrm
