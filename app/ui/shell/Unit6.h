#pragma once
// The profile-name dialog. Callers set its caption to their translated title,
// empty EdtProfileName, run it with ShowModal, and on QDialog::Accepted take
// EdtProfileName's text trimmed of blanks and check it themselves.
#include <QDialog>
#include <QString>

#include <optional>

namespace zrm {
class TCVProfileList;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);
    ~TForm6() override;

    // Shows the dialog modally (through zrm::RunModal); QDialog::Accepted for OK.
    int ShowModal();

    QLabel *LblProfileName = nullptr;
    QLineEdit *EdtProfileName = nullptr;
    QPushButton *BtnSaveProfile = nullptr;
    QPushButton *BtnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm6 *Form6;

// Asks for a profile name in the program's profile-name dialog (a dialog of its own
// over parent while the program's one does not exist): the text entered, or none
// when the operator cancels.
std::optional<QString> AskProfileName(QWidget *parent, const QString &caption);

// Shows a profile list in its combo box, the selected profile current, without
// the combo telling anyone of the change.
void ShowProfileList(QComboBox *combo, const zrm::TCVProfileList &profiles);

// The add and delete buttons of a profile list (train and vision profiles); the
// owner then writes the list and the profile's settings.
// Adds the name asked for under caption, selected, and shows the list; false when
// the operator cancels or the name is invalid or present (no message for either).
bool AddProfileFromPrompt(QWidget *parent, const QString &caption, zrm::TCVProfileList &profiles,
                          QComboBox *combo);
// Asks "<confirm> "<name>"?" for the selected profile and on yes removes it and
// shows the list: the removed name, none when nothing is selected or on no.
std::optional<QString> DeleteSelectedProfile(const QString &confirm, zrm::TCVProfileList &profiles,
                                             QComboBox *combo);
