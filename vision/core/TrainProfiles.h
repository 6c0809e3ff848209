#pragma once
// The train profile file settings_train.ini in the settings folder: the camera
// scales with the live-tracking choice, by profile name.
//
//   [Profiles]  Count, "0".."Count-1", CurrentProfile (see ProfileList.h)
//   [<name>]    ScaleX, ScaleY (shortest point-decimal text, up to 15 significant
//               digits), LiveTracking ("1" / "0")
//
// Reading accepts files written with a decimal comma: when the file's whole text
// holds a digit, a comma and a digit in a row, its scales are read with "," first,
// else with "." first; a scale unreadable with the first separator is read with
// the other one (a file of comma scales gets new point scales once a profile is
// saved), and one unreadable either way, or not finite, gives 1. Every call reads
// the file afresh and every change is saved at once; the folder is made before
// every access.
#include "ProfileList.h"

#include <QString>

namespace zrm
{

struct TTrainProfileSettings {
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    bool LiveTracking = true;
    bool operator==(const TTrainProfileSettings &) const = default;
};

// Whether a file's text marks it as written with decimal commas ("\d,\d").
bool UsesDecimalComma(const QString &text);
// A scale text read with the chosen separator first, then with the other; 1 when
// it is no finite number either way.
double ParseTrainScale(const QString &text, bool decimalComma);

class TTrainProfileFile
{
public:
    // settings_train.ini in the settings folder.
    TTrainProfileFile();
    explicit TTrainProfileFile(QString fileName) : m_fileName(std::move(fileName)) {}

    QString FileName() const { return m_fileName; }

    TCVProfileList ReadList() const;
    // Replaces the list section; false when the file could not be saved.
    bool WriteList(const TCVProfileList &list);

    // The stored settings of a profile; the defaults for missing keys (and for an
    // invalid name, which is never read).
    TTrainProfileSettings ReadProfile(const QString &name) const;
    // Writes ScaleX, ScaleY, LiveTracking in that order; false for an invalid name
    // or a failed save.
    bool WriteProfile(const QString &name, const TTrainProfileSettings &settings);
    // Erases the profile's section; false for an invalid name or a failed save.
    bool EraseProfile(const QString &name);

private:
    QString m_fileName;
};

} // namespace zrm
