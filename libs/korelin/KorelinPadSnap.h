#pragma once
// The pad search behind SnapToGerberPad (see korelin.h for the rule).
#include <opencv2/core.hpp>

namespace korelin
{

// The pad centre in an 8-bit 1-channel crop, top row first; false when there is none.
bool FindPadCentre(const cv::Mat &crop, int &x, int &y);

} // namespace korelin
