#pragma once
// Applies the translation table to windows by the objectName of their controls.
//
// A linked window is translated at once in the active language and again after
// every language switch or table load, for as long as it exists. For a window
// of class C (its name in the table) every widget with an objectName N takes:
//   - the window itself (N == C, or the window widget): its title from [Captions] C.C;
//   - a label, button, check box or radio button: its text from [Captions] C.N;
//   - a group box: its title;
//   - a page of a tab widget: its tab text;
//   - a combo box: its item texts from [Multilines] C.N.Items; the selected item
//     stays selected and no handler runs (signals are blocked while it changes);
//   - [Fonts] C.N: the font family.
// Controls without an entry keep the text they have.
//
// Qt's own texts (standard dialogs) follow the active language too (QtTranslations.h).
//
// Texts that code writes into a control (a jog button's step, a status panel)
// are the code's to rewrite after a switch: register a listener with
// TTranslation::AddListener (it runs after the windows have been re-translated)
// or a hook in the main window's language chain.
#include <QString>

#include <functional>

class QWidget;

namespace zrm {

class TTranslator {
public:
    // Follows the window until it is destroyed. cls is its class name in the table.
    static void LinkWindow(QWidget *window, const QString &cls);
    static void UnlinkWindow(QWidget *window);
    // Translates one window now, without linking it.
    static void Translate(QWidget *window, const QString &cls);
    // Switches the language of every linked window (1 Russian, 2 English).
    static void SetActiveLanguage(int language);
    // Re-translates every linked window in the active language.
    static void RetranslateAll();
};

} // namespace zrm
