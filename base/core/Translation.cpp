/*
 * Parses an INI-like table of texts and serves them in the active language. Each entry holds its
 * texts in language order, found by section and entry name without regard to case. TTranslation
 * guards its table, language number and listeners with one read-write lock. Its loads parse into a
 * local table and pass it to SetTable, which swaps it in under the write lock and calls the
 * listeners after releasing it. A text that is not found gives nullopt, except in
 * GetTextOrDefault, which returns the key.
 */
#include "Translation.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QRegularExpression>
#include <QWriteLocker>

#include <utility>
#include <vector>

// The resource lives in a static library; without this call the linker may drop it.
static void initSysdataResource()
{
    // Stays at file scope because Q_INIT_RESOURCE cannot be used inside a namespace.
    Q_INIT_RESOURCE(sysdata);
}

namespace zrm {

namespace {

// This name and the next are compared directly with the result of key(), so they must stay in
// lower case; the other section names are folded by section().
const QString kOptions = QStringLiteral("options");
const QString kLanguageNames = QStringLiteral("language names - for internal use only!");
const QString kCaptions = QStringLiteral("Captions");
const QString kMultilines = QStringLiteral("Multilines");
const QString kFonts = QStringLiteral("Fonts");
const QString kStrings = QStringLiteral("Strings");
const QString kBuiltInPath = QStringLiteral(":/SYSDATA_BIN");
const QString kOverrideFile = QStringLiteral("sysdata.bin");

// Every insertion into and lookup in the section and text maps goes through this folding; skipping
// it in one place would make entries unreachable.
QString key(const QString &s) { return s.toLower(); }

} // namespace

// ---------------------------------------------------------------------------
// TTranslationTable

void TTranslationTable::LoadFromBytes(const QByteArray &bytes)
{
    m_sections.clear();
    m_languageNames.clear();
    // Reset on each load, so that a table without a delimiter option does not inherit the one from
    // an earlier load.
    m_delimiter = QStringLiteral("@");

    struct RawEntry {
        QString name;
        QString value;
    };
    std::vector<std::pair<QString, std::vector<RawEntry>>> raw; // sections in file order

    const QString text = DecodeText(bytes);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = text.split(lineBreak);
    std::vector<RawEntry> *current = nullptr;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';'))
            continue;
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            raw.emplace_back(t.mid(1, t.size() - 2).trimmed(), std::vector<RawEntry>{});
            // Points into the last element of raw, so it has to be set again whenever a section is
            // appended: the vector may have moved its elements.
            current = &raw.back().second;
            continue;
        }
        // Splits the untrimmed line at its first equals sign, so the value keeps its outer spaces
        // and any further equals signs. Entries before the first section header are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (current == nullptr || eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        if (name.isEmpty())
            continue;
        current->push_back({name, line.mid(eq + 1)});
    }

    // Options and language names first: the delimiter governs every other section.
    std::map<int, QString> languages;
    bool delimiterSeen = false;
    for (const auto &[secName, entries] : raw) {
        const QString s = key(secName);
        for (const RawEntry &e : entries) {
            if (s == kOptions && key(e.name) == QStringLiteral("delimiter") && !delimiterSeen) {
                // The first delimiter entry settles the matter even when it is blank; "@" then
                // stays in force.
                delimiterSeen = true;
                const QString d = e.value.trimmed();
                if (!d.isEmpty())
                    m_delimiter = d;
            } else if (s == kLanguageNames && key(e.name).startsWith(QStringLiteral("language_"))) {
                bool ok = false;
                // The prefix has 9 characters, so "language_3" yields 3. The limit of 64 also
                // bounds the padding below, and the first entry for a number wins.
                const int n = e.name.mid(9).toInt(&ok);
                if (ok && n >= 1 && n <= 64 && !languages.count(n))
                    languages[n] = e.value.trimmed();
            }
        }
    }
    for (const auto &[n, name] : languages) {
        // Fills gaps with empty names so that language n sits at index n - 1: numbers 1 and 3 give
        // a list of three with an empty middle.
        while (m_languageNames.size() < n - 1)
            m_languageNames.append(QString());
        m_languageNames.append(name);
    }

    for (const auto &[secName, entries] : raw) {
        // Sections repeated under one name, in whatever case, are merged into one.
        Section &sec = m_sections[key(secName)];
        for (const RawEntry &e : entries) {
            const QString k = key(e.name);
            if (sec.texts.contains(k))
                continue; // the first entry of a repeated name wins
            // With "@", the value "a@b@" splits into "a", "b" and an empty end, which is dropped.
            // An empty value stays as one empty text, so the entry exists but Text() finds nothing
            // in it.
            QStringList texts = e.value.split(m_delimiter);
            if (texts.size() > 1 && texts.last().isEmpty())
                texts.removeLast(); // the delimiter that ends the last text
            sec.texts.insert(k, texts);
            // Keeps the spelling and file order for Names(), which the folded map key would lose.
            sec.order.append(e.name);
        }
    }
}

