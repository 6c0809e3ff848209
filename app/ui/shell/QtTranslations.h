#pragma once
// Qt's own texts - the labels and buttons of the standard dialogs (file dialogs,
// message boxes), the context menus of edit fields - in the program's language.
//
// They come from the qtbase catalogue of the Qt the program runs on, in Qt's
// translations folder (Debian ships it in qt6-translations-l10n). English needs
// none: Qt's texts are English. Without the catalogue they stay English and the
// program runs on as before.
#include <QString>

namespace zrm
{

// The folder the catalogues are read from: Qt's translations folder, unless a
// test has set another.
QString QtTranslationsFolder();
// For tests: another folder (an empty text restores Qt's own).
void SetQtTranslationsFolderOverride(const QString &folder);

// Puts the catalogue of the language (1 Russian, 2 English) in place of the one
// in use; true when a catalogue is in use now. Qt tells every window of the
// change, so open dialogs follow. Main thread, once the application exists.
bool ApplyQtTranslations(int language);

} // namespace zrm
