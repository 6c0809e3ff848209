// The translation table reader, the lookup rules and the dispatcher.
#include "Translation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zrm::TTranslation;
using zrm::TTranslationTable;

namespace {

// The UTF-8 byte order mark as raw bytes. Cases put it in front of a table to check that the first
// line is still recognised behind it.
QByteArray bom() { return QByteArray("\xEF\xBB\xBF"); }

// Expects text with bare LF line ends; a CR LF already in the text would become CR CR LF.
QByteArray crlf(const char *text)
{
    QByteArray b(text);
    b.replace("\n", "\r\n");
    return b;
}

// Declares '@' as the delimiter and two languages, so bodies below write "name=text 1@text 2@".
// The dispatcher tests depend on the count: 1 and 2 can be made active, 0 and 7 are refused.
const char *kHeader = "[OPTIONS]\n"
                      "Delimiter=@\n"
                      "IsUTF8File=1\n"
                      "[Language names - for internal use only!]\n"
                      "Language_1=Russian\n"
                      "Language_2=English\n";

// Restores the shared dispatcher after a test that changed it.
struct DispatcherGuard {
    // Runs even when a failed ASSERT leaves the test early, so the one shared instance does not
    // carry a test table or language 2 into the next test. Listeners are not taken off here; a
    // test that adds one has to remove it itself.
    ~DispatcherGuard()
    {
        TTranslation::Instance().SetActiveLanguage(1);
        TTranslation::Instance().LoadBuiltIn();
    }
};

} // namespace

// One lookup: the bytes are loaded into a new table, then section, name and language are asked
// for. Language numbers start at 1.
struct ParseCase {
    const char *what;
    QByteArray bytes;
    const char *section;
    const char *name;
    int language;
    // std::nullopt means that no entry may be found, which is a different result from an empty
    // text.
    std::optional<QString> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.what; }

class TranslationParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TranslationParse, Lookup)
{
    const ParseCase &c = GetParam();
    TTranslationTable t;
    t.LoadFromBytes(c.bytes);
    // Compares the whole optional, so one check covers both whether the entry was found and what
    // text it gave.
    EXPECT_EQ(t.Text(QString::fromUtf8(c.section), QString::fromUtf8(c.name), c.language), c.expected) << c.what;
}

static QByteArray withHeader(const char *body, bool withBom = true, bool crLf = true)
{
    // The line ends are replaced after header and body are joined, so the whole table uses one
    // style. The mark goes on last because it has to be the very first bytes.
    QByteArray b = QByteArray(kHeader) + body;
    if (crLf)
        b.replace("\n", "\r\n");
    return withBom ? bom() + b : b;
}

