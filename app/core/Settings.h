#pragma once
// The main settings file settings/setting.ini: its key table, the values read
// from it, and the file's load and save.
//
// The table below is the one place that knows every key: its section, type,
// default and the control or field of the main window it feeds. A new file is
// written in the table's order. Values are kept as text: a key that no control
// is bound to yet is written back as it was read, so the file survives a run of
// a program that does not use every key; a bound key is read through the typed
// getters (default on a missing or malformed value) and set from its control.
#include "IniFile.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zrm {

enum class SettingType { Integer, Boolean, Float, String };

struct SettingRow {
    QString section;     // without brackets
    QString key;         // key name as written
    SettingType type;    // how the value is read and written
    QString defaultText; // the default in the file's own text form
    QString binding;     // the control or field of the main window it feeds
};

// Every key, in the order a save writes them.
const std::vector<SettingRow> &SettingsSchema();
// The row of a key (case-insensitive), or nullptr.
const SettingRow *FindSettingRow(const QString &key);

// Value text forms shared by the load, the save and the migration.
// Integer: decimal (a hexadecimal "$"/"0x" text is accepted as well); false when no integer.
bool ParseSettingInteger(const QString &text, int *value);
// Boolean: read as an integer, any value other than 0 is True; false when no integer.
bool ParseSettingBoolean(const QString &text, bool *value);
// Float: point decimal; false when no number.
bool ParseSettingFloat(const QString &text, double *value);
// Written forms: "1"/"0"; shortest point-decimal form with up to 15 significant digits.
QString SettingBooleanText(bool value);
QString SettingFloatText(double value);

// The values of the settings file, one text per key of the table.
class TSettingsValues {
public:
    // Every key at its default.
    TSettingsValues();

    // Takes the value of every key of the table from ini; keys the file lacks keep
    // their defaults. Keys that the table does not name are ignored.
    static TSettingsValues FromIni(const IniFile &ini);
    // A fresh file: every key of the table in table order, nothing else.
    IniFile ToIni() const;

    // The value text as read or set (the default text when the file lacked the key).
    QString Text(const QString &key) const;
    // Whether the file that was read held the key.
    bool WasRead(const QString &key) const;

    // Typed reads: the value of the key, or its default when the text is malformed.
    int Integer(const QString &key) const;
    bool Boolean(const QString &key) const;
    double Float(const QString &key) const;
    QString String(const QString &key) const;

    void SetText(const QString &key, const QString &text);
    void SetInteger(const QString &key, int value);
    void SetBoolean(const QString &key, bool value);
    void SetFloat(const QString &key, double value);
    void SetString(const QString &key, const QString &value);

    bool operator==(const TSettingsValues &other) const { return m_text == other.m_text; }

private:
    int indexOf(const QString &key) const; // aborts on a key the table does not name
    std::vector<QString> m_text;
    std::vector<bool> m_read;
};

// settings/setting.ini in the settings folder.
QString SettingsFileName();

// Reads the file; a missing or unreadable file gives every default.
TSettingsValues LoadSettingsFile(const QString &fileName);
// Writes a fresh file in table order through a temporary file that replaces the
// old one only when it is complete; on failure the old file stays as it was and
// *error holds the reason.
bool SaveSettingsFile(const QString &fileName, const TSettingsValues &values, QString *error = nullptr);

// The order in which the window takes the values, with the reactions between them.
enum class SettingsLoadAction {
    Key,                    // set the control of `key`, running its reaction
    KeyDetached,            // set the control of `key` with its handler detached
    InitCharts,             // create the tuning and tracker charts when they do not exist
    WindowNormalState,      // bring the window into the normal state
    ApplySkin,              // load the current skin, then the About text and chart theme
    JogCaptions,            // the jog button captions from the jump steps
    EnableTuningGeneration, // switch the tuning table generation on and build the tables
    ApplyRouteConnection,   // open the device link of the chosen transport
    FirstVisibleXPage,      // make the first visible page of the X axis page control current
    LoadPrintProfiles,      // load the print profiles
};
struct SettingsLoadStep {
    SettingsLoadAction action;
    QString key; // for Key and KeyDetached
};
const std::vector<SettingsLoadStep> &SettingsLoadOrder();

} // namespace zrm
