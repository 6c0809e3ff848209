/*
 * Builds a small frameless dialog whose two edits and two check boxes show four values owned by
 * the main window, and stores each change as the user types or clicks. Nothing is stored until
 * Bind() has supplied the four addresses. FormCreate() then fills the controls with FIsLoading
 * set, so that ChangeSetings() ignores the signals this raises. OK merely closes the dialog, as
 * the values are already stored by then.
 */
#include "Unit7.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>

TForm7 *Form7 = nullptr;

TForm7::TForm7(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QString::fromUtf8("Экспорт Excellon"));
    // The designed size at least; translated captions may need more.
    setMinimumSize(359, 84);
    auto *g = new QGridLayout(this);
    // The layout holds the window at the size its contents ask for, so a longer caption widens it
    // and the user cannot resize it.
    g->setSizeConstraint(QLayout::SetFixedSize);
    spSkinStdLabel1 = new QLabel(this);
    spSkinStdLabel1->setObjectName(QStringLiteral("spSkinStdLabel1"));
    spSkinStdLabel2 = new QLabel(this);
    spSkinStdLabel2->setObjectName(QStringLiteral("spSkinStdLabel2"));
    EditBorder = new QLineEdit(this);
    EditBorder->setObjectName(QStringLiteral("EditBorder"));
    EditUniformDrillDiameter = new QLineEdit(this);
    EditUniformDrillDiameter->setObjectName(QStringLiteral("EditUniformDrillDiameter"));
    for (QLineEdit *edit : {EditBorder, EditUniformDrillDiameter})
        edit->setFixedWidth(64);
    CBInvertPolarity = new QCheckBox(this);
    CBInvertPolarity->setObjectName(QStringLiteral("CBInvertPolarity"));
    CBUniformDrills = new QCheckBox(this);
    CBUniformDrills->setObjectName(QStringLiteral("CBUniformDrills"));
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    g->addWidget(spSkinStdLabel1, 0, 0);
    g->addWidget(EditBorder, 0, 1);
    g->addWidget(CBInvertPolarity, 0, 2);
    g->addWidget(spSkinStdLabel2, 1, 0);
    g->addWidget(EditUniformDrillDiameter, 1, 1);
    g->addWidget(CBUniformDrills, 1, 2);
    g->addWidget(BtnOK, 0, 3, 2, 1);
    const auto changed = [this] { ChangeSetings(); };
    connect(EditBorder, &QLineEdit::textChanged, this, changed);
    connect(EditUniformDrillDiameter, &QLineEdit::textChanged, this, changed);
    // setChecked() does not raise clicked, but setText() does raise textChanged, so it is the
    // edits that make the loading flag necessary.
    connect(CBInvertPolarity, &QCheckBox::clicked, this, changed);
    connect(CBUniformDrills, &QCheckBox::clicked, this, changed);
    Form7 = this;
}

TForm7::~TForm7()
{
    // Destroying an older dialog must not clear the pointer to a newer one.
    if (Form7 == this)
        Form7 = nullptr;
}

void TForm7::Bind(const TPcbOptionFields &fields)
{
    FFields = fields;
    FormCreate();
}

// Can be called again to show values changed elsewhere; with one of the addresses null it leaves
// the controls alone.
void TForm7::FormCreate()
{
    // Without the flag the first setText() would run ChangeSetings() and copy the not yet loaded
    // check boxes over the fields. The rollback also covers the early return.
    const QScopedValueRollback<bool> loading(FIsLoading, true);
    if (!FFields.Invert || !FFields.UniformDrills || !FFields.Border || !FFields.DrillDiam)
        return;
    EditBorder->setText(QString::number(*FFields.Border));
    EditUniformDrillDiameter->setText(QString::number(*FFields.DrillDiam));
    CBUniformDrills->setChecked(*FFields.UniformDrills);
    CBInvertPolarity->setChecked(*FFields.Invert);
}

void TForm7::ChangeSetings()
{
    if (FIsLoading || !FFields.Invert || !FFields.UniformDrills || !FFields.Border || !FFields.DrillDiam)
        return;
    // A number the edit does not hold keeps the field as it was.
    bool ok = false;
    // The decimal sign is a point in every locale: "0.5" is stored, "0,5" or an empty edit is not.
    const double border = EditBorder->text().trimmed().toDouble(&ok);
    if (ok)
        *FFields.Border = border;
    const double diam = EditUniformDrillDiameter->text().trimmed().toDouble(&ok);
    if (ok)
        *FFields.DrillDiam = diam;
    *FFields.UniformDrills = CBUniformDrills->isChecked();
    *FFields.Invert = CBInvertPolarity->isChecked();
}

void TForm7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // must not move the dialog.
    if (event->spontaneous() || !FCentreOver)
        return;
    // The captions of this show are in place; the layout fixes the size they need.
    layout()->activate();
    const QRect m = FCentreOver->frameGeometry();
    const QSize own = frameGeometry().size();
    // Over a window at left 100 with width 800, a dialog 360 wide goes to 100 + 440 / 2 = 320.
    move(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2);
}
