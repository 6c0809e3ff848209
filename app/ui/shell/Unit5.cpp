/*
 * Shows log lines in a read-only memo. The constructor publishes the window in the global Debug
 * and the destructor withdraws it, so code that logs tests Debug for null first.
 */
#include "Unit5.h"

#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>

TDebug *Debug = nullptr;

TDebug::TDebug(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TDebug"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(534, 404);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(0, 0, width(), 365);
    Debug = this;
}

TDebug::~TDebug()
{
    // A later instance may have taken over the global; only the one still registered clears it.
    if (Debug == this)
        Debug = nullptr;
}

void TDebug::AddBridgeLog(const QString &Msg)
{
    // The memo is touched only on the window's thread; Msg is captured by value because the queued
    // call runs after the caller has moved on.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, Msg] { AddBridgeLog(Msg); }, Qt::QueuedConnection);
        return;
    }
    Memo1->appendPlainText(Msg);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TDebug::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Memo1->setGeometry(0, 0, width(), 365);
}
