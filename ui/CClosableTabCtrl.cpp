/*
 * Adds close boxes, highlighted texts and its own painting to a tab bar. The strip removes no tab
 * itself: mouse handlers find the tab with HitTest and emit TabClose or TabDblClk, and the
 * receiver acts on it. Whether a tab has a box is asked through the QueryCloseBox signal, and
 * painting and clicking share the resulting CloseBoxRect, so the box drawn is the box hit.
 * Highlight flags are kept by index and follow tabs as they are inserted, moved and removed.
 */
#include "ui/CClosableTabCtrl.h"

#include <QCursor>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

CClosableTabCtrl::CClosableTabCtrl(QWidget *parent)
    : QTabBar(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Tabs as wide as their texts, not stretched over the strip.
    setExpanding(false);
    // Dragging a tab changes the indexes, so its highlight flag moves along with it.
    connect(this, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (from >= 0 && from < m_highlighted.size() && to >= 0 && to < m_highlighted.size())
            m_highlighted.move(from, to);
    });
}

void CClosableTabCtrl::EnableCloseBoxes(bool enable)
{
    if (m_closeBoxes == enable)
        return;
    m_closeBoxes = enable;
    // Forgets a press on a box, so that its release does not close a tab after the switch. The
    // geometry is refreshed because tabSizeHint depends on this flag.
    m_pressedTab = -1;
    updateGeometry();
    update();
}

void CClosableTabCtrl::SetTabHighlighted(int index, bool highlighted)
{
    if (index < 0 || index >= m_highlighted.size() || m_highlighted[index] == highlighted)
        return;
    m_highlighted[index] = highlighted;
    update(tabRect(index));
}

bool CClosableTabCtrl::IsTabHighlighted(int index) const
{
    return index >= 0 && index < m_highlighted.size() && m_highlighted[index];
}

void CClosableTabCtrl::tabInserted(int index)
{
    // Keeps one flag per tab. The index is clamped, since inserting outside the list is not
    // allowed.
    m_highlighted.insert(qBound(0, index, int(m_highlighted.size())), false);
    QTabBar::tabInserted(index);
}

void CClosableTabCtrl::tabRemoved(int index)
{
    if (index >= 0 && index < m_highlighted.size())
        m_highlighted.removeAt(index);
    // A pending press must keep naming the same tab: with tab 3 pressed, removing tab 1 makes it
    // 2, and removing tab 3 cancels it.
    if (m_pressedTab == index)
        m_pressedTab = -1;
    else if (m_pressedTab > index)
        --m_pressedTab;
    QTabBar::tabRemoved(index);
}

// Each tab is widened by 2 pixels, so neighbours overlap and the lower index wins: if tab 0 ends
// at x 99, a click at 101 still belongs to it. Returns -1 outside the tabs.
int CClosableTabCtrl::HitTest(const QPoint &point) const
{
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).adjusted(-2, -2, 2, 2).contains(point))
            return i;
    }
    return -1;
}

// Computes the box for a left-to-right strip. For a tab at x 0, 100 wide, with a 16 pixel icon and
// themed, right is 98 and left 81. Selected moves it to 80, or to 78 for the last of several tabs;
// an unselected tab that is not the last gets 83.
QRect CClosableTabCtrl::CloseBoxRect(const QRect &item, bool selected, bool themed, int index, int count,
                                     QSize icon)
{
    const int top = item.top() + 2;
    const int right = item.left() + item.width() - 2;
    int left = right - icon.width();
    if (themed)
        --left;
    QRect box(QPoint(left, top), QSize(right - left, icon.height()));
    const bool last = index == count - 1;
    if (selected) {
        box.translate(-1, 0);
        if (themed && count >= 2 && last)
            box.translate(-2, 0);
    } else if (themed && count >= 2 && !last) {
        box.translate(2, 0);
    }
    return box;
}

bool CClosableTabCtrl::HasCloseBox(int index) const
{
    if (!m_closeBoxes || index < 0 || index >= count())
        return false;
    bool noCloseBox = false;
    // The receiver writes its answer through a pointer to a local variable, so it must be
    // connected directly, not queued. With no receiver the tab has a box. Painting asks this too,
    // so the slot runs often.
    emit const_cast<CClosableTabCtrl *>(this)->QueryCloseBox(index, &noCloseBox);
    return !noCloseBox;
}

namespace {
// A rectangle laid out left to right inside `item`, mirrored for a
// right-to-left strip.
QRect mirroredIn(const QRect &r, const QRect &item, bool rightToLeft)
{
    if (!rightToLeft)
        return r;
    // Reflects the rectangle about the middle of the tab: in a tab from 100 to 199, one from 181
    // to 197 lands on 102 to 118. Applying it twice restores the original.
    return QRect(item.left() + item.right() - r.right(), r.top(), r.width(), r.height());
}
} // namespace

QRect CClosableTabCtrl::CloseBoxRect(int index) const
{
    // The empty rectangle contains no point, so callers can test for a hit without asking first
    // whether there is a box.
    if (!HasCloseBox(index))
        return {};
    const QRect item = tabRect(index);
    return mirroredIn(CloseBoxRect(item, index == currentIndex(), true, index, count()), item, isRightToLeft());
}

