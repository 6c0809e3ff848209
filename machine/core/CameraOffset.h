#pragma once
// The camera-laser offset: how far the laser spot lies from the camera's centre,
// in steps of the two axes. The operator sets it from the current position and
// moves the carriage by it ("Move Camera to Point").
#include "McuReport.h"

#include <QString>

#include <cstdint>

namespace zrm {

struct TLaserOffset {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const TLaserOffset &) const = default;
};

// The text of an offset edit as a number; 0 when it holds none.
double ParseOffsetEdit(const QString &text);
// The offset the two edits hold, each rounded (halves to even).
TLaserOffset LaserOffsetFromEdits(double x, double y);
// The carriage position of the last SET_X and SET_Y replies.
TLaserOffset CurrentPosition(const TMcuReport &setX, const TMcuReport &setY);

// Adds a rounded offset to the target that the buffer holds (the last reply's or
// the last one written, not the current position) and sets the move request.
void AddOffsetToSetX(TMcuReport &setX, double offsetX);
void AddOffsetToSetY(TMcuReport &setY, double offsetY);

// Sets the buffer's target to a machine position and the move request, for a
// move of the carriage to that point.
void SetMoveTargetX(TMcuReport &setX, std::int32_t target);
void SetMoveTargetY(TMcuReport &setY, std::int32_t target);

// "X: 12", "Y: -40": the offset labels and the live position readout.
QString ShiftLabelX(std::int32_t value);
QString ShiftLabelY(std::int32_t value);

// The position readout beside the jog panel: the carriage position of the last
// SET_X / SET_Y replies (the camera's) and that position plus the camera-laser
// offset (the laser's).
struct TPositionLabels {
    QString cameraX, cameraY, laserX, laserY;
};
TPositionLabels PositionLabels(const TMcuReport &setX, const TMcuReport &setY, const TLaserOffset &offset);

} // namespace zrm