// The value "Сообщение@Message@" gives language 1 the text before the first '@' and language 2 the
// text between the two. The suite has no name generator, so GoogleTest numbers the cases by
// position; one inserted in the middle renumbers those after it, and the text in "what" is the
// steadier way to tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslationParse,
    ::testing::Values(
        ParseCase{"BOM and CR LF, language 2", withHeader("[Captions]\nTForm4.TForm4=Сообщение@Message@\n"),
                  "Captions", "TForm4.TForm4", 2, QString("Message")},
        ParseCase{"BOM and CR LF, language 1", withHeader("[Captions]\nTForm4.TForm4=Сообщение@Message@\n"),
                  "Captions", "TForm4.TForm4", 1, QString::fromUtf8("Сообщение")},
        ParseCase{"BOM right before the first section", bom() + crlf("[Strings]\nTForm1.A=а@b@\n"), "Strings",
                  "TForm1.A", 2, QString("b")},
        ParseCase{"LF only, no BOM", withHeader("[Strings]\nTForm1.K=к@k@\n", false, false), "Strings",
                  "TForm1.K", 2, QString("k")},
        ParseCase{"CR only", QByteArray(kHeader).replace('\n', '\r') + "[Strings]\rTForm1.K=к@k@\r", "Strings",
                  "TForm1.K", 2, QString("k")},
        ParseCase{"section name with blanks and !",
                  withHeader("[Captions]\nTForm1.X=x@y@\n"), "Language names - for internal use only!",
                  "Language_2", 1, QString("English")},
        ParseCase{"'=' inside a text", withHeader("[Strings]\nTForm1.Op=Оп = %d; X = %d@Operation = %d; X = %d@\n"),
                  "Strings", "TForm1.Op", 2, QString("Operation = %d; X = %d")},
        ParseCase{"blanks at both ends of a text are kept",
                  withHeader("[Strings]\nTForm1.W=  Ширина: %d @  Width: %d @\n"), "Strings", "TForm1.W", 2,
                  QString("  Width: %d ")},
        ParseCase{"blanks around the name are dropped", withHeader("[Strings]\n  TForm1.W  =a@b@\n"), "Strings",
                  "TForm1.W", 2, QString("b")},
        ParseCase{"empty second text keeps the first", withHeader("[Captions]\nTForm3.TForm3=Form3@@\n"),
                  "Captions", "TForm3.TForm3", 2, QString("Form3")},
        ParseCase{"missing final delimiter", withHeader("[Strings]\nTForm1.K=один@one\n"), "Strings", "TForm1.K",
                  2, QString("one")},
        ParseCase{"only one text", withHeader("[Strings]\nTForm1.K=один\n"), "Strings", "TForm1.K", 2,
                  QString::fromUtf8("один")},
        ParseCase{"both texts empty counts as no entry", withHeader("[Strings]\nTForm1.K=@@\n"), "Strings",
                  "TForm1.K", 2, std::nullopt},
        ParseCase{"repeated name: the first entry wins",
                  withHeader("[Strings]\nTForm1.AYLTitle=Разгон, кГц:@Accel, kHz:@\nTForm1.AYLTitle=Разгон, "
                             "кГц@Accel, kHz@\n"),
                  "Strings", "TForm1.AYLTitle", 2, QString("Accel, kHz:")},
        ParseCase{"the same name in another section is another entry",
                  withHeader("[Captions]\nTForm1.X=a@b@\n[Strings]\nTForm1.X=c@d@\n"), "Strings", "TForm1.X", 2,
                  QString("d")},
        ParseCase{"names ignore case", withHeader("[Strings]\nTForm1.Done=Готово.@Done.@\n"), "strings",
                  "tform1.DONE", 2, QString("Done.")},
        ParseCase{"backslash-n is a line break",
                  withHeader("[Strings]\nTForm1.W=а\\nб@WARNING!\\nPlease move...@\n"), "Strings", "TForm1.W", 2,
                  QString("WARNING!\nPlease move...")},
        ParseCase{"another delimiter",
                  QByteArray("[OPTIONS]\nDelimiter=#\n[Strings]\nTForm1.Mail=a@b#c@d#\n"), "Strings",
                  "TForm1.Mail", 2, QString("c@d")},
        ParseCase{"a language beyond the texts falls back to language 1",
                  withHeader("[Strings]\nTForm1.K=один@one@\n"), "Strings", "TForm1.K", 3,
                  QString::fromUtf8("один")},
        ParseCase{"entries before any section are ignored", QByteArray("Orphan=x@y@\n[Strings]\n"), "Strings",
                  "Orphan", 1, std::nullopt},
        ParseCase{"comment lines are skipped", withHeader("[Strings]\n;TForm1.K=x@y@\n"), "Strings",
                  ";TForm1.K", 1, std::nullopt}));