QSize CClosableTabCtrl::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    // Reserves room for the box in every tab, including those whose box is refused through
    // QueryCloseBox.
    if (m_closeBoxes) {
        size.rwidth() += kCloseIconSize + 8;
        size.setHeight(qMax(size.height(), kCloseIconSize + 6));
    }
    return size;
}

void CClosableTabCtrl::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const int current = currentIndex();
    const QPoint mouse = mapFromGlobal(QCursor::pos());

    if (drawBase()) {
        QStyleOptionTabBarBase base;
        base.initFrom(this);
        base.shape = shape();
        base.documentMode = documentMode();
        base.rect = rect();
        base.rect.setTop(base.rect.bottom() - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this) + 1);
        if (current >= 0)
            base.selectedTabRect = tabRect(current);
        painter.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
    }

    auto drawTab = [&](int i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const bool selected = i == current;
        const bool hot = underMouse() && tabRect(i).contains(mouse);
        const QRect item = option.rect;
        QStyleOptionTab shape = option;
        shape.text.clear();
        shape.icon = QIcon();
        painter.drawControl(QStyle::CE_TabBarTabShape, shape);

        // Many styles draw unselected tabs a little lower; the icon and text follow by the same
        // amount.
        const int shift = selected ? 0 : style()->pixelMetric(QStyle::PM_TabBarTabShiftVertical, &option, this);
        const bool rtl = isRightToLeft();
        int textLeft = item.left() + (selected ? 4 : 0) + 4;
        if (!option.icon.isNull()) {
            const QSize iconSz = iconSize();
            const int x = item.left() + (selected ? 8 : 4);
            const QRect iconRect(x, item.top() + (item.height() - iconSz.height()) / 2 + shift, iconSz.width(),
                                 iconSz.height());
            option.icon.paint(&painter, mirroredIn(iconRect, item, rtl), Qt::AlignCenter,
                              isTabEnabled(i) ? QIcon::Normal : QIcon::Disabled);
            textLeft = x + iconSz.width() + (selected ? 0 : 4);
        }
        int textRight = item.left() + item.width() - 4;
        const QRect box = CloseBoxRect(i);
        if (!box.isEmpty()) {
            // The box is already mirrored, while the text limits are still counted from left to
            // right. Mirroring it again brings it back to those coordinates; the finished text
            // rectangle is mirrored below.
            textRight = mirroredIn(box, item, rtl).left() - 2;
            QStyleOption close;
            close.initFrom(this);
            close.rect = box;
            close.state = QStyle::State_None;
            // The cross looks active on the selected tab and the one under the mouse, and raised
            // when the pointer is on the box itself.
            if (selected || hot)
                close.state |= QStyle::State_Enabled | QStyle::State_Selected;
            if (box.contains(mouse) && underMouse())
                close.state |= QStyle::State_Raised;
            painter.drawPrimitive(QStyle::PE_IndicatorTabClose, close);
        }

        // Later tests win: disabled over highlighted, highlighted over hovered.
        QColor textColor = option.palette.color(QPalette::WindowText);
        if (IsTabHighlighted(i))
            textColor = kHighlightedText;
        else if (hot)
            textColor = option.palette.color(QPalette::ButtonText);
        if (!isTabEnabled(i))
            textColor = option.palette.color(QPalette::Disabled, QPalette::WindowText);
        const QRect textRect = mirroredIn(
            QRect(textLeft, item.top() + shift, qMax(0, textRight - textLeft), item.height()), item, rtl);
        // Text is shortened even when eliding is switched off, since it would otherwise run under
        // the close box.
        const QString text = fontMetrics().elidedText(
            option.text, elideMode() == Qt::ElideNone ? Qt::ElideRight : elideMode(), textRect.width());
        painter.setPen(textColor);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
    };

    // The selected tab last, so that its shape overlaps its neighbours.
    for (int i = 0; i < count(); ++i) {
        if (i != current)
            drawTab(i);
    }
    if (current >= 0)
        drawTab(current);
}

void CClosableTabCtrl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_closeBoxes) {
        const QPoint point = event->position().toPoint();
        const int tab = HitTest(point);
        if (tab >= 0 && CloseBoxRect(tab).contains(point)) {
            // The tab is not selected: the release closes it.
            m_pressedTab = tab;
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

void CClosableTabCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressedTab >= 0) {
        const int tab = m_pressedTab;
        // Cleared before the signal, because the receiver may remove the tab and so renumber the
        // others. The tab reported is the one recorded at the press.
        m_pressedTab = -1;
        event->accept();
        emit TabClose(tab);
        return;
    }
    // The middle button works on the whole tab, not just on the box.
    if (event->button() == Qt::MiddleButton && m_closeBoxes) {
        const int tab = HitTest(event->position().toPoint());
        if (tab >= 0) {
            event->accept();
            emit TabClose(tab);
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}

void CClosableTabCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int tab = HitTest(event->position().toPoint());
        // A double click on a tab is reported here and does not reach QTabBar; elsewhere on the
        // strip it does.
        if (tab >= 0) {
            event->accept();
            emit TabDblClk(tab);
            return;
        }
    }
    QTabBar::mouseDoubleClickEvent(event);
}
