/*
 * Checks the HTML that BuildAboutText() makes from a language number, two colours and a program
 * folder, and the file URL that AboutHelpUrl() makes for the help page. The text is searched as a
 * plain string and not rendered. hrefs() extracts the link targets in document order, and the
 * tests rely on that order: five web links, then the local help as the sixth.
 */
#include "AboutText.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zrm;

namespace {

// Finds only links whose href is the first attribute and stands in double quotes; a link written
// in another way would be missing from the count.
QStringList hrefs(const QString &html)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("<a href=\"([^\"]*)\""));
    for (const QRegularExpressionMatch &m : re.globalMatch(html)) {
        QString v = m.captured(1);
        // The ampersand is decoded last. Decoded first, an escaped "&amp;lt;" would become "&lt;"
        // and then wrongly "<".
        v.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        out << v;
    }
    return out;
}

// One character from U+0400 to U+04FF is enough, so a single untranslated word shows up in the
// English text.
bool hasCyrillic(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

} // namespace

TEST(AboutText, LanguageChoosesTheText)
{
    const QString ru = BuildAboutText(1, Qt::black, Qt::blue, "/opt/zrm/");
    for (const char *s : {"Ресурсы проекта", "Скачать новые версии:", "Обсудить и задать вопросы:",
                          "Исходники SDK и прошивок:", "PCB-платы и схемы:", "Gerber/Excellon — Image DLL:",
                          "Локальная справка:", "Открыть Help", "Контакты разработчика",
                          "(Лазерный фотоплоттер ZRM для печатных плат)", "ZRM — Laser"})
        EXPECT_TRUE(ru.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(ru.contains("Project Resources"));

    // Every language but 1 gets the English text.
    for (int language : {2, 0, 3, -1}) {
        SCOPED_TRACE(language);
        const QString en = BuildAboutText(language, Qt::black, Qt::blue, "/opt/zrm/");
        for (const char *s :
             {"Project Resources", "Download new versions:", "Discuss and ask questions:",
              "SDK and firmware sources:", "PCB boards and schematics:", "Gerber/Excellon → Image DLL:",
              "Local help:", "Open Help", "Developer Contacts"})
            EXPECT_TRUE(en.contains(QString::fromUtf8(s))) << s;
        EXPECT_FALSE(hasCyrillic(en));
    }
}

TEST(AboutText, BlocksInOrderWithSkinColours)
{
    const QString html = BuildAboutText(2, QColor(0x12, 0x34, 0x56), QColor(0xab, 0xcd, 0xef), "/opt/zrm/");
    // Title first: centred, 16 pt, bold; the footer last in 9 pt.
    const qsizetype title = html.indexOf(QString::fromUtf8("ZRM — Laser"));
    const qsizetype firstP = html.indexOf("<p ");
    ASSERT_GE(title, 0);
    // The slice runs from the first paragraph tag to the title text, so it holds the attributes
    // that apply to the title.
    const QString titleP = html.mid(firstP, title - firstP);
    EXPECT_TRUE(titleP.contains("align=\"center\"") && titleP.contains("font-size:16pt") &&
                titleP.contains("font-weight:bold"))
        << titleP.toStdString();
    EXPECT_TRUE(html.mid(html.lastIndexOf("<p ")).contains("font-size:9pt"));

    const qsizetype order[] = {html.indexOf("Project Resources"), html.indexOf("Local help:"),
                               html.indexOf("Developer Contacts")};
    // A missing heading has index -1. As title is at least 0, the chain of comparisons then fails
    // as well.
    EXPECT_LT(title, order[0]);
    EXPECT_LT(order[0], order[1]);
    EXPECT_LT(order[1], order[2]);

    // Four separators of exactly 44 hyphens.
    EXPECT_EQ(html.count(QString(44, '-')), 4);
    // count() includes overlapping matches, so one run of 45 hyphens would pass for two of 44.
    // With no run of 45, the four matches are four separate lines.
    EXPECT_EQ(html.count(QString(45, '-')), 0);

    // Every paragraph in the button-text colour, every link in the highlight colour.
    EXPECT_EQ(html.count("<p "), html.count("color:#123456;"));
    const QStringList links = hrefs(html);
    EXPECT_EQ(links.size(), 6);
    EXPECT_EQ(html.count("<span style=\"color:#abcdef;\">"), 6);
}

TEST(AboutText, LinksAreNoRealAddresses)
{
    const QStringList links = hrefs(BuildAboutText(1, Qt::black, Qt::blue, "/opt/zrm/"));
    // Stops here on a wrong count, because the fixed indexes below would run past the list.
    ASSERT_EQ(links.size(), 6);
    for (int i = 0; i < 5; ++i) {
        const QUrl url(links[i]);
        EXPECT_EQ(url.scheme(), "https");
        // The leading dot demands a subdomain of example.org, a domain reserved for documentation.
        EXPECT_TRUE(url.host().endsWith(".example.org")) << links[i].toStdString();
    }
    EXPECT_EQ(links[5], "file:///opt/zrm/help/Help.html");
}

TEST(AboutText, HelpLinkIsAProperFileUrl)
{
    // A folder with blanks, markup and URL characters, and non-ASCII letters.
    const QString folder = QString::fromUtf8("/home/оператор/ZRM & co <1> \"#2\" 100%/");
    // Left unencoded, the "#" would start a fragment and "100%/" would be a broken escape, so the
    // path would not come back whole.
    const QUrl url = AboutHelpUrl(folder);
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), folder + "help/Help.html");
    EXPECT_EQ(AboutHelpUrl("/opt/zrm").toLocalFile(), "/opt/zrm/help/Help.html"); // no trailing '/'

    const QString html = BuildAboutText(2, Qt::black, Qt::blue, folder);
    const QStringList links = hrefs(html);
    ASSERT_EQ(links.size(), 6);
    // The attribute holds the encoded URL; nothing of the folder breaks the markup.
    EXPECT_EQ(QUrl(links[5]).toLocalFile(), folder + "help/Help.html");
    EXPECT_FALSE(links[5].contains(' '));
    // The folder contains this text literally; it would appear here if the path went into the HTML
    // unescaped.
    EXPECT_FALSE(html.contains("<1>"));
}
