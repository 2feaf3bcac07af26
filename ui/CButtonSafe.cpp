#include "ui/CButtonSafe.h"

CButtonSafe::CButtonSafe(QWidget *parent)
    : FlatButton(parent)
{
}

CButtonSafe::CButtonSafe(const QString &text, QWidget *parent)
    : FlatButton(text, parent)
{
}
