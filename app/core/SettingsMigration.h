#pragma once
// One-time conversion of the old settings file settings/setting.dat into
// settings/setting.ini.
//
// The old file is INI text with one section [DAT] whose keys name the old
// window, a control and a property ("Form1.TBarJampX.Value"). Each known key is
// copied into its new section and key; keys it lacks take the old format's own
// defaults. The old file is deleted only once the new one has been written, so a
// conversion that fails is tried again at the next start.
#include <QString>

#include <vector>

namespace zrm {

enum class DatValueKind {
    Integer,   // read and written as an integer
    Boolean,   // read as an integer (not 0 is True), written "1"/"0"
    String,    // copied as text
    FloatText, // a number that may be written with a decimal comma; written with a point
    BaudText,  // an integer text: empty or no integer gives 115200
};

struct DatMigrationRow {
    QString oldKey; // key in [DAT]
    DatValueKind kind;
    QString oldDefault; // in the old file's text form
    QString section;    // new section
    QString key;        // new key
};

// The conversion table, in the order the keys are written.
const std::vector<DatMigrationRow> &DatMigrationTable();

// Whether the old file writes its floats with a decimal comma: some value holds
// a digit, a comma and a digit.
bool DatUsesDecimalComma(const QString &text);
// Reads a float of the old file with the separator found for it, and with the
// other one when that fails; false when the text is no number either way.
// The second try is deliberate: a single "1,2" anywhere in the file (a folder
// name in a path) marks a point file as a comma file, and without it every
// float of that file (camera-laser offset, resolutions) would silently fall
// back to the old defaults.
bool ParseDatFloat(const QString &text, bool decimalComma, double *value);

enum class DatMigrationResult {
    NoOldFile, // nothing to convert
    Migrated,  // setting.ini written, setting.dat deleted
    Failed,    // setting.dat kept; see the error text
};

// Converts folder/setting.dat into folder/setting.ini when the old file exists.
// An existing setting.ini keeps its other keys. On failure *error holds the reason.
DatMigrationResult MigrateSettingsDat(const QString &settingsFolder, QString *error = nullptr);

} // namespace zrm
