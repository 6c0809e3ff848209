#pragma once
// The dot stream of a print: the 8-bit print image turned into one bit per
// laser dot and handed out chunk by chunk as the controller asks for it.
//
// Stream format (concatenated over all chunks):
//  - pixels in serpentine order from the bottom: the bottom row left to right,
//    the row above it right to left, and so on up to the top row;
//  - one bit per pixel repetition: 1 for a dark pixel (grey level 0..128),
//    0 for a light one (129..255); every pixel gives PixelRepeat equal bits;
//  - bits packed least significant bit first; rows are not byte-aligned;
//  - chunks of the size asked for, zero-filled, so the last chunk is padded
//    with zero bytes and the last data byte has its unused high bits 0.
// A pixel's repetitions may straddle two chunks; a chunk boundary never falls
// inside a byte.
//
// The image is held as an implicitly shared copy taken when it is bound: an
// edit or a replacement of the caller's image during a print detaches the
// caller's side and never reaches the data being streamed.
#include <QImage>

#include <cstdint>
#include <vector>

namespace zrm
{

class TImagePrinter
{
public:
    // The largest number of bits a pixel yields (the smallest image scale is 1/12).
    static constexpr int MaxPixelRepeat = 12;

    // Binds ABitmap (see Reset(const QImage &)); scale 1.0, one bit per pixel.
    explicit TImagePrinter(const QImage &ABitmap = QImage());

    // AScale > 0 is taken, anything else (0, negative, not a number) gives 1.0.
    // The pixel repeat becomes 1 for a scale of 1 or more, else Round(1 / scale)
    // (halves to even), at most MaxPixelRepeat.
    void SetScale(double AScale);

    // Produces the next chunk of BufferSize bytes into Buffer(). True when the
    // chunk holds at least one data byte. BufferSize <= 0 gives False and
    // leaves the buffer and the stream position as they are.
    bool FillBuffer(int BufferSize);

    // Restarts the stream at the bottom-left pixel; scale and repeat stay.
    void Reset();
    // Binds another image (converted to 8-bit grey when it is not), then Reset().
    void Reset(const QImage &ABitmap);

    // The chunk made by the last FillBuffer call.
    const std::vector<uint8_t> &Buffer() const { return FBuffer; }

    // The last pixel has been read (a cut-off run or a part byte may still follow).
    bool LastByteRead() const { return FLastByteRead; }

    // Bits already placed in the byte being filled, 0..7.
    int BitIndex() const { return FBitIndex; }
    void SetBitIndex(int AValue);

    // Bits of the whole stream for the bound image at the current repeat.
    int64_t StreamBits() const;

private:
    void bind(const QImage &ABitmap);
    void nextRow();

    QImage FBitmap;                   // shared snapshot of the print image, Format_Grayscale8
    const uint8_t *FPixels = nullptr; // FBitmap's first row (read only: never detaches)
    qsizetype FStride = 0;            // bytes per row of FBitmap
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FX = 0;  // column of the next pixel, 0 = left
    int32_t FY = -1; // row of the next pixel, 0 = top
    int32_t FBitIndex = 0;
    bool FLastByteRead = false;
    bool FPartialPending = false;
    bool FPartialIsBlack = false;
    int32_t FPartialRemaining = 0;
    double FScale = 1.0;
    int32_t FPixelRepeat = 1;
    uint8_t FCurrentByte = 0;
    std::vector<uint8_t> FBuffer;
};

} // namespace zrm
