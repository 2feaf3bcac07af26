/*
 * Paints a magnifier into a pixmap sized for the parent's screen density and hands it out in a
 * label fixed to its size hint.
 */
#include "lists/SearchIcon.h"

#include <cmath>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

QPixmap Magnifier(qreal ratio)
{
    // Rounded up so a fractional density loses no edge: at 1.25 the side is 20, at 1.1 it is 18
    // (from 17.6).
    const int side = static_cast<int>(std::ceil(kSearchIconSize * ratio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in 96-dpi pixels; the pixmap's ratio makes them the screen's.
    p.setPen(QPen(QColor(150, 100, 50), 2.6, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first, because the filled lens drawn afterwards covers its inner round end.
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.4, 14.4));
    p.setPen(QPen(QColor(70, 90, 120), 1.6));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QPointF(6.6, 6.6), 4.9, 4.9);
    return pixmap;
}

} // namespace

QLabel *CreateSearchIcon(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("searchIcon"));
    const qreal ratio = parent ? parent->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    label->setPixmap(Magnifier(ratio));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(3, 2, 2, 2);
    label->setFixedSize(label->sizeHint());
    return label;
}
