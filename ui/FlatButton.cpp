/*
 * Paints a push button entirely by itself, without the base class's painting. Each paint event
 * goes through the virtual DrawItem() to DrawFlat(), which a subclass can call with other colours.
 * The colours set from outside are kept until the next change, and each change asks for a repaint.
 */
#include "ui/FlatButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

FlatButton::FlatButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
}

FlatButton::FlatButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFlat(true);
}

// The call button is given its colours at every call state: a repaint only
// when they change.
void FlatButton::SetFaceColor(const QColor &color)
{
    if (m_face == color)
        return;
    m_face = color;
    update();
}

void FlatButton::SetTextColor(const QColor &color)
{
    if (m_text == color)
        return;
    m_text = color;
    update();
}

QColor FlatButton::FaceColor() const
{
    // An invalid colour means none is set. The palette is read at each call, so a later palette
    // change shows, and setting an invalid colour returns to it.
    return m_face.isValid() ? m_face : palette().color(QPalette::Button);
}

QColor FlatButton::TextColor() const
{
    return m_text.isValid() ? m_text : palette().color(QPalette::ButtonText);
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    DrawItem(painter);
}

void FlatButton::DrawItem(QPainter &painter)
{
    DrawFlat(painter, FaceColor(), TextColor());
}

void FlatButton::DrawFlat(QPainter &painter, const QColor &face, const QColor &text)
{
    const QRect area = rect();
    painter.fillRect(area, face);
    QRect content = area.adjusted(2, 2, -2, -2);
    if (isDown())
        content.translate(1, 1);

    const QString label = this->text();
    const QIcon icon = this->icon();
    const QSize iconSz = icon.isNull() ? QSize() : iconSize();
    const int gap = (!icon.isNull() && !label.isEmpty()) ? 4 : 0;
    const int textWidth = label.isEmpty() ? 0 : fontMetrics().horizontalAdvance(label);
    const int total = iconSz.width() + gap + textWidth;
    // Icon, gap and text are centred as one block: in a content width of 96, 16 + 4 + 40 = 60
    // leaves 18 on the left.
    int x = content.left() + (content.width() - total) / 2;
    if (!icon.isNull()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QRect iconRect(x, content.top() + (content.height() - iconSz.height()) / 2,
                             iconSz.width(), iconSz.height());
        // The checked state shows only through the icon's On image; face and text stay the same.
        icon.paint(&painter, iconRect, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
        x += iconSz.width() + gap;
    }
    if (!label.isEmpty()) {
        // A disabled button ignores the given text colour and takes the palette's.
        painter.setPen(isEnabled() ? text : palette().color(QPalette::Disabled, QPalette::ButtonText));
        painter.setFont(font());
        // QRect::right() is left + width - 1, so the + 1 lets the text reach the last content
        // column.
        painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                         label);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Taken from area, not content, so the focus frame stays put while the button is down.
        focus.rect = area.adjusted(2, 2, -2, -2);
        focus.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
