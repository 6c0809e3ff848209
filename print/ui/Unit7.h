#pragma once
// The Excellon export options dialog (contour margin, polarity, uniform drills).
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    QLabel *spSkinStdLabel1 = nullptr;
    QLabel *spSkinStdLabel2 = nullptr;
    QLineEdit *EditBorder = nullptr;
    QLineEdit *EditUniformDrillDiameter = nullptr;
    QCheckBox *CBInvertPolarity = nullptr;
    QCheckBox *CBUniformDrills = nullptr;
    QPushButton *BtnOK = nullptr;
};

extern TForm7 *Form7;
