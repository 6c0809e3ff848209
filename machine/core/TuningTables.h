#pragma once
// The acceleration tables of the two stepper axes.
//
// A table holds the step durations of an acceleration ramp, entry j for the
// j-th step of N, built from a hyperbolic curve y(j) = 100 K / (j + c) - s that
// starts exactly at the duration span D = Dmax - Dmin and falls below 1 at the
// last step: the shift s is the first of 0, 1, ... 1000 for which it does, c
// follows from y(0) = D. The chart shows the curve and its mirror image about
// N / 2 (the deceleration).
//
// Everything here is plain computation; the charts and the upload use it.
#include <vector>

namespace zrm
{

struct TTuningPoint {
    double X = 0;
    double Y = 0;
};

struct TTuningCurve {
    double D = 0;                    // the duration span, the Y range of the chart
    double N = 0;                    // the number of steps, the X range of the chart
    double Shift = 0;                // s
    double C = 0;                    // c
    std::vector<TTuningPoint> Accel; // the curve
    std::vector<TTuningPoint> Decel; // its mirror image
};

// Rebuilds table from the longest and shortest step durations, the number of
// acceleration steps and the slope coefficient. The table gets Round(N) + 1
// entries (new ones start at 0); an entry whose curve value lies outside 0..D
// keeps what it held.
TTuningCurve GenTuningTable(double Dmax, double Dmin, double N, double K, std::vector<double> &table);

// The tables of both axes and the X range of each chart, owned by the tuning area.
struct TTuningTables {
    std::vector<double> FTuningY, FTuningX;
    double FTuningYBottomMax = 0, FTuningXBottomMax = 0;
};

} // namespace zrm
