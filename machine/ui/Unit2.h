#pragma once
// The firmware flash progress dialog.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QFrame *spSkinPanel1 = nullptr;
    QProgressBar *PBar1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *spSkinButton2 = nullptr;
};

extern TForm2 *Form2;