TEST(TranslationTable, MultilineItems)
{
    // Quotes protect commas and blanks, and a doubled quote inside them stands for one. Blanks
    // around an item outside the quotes are dropped. "a,,b" keeps its empty middle item, but an
    // empty value gives an empty list and not a list with one empty item.
    struct Case {
        const char *value;
        QStringList items;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"\"1 s\",\"500 ms\"", {"1 s", "500 ms"}},
        {" Constant , \"1 s\" ", {"Constant", "1 s"}},
        {"\"X4 – Interpolation ×4\",\"a, b\",c", {"X4 – Interpolation ×4", "a, b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TTranslationTable::SplitItems(QString::fromUtf8(c.value)), c.items) << c.value;

    TTranslationTable t;
    // '@' parts the languages and commas part the items within one language. The second entry
    // leaves language 2 empty on purpose.
    t.LoadFromBytes(withHeader("[Multilines]\n"
                               "TForm1.CBoxFlash.Items=\"Постоянно\",\"1 s\"@\"Constant\",\"1 s\"@\n"
                               "TForm1.CBoxFlashLazer.Items=\"500 ms\",\"200 ms\"@@\n"));
    EXPECT_EQ(t.Items("TForm1.CBoxFlash.Items", 2), QStringList({"Constant", "1 s"}));
    EXPECT_EQ(t.Items("TForm1.CBoxFlash.Items", 1), QStringList({QString::fromUtf8("Постоянно"), "1 s"}));
    // The empty second text falls back to the list of language 1, as single texts do.
    EXPECT_EQ(t.Items("TForm1.CBoxFlashLazer.Items", 2), QStringList({"500 ms", "200 ms"}));
    // An unknown name gives no list at all, so a caller can tell it from a list without items.
    EXPECT_EQ(t.Items("TForm1.Missing.Items", 2), std::nullopt);
}

TEST(TranslationTable, HeaderSections)
{
    TTranslationTable t;
    // TForm1.A comes twice, to show what a repeated name does to the list of names.
    t.LoadFromBytes(withHeader("[Strings]\nTForm1.A=а@a@\nTForm1.B=б@b@\nTForm1.A=x@y@\n"));
    EXPECT_EQ(t.Delimiter(), "@");
    EXPECT_EQ(t.LanguageNames(), QStringList({"Russian", "English"}));
    // Names come in file order and each one once: the second TForm1.A adds nothing.
    EXPECT_EQ(t.Names("Strings"), QStringList({"TForm1.A", "TForm1.B"}));
}

TEST(TranslationTable, UnreadableFileReportsAndKeepsNothing)
{
    TTranslationTable t;
    QString error;
    // The directory does not exist either, so opening fails without any set-up. The error text has
    // to be filled in along with the false result.
    EXPECT_FALSE(t.LoadFromFile("/nonexistent/sysdata.bin", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TranslationDispatcher, LookupFallbacks)
{
    // Declared first so that it is destroyed last, after the other locals of the test.
    DispatcherGuard guard;
    TTranslation &tr = TTranslation::Instance();
    TTranslationTable t;
    t.LoadFromBytes(withHeader("[Strings]\n"
                               "TForm1.File_not_found=Файл не найден: @File not found: @\n"
                               "TForm1.Only_russian=Только русский@@\n"
                               "TForm2.Erasing_Boot=Стирание Boot@Erasing Boot@\n"
                               "[Captions]\n"
                               "TForm1.ButtonPrintSart=Печать@Print@\n"));
    tr.SetTable(t);

    // Set after the table, because a language is checked against the languages of the table in
    // use.
    tr.SetActiveLanguage(2);
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "File_not_found"), "File not found: ");
    // An entry with an empty English text shows the Russian one, while a name with no entry at
    // all, as in the next check, comes back as the name itself.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Only_russian"), QString::fromUtf8("Только русский"));
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Neural_network_unavailable_LITE_mode"),
              "Neural_network_unavailable_LITE_mode");
    // Each window asks for its own entries only.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Erasing_Boot"), "Erasing_Boot");
    // The form is part of the key: the entry is stored as "TForm2.Erasing_Boot", so TForm1 got the
    // bare name back and TForm2 gets the text.
    EXPECT_EQ(tr.GetTextOrDefault("TForm2", "Erasing_Boot"), "Erasing Boot");
    // A caption is not a message text.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "ButtonPrintSart"), "ButtonPrintSart");
    // Caption() reads [Captions] and GetTextOrDefault() reads [Strings], so the same form and name
    // can succeed in one and fail in the other.
    EXPECT_EQ(tr.Caption("TForm1", "ButtonPrintSart"), QString("Print"));

    tr.SetActiveLanguage(1);
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "File_not_found"), QString::fromUtf8("Файл не найден: "));
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Neural_network_unavailable_LITE_mode"),
              "Neural_network_unavailable_LITE_mode");

    // A language the table does not have is refused.
    tr.SetActiveLanguage(7);
    // A refused switch leaves the active language as it was. 7 lies above the two languages of the
    // header and 0 below the first one.
    EXPECT_EQ(tr.ActiveLanguage(), 1);
    tr.SetActiveLanguage(0);
    EXPECT_EQ(tr.ActiveLanguage(), 1);
}

