// The camera-laser offset: rounding of the edits and the move by the offset.
#include "CameraOffset.h"
#include "McuCommands.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zrm;

TEST(CameraOffset, EditsAreRoundedHalvesToEven)
{
    EXPECT_EQ(LaserOffsetFromEdits(-1020.0, -1857.0), (TLaserOffset{-1020, -1857}));
    EXPECT_EQ(LaserOffsetFromEdits(2.5, -2.5), (TLaserOffset{2, -2}));
    EXPECT_EQ(LaserOffsetFromEdits(3.5, 0.49), (TLaserOffset{4, 0}));
    EXPECT_EQ(ParseOffsetEdit(" -12.5 "), -12.5);
    EXPECT_EQ(ParseOffsetEdit("x"), 0.0);
    EXPECT_EQ(ParseOffsetEdit("nan"), 0.0);
}

TEST(CameraOffset, GoAddsTheOffsetToTheTargetsNotToThePositions)
{
    TMcuReport x, y;
    x.PutI32(SetX::Position, 5000);
    x.PutI32(SetX::Target, 4000); // the last one written
    y.PutI32(SetY::Position, 700);
    y.PutI32(SetY::Target, 600);

    AddOffsetToSetX(x, -1020.0);
    AddOffsetToSetY(y, 2.5);
    EXPECT_EQ(x.GetI32(SetX::Target), 2980);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    EXPECT_EQ(x.Command(), Cmd::SET_X);
    EXPECT_EQ(x.GetI32(SetX::Position), 5000);
    EXPECT_EQ(y.GetI32(SetY::Target), 602);
    EXPECT_EQ(y.GetU8(SetY::Move), 1);
    EXPECT_EQ(CurrentPosition(x, y), (TLaserOffset{5000, 700}));

    x.PutI32(SetX::Target, INT32_MIN + 5);
    AddOffsetToSetX(x, -100.0);
    EXPECT_EQ(x.GetI32(SetX::Target), INT32_MIN);
}

TEST(CameraOffset, Labels)
{
    EXPECT_EQ(ShiftLabelX(-1020), "X: -1020");
    EXPECT_EQ(ShiftLabelY(0), "Y: 0");
}

// The laser readout is where the laser fires on the point under the camera: the
// camera position minus the offset, the rule the print places its rows by.
TEST(CameraOffset, PositionReadoutSubtractsTheOffsetForTheLaser)
{
    TMcuReport x, y;
    x.PutI32(SetX::Position, 5000);
    x.PutI32(SetX::Target, 9999); // the target is not the position
    y.PutI32(SetY::Position, -700);
    const TPositionLabels l = PositionLabels(x, y, TLaserOffset{-1020, 35});
    EXPECT_EQ(l.cameraX, "X: 5000");
    EXPECT_EQ(l.cameraY, "Y: -700");
    EXPECT_EQ(l.laserX, "X: 6020");
    EXPECT_EQ(l.laserY, "Y: -735");

    x.PutI32(SetX::Position, INT32_MIN);
    EXPECT_EQ(PositionLabels(x, y, TLaserOffset{1, 0}).laserX, "X: -2147483649"); // no wrap
    x.PutI32(SetX::Position, INT32_MAX);
    EXPECT_EQ(PositionLabels(x, y, TLaserOffset{-1, 0}).laserX, "X: 2147483648");
}

TEST(CameraOffset, MoveToWritesTargetAndRequestOfXThenOfYAndSendsEach)
{
    TMcuReport x, y;
    x.PutI32(SetX::Position, 77);
    x.PutU8(SetX::Jog, 2); // not the move's field: stays
    y.PutI32(SetY::Position, -5);
    std::vector<TMcuReport> sent;
    auto record = [&](const TMcuReport &r) {
        sent.push_back(r);
        return true;
    };
    EXPECT_TRUE(SendMoveTo(x, y, {-1050, 1960}, record));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], x);
    EXPECT_EQ(sent[1], y);
    EXPECT_EQ(x.Command(), Cmd::SET_X);
    EXPECT_EQ(x.GetI32(SetX::Target), -1050);
    EXPECT_EQ(x.GetU8(SetX::Move), 1);
    EXPECT_EQ(x.GetI32(SetX::Position), 77);
    EXPECT_EQ(x.GetU8(SetX::Jog), 2);
    EXPECT_EQ(y.Command(), Cmd::SET_Y);
    EXPECT_EQ(y.GetI32(SetY::Target), 1960);
    EXPECT_EQ(y.GetU8(SetY::Move), 1);
    EXPECT_EQ(y.GetI32(SetY::Position), -5);

    // A refused X still lets Y go; the result tells that not both went out.
    sent.clear();
    int calls = 0;
    EXPECT_FALSE(SendMoveTo(x, y, {1, 2}, [&](const TMcuReport &) { return ++calls == 2; }));
    EXPECT_EQ(calls, 2);
}
