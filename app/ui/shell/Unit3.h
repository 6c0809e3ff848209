#pragma once
// The log window of long operations (import, conversion, image generation,
// drawing, printing, project load and save).
//
// Callers show it, print lines while the operation runs and call CloseEnabled(true)
// when it has finished, successfully or not; the operator then closes it. While it
// is open the main window takes no input (WindowBlock.h); it is a borderless
// dialog of the main window, centred over it and kept above it, that leaves the
// keys with another program the operator types in when it comes up. A fresh
// show clears the memo and disables the close button; showing it while it is
// already open changes nothing. PrintText and CloseEnabled may be called from
// worker threads: the call is then queued to the window's thread.
#include "Format.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>

class QPlainTextEdit;
class QPushButton;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    // mainWindow: the window it blocks and is centred over.
    explicit TForm3(QWidget *mainWindow = nullptr);
    ~TForm3() override;

    // Appends one line: FormatString (usually a translated pattern) filled in by the
    // typed formatter; a pattern that does not match its arguments shows as it
    // stands. For literal text use PrintText("%s", {text}). Does not show the window.
    void PrintText(const QString &FormatString, std::initializer_list<zrm::FmtArg> Args = {});
    void CloseEnabled(bool Value);

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *ButtonClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void appendLine(const QString &line);
};

extern TForm3 *Form3;