bool TTranslationTable::LoadFromFile(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll() can return part of the data on failure, so the error state decides. The table's
    // previous content survives a failure, as parsing starts only afterwards.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

const TTranslationTable::Section *TTranslationTable::section(const QString &name) const
{
    // The pointer leads into m_sections and holds only until the next load clears them.
    const auto it = m_sections.find(key(name));
    return it == m_sections.end() ? nullptr : &it->second;
}

std::optional<QStringList> TTranslationTable::RawTexts(const QString &sectionName, const QString &name) const
{
    const Section *sec = section(sectionName);
    if (!sec)
        return std::nullopt;
    const auto it = sec->texts.constFind(key(name));
    if (it == sec->texts.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> TTranslationTable::Text(const QString &sectionName, const QString &name,
                                               int language) const
{
    const auto texts = RawTexts(sectionName, name);
    if (!texts || texts->isEmpty())
        return std::nullopt;
    // Languages count from 1. A number out of range or an empty text falls back to the first
    // language: with texts "Open" and "", language 2 gives "Open".
    QString t = (language >= 1 && language <= texts->size()) ? texts->at(language - 1) : QString();
    if (t.isEmpty())
        t = texts->first();
    if (t.isEmpty())
        return std::nullopt;
    return Unescape(t);
}

std::optional<QStringList> TTranslationTable::Items(const QString &name, int language) const
{
    const auto texts = RawTexts(kMultilines, name);
    if (!texts || texts->isEmpty())
        return std::nullopt;
    QString v = (language >= 1 && language <= texts->size()) ? texts->at(language - 1) : QString();
    // Unlike Text(), a value of spaces alone counts as missing here, since it would split into no
    // items.
    if (v.trimmed().isEmpty())
        v = texts->first();
    if (v.trimmed().isEmpty())
        return std::nullopt;
    // Splitting comes before unescaping; otherwise a line break at the edge of an unquoted item
    // would be trimmed away as white space.
    QStringList items = SplitItems(v);
    for (QString &item : items)
        item = Unescape(item);
    return items;
}

QStringList TTranslationTable::Names(const QString &sectionName) const
{
    const Section *sec = section(sectionName);
    return sec ? sec->order : QStringList();
}

QStringList TTranslationTable::SplitItems(const QString &value)
{
    // Splits at commas outside quotes, where a doubled quote stands for one: a, "b, c", "say
    // ""x""" gives three items, the second b, c and the third say "x". A blank value gives no
    // items.
    QStringList items;
    if (value.trimmed().isEmpty())
        return items;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && value[i].isSpace())
            ++i;
        QString item;
        if (i < n && value[i] == u'"') {
            ++i;
            // A quote that is not closed takes in the rest of the value, commas included.
            while (i < n) {
                if (value[i] == u'"') {
                    if (i + 1 < n && value[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += value[i++];
            }
            // Anything between the closing quote and the next comma joins the item.
            const qsizetype comma = value.indexOf(u',', i);
            item += value.mid(i, comma < 0 ? -1 : comma - i).trimmed();
            i = comma < 0 ? n : comma;
        } else {
            const qsizetype comma = value.indexOf(u',', i);
            item = value.mid(i, comma < 0 ? -1 : comma - i).trimmed();
            i = comma < 0 ? n : comma;
        }
        items.append(item);
        // Tested before stepping over the comma, so a trailing comma adds an empty item: "a,"
        // gives "a" and "".
        if (i >= n)
            break;
        ++i; // past the comma
    }
    return items;
}

QString TTranslationTable::Unescape(const QString &text)
{
    // Only the two characters backslash and n are replaced, by a line break. There is no escape
    // for the backslash itself.
    if (!text.contains(QLatin1String("\\n")))
        return text;
    QString t = text;
    t.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return t;
}

// ---------------------------------------------------------------------------
// TTranslation

TTranslation &TTranslation::Instance()
{
    static TTranslation instance;
    return instance;
}

QByteArray TTranslation::BuiltInBytes()
{
    // The static runs the registration once, and it must come before the resource path is opened
    // below.
    static const bool initialised = [] {
        initSysdataResource();
        return true;
    }();
    (void)initialised;
    QFile f(kBuiltInPath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool TTranslation::LoadBuiltIn(QString *error)
{
    const QByteArray bytes = BuiltInBytes();
    // A resource that cannot be opened and one without content look the same here; either way the
    // current table stays.
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("the built-in translation table is missing");
        return false;
    }
    TTranslationTable table;
    table.LoadFromBytes(bytes);
    SetTable(table);
    return true;
}

bool TTranslation::LoadFromFile(const QString &fileName, QString *error)
{
    TTranslationTable table;
    // Reading into a local table keeps the current one on failure and does the file work without
    // holding the lock.
    if (!table.LoadFromFile(fileName, error))
        return false;
    SetTable(table);
    return true;
}

TTranslationTable TTranslation::Table() const
{
    {
        QReadLocker lock(&m_lock);
        // Returns a copy, so the caller needs no lock. While the current table is empty, each call
        // parses the built-in one afresh and does not store it.
        if (!m_table.IsEmpty())
            return m_table;
    }
    TTranslationTable builtIn;
    builtIn.LoadFromBytes(BuiltInBytes());
    return builtIn;
}

QString TTranslation::OverrideFile()
{
    // Resolved against the working directory at the time of the call, so changing that directory
    // changes which file is found.
    return QDir::current().absoluteFilePath(kOverrideFile);
}

bool TTranslation::LoadAll(QString *error)
{
    const QString local = OverrideFile();
    // An override file that exists but cannot be read is an error and does not fall back to the
    // built-in table; only its absence leads there.
    if (QFileInfo(local).isFile()) {
        QString why;
        if (LoadFromFile(local, &why))
            return true;
        if (error)
            *error = local + QStringLiteral(": ") + why;
        return false;
    }
    return LoadBuiltIn(error);
}

void TTranslation::SetTable(const TTranslationTable &table)
{
    {
        QWriteLocker lock(&m_lock);
        m_table = table;
        // At least two languages are accepted even if the table names fewer. With a count of 3, an
        // active language of 5 goes back to 1.
        const int count = std::max(2, m_table.LanguageCount());
        if (m_language > count)
            m_language = 1;
    }
    // Called outside the block above: a listener that reads a text takes the read lock, which a
    // thread holding the write lock cannot get.
    notify();
}

int TTranslation::ActiveLanguage() const
{
    QReadLocker lock(&m_lock);
    return m_language;
}

void TTranslation::SetActiveLanguage(int language)
{
    {
        QWriteLocker lock(&m_lock);
        const int count = std::max(2, m_table.LanguageCount());
        // A number out of range is ignored without notice to the listeners; setting the language
        // already active does notify them.
        if (language < 1 || language > count)
            return;
        m_language = language;
    }
    notify();
}

QString TTranslation::GetTextOrDefault(const QString &cls, const QString &key) const
{
    QReadLocker lock(&m_lock);
    // Class "A" and key "B" look up "A.B". The parameter key hides the function of that name here;
    // section() and RawTexts() do the folding.
    const auto t = m_table.Text(kStrings, cls + u'.' + key, m_language);
    return t ? *t : key;
}

std::optional<QString> TTranslation::Caption(const QString &cls, const QString &name) const
{
    QReadLocker lock(&m_lock);
    return m_table.Text(kCaptions, cls + u'.' + name, m_language);
}

std::optional<QStringList> TTranslation::Items(const QString &cls, const QString &name,
                                               const QString &property) const
{
    QReadLocker lock(&m_lock);
    // Looks in the Multilines section under three joined parts, class, name and property, where
    // captions and fonts use two.
    return m_table.Items(cls + u'.' + name + u'.' + property, m_language);
}

std::optional<QString> TTranslation::FontName(const QString &cls, const QString &name) const
{
    QReadLocker lock(&m_lock);
    return m_table.Text(kFonts, cls + u'.' + name, m_language);
}

int TTranslation::AddListener(Listener listener)
{
    QWriteLocker lock(&m_lock);
    // Numbers count upward and are not reused after a removal, so an old number cannot come to
    // mean another listener.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void TTranslation::RemoveListener(int id)
{
    QWriteLocker lock(&m_lock);
    m_listeners.erase(id);
}

void TTranslation::notify()
{
    // Works from a list of the numbers taken at the start: a listener added during the round is
    // not called in it, and one removed before its turn is skipped.
    std::vector<int> ids;
    {
        QReadLocker lock(&m_lock);
        for (const auto &entry : m_listeners)
            ids.push_back(entry.first);
    }
    // A listener may add or remove listeners; each one is looked up afresh.
    for (int id : ids) {
        Listener l;
        {
            QReadLocker lock(&m_lock);
            const auto it = m_listeners.find(id);
            if (it == m_listeners.end())
                continue;
            // Copied so that the call runs without the lock and the callable outlives its entry if
            // the listener removes itself.
            l = it->second;
        }
        l();
    }
}

QString GetTextOrDefault(const QString &cls, const QString &key)
{
    return TTranslation::Instance().GetTextOrDefault(cls, key);
}

} // namespace zrm
