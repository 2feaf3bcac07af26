/*
 * Paints a button by its state and tracks hovering itself: the mouse handlers report to
 * SetHovered, which queues a repaint when the flag changes, and DrawItem then picks the colours,
 * with checked or pushed winning over hovered.
 */
#include "ui/CButtonBottom.h"

#include <QMouseEvent>

CButtonBottom::CButtonBottom(QWidget *parent)
    : FlatButton(parent)
{
    setMouseTracking(true);
}

CButtonBottom::CButtonBottom(const QString &text, QWidget *parent)
    : FlatButton(text, parent)
{
    setMouseTracking(true);
}

void CButtonBottom::DrawItem(QPainter &painter)
{
    if ((isCheckable() && isChecked()) || isDown())
        DrawFlat(painter, kActiveFace, kActiveText);
    else
        DrawFlat(painter, m_hovered ? kHoverFace : kNormalFace, kNormalText);
}

void CButtonBottom::enterEvent(QEnterEvent *event)
{
    FlatButton::enterEvent(event);
    SetHovered(true);
}

void CButtonBottom::leaveEvent(QEvent *event)
{
    FlatButton::leaveEvent(event);
    SetHovered(false);
}

void CButtonBottom::mouseMoveEvent(QMouseEvent *event)
{
    FlatButton::mouseMoveEvent(event);
    // While a button is held, moves keep arriving from outside the widget, so the position has to
    // be tested.
    SetHovered(rect().contains(event->position().toPoint()));
}

void CButtonBottom::focusOutEvent(QFocusEvent *event)
{
    FlatButton::focusOutEvent(event);
    // The hover look goes at once: a click elsewhere may never send a leave.
    if (m_hovered) {
        m_hovered = false;
        repaint();
    }
}

void CButtonBottom::SetHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}
