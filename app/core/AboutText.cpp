/*
 * Builds the About page as one HTML string from two constant sets of texts, one English and one
 * Russian, picked by a language number. Strings from the chosen set pass through esc before they
 * are joined with markup, and Page then wraps the joined pieces in styled paragraphs, in the order
 * of the calls. AboutHelpUrl supplies the address of the local help page, which goes into the page
 * as an encoded link.
 */
#include "AboutText.h"

#include <QStringList>

namespace zrm {

namespace {

struct AboutTexts {
    const char *subtitle;
    const char *subtitleNative; // second subtitle line, or nullptr
    const char *line1;
    const char *line2;
    const char *resources;
    // Entry i is shown above kResourceLinks[i], so both arrays, and the loop bound of 5 in
    // BuildAboutText, have to change together.
    const char *resourceLabels[5];
    const char *localHelp;
    const char *openHelp;
    const char *contacts;
    const char *contactLines[3];
    const char *footer;
};

// The outside pages of the resources block, in the order of its labels.
const char *const kResourceLinks[5] = {
    "https://zrm.example.org/downloads",    "https://zrm.example.org/forum",
    "https://zrm.example.org/sources",      "https://zrm.example.org/boards",
    "https://zrm.example.org/gerber-image",
};

// The initialisers go by position, so a field inserted into AboutTexts needs its string at the
// same place in both sets.
const AboutTexts kEnglish = {
    "ZRM Laser Photoplotter for Printed-Circuit Boards",
    nullptr,
    "Exposes the copper pattern of a board row by row, straight from its Gerber and Excellon files.",
    "Aligns the image to the real board with a camera and three reference markers.",
    "Project Resources",
    {"Download new versions:", "Discuss and ask questions:", "SDK and firmware sources:",
     "PCB boards and schematics:", "Gerber/Excellon → Image DLL:"},
    "Local help:",
    "Open Help",
    "Developer Contacts",
    {"The ZRM developers", "Mail: team@zrm.example.org", "Questions are best asked in the forum."},
    "ZRM Laser — made for everyone who makes printed-circuit boards",
};

const AboutTexts kRussian = {
    "ZRM Laser Photoplotter for Printed-Circuit Boards",
    "(Лазерный фотоплоттер ZRM для печатных плат)",
    "Экспонирует рисунок платы строка за строкой прямо из файлов Gerber и Excellon.",
    "Совмещает изображение с настоящей платой по камере и трём реперным меткам.",
    "Ресурсы проекта",
    {"Скачать новые версии:", "Обсудить и задать вопросы:", "Исходники SDK и прошивок:", "PCB-платы и схемы:",
     "Gerber/Excellon — Image DLL:"},
    "Локальная справка:",
    "Открыть Help",
    "Контакты разработчика",
    {"Разработчики ZRM", "Почта: team@zrm.example.org", "Вопросы лучше задавать на форуме."},
    "ZRM Laser — для всех, кто делает печатные платы",
};

// The literals are read as UTF-8, which the Cyrillic letters, the dashes and the arrow need. Apply
// it once to plain text only: a string that already holds tags or entities would show them
// literally.
QString esc(const char *text)
{
    return QString::fromUtf8(text).toHtmlEscaped();
}

class Page
{
public:
    // HexRgb gives the form "#rrggbb" and drops any transparency; pure red becomes "#ff0000".
    Page(const QColor &text, const QColor &link)
        : m_text(text.name(QColor::HexRgb)), m_link(link.name(QColor::HexRgb))
    {
    }

    // A paragraph; align "center" or "left"; body is rich text already escaped.
    void paragraph(const char *align, int size, const QString &body, bool bold = false)
    {
        // The last three values go in through one arg call, which does not scan inserted text for
        // place markers. With a separate call for each, a "%20" inside a link in body could be
        // taken for a marker.
        m_out += QStringLiteral("<p align=\"%1\" style=\"margin-top:0; margin-bottom:0; font-size:%2pt; "
                                "color:%3;%4\">%5</p>\n")
                     .arg(QLatin1String(align))
                     .arg(size)
                     .arg(m_text, bold ? QStringLiteral(" font-weight:bold;") : QString(), body);
    }
    void separator() { paragraph("left", 11, QString(44, QLatin1Char('-'))); }
    QString link(const QString &target, const QString &escapedText) const
    {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2;\"><span style=\"color:%2;\">%3</span></a>")
            .arg(target.toHtmlEscaped(), m_link, escapedText);
    }
    QString html() const
    {
        return QStringLiteral("<html><body>\n") + m_out + QStringLiteral("</body></html>");
    }

private:
    QString m_text;
    QString m_link;
    QString m_out;
};

} // namespace

QUrl AboutHelpUrl(const QString &programFolder)
{
    // "/opt/zrm" and "/opt/zrm/" both lead to "/opt/zrm/help/Help.html"; an empty folder stays
    // empty, so the path is then relative and does not start at the root.
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return QUrl::fromLocalFile(folder + QStringLiteral("help/Help.html"));
}

QString BuildAboutText(int language, const QColor &textColour, const QColor &linkColour,
                       const QString &programFolder)
{
    const AboutTexts &t = language == 1 ? kRussian : kEnglish;
    // Rich text folds ordinary spaces, hence the entities. They are markup and must not pass
    // through esc.
    const QString indent = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    Page page(textColour, linkColour);

    page.paragraph("center", 16, QString::fromUtf8("ZRM — Laser"), true);
    QString subtitle = esc(t.subtitle);
    if (t.subtitleNative)
        subtitle += QStringLiteral("<br>") + esc(t.subtitleNative);
    page.paragraph("center", 11, subtitle);
    page.paragraph("left", 11, indent + esc(t.line1) + QStringLiteral("<br>") + indent + esc(t.line2));
    page.separator();

    // The heading shares its paragraph with the links, so it takes its own bold tag; the contacts
    // heading below is a separate paragraph and uses the bold argument.
    QString resources = QStringLiteral("<b>") + esc(t.resources) + QStringLiteral("</b>");
    for (int i = 0; i < 5; ++i) {
        const QString target = QString::fromLatin1(kResourceLinks[i]);
        resources += QStringLiteral("<br>") + esc(t.resourceLabels[i]) + QStringLiteral("<br>") +
                     page.link(target, target.toHtmlEscaped());
    }
    page.paragraph("left", 11, resources);
    page.separator();

    const QString help = AboutHelpUrl(programFolder).toString(QUrl::FullyEncoded);
    page.paragraph("left", 11, esc(t.localHelp) + QStringLiteral("<br>") + page.link(help, esc(t.openHelp)));
    page.separator();

    page.paragraph("center", 11, esc(t.contacts), true);
    page.paragraph("center", 11,
                   esc(t.contactLines[0]) + QStringLiteral("<br>") + esc(t.contactLines[1]) +
                       QStringLiteral("<br>") + esc(t.contactLines[2]));
    page.separator();
    page.paragraph("center", 9, esc(t.footer));
    return page.html();
}

} // namespace zrm
