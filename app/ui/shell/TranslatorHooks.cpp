/*
 * Passes the main window's hook calls on to program-wide objects: the translation table, the
 * re-translator, the log window, the message dialog and the keep-awake guard. The bindings keep no
 * state of their own, so a change made through them reaches every user of those objects.
 */
#include "TranslatorHooks.h"

#include "SystemCritical.h"
#include "Translation.h"
#include "Translator.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowBlock.h"

namespace zrm {

namespace {

const QString kMainClass = QStringLiteral("TForm1");

// The form matters only to the call that creates the window; later calls return the existing Form3
// whatever form they pass.
TForm3 *logWindow(TForm1 &form)
{
    if (!Form3)
        new TForm3(&form); // owned by the main window; sets Form3
    return Form3;
}

} // namespace

// The window stays linked even when the load fails and returns false.
bool TTranslationBinding::LoadTableFromFile(TForm1 &form, const QString &path, QString *error)
{
    TTranslator::LinkWindow(&form, kMainClass);
    return TTranslation::Instance().LoadFromFile(path, error);
}

bool TTranslationBinding::LoadBuiltInTable(TForm1 &form, QString *error)
{
    TTranslator::LinkWindow(&form, kMainClass);
    return TTranslation::Instance().LoadBuiltIn(error);
}

// Keys are looked up under TForm1, so "Video_Stopped" is sought among that class's entries.
QString TTranslationBinding::GetTextOrDefault(const QString &key)
{
    return TTranslation::Instance().GetTextOrDefault(kMainClass, key);
}

void TTranslationBinding::SetActiveLanguage(TForm1 &, int language)
{
    TTranslator::SetActiveLanguage(language);
}

void TDialogBinding::ShowLogWindow(TForm1 &form)
{
    TForm3 *log = logWindow(form);
    log->show();
    // Up again when already open, unless the operator types in another program.
    if (OperatorWorksIn(&form))
        log->raise();
}

void TDialogBinding::PrintText(TForm1 &form, const QString &text)
{
    // Passing the text as an argument keeps a percent sign in it, as in "50%d", from being taken
    // for a placeholder.
    logWindow(form)->PrintText(QStringLiteral("%s"), {text});
}

void TDialogBinding::SetLogCloseEnabled(TForm1 &form, bool enabled)
{
    logWindow(form)->CloseEnabled(enabled);
}

bool TDialogBinding::ShowMessageDialog(TForm1 &, const QString &text, bool confirm)
{
    return MessageDialog()->ShowMessageDialog(text, confirm);
}

void TKeepAwakeBinding::SetCritical(bool critical)
{
    SystemCriticalInstance().SetIsCritical(critical);
}

} // namespace zrm
