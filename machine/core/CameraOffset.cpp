/*
 * Reads and writes the position and target fields of the SET_X and SET_Y buffers and formats
 * positions for display. The Add and Write functions only prepare a buffer: target, move request,
 * then command. SendMoveTo prepares and sends one axis after the other through the caller's
 * callback.
 */
#include "CameraOffset.h"

#include "McuCommands.h"
#include "Round.h"

namespace zrm {

double ParseOffsetEdit(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && v == v ? v : 0.0;
}

TLaserOffset LaserOffsetFromEdits(double x, double y)
{
    return {Round32(x), Round32(y)};
}

TLaserOffset CurrentPosition(const TMcuReport &setX, const TMcuReport &setY)
{
    return {setX.GetI32(SetX::Position), setY.GetI32(SetY::Position)};
}

void AddOffsetToSetX(TMcuReport &setX, double offsetX)
{
    // The sum is formed in 64 bits and clamped, so it cannot wrap. Target 1000 and offset -40.5
    // give 960. A second call adds the offset again, because the new target is now in the buffer.
    setX.PutI32(SetX::Target, ClampI32(static_cast<long long>(setX.GetI32(SetX::Target)) + Round32(offsetX)));
    setX.PutU8(SetX::Move, 1);
    setX.SetCommand(Cmd::SET_X);
}

void AddOffsetToSetY(TMcuReport &setY, double offsetY)
{
    setY.PutI32(SetY::Target, ClampI32(static_cast<long long>(setY.GetI32(SetY::Target)) + Round32(offsetY)));
    setY.PutU8(SetY::Move, 1);
    setY.SetCommand(Cmd::SET_Y);
}

void WriteMoveTargetX(TMcuReport &setX, std::int32_t x)
{
    setX.PutI32(SetX::Target, x);
    setX.PutU8(SetX::Move, 1);
    setX.SetCommand(Cmd::SET_X);
}

void WriteMoveTargetY(TMcuReport &setY, std::int32_t y)
{
    setY.PutI32(SetY::Target, y);
    setY.PutU8(SetY::Move, 1);
    setY.SetCommand(Cmd::SET_Y);
}

bool SendMoveTo(TMcuReport &setX, TMcuReport &setY, const TLaserOffset &target,
                const std::function<bool(const TMcuReport &)> &send)
{
    WriteMoveTargetX(setX, target.X);
    // An empty send counts as a failure, yet both buffers are still written. Y is tried even when
    // X failed, so false can mean that one axis went out.
    const bool sentX = send && send(setX);
    WriteMoveTargetY(setY, target.Y);
    const bool sentY = send && send(setY);
    return sentX && sentY;
}

QString ShiftLabelX(std::int32_t value)
{
    return QStringLiteral("X: %1").arg(value);
}

QString ShiftLabelY(std::int32_t value)
{
    return QStringLiteral("Y: %1").arg(value);
}

TPositionLabels PositionLabels(const TMcuReport &setX, const TMcuReport &setY, const TLaserOffset &offset)
{
    return PositionLabels(CurrentPosition(setX, setY), offset);
}

TPositionLabels PositionLabels(const TLaserOffset &pos, const TLaserOffset &offset)
{
    // Where the laser fires for the point under the camera: the camera position minus
    // the offset, as the print places its rows. 64-bit: no wrap near the int32 limits.
    const auto laserX = static_cast<long long>(pos.X) - offset.X;
    const auto laserY = static_cast<long long>(pos.Y) - offset.Y;
    // The laser values are 64-bit and so bypass ShiftLabelX and ShiftLabelY, which take an int32.
    return {ShiftLabelX(pos.X), ShiftLabelY(pos.Y), QStringLiteral("X: %1").arg(laserX),
            QStringLiteral("Y: %1").arg(laserY)};
}

} // namespace zrm
