#pragma once
// The main window's translation, dialog and keep-awake hooks: the translation
// table with the re-translator, the shared log window and message dialog, and
// the keep-awake guard.
#include "MainWindowHooks.h"

namespace zrm {

class TTranslationBinding : public TTranslationHooks {
public:
    // Both link the main window (class "TForm1") first, so the load translates it.
    bool LoadTableFromFile(TForm1 &form, const QString &path, QString *error) override;
    bool LoadBuiltInTable(TForm1 &form, QString *error) override;
    QString GetTextOrDefault(const QString &key) override;
    void SetActiveLanguage(TForm1 &form, int language) override;
};

class TDialogBinding : public TDialogHooks {
public:
    // The program's log window (made over the main window when it does not exist yet).
    void ShowLogWindow(TForm1 &form) override;
    // The text goes into the log as it stands (never read as a pattern).
    void PrintText(TForm1 &form, const QString &text) override;
    void SetLogCloseEnabled(TForm1 &form, bool enabled) override;
    bool ShowMessageDialog(TForm1 &form, const QString &text, bool confirm) override;
};

class TKeepAwakeBinding : public TKeepAwakeHooks {
public:
    void SetCritical(bool critical) override;
};

} // namespace zrm
