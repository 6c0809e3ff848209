/*
 * Asks for a profile name in a small modal dialog and carries the answer into a profile list and
 * its combo box. Adding runs from AskProfileName through the list's Add to ShowProfileList;
 * deleting asks for confirmation first and then takes the same last step. The global Form6 holds
 * the latest dialog made, and AskProfileName reuses it when there is one.
 */
#include "Unit6.h"

#include "ProfileList.h"
#include "Translator.h"
#include "Unit4.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <memory>

TForm6 *Form6 = nullptr;

TForm6::TForm6(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("Профиль"));
    setFixedSize(392, 66);

    LblProfileName = new QLabel(QStringLiteral("Имя профиля:"), this);
    LblProfileName->setObjectName(QStringLiteral("LblProfileName"));
    LblProfileName->move(8, 9);
    LblProfileName->resize(100, 19);
    EdtProfileName = new QLineEdit(this);
    EdtProfileName->setObjectName(QStringLiteral("EdtProfileName"));
    EdtProfileName->setGeometry(112, 8, 272, 19);
    BtnSaveProfile = new QPushButton(QStringLiteral("OK"), this);
    BtnSaveProfile->setObjectName(QStringLiteral("BtnSaveProfile"));
    BtnSaveProfile->setGeometry(8, 35, 185, 22);
    BtnSaveProfile->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(199, 35, 185, 22);
    BtnCancel->setAutoDefault(false);
    setTabOrder(EdtProfileName, BtnSaveProfile);
    setTabOrder(BtnSaveProfile, BtnCancel);

    // Enter in the edit closes with OK; the line edit adds no character for it.
    connect(EdtProfileName, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(BtnSaveProfile, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    Form6 = this;
    zrm::TTranslator::LinkWindow(this, QStringLiteral("TForm6"));
}

TForm6::~TForm6()
{
    if (Form6 == this)
        Form6 = nullptr;
}

int TForm6::ShowModal() { return zrm::RunModal(*this); }

void TForm6::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; returning here keeps the text already typed.
    if (event->spontaneous())
        return;
    // Without a parent it is centred over the window it was opened from (the main window).
    QWidget *over = parentWidget() ? nullptr : QApplication::activeWindow();
    if (over && over != this) {
        const QRect m = over->frameGeometry();
        const QSize own = frameGeometry().size();
        // Half of the size difference is added to the window's corner: over a window at left 100
        // and 1000 wide, a 392 wide dialog goes to 100 + 304 = 404.
        move(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2);
    }
    EdtProfileName->clear();
    EdtProfileName->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> AskProfileName(QWidget *parent, const QString &caption)
{
    // Owns the dialog only when Form6 was null. Its constructor sets Form6 and its destructor
    // clears it again on return, after the text has been copied out.
    std::unique_ptr<TForm6> own;
    TForm6 *dialog = Form6;
    if (!dialog) {
        own = std::make_unique<TForm6>(parent);
        dialog = own.get();
    }
    dialog->setWindowTitle(caption);
    dialog->EdtProfileName->clear();
    if (dialog->ShowModal() != QDialog::Accepted)
        return std::nullopt;
    return dialog->EdtProfileName->text();
}

bool AddProfileFromPrompt(QWidget *parent, const QString &caption, zrm::TCVProfileList &profiles,
                          QComboBox *combo)
{
    const std::optional<QString> name = AskProfileName(parent, caption);
    // The test order matters: Add runs only when a name was given, and the combo is refilled only
    // when the list really changed.
    if (!name || profiles.Add(*name) != zrm::TProfileAdd::Added)
        return false;
    ShowProfileList(combo, profiles);
    return true;
}

std::optional<QString> DeleteSelectedProfile(const QString &confirm, zrm::TCVProfileList &profiles,
                                             QComboBox *combo)
{
    const int index = profiles.Selected();
    if (index < 0)
        return std::nullopt;
    // The name is read before Remove, since afterwards the selection no longer stands for this
    // profile; it serves both the question and the return value.
    const QString name = profiles.SelectedName();
    if (!zrm::MessageDialog()->ShowMessageDialog(confirm + QStringLiteral(" \"") + name + QStringLiteral("\"?"), true))
        return std::nullopt;
    profiles.Remove(index);
    ShowProfileList(combo, profiles);
    return name;
}

void ShowProfileList(QComboBox *combo, const zrm::TCVProfileList &profiles)
{
    if (!combo)
        return;
    // Clearing, filling and selecting would each emit index changes; with the signals blocked,
    // handlers don't take the refill for a choice by the operator.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(profiles.Names());
    // Set last, because filling an empty combo makes its first entry current; a negative index
    // leaves nothing selected.
    combo->setCurrentIndex(profiles.Selected());
}
