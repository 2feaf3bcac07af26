/*
 * Paints a slider whose channel can also show a level bar, and works out the geometry for it. The
 * setters store the selection, scale and meter state and ask for a repaint; paintEvent then reads
 * them back through ChannelRect, LevelBarRect and LevelAtTop. LevelPosition does the scaling for
 * both orientations, and LevelBarRect mirrors its results where the scale runs from the far end.
 * While the selection range is off, painting is left to QSlider.
 */
#include "ui/CLevelsSliderCtrl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/DialogUnits.h"

namespace {
const QColor kThumbGrey(170, 170, 170);
} // namespace

CLevelsSliderCtrl::CLevelsSliderCtrl(QWidget *parent)
    : QSlider(parent)
{
}

CLevelsSliderCtrl::CLevelsSliderCtrl(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

void CLevelsSliderCtrl::SetSelectionRangeEnabled(bool enabled)
{
    if (m_selectionRange == enabled)
        return;
    m_selectionRange = enabled;
    update();
}

void CLevelsSliderCtrl::SetSelection(int start, int end)
{
    if (m_selectionStart == start && m_selectionEnd == end)
        return;
    m_selectionStart = start;
    m_selectionEnd = end;
    // The values are stored even while the range is off, so switching it on later paints the
    // latest level.
    if (m_selectionRange)
        update();
}

void CLevelsSliderCtrl::SetLevelRange(int minimum, int maximum)
{
    m_levelMinimum = minimum;
    m_levelMaximum = maximum;
    update();
}

void CLevelsSliderCtrl::SetMeterActive(bool active)
{
    if (m_meterActive == active)
        return;
    m_meterActive = active;
    update();
}

int CLevelsSliderCtrl::LevelPosition(int value, int minimum, int maximum, int start, int length)
{
    // An empty or reversed scale would divide by zero or run backwards, so such values land on the
    // start of the channel.
    if (maximum <= minimum)
        return start;
    value = qBound(minimum, value, maximum);
    // The result is an edge, not a pixel inside the bar. With scale 0 to 255, start 2 and length
    // 100, value 128 gives 50.2 + 0.5, cut to 50, so 52; value 255 gives 102, one past the last
    // channel pixel 101.
    return start + int(double(value - minimum) / double(maximum - minimum) * length + 0.5);
}

QRect CLevelsSliderCtrl::ChannelRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // The bar needs some thickness to be seen: at least 12 pixels at 96 dpi,
    // centred on the style's groove.
    const int thickness = qMax(DialogUnits::Scale(12, DialogUnits::ScreenDpi(this)), orientation() == Qt::Horizontal
                                                                                          ? groove.height()
                                                                                          : groove.width());
    if (orientation() == Qt::Horizontal)
        groove = QRect(groove.left(), groove.center().y() - thickness / 2, groove.width(), thickness);
    else
        groove = QRect(groove.center().x() - thickness / 2, groove.top(), thickness, groove.height());
    // The inset leaves a 2 pixel rim around the channel: a thickness of 12 gives a channel 8
    // pixels high.
    return groove.adjusted(2, 2, -2, -2);
}

QRect CLevelsSliderCtrl::LevelBarRect() const
{
    const QRect channel = ChannelRect();
    const int lo = LevelMinimum();
    const int hi = LevelMaximum();
    if (orientation() == Qt::Horizontal) {
        // Inverted appearance and right-to-left layout each flip the direction, so both together
        // cancel out.
        const bool reversed = invertedAppearance() != (layoutDirection() == Qt::RightToLeft);
        int a = LevelPosition(m_selectionStart, lo, hi, channel.left(), channel.width());
        int b = LevelPosition(m_selectionEnd, lo, hi, channel.left(), channel.width());
        if (reversed) {
            // Mirrors an edge within the channel. For a channel from 2 to 101, edge 2 becomes 102
            // and edge 52 stays 52, so the bar then covers 52 to 101.
            a = channel.left() + channel.right() + 1 - a;
            b = channel.left() + channel.right() + 1 - b;
        }
        // QRect corners are inclusive, hence the - 1 on the far edge. Equal start and end give a
        // width of 0, which paintEvent skips as empty.
        return QRect(QPoint(qMin(a, b), channel.top()), QPoint(qMax(a, b) - 1, channel.bottom()));
    }
    // A vertical slider has its minimum at the bottom unless inverted.
    int a = LevelPosition(m_selectionStart, lo, hi, channel.top(), channel.height());
    int b = LevelPosition(m_selectionEnd, lo, hi, channel.top(), channel.height());
    if (!invertedAppearance()) {
        a = channel.top() + channel.bottom() + 1 - a;
        b = channel.top() + channel.bottom() + 1 - b;
    }
    return QRect(QPoint(channel.left(), qMin(a, b)), QPoint(channel.right(), qMax(a, b) - 1));
}

bool CLevelsSliderCtrl::LevelAtTop() const
{
    // Compares the stored end, which is not clamped, so a level above the scale also counts as the
    // top.
    return m_selectionEnd >= LevelMaximum();
}

void CLevelsSliderCtrl::paintEvent(QPaintEvent *event)
{
    if (!m_selectionRange) {
        QSlider::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // Tick marks as the style draws them; channel and thumb are ours.
    if (tickPosition() != NoTicks) {
        // Works on a copy because subControls is narrowed here, while the thumb lookup below still
        // needs the full option.
        QStyleOptionSlider ticks = option;
        ticks.subControls = QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &ticks, &painter, this);
    }

    const QRect channel = ChannelRect();
    painter.fillRect(channel, palette().color(m_meterActive ? QPalette::Base : QPalette::Window));
    const QRect bar = LevelBarRect();
    if (!bar.isEmpty())
        painter.fillRect(bar, LevelAtTop() ? QColor(Qt::red) : palette().color(QPalette::Highlight));

    const int dpi = DialogUnits::ScreenDpi(this);
    QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (orientation() == Qt::Horizontal) {
        // The style supplies the thumb's place along the slider; across it the thumb takes the
        // full widget, less a scaled margin.
        thumb.setTop(0);
        thumb.setBottom(height() - 1);
        thumb.adjust(DialogUnits::Scale(3, dpi), DialogUnits::Scale(6, dpi), -DialogUnits::Scale(3, dpi),
                     -DialogUnits::Scale(6, dpi));
    } else {
        thumb.setLeft(0);
        thumb.setRight(width() - 1);
        thumb.adjust(DialogUnits::Scale(6, dpi), DialogUnits::Scale(3, dpi), -DialogUnits::Scale(6, dpi),
                     -DialogUnits::Scale(3, dpi));
    }
    // In a very small widget the margins can turn the rectangle inside out, and then no thumb is
    // drawn.
    if (thumb.isValid())
        painter.fillRect(thumb, kThumbGrey);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
