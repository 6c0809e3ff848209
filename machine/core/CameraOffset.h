#pragma once
// The camera-laser offset: how far the laser spot lies from the camera's centre,
// in steps of the two axes. The operator sets it from the current position and
// moves the carriage by it ("Move Camera to Point").
#include "McuReport.h"

#include <QString>

#include <cstdint>
#include <functional>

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

// The move command of the camera moves, Auto Center and the print view: the X
// target (byte 12) and its move request (byte 23 := 1) into the SET_X buffer,
// which is sent at once; then the Y target (byte 12) and request (byte 8 := 1)
// into SET_Y, sent. Both go to send in that order; true when both went out.
// The caller sends only while the controller is on line.
void WriteMoveTargetX(TMcuReport &setX, std::int32_t x);
void WriteMoveTargetY(TMcuReport &setY, std::int32_t y);
bool SendMoveTo(TMcuReport &setX, TMcuReport &setY, const TLaserOffset &target,
                const std::function<bool(const TMcuReport &)> &send);

// "X: 12", "Y: -40": the offset labels and the live position readout.
QString ShiftLabelX(std::int32_t value);
QString ShiftLabelY(std::int32_t value);

// The position readout beside the jog panel: the carriage position of the last
// SET_X / SET_Y replies (the camera's) and that position minus the camera-laser
// offset: the laser position that fires on the point under the camera, the rule
// the print uses for its rows.
struct TPositionLabels {
    QString cameraX, cameraY, laserX, laserY;
};
TPositionLabels PositionLabels(const TMcuReport &setX, const TMcuReport &setY, const TLaserOffset &offset);
// The same for a carriage position given as such.
TPositionLabels PositionLabels(const TLaserOffset &position, const TLaserOffset &offset);

} // namespace zrm
