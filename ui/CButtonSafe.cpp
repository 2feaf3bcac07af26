/*
 * Plain constructors that leave painting and clicks to QPushButton.
 */
#include "ui/CButtonSafe.h"

CButtonSafe::CButtonSafe(QWidget *parent)
    : QPushButton(parent)
{
}

CButtonSafe::CButtonSafe(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}
