#pragma once
// The shared message dialog: one text and either "OK" or the "Да" / "Нет" pair.
//
// Features call it through zrm::MessageDialog(), which tests replace with a fake;
// the dialog itself runs through zrm::RunModal(), which tests replace as well, so
// nothing blocks under test.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace zrm {

enum class TDialogAnswer { Yes, No, Cancel };

class IMessageDialog {
public:
    virtual ~IMessageDialog() = default;
    // Shows AMessage; with AConfirmation the "Да" / "Нет" pair, else one "OK".
    // True only when the dialog was closed with its OK (or "Да") button.
    virtual bool ShowMessageDialog(const QString &AMessage, bool AConfirmation) = 0;
    // Shows AMessage with "Да", "Нет" and "Отмена"; closing the dialog is Cancel.
    virtual TDialogAnswer ShowYesNoCancel(const QString &AMessage);
};

// The message dialog every feature uses: the one set by SetMessageDialog, else
// the program's TForm4 (made on first use when the program has not made it).
IMessageDialog *MessageDialog();
// For tests: a fake in place of the dialog; nullptr restores TForm4.
void SetMessageDialog(IMessageDialog *dialog);

// Runs a dialog modally and returns its result code (QDialog::Accepted or Rejected).
using ModalRunner = std::function<int(QDialog &)>;
int RunModal(QDialog &dialog);
// For tests: runs the given function instead of QDialog::exec(); empty restores exec().
void SetModalRunner(ModalRunner runner);

} // namespace zrm

class TForm4 : public QDialog, public zrm::IMessageDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

    bool ShowMessageDialog(const QString &AMessage, bool AConfirmation) override;
    // False at the start of each call, True once ButtonOK has been clicked.
    bool DialogResult() const { return FResult; }

    QLabel *spSkinTextLabel1 = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool FResult = false;
};

extern TForm4 *Form4;
