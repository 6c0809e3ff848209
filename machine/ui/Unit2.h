#pragma once
// The firmware flash progress dialog: a question with OK and Cancel while an
// update is offered, then the progress of the erase, the write and the restarts.
//
// While shown it blocks the main window (WindowBlock.h), as the log window does,
// and sits centred over it, above the log window when both are shown; the log
// window stays usable meanwhile; a dialog of the main window, above it and not
// above other programs, that leaves the keys with the program the operator
// types in when it comes up (it takes them once the operator is back). OK and
// Cancel go to OnAccept and OnCancel; Enter is OK (the default button) and Esc
// Cancel, wherever the focus is.
#include "FirmwareTransfer.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The window it blocks and is centred over (made its parent, staying a window).
    void SetMainWindow(QWidget *mainWindow);
    QWidget *MainWindow() const { return m_main; }

    void FormShow();
    void FormHide();
    void ButtonOKClick();
    void spSkinButton2Click();

    std::function<void()> OnAccept;
    std::function<void()> OnCancel;

    QFrame *spSkinPanel1 = nullptr;
    QProgressBar *PBar1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *spSkinButton2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override; // Esc is Cancel

private:
    QPointer<QWidget> m_main;
};

extern TForm2 *Form2;

namespace zrm
{

// The transfer's view of a TForm2 (that may go away before the transfer does).
class TForm2DialogView : public TFlashDialogView
{
public:
    explicit TForm2DialogView(TForm2 *form = nullptr) : m_form(form) {}
    void SetForm(TForm2 *form) { m_form = form; }
    TForm2 *Form() const { return m_form; }
    // Finds the dialog when none is set yet (it may be made after the view).
    std::function<TForm2 *()> Resolve;

    void SetText(const QString &text) override;
    void SetProgress(int position) override;
    void SetProgressMaximum(int maximum) override;
    void SetOkEnabled(bool enabled) override;
    void ShowDialog() override;
    void CloseDialog() override;
    void ProcessMessages() override;

private:
    TForm2 *form();
    QPointer<TForm2> m_form;
};

} // namespace zrm
