/*
 * Samples the curve 100K / (j + c) - s from 0 to the rounded N into a table, an acceleration list
 * and its mirrored deceleration list.
 */
#include "TuningTables.h"

#include "Round.h"

namespace zrm
{

TTuningCurve GenTuningTable(double Dmax, double Dmin, double N, double K, std::vector<double> &table)
{
    TTuningCurve r;
    double D = Dmax > Dmin ? Dmax - Dmin : 1;
    if (N <= 0)
        N = 100;
    if (D <= 0)
        D = 100;
    r.D = D;
    r.N = N;

    const long long last = Round(N);
    table.resize(std::size_t(last + 1), 0.0);

    double s = 0;
    double c = 0;
    // This c makes the curve start at D for every s; the search takes the first whole s that
    // brings the value at N below 1. With D, N and K all 100 it stops at s = 61.
    for (int shift = 0; shift <= 1000; ++shift) {
        s = shift;
        c = 100 * K / (D + s);
        if (100 * K / (N + c) - s < 1)
            break;
    }
    r.Shift = s;
    r.C = c;

    r.Accel.reserve(std::size_t(last + 1));
    r.Decel.reserve(std::size_t(last + 1));
    for (long long j = 0; j <= last; ++j) {
        if (j == 0) {
            r.Accel.push_back({0, D});
            r.Decel.push_back({N, D});
            table[0] = D;
            continue;
        }
        const double m = 100 * K / (double(j) + c) - s;
        if (m >= 0 && m <= D) {
            r.Accel.push_back({double(j), m});
            r.Decel.push_back({N - double(j), m});
            table[std::size_t(j)] = m;
        }
    }
    return r;
}

} // namespace zrm
