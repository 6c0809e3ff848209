#pragma once
// INI text read and written the way the Windows profile functions treat it:
//  - sections and keys keep their file order; new ones are appended;
//  - section and key lookup ignores case; the first occurrence of a key wins
//    (later duplicates are kept in the text but never read or written);
//  - blanks around names and values are trimmed; one pair of surrounding
//    double quotes is stripped on read; there are no escape sequences;
//  - lines are written with CR LF;
//  - text is read as UTF-8, or as Windows-1251 when it is not valid UTF-8,
//    and written as UTF-8 (a BOM on read is skipped).
// Saving goes through a temporary file that is renamed over the old one, so a
// failed save leaves the old file as it was.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace zrm {

class IniFile {
public:
    IniFile() = default;
    // Reads the file at once; a missing or unreadable file gives an empty set.
    explicit IniFile(const QString &fileName);

    // Replaces the content with the file's; false when it cannot be read.
    bool Load(const QString &fileName);
    // Replaces the content with the given text (bytes as stored in a file).
    void LoadFromBytes(const QByteArray &bytes);
    // The text as it would be saved.
    QByteArray ToBytes() const;

    // Saves to the file it was loaded from (or the one given); false on failure,
    // with the reason in *error. The old file is untouched on failure.
    bool Save(QString *error = nullptr) const;
    bool SaveAs(const QString &fileName, QString *error = nullptr) const;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName) { m_fileName = fileName; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;

    QString ReadString(const QString &section, const QString &key, const QString &def = QString()) const;
    // Decimal (or "0x"/"$" hexadecimal) integer; anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def = 0) const;
    // "0" is False, any other integer True; a missing or non-numeric value gives def.
    bool ReadBool(const QString &section, const QString &key, bool def = false) const;
    // Point-decimal float; a missing or malformed value gives def.
    double ReadFloat(const QString &section, const QString &key, double def = 0.0) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value); // "1" / "0"
    // Shortest point-decimal form up to 15 significant digits: "-1020", "0.5", "283".
    void WriteFloat(const QString &section, const QString &key, double value);

    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);
    void Clear();

private:
    struct Line {
        QString key;   // empty for comments and other lines that are not key=value
        QString value; // raw value text (trimmed, quotes kept)
        QString raw;   // the line as read, for lines that are not key=value
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    Section *findSection(const QString &section);
    const Section *findSection(const QString &section) const;
    const Line *findLine(const QString &section, const QString &key) const;

    QString m_fileName;
    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
};

// Makes the next saves break off after half the text has been written, as a full
// disk would; for tests of the callers' failure paths.
void SetIniSaveFaultForTesting(bool on);

// Shared number text, independent of the user's locale.
QString FloatToIniText(double value);
// Parses a point-decimal number (blanks around it allowed); false when malformed.
bool ParseIniFloat(const QString &text, double *value);
bool ParseIniInteger(const QString &text, int *value);

// Decodes file bytes as UTF-8 (BOM skipped), or as Windows-1251 when not valid UTF-8.
QString DecodeText(const QByteArray &bytes);

} // namespace zrm
