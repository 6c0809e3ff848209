#pragma once
// The Excellon export options dialog (contour margin, polarity, uniform drills).
//
// The dialog mirrors four fields of the main window (the PCB options kept in
// setting.ini); the window hands their addresses over with Bind(), which loads
// the controls (FormCreate). Every change of a control copies all four back
// (ChangeSetings), except while the controls are being loaded. Each show
// centres it over the window CentreOver named, with the size its captions give
// it then (they may have been set by that very show).
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The fields the dialog edits; they outlive it.
struct TPcbOptionFields {
    bool *Invert = nullptr;
    bool *UniformDrills = nullptr;
    double *Border = nullptr;
    double *DrillDiam = nullptr;
};

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);
    ~TForm7() override;

    // Binds the dialog to the fields and loads its controls from them.
    void Bind(const TPcbOptionFields &fields);
    void FormCreate();
    void ChangeSetings();
    void CentreOver(QWidget *window) { FCentreOver = window; }

    QLabel *spSkinStdLabel1 = nullptr;
    QLabel *spSkinStdLabel2 = nullptr;
    QLineEdit *EditBorder = nullptr;
    QLineEdit *EditUniformDrillDiameter = nullptr;
    QCheckBox *CBInvertPolarity = nullptr;
    QCheckBox *CBUniformDrills = nullptr;
    QPushButton *BtnOK = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TPcbOptionFields FFields;
    QPointer<QWidget> FCentreOver;
    bool FIsLoading = false;
};

extern TForm7 *Form7;
