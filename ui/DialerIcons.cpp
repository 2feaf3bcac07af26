/*
 * Paints the dialer's pictures with QPainter at the size asked for. DialerIcon hands a number and
 * a pixel size to draw, which starts from a transparent pixmap and places its shapes as fractions
 * of the side, so one set of figures serves every size. The speaker and the microphone have
 * helpers with a muted form, and number 143 comes from StatusIcon instead. VoicemailBitmap works
 * apart from these: it derives its own size from the DPI and paints a whole button face.
 */
#include "ui/DialerIcons.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/StatusIcons.h"

namespace {

const QColor kBlue(40, 110, 200);
const QColor kGrey(110, 110, 110);
const QColor kRed(220, 50, 40);

void drawSpeaker(QPainter &p, double s, bool muted)
{
    QPainterPath path;
    path.moveTo(0.12 * s, 0.38 * s);
    path.lineTo(0.3 * s, 0.38 * s);
    path.lineTo(0.52 * s, 0.18 * s);
    path.lineTo(0.52 * s, 0.82 * s);
    path.lineTo(0.3 * s, 0.62 * s);
    path.lineTo(0.12 * s, 0.62 * s);
    path.closeSubpath();
    p.fillPath(path, kGrey);
    // The line grows with the icon but never falls below one pixel: a side of 24 gives 2, and a
    // side of 8 gives 1.
    QPen pen(muted ? kRed : kGrey, std::max(1.0, s / 12));
    p.setPen(pen);
    if (muted) {
        p.drawLine(QPointF(0.62 * s, 0.36 * s), QPointF(0.9 * s, 0.64 * s));
        p.drawLine(QPointF(0.62 * s, 0.64 * s), QPointF(0.9 * s, 0.36 * s));
    } else {
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at -60 and spanning 120 degrees gives a wave that opens towards the speaker.
        p.drawArc(QRectF(0.4 * s, 0.3 * s, 0.3 * s, 0.4 * s), -60 * 16, 120 * 16);
        p.drawArc(QRectF(0.4 * s, 0.16 * s, 0.48 * s, 0.68 * s), -60 * 16, 120 * 16);
    }
}

void drawMicrophone(QPainter &p, double s, bool muted)
{
    p.setBrush(kGrey);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.38 * s, 0.1 * s, 0.24 * s, 0.5 * s), 0.12 * s, 0.12 * s);
    QPen pen(kGrey, std::max(1.0, s / 12));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half a turn from nine o'clock runs through the bottom, which makes the cradle under the
    // capsule.
    p.drawArc(QRectF(0.28 * s, 0.3 * s, 0.44 * s, 0.44 * s), 180 * 16, 180 * 16);
    p.drawLine(QPointF(0.5 * s, 0.74 * s), QPointF(0.5 * s, 0.88 * s));
    p.drawLine(QPointF(0.36 * s, 0.88 * s), QPointF(0.64 * s, 0.88 * s));
    if (muted) {
        // The stroke is drawn last and thicker than the other lines, so it stays visible across
        // the grey shape.
        p.setPen(QPen(kRed, std::max(1.5, s / 9)));
        p.drawLine(QPointF(0.15 * s, 0.12 * s), QPointF(0.85 * s, 0.88 * s));
    }
}

