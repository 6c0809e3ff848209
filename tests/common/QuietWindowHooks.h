#pragma once
// Window hooks the window tests share: a shell that starts with no command-line
// file and shows no splash or message box, and the program's own translation
// table in the active language.
#include "MainWindowHooks.h"
#include "Translation.h"

#include <QString>
#include <QStringList>

namespace zrm_test {

struct QuietShell : zrm::TShellHooks {
    QStringList Arguments() override { return {QStringLiteral("ZRM")}; }
    void CloseSplash() override {}
    void ShowMessageBox(TForm1 &, const QString &) override {}
    void ProcessMessages() override {}
};

struct TableTexts : zrm::TTranslationHooks {
    QString GetTextOrDefault(const QString &key) override { return zrm::GetTextOrDefault("TForm1", key); }
};

} // namespace zrm_test
