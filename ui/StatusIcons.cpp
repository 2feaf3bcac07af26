/*
 * Paints small icons with QPainter and keeps them by number. A request tries the cache first; on a
 * miss LookOf turns the number into a colour, a glyph and perhaps a badge, Draw paints that look
 * once per size, and the finished QIcon is stored. Measures inside Draw are fractions of the
 * pixmap's side, so one set of figures serves each size. The cache has no lock, and QPixmap needs
 * a running QGuiApplication.
 */
#include "ui/StatusIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

enum class Glyph { None, Letter, Check, Cross, Bar, Pause, Clock, Lock, Arrow, Bars1, Bars2, Menu, Dot, Phone };

struct Look
{
    QColor fill;
    Glyph glyph;
    QColor badge; // a small dot in the corner, invalid for none
};

// Numbers that share a glyph differ by colour or badge: 183 and 186 are both red with Bars1, and
// the amber badge alone tells them apart. A number without a case gets the plain grey disc that
// 140 also has.
Look LookOf(int id)
{
    const QColor green(0x2e, 0xa0, 0x43), grey(0x8a, 0x8f, 0x96), red(0xd0, 0x3b, 0x3b), amber(0xe8, 0xa3, 0x17),
        blue(0x2b, 0x6c, 0xc4), violet(0x7b, 0x4f, 0xc9), teal(0x1f, 0x9e, 0x9a);
    switch (id) {
    case 127: return {blue, Glyph::Letter, {}};
    case 144: return {grey, Glyph::Letter, {}};
    case 180: return {blue, Glyph::Letter, red};
    case 130: return {green, Glyph::Phone, {}};
    case 131: return {amber, Glyph::Clock, {}};
    case 132: return {teal, Glyph::Dot, {}};
    case 133: return {red, Glyph::Bar, {}};
    case 140: return {grey, Glyph::None, {}};
    case 143: return {blue, Glyph::Pause, {}};
    case 153: return {grey, Glyph::Cross, red};
    case 154: return {green, Glyph::Check, {}};
    case 156: return {violet, Glyph::Dot, {}};
    case 161: return {green, Glyph::Lock, {}};
    case 162: return {green, Glyph::Lock, amber};
    case 165: return {QColor(Qt::transparent), Glyph::Menu, {}};
    case 179: return {red, Glyph::Phone, {}};
    case 183: return {red, Glyph::Bars1, {}};
    case 186: return {red, Glyph::Bars1, amber};
    case 185: return {amber, Glyph::Bars2, {}};
    case 188: return {amber, Glyph::Bars2, green};
    case 192: return {green, Glyph::Arrow, {}};
    case 193: return {green, Glyph::Dot, {}};
    case 194: return {amber, Glyph::Dot, {}};
    case 195: return {red, Glyph::Dot, {}};
    case 196: return {blue, Glyph::Dot, {}};
    case 197: return {violet, Glyph::Phone, {}};
    case 198: return {teal, Glyph::Phone, {}};
    case 199: return {grey, Glyph::Phone, {}};
    default: return {grey, Glyph::None, {}};
    }
}

QPixmap Draw(const Look &look, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The margin keeps the disc's smoothed edge inside the pixmap: at 16 pixels it starts at 0.96
    // and is 14.08 wide.
    const QRectF r(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    // Menu has no disc and leaves here, so its fill and badge are not used.
    if (look.glyph == Glyph::Menu) {
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), s * 0.12, Qt::SolidLine, Qt::RoundCap));
        for (qreal y : {0.28, 0.5, 0.72})
            p.drawLine(QPointF(s * 0.2, s * y), QPointF(s * 0.8, s * y));
        return pm;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(look.fill);
    p.drawEllipse(r);
    QPen pen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [s](qreal x, qreal y) { return QPointF(s * x, s * y); };
    switch (look.glyph) {
    case Glyph::None: break;
    case Glyph::Letter: {
        QPainterPath z;
        z.moveTo(at(0.32, 0.3));
        z.lineTo(at(0.68, 0.3));
        z.lineTo(at(0.32, 0.7));
        z.lineTo(at(0.68, 0.7));
        p.drawPath(z);
        break;
    }
    case Glyph::Check:
        p.drawPolyline(QList<QPointF>{at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.34)});
        break;
    case Glyph::Cross:
        p.drawLine(at(0.33, 0.33), at(0.67, 0.67));
        p.drawLine(at(0.67, 0.33), at(0.33, 0.67));
        break;
    case Glyph::Bar: p.drawLine(at(0.28, 0.5), at(0.72, 0.5)); break;
    case Glyph::Pause:
        p.drawLine(at(0.4, 0.3), at(0.4, 0.7));
        p.drawLine(at(0.6, 0.3), at(0.6, 0.7));
        break;
    case Glyph::Clock:
        p.drawLine(at(0.5, 0.5), at(0.5, 0.26));
        p.drawLine(at(0.5, 0.5), at(0.68, 0.6));
        break;
    case Glyph::Lock:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(at(0.34, 0.48), at(0.66, 0.7)));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half. Its ends at 0.42 meet the outer edge of the stroked box: 0.48
        // less half the pen, 0.425.
        p.drawArc(QRectF(at(0.38, 0.28), at(0.62, 0.56)), 0, 180 * 16);
        break;
    case Glyph::Arrow:
        p.drawLine(at(0.28, 0.5), at(0.7, 0.5));
        p.drawPolyline(QList<QPointF>{at(0.54, 0.34), at(0.7, 0.5), at(0.54, 0.66)});
        break;
    case Glyph::Bars1:
    case Glyph::Bars2: {
        const int n = look.glyph == Glyph::Bars1 ? 1 : 2;
        QPen thin = pen;
        thin.setWidthF(s * 0.09);
        // The first n bars are white, the others faint. They share the foot at 0.68 and grow to
        // the right, with tops at 0.62, 0.50 and 0.38.
        for (int i = 0; i < 3; ++i) {
            thin.setColor(i < n ? Qt::white : QColor(255, 255, 255, 90));
            p.setPen(thin);
            const qreal x = 0.34 + 0.16 * i;
            p.drawLine(at(x, 0.68), at(x, 0.62 - 0.12 * i));
        }
        break;
    }
    case Glyph::Dot:
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(at(0.38, 0.38), at(0.62, 0.62)));
        break;
    case Glyph::Phone: {
        QPen thick = pen;
        thick.setWidthF(s * 0.14);
        p.setPen(thick);
        // Spans 30 to 150 degrees, a shallow arch.
        p.drawArc(QRectF(at(0.26, 0.3), at(0.74, 0.78)), 30 * 16, 120 * 16);
        break;
    }
    case Glyph::Menu: break;
    }
    // Painted last, so that the badge covers the disc's top right corner.
    if (look.badge.isValid()) {
        p.setPen(QPen(Qt::white, s * 0.05));
        p.setBrush(look.badge);
        p.drawEllipse(QRectF(at(0.6, 0.0), at(1.0, 0.4)));
    }
    return pm;
}

} // namespace

QIcon StatusIcon(int id)
{
    static QHash<int, QIcon> cache;
    auto it = cache.find(id);
    if (it != cache.end())
        return *it;
    const Look look = LookOf(id);
    QIcon icon;
    // Each size is painted afresh, so strokes are not blurred by scaling. QIcon does not enlarge a
    // pixmap: a request above 48 gets the 48 one.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(Draw(look, size));
    // Unknown numbers are kept as well, so asking again does not draw again.
    return *cache.insert(id, icon);
}