QPixmap draw(int id, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it must be cleared before painting. An unknown number
    // then yields a fully transparent image.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    switch (id) {
    case 145: { // logo: a blue rounded square with the letter
        p.setBrush(kBlue);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, s, s), s / 5, s / 5);
        QFont font(QStringLiteral("Sans Serif"));
        font.setBold(true);
        // A font's pixel size must be above zero. A side of 16 gives 10, while a side of 1 would
        // give 0 and is raised to 1.
        font.setPixelSize(std::max(1, size * 2 / 3));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("Z"));
        break;
    }
    case 157: { // video camera
        p.setBrush(kGrey);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.08 * s, 0.28 * s, 0.56 * s, 0.44 * s), 0.08 * s, 0.08 * s);
        QPainterPath lens;
        lens.moveTo(0.66 * s, 0.5 * s);
        lens.lineTo(0.92 * s, 0.3 * s);
        lens.lineTo(0.92 * s, 0.7 * s);
        lens.closeSubpath();
        p.fillPath(lens, kGrey);
        break;
    }
    case 146: { // speech bubble
        p.setBrush(kGrey);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.08 * s, 0.16 * s, 0.84 * s, 0.52 * s), 0.14 * s, 0.14 * s);
        QPainterPath tail;
        tail.moveTo(0.26 * s, 0.64 * s);
        tail.lineTo(0.22 * s, 0.9 * s);
        tail.lineTo(0.46 * s, 0.66 * s);
        tail.closeSubpath();
        p.fillPath(tail, kGrey);
        break;
    }
    case 170: { // transfer: an arrow to the right
        QPen pen(kGrey, std::max(1.5, s / 8));
        p.setPen(pen);
        p.drawLine(QPointF(0.12 * s, 0.5 * s), QPointF(0.82 * s, 0.5 * s));
        p.drawLine(QPointF(0.58 * s, 0.26 * s), QPointF(0.84 * s, 0.5 * s));
        p.drawLine(QPointF(0.58 * s, 0.74 * s), QPointF(0.84 * s, 0.5 * s));
        break;
    }
    case 181: { // held call: a play mark (resume)
        QPainterPath play;
        play.moveTo(0.3 * s, 0.2 * s);
        play.lineTo(0.8 * s, 0.5 * s);
        play.lineTo(0.3 * s, 0.8 * s);
        play.closeSubpath();
        p.fillPath(play, kBlue);
        break;
    }
    case 149: drawSpeaker(p, s, false); break;
    case 152: drawSpeaker(p, s, true); break;
    case 148: drawMicrophone(p, s, false); break;
    case 151: drawMicrophone(p, s, true); break;
    default: break;
    }
    return pixmap;
}

} // namespace

QIcon DialerIcon(int id, int size)
{
    if (id == 143)
        return StatusIcon(143);
    return QIcon(draw(id, size));
}

QPixmap VoicemailBitmap(bool waiting, int state, int dpi)
{
    // The DPI becomes a whole percentage and then one of four factors: 96 gives 100 and factor
    // 1.0, 120 gives 125 and 1.25, 144 gives 150 and 1.5, and 168 gives 175 and 2.0.
    const int scale = 100 * dpi / 96;
    const double factor = scale <= 124 ? 1.0 : scale <= 149 ? 1.25 : scale <= 174 ? 1.5 : 2.0;
    // Adding a half before the cast rounds to the nearest pixel. Factor 1.25 makes the face 45 by
    // 25.
    const int w = int(36 * factor + 0.5);
    const int h = int(20 * factor + 0.5);
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // States 1 and 2 have their own tint; any other value gives the white face.
    const QColor face = state == 1 ? QColor(200, 214, 232) : state == 2 ? QColor(224, 238, 249) : QColor(255, 255, 255);
    p.setBrush(face);
    p.setPen(QPen(QColor(180, 180, 180), 1));
    // The inset of half a pixel puts the one pixel outline fully inside the pixmap, on whole
    // pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3 * factor, 3 * factor);
    // The voicemail mark: two reels joined at the bottom.
    const QColor ink = waiting ? kRed : kGrey;
    p.setPen(QPen(ink, std::max(1.0, 1.5 * factor)));
    p.setBrush(Qt::NoBrush);
    const double r = 3.2 * factor;
    // The centres lie 9 units apart and each radius is 3.2, so at factor 1.0 a gap of 2.6 pixels
    // remains between the reels.
    const QPointF left(w / 2.0 - 4.5 * factor, h / 2.0);
    const QPointF right(w / 2.0 + 4.5 * factor, h / 2.0);
    p.drawEllipse(left, r, r);
    p.drawEllipse(right, r, r);
    p.drawLine(QPointF(left.x(), left.y() + r), QPointF(right.x(), right.y() + r));
    if (waiting) {
        p.setBrush(kRed);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(w - 4 * factor, 4 * factor), 2.5 * factor, 2.5 * factor);
    }
    return pixmap;
}
