#pragma once
// Camera pixels to machine positions.
//
// A right-button drag in the camera view moves the carriage by the drag's pixel
// offset times one scale per axis (machine position counts per camera pixel);
// Auto Center moves it so that a found hole comes under the frame's centre. The
// scales are taught by a training: the image pixel and the machine position of
// one feature before (A) and after (B) a move.
//
// The arithmetic is 64-bit and double throughout: a difference of two int32
// values never wraps, and a target outside the int32 range is reported as not
// sendable rather than clamped (such a target means a broken scale, not a far
// point). A scale that is not finite counts as 0 (untrained).
#include <cstdint>

namespace zrm
{

struct TIntPair {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const TIntPair &) const = default;
};

struct TCoordTransform {
    TIntPair CamA;     // image pixel of the training feature at position A
    TIntPair CamB;     // image pixel of the same feature at position B
    TIntPair MachA;    // machine position at A
    TIntPair MachB;    // machine position at B
    TIntPair SrcBase;  // image pixel where a move starts
    TIntPair SrcPoint; // image pixel where the move ends
    TIntPair DstBase;  // machine position belonging to SrcBase (taken when the move started)
    TIntPair DstPoint; // result of MapPoint: the machine position belonging to SrcPoint
    double ScaleX = 0; // machine position counts per image pixel; 0: not trained
    double ScaleY = 0;

    // ScaleX/ScaleY from CamA, CamB, MachA, MachB; an axis without a pixel
    // difference gets 0.
    void CalcScale();
    // DstPoint from SrcBase, SrcPoint, DstBase and the scales: DstBase plus the
    // rounded (halves to even) pixel offset times the scale on each axis, or
    // DstBase on both axes while either scale is 0 or not finite. False when a
    // target falls outside the int32 range: DstPoint is DstBase then and nothing
    // may be sent.
    bool MapPoint();
    // Both scales trained: not 0 and finite. Until then no move is sent.
    bool Trained() const;
};

// The one transform of the program: the camera moves, the training and Auto
// Center share it. ScaleX and ScaleY always hold the values of the scale edits.
extern TCoordTransform CamTransform;

} // namespace zrm
