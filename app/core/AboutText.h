#pragma once
// The text of the About page as Qt rich text.
//
// Top to bottom: the centred title, the product's long name, two lines about the
// product, the project resources with their links, the local help link, the
// developer contacts and a footer, with separator lines between the blocks.
// Headings, text and separators take the skin's button-text colour, links its
// button-highlight colour; the page background (the skin's button face) is set
// by the label that shows the text.
#include <QColor>
#include <QString>
#include <QUrl>

namespace zrm {

// The local help page below the program folder, as a file URL.
QUrl AboutHelpUrl(const QString &programFolder);

// language 1 gives the Russian text, any other value the English one.
QString BuildAboutText(int language, const QColor &textColour, const QColor &linkColour,
                       const QString &programFolder);

} // namespace zrm
