#pragma once
// The translation table and the process-wide translation dispatcher.
//
// The table is one INI-form text (UTF-8 with a byte-order mark, CR LF line ends):
//
//   [OPTIONS]
//   Delimiter=@
//   IsUTF8File=1
//   [Language names - for internal use only!]
//   Language_1=Russian
//   Language_2=English
//   [Captions]
//   TForm4.TForm4=Сообщение@Message@
//   TForm4.ButtonCancel=Отмена@Cancel@
//   [Multilines]
//   TForm1.ComboBoxLang.Items="RUS - Русский","ENG - Английский"@"RUS - Russian","ENG - English"@
//   [CharSets]  [Fonts]  [Other]
//   [Strings]
//   TForm1.File_not_found=Файл не найден: @File not found: @
//
// Every entry is "Class.Name=" followed by the text of each language in language
// order, each ended by the delimiter (a missing final delimiter is accepted). The
// name is everything before the first "=", so texts may hold "="; texts are kept
// exactly, blanks at either end included. An empty text keeps the language-1 text.
// A repeated name within a section: the first entry wins, later ones are ignored.
// Names are looked up without regard to case, as in any INI file.
//
// Line breaks inside texts are written as the two characters backslash and "n";
// the reader turns them into "\n". There is no other escape.
//
// [Multilines] values are, per language, a comma-separated list; an item may be
// enclosed in double quotes (then commas inside it are kept and a doubled quote
// stands for one quote); blanks around unquoted items are dropped.
//
// The built-in table is the Qt resource ":/SYSDATA_BIN" (base/core/sysdata.ini);
// a file "sysdata.bin" in the working directory replaces it for the whole run.
#include "Format.h"

#include <QByteArray>
#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace zrm {

class TTranslationTable {
public:
    // Parses the text; the previous content is dropped. Never fails: lines that
    // are not entries are skipped. A BOM and any of CR LF, LF or CR are accepted.
    void LoadFromBytes(const QByteArray &bytes);
    // False (with the reason) when the file cannot be read.
    bool LoadFromFile(const QString &fileName, QString *error = nullptr);

    QString Delimiter() const { return m_delimiter; }
    // Language names by number (1-based); at least the two that are named.
    QStringList LanguageNames() const { return m_languageNames; }
    int LanguageCount() const { return m_languageNames.size(); }

    // The texts of one entry, one per language, before any fallback; nullopt
    // when the section has no such entry.
    std::optional<QStringList> RawTexts(const QString &section, const QString &name) const;
    // The text of an entry in the language (1-based), with the language-1 text
    // for an empty one; nullopt when the entry is missing or both texts are empty.
    std::optional<QString> Text(const QString &section, const QString &name, int language) const;
    // A [Multilines] entry split into its items, with the language-1 list when
    // the language's list is empty.
    std::optional<QStringList> Items(const QString &name, int language) const;

    // Entry names of a section in file order (first occurrences only).
    QStringList Names(const QString &section) const;
    bool IsEmpty() const { return m_sections.empty(); }

    // Splits one language's [Multilines] value into items.
    static QStringList SplitItems(const QString &value);
    // Turns the backslash-n escape into a line break.
    static QString Unescape(const QString &text);

private:
    struct Section {
        QStringList order;                 // names as written, first occurrences
        QHash<QString, QStringList> texts; // lower-case name -> texts per language
    };
    const Section *section(const QString &name) const;

    QString m_delimiter = QStringLiteral("@");
    QStringList m_languageNames;
    std::map<QString, Section> m_sections; // lower-case section name
};

// The dispatcher every window shares: one table, one active language.
// Lookups may run on any thread; switching and loading belong to the main thread.
class TTranslation {
public:
    static TTranslation &Instance();

    // Loads "sysdata.bin" from the working directory when it exists, else the
    // built-in resource. False (with the reason) when neither could be read;
    // the previous table then stays.
    bool LoadAll(QString *error = nullptr);
    bool LoadBuiltIn(QString *error = nullptr);
    bool LoadFromFile(const QString &fileName, QString *error = nullptr);
    void SetTable(const TTranslationTable &table); // applies it to every window
    // The built-in table's bytes, straight from the resource.
    static QByteArray BuiltInBytes();
    // The file that replaces the built-in table: "sysdata.bin" in the working
    // directory (an absolute path; it need not exist).
    static QString OverrideFile();
    // A copy of the table in use, for callers that need both languages at once;
    // the built-in table when none has been loaded yet.
    TTranslationTable Table() const;

    int ActiveLanguage() const;
    // 1 Russian, 2 English; anything outside the table's languages is refused.
    // Every listener runs afterwards (also when the language stays the same).
    void SetActiveLanguage(int language);

    // [Strings] text of "cls.key" in the active language, or key when missing.
    QString GetTextOrDefault(const QString &cls, const QString &key) const;
    // [Captions] text of "cls.name"; nullopt when the table has none.
    std::optional<QString> Caption(const QString &cls, const QString &name) const;
    // [Multilines] list of "cls.name.property".
    std::optional<QStringList> Items(const QString &cls, const QString &name,
                                     const QString &property = QStringLiteral("Items")) const;
    // [Fonts] font name of "cls.name".
    std::optional<QString> FontName(const QString &cls, const QString &name) const;

    // Listeners run on the thread that switched the language or loaded a table,
    // after the change; used by the window re-translator and language hooks.
    using Listener = std::function<void()>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    TTranslation() = default;
    void notify();

    mutable QReadWriteLock m_lock;
    TTranslationTable m_table;
    int m_language = 1;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};

// Shorthand for TTranslation::Instance().GetTextOrDefault(cls, key).
QString GetTextOrDefault(const QString &cls, const QString &key);

// A window's translation component: its class name in the table.
class TLangLink {
public:
    explicit TLangLink(QString cls) : m_cls(std::move(cls)) {}
    QString GetTextOrDefault(const QString &key) const { return zrm::GetTextOrDefault(m_cls, key); }
    // The looked-up pattern filled in by the typed formatter (the pattern as it
    // stands when it does not match the arguments).
    QString Format(const QString &key, std::initializer_list<FmtArg> args) const
    {
        return zrm::Format(GetTextOrDefault(key), args);
    }
    const QString &ClassName() const { return m_cls; }

private:
    QString m_cls;
};

} // namespace zrm
