/*
 * Asks the operator a question or shows a message in a modal window and returns the answer.
 * Callers get the dialog from MessageDialog, which creates one shared window on first use unless a
 * replacement is installed. Both kinds of question end in RunModal, the one place where the modal
 * loop can be swapped. The shared window is reused, so ShowMessageDialog sets its text, buttons
 * and result anew on each call.
 */
#include "Unit4.h"

#include "Translator.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

TForm4 *Form4 = nullptr;

namespace zrm {

namespace {
// Borrowed: nothing here deletes it, so its owner must reset it to nullptr before destroying it.
IMessageDialog *g_override = nullptr;
ModalRunner g_runner;
} // namespace

IMessageDialog *MessageDialog()
{
    if (g_override)
        return g_override;
    if (!Form4) {
        // Lives as long as the application object.
        auto *form = new TForm4(nullptr);
        QObject::connect(qApp, &QObject::destroyed, [form] { delete form; });
    }
    // The constructor has stored the new window in Form4, so this is not null even on the first
    // call.
    return Form4;
}

void SetMessageDialog(IMessageDialog *dialog) { g_override = dialog; }

// The result must be a QDialog code, also from an installed runner, because callers compare it
// with QDialog::Accepted.
int RunModal(QDialog &dialog)
{
    if (g_runner)
        return g_runner(dialog);
    return dialog.exec();
}

// An empty function brings back the dialog's own exec().
void SetModalRunner(ModalRunner runner) { g_runner = std::move(runner); }

} // namespace zrm

TForm4::TForm4(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Сообщение"));
    setFixedSize(490, 97);

    spSkinTextLabel1 = new QLabel(this);
    spSkinTextLabel1->setObjectName(QStringLiteral("spSkinTextLabel1"));
    spSkinTextLabel1->setGeometry(8, 8, 473, 56);
    spSkinTextLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    spSkinTextLabel1->setWordWrap(true);
    // Characters such as < and & in a message are shown as they are, not read as markup.
    spSkinTextLabel1->setTextFormat(Qt::PlainText);

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setGeometry(6, 68, 230, 22);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(254, 68, 230, 22);
    setTabOrder(ButtonOK, ButtonCancel);

    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        FResult = true;
        accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    Form4 = this;
    zrm::TTranslator::LinkWindow(this, QStringLiteral("TForm4"));
}

TForm4::~TForm4()
{
    // A later instance may have taken over the pointer; it must survive the end of an older one.
    if (Form4 == this)
        Form4 = nullptr;
}

bool TForm4::ShowMessageDialog(const QString &AMessage, bool AConfirmation)
{
    spSkinTextLabel1->setText(AMessage);
    // Clears the answer of the previous call, so closing the window counts as no.
    FResult = false;
    ButtonOK->setVisible(true);
    ButtonCancel->setVisible(true);
    if (AConfirmation) {
        // The same two words in every language.
        ButtonOK->setText(QStringLiteral("Да"));
        ButtonCancel->setText(QStringLiteral("Нет"));
        // Centres the pair with a gap of 5: (490 - 230 - 230 - 5) / 2 gives 12, and the second
        // button starts at 12 + 230 + 5 = 247.
        const int left = (width() - ButtonOK->width() - ButtonCancel->width() - 5) / 2;
        ButtonOK->move(left, ButtonOK->y());
        ButtonCancel->move(left + ButtonOK->width() + 5, ButtonCancel->y());
    } else {
        ButtonOK->setText(QStringLiteral("OK"));
        ButtonCancel->setVisible(false);
        ButtonOK->move((width() - ButtonOK->width()) / 2, ButtonOK->y());
    }
    const int result = zrm::RunModal(*this);
    // Needs both an accepted dialog and a click on ButtonOK, so a runner that returns Accepted
    // without the click still yields false.
    return result == QDialog::Accepted && FResult;
}

void TForm4::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Repeated at each show, since the reused window could otherwise keep the focus on the button
    // used last.
    ButtonOK->setFocus(Qt::OtherFocusReason);
}

zrm::TDialogAnswer zrm::IMessageDialog::ShowYesNoCancel(const QString &AMessage)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("ZRM"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(AMessage, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *row = new QHBoxLayout;
    // Stays Cancel until a button is clicked. The handlers hold it by reference, which works
    // because the dialog runs and ends within this function.
    TDialogAnswer answer = TDialogAnswer::Cancel;
    auto add = [&](const QString &caption, TDialogAnswer a) {
        auto *b = new QPushButton(caption, &dialog);
        b->setObjectName(a == TDialogAnswer::Yes ? "ButtonYes" : a == TDialogAnswer::No ? "ButtonNo" : "ButtonCancel");
        QObject::connect(b, &QPushButton::clicked, &dialog, [&answer, &dialog, a] {
            answer = a;
            // All three buttons accept, Cancel included; the choice travels in answer.
            dialog.accept();
        });
        row->addWidget(b);
    };
    // The same words in every language, like the Yes/No pair.
    add(QStringLiteral("Да"), TDialogAnswer::Yes);
    add(QStringLiteral("Нет"), TDialogAnswer::No);
    add(QStringLiteral("Отмена"), TDialogAnswer::Cancel);
    layout->addLayout(row);
    // Escape or closing the window rejects the dialog and so counts as Cancel.
    return zrm::RunModal(dialog) == QDialog::Accepted ? answer : TDialogAnswer::Cancel;
}
