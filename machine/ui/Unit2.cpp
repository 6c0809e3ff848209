/*
 * Builds the flash progress dialog and the view through which the firmware transfer drives it. OK
 * and Enter end in ButtonOKClick, Cancel and Esc in spSkinButton2Click, and both hand over to the
 * callbacks. In the other direction the TForm2DialogView calls look the dialog up each time and do
 * nothing when there is none. SetMainWindow supplies the window that FormShow centres the dialog
 * over.
 */
#include "Unit2.h"

#include "WindowBlock.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    // Above the main window only (a dialog of it, SetMainWindow), not above
    // every program.
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Flash progress"));
    setMinimumWidth(420);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    spSkinPanel1 = new QFrame(this);
    spSkinPanel1->setObjectName(QStringLiteral("spSkinPanel1"));
    spSkinPanel1->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(spSkinPanel1);
    auto *v = new QVBoxLayout(spSkinPanel1);
    Label1 = new QLabel(spSkinPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(40);
    PBar1 = new QProgressBar(spSkinPanel1);
    PBar1->setObjectName(QStringLiteral("PBar1"));
    PBar1->setRange(0, 100);
    auto *buttons = new QHBoxLayout();
    ButtonOK = new QPushButton(QStringLiteral("OK"), spSkinPanel1);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    spSkinButton2 = new QPushButton(QStringLiteral("Cancel"), spSkinPanel1);
    spSkinButton2->setObjectName(QStringLiteral("spSkinButton2"));
    // Enter is OK and Esc Cancel, wherever the focus is: Cancel, which keeps
    // the focus when OK is disabled during a transfer, does not take Enter.
    ButtonOK->setDefault(true);
    spSkinButton2->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(spSkinButton2);
    v->addWidget(Label1);
    v->addWidget(PBar1);
    v->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(spSkinButton2, &QPushButton::clicked, this, [this] { spSkinButton2Click(); });
    Form2 = this;
}

TForm2::~TForm2()
{
    // Form2 is left alone if a dialog made later has taken it over.
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::SetMainWindow(QWidget *mainWindow)
{
    if (m_main == mainWindow)
        return;
    const bool shown = isVisible();
    m_main = mainWindow;
    // setParent hides the window, which is why its visibility was noted before and it is shown
    // again below. Passing the flags keeps it a window of its own instead of a plain child.
    setParent(mainWindow, windowFlags());
    // Blocks the main window (and only it) while shown, and stays above the log
    // window, which stays usable beside it.
    setWindowModality(mainWindow ? Qt::NonModal : Qt::ApplicationModal);
    zrm::BlockWhileShown(this, mainWindow, 1);
    if (shown)
        show();
}

void TForm2::FormShow()
{
    if (m_main) {
        const QRect m = m_main->frameGeometry();
        const QSize own = frameGeometry().size();
        // Halves rounded toward zero, as integer division does.
        move(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2);
    }
    // The bar restarts at 0 on each showing, so progress set before ShowDialog is lost.
    PBar1->setValue(0);
    if (ButtonOK->isEnabled())
        ButtonOK->setFocus();
}

void TForm2::FormHide() {}

void TForm2::ButtonOKClick()
{
    if (OnAccept)
        OnAccept();
}

void TForm2::spSkinButton2Click()
{
    // With OnCancel set, it is up to that callback whether the dialog closes.
    if (OnCancel)
        OnCancel();
    else
        hide();
}

void TForm2::reject()
{
    spSkinButton2Click();
}

void TForm2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimising; they
    // must not recentre the dialog or reset the bar.
    if (!event->spontaneous())
        FormShow();
}

void TForm2::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

namespace zrm
{

TForm2 *TForm2DialogView::form()
{
    // m_form turns null when the dialog is deleted, and Resolve is then asked again; the result
    // can still be null.
    if (!m_form && Resolve)
        m_form = Resolve();
    return m_form;
}

void TForm2DialogView::SetText(const QString &text)
{
    if (TForm2 *f = form())
        f->Label1->setText(text);
}

void TForm2DialogView::SetProgress(int position)
{
    if (TForm2 *f = form())
        f->PBar1->setValue(position);
}

void TForm2DialogView::SetProgressMaximum(int maximum)
{
    // A range of 0 to 0 would turn the Qt bar into a busy indicator, so 1 is the least maximum.
    if (TForm2 *f = form())
        f->PBar1->setRange(0, maximum > 0 ? maximum : 1);
}

void TForm2DialogView::SetOkEnabled(bool enabled)
{
    if (TForm2 *f = form())
        f->ButtonOK->setEnabled(enabled);
}

void TForm2DialogView::ShowDialog()
{
    if (TForm2 *f = form(); f && !f->isVisible())
        f->show();
}

void TForm2DialogView::CloseDialog()
{
    if (TForm2 *f = form())
        f->hide();
}

void TForm2DialogView::ProcessMessages()
{
    // Repaints and timers get their turn here, but clicks and keys stay queued for a later pass
    // that accepts them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace zrm