TEST(TranslationDispatcher, ListenersRunAfterEachSwitch)
{
    DispatcherGuard guard;
    TTranslation &tr = TTranslation::Instance();
    std::vector<QString> seen;
    // The listener holds references to seen and tr, so it must not be called once this test has
    // ended.
    const int id = tr.AddListener([&] { seen.push_back(tr.GetTextOrDefault("TForm4", "Nothing") +
                                                       QString::number(tr.ActiveLanguage())); });
    tr.SetActiveLanguage(2);
    tr.SetActiveLanguage(1);
    // Needed for more than the check below. The guard is declared before seen and so destroyed
    // after it, and its destructor switches the language again; a listener still registered then
    // would write to a vector that is gone.
    tr.RemoveListener(id);
    tr.SetActiveLanguage(2);
    // "Nothing" has no entry and comes back as it is, followed by the active language. The 2 in
    // the first record shows that the listener runs when the new language is already set, and the
    // third switch leaves no record.
    EXPECT_EQ(seen, (std::vector<QString>{"Nothing2", "Nothing1"}));
}

TEST(TranslationDispatcher, FormatsPatternsWithTheTypedFormatter)
{
    DispatcherGuard guard;
    TTranslationTable t;
    // "Bad" has two %s in both languages, but the test passes it a single integer, so neither the
    // number nor the type of the arguments fits.
    t.LoadFromBytes(withHeader("[Strings]\nTForm1.Unknown_error_d=Неизвестная ошибка: %d@Unknown error: %d@\n"
                               "TForm1.Bad=%s and %s@%s and %s@\n"));
    TTranslation::Instance().SetTable(t);
    TTranslation::Instance().SetActiveLanguage(2);
    // Binds the form name once, so the calls below pass just the name of the entry and the
    // arguments.
    const zrm::TLangLink form1("TForm1");
    EXPECT_EQ(form1.Format("Unknown_error_d", {7}), "Unknown error: 7");
    // A pattern that does not match its arguments shows as it stands.
    EXPECT_EQ(form1.Format("Bad", {1}), "%s and %s");
}

// The table that ships with the program.
TEST(BuiltInTable, IsUtf8WithBomAndCrLf)
{
    const QByteArray bytes = TTranslation::BuiltInBytes();
    // Has to stop the test here: with no bytes at all the counts below would be equal at 0 and
    // pass.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.startsWith(bom()));
    // Every line ends with CR LF.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    // The check before this one rules out an LF without a CR, and this one a CR without an LF.
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
}

