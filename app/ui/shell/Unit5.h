#pragma once
// The diagnostics window: one memo that collects camera-bridge log lines while
// it is visible. It is not translated.
#include <QString>
#include <QWidget>

class QPlainTextEdit;

class TDebug : public QWidget {
    Q_OBJECT
public:
    explicit TDebug(QWidget *parent = nullptr);
    ~TDebug() override;

    // Appends Msg as a line and scrolls to the end. May be called from any
    // thread; from another thread the line is queued to the window's thread.
    void AddBridgeLog(const QString &Msg);

    QPlainTextEdit *Memo1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

extern TDebug *Debug;
