#include "Unit2.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Flash progress"));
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
    PBar1 = new QProgressBar(spSkinPanel1);
    PBar1->setObjectName(QStringLiteral("PBar1"));
    PBar1->setRange(0, 100);
    auto *buttons = new QHBoxLayout();
    ButtonOK = new QPushButton(QStringLiteral("OK"), spSkinPanel1);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    spSkinButton2 = new QPushButton(QStringLiteral("Cancel"), spSkinPanel1);
    spSkinButton2->setObjectName(QStringLiteral("spSkinButton2"));
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(spSkinButton2);
    v->addWidget(Label1);
    v->addWidget(PBar1);
    v->addLayout(buttons);
    Form2 = this;
}