TEST(BuiltInTable, WorkingDirectoryFileReplacesIt)
{
    DispatcherGuard guard;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end.
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TTranslation &tr = TTranslation::Instance();

    // The new directory is still empty. LoadAll() succeeds all the same and falls back to the
    // built-in table, as the caption below shows.
    EXPECT_TRUE(tr.LoadAll());
    tr.SetActiveLanguage(2);
    EXPECT_EQ(tr.Caption("TForm4", "TForm4"), QString("Message"));

    QFile f(dir.filePath("sysdata.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Uses a name that the built-in table has too, with another text, so the answer tells which
    // table was read: "Message" or "Window".
    f.write(withHeader("[Captions]\nTForm4.TForm4=Окно@Window@\n"));
    // Writes out what QFile still buffers, so LoadAll() reads the complete table.
    f.close();
    QString error;
    EXPECT_TRUE(tr.LoadAll(&error)) << error.toStdString();
    EXPECT_EQ(tr.Caption("TForm4", "TForm4"), QString("Window"));
    // The file replaces the built-in table as a whole. It has no [Strings] entry, so the name
    // comes back although the built-in table knows it.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "File_not_found"), "File_not_found");

    // Leaves the directory before QTemporaryDir deletes it; some systems refuse to remove a
    // current directory.
    QDir::setCurrent(old);
}

namespace {

// The conversions of a printf-like pattern, in order ("%d", "%.2f" -> "d", "f").
QString conversions(const QString &pattern)
{
    // Matches flags, width and precision, and captures just the conversion letter, so "%5d" and
    // "%d" count as the same. Static, so the pattern is compiled once.
    static const QRegularExpression re(QStringLiteral("%[-+ 0#]*\\d*(?:\\.\\d+)?([diuxXsfgeEG%])"));
    QString out;
    for (auto it = re.globalMatch(pattern); it.hasNext();) {
        const QString c = it.next().captured(1);
        // "%%" prints a percent sign and takes no argument. "%d of %.2f %%" therefore gives "df".
        if (c != QLatin1String("%"))
            out += c;
    }
    return out;
}

} // namespace

TEST(BuiltInTable, LanguagesAgreeOnPatternsAndLists)
{
    // A table of its own, so the shared dispatcher stays untouched and no guard is needed.
    TTranslationTable t;
    t.LoadFromBytes(TTranslation::BuiltInBytes());
    EXPECT_EQ(t.LanguageNames(), QStringList({"Russian", "English"}));
    EXPECT_EQ(t.Delimiter(), "@");

    const QStringList strings = t.Names("Strings");
    // A loop over an empty list would pass without checking anything, so the section must be well
    // filled first.
    EXPECT_GT(strings.size(), 200);
    for (const QString &name : strings) {
        // Takes the stored texts and not Text(), whose fallback to language 1 would hide a missing
        // translation.
        const auto texts = t.RawTexts("Strings", name);
        ASSERT_TRUE(texts);
        // Must stop the test on failure, since at(1) below would be out of range.
        ASSERT_EQ(texts->size(), 2) << name.toStdString();
        EXPECT_FALSE(texts->at(0).isEmpty()) << name.toStdString();
        // A translation that changes the placeholders would show the raw pattern.
        EXPECT_EQ(conversions(texts->at(0)), conversions(texts->at(1))) << name.toStdString();
        // Searches for a backslash followed by an n, the way a line break is written in the table,
        // so that a message breaks equally often in both languages.
        EXPECT_EQ(texts->at(0).count(QLatin1String("\\n")), texts->at(1).count(QLatin1String("\\n")))
            << name.toStdString();
    }
    for (const QString &name : t.Names("Captions")) {
        const auto texts = t.RawTexts("Captions", name);
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->size(), 2) << name.toStdString();
        EXPECT_TRUE(name.startsWith("TForm")) << name.toStdString();
    }
    // Item i means the same in every language, so the lists have one length.
    const QStringList lists = t.Names("Multilines");
    EXPECT_FALSE(lists.isEmpty());
    for (const QString &name : lists)
        EXPECT_EQ(t.Items(name, 1)->size(), t.Items(name, 2)->size()) << name.toStdString();
    EXPECT_EQ(t.Items("TForm1.CBoxInterpol.Items", 2)->size(), 15);
    EXPECT_EQ(t.Items("TForm1.ComboBoxLang.Items", 2), QStringList({"RUS - Russian", "ENG - English"}));
}

TEST(BuiltInTable, TextsTheProgramReliesOn)
{
    DispatcherGuard guard;
    TTranslation &tr = TTranslation::Instance();
    // Loads the built-in table directly, so a sysdata.bin in the working directory has no part in
    // the result.
    ASSERT_TRUE(tr.LoadBuiltIn());
    tr.SetActiveLanguage(2);
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "File_not_found"), "File not found: ");
    // The lookup does not format: %d stays in the text, and so do the two leading blanks.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Width_d_pixels"), "  Width: %d pixels");
    // The breaks are real line feeds here, while the table itself writes them as a backslash and
    // an n.
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "NonLatinPathWarning"),
              "WARNING: Program path contains non-Latin characters!\nPlease move...\nImport cancelled.");
    EXPECT_EQ(tr.GetTextOrDefault("TForm2", "Erasing_Boot"), "Erasing Boot");
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Neural_network_unavailable_LITE_mode"),
              "AI off (LITE)");
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Adding_vision_profile"), "Adding vision profile");
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "No_such_text"), "No_such_text");
    EXPECT_EQ(tr.Caption("TForm4", "TForm4"), QString("Message"));
    EXPECT_EQ(tr.Caption("TForm1", "TSPrintImport"), QString("1. Layers Import"));
    // Texts the code writes (link state, counters) are not reset by a switch.
    EXPECT_EQ(tr.Caption("TForm1", "SSPanel1"), std::nullopt);
    tr.SetActiveLanguage(1);
    EXPECT_EQ(tr.GetTextOrDefault("TForm1", "Video_Stopped"), QString::fromUtf8("Видео остановлено"));
    EXPECT_EQ(tr.Caption("TForm1", "TSPrintImport"), QString::fromUtf8("1. Импорт слоев"));
}
