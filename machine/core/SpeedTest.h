#pragma once
// TSpeedTest: the link speed test and the once-a-second rate display.
//
// While the test box is checked the controller's SPEED_TEST reply goes straight
// back (the link does that), so reports fly as fast as the link carries them,
// and the poll is held meanwhile. The link counts every report sent and every
// report received other than TRACK_DATA; once a second that count becomes the
// rate F_FPS, so a round trip counts twice.
// Main thread only.
#include "LinkTexts.h"

#include <QString>

#include <optional>

namespace zrm
{

class TMachineLink;

class TSpeedTest
{
public:
    // The box changed: one SPEED_TEST goes out (also the last one on clearing);
    // the poll is held while the box is checked.
    void CBSpeedTestClick(TMachineLink &link, bool checked);

    struct TTexts {
        QString Panel; // SSPanel2
        QString Info;  // LabelSpeedTestInfo
    };
    // Every second: takes the link's count as F_FPS and clears it. trackFps: the
    // tracker engine's frames per second, when the engine exists.
    TTexts TimerSeppedTestTimer(TMachineLink &link, std::optional<int> trackFps, bool checked,
                                const TTextLookup &lookup);

    // LabelSpeedTestInfo while the test is off (also before the first second).
    static QString IdleInfo() { return QStringLiteral("----------"); }

    // Reports in the last full second.
    int F_FPS = 0;
};

} // namespace zrm
