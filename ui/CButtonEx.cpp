/*
 * Both constructors switch off hover tracking, so entering or leaving causes no hover repaint.
 */
#include "ui/CButtonEx.h"

CButtonEx::CButtonEx(QWidget *parent)
    : FlatButton(parent)
{
    setAttribute(Qt::WA_Hover, false);
}

CButtonEx::CButtonEx(const QString &text, QWidget *parent)
    : FlatButton(text, parent)
{
    setAttribute(Qt::WA_Hover, false);
}
