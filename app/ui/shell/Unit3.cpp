#include "Unit3.h"

#include "Translator.h"
#include "WindowBlock.h"

#include <QFrame>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionFrame>
#include <QThread>

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *mainWindow)
    // A dialog of the main window: the window manager keeps it above that
    // window (and no other program's). Without a title bar, so there is
    // nothing to minimise it by (some window managers put that button on
    // every title bar), which would leave the blocked main window with nothing
    // to answer; its own frame is drawn by paintEvent.
    : QWidget(mainWindow, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QString::fromUtf8("Журнал операций"));
    setFixedSize(531, 252);
    // Blocks the main window (and only it) while shown; a firmware update offer
    // shown at the same time stays usable above it.
    setWindowModality(mainWindow ? Qt::NonModal : Qt::ApplicationModal);
    zrm::BlockWhileShown(this, mainWindow, 0);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(8, 8, 513, 205);
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(173, 220, 185, 22);
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);

    Form3 = this;
    zrm::TTranslator::LinkWindow(this, QStringLiteral("TForm3"));
}

TForm3::~TForm3()
{
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::PrintText(const QString &FormatString, std::initializer_list<zrm::FmtArg> Args)
{
    const QString line = zrm::Format(FormatString, Args);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, line] { appendLine(line); }, Qt::QueuedConnection);
        return;
    }
    appendLine(line);
}

void TForm3::CloseEnabled(bool Value)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, Value] { ButtonClose->setEnabled(Value); }, Qt::QueuedConnection);
        return;
    }
    ButtonClose->setEnabled(Value);
}

void TForm3::appendLine(const QString &line)
{
    Memo1->appendPlainText(line);
}

void TForm3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // restored from the task bar: the same session goes on
    if (QWidget *main = parentWidget()) {
        const QRect m = main->frameGeometry();
        const QSize own = frameGeometry().size();
        move(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2);
    }
    Memo1->clear();
    ButtonClose->setEnabled(false);
}

void TForm3::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.frameShape = QFrame::StyledPanel;
    frame.lineWidth = 1;
    style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, this);
}
